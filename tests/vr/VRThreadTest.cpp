/*
 * Runs whole volume rendering jobs on small volumes and checks them by the messages they post, the
 * state they leave and the pictures they make. Test volumes and parameters are filled in first,
 * then the job gets its parameters, tissues and target, and a helper starts its thread and waits
 * for it. A recording sink collects the messages as number pairs: kind 3 carries progress, kind 4
 * announces a picture and kind 1 ends the job. Several tests also act from inside a message, which
 * lets them cancel or re-render at an exact point of the run. The box, scalar and voxel rules are
 * tested directly, without the job's thread.
 */
#include "screens/vr/model/VRThread.h"

#include "platform/Sync.h"
#include "tools/studygen/Phantom.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Records the job's messages; `onMessage` runs on the posting thread.
class RecordingSink : public IVRJobSink {
public:
    void PostJobMessage(UINT message, WPARAM w, LPARAM l) override
    {
        EXPECT_EQ(message, WM_VR_JOB);
        {
            // The lock ends with this block, before the handler is called. Handlers in the tests
            // call Messages(), which takes the same non-recursive mutex, so holding it here would
            // deadlock.
            std::lock_guard lock(mutex);
            messages.emplace_back(static_cast<int>(w), static_cast<int>(l));
        }
        // The message is already stored when the handler runs, so a handler that counts messages
        // includes the one it is called for.
        if (onMessage)
            onMessage(static_cast<int>(w), static_cast<int>(l));
    }
    void PostJobError(const QString& text) override
    {
        std::lock_guard lock(mutex);
        errors.push_back(text);
    }
    std::vector<std::pair<int, int>> Messages()
    {
        // Returns a copy made under the lock, so a test can walk the list while the job is still
        // posting.
        std::lock_guard lock(mutex);
        return messages;
    }
    std::function<void(int, int)> onMessage;
    std::mutex mutex;
    std::vector<std::pair<int, int>> messages;
    std::vector<QString> errors;
};

// A volume of one value with a cube of another inside.
struct TestVolume {
    int columns, rows, slices;
    std::vector<std::int16_t> samples;
    // These point into `samples`, one per slice, so `samples` must not be resized after
    // construction. A copied TestVolume would still point at the samples of its source.
    std::vector<const std::int16_t*> pointers;
    TestVolume(int c, int r, int s, int background) : columns(c), rows(r), slices(s)
    {
        samples.assign(static_cast<std::size_t>(c) * r * s, static_cast<std::int16_t>(background));
        for (int z = 0; z < s; ++z)
            pointers.push_back(samples.data() + static_cast<std::size_t>(z) * c * r);
    }
    // Both bounds are inclusive and serve all three axes: Cube(6, 17, v) fills 12 x 12 x 12
    // voxels. Nothing is clamped, so `hi` must be below the smallest dimension.
    void Cube(int lo, int hi, int value)
    {
        for (int z = lo; z <= hi; ++z)
            for (int y = lo; y <= hi; ++y)
                for (int x = lo; x <= hi; ++x)
                    samples[(static_cast<std::size_t>(z) * rows + y) * columns + x] = static_cast<std::int16_t>(value);
    }
    // The result only points at this volume, the sink and the cancel flag, so all three must
    // outlive the job that uses it.
    VRRenderParams Params(RecordingSink* sink, std::atomic<int>* cancel) const
    {
        VRRenderParams p;
        p.ppSlices = pointers.data();
        p.nColumns = columns;
        p.nRows = rows;
        p.nSlices = slices;
        p.fVoxelSize = 0.5f;
        p.nX0 = p.nY0 = p.nZ0 = 0;
        // The box ends are inclusive, hence the minus one: 24 columns give 0..23.
        p.nX1 = columns - 1;
        p.nY1 = rows - 1;
        p.nZ1 = slices - 1;
        p.pOwnerWnd = sink;
        p.nMessage = WM_VR_JOB;
        p.pnCancel = cancel;
        return p;
    }
};

