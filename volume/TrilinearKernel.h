// The reslice engine's fixed-point trilinear interpolation, kept inline for the hot loops.
//
// At (x, y, z) in 1/1024 voxel: ix = x >> 10 and fx = x - (ix << 10), likewise y and z; with the eight voxels around
// the point, each step interpolates with a 10-bit weight and shifts the product right arithmetically by 10 before it
// is added:
//   a = s0[p] + ((s0[p+1] - s0[p]) fx >> 10),  b the same one row down,   ab = a + ((b - a) fy >> 10),
//   c, d and cd the same on the next slice,                                result = ab + ((cd - ab) fz >> 10).
// Every partial result lies between its two inputs, so it fits 16 bits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vx::reslice {

// No bound checks: 0 <= x >> 10 <= columns - 2, likewise y with the rows, and 0 <= z >> 10 <= slices - 2.
inline int Trilinear(short* const* slices, int columns, int x, int y, int z)
{
    const int ix = x >> 10;
    const int iy = y >> 10;
    const int iz = z >> 10;
    const int fx = x & 1023;
    const int fy = y & 1023;
    const int fz = z & 1023;
    const std::ptrdiff_t p = static_cast<std::ptrdiff_t>(iy) * columns + ix;
    const short* s0 = slices[iz] + p;
    const short* s1 = slices[iz + 1] + p;
    const int a = s0[0] + (((s0[1] - s0[0]) * fx) >> 10);
    const int b = s0[columns] + (((s0[columns + 1] - s0[columns]) * fx) >> 10);
    const int ab = a + (((b - a) * fy) >> 10);
    const int c = s1[0] + (((s1[1] - s1[0]) * fx) >> 10);
    const int d = s1[columns] + (((s1[columns + 1] - s1[columns]) * fx) >> 10);
    const int cd = c + (((d - c) * fy) >> 10);
    return static_cast<short>(ab + (((cd - ab) * fz) >> 10));
}

} // namespace vx::reslice
