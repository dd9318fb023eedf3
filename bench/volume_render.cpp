// Speed of the 3D pane's render job on a CT-sized volume: a 512 x 512 x 512 head phantom of 0.3 mm voxels, which the
// job samples at every second voxel (256 x 256 x 256). Figures: each preparation stage (conversion to 8 bits, voxel
// fields, octree, classification), the first picture's latency, the pictures after a threshold shift (goal under
// 1 s: the pane first shows a picture from every second sampled voxel, then the full one), re-renders at 20 angles
// (median and 95th percentile; goal under 50 ms), the cancel latency of each stage (the renderer's octree,
// classification and rendering cannot be interrupted: the job notices the flag when they return) and the peak memory.
// Where built with VTK, vtkFixedPointVolumeRayCastMapper renders the same sampled volume with the same transfer
// function into an off-screen window of the same picture size (run under xvfb-run without a display): first picture,
// picture after a transfer-function change, picture at a new angle.
// Then the TMJ 3D view's two halves: each condyle's box (240 x 240 x 400 voxels, sampled at every second voxel, so
// about 120 x 120 x 200) with the view's single tissue: the first picture, beside the VTK caster on the same sampled
// box, and how long a half's restart (a new box while its job still prepares) keeps the window's thread waiting: the
// half raises its job's cancel flag and waits for the job's end (goal under 50 ms).
//
// Usage: volume_render [side [runs]]     defaults: 512, 20 re-render angles

#include "bench/BenchTiming.h"
#include "platform/Sync.h"
#include "screens/vr/model/VRThread.h"
#include "tools/studygen/Phantom.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#ifdef VEXA_HAVE_VTK
#include <vtkCamera.h>
#include <vtkColorTransferFunction.h>
#include <vtkFixedPointVolumeRayCastMapper.h>
#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkPiecewiseFunction.h>
#include <vtkPointData.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkShortArray.h>
#include <vtkVolume.h>
#include <vtkVolumeProperty.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;


double Ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Time stamps of the job's messages; `onMessage` may raise the cancel flag.
class TimingSink : public IVRJobSink {
public:
    void PostJobMessage(UINT, WPARAM w, LPARAM l) override
    {
        const auto now = Clock::now();
        std::lock_guard lock(mutex);
        stamps.push_back({static_cast<int>(w), static_cast<int>(l), now});
        if (cancelAt >= 0 && w == 3 && l >= cancelAt && !cancelled) {
            cancelled = true;
            if (delayMs == 0) {
                cancelTime = now;
                cancel->store(1);
            } else {
                // Raised a while into the stage, from another thread.
                raiser = std::thread([this] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                    std::lock_guard lock(mutex);
                    cancelTime = Clock::now();
                    cancel->store(1);
                });
            }
        }
    }
    void PostJobError(const QString& text) override { std::fprintf(stderr, "renderer: %s\n", qPrintable(text)); }
    Clock::time_point At(int w, int l)
    {
        std::lock_guard lock(mutex);
        for (const auto& s : stamps)
            if (s.w == w && s.l == l)
                return s.t;
        return {};
    }
    struct Stamp {
        int w, l;
        Clock::time_point t;
    };
    std::mutex mutex;
    std::vector<Stamp> stamps;
    ~TimingSink()
    {
        if (raiser.joinable())
            raiser.join();
    }
    std::atomic<int>* cancel = nullptr;
    int cancelAt = -1;
    int delayMs = 0;
    std::thread raiser;
    bool cancelled = false;
    Clock::time_point cancelTime;
};

// A box of voxels, inclusive.
struct Box {
    int x0 = 0, y0 = 0, z0 = 0, x1 = 0, y1 = 0, z1 = 0;
};

struct Run {
    TimingSink sink;
    std::atomic<int> cancel{0};
    VRRenderParams params;
    CVRThread job{WorkerThreadProc};
    Clock::time_point start, end;
};

