/*
 * Keeps the pending voxels of a region growing in a vector whose growth is controlled here, so
 * that a failed allocation surfaces as one exception type. Allocate and Push both go through
 * Reserve, which checks the test limit and records the peak capacity.
 */
#include "detection/zcf/ZCFSeedStack.h"

#include "core/ExceptionEx.h"
#include "resources/StringTable.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>

namespace {

constexpr unsigned kOutOfMemoryOnTemporaryBoundaryArray = 5787;
constexpr std::size_t kMinimumGrowth = 64;

std::atomic<std::size_t> g_capacityLimit{SIZE_MAX};

[[noreturn]] void ThrowOutOfMemory()
{
    throw new CExceptionEx(vx::res::LoadString(kOutOfMemoryOnTemporaryBoundaryArray));
}

} // namespace

void SetZCFSeedCapacityLimitForTest(std::size_t entries) { g_capacityLimit = entries; }

void CZCFSeedStack::Reserve(std::size_t capacity)
{
    if (capacity > g_capacityLimit.load())
        ThrowOutOfMemory();
    try {
        m_entries.reserve(capacity);
    } catch (const std::bad_alloc&) {
        ThrowOutOfMemory();
    } catch (const std::length_error&) {
        ThrowOutOfMemory();
    }
    m_nPeakCapacity = std::max(m_nPeakCapacity, m_entries.capacity());
}

void CZCFSeedStack::Allocate(std::size_t capacity)
{
    Free();
    m_nDeepest = m_nPeakCapacity = 0;
    Reserve(capacity);
}

void CZCFSeedStack::Push(int x, int y, int z)
{
    // Grows by at least 64 entries and otherwise doubles: 0, 64, 128, 256. Reserving first keeps
    // push_back from reallocating outside Reserve's error handling.
    if (m_entries.size() == m_entries.capacity())
        Reserve(m_entries.capacity() + std::max(m_entries.capacity(), kMinimumGrowth));
    m_entries.push_back({static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::int16_t>(z)});
    m_nDeepest = std::max(m_nDeepest, m_entries.size());
}

void CZCFSeedStack::KeepNewestOnly()
{
    if (m_entries.empty())
        return;
    m_entries.front() = m_entries.back();
    m_entries.resize(1);
}

void CZCFSeedStack::Free()
{
    // Swapping with an empty vector gives the memory back, whereas clear() would keep the
    // capacity.
    std::vector<ZCFSeed>().swap(m_entries);
}
