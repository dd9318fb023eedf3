// The reslice and projection engine: every screen samples the loaded volume through it.
//
//  - SampleTrilinear: a fixed-point trilinear sample at a point given in 1/1024 voxel (10-bit weights).
//  - ProjectRay: the maximum, the mean or a distance-weighted mean of the samples taken along a segment.
//  - BuildRotatedSlice: a whole rotated view (axial CC 26 / 31, front-to-back AP 27, side-to-side RL 28) under the
//    current volume rotation, computed at m_nStep and enlarged, then stored in the work-up's projection cache.
//
// Screens use it as a plain object: set the inputs, SetupFromRotation once, then TransformRay (when rotated) and
// ProjectRay per pixel. The main window runs three objects as threads (Go) to build the Preview projections.
//
// Coordinates are voxels: x the column, y the row, z the slice. -32500 marks a sample outside the volume.
#pragma once

#include "core/SampleValues.h"
#include "volume/AppInputs.h"
#include "volume/TrilinearKernel.h"
#include "volume/WorkerThread.h"
#include "volume/study/ViewKinds.h"

#include <cstdint>
#include <vector>
#include <memory>

class CVolumeRotation;
class CPreviewProjections;

// A segment between two points (x, y, z).
struct RaySegment {
    double start[3];
    double end[3];
};

// A face of the sampling box: its outward normal and a point on it.
struct ClipPlane {
    double normal[3];
    std::int32_t point[3];
};

class CWorkerThreadRotateVolume : public CWorkerThread {
public:
    // Plain object for computations on the calling thread.
    CWorkerThreadRotateVolume();
    // Thread object running Go through the shared worker procedure.
    explicit CWorkerThreadRotateVolume(AFX_THREADPROC pfnThreadProc);

    // Angles, centre, basis, clip planes, working size and sample bounds from m_pRotation, the inputs and m_App.
    void SetupFromRotation();
    // Turns both end points about the rotation centre and the direction, in place.
    void TransformRay(RaySegment& segment, double direction[3]);
    // The projection of the volume along the segment; -32500 when nothing was sampled in mean or weighted mode.
    short ProjectRay(const RaySegment& segment, const double direction[3]);
    // ProjectRay of `count` segments, segment i along directions[3i .. 3i + 2], into out[i]. Unweighted walks take
    // their samples eight (or sixteen) at a time where the CPU can and the segment lies in one slice or the volume in
    // one block. `ahead` (voxels of the volume in one block; 0: none) is where the next call's walks will read,
    // relative to the voxels these walks read: on sixteen lanes those are fetched into the cache meanwhile.
    void ProjectRays(const RaySegment* segments, const double* directions, int count, short* out,
                     std::int32_t ahead = 0) const;
    // Unweighted walks of `samples` samples each, all with the same step, walk i from starts[3i .. 3i + 2] (both in
    // 1/1048576 voxel, so that long walks do not drift; sample k is taken as SampleTrilinear takes the position
    // (start + k step) >> 10): samples outside the sample bounds are left out; out[i] is the maximum over the fill, or the
    // mean (-32500 when nothing was sampled). Neighbouring walks are taken eight at a time where the CPU can and the
    // volume lies in one block.
    void ProjectParallelWalks(const std::int64_t* starts, const std::int64_t step[3], int samples, int count,
                              short* out) const;
    // The volume at (x, y, z) / 1024, or -32500 outside x, y in [1, size - 2] and z in [0, slices - 2] voxels.
    short SampleTrilinear(int x, int y, int z) const
    {
        if (x < 1024 || y < 1024 || z < 0 || x > m_nSampleMaxX || y > m_nSampleMaxY || z > m_nSampleMaxZ)
            return OUTSIDE_SAMPLE;
        return static_cast<short>(vx::reslice::Trilinear(m_App.ppSlices, m_App.nColumns, x, y, z));
    }
    // Turns the x and y basis about z by gamma, makes the basis unit length and z = x cross y.
    void RotateInPlane();
    // Renders view m_nViewKind into m_psOutput and stores it in the projection cache.
    void BuildRotatedSlice();
    // SetupFromRotation, then BuildRotatedSlice.
    void Go() override;

