// The render job of a 3D pane. It turns a box of the 16-bit volume into the renderer's voxels (an 8-bit scalar
// smoothed per slice, a gradient magnitude and a quantised normal), classifies them by the transfer function, shades
// them with a lookup shader and renders a square RGB picture. It scales each picture onto its own canvas and hands
// a copy to its owner, which alone draws into the window; the owner is told by posted messages. The job then stays
// alive with its classified volume so that new view angles need no new preparation.
//
// Messages (nMessage, wParam / lParam): 3 / percent while preparing; 4 / 0 a picture is ready (TakePicture);
// 1 / 0 the first picture is done and re-renders are accepted; 1 / 4 nothing to render (empty box, or no tissue);
// 2 / 1 the preparation ran out of memory, or no renderer context could be made; 2 / 3 octree, classifying or the
// first rendering failed. A cancelled job posts nothing more.
#pragma once

#include "screens/vr/model/VRCanvas.h"
#include "screens/vr/model/VRTransferFunction.h"
#include "volume/WorkerThread.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

struct _vp_context;

// The receiver of a job's messages: the owner window. Both calls may come from any thread and must only queue.
class IVRJobSink {
public:
    virtual ~IVRJobSink() = default;
    virtual void PostJobMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // A renderer error to show the user; shown later, so the job never waits for the user.
    virtual void PostJobError(const QString& text) = 0;
};

// The volume and the box to render; filled by the owner, read by the job for its whole life.
struct VRRenderParams {
    const std::int16_t* const* ppSlices = nullptr; // slice z: nColumns x nRows samples, voxel (x, y) at y * nColumns + x
    int nColumns = 1;
    int nRows = 1;
    int nSlices = 1;
    std::int16_t sFillValue = 0;
    float fVoxelSize = 1.0f; // mm
    int nX0 = -1, nY0 = -1, nZ0 = -1, nX1 = -1, nY1 = -1, nZ1 = -1; // inclusive
    IVRJobSink* pOwnerWnd = nullptr;
    UINT nMessage = 0;
    std::atomic<int>* pnCancel = nullptr; // non-zero: stop
    int nReserved = 1;
};

constexpr UINT WM_VR_JOB = 3025;
constexpr int VR_RESULT_OK = 0;
constexpr int VR_RESULT_NO_MEMORY = 1013;
constexpr int VR_RESULT_CANCELLED = 1014;

// The box after clamping to the volume, with its sampling.
struct VRSampledBox {
    int x0 = 0, y0 = 0, z0 = 0;
    int step = 1;
    int sizeX = 0, sizeY = 0, sizeZ = 0; // voxels rendered along x, y, z; any below 1 means nothing to render
    bool Empty() const { return sizeX < 1 || sizeY < 1 || sizeZ < 1; }
};
// Every second voxel is taken when voxels are finer than 0.4 mm or the box is 512 or more voxels wide; `stepFactor`
// multiplies that step (a coarse preview).
VRSampledBox SampleBox(const VRRenderParams& params, int stepFactor = 1);
// The square picture's side: the largest sampled size raised to a multiple of 4.
int PictureSide(const VRSampledBox& box);
// The 8-bit scalar of a sample: 0 at or below lo, 255 at or above hi.
inline std::uint8_t ScalarOf(int v, int lo, int hi, float f)
{
    v = v < lo ? lo : (v > hi ? hi : v);
    const int s = static_cast<int>(static_cast<float>(v - lo) * f);
    return static_cast<std::uint8_t>(s < 255 ? s : 255);
}

// Computes the voxel fields of one half of the slices: scalar, gradient magnitude and normal index; voxels on the
// faces of the box get gradient and normal 0. Stops with VR_RESULT_CANCELLED when either flag is raised.
class CVRTNormalsThread : public CWorkerThread {
public:
    using CWorkerThread::CWorkerThread;
    void Go() override;

    int m_nHalf = 0; // 0: slices 0..Z/2, 1: the rest
    std::uint8_t* m_pVoxels = nullptr;       // 4 bytes a voxel: normal (2), scalar, gradient
    const std::uint8_t* m_pScalars = nullptr;
    std::size_t m_nScalarBytes = 0;
    int m_nSizeX = 0, m_nSizeY = 0, m_nSizeZ = 0;
    std::atomic<int>* m_pnCancel = nullptr;
    const std::atomic<int>* m_pnStop = nullptr; // the job's own stop
    int m_nResult = VR_RESULT_OK;
};