void StartAndWait(Run& r, const std::vector<const std::int16_t*>& slices, int side, const VRTransferFunction& tf,
                  const Box& box)
{
    r.params.ppSlices = slices.data();
    r.params.nColumns = r.params.nRows = r.params.nSlices = side;
    r.params.fVoxelSize = 0.3f;
    r.params.nX0 = box.x0;
    r.params.nY0 = box.y0;
    r.params.nZ0 = box.z0;
    r.params.nX1 = box.x1;
    r.params.nY1 = box.y1;
    r.params.nZ1 = box.z1;
    r.params.pOwnerWnd = &r.sink;
    r.params.nMessage = WM_VR_JOB;
    r.params.pnCancel = &r.cancel;
    r.sink.cancel = &r.cancel;
    r.job.m_pParams = &r.params;
    r.job.SetTransferFunction(tf);
    r.job.SetTarget(QRect(0, 0, 400, 400));
    r.start = Clock::now();
    r.job.CreateThread(CREATE_SUSPENDED);
    r.job.ResumeThread();
    WaitForSingleObject(r.job.m_hThread, INFINITE);
    r.end = Clock::now();
    if (r.sink.raiser.joinable())
        r.sink.raiser.join();
}

// The job's end after its cancel flag is raised as each preparation stage begins (the voxel fields 100 ms into
// theirs): how long a stop keeps the thread that waits for it. The renderer's octree, classification and rendering
// cannot be interrupted: the job notices the flag when they return. The conversion's progress reaches 70 on its
// second-last slice.
void PrintCancelLatencies(const char* what, const std::vector<const std::int16_t*>& slices, int side,
                          const VRTransferFunction& tf, const Box& box)
{
    const struct {
        const char* name;
        int at, delayMs;
    } stages[] = {{"conversion", 35, 0}, {"voxel fields", 70, 100}, {"octree", 80, 0}, {"classification", 90, 0}};
    for (const auto& stage : stages) {
        Run r;
        r.sink.cancelAt = stage.at;
        r.sink.delayMs = stage.delayMs;
        StartAndWait(r, slices, side, tf, box);
        std::lock_guard lock(r.sink.mutex);
        std::printf("%s %s: %.1f ms\n", what, stage.name, Ms(r.sink.cancelTime, r.end));
    }
}

// The box's voxels at every second one along each axis, x fastest.
std::vector<std::int16_t> SampleEverySecond(const vx::studygen::PhantomVolume& phantom, const Box& b, int& nx,
                                            int& ny, int& nz)
{
    nx = (b.x1 - b.x0 + 1) / 2;
    ny = (b.y1 - b.y0 + 1) / 2;
    nz = (b.z1 - b.z0 + 1) / 2;
    std::vector<std::int16_t> sampled(static_cast<std::size_t>(nx) * ny * nz);
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
                sampled[(static_cast<std::size_t>(z) * ny + y) * nx + x] =
                    phantom.At(b.x0 + 2 * x, b.y0 + 2 * y, b.z0 + 2 * z);
    return sampled;
}

#ifdef VEXA_HAVE_VTK
struct VtkTimes {
    double first = 0, shift = 0, angle = 0;
};