// Runs the job on its thread to its end.
void RunJob(CVRThread& job)
{
    // An ASSERT here leaves only this helper; the calling test goes on and fails again at its own
    // checks. Parameters, tissues and target have to be set before the call, since the thread runs
    // to its end inside it.
    ASSERT_TRUE(job.CreateThread(CREATE_SUSPENDED));
    job.ResumeThread();
    // The wait is limited to two minutes, so a job that hangs fails the test instead of blocking
    // the whole run.
    ASSERT_EQ(WaitForSingleObject(job.m_hThread, 120000), WAIT_OBJECT_0);
}

} // namespace

TEST(VRJob, BoxSamplingAndPictureSide)
{
    struct Case {
        int columns, rows, slices;
        float voxel;
        int x0, y0, z0, x1, y1, z1;
        int step, sx, sy, sz, side;
    } cases[] = {
        {600, 300, 200, 0.5f, 0, 0, 0, 599, 299, 199, 2, 300, 150, 100, 300}, // wide box: every second voxel
        {64, 64, 40, 0.3f, 0, 0, 0, 9, 9, 9, 2, 5, 5, 5, 8},                   // fine voxels
        {64, 64, 40, 0.5f, 10, 10, 10, 14, 12, 11, 1, 5, 3, 2, 8},             // a side of 5
        {64, 64, 40, 0.5f, 60, -5, 30, 70, 3, 45, 1, 4, 4, 10, 12},            // clamped to the volume
        {64, 64, 40, 0.5f, 5, 5, 5, 4, 9, 9, 1, 0, 5, 5, 8},                   // inverted
        {64, 64, 40, 0.5f, 70, 0, 0, 80, 9, 9, 1, 0, 10, 10, 12},              // wholly outside
        {64, 64, 40, 0.3f, 0, 0, 0, 0, 9, 9, 2, 0, 5, 5, 8},                   // one voxel wide, halved to 0
    };
    // The slice pointers are null because the box follows from the dimensions alone. The test
    // holds only while the two functions under test read no sample.
    std::vector<const std::int16_t*> slices(200, nullptr);
    for (const Case& c : cases) {
        VRRenderParams p;
        p.ppSlices = slices.data();
        p.nColumns = c.columns;
        p.nRows = c.rows;
        p.nSlices = c.slices;
        p.fVoxelSize = c.voxel;
        p.nX0 = c.x0, p.nY0 = c.y0, p.nZ0 = c.z0, p.nX1 = c.x1, p.nY1 = c.y1, p.nZ1 = c.z1;
        const VRSampledBox box = SampleBox(p);
        EXPECT_EQ(box.step, c.step) << c.x0 << "," << c.x1;
        EXPECT_EQ(box.sizeX, c.sx) << c.x0 << "," << c.x1;
        EXPECT_EQ(box.sizeY, c.sy);
        EXPECT_EQ(box.sizeZ, c.sz);
        EXPECT_EQ(box.Empty(), c.sx < 1 || c.sy < 1 || c.sz < 1);
        EXPECT_EQ(PictureSide(box), c.side);
    }
}

TEST(VRJob, ScalarRuleAtAndAroundTheBounds)
{
    VRTransferFunction tf;
    tf.FromPreset(MakeTissuePreset(1));
    // The factor maps the window onto 256 steps, so the upper bound itself would come out at 256
    // and has to be held at 255 to fit a byte.
    const float f = 256.0f / tf.m_fWindow;
    const int lo = tf.m_sLow, hi = tf.m_sHigh;
    EXPECT_EQ(ScalarOf(hi, lo, hi, f), 255);
    EXPECT_EQ(ScalarOf(hi + 1, lo, hi, f), 255);
    EXPECT_EQ(ScalarOf(32767, lo, hi, f), 255);
    EXPECT_EQ(ScalarOf(lo, lo, hi, f), 0);
    EXPECT_EQ(ScalarOf(lo - 1, lo, hi, f), 0);
    EXPECT_EQ(ScalarOf(-32768, lo, hi, f), 0);
    // With the preset's window of 2702, an offset of 1351 is its middle, about 128. The product
    // lies on the edge between two integers, so the expected value is truncated from the same
    // float product instead of being written as a number.
    EXPECT_EQ(ScalarOf(lo + 1351, lo, hi, f), static_cast<int>(1351 * f));
}

