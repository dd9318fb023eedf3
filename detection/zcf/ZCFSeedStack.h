// The seed stack of the jaw region growing: (x, y, z) entries of 16 bits each, the newest taken first. It starts at
// the capacity the region marking asks for and grows when the growing pushes beyond it; an allocation that fails,
// at the start or while growing, raises the "Out of memory on temporary Boundary Array" exception.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct ZCFSeed {
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t z = 0;
};

class CZCFSeedStack {
public:
    // Drops all entries and makes room for `capacity` of them. Throws CExceptionEx* (string 5787) on failure.
    void Allocate(std::size_t capacity);
    // Throws CExceptionEx* (string 5787) when the stack must grow and cannot.
    void Push(int x, int y, int z);
    ZCFSeed Pop() { ZCFSeed s = m_entries.back(); m_entries.pop_back(); return s; }
    bool Empty() const { return m_entries.empty(); }
    std::size_t Size() const { return m_entries.size(); }
    std::size_t Capacity() const { return m_entries.capacity(); }
    const ZCFSeed& operator[](std::size_t i) const { return m_entries[i]; }
    void Clear() { m_entries.clear(); }
    // Keeps only the newest entry, as the only one.
    void KeepNewestOnly();
    void Free();
    // The most entries held at once and the largest capacity reserved since the last Allocate (kept by Free).
    std::size_t Deepest() const { return m_nDeepest; }
    std::size_t PeakCapacity() const { return m_nPeakCapacity; }

private:
    void Reserve(std::size_t capacity);

    std::vector<ZCFSeed> m_entries;
    std::size_t m_nDeepest = 0;
    std::size_t m_nPeakCapacity = 0;
};

// Makes every allocation of the seed stack for more than `entries` entries fail, as if memory were exhausted;
// SIZE_MAX (the default) lifts the limit. For tests.
void SetZCFSeedCapacityLimitForTest(std::size_t entries);
