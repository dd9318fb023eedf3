/*
 * Finds the cheapest voxel path between consecutive marked points with Dijkstra's algorithm on a
 * circular bucket queue. Prepare must succeed once before anything is searched; it keeps pointers
 * to the five input volumes, which must outlive the searches. TracePath then runs SearchSegment
 * for each pair of points and reads the way back from the predecessor volume. Distances, queue
 * positions and predecessors are reset for each segment, so a path must be read out before the
 * next search.
 */
#include "detection/nce/MinimalPathSearch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

using LibImage::CPt3Df;
using LibImage::CVolStack;

namespace {

// dz in the order 0, +1, -1; within it dy, within that dx, in the same order; (0, 0, 0) first.
struct OffsetTable {
    NCEPoint16 offsets[27];
    OffsetTable()
    {
        const int order[3] = {0, 1, -1};
        // Entry 0 stays the zero step, which lets a predecessor of 0 mean that there is none.
        // Entry 1 is dx = +1, entry 2 is dx = -1 and entry 3 is dy = +1.
        int k = 1;
        for (int dz : order)
            for (int dy : order)
                for (int dx : order) {
                    if (dx == 0 && dy == 0 && dz == 0)
                        continue;
                    offsets[k++] = {static_cast<std::int16_t>(dx), static_cast<std::int16_t>(dy),
                                    static_cast<std::int16_t>(dz)};
                }
    }
};

const OffsetTable kTable;

template <typename T>
bool SameSize(const CVolStack<T>& v, int w, int h, int d)
{
    return v.m_ppData && v.m_sx == w && v.m_sy == h && v.m_sz == d;
}

} // namespace

// kTable is defined earlier in the same file, so it is filled before these entries are copied from
// it.
const NCEPoint16 CMinimalPathSearch::kOffsets[27] = {
    kTable.offsets[0],  kTable.offsets[1],  kTable.offsets[2],  kTable.offsets[3],  kTable.offsets[4],
    kTable.offsets[5],  kTable.offsets[6],  kTable.offsets[7],  kTable.offsets[8],  kTable.offsets[9],
    kTable.offsets[10], kTable.offsets[11], kTable.offsets[12], kTable.offsets[13], kTable.offsets[14],
    kTable.offsets[15], kTable.offsets[16], kTable.offsets[17], kTable.offsets[18], kTable.offsets[19],
    kTable.offsets[20], kTable.offsets[21], kTable.offsets[22], kTable.offsets[23], kTable.offsets[24],
    kTable.offsets[25], kTable.offsets[26]};

int CVoxelBucket::Push(const NCEPoint16& p)
{
    // With 4096 entries and the top at 4095 the storage grows to 8192. It grows before m_nTop
    // moves, so a failed allocation leaves the bucket as it was.
    if (m_nTop + 1 >= static_cast<int>(m_entries.size()))
        m_entries.resize(m_entries.size() + kGrowth);
    m_entries[static_cast<std::size_t>(++m_nTop)] = p;
    return m_nTop;
}

NCEPoint16 CVoxelBucket::PopLast()
{
    return m_entries[static_cast<std::size_t>(m_nTop--)];
}

void CVoxelBucket::RemoveAt(int index)
{
    // For the top entry itself this is a copy onto itself, and only the count changes. The order
    // within the bucket is not kept.
    m_entries[static_cast<std::size_t>(index)] = m_entries[static_cast<std::size_t>(m_nTop)];
    --m_nTop;
}

CMinimalPathSearch::CMinimalPathSearch(NCEVolumeInfo& info) : m_info(info)
{
}

