// One large block of memory for data the size of a volume: mapped from the system in one piece, aligned to 2 MiB and
// marked for transparent huge pages where the system offers them, so that filling it costs one page fault per 2 MiB
// instead of one per 4 KiB. The block is returned to the system in one piece.
#pragma once

#include <cstddef>
#include <utility>

namespace vx {

class LargeBlock {
public:
    LargeBlock() = default;
    ~LargeBlock() { Free(); }
    LargeBlock(const LargeBlock&) = delete;
    LargeBlock& operator=(const LargeBlock&) = delete;

    // A block of exactly `bytes` bytes (contents undefined): the one already held when it has that size (its old
    // contents stay), else a new one after the old is freed. Null when the system has no memory for it (nothing is
    // then held) or `bytes` is 0.
    void* Obtain(std::size_t bytes);
    void Free();
    // Exchanges the blocks (and their ownership) of the two.
    void Swap(LargeBlock& other) noexcept
    {
        std::swap(m_pData, other.m_pData);
        std::swap(m_nBytes, other.m_nBytes);
        std::swap(m_nMappingBytes, other.m_nMappingBytes);
    }

    void* Data() const { return m_pData; }
    std::size_t Size() const { return m_nBytes; }

private:
    void* m_pData = nullptr;
    std::size_t m_nBytes = 0;
    std::size_t m_nMappingBytes = 0;
};

// Makes every page of [data, data + bytes) present and writable without changing its contents: on a block fresh from
// the system the kernel zeroes its pages here rather than under the first writes into them. Ranges given to several
// threads at once (apart from each other) get their pages zeroed side by side.
void TouchPages(void* data, std::size_t bytes);

// Keeps the memory of pictures warm between uses: blocks below 32 MiB (a pane's zoomed picture at any zoom) come from
// the heap and up to 128 MiB of freed heap stay with the process, so a picture made again and again (a render for a
// key, a pane's refresh) reuses pages instead of having the system map and zero new ones each time. Volume-sized
// blocks (LargeBlock) are not affected. Called once at the program's start.
void KeepPictureMemoryWarm();

} // namespace vx
