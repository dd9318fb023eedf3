// Tube analysis of the Hessian: per voxel of the working box, the eigen-decomposition of the 3 x 3 matrix of second
// derivatives, a tube measure from its eigenvalues and the tube direction (the eigenvector of the weakest curvature).
#pragma once

#include "detection/nce/VolStack.h"

#include <cstdint>

// Eigenvalues and unit eigenvectors of a symmetric 3 x 3 matrix (Householder reduction to tridiagonal form, then
// implicit QL with shifts; an off-diagonal element below 2^-23 counts as zero). vectors[r][c] is component r of
// eigenvector c. False when an eigenvalue needed more than 32 iterations (the values reached are kept).
bool EigenSymmetric3(const float matrix[3][3], float values[3], float vectors[3][3]);

// Orders the eigenpairs by magnitude: the smallest |value| first (the first one on ties), the largest last.
void SortEigenByMagnitude(float values[3], float vectors[3][3]);

// The tube measure of eigenvalues a, b, c of increasing magnitude: 0 unless b and c are not positive; 0..1.
// For |a| below 1e-6 its ratio factors take their limit 1.
float TubeMeasure(float a, float b, float c);

// Turns the six derivative volumes (256 x the second derivatives, w x h x d) into the tube cost in dxy (0 = tube,
// 4096 = no tube) and the tube direction x 4096 in dxx, dyy, dzz. A voxel with a positive trace, or with no
// curvature at all (|c| below 1e-6), has cost 4096 and direction 0. 1, or 0 when cancelled. Slices are spread
// over threads (0: the machine's cores); the result does not depend on their number.
int AnalyseHessian(LibImage::CVolStack<std::int16_t>& dxx, LibImage::CVolStack<std::int16_t>& dyy,
                   LibImage::CVolStack<std::int16_t>& dzz, LibImage::CVolStack<std::int16_t>& dxy,
                   LibImage::CVolStack<std::int16_t>& dxz, LibImage::CVolStack<std::int16_t>& dyz, int w, int h, int d,
                   const std::int32_t* cancel, int threads = 0);
