#include "volume/BrickMaxima.h"

#include "platform/WorkerPool.h"

#include <algorithm>
#include <climits>
#include <cstddef>

namespace vx::reslice {

void BrickMaxima::Build(const short* const* slices, int columns, int rows, int count, int threads)
{
    m_Values.clear();
    if (!slices || columns < 1 || rows < 1 || count < 1)
        return;
    constexpr int kSide = 1 << kShift;
    m_X = (columns + kSide - 1) >> kShift;
    m_Y = (rows + kSide - 1) >> kShift;
    m_Z = (count + kSide - 1) >> kShift;
    m_Values.assign(static_cast<std::size_t>(m_X) * m_Y * m_Z, SHRT_MIN);
    const std::size_t plane = static_cast<std::size_t>(columns) * rows;
    WorkerPool& pool = WorkerPool::Shared();
    const int workers = std::clamp(threads, 1, pool.Threads());
    std::vector<std::vector<short>> scratch(static_cast<std::size_t>(workers));
    // One layer of bricks per item: first the largest of its slices (and the next one) voxel by voxel, then that
    // plane's bricks row by row.
    pool.ForEach(m_Z, workers, [&](int bz, int thread) {
        std::vector<short>& top = scratch[static_cast<std::size_t>(thread)];
        top.assign(slices[bz << kShift], slices[bz << kShift] + plane);
        const int zEnd = std::min(count - 1, (bz << kShift) + kSide);
        for (int z = (bz << kShift) + 1; z <= zEnd; ++z) {
            const short* s = slices[z];
            short* t = top.data();
            for (std::size_t i = 0; i < plane; ++i)
                t[i] = std::max(t[i], s[i]);
        }
        short* layer = m_Values.data() + static_cast<std::size_t>(bz) * m_X * m_Y;
        for (int y = 0; y < rows; ++y) {
            const short* row = top.data() + static_cast<std::size_t>(y) * columns;
            // Row y belongs to brick row y >> kShift, and a first row of a brick row also to the one before.
            const int by = y >> kShift;
            short* here = layer + static_cast<std::size_t>(by) * m_X;
            short* before = (by > 0 && (y & (kSide - 1)) == 0) ? here - m_X : nullptr;
            for (int bx = 0; bx < m_X; ++bx) {
                const int x0 = bx << kShift;
                const int x1 = std::min(columns - 1, x0 + kSide);
                short m = row[x0];
                for (int x = x0 + 1; x <= x1; ++x)
                    m = std::max(m, row[x]);
                here[bx] = std::max(here[bx], m);
                if (before)
                    before[bx] = std::max(before[bx], m);
            }
        }
    });
}

int BrickMaxima::Largest(int x0, int x1, int y0, int y1, int z0, int z1, int above) const
{
    const int bx0 = std::max(0, x0 >> kShift), bx1 = std::min(m_X - 1, x1 >> kShift);
    const int by0 = std::max(0, y0 >> kShift), by1 = std::min(m_Y - 1, y1 >> kShift);
    const int bz0 = std::max(0, z0 >> kShift), bz1 = std::min(m_Z - 1, z1 >> kShift);
    int largest = SHRT_MIN;
    for (int bz = bz0; bz <= bz1; ++bz) {
        for (int by = by0; by <= by1; ++by) {
            const short* row = m_Values.data() + (static_cast<std::size_t>(bz) * m_Y + by) * m_X;
            for (int bx = bx0; bx <= bx1; ++bx)
                largest = std::max<int>(largest, row[bx]);
            if (largest > above)
                return largest;
        }
    }
    return largest;
}

} // namespace vx::reslice