TEST(VRJob, VoxelFieldsHaveNoGradientOnTheFaces)
{
    const int X = 6, Y = 5, Z = 5;
    std::vector<std::uint8_t> scalars(X * Y * Z);
    // 73 and 251 have no common factor and there are only 150 voxels, so no two scalars are equal
    // and a mixed-up neighbour shows in the result.
    for (std::size_t i = 0; i < scalars.size(); ++i)
        scalars[i] = static_cast<std::uint8_t>((i * 73 + 11) % 251);
    // The fill value marks bytes that were not written: a face voxel left out would still hold
    // 0xAB where 0 is expected.
    std::vector<std::uint8_t> voxels(scalars.size() * 4, 0xAB);
    // Each pass handles one half of the volume and both write into the same buffer, so the checks
    // below need both. Go() is called directly and runs on the test's own thread.
    for (int half = 0; half < 2; ++half) {
        CVRTNormalsThread t;
        t.m_nHalf = half;
        t.m_pVoxels = voxels.data();
        t.m_pScalars = scalars.data();
        t.m_nScalarBytes = scalars.size();
        t.m_nSizeX = X, t.m_nSizeY = Y, t.m_nSizeZ = Z;
        t.Go();
        EXPECT_EQ(t.m_nResult, VR_RESULT_OK);
    }
    auto s = [&](int i, int j, int k) { return static_cast<int>(scalars[(k * Y + j) * X + i]); };
    for (int k = 0; k < Z; ++k)
        for (int j = 0; j < Y; ++j)
            for (int i = 0; i < X; ++i) {
                const std::uint8_t* v = voxels.data() + 4 * ((k * Y + j) * X + i);
                // A voxel is four bytes: the normal's index with its low byte first, then the
                // scalar, then the gradient strength.
                const int normal = v[0] | (v[1] << 8);
                ASSERT_EQ(v[2], s(i, j, k));
                const bool face = i == 0 || i == X - 1 || j == 0 || j == Y - 1 || k == 0 || k == Z - 1;
                if (face) {
                    EXPECT_EQ(v[3], 0) << i << "," << j << "," << k;
                    EXPECT_EQ(normal, 0);
                } else {
                    const int gx = s(i + 1, j, k) - s(i - 1, j, k), gy = s(i, j + 1, k) - s(i, j - 1, k),
                              gz = s(i, j, k + 1) - s(i, j, k - 1);
                    const double g = std::sqrt(double(gx * gx + gy * gy + gz * gz));
                    // The strength is half the gradient's length, rounded. Byte scalars differ by
                    // at most 255 per axis, so the length is at most 255 x sqrt(3), about 441.7,
                    // and the result at most 221.
                    EXPECT_EQ(v[3], std::min(static_cast<int>(0.5 * g + 0.5), 221));
                    EXPECT_LE(normal, 7923);
                }
            }
    // A scalar volume of the wrong size is left alone.
    std::vector<std::uint8_t> untouched(voxels.size(), 0xAB);
    CVRTNormalsThread t;
    t.m_pVoxels = untouched.data();
    t.m_pScalars = scalars.data();
    // One byte short of the 6 x 5 x 5 = 150 that the sizes ask for, which is enough for Go() to
    // refuse the work.
    t.m_nScalarBytes = scalars.size() - 1;
    t.m_nSizeX = X, t.m_nSizeY = Y, t.m_nSizeZ = Z;
    t.Go();
    EXPECT_EQ(untouched[8], 0xAB);
}

