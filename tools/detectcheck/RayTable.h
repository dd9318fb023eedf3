// The arch detection's ray-record table for runs outside the program (tests, benchmarks, the accuracy checks):
// slices + 1 levels of rays + 1 records, all of them zero, as the program's buffer starts.
#pragma once

#include "detection/zcf/ZCFCurveFinder.h"
#include "detection/zcf/ZCFJob.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

namespace vx::detectcheck {

// A record's default is all zero bits, and it is copied as bytes: a level is one zeroed block, made and copied
// whole rather than record by record (a table of 180 levels holds over a million records; unoptimised and checked
// by the sanitizers, a record-by-record fill takes seconds).
static_assert(std::is_trivially_copyable_v<ZCFRayRecord> && std::is_trivially_destructible_v<ZCFRayRecord>);

class RayLevel {
public:
    explicit RayLevel(std::size_t count) : m_count(count), m_records(Zeroed(count)) {}
    RayLevel(const RayLevel& other) : m_count(other.m_count), m_records(Zeroed(other.m_count))
    {
        std::memcpy(m_records, other.m_records, m_count * sizeof(ZCFRayRecord));
    }
    RayLevel& operator=(const RayLevel& other)
    {
        if (this != &other) {
            RayLevel copy(other);
            std::swap(m_count, copy.m_count);
            std::swap(m_records, copy.m_records);
        }
        return *this;
    }
    ~RayLevel() { std::free(m_records); }

    ZCFRayRecord* data() { return m_records; }
    const ZCFRayRecord* data() const { return m_records; }
    std::size_t size() const { return m_count; }
    ZCFRayRecord* begin() { return m_records; }
    ZCFRayRecord* end() { return m_records + m_count; }
    const ZCFRayRecord* begin() const { return m_records; }
    const ZCFRayRecord* end() const { return m_records + m_count; }
    ZCFRayRecord& operator[](std::size_t i) { return m_records[i]; }
    const ZCFRayRecord& operator[](std::size_t i) const { return m_records[i]; }

private:
    static ZCFRayRecord* Zeroed(std::size_t count)
    {
        void* block = std::calloc(count > 0 ? count : 1, sizeof(ZCFRayRecord));
        if (!block)
            throw std::bad_alloc();
        return static_cast<ZCFRayRecord*>(block);
    }

    std::size_t m_count;
    ZCFRayRecord* m_records;
};

// The table of a job, set as its m_ppRayRecords.
struct RayTable {
    explicit RayTable(CZCFJob& job)
    {
        levels.reserve(static_cast<std::size_t>(job.m_nSlices) + 1);
        for (int level = 0; level <= job.m_nSlices; ++level) {
            levels.emplace_back(static_cast<std::size_t>(job.m_nRayCount) + 1);
            pointers.push_back(levels.back().data());
        }
        job.m_ppRayRecords = pointers.data();
    }
    std::vector<RayLevel> levels;
    std::vector<ZCFRayRecord*> pointers;
};

} // namespace vx::detectcheck