class CVRThread : public CWorkerThread {
public:
    using Clock = std::function<DWORD()>;

    using CWorkerThread::CWorkerThread;
    ~CVRThread() override;

    void Go() override;

    void SetAngles(int x, int y, int z);
    void SetTransferFunction(const VRTransferFunction& tf);
    void SetTissuePreset(const VRTissuePreset& preset);
    // The size of the owner's canvas; pictures are scaled to it. May change at any time (a resize); the next
    // picture takes the new size. Ignored for an empty rectangle.
    void SetTarget(const QRect& rect);
    bool HasTarget() const { return m_bHasTarget.load(); }
    // A re-render at new angles from the owner's thread: VR_RESULT_CANCELLED without rendering when the job is not
    // ready, is busy, or rendered less than 100 ms ago; otherwise the renderer's result.
    int Render(int x, int y, int z);
    // The last finished picture, scaled to the target (null when none is waiting).
    QImage TakePicture();

    bool IsReady() const { return m_bReady.load(); }
    bool IsBusy() const { return m_bBusy.load(); }
    const VRTransferFunction& TransferFunction() const { return m_TransferFunction; }
    VRTransferFunction& TransferFunction() { return m_TransferFunction; }
    bool HasContext() const { return m_pContext != nullptr; }
    const VRSampledBox& Box() const { return m_box; }
    int PictureWidth() const { return m_nImageWidth; }
    int PictureHeight() const { return m_nImageHeight; }
    // The raw picture, rows PictureStride() bytes apart (for the owner's tests and the benchmark).
    const std::uint8_t* Picture() const { return m_image.empty() ? nullptr : m_image.data(); }
    int PictureStride() const { return (m_nImageWidth * 24 + 31) / 32 * 4; }

    VRRenderParams* m_pParams = nullptr;
    Clock m_clock;
    // Show a picture from a coarser sampling first (posted as 4 / 0 without progress), then the full one: the
    // owner sets it when it restarts a job after a threshold shift, so the new thresholds show at once.
    bool m_bCoarseFirst = false; // the tick count; the platform's when not set

private:
    int PrepareAndRender(); // 0 rendered; 1 or 3 the failure's lParam; -1 cancelled
    int ConvertVolume();
    int SmoothSlices(std::vector<std::uint8_t>& scalars);
    int CreateContext();
    int BuildOctree();
    int SetClassifierTables();
    int SetShadingTables();
    void SetMaterial(int m, float r, float g, float b);
    int Classify();
    bool AllocateImage(int width, int height);
    int RenderNow(int x, int y, int z);
    void Present();
    void ReportError(unsigned code);
    void Post(WPARAM w, LPARAM l);
    void Progress(int percent);
    bool Cancelled() const;
    DWORD Now() const;

    VRSampledBox m_box;
    _vp_context* m_pContext = nullptr;
    int m_bClassified = 0;
    std::vector<std::uint8_t> m_voxels;
    float m_afScalarTable[kVRScalarEntries] = {};
    float m_afGradientTable[kVRGradientEntries] = {};
    std::vector<float> m_weightTable;
    std::vector<float> m_colorTable;
    int m_nAngleX = 0, m_nAngleY = 0, m_nAngleZ = 0;
    std::atomic<bool> m_bReady{false};
    std::atomic<bool> m_bBusy{false};
    std::atomic<bool> m_bRendered{false};
    bool m_bQuiet = false; // the coarse pass: no progress, no error boxes
    std::atomic<DWORD> m_dwLastRender{0};
    int m_nImageWidth = -1, m_nImageHeight = -1;
    std::vector<std::uint8_t> m_image;
    VRTransferFunction m_TransferFunction;
    CVRCanvas m_Canvas; // the job's own, scaled pictures; used only by the renderer of the moment

    mutable std::mutex m_mutex; // guards the target size and the waiting picture
    QRect m_rcTarget{0, 0, 1, 1};
    std::atomic<bool> m_bHasTarget{false};
    QImage m_picture;
};