    // Renders view m_nViewKind into m_psOutput (fill, projection, enlargement) without storing it. FALSE when the
    // build was cancelled or its working buffer could not be had; m_psOutput may then hold a partial image.
    bool RenderRotatedView();

    // Projection cache in the work-up folder: "Rot.bin" and "VOI_<RL|AP|CC>_<RAD|MIP>.bin".
    void SaveRotationFile(const double angles[3]);
    bool LoadRotationFile(double angles[3]);
    void SaveVOIFile(int kind, int radiograph, const short* samples, int width, int height);
    bool LoadVOIFile(int kind, int radiograph, bool sizeOnly, int size[2]);
    void DeleteVOIFiles();
    QString RotationFilePath() const;
    QString VOIFilePath(int kind, int radiograph) const;

    // The line through p along d clipped to the sampling box; FALSE when p is outside, the line misses the box or
    // passes an edge ambiguously.
    bool ClipRayToBox(const double p[3], const double d[3], RaySegment& segment) const;
    bool IsInsideBox(const double p[3]) const;

    // Inputs and state, in the order the engine has always kept them.
    int m_nOutSizeX = 0;
    int m_nOutSizeY = 0;
    int m_nOutSizeZ = 0;
    int m_bAverage = 0;
    short* m_psOutput = nullptr;
    short m_sFill = AIR_SAMPLE;
    int m_nOutWidth = 0;
    int m_nOutHeight = 0;
    int m_nJobIndex = -1;
    int m_nViewKind = VS_NONE;
    CVolumeRotation* m_pRotation = nullptr;
    double m_vBasisX[3] = {-1.0, 0.0, 0.0};
    double m_vBasisY[3] = {0.0, -1.0, 0.0};
    double m_vBasisZ[3] = {0.0, 0.0, 1.0};
    double m_dSinA = 0.0;
    double m_dCosA = 0.0;
    double m_dSinB = 0.0;
    double m_dCosB = 0.0;
    double m_dSinG = 0.0;
    double m_dCosG = 0.0;
    double m_dCentre[3] = {0.0, 0.0, 0.0};
    double m_dAngle[3] = {0.0, 0.0, 0.0};
    ClipPlane m_ClipPlanes[6] = {};
    int m_nStep = 1;
    int m_nBoxX = 0;
    int m_nBoxY = 0;
    int m_nBoxZ = 0;
    bool m_bPollCancel = true;
    int m_nSampleMaxX = -1;
    int m_nSampleMaxY = -1;
    int m_nSampleMaxZ = -1;
    CPreviewProjections* m_pOwner = nullptr;
    int m_nWorkWidth = 0;
    int m_nWorkHeight = 0;
    bool m_bWeighted = false;

    // The application's values this object works on (taken by the constructors from ReadAppInputs): the loaded volume,
    // its voxel size along the slices and the axial slab limit, and the work-up folder of the projection cache.
    AppInputs m_App;
    // Threads that share the rows of one rotated view (1: the calling thread alone). The result does not depend on it.
    int m_nRowThreads = 1;

private:
    // ProjectParallelWalks sixteen walks at a time from the slices they read where those lie in one block; FALSE
    // where they do not (the outputs are then written again).
    bool ParallelWalksInBlock(const std::int64_t* starts, const std::int64_t step[3], int samples, int count,
                              short* out) const;
    void BuildClipPlanes();
    // One rotated view: ray direction D, column axis U, row axis V, signed half extent h along V.
    bool ProjectPlane(const double D[3], const double U[3], const double V[3], short* output, double h);
    bool StopRequested();
};

