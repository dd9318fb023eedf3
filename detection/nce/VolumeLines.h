// Separable filtering of a volume stack along one axis: every line along x, y or z is gathered into a float buffer,
// filtered in place and stored back. Lines across the slices are gathered a row of slices at a time so that every
// slice is read and written in whole rows.
#pragma once

#include "detection/nce/VolStack.h"

#include <cstddef>
#include <vector>

// Runs filter(line, n) on every line of v along axis 0 (x), 1 (y) or 2 (z); store(value) converts a filtered value
// back to the sample type. stop() is asked after every slice (x and y) or every row of slices (z); true ends the pass
// early and ForEachLine returns false. Throws std::bad_alloc when its buffers cannot be allocated.
template <typename T, typename Filter, typename Store, typename Stop>
bool ForEachLine(LibImage::CVolStack<T>& v, int axis, Filter filter, Store store, Stop stop)
{
    const int w = v.m_sx, h = v.m_sy, d = v.m_sz;
    if (axis == 0) {
        std::vector<float> line(static_cast<std::size_t>(w));
        for (int z = 0; z < d; ++z) {
            for (int y = 0; y < h; ++y) {
                T* row = v.m_ppData[z] + static_cast<std::ptrdiff_t>(y) * w;
                for (int x = 0; x < w; ++x)
                    line[static_cast<std::size_t>(x)] = static_cast<float>(row[x]);
                filter(line.data(), w);
                for (int x = 0; x < w; ++x)
                    row[x] = store(line[static_cast<std::size_t>(x)]);
            }
            if (stop())
                return false;
        }
    } else if (axis == 1) {
        std::vector<float> line(static_cast<std::size_t>(h));
        for (int z = 0; z < d; ++z) {
            T* slice = v.m_ppData[z];
            for (int x = 0; x < w; ++x) {
                for (int y = 0; y < h; ++y)
                    line[static_cast<std::size_t>(y)] = static_cast<float>(slice[static_cast<std::ptrdiff_t>(y) * w + x]);
                filter(line.data(), h);
                for (int y = 0; y < h; ++y)
                    slice[static_cast<std::ptrdiff_t>(y) * w + x] = store(line[static_cast<std::size_t>(y)]);
            }
            if (stop())
                return false;
        }
    } else {
        std::vector<float> block(static_cast<std::size_t>(w) * static_cast<std::size_t>(d));
        std::vector<float> line(static_cast<std::size_t>(d));
        for (int y = 0; y < h; ++y) {
            for (int z = 0; z < d; ++z) {
                const T* row = v.m_ppData[z] + static_cast<std::ptrdiff_t>(y) * w;
                float* to = block.data() + static_cast<std::size_t>(z) * w;
                for (int x = 0; x < w; ++x)
                    to[x] = static_cast<float>(row[x]);
            }
            for (int x = 0; x < w; ++x) {
                for (int z = 0; z < d; ++z)
                    line[static_cast<std::size_t>(z)] = block[static_cast<std::size_t>(z) * w + x];
                filter(line.data(), d);
                for (int z = 0; z < d; ++z)
                    block[static_cast<std::size_t>(z) * w + x] = line[static_cast<std::size_t>(z)];
            }
            for (int z = 0; z < d; ++z) {
                T* row = v.m_ppData[z] + static_cast<std::ptrdiff_t>(y) * w;
                const float* from = block.data() + static_cast<std::size_t>(z) * w;
                for (int x = 0; x < w; ++x)
                    row[x] = store(from[x]);
            }
            if (stop())
                return false;
        }
    }
    return true;
}
