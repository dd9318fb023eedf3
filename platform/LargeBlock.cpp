#include "platform/LargeBlock.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace vx {

void KeepPictureMemoryWarm()
{
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
}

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

void TouchPages(void* data, std::size_t bytes)
{
    if (!data || bytes == 0)
        return;
    static const std::size_t page = [] {
        const long size = sysconf(_SC_PAGESIZE);
        return size > 0 ? static_cast<std::size_t>(size) : std::size_t{4096};
    }();
    // One write access per page that leaves its byte as it was (an "or" with 0): a read would only map the shared
    // zero page, and a plain store would change the contents of pages already in use.
    auto* bytesAt = static_cast<unsigned char*>(data);
    const auto first = reinterpret_cast<std::uintptr_t>(bytesAt);
    std::size_t offset = 0;
    const std::size_t intoPage = first % page;
    if (intoPage != 0)
        offset = page - intoPage;   // the first, partial page is reached through byte 0
    std::atomic_ref<unsigned char>(bytesAt[0]).fetch_or(0, std::memory_order_relaxed);
    for (; offset < bytes; offset += page)
        std::atomic_ref<unsigned char>(bytesAt[offset]).fetch_or(0, std::memory_order_relaxed);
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