TEST(VRJob, NothingToRenderAnswersWithoutAContext)
{
    TestVolume volume(16, 16, 8, 1000);
    std::atomic<int> cancel{0};
    struct Case {
        const char* name;
        // The box starts at 0, so an end of -1 is an extent of 0 and -5 one of -4. The third case
        // has the full extent of 16 columns but no active tissue.
        int x1;
        bool tissue;
    } cases[] = {{"zero extent", -1, true}, {"inverted", -5, true}, {"no tissue", 15, false}};
    for (const Case& c : cases) {
        RecordingSink sink;
        VRRenderParams p = volume.Params(&sink, &cancel);
        p.nX0 = 0;
        p.nX1 = c.x1;
        CVRThread job(WorkerThreadProc);
        job.m_pParams = &p;
        VRTransferFunction tf;
        tf.FromPreset(MakeTissuePreset(1));
        if (!c.tissue)
            tf.Clear();
        job.SetTransferFunction(tf);
        job.SetTarget(QRect(0, 0, 40, 40));
        RunJob(job);
        // One message in all, with no progress before it. Its second number is 4, where a job that
        // made its picture ends with 0.
        EXPECT_EQ(sink.Messages(), (std::vector<std::pair<int, int>>{{1, 4}})) << c.name;
        EXPECT_FALSE(job.HasContext()) << c.name;
        EXPECT_FALSE(job.IsReady());
        EXPECT_FALSE(job.IsBusy());
        // Without a context a re-render is refused with the cancelled result.
        EXPECT_EQ(job.Render(0, 0, 0), VR_RESULT_CANCELLED);
    }
}

TEST(VRJob, CancelDuringConversionEndsWithinOneSliceSilently)
{
    TestVolume volume(32, 32, 30, 1000);
    std::atomic<int> cancel{0};
    RecordingSink sink;
    // The flag is raised when the first slice's progress arrives (the second message).
    sink.onMessage = [&](int, int) {
        // The count includes the current message, so the flag goes up while the job is still
        // inside its second post and is there for its next look at it.
        if (sink.Messages().size() == 2)
            cancel = 1;
    };
    VRRenderParams p = volume.Params(&sink, &cancel);
    CVRThread job(WorkerThreadProc);
    job.m_pParams = &p;
    job.SetTissuePreset(MakeTissuePreset(1));
    job.SetTarget(QRect(0, 0, 40, 40));
    RunJob(job);
    const auto messages = sink.Messages();
    ASSERT_EQ(messages.size(), 2u); // progress 0, then the first slice's; nothing after the cancel
    EXPECT_EQ(messages[0], std::make_pair(3, 0));
    EXPECT_EQ(messages[1].first, 3);
    EXPECT_FALSE(job.HasContext());
    EXPECT_FALSE(job.IsReady());
}