// Segments lying in an axial slice (directions with no z part), planned once for an engine's volume, bounds and mode
// and then projected in any slice: Project(z) gives for each segment what the engine's ProjectRay gives for it moved
// to slice z. The walks across the slice are worked out once: each sample's voxel and weights, and the cache lines
// the samples read. Project may run on several threads at once.
class SliceSegmentSet {
public:
    SliceSegmentSet(const CWorkerThreadRotateVolume& engine, const RaySegment* segments, const double* directions,
                    int count);
    int Count() const { return static_cast<int>(m_Walks.size()); }
    // Segment i in slice z into out[i]. `eightLanes` FALSE keeps to one sample at a time.
    void Project(int z, short* out, bool eightLanes = true) const;

private:
    // A segment's walk: its first sample inside the bounds and the step (1/2^20 voxel), the index of that sample,
    // the samples inside (0: none), half the rounded length; where its samples lie in the tables (-1: walked alone).
    struct Walk {
        std::int64_t x, y, dx, dy, first, count, half;
        std::int32_t table;
        std::int32_t lines;
        std::int32_t lineCount;
    };

    std::vector<Walk> m_Walks;
    std::vector<std::int32_t> m_Offsets;   // per sample: the voxel (row x columns + column) in the slice
    std::vector<std::int32_t> m_Weights;   // per sample: the column fraction, the row fraction << 16
    std::vector<std::int32_t> m_Lines;     // slice offsets of the cache lines each walk reads first
    short* const* m_Slices = nullptr;
    int m_nColumns = 0;
    int m_nSlices = 0;
    int m_nMaxZ = -1;
    int m_nStep = 1;
    short m_sFill = AIR_SAMPLE;
    bool m_bWeighted = false;
    bool m_bAverage = false;
};

// Segments lying in axial slice 0 (directions already turned), each moved to a slice and turned about the rotation's
// centre as TransformRay turns a ray: Project(z, out) gives for each segment what the engine's ProjectRay gives for
// it moved to slice z and turned. Each segment's turned ends are worked out once; from slice to slice they move by the
// turned slice step, and a sample position taken from them is used only where it is certain to be the one the turned
// segment itself gives (the segment is otherwise turned and planned on its own). Project may run on several threads.
class TurnedSegmentSet {
public:
    TurnedSegmentSet(const CWorkerThreadRotateVolume& engine, const CVolumeRotation& rotation,
                     const RaySegment* segments, const double* directions, int count);
    int Count() const { return static_cast<int>(m_Segments.size()); }
    // Segment i in slice z into out[i]; `ahead` as for ProjectRays.
    void Project(int z, short* out, std::int32_t ahead = 0) const;

private:
    // Per segment, padded to whole eights: its turned ends in slice 0 (1/2^20 voxel; x, y, z of the start, then of
    // the end), its step (1/2^20 voxel) and the number of steps in its length (-1: turned and planned in each slice
    // on its own).
    struct Ends {
        std::vector<double> at[6];
        std::vector<std::int64_t> step[3];
        std::vector<std::int64_t> length;
    };

    const CWorkerThreadRotateVolume& m_Engine;
    const CVolumeRotation& m_Rotation;
    double m_Turn[4] = {0.0, 0.0, 0.0, 1.0};   // the rotation's quaternion x, y, z, w
    double m_SliceStep[3] = {0.0, 0.0, 0.0};   // one slice turned, 1/2^20 voxel
    std::vector<RaySegment> m_Segments;
    std::vector<double> m_Directions;
    Ends m_Ends;
};

// The widest integer lanes ProjectRays, SliceSegmentSet::Project and TurnedSegmentSet::Project take: 16, 8, or 1 (one
// sample at a time), and never more than the CPU offers. Their results do not depend on it.
void LimitProjectionLanes(int lanes);

// One engine per thread for rays cast ray by ray (ProjectRay, TransformRay) through a view of the given kind and
// output size, each set up from `rotation` (null: none) with mean or maximum samples.
std::vector<std::unique_ptr<CWorkerThreadRotateVolume>> MakeRayEngines(const AppInputs& app, int threads, int viewKind,
                                                                       int outX, int outY, int outZ, bool average,
                                                                       CVolumeRotation* rotation);

// Enlarges a Preview working image to the output size with a cubic resize (values shifted to be non-negative
// around the resize, as the image library's 16-bit unsigned resize needs).
void ZoomPreviewImage(const short* image, int width, int height, short* output, int outWidth, int outHeight);
