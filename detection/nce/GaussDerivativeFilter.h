// Gaussian derivative volumes of the working box: sampled-Gaussian derivative kernels applied separably along x, y
// and z on float line buffers, with 16-bit results between the passes.
//
// Scale convention: the first pass reads -16 x the intensity (so that a dark canal becomes a bright tube) and the last
// pass that runs multiplies by a further 16, so a derivative volume holds 256 x the derivative of the negated
// intensity in voxel units. Every store into a 16-bit volume saturates to -32768..32767.
#pragma once

#include "detection/nce/NCEContext.h"
#include "detection/nce/VolStack.h"

#include <cstdint>
#include <vector>

// The scale of the tracing's derivative volumes, in millimetres.
inline constexpr float kHessianSigma = 0.65454549f;

// The half kernel of the Gaussian derivative of an order (0..5) at a scale in samples, at most maxLength values
// (k[0] at the centre, k[t] at distance t). A scale of 0 gives the single value 1 for order 0 and 0 otherwise.
std::vector<float> MakeDerivativeKernel(float scale, int order, int maxLength);

// Convolves a line of n samples with a half kernel, the line mirrored about its first and last sample. A kernel with
// k[0] != 0 is used symmetrically, one with k[0] == 0 antisymmetrically (the odd orders), so that out is +1 x the
// derivative of the smoothed line. The kernel may not be longer than the line; out must not alias line.
void ConvolveMirrored(const float* line, float* out, int n, const float* kernel, int m);

class CGaussDerivativeFilter {
public:
    explicit CGaussDerivativeFilter(const NCEVolumeInfo& info) : m_info(info) {}

    // Fills out (the working box's size) with the derivative of the given orders along x, y and z at a scale in mm.
    // 1, or 0 when cancelled, when out does not have the box's size or a buffer cannot be allocated.
    int Apply(LibImage::CVolStack<std::int16_t>& out, float scale, int orderX, int orderY, int orderZ) const;

    int m_nThreads = 0; // threads for the passes (0: the machine's cores); the result does not depend on it

private:
    const NCEVolumeInfo& m_info;
};
