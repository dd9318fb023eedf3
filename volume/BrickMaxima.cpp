#include "volume/BrickMaxima.h"

#include "platform/WorkerPool.h"
#include "volume/AppInputs.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <mutex>

namespace vx::reslice {

void BrickMaxima::Build(const short* const* slices, int columns, int rows, int count, int threads)
{
    m_Values.clear();
    m_Least.clear();
    m_X = m_Y = m_Z = 0;
    if (!slices || columns < 1 || rows < 1 || count < 1)
        return;
    constexpr int kSide = 1 << kShift;
    m_X = (columns + kSide - 1) >> kShift;
    m_Y = (rows + kSide - 1) >> kShift;
    m_Z = (count + kSide - 1) >> kShift;
    m_Values.assign(static_cast<std::size_t>(m_X) * m_Y * m_Z, SHRT_MIN);
    m_Least.assign(m_Values.size(), SHRT_MAX);
    WorkerPool& pool = WorkerPool::Shared();
    const int workers = std::clamp(threads, 1, pool.Threads());
    // One layer of bricks per item, one brick row at a time: the largest of the rows it covers (its 8 rows and the
    // next one, in its 8 slices and the next one) voxel by voxel into one row that stays in the cache, then that
    // row's bricks. The slices' rows of a brick row lie one after the other, so they are read as plain runs.
    pool.ForEach(m_Z, workers, [&](int bz, int) {
        std::vector<short> most(static_cast<std::size_t>(columns));
        std::vector<short> fewest(static_cast<std::size_t>(columns));
        short* m = most.data();
        short* l = fewest.data();
        const int z0 = bz << kShift;
        const int z1 = std::min(count - 1, z0 + kSide);
        for (int by = 0; by < m_Y; ++by) {
            const int y0 = by << kShift;
            const int y1 = std::min(rows - 1, y0 + kSide);
            const std::size_t first = static_cast<std::size_t>(y0) * columns;
            const std::size_t run = static_cast<std::size_t>(y1 - y0 + 1) * columns;
            std::copy(slices[z0] + first, slices[z0] + first + columns, m);
            std::copy(slices[z0] + first, slices[z0] + first + columns, l);
            for (int z = z0; z <= z1; ++z) {
                const short* s = slices[z] + first;
                for (std::size_t at = z == z0 ? columns : 0; at < run; at += columns) {
                    const short* row = s + at;
                    for (int x = 0; x < columns; ++x) {
                        m[x] = std::max(m[x], row[x]);
                        l[x] = std::min(l[x], row[x]);
                    }
                }
            }
            const std::size_t at = static_cast<std::size_t>(bz) * m_X * m_Y + static_cast<std::size_t>(by) * m_X;
            for (int bx = 0; bx < m_X; ++bx) {
                const int x0 = bx << kShift;
                const int x1 = std::min(columns - 1, x0 + kSide);
                short most = m[x0];
                short least = l[x0];
                for (int x = x0 + 1; x <= x1; ++x) {
                    most = std::max(most, m[x]);
                    least = std::min(least, l[x]);
                }
                m_Values[at + bx] = most;
                m_Least[at + bx] = least;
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

bool BrickMaxima::Uniform(int x0, int x1, int y0, int y1, int z0, int z1, int& value) const
{
    if (m_Values.empty() || x0 < 0 || y0 < 0 || z0 < 0 || (x1 >> kShift) >= m_X || (y1 >> kShift) >= m_Y ||
        (z1 >> kShift) >= m_Z)
        return false;
    const int bx0 = x0 >> kShift, bx1 = x1 >> kShift;
    const int by0 = y0 >> kShift, by1 = y1 >> kShift;
    const int bz0 = z0 >> kShift, bz1 = z1 >> kShift;
    const int v = m_Values[(static_cast<std::size_t>(bz0) * m_Y + by0) * m_X + bx0];
    for (int bz = bz0; bz <= bz1; ++bz) {
        for (int by = by0; by <= by1; ++by) {
            const std::size_t row = (static_cast<std::size_t>(bz) * m_Y + by) * m_X;
            for (int bx = bx0; bx <= bx1; ++bx) {
                if (m_Values[row + bx] != v || m_Least[row + bx] != v)
                    return false;
            }
        }
    }
    value = v;
    return true;
}

std::shared_ptr<const BrickMaxima> VolumeBrickMaxima(const AppInputs& app, int threads)
{
    auto build = [&] {
        auto table = std::make_shared<BrickMaxima>();
        table->Build(app.ppSlices, app.nColumns, app.nRows, app.nSlices, threads);
        return table;
    };
    if (app.nVolumeGeneration == 0)
        return build();
    // What the kept table was built from: a new volume has a new number, and the same number with other slices or
    // another size is another volume too.
    struct Key {
        std::uint64_t generation = 0;
        short* const* slices = nullptr;
        const short* first = nullptr;
        int columns = 0, rows = 0, count = 0;
        bool operator==(const Key&) const = default;
    };
    const Key key{app.nVolumeGeneration, app.ppSlices, app.ppSlices && app.nSlices > 0 ? app.ppSlices[0] : nullptr,
                  app.nColumns, app.nRows, app.nSlices};
    static std::mutex lock;
    static Key keptKey;
    static std::shared_ptr<const BrickMaxima> kept;
    // Projections of the same volume that ask at the same time wait for the one table (its build runs on the pool).
    std::lock_guard<std::mutex> guard(lock);
    if (!kept || !(keptKey == key)) {
        kept.reset();   // the old volume's table goes before the new one is built
        kept = build();
        keptKey = key;
    }
    return kept;
}

} // namespace vx::reslice
