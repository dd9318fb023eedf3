// An ordered list of float points in voxel units (a traced canal path), with a cursor for walking it.
#pragma once

#include "detection/nce/Pt3Df.h"

#include <vector>

// The distance of p from the line through a and b; negative when a and b coincide.
float PointLineDistance(const LibImage::CPt3Df& p, const LibImage::CPt3Df& a, const LibImage::CPt3Df& b);
// The Catmull-Rom curve of the segment p1..p2 (neighbours p0 and p3) at t in [0, 1].
LibImage::CPt3Df CatmullRomPoint(const LibImage::CPt3Df& p0, const LibImage::CPt3Df& p1, const LibImage::CPt3Df& p2,
                                 const LibImage::CPt3Df& p3, float t);

class CPointPath {
public:
    CPointPath() = default;

    // Appends a point: 1, or -1 when it cannot be stored.
    int Add(const LibImage::CPt3Df& point);
    // Walks the list: the first point, then each following one; false (point unchanged) when there is none.
    bool GetFirst(LibImage::CPt3Df& point);
    bool GetNext(LibImage::CPt3Df& point);
    // Overwrites the point at an index; false (nothing changed) for an index outside the list.
    bool SetAt(int index, const LibImage::CPt3Df& point);
    void RemoveAll();

    // Smooths a path of 20 or more points (SmoothFIR) and thins it with a tolerance of 1 mm (Simplify) at a voxel
    // size in mm; shorter paths stay as they are. 1, or 0 when a step could not allocate its buffers.
    int SmoothAndSimplify(float voxelSize);
    // Low-pass filters each coordinate (20 taps, cut-off 0.01, optimal Blackman, unit gain) after extending the
    // sequence by 11 samples before and 9 after; point j becomes output sample 19 + j, so a straight line is moved
    // back by 1.5 points. Needs at least 20 points (shorter paths are left unchanged). 1, or 0 on allocation failure.
    int SmoothFIR();
    // Keeps the points that lie at least 1 mm (1 / voxelSize voxels) from the chord of the points since the last
    // kept one (incremental farthest-point split), with the first and the last point. 1, or 0 on allocation failure.
    int Simplify(float voxelSize);
    // Fills this path with Catmull-Rom curves through the source's points, about step voxels apart. 0 (this path
    // empty) when the source is this path, has fewer than 2 points or a buffer cannot be allocated; else 1.
    int ResampleCatmullRom(const CPointPath& source, float step);

    int GetCount() const { return m_nCount; }
    const std::vector<LibImage::CPt3Df>& Points() const { return m_list; }

private:
    void Assign(std::vector<LibImage::CPt3Df> points);

    int m_nCount = 0;
    std::vector<LibImage::CPt3Df> m_list;
    int m_nCursor = -1; // index of the point last returned, -1 before the first
};
