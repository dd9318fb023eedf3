// Separable filtering of a volume stack along one axis: every line along x, y or z is gathered into a float buffer,
// filtered in place and stored back. Lines across the slices are gathered a row of slices at a time so that every
// slice is read and written in whole rows. Slices (x and y) or rows of slices (z) are spread over threads.
#pragma once

#include "detection/nce/SliceThreads.h"
#include "detection/nce/VolStack.h"

#include <cstddef>
#include <vector>

// Runs filter(line, n, scratch) on every line of v along axis 0 (x), 1 (y) or 2 (z), scratch holding 2 n floats of
// the calling thread's own; store(value) converts a filtered value back to the sample type. stop() is asked after
// every slice (x and y) or every row of slices (z); true ends the pass early and ForEachLine returns false.
// threads as for ForEachIndex. Throws std::bad_alloc when its buffers cannot be allocated.
template <typename T, typename Filter, typename Store, typename Stop>
bool ForEachLine(LibImage::CVolStack<T>& v, int axis, int threads, Filter filter, Store store, Stop stop)
{
    const int w = v.m_sx, h = v.m_sy, d = v.m_sz;
    const int n = axis == 0 ? w : axis == 1 ? h : d;
    auto buffers = [n] { return std::vector<float>(3 * static_cast<std::size_t>(n)); }; // line, then scratch
    if (axis == 0 || axis == 1) {
        return ForEachIndex(d, threads, [&](int z) {
            std::vector<float> b = buffers();
            float* line = b.data();
            T* slice = v.m_ppData[z];
            // Along x a line is a row (step 1, lines w apart); along y a column (step w, lines 1 apart).
            const std::ptrdiff_t step = axis == 0 ? 1 : w;
            const std::ptrdiff_t apart = axis == 0 ? w : 1;
            const int lines = axis == 0 ? h : w;
            for (int k = 0; k < lines; ++k) {
                T* first = slice + k * apart;
                for (int i = 0; i < n; ++i)
                    line[i] = static_cast<float>(first[i * step]);
                filter(line, n, line + n);
                for (int i = 0; i < n; ++i)
                    first[i * step] = store(line[i]);
            }
            return !stop();
        });
    }
    return ForEachIndex(h, threads, [&](int y) {
        std::vector<float> b = buffers();
        std::vector<float> block(static_cast<std::size_t>(w) * static_cast<std::size_t>(d));
        float* line = b.data();
        for (int z = 0; z < d; ++z) {
            const T* row = v.m_ppData[z] + static_cast<std::ptrdiff_t>(y) * w;
            float* to = block.data() + static_cast<std::size_t>(z) * w;
            for (int x = 0; x < w; ++x)
                to[x] = static_cast<float>(row[x]);
        }
        for (int x = 0; x < w; ++x) {
            for (int z = 0; z < d; ++z)
                line[z] = block[static_cast<std::size_t>(z) * w + x];
            filter(line, d, line + d);
            for (int z = 0; z < d; ++z)
                block[static_cast<std::size_t>(z) * w + x] = line[z];
        }
        for (int z = 0; z < d; ++z) {
            T* row = v.m_ppData[z] + static_cast<std::ptrdiff_t>(y) * w;
            const float* from = block.data() + static_cast<std::size_t>(z) * w;
            for (int x = 0; x < w; ++x)
                row[x] = store(from[x]);
        }
        return !stop();
    });
}
