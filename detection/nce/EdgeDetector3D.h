// The edge mask of the working box: voxels on an intensity edge, found as local maxima of the gradient magnitude
// along the gradient (non-maximum suppression) on a volume smoothed with a fourth-order recursive Gaussian.
#pragma once

#include "detection/nce/NCEContext.h"
#include "detection/nce/VolStack.h"

#include <cstdint>

// Coefficients of the recursive Gaussian of one order at one scale: causal N0..N3 over the inputs and D1..D4 over
// the outputs, anticausal M1..M4. valid is false for a scale below 0.1 (the pass is skipped). centre is the causal
// part's weight of the sample itself that the derivative takes out again (see DericheLine).
struct DericheFilter {
    bool valid = false;
    float D1 = 0, D2 = 0, D3 = 0, D4 = 0;
    float N0 = 0, N1 = 0, N2 = 0, N3 = 0;
    float M1 = 0, M2 = 0, M3 = 0, M4 = 0;
    float centre = 0;
};

// Order 0: smoothing of unit gain. Order 1: first derivative, each half of the kernel summing to 1 in magnitude, so
// a unit step gives 1 at the step.
DericheFilter DericheCoefficients(float scale, int order);
// Filters a line of n samples in place; work holds 2 n floats. The line continues beyond its ends with its first and
// last samples (the recursions start in their steady state), so the ends of a region are no edges. The derivative's
// response is made odd by taking out its centre weight (the published coefficients leave about 0.2 % there), so a
// constant line has no slope.
void DericheLine(float* line, int n, const DericheFilter& f, float* work);

class CEdgeDetector3D {
public:
    explicit CEdgeDetector3D(const NCEVolumeInfo& info) : m_info(info) {}

    // The mask of the working box (its size) from the source, a view of the volume the box refers to.
    // 1, or 0 on a negative scale, a size mismatch, an allocation failure or cancellation.
    int Detect(const LibImage::CVolStack<std::int16_t>& source, LibImage::CVolStack<std::uint8_t>& mask);
    // The slice-by-slice variant, used for boxes of fewer than 5 slices.
    int Detect2D(const LibImage::CVolStack<std::int16_t>& source, LibImage::CVolStack<std::uint8_t>& mask);

    float m_fScale[3] = {1.0f, 1.0f, 1.0f}; // smoothing scale per axis, in voxels
    int m_nThreads = 0; // threads for the filter passes (0: the machine's cores); the result does not depend on it

private:
    // Copies the region (x0, y0, z0, dst's size) of the source into dst and filters it along x, y and z with the
    // given orders (0 smoothing, 1 derivative, -1 not filtered).
    void FilterShortRegion(const LibImage::CVolStack<std::int16_t>& src, int x0, int y0, int z0,
                           LibImage::CVolStack<float>& dst, int ox, int oy, int oz) const;
    void FilterFloatRegion(const LibImage::CVolStack<float>& src, int x0, int y0, int z0,
                           LibImage::CVolStack<float>& dst, int ox, int oy, int oz) const;
    void FilterInPlace(LibImage::CVolStack<float>& v, int ox, int oy, int oz) const;

    const NCEVolumeInfo& m_info;
};