int CMinimalPathSearch::Prepare(const CVolStack<std::int16_t>& cost, const CVolStack<std::int16_t>& dirX,
                                const CVolStack<std::int16_t>& dirY, const CVolStack<std::int16_t>& dirZ,
                                const CVolStack<std::uint8_t>& mask)
{
    if (m_bPrepared)
        return 0;
    const int w = m_info.m_nX1 - m_info.m_nX0 + 1;
    const int h = m_info.m_nY1 - m_info.m_nY0 + 1;
    const int d = m_info.m_nZ1 - m_info.m_nZ0 + 1;
    if (w <= 0 || h <= 0 || d <= 0 || !SameSize(cost, w, h, d) || !SameSize(dirX, w, h, d) ||
        !SameSize(dirY, w, h, d) || !SameSize(dirZ, w, h, d) || !SameSize(mask, w, h, d))
        return 0;
    try {
        m_buckets.resize(256);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (!NCEAllocate(m_distance, w, h, d) || !NCEAllocate(m_queuePos, w, h, d) || !NCEAllocate(m_pred, w, h, d))
        return 0;
    // The members are set only after every allocation has succeeded, and m_bPrepared comes last,
    // so a failed call leaves the searches refused.
    m_w = w;
    m_h = h;
    m_d = d;
    m_cost = &cost;
    m_dirX = &dirX;
    m_dirY = &dirY;
    m_dirZ = &dirZ;
    m_mask = &mask;
    for (int k = 0; k < 27; ++k) {
        const NCEPoint16& o = kOffsets[k];
        // The step length times 4096 matches the scale of the direction volumes, so dividing the
        // dot product by it gives a cosine. A face step gives 4096, an edge step about 5793 and a
        // corner step about 7094.
        m_length[k] = std::sqrt(static_cast<float>(o.x * o.x + o.y * o.y + o.z * o.z)) * 4096.0f;
    }
    m_bPrepared = true;
    return 1;
}

int CMinimalPathSearch::StepCost(const NCEPoint16& u, const NCEPoint16& n, int k) const
{
    const std::size_t iu = static_cast<std::size_t>(u.y) * m_w + u.x;
    const std::size_t in = static_cast<std::size_t>(n.y) * m_w + n.x;
    const NCEPoint16& o = kOffsets[k];
    // The direction is read at the voxel being left, the tube cost and the mask at the one being
    // entered, so a step and its reverse may cost differently.
    const int dot = m_dirX->m_ppData[u.z][iu] * o.x + m_dirY->m_ppData[u.z][iu] * o.y + m_dirZ->m_ppData[u.z][iu] * o.z;
    // A direction of length above 4096 (rounding) would make the root's argument negative.
    const float a = std::sqrt(std::max(0.0f, 1.0f - static_cast<float>(std::abs(dot)) / m_length[k]));
    const float cost = static_cast<float>(m_cost->m_ppData[n.z][in]);
    const float mask = static_cast<float>(m_mask->m_ppData[n.z][in]);
    // A step along the tube (a = 0) into cost 2048 off the mask gives 256 * 0.215, so 55; a
    // perpendicular step into cost 4096 on the mask gives 253. The limit must stay below 256, or
    // two different queued distances could share a bucket.
    const float step = 256.0f * (0.23f * a + 0.43f * cost / 4096.0f + 0.33f * mask);
    return std::clamp(static_cast<int>(step), 0, 253);
}

int CMinimalPathSearch::SearchSegment(const NCEPoint16& source, const NCEPoint16& target)
{
    if (!m_bPrepared || !InBox(source) || !InBox(target))
        return 0;
    for (int z = 0; z < m_d; ++z) {
        std::fill_n(m_distance.m_ppData[z], m_distance.m_nPlaneSize, kUnreached);
        std::fill_n(m_queuePos.m_ppData[z], m_queuePos.m_nPlaneSize, kNotQueued);
        std::fill_n(m_pred.m_ppData[z], m_pred.m_nPlaneSize, std::uint8_t(0));
    }
    for (CVoxelBucket& b : m_buckets)
        b.Clear();
    Distance(source) = 0;
    QueuePos(source) = static_cast<std::uint32_t>(m_buckets[0].Push(source));
    int b = 0;
    std::int64_t pops = 0;
    for (;;) {
        // Queued distances lie between the current one and 253 above it, so all entries of bucket
        // b have the same distance and any of them may be settled next.
        const NCEPoint16 u = m_buckets[static_cast<std::size_t>(b)].PopLast();
        ++pops;
        ++m_nPops;
        const std::uint32_t du = Distance(u);
        m_nMaxDistance = std::max(m_nMaxDistance, du);
        QueuePos(u) = kSettled;
        // A popped voxel's distance is final, so the search can stop here. If source and target
        // are equal this happens at the first pop.
        if (u == target)
            return 1;
        for (int k = 1; k <= 26; ++k) {
            const NCEPoint16 n = u + kOffsets[k];
            if (!InBox(n) || QueuePos(n) == kSettled)
                continue;
            const std::uint32_t nd = du + static_cast<std::uint32_t>(StepCost(u, n, k));
            std::uint32_t& dn = Distance(n);
            // An equal distance keeps the earlier predecessor, so ties depend on the order of
            // kOffsets and of the pops.
            if (nd >= dn)
                continue;
            std::uint32_t& qn = QueuePos(n);
            if (qn != kNotQueued) {
                // dn still holds the old distance here, which names the bucket the voxel sits in;
                // it may be overwritten only after the removal.
                CVoxelBucket& old = m_buckets[dn & 255u];
                const int index = static_cast<int>(qn);
                const int top = old.Top();
                if (index != top) {
                    const NCEPoint16 moved = old.At(top);
                    old.RemoveAt(index);
                    // The former top entry now sits at index, and its recorded position must
                    // follow or a later move would remove the wrong voxel.
                    QueuePos(moved) = static_cast<std::uint32_t>(index);
                } else {
                    old.RemoveAt(index);
                }
            }
            dn = nd;
            Predecessor(n) = static_cast<std::uint8_t>(k);
            // The low byte wraps around: from distance 250 a step of 10 gives 260, which goes into
            // bucket 4.
            CVoxelBucket& bucket = m_buckets[nd & 255u];
            qn = static_cast<std::uint32_t>(bucket.Push(n));
            m_nLargestBucket = std::max(m_nLargestBucket, bucket.Top() + 1);
        }
        if (m_onPop)
            m_onPop(pops);
        // The next non-empty bucket; a full turn without one means the queue is empty.
        const int start = b;
        // The scan starts at b itself because steps of cost 0 put voxels back into the current
        // bucket.
        while (m_buckets[static_cast<std::size_t>(b)].IsEmpty()) {
            b = (b + 1) & 255;
            if (b == start)
                return 0; // the target was never reached
        }
        if (m_info.CancelRequested())
            return 0;
    }
}

int CMinimalPathSearch::TracePath()
{
    CPointPath& path = *m_info.m_pPath;
    path.RemoveAll();
    if (!m_bPrepared)
        return 0;
    const NCEPoint16 origin{m_info.m_nX0, m_info.m_nY0, m_info.m_nZ0};
    std::vector<NCEPoint16> points;
    for (int j = 0; j < m_info.m_nPoints; ++j) {
        const NCEPoint16 p = m_info.m_pPoints[j];
        // Points outside the box are left out, so a segment may join two points that were not
        // neighbours in the list.
        if (InBox(p - origin))
            points.push_back(p);
    }
    if (points.size() < 2)
        return 0;
    auto append = [&](const NCEPoint16& p) {
        if (path.Add(CPt3Df{static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)}) < 0)
            throw std::bad_alloc();
    };
    for (std::size_t j = 0; j + 1 < points.size(); ++j) {
        // The search starts at the later point because predecessors lead back to the source:
        // walking from b to a then gives the voxels in the order of the marked points.
        const NCEPoint16 a = points[j + 1] - origin;
        const NCEPoint16 b = points[j] - origin;
        if (!SearchSegment(a, b)) {
            path.RemoveAll();
            return 0;
        }
        append(points[j]);
        // Walk the predecessors from the earlier point back to the later one. Every settled voxel but the source
        // has a predecessor; one without means the search left no way back, and the tracing fails.
        NCEPoint16 c = b;
        while (!(c == a)) {
            const std::uint8_t k = Predecessor(c);
            if (k == 0) {
                path.RemoveAll();
                return 0;
            }
            // Index k was the step taken into c, so subtracting it gives the voxel before.
            c = c - kOffsets[k];
            append(c + origin);
        }
    }
    return 1;
}
