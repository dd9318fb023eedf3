/*
 * Turns a box of the volume into pictures with VolPack. On the job's thread, Go samples the box,
 * converts it to smoothed 8-bit scalars, has two helper threads compute normals and gradients,
 * builds an octree, classifies the volume and renders the first picture. Afterwards the window
 * calls Render on its own thread, and the busy flag keeps the two from using the one context
 * together. Present scales each rendering to the target and leaves it for TakePicture; a mutex
 * guards target and picture. Parameters, angles and transfer function have to be set before the
 * thread starts.
 */
#include "screens/vr/model/VRThread.h"

#include "platform/DateTime.h"
#include "platform/Sync.h"
#include "platform/imaging/Gaussian.h"
#include "resources/StringTable.h"

#include <volpack.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr DWORD kNormalsWaitMs = 60000;
constexpr DWORD kMinRenderIntervalMs = 100;

} // namespace

VRSampledBox SampleBox(const VRRenderParams& p, int stepFactor)
{
    VRSampledBox box;
    // The box is held inside the volume; an inverted or outside box has no voxels.
    const int x0 = std::max(p.nX0, 0), x1 = std::min(p.nX1, p.nColumns - 1);
    const int y0 = std::max(p.nY0, 0), y1 = std::min(p.nY1, p.nRows - 1);
    const int z0 = std::max(p.nZ0, 0), z1 = std::min(p.nZ1, p.nSlices - 1);
    const int ex = std::max(x1 - x0 + 1, 0), ey = std::max(y1 - y0 + 1, 0), ez = std::max(z1 - z0 + 1, 0);
    box.x0 = x0;
    box.y0 = y0;
    box.z0 = z0;
    box.step = ((p.fVoxelSize < 0.4f || ex >= 512) ? 2 : 1) * std::max(stepFactor, 1);
    box.sizeX = ex / box.step;
    box.sizeY = ey / box.step;
    box.sizeZ = ez / box.step;
    if (!p.ppSlices)
        box.sizeX = box.sizeY = box.sizeZ = 0;
    return box;
}

// The picture is a square over the longest side, raised to a multiple of 4: 101 becomes 104. Its
// 3-byte rows then need no padding (104 x 3 = 312, itself a multiple of 4).
int PictureSide(const VRSampledBox& box)
{
    const int side = std::max({box.sizeX, box.sizeY, box.sizeZ});
    return (side + 3) / 4 * 4;
}

// ---------------------------------------------------------------------------------------------------------------
// Voxel fields

