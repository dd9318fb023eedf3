#include "platform/LargeBlock.h"

#include <sys/mman.h>

#include <cstdint>

namespace vx {

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
}

void* LargeBlock::Obtain(std::size_t bytes)
{
    if (m_pData && bytes == m_nBytes)
        return m_pData;
    Free();
    if (bytes == 0 || bytes > SIZE_MAX - 2 * kHugePage)
        return nullptr;
    // Map a little more than asked, so that a 2 MiB boundary can start the block, and give back what lies outside.
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    const std::size_t mapped = rounded + kHugePage;
    void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t aligned = (at + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
    const std::size_t head = aligned - at;
    const std::size_t tail = mapped - head - rounded;
    if (head)
        munmap(p, head);
    if (tail)
        munmap(reinterpret_cast<void*>(aligned + rounded), tail);
#ifdef MADV_HUGEPAGE
    // Only advice: where huge pages are off, the block works with small pages.
    madvise(reinterpret_cast<void*>(aligned), rounded, MADV_HUGEPAGE);
#endif
    m_pData = reinterpret_cast<void*>(aligned);
    m_nMappingBytes = rounded;
    m_nBytes = bytes;
    return m_pData;
}

void LargeBlock::Free()
{
    if (m_pData)
        munmap(m_pData, m_nMappingBytes);
    m_nMappingBytes = 0;
    m_pData = nullptr;
    m_nBytes = 0;
}

} // namespace vx
