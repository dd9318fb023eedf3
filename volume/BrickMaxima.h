// The largest voxel of each brick of 8 x 8 x 8 voxels, taken over the brick and the next voxel along each axis (the
// brick's corner voxels at 8i .. 8i + 8, clipped to the volume). A trilinear sample never exceeds the largest of its
// eight voxels, so every sample whose lower corner voxel lies in a brick is at most that brick's value: a maximum
// projection can pass over steps whose bricks hold nothing above what each ray has already found. The least voxel of
// each brick is kept as well: where every brick under a box holds one value only (its least voxel equals its
// largest, as in the padding around a scan), every sample there is that value, so a mean projection can count those
// steps without sampling them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct AppInputs;

namespace vx::reslice {

class BrickMaxima {
public:
    static constexpr int kShift = 3;   // bricks of 1 << kShift voxels along each axis

    // Built over the worker pool on up to `threads` threads; the slices may lie anywhere.
    void Build(const short* const* slices, int columns, int rows, int count, int threads);

    bool Empty() const { return m_Values.empty(); }

    // The largest value of the bricks holding the lower corner voxels x0 .. x1, y0 .. y1, z0 .. z1 (clipped to the
    // volume; -32768 where there are none), or as soon as one exceeds `above`, that value.
    int Largest(int x0, int x1, int y0, int y1, int z0, int z1, int above) const;
    // Whether every voxel of the bricks holding the lower corner voxels x0 .. x1, y0 .. y1, z0 .. z1 (all inside the
    // volume) is the same value, then given in `value`.
    bool Uniform(int x0, int x1, int y0, int y1, int z0, int z1, int& value) const;

private:
    int m_X = 0, m_Y = 0, m_Z = 0;   // bricks along each axis
    std::vector<short> m_Values;     // x fastest, then y, then z
    std::vector<short> m_Least;      // the least voxel of each brick, in the same order
};

// The brick table of the loaded volume, kept for the volume's number (AppInputs::nVolumeGeneration): the first
// maximum projection that asks for it builds it (on up to `threads` threads of the worker pool), every later one of
// the same volume shares it, and a volume of another number, other slices or another size builds it again. A volume
// without a number (0) gets a table of its own on every call.
std::shared_ptr<const BrickMaxima> VolumeBrickMaxima(const AppInputs& app, int threads);

} // namespace vx::reslice