VtkTimes CompareWithVtk(const char* what, const std::vector<std::int16_t>& sampled, int nx, int ny, int nz,
                        int pictureSide, const VRTransferFunction& tf)
{
    vtkNew<vtkImageData> image;
    image->SetDimensions(nx, ny, nz);
    vtkNew<vtkShortArray> values;
    values->SetArray(const_cast<std::int16_t*>(sampled.data()), static_cast<vtkIdType>(sampled.size()), 1);
    image->GetPointData()->SetScalars(values);
    auto opacity = [&](vtkPiecewiseFunction* f, int shift) {
        f->RemoveAllPoints();
        const VRTissue& t = tf.GetTissue(0);
        const double lo = tf.m_sLow + shift + t.low * tf.m_fWindow, hi = tf.m_sLow + shift + t.high * tf.m_fWindow;
        f->AddPoint(lo - 10, 0.0);
        f->AddPoint(lo, t.opacity);
        f->AddPoint(hi, t.opacity);
        f->AddPoint(hi + 10, 0.0);
    };
    vtkNew<vtkPiecewiseFunction> scalarOpacity;
    opacity(scalarOpacity, 0);
    vtkNew<vtkPiecewiseFunction> gradientOpacity;
    gradientOpacity->AddPoint(0, 0.0);
    gradientOpacity->AddPoint(5 * tf.m_fWindow / 256, 0.0);
    gradientOpacity->AddPoint(20 * tf.m_fWindow / 256, 1.0);
    vtkNew<vtkColorTransferFunction> colour;
    const VRTissue& t = tf.GetTissue(0);
    colour->AddRGBPoint(tf.m_sLow, t.red, t.green, t.blue);
    colour->AddRGBPoint(tf.m_sHigh, t.red, t.green, t.blue);
    vtkNew<vtkVolumeProperty> property;
    property->SetScalarOpacity(scalarOpacity);
    property->SetGradientOpacity(gradientOpacity);
    property->SetColor(colour);
    property->ShadeOn();
    property->SetInterpolationTypeToLinear();
    vtkNew<vtkFixedPointVolumeRayCastMapper> mapper;
    mapper->SetInputData(image);
    vtkNew<vtkVolume> volume;
    volume->SetMapper(mapper);
    volume->SetProperty(property);
    vtkNew<vtkRenderer> renderer;
    renderer->AddVolume(volume);
    vtkNew<vtkRenderWindow> window;
    window->SetOffScreenRendering(1);
    window->SetSize(pictureSide, pictureSide);
    window->AddRenderer(renderer);
    renderer->ResetCamera();

    auto t0 = Clock::now();
    window->Render();
    const double first = Ms(t0, Clock::now());
    opacity(scalarOpacity, 20);
    t0 = Clock::now();
    window->Render();
    const double afterShift = Ms(t0, Clock::now());
    renderer->GetActiveCamera()->Azimuth(30);
    t0 = Clock::now();
    window->Render();
    const double newAngle = Ms(t0, Clock::now());
    std::printf("vtk %sfirst picture: %.1f ms\n", what, first);
    std::printf("vtk %spicture after transfer-function change: %.1f ms\n", what, afterShift);
    std::printf("vtk %spicture at a new angle: %.1f ms\n", what, newAngle);
    return {first, afterShift, newAngle};
}
#endif

} // namespace