void CVRTNormalsThread::Go()
{
    m_nResult = VR_RESULT_OK;
    const int X = m_nSizeX, Y = m_nSizeY, Z = m_nSizeZ;
    if (!m_pVoxels || !m_pScalars || X < 1 || Y < 1 || Z < 1
        || m_nScalarBytes != static_cast<std::size_t>(X) * Y * Z)
        return;
    // The halves share the scalars for reading but write separate slices, so they need no lock.
    // With Z = 101 they cover 0..50 and 51..100; with Z = 1 the second range is 1..0 and its loop
    // does not run.
    const int kFirst = m_nHalf == 0 ? 0 : Z / 2 + 1;
    const int kLast = m_nHalf == 0 ? std::min(Z / 2, Z - 1) : Z - 1;
    auto stopped = [&] {
        return (m_pnCancel && m_pnCancel->load(std::memory_order_relaxed))
               || (m_pnStop && m_pnStop->load(std::memory_order_relaxed));
    };
    const std::size_t sy = static_cast<std::size_t>(X), sz = static_cast<std::size_t>(X) * Y;
    for (int k = kFirst; k <= kLast; ++k) {
        for (int j = 0; j < Y; ++j) {
            // The flags are read once a row: a row is a few hundred voxels, far below any noticeable delay.
            if (stopped()) {
                m_nResult = VR_RESULT_CANCELLED;
                return;
            }
            for (int i = 0; i < X; ++i) {
                const std::size_t at = k * sz + j * sy + i;
                const std::uint8_t* s = m_pScalars + at;
                std::uint8_t* v = m_pVoxels + 4 * at;
                std::uint16_t normal = 0;
                std::uint8_t gradient = 0;
                // Outer voxels lack a neighbour on some side, so they keep normal 0 and gradient
                // 0; reading on would leave the array or wrap into the next row.
                if (i > 0 && i < X - 1 && j > 0 && j < Y - 1 && k > 0 && k < Z - 1) {
                    const int gx = s[1] - s[-1];
                    const int gy = s[sy] - s[-static_cast<std::ptrdiff_t>(sy)];
                    const int gz = s[sz] - s[-static_cast<std::ptrdiff_t>(sz)];
                    // Central differences of 30, 40 and 0 give g = 50 and a stored gradient of 25.
                    // Halving makes the range fit a byte: the largest g, 255 x sqrt(3) = 441.7,
                    // becomes 221.
                    const double g = std::sqrt(static_cast<double>(gx * gx + gy * gy + gz * gz));
                    gradient = static_cast<std::uint8_t>(std::min(static_cast<int>(0.5 * g + 0.5), VP_GRAD_MAX));
                    // In a flat region g is 0, and the test keeps the division from running; the
                    // normal index stays 0.
                    if (g >= 1e-11)
                        normal = static_cast<std::uint16_t>(vpNormalIndex(gx / g, gy / g, gz / g));
                }
                // This byte layout (normal in 0-1, scalar in 2, gradient in 3) has to match the
                // voxel fields declared in CreateContext.
                std::memcpy(v, &normal, 2);
                v[2] = *s;
                v[3] = gradient;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// The job

CVRThread::~CVRThread()
{
    if (m_pContext)
        vpDestroyContext(m_pContext);
}

void CVRThread::SetAngles(int x, int y, int z)
{
    m_nAngleX = x;
    m_nAngleY = y;
    m_nAngleZ = z;
}

// The window of the transfer function is worked into the scalars by ConvertVolume, so a change
// after that takes a new job.
void CVRThread::SetTransferFunction(const VRTransferFunction& tf)
{
    m_TransferFunction = tf;
    m_bClassified = 0;
}

void CVRThread::SetTissuePreset(const VRTissuePreset& preset)
{
    m_TransferFunction.FromPreset(preset);
    m_bClassified = 0;
}

void CVRThread::SetTarget(const QRect& rect)
{
    // An empty rectangle leaves the former target in force.
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    std::lock_guard lock(m_mutex);
    m_rcTarget = rect;
    m_bHasTarget = true;
}

QImage CVRThread::TakePicture()
{
    // The window's thread takes the picture while a job's thread may be storing one. Just the
    // newest is held: a second rendering finished before the take replaces the first.
    std::lock_guard lock(m_mutex);
    QImage picture = std::move(m_picture);
    m_picture = QImage();
    return picture;
}

DWORD CVRThread::Now() const
{
    return m_clock ? m_clock() : GetTickCount();
}

bool CVRThread::Cancelled() const
{
    return m_pParams && m_pParams->pnCancel && m_pParams->pnCancel->load();
}

void CVRThread::Post(WPARAM w, LPARAM l)
{
    if (m_pParams && m_pParams->pOwnerWnd)
        m_pParams->pOwnerWnd->PostJobMessage(m_pParams->nMessage, w, l);
}

// Silent in the coarse pass and once the job is ready. The steps are 0 to 70 for the slices, 80
// after the voxel fields, 90 after the octree and 100 after the classification.
void CVRThread::Progress(int percent)
{
    if (!m_bReady && !m_bQuiet)
        Post(3, percent);
}

// A code of 0 asks the context for its last error; without a context there is nothing to ask, so a
// fixed text is used.
void CVRThread::ReportError(unsigned code)
{
    if (m_bQuiet)
        return; // the full pass reports its own failures
    QString text;
    if (!m_pContext)
        text = vx::res::LoadString(6232);
    else
        text = QString::fromLatin1(vpGetErrorString(code ? code : vpGetError(m_pContext)));
    if (m_pParams && m_pParams->pOwnerWnd)
        m_pParams->pOwnerWnd->PostJobError(text);
}

// Prepares the volume and renders it once. A cancelled run returns without a result message and
// with the busy flag still set, so Render keeps refusing until the owner deletes the job.
void CVRThread::Go()
{
    if (!m_pParams)
        return;
    m_Canvas.m_nResizeMode = 1;
    m_bReady = false;
    // Held through the whole preparation, so that Render on the window's thread cannot enter the
    // context while it is being built.
    m_bBusy = true;
    m_box = SampleBox(*m_pParams);
    // Nothing to render: an empty box, or a transfer function that shows no tissue.
    if (m_box.Empty() || m_TransferFunction.CountActive() == 0 || !(m_TransferFunction.m_fWindow > 0.0f)) {
        Post(1, 4);
        m_bBusy = false;
        return;
    }
    if (m_bCoarseFirst) {
        // A quick picture from every second sampled voxel first, without progress or errors; then the full one.
        const VRSampledBox full = m_box;
        // Doubling the step leaves about an eighth of the voxels. Its picture is posted like any
        // other, and a failure here does not stop the full pass.
        m_box = SampleBox(*m_pParams, 2);
        if (!m_box.Empty()) {
            // Quiet also keeps m_bReady false, so no request is accepted between the passes, when
            // the full one replaces the context.
            m_bQuiet = true;
            const int coarse = PrepareAndRender();
            m_bQuiet = false;
            if (coarse < 0)
                return;
        }
        m_box = full;
    }
    const int result = PrepareAndRender();
    if (result < 0)
        return;
    if (result == 0)
        Post(1, 0);
    else
        Post(2, result);
    m_bBusy = false; // after a failed first rendering the job stays ready: the next request tries again
}

// Returns 0 when a picture was rendered, -1 when cancelled, 1 when the conversion or the image
// buffer failed, and 3 for a failure in a later step. Go passes 1 and 3 to the window, which shows
// them differently.
int CVRThread::PrepareAndRender()
{
    int result = ConvertVolume();
    if (result == VR_RESULT_CANCELLED)
        return -1;
    if (result != VR_RESULT_OK)
        return 1;
    result = BuildOctree();
    if (result == VR_RESULT_CANCELLED)
        return -1;
    if (result != VR_RESULT_OK || SetClassifierTables() != VP_OK || SetShadingTables() != VP_OK)
        return 3;
    result = Classify();
    m_voxels.clear();
    m_voxels.shrink_to_fit(); // the classified volume replaces the raw voxels
    if (result == VR_RESULT_CANCELLED)
        return -1;
    if (result != VR_RESULT_OK)
        return 3;
    const int side = PictureSide(m_box);
    if (!AllocateImage(side, side))
        return 1;
    // VolPack draws straight into m_image, so the buffer must stay in place. A pass builds a new
    // context, which has to be told of the buffer even when AllocateImage reused it.
    vpSetImage(m_pContext, m_image.data(), side, side, static_cast<int>(m_image.size()) / side, VP_RGB);
    // Set before the first rendering, yet Render is still held off by the busy flag, which Go
    // clears at its end.
    if (!m_bQuiet)
        m_bReady = true;
    result = RenderNow(m_nAngleX, m_nAngleY, m_nAngleZ);
    if (result == VR_RESULT_CANCELLED)
        return -1;
    return result == VR_RESULT_OK ? 0 : 3;
}

int CVRThread::ConvertVolume()
{
    Progress(0);
    const VRRenderParams& p = *m_pParams;
    const int X = m_box.sizeX, Y = m_box.sizeY, Z = m_box.sizeZ, step = m_box.step;
    std::vector<std::uint8_t> scalars;
    try {
        scalars.resize(static_cast<std::size_t>(X) * Y * Z);
    } catch (const std::bad_alloc&) {
        return VR_RESULT_NO_MEMORY;
    }
    const int lo = m_TransferFunction.m_sLow, hi = m_TransferFunction.m_sHigh;
    // Go has already refused a window that is not above zero, so this division is sound. A window
    // of 512 gives f = 0.5.
    const float f = 256.0f / m_TransferFunction.m_fWindow;
    for (int k = 0; k < Z; ++k) {
        // SampleBox keeps z0 + k * step inside the volume. A null slice pointer is accepted and
        // its voxels become 0.
        const std::int16_t* slice = p.ppSlices[m_box.z0 + k * step];
        std::uint8_t* out = scalars.data() + static_cast<std::size_t>(k) * X * Y;
        for (int j = 0; j < Y; ++j) {
            const std::int16_t* row = slice ? slice + static_cast<std::size_t>(m_box.y0 + j * step) * p.nColumns
                                            : nullptr;
            for (int i = 0; i < X; ++i)
                out[static_cast<std::size_t>(j) * X + i] = row ? ScalarOf(row[m_box.x0 + i * step], lo, hi, f) : 0;
        }
        if (Cancelled())
            return VR_RESULT_CANCELLED;
        // A box one slice deep is converted completely after its only slice.
        Progress(Z > 1 ? static_cast<int>(static_cast<double>(k) / (Z - 1) * 70 + 0.5) : 70);
    }
    // Smoothing comes before the voxel fields, so the gradients and normals are taken from the
    // smoothed values and noise disturbs the shading less.
    if (SmoothSlices(scalars) != VR_RESULT_OK)
        return VR_RESULT_NO_MEMORY;
    if (Cancelled())
        return VR_RESULT_CANCELLED;
    const int created = CreateContext();
    if (created != VR_RESULT_OK)
        return created;
    try {
        m_voxels.assign(static_cast<std::size_t>(X) * Y * Z * 4, 0);
    } catch (const std::bad_alloc&) {
        return VR_RESULT_NO_MEMORY;
    }
    // VolPack keeps this pointer. m_voxels must not be resized until Classify has run; the helper
    // threads below fill it in place.
    vpSetRawVoxels(m_pContext, m_voxels.data(), static_cast<int>(m_voxels.size()), 4, 4 * X, 4 * X * Y);

    // The voxel fields of the two halves in parallel. A normals thread is never freed while it runs: after the long
    // wait it is told to stop and waited for; the fields are then incomplete and the preparation fails.
    std::atomic<int> stop{0};
    std::unique_ptr<CVRTNormalsThread> halves[2];
    for (int h = 0; h < 2; ++h) {
        auto t = std::make_unique<CVRTNormalsThread>(WorkerThreadProc);
        t->m_nHalf = 1 - h;
        t->m_pVoxels = m_voxels.data();
        t->m_pScalars = scalars.data();
        t->m_nScalarBytes = scalars.size();
        t->m_nSizeX = X;
        t->m_nSizeY = Y;
        t->m_nSizeZ = Z;
        t->m_pnCancel = p.pnCancel;
        t->m_pnStop = &stop;
        halves[h] = std::move(t);
    }
    bool started[2] = {false, false};
    for (int h = 0; h < 2; ++h) {
        started[h] = halves[h]->CreateThread(CREATE_SUSPENDED);
        if (started[h])
            halves[h]->ResumeThread();
        else
            halves[h]->Go(); // no thread to be had: compute the half here
    }
    bool timedOut = false;
    for (int h = 0; h < 2; ++h) {
        if (!started[h])
            continue;
        if (WaitForSingleObject(halves[h]->m_hThread, kNormalsWaitMs) != WAIT_OBJECT_0) {
            timedOut = true;
            // The helpers hold pointers to this local flag and to the local scalars, so leaving
            // the method before they end would pull both from under them.
            stop = 1;
            WaitForSingleObject(halves[h]->m_hThread, INFINITE);
        }
    }
    halves[0].reset();
    halves[1].reset();
    // Cancelling comes before the timeout test, so a cancelled job ends silently instead of
    // reporting a failure.
    if (Cancelled())
        return VR_RESULT_CANCELLED;
    if (timedOut)
        return VR_RESULT_NO_MEMORY;
    Progress(80);
    return VR_RESULT_OK;
}

int CVRThread::SmoothSlices(std::vector<std::uint8_t>& scalars)
{
    const int X = m_box.sizeX, Y = m_box.sizeY;
    std::vector<std::uint8_t> copy;
    try {
        copy.resize(static_cast<std::size_t>(X) * Y);
    } catch (const std::bad_alloc&) {
        return VR_RESULT_NO_MEMORY;
    }
    for (int k = 0; k < m_box.sizeZ; ++k) {
        std::uint8_t* slice = scalars.data() + static_cast<std::size_t>(k) * X * Y;
        // The filter gets a separate source, so it does not read pixels it has already
        // overwritten. One slice buffer serves the whole box, and smoothing stays within a slice.
        std::memcpy(copy.data(), slice, copy.size());
        vx::imaging::GaussianU8x3(copy.data(), slice, X, Y);
    }
    return VR_RESULT_OK;
}

// Makes a fresh context for the current box. The coarse and the full pass differ in volume size,
// so the old context goes first, along with its octree and classified volume.
int CVRThread::CreateContext()
{
    if (m_pContext) {
        vpDestroyContext(m_pContext);
        m_pContext = nullptr;
    }
    m_pContext = vpCreateContext();
    if (!m_pContext) {
        // No context: the job ends here, with no further renderer call.
        ReportError(0);
        return VR_RESULT_NO_MEMORY;
    }
    vpContext* c = m_pContext;
    vpSetVolumeSize(c, m_box.sizeX, m_box.sizeY, m_box.sizeZ);
    vpSetVoxelSize(c, 4, 3, 2, 2);
    vpSetVoxelField(c, 0, 2, 0, VP_NORM_MAX);
    vpSetVoxelField(c, 1, 1, 2, 255);
    vpSetVoxelField(c, 2, 1, 3, VP_GRAD_MAX);
    vpSetLight(c, VP_LIGHT0, VP_DIRECTION, 0, 0, 1);
    vpSetLight(c, VP_LIGHT0, VP_COLOR, 1, 1, 1);
    vpEnable(c, VP_LIGHT0, 1);
    vpEnable(c, VP_DEPTH_CUE, 1);
    vpSetDepthCueing(c, 1.7, 1.3);
    // The new context holds no classified volume, and RenderNow picks its rendering call by this
    // flag.
    m_bClassified = 0;
    vpSeti(c, VP_CONCAT_MODE, VP_CONCAT_LEFT);
    vpCurrentMatrix(c, VP_PROJECT);
    vpIdentityMatrix(c);
    vpWindow(c, VP_PARALLEL, -0.5, 0.5, -0.5, 0.5, -0.5, 0.5);
    return VR_RESULT_OK;
}

int CVRThread::SetClassifierTables()
{
    BuildScalarTable(m_TransferFunction, m_afScalarTable);
    BuildGradientTable(m_afGradientTable);
    // Table 0 reads voxel field 1, the scalar, and table 1 reads field 2, the gradient. The tables
    // are members because VolPack keeps pointers to them.
    vpResult r = vpSetClassifierTable(m_pContext, 0, 1, m_afScalarTable, sizeof m_afScalarTable);
    if (r == VP_OK)
        r = vpSetClassifierTable(m_pContext, 1, 2, m_afGradientTable, sizeof m_afGradientTable);
    vpSetd(m_pContext, VP_MIN_VOXEL_OPACITY, kVRMinVoxelOpacity);
    vpSetd(m_pContext, VP_MAX_RAY_OPACITY, kVRMaxRayOpacity);
    return static_cast<int>(r);
}

void CVRThread::SetMaterial(int m, float r, float g, float b)
{
    vpContext* c = m_pContext;
    vpSetMaterial(c, VP_MATERIAL0 + m, VP_AMBIENT, VP_BOTH_SIDES, 0.75 * r, 0.75 * g, 0.75 * b);
    vpSetMaterial(c, VP_MATERIAL0 + m, VP_DIFFUSE, VP_BOTH_SIDES, r, g, b);
    vpSetMaterial(c, VP_MATERIAL0 + m, VP_SPECULAR, VP_BOTH_SIDES, 0.39, 0.39, 0.39);
    vpSetMaterial(c, VP_MATERIAL0 + m, VP_SHINYNESS, VP_BOTH_SIDES, 10, 0, 0);
}

int CVRThread::SetShadingTables()
{
    VRShadingSetup setup = BuildShadingSetup(m_TransferFunction);
    const int n = static_cast<int>(setup.materials.size());
    std::vector<float> colors;
    try {
        colors.assign(static_cast<std::size_t>(n) * (VP_NORM_MAX + 1) * 3, 0.0f);
    } catch (const std::bad_alloc&) {
        return VR_RESULT_NO_MEMORY;
    }
    // VolPack keeps pointers to both tables, so they move into members before it is given them.
    // The colours are still zero here; vpShadeTable fills them before a rendering.
    m_colorTable.swap(colors);
    m_weightTable.swap(setup.weights);
    // Weights between materials are needed from two materials on; a single one is passed without a
    // weight table.
    const vpResult r = vpSetLookupShader(
        m_pContext, 3, n, 0, m_colorTable.data(), static_cast<int>(m_colorTable.size() * sizeof(float)),
        n >= 2 ? 1 : 0, n >= 2 ? m_weightTable.data() : nullptr,
        static_cast<int>(m_weightTable.size() * sizeof(float)));
    for (int m = 0; m < n; ++m)
        SetMaterial(m, setup.materials[m].red, setup.materials[m].green, setup.materials[m].blue);
    return static_cast<int>(r);
}

int CVRThread::BuildOctree()
{
    // The octree thresholds refer to the classifier tables, so these come first, and the
    // thresholds have to be set before the octree is created.
    const int tables = SetClassifierTables();
    if (tables != VP_OK) {
        ReportError(static_cast<unsigned>(tables));
        return tables;
    }
    for (int param = 0; param < 2; ++param) {
        const vpResult r = vpMinMaxOctreeThreshold(m_pContext, param, 4);
        if (r != VP_OK) {
            ReportError(r);
            return static_cast<int>(r);
        }
    }
    const vpResult r = vpCreateMinMaxOctree(m_pContext, 0, 4);
    // The renderer's octree cannot be interrupted: the cancel flag is read as soon as it returns.
    if (Cancelled())
        return VR_RESULT_CANCELLED;
    if (r != VP_OK)
        return static_cast<int>(r);
    Progress(90);
    return VR_RESULT_OK;
}

int CVRThread::Classify()
{
    const vpResult r = vpClassifyVolume(m_pContext);
    // The cancel flag is read before the result, so a cancelled job reports no renderer error.
    if (Cancelled())
        return VR_RESULT_CANCELLED;
    if (r != VP_OK) {
        ReportError(r);
        return static_cast<int>(r);
    }
    m_bClassified = 1;
    Progress(100);
    return VR_RESULT_OK;
}

bool CVRThread::AllocateImage(int width, int height)
{
    if (width == m_nImageWidth && height == m_nImageHeight && !m_image.empty())
        return true;
    // Rows of 24-bit pixels are padded to 4 bytes: a width of 101 needs 303 and takes (2424 + 31)
    // / 32 * 4 = 304.
    const std::size_t size = static_cast<std::size_t>(std::abs(height)) * ((width * 24 + 31) / 32 * 4);
    // The old buffer is freed first so that both need not fit in memory together.
    m_image.clear();
    m_image.shrink_to_fit();
    try {
        m_image.assign(size, 0);
    } catch (const std::bad_alloc&) {
        // Sizes of -1 match no request, so the next call allocates again.
        m_nImageWidth = m_nImageHeight = -1;
        return false;
    }
    m_nImageWidth = width;
    m_nImageHeight = height;
    return true;
}

// Runs the rendering on the caller's thread; the picture comes back through message 4. A refused
// request is dropped, not queued, and returns VR_RESULT_CANCELLED.
int CVRThread::Render(int x, int y, int z)
{
    if (!m_bReady)
        return VR_RESULT_CANCELLED;
    // Unsigned subtraction survives the wrap of the tick count: 0x10 - 0xFFFFFFF0 is 32 ms. With a
    // rendering started at 0, a request at 50 ms is dropped and one at 105 ms passes.
    if (m_bRendered && Now() - m_dwLastRender.load() < kMinRenderIntervalMs)
        return VR_RESULT_CANCELLED;
    bool idle = false;
    if (!m_bBusy.compare_exchange_strong(idle, true))
        return VR_RESULT_CANCELLED; // one renderer per context at a time
    const int result = RenderNow(x, y, z);
    m_bBusy = false;
    return result;
}

// Renders for absolute angles: the matrices start from identity on each call, so nothing adds up
// from one picture to the next.
int CVRThread::RenderNow(int x, int y, int z)
{
    // The caller holds the busy flag.
    m_dwLastRender = Now();
    m_bRendered = true;
    vpContext* c = m_pContext;
    vpSeti(c, VP_CONCAT_MODE, VP_CONCAT_LEFT);
    vpCurrentMatrix(c, VP_PROJECT);
    vpIdentityMatrix(c);
    vpCurrentMatrix(c, VP_MODEL);
    vpIdentityMatrix(c);
    vpScale(c, 1, -1, 1);
    // The order of the scaling and the three turns is part of what the angles mean; swapped, the
    // same numbers show another direction. An x of -20 turns by 70 here.
    vpRotate(c, VP_X_AXIS, x + 90);
    vpRotate(c, VP_Y_AXIS, y);
    vpRotate(c, VP_Z_AXIS, z);
    vpWindow(c, VP_PARALLEL, -0.5, 0.5, -0.5, 0.5, -0.5, 0.5);
    // The turn changes how the light meets the volume's normals, so the colour table is computed
    // anew for each view.
    vpResult r = vpShadeTable(c);
    if (r != VP_OK)
        ReportError(r); // the rendering is still tried
    r = m_bClassified ? vpRenderClassifiedVolume(c) : vpRenderRawVolume(c);
    // A rendering cannot be broken off midway; once cancelled, its picture is dropped instead of
    // being presented.
    if (Cancelled())
        return VR_RESULT_CANCELLED;
    if (r != VP_OK) {
        ReportError(r);
        return static_cast<int>(r);
    }
    Present();
    return VR_RESULT_OK;
}

void CVRThread::Present()
{
    // Runs while the busy flag is held, so no other rendering touches the picture meanwhile.
    if (!m_pParams || !m_bHasTarget || m_image.empty())
        return;
    QRect target;
    {
        std::lock_guard lock(m_mutex);
        target = m_rcTarget;
    }
    // The window may have been resized since the last picture, so the job's canvas follows the
    // target's size.
    if (!m_Canvas.IsCreated() || m_Canvas.Rect().size() != target.size())
        m_Canvas.Init(QRect(QPoint(0, 0), target.size()));
    if (m_Canvas.IsCreated()
        && m_Canvas.DrawImage(m_image.data(), m_nImageWidth, m_nImageHeight, PictureStride()) == 1) {
        if (Cancelled())
            return;
        // The deep copy is made before the lock is taken, so the window's thread waits for no more
        // than a move. The job can then draw on its canvas again without touching the delivered
        // picture.
        QImage copy = m_Canvas.Image().copy();
        std::lock_guard lock(m_mutex);
        m_picture = std::move(copy);
    }
    Post(4, 0);
}