TEST(VRJob, TwoMaterialsRenderAndRerendersAreLimited)
{
    TestVolume volume(24, 24, 24, -1000);
    // The cube fills voxels 6..17 of 24, centred in air. Its value of 6000 lies in both bands of
    // preset 4, 5000..7000 and 0..6000.
    volume.Cube(6, 17, 6000);
    std::atomic<int> cancel{0};
    // The clock is replaced by this number, so the time limit on re-renders is tested without
    // sleeping. It is atomic because the job's thread reads it too.
    std::atomic<DWORD> now{1000};
    RecordingSink sink;
    VRRenderParams p = volume.Params(&sink, &cancel);
    CVRThread job(WorkerThreadProc);
    job.m_clock = [&] { return now.load(); };
    job.m_pParams = &p;
    job.SetTissuePreset(MakeTissuePreset(4));
    job.SetTarget(QRect(0, 0, 50, 30));
    // While the first picture is presented the job is busy: a re-render asked then is refused.
    int renderWhileBusy = -1;
    sink.onMessage = [&](int w, int) {
        // Only the first picture triggers the attempt. The clock jumps from 1000 to 5000 first, so
        // the refusal comes from the job being busy and not from the time limit.
        if (w == 4 && renderWhileBusy == -1) {
            now = 5000;
            renderWhileBusy = job.Render(10, 0, 0);
        }
    };
    RunJob(job);
    // RunJob has waited for the thread to end, so the handler can be changed here without a lock.
    sink.onMessage = nullptr;
    EXPECT_EQ(renderWhileBusy, VR_RESULT_CANCELLED);
    const auto messages = sink.Messages();
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages[messages.size() - 2], std::make_pair(4, 0));
    EXPECT_EQ(messages.back(), std::make_pair(1, 0));
    EXPECT_TRUE(sink.errors.empty());
    ASSERT_TRUE(job.IsReady());
    EXPECT_FALSE(job.IsBusy());
    EXPECT_EQ(job.TakePicture().size(), QSize(50, 30));
    EXPECT_TRUE(job.TakePicture().isNull()); // handed over once

    auto pictures = [&] {
        int n = 0;
        for (const auto& m : sink.Messages())
            n += m.first == 4 ? 1 : 0;
        return n;
    };
    const int before = pictures();
    now = 6000;
    EXPECT_EQ(job.Render(0, 30, 0), VR_RESULT_OK);
    // 50 ms after the accepted render the next is refused and posts no picture. At 6100, 100 ms
    // after the accepted one and 50 ms after the refused one, it goes through.
    now = 6050;
    EXPECT_EQ(job.Render(0, 60, 0), VR_RESULT_CANCELLED);
    EXPECT_EQ(pictures(), before + 1);
    now = 6100;
    job.SetTarget(QRect(0, 0, 70, 20)); // a resize: the next picture has the new size
    EXPECT_EQ(job.Render(0, 60, 0), VR_RESULT_OK);
    EXPECT_EQ(job.TakePicture().size(), QSize(70, 20));
}

