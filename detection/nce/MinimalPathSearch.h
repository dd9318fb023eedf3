// The cheapest 26-connected voxel path through the working box between consecutive marked points. Step costs are
// integers below 256 built from the tube cost, the agreement of the step with the tube direction and the edge mask;
// the queue is a circular array of 256 buckets indexed by the low byte of the distance (each bucket last in, first
// out), so push, pop and move are constant-time.
//
// Distances and queue positions are 32-bit: a path across a large uniform box can cost far more than 65535, and
// a 16-bit queue position could collide with the reserved markers in a crowded bucket.
#pragma once

#include "detection/nce/NCEContext.h"
#include "detection/nce/VolStack.h"

#include <cstdint>
#include <functional>
#include <vector>

// One bucket of the queue: a stack of voxel positions that grows in steps of 4096 entries.
class CVoxelBucket {
public:
    // Stores a voxel on top and returns its index; std::bad_alloc when the bucket cannot grow.
    int Push(const NCEPoint16& p);
    // The entry on top, removed. The bucket must not be empty.
    NCEPoint16 PopLast();
    // Removes the entry at index by moving the top entry into its place (the caller updates the moved entry's
    // recorded index).
    void RemoveAt(int index);
    void Clear() { m_nTop = -1; }
    const NCEPoint16& At(int index) const { return m_entries[static_cast<std::size_t>(index)]; }
    bool IsEmpty() const { return m_nTop < 0; }
    int Top() const { return m_nTop; }

private:
    static constexpr int kGrowth = 4096;
    std::vector<NCEPoint16> m_entries = std::vector<NCEPoint16>(kGrowth);
    int m_nTop = -1;
};

class CMinimalPathSearch {
public:
    static constexpr std::uint32_t kUnreached = 0xFFFFFFFFu; // distance: not yet reached
    static constexpr std::uint32_t kNotQueued = 0xFFFFFFFEu; // queue position: in no bucket
    static constexpr std::uint32_t kSettled = 0xFFFFFFFFu;   // queue position: settled

    explicit CMinimalPathSearch(NCEVolumeInfo& info);

    // Takes the tube cost (0..4096), the tube direction (x 4096) and the edge mask (0/1), all of the working box's
    // size, and allocates the search volumes. 0 when already prepared, when an input does not have the box's size or
    // when an allocation fails.
    int Prepare(const LibImage::CVolStack<std::int16_t>& cost, const LibImage::CVolStack<std::int16_t>& dirX,
                const LibImage::CVolStack<std::int16_t>& dirY, const LibImage::CVolStack<std::int16_t>& dirZ,
                const LibImage::CVolStack<std::uint8_t>& mask);
    // The cheapest path from source to target (box-relative). 1 when the target was settled; 0 when either voxel lies
    // outside the box, the queue ran empty first or the cancel request was seen.
    int SearchSegment(const NCEPoint16& source, const NCEPoint16& target);
    // Links the description's marked points (those inside the box, in order) into its result path, each segment
    // searched from the later point to the earlier one; the point where two segments meet appears twice. 1 when every
    // segment was found; 0 (path emptied) otherwise.
    int TracePath();

    // The cost of one step of neighbour index k (1..26) from u into n.
    int StepCost(const NCEPoint16& u, const NCEPoint16& n, int k) const;

    // Figures of the searches so far: the largest settled distance and the most entries one bucket held.
    std::uint32_t m_nMaxDistance = 0;
    int m_nLargestBucket = 0;
    std::int64_t m_nPops = 0;
    // Testing: called after every pop with the number of pops of the current segment.
    std::function<void(std::int64_t)> m_onPop;

    static const NCEPoint16 kOffsets[27];

private:
    std::uint32_t& Distance(const NCEPoint16& p) { return m_distance.m_ppData[p.z][p.y * m_w + p.x]; }
    std::uint32_t& QueuePos(const NCEPoint16& p) { return m_queuePos.m_ppData[p.z][p.y * m_w + p.x]; }
    std::uint8_t& Predecessor(const NCEPoint16& p) { return m_pred.m_ppData[p.z][p.y * m_w + p.x]; }
    bool InBox(const NCEPoint16& p) const { return p.x >= 0 && p.x < m_w && p.y >= 0 && p.y < m_h && p.z >= 0 && p.z < m_d; }

    NCEVolumeInfo& m_info;
    bool m_bPrepared = false;
    int m_w = 0, m_h = 0, m_d = 0;
    const LibImage::CVolStack<std::int16_t>* m_cost = nullptr;
    const LibImage::CVolStack<std::int16_t>* m_dirX = nullptr;
    const LibImage::CVolStack<std::int16_t>* m_dirY = nullptr;
    const LibImage::CVolStack<std::int16_t>* m_dirZ = nullptr;
    const LibImage::CVolStack<std::uint8_t>* m_mask = nullptr;
    LibImage::CVolStack<std::uint32_t> m_distance;
    LibImage::CVolStack<std::uint32_t> m_queuePos;
    LibImage::CVolStack<std::uint8_t> m_pred;
    float m_length[27] = {};
    std::vector<CVoxelBucket> m_buckets;
};