int main(int argc, char** argv)
{
    const int side = argc > 1 ? std::atoi(argv[1]) : 512;
    const int angles = argc > 2 ? std::atoi(argv[2]) : 20;

    vx::studygen::PhantomSpec spec;
    spec.columns = spec.rows = spec.slices = side;
    spec.voxelSizeMm = spec.sliceSpacingMm = 0.3;
    std::printf("generating a %d^3 head phantom...\n", side);
    vx::studygen::PhantomVolume phantom = vx::studygen::GeneratePhantom(spec);
    std::vector<const std::int16_t*> slices;
    for (int z = 0; z < side; ++z)
        slices.push_back(phantom.Slice(z));
    VRTransferFunction tf;
    tf.FromPreset(MakeTissuePreset(1));

    const Box whole{0, 0, 0, side - 1, side - 1, side - 1};
    // The preparation and the first picture, stage by stage.
    double firstPicture = 0;
    double reRenderMedian = 0;
    {
        Run r;
        StartAndWait(r, slices, side, tf, whole);
        TimingSink& s = r.sink;
        const auto t0 = s.At(3, 0), t70 = s.At(3, 70), t80 = s.At(3, 80), t90 = s.At(3, 90), t100 = s.At(3, 100),
                   pic = s.At(4, 0);
        std::printf("conversion to 8 bits: %.1f ms\n", Ms(t0, t70));
        std::printf("smoothing and voxel fields: %.1f ms\n", Ms(t70, t80));
        std::printf("octree: %.1f ms\n", Ms(t80, t90));
        std::printf("classification: %.1f ms\n", Ms(t90, t100));
        std::printf("first rendering and present: %.1f ms\n", Ms(t100, pic));
        firstPicture = Ms(r.start, pic);
        std::printf("first picture: %.1f ms\n", firstPicture);

        // Re-renders at 20 angles; the test of the 100 ms limit is passed by a clock that moves a second a call.
        DWORD tick = 100000;
        r.job.m_clock = [&] { return tick; };
        std::vector<double> ms;
        for (int i = 0; i < angles; ++i) {
            tick += 1000;
            const auto a = Clock::now();
            if (r.job.Render(-20, i * 18, 0) != VR_RESULT_OK)
                std::printf("re-render %d failed\n", i);
            ms.push_back(Ms(a, Clock::now()));
        }
        std::sort(ms.begin(), ms.end());
        reRenderMedian = ms[ms.size() / 2];
        std::printf("re-render median: %.1f ms (goal 50 ms)\n", reRenderMedian);
        std::printf("re-render p95: %.1f ms\n", ms[std::min(ms.size() - 1, ms.size() * 95 / 100)]);
    }

    // A threshold shift starts a new job with the shifted transfer function: the whole preparation again.
    double afterShift = 0;
    {
        VRTransferFunction shifted = tf;
        shifted.Shift(20);
        Run r;
        r.job.m_bCoarseFirst = true; // as the pane restarts after a shift
        StartAndWait(r, slices, side, shifted, whole);
        afterShift = Ms(r.start, r.sink.At(4, 0));
        std::printf("coarse picture after a threshold shift: %.1f ms (goal 1000 ms)\n", afterShift);
        std::printf("full picture after a threshold shift: %.1f ms\n", Ms(r.start, r.sink.At(1, 0)));
    }

    PrintCancelLatencies("cancel latency", slices, side, tf, whole);

    // The TMJ 3D view: each condyle's box in its half, with the view's single tissue.
    VRTransferFunction tmj;
    tmj.FromPreset(MakeTMJTissuePreset());
    std::vector<Box> condyles;
    if (phantom.truth.hasCondyles) {
        for (vx::studygen::Side s : {vx::studygen::Side::Right, vx::studygen::Side::Left}) {
            const vx::studygen::Point3& c = phantom.truth.Condyle(s);
            const auto at = [&](double v, int reach, int below) {
                return std::pair{std::clamp(static_cast<int>(v) - below, 0, side - 1),
                                 std::clamp(static_cast<int>(v) + reach - below - 1, 0, side - 1)};
            };
            const auto [x0, x1] = at(c.x, 240, 120);
            const auto [y0, y1] = at(c.y, 240, 120);
            const auto [z0, z1] = at(c.z, 400, 200);
            condyles.push_back({x0, y0, z0, x1, y1, z1});
        }
    } else {
        std::printf("the phantom has no condyles: the TMJ boxes are not rendered\n");
    }
    std::vector<double> condyleFirst;
    for (std::size_t k = 0; k < condyles.size(); ++k) {
        const Box& b = condyles[k];
        const char* name = k == 0 ? "right" : "left";
        Run r;
        StartAndWait(r, slices, side, tmj, b);
        const VRSampledBox sampled = SampleBox(r.params);
        condyleFirst.push_back(Ms(r.start, r.sink.At(4, 0)));
        std::printf("tmj %s condyle box %d x %d x %d voxels (%d x %d x %d at step %d): first picture %.1f ms\n", name,
                    b.x1 - b.x0 + 1, b.y1 - b.y0 + 1, b.z1 - b.z0 + 1, sampled.sizeX, sampled.sizeY, sampled.sizeZ,
                    sampled.step, condyleFirst.back());
    }
    if (!condyles.empty())
        PrintCancelLatencies("tmj half restart while its job prepares, blocked (goal 50 ms) at", slices, side, tmj,
                             condyles[0]);

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory: %.0f MB\n", usage.ru_maxrss / 1024.0);

#ifdef VEXA_HAVE_VTK
    int nx = 0, ny = 0, nz = 0;
    const std::vector<std::int16_t> sampled = SampleEverySecond(phantom, whole, nx, ny, nz);
    const VtkTimes vtk = CompareWithVtk("", sampled, nx, ny, nz, (nx + 3) / 4 * 4, tf);
    std::printf("ratio first picture vexa/vtk: %.2f\n", firstPicture / vtk.first);
    std::printf("ratio picture after transfer-function change vexa/vtk: %.2f\n", afterShift / vtk.shift);
    std::printf("ratio picture at a new angle vexa/vtk: %.2f\n", reRenderMedian / vtk.angle);
    for (std::size_t k = 0; k < condyles.size(); ++k) {
        const std::vector<std::int16_t> box = SampleEverySecond(phantom, condyles[k], nx, ny, nz);
        const char* name = k == 0 ? "tmj right condyle " : "tmj left condyle ";
        const VtkTimes t = CompareWithVtk(name, box, nx, ny, nz, (std::max({nx, ny, nz}) + 3) / 4 * 4, tmj);
        std::printf("ratio %sfirst picture vexa/vtk: %.2f\n", name, condyleFirst[k] / t.first);
    }
#endif
    return 0;
}