TEST(VRJob, JawPhantomFromTheFrontMatchesTheThresholdedMaximumProjection)
{
    vx::studygen::PhantomSpec spec;
    spec.columns = 64;
    spec.rows = 64;
    spec.slices = 40;
    spec.voxelSizeMm = 2.5;
    spec.sliceSpacingMm = 2.5;
    vx::studygen::PhantomVolume phantom = vx::studygen::GeneratePhantom(spec);
    std::vector<const std::int16_t*> slices;
    for (int z = 0; z < spec.slices; ++z)
        slices.push_back(phantom.Slice(z));

    std::atomic<int> cancel{0};
    RecordingSink sink;
    VRRenderParams p;
    p.ppSlices = slices.data();
    p.nColumns = spec.columns;
    p.nRows = spec.rows;
    p.nSlices = spec.slices;
    p.fVoxelSize = 2.5f;
    p.nX0 = p.nY0 = p.nZ0 = 0;
    p.nX1 = spec.columns - 1;
    p.nY1 = spec.rows - 1;
    p.nZ1 = spec.slices - 1;
    p.pOwnerWnd = &sink;
    p.nMessage = WM_VR_JOB;
    p.pnCancel = &cancel;
    CVRThread job(WorkerThreadProc);
    job.m_pParams = &p;
    job.SetTissuePreset(MakeTissuePreset(1));
    job.SetAngles(0, 0, 0);
    job.SetTarget(QRect(0, 0, 64, 64));
    RunJob(job);

    // The message sequence: progress from 0 rising to 70 over the slices, 80, 90, 100, the picture, done.
    const auto messages = sink.Messages();
    ASSERT_GE(messages.size(), 7u);
    EXPECT_EQ(messages.front(), std::make_pair(3, 0));
    int last = -1;
    std::vector<int> after70;
    // The last two messages, the picture and the end, are left out; everything before them must be
    // progress that never falls.
    for (std::size_t i = 0; i + 2 < messages.size(); ++i) {
        ASSERT_EQ(messages[i].first, 3);
        EXPECT_GE(messages[i].second, last);
        last = messages[i].second;
        if (last > 70)
            after70.push_back(last);
    }
    // Message 0 is the opening progress of 0 and each slice adds one, so index 40 belongs to the
    // last of the 40 slices.
    EXPECT_EQ(messages[spec.slices].second, 70);
    EXPECT_EQ(after70, (std::vector<int>{80, 90, 100}));
    EXPECT_EQ(messages[messages.size() - 2], std::make_pair(4, 0));
    EXPECT_EQ(messages.back(), std::make_pair(1, 0));

    // Lit pixels against the maximum projection along y thresholded at the preset's low bound, the volume centred
    // in the square picture.
    const int side = job.PictureWidth();
    ASSERT_EQ(side, 64);
    const std::uint8_t* picture = job.Picture();
    ASSERT_NE(picture, nullptr);
    const int stride = job.PictureStride();
    // Starts at the lowest 16-bit value, so the first sample of each column replaces it.
    std::vector<int> mip(static_cast<std::size_t>(spec.columns) * spec.slices, -32768);
    for (int z = 0; z < spec.slices; ++z)
        for (int y = 0; y < spec.rows; ++y)
            for (int x = 0; x < spec.columns; ++x)
                mip[z * spec.columns + x] = std::max<int>(mip[z * spec.columns + x], phantom.At(x, y, z));
    // (64 - 40) / 2 = 12: picture row 12 shows slice 0 and row 51 slice 39, with empty rows above
    // and below.
    const int top = (side - spec.slices) / 2;
    int agreeAs[4] = {};
    for (int variant = 0; variant < 4; ++variant) { // 0: as seen from the front; the mirrored ones must disagree
        int& agree = agreeAs[variant];
        for (int v = 0; v < side; ++v)
            for (int u = 0; u < side; ++u) {
                const std::uint8_t* px = picture + v * stride + 3 * u;
                const bool lit = px[0] > 2 || px[1] > 2 || px[2] > 2;
                // Bit 0 of the variant mirrors left to right, bit 1 top to bottom: with it, row 12
                // reads slice 63 - 12 - 12 = 39.
                const int x = (variant & 1) ? side - 1 - u : u;
                const int z = (variant & 2) ? side - 1 - v - top : v - top;
                const bool bone = z >= 0 && z < spec.slices && mip[z * spec.columns + x] >= 300;
                agree += lit == bone ? 1 : 0;
            }
    }
    // 95 % of 4096 pixels, so at least 3892 must agree; the rest is room for differences along the
    // edges.
    EXPECT_GE(agreeAs[0], 0.95 * side * side);
    EXPECT_LT(agreeAs[2], agreeAs[0]);
    EXPECT_LT(agreeAs[3], agreeAs[0]);
}

TEST(VRJob, CoarseFirstShowsAQuickPictureThenTheFullOne)
{
    TestVolume volume(32, 32, 32, -1000);
    volume.Cube(8, 23, 1500);
    std::atomic<int> cancel{0};
    RecordingSink sink;
    VRRenderParams p = volume.Params(&sink, &cancel);
    CVRThread job(WorkerThreadProc);
    job.m_pParams = &p;
    job.SetTissuePreset(MakeTissuePreset(1));
    job.SetTarget(QRect(0, 0, 40, 40));
    // With this flag the job posts a picture before its first progress message, so a run has two
    // picture messages and only the last one shows the full sampling.
    job.m_bCoarseFirst = true;
    RunJob(job);
    const auto messages = sink.Messages();
    ASSERT_GE(messages.size(), 4u);
    EXPECT_EQ(messages[0], std::make_pair(4, 0)); // the coarse picture, before any progress
    EXPECT_EQ(messages[1], std::make_pair(3, 0));
    EXPECT_EQ(messages[messages.size() - 2], std::make_pair(4, 0));
    EXPECT_EQ(messages.back(), std::make_pair(1, 0));
    // The volume has 32 voxels a side; a picture of that width means that the coarse one has been
    // replaced.
    EXPECT_EQ(job.PictureWidth(), 32); // the full sampling's picture
    EXPECT_TRUE(job.IsReady());
}
