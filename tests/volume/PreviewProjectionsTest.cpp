/*
 * Checks how a volume is projected into the three Preview images, kinds 26, 27 and 28, at half
 * resolution and then enlarged to full size. BuildPreviewProjections fills an owner with the
 * images and leaves a copy of each in the work-up folder, from which LoadVOIFile brings it back
 * into a second owner. The expected images come from ReferenceView, a separate computation, but
 * are enlarged with the same ZoomPreviewImage, which is why that function has a test of its own.
 * Two further tests drive a single job directly and must set up the rotation centre, box, step and
 * output sizes themselves.
 */
#include "ResliceFixtures.h"

#include "platform/Sync.h"
#include "tests/support/Sandbox.h"
#include "volume/PreviewProjections.h"
#include "volume/StatusFileHeader.h"
#include "volume/VolumeRotation.h"
#include "volume/WorkerThreadRotateVolume.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using vx::test::TestVolume;

namespace {

constexpr double kPi = 3.14159265358979323846;

QString Workup()
{
    const QString folder = vx::test::SandboxRoot() + "/Study/LoadStatus/001";
    QDir().mkpath(folder);
    return folder;
}

// One Preview view computed pixel by pixel at step 2 and enlarged, as the job is expected to produce it.
std::vector<short> ReferencePreview(const TestVolume& v, CVolumeRotation& rotation, int kind, int average, short fill)
{
    // The fields are set as for a job at step 2, with output sizes of half the box: a volume of 34
    // x 30 x 26 gives 17 x 15 x 13. The working size is read only after SetupFromRotation and
    // ReferenceView have run.
    CWorkerThreadRotateVolume e;
    e.m_App = v.App();
    e.m_pRotation = &rotation;
    e.m_nViewKind = kind;
    e.m_nBoxX = v.columns, e.m_nBoxY = v.rows, e.m_nBoxZ = v.slices;
    e.m_nStep = 2;
    e.m_nOutSizeX = v.columns / 2, e.m_nOutSizeY = v.rows / 2, e.m_nOutSizeZ = v.slices / 2;
    e.m_bAverage = average;
    e.m_sFill = fill;
    e.SetupFromRotation();
    const std::vector<short> work = vx::test::ReferenceView(e);
    // Kind 26 spans columns by rows, 27 columns by slices and 28 rows by slices. For 34 x 30 x 26
    // voxels that makes 34 x 30, 34 x 26 and 30 x 26 pixels.
    const int width = kind == 28 ? v.rows : v.columns;
    const int height = kind == 26 ? v.rows : v.slices;
    std::vector<short> out(static_cast<std::size_t>(width) * height);
    ZoomPreviewImage(work.data(), e.m_nWorkWidth, e.m_nWorkHeight, out.data(), width, height);
    return out;
}

// For several rotations, the built images must equal the reference sample for sample, and so must
// the copies loaded from the cache. The last case uses four row threads, which must not change the
// result.
TEST(PreviewProjections, ThreeJobsAtStepTwoMatchTheReferenceAndFillTheCache)
{
    const TestVolume v = vx::test::MakeHead(34, 30, 26);
    const QString workup = Workup();
    struct Case {
        // Degrees about axes 0, 1 and 2, applied in that order and converted to radians below.
        double turn[3];
        int average[3];  // CC, AP, RL
        int rowThreads;
    } cases[] = {
        {{0, 0, 0}, {0, 1, 0}, 1},
        {{20, 10, 5}, {1, 0, 1}, 1},
        {{-5, 15, 20}, {0, 0, 1}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.turn[0] << "/" << c.turn[1] << "/" << c.turn[2]);
        CVolumeRotation rotation;
        for (int axis = 0; axis < 3; ++axis)
            ASSERT_TRUE(rotation.RotateAboutAxis(axis, c.turn[axis] * kPi / 180));
        CPreviewProjections owner;
        ASSERT_TRUE(BuildPreviewProjections(owner, rotation, v.App(0.4, false, workup), -1024, c.average,
                                            c.rowThreads));
        // The test sets no centre itself, so these values show that the build placed it in the
        // middle of the volume: 34 / 2, 30 / 2 and 26 / 2. The reference below uses the same
        // rotation object and relies on that centre.
        double cx, cy, cz;
        rotation.GetCentre(&cx, &cy, &cz);
        EXPECT_EQ(cx, 17);
        EXPECT_EQ(cy, 15);
        EXPECT_EQ(cz, 13);
        EXPECT_EQ(owner.m_nWidthRL, 30);
        EXPECT_EQ(owner.m_nHeightRL, 26);
        EXPECT_EQ(owner.m_nWidthAP, 34);
        EXPECT_EQ(owner.m_nHeightAP, 26);
        EXPECT_EQ(owner.m_nWidthCC, 34);
        EXPECT_EQ(owner.m_nHeightCC, 30);

        // A second owner receives the cached images, so that a load which did nothing could not be
        // mistaken for the images built above.
        CPreviewProjections cached;
        CWorkerThreadRotateVolume loader;
        loader.m_App.szWorkupFolder = workup;
        loader.m_pOwner = &cached;
        for (int kind : {26, 27, 28}) {
            SCOPED_TRACE(kind);
            // The averaging flags are stored in the order of the kinds, so kind 26 takes entry 0
            // and kind 28 entry 2.
            const int average = c.average[kind - 26];
            const std::vector<short> expected = ReferencePreview(v, rotation, kind, average, -1024);
            const short* image = *owner.Buffer(kind);
            ASSERT_EQ(std::vector<short>(image, image + expected.size()), expected);
            // Guards against an empty comparison: two images holding nothing but the fill value
            // would also be equal.
            EXPECT_GT(std::count_if(expected.begin(), expected.end(), [](short s) { return s > 0; }), 50);
            // The job stored its projection; it loads back unchanged.
            int size[2];
            // The averaging flag is part of the file's name, so it must be the one the projection
            // was built with.
            ASSERT_TRUE(loader.LoadVOIFile(kind, average, false, size));
            const short* loaded = *cached.Buffer(kind);
            EXPECT_EQ(std::vector<short>(loaded, loaded + expected.size()), expected);
        }
    }
}

// Without a rotation the expected image can be worked out by hand: pixel (k, r) is the largest
// voxel at column 2k and row 2r over the slices 0, 2, ..., 16, and never less than the fill value.
TEST(PreviewProjections, UnrotatedAxialWorkingImageTakesEveryOtherVoxel)
{
    const TestVolume v = vx::test::MakeHead(24, 20, 18);
    CVolumeRotation rotation;
    // The job is driven directly here, so the centre is set by hand to half of 24 x 20 x 18.
    rotation.SetCentre(12, 10, 9);
    CWorkerThreadRotateVolume e;
    e.m_App = v.App();
    e.m_pRotation = &rotation;
    e.m_nViewKind = 26;
    e.m_nBoxX = 24, e.m_nBoxY = 20, e.m_nBoxZ = 18;
    e.m_nStep = 2;
    e.m_nOutSizeX = 12, e.m_nOutSizeY = 10, e.m_nOutSizeZ = 9;
    e.m_sFill = -1000;
    e.SetupFromRotation();
    // Enlarging to the working size itself changes nothing.
    std::vector<short> out(12 * 10);
    e.m_psOutput = out.data();
    e.m_nOutWidth = 12;
    e.m_nOutHeight = 10;
    ASSERT_TRUE(e.RenderRotatedView());
    for (int r = 0; r < 10; ++r) {
        for (int k = 0; k < 12; ++k) {
            const int x = 2 * k, y = 2 * r;
            int expected = -1000;
            // Positions on the outermost voxels of the volume keep the fill value. With even
            // positions this affects only the first column and row: k = 0 gives x = 0, while k =
            // 11 gives x = 22, which is still inside.
            if (x >= 1 && x <= 22 && y >= 1 && y <= 18) {
                for (int z = 0; z <= 16; z += 2)
                    expected = std::max<int>(expected, v.At(x, y, z));
            }
            ASSERT_EQ(out[r * 12 + k], expected) << k << "," << r;
        }
    }
}

// A projection of an earlier run is put into the cache before the job starts. Afterwards the file
// must be gone and the output buffer unchanged.
TEST(PreviewProjections, ACancelledJobLeavesNoProjectionInTheCache)
{
    const TestVolume v = vx::test::MakeHead(20, 20, 16);
    const QString workup = Workup();
    CVolumeRotation rotation;
    rotation.SetCentre(10, 10, 8);
    std::vector<short> out(20 * 20, 55);
    // The thread is created suspended, so that its fields and the stale file are complete before
    // it begins to run. DeleteWorkerThread disposes of the job once the wait has shown that it
    // ended.
    auto* job = new CWorkerThreadRotateVolume(WorkerThreadProc);
    ASSERT_TRUE(job->CreateThread(CREATE_SUSPENDED));
    job->m_App = v.App(0.4, false, workup);
    job->m_pRotation = &rotation;
    job->m_nViewKind = 26;
    job->m_nBoxX = 20, job->m_nBoxY = 20, job->m_nBoxZ = 16;
    job->m_nStep = 2;
    job->m_nOutSizeX = 10, job->m_nOutSizeY = 10, job->m_nOutSizeZ = 8;
    job->m_psOutput = out.data();
    job->m_nOutWidth = 20;
    job->m_nOutHeight = 20;
    // With a file known to exist beforehand, its absence at the end proves that the job removed
    // it, and not just that it wrote none.
    const std::vector<short> stale(4, 1);
    job->SaveVOIFile(26, 0, stale.data(), 2, 2);
    ASSERT_TRUE(QFile::exists(job->VOIFilePath(26, 0)));
    job->SetThreadPriority(THREAD_PRIORITY_ABOVE_NORMAL);
    job->ResumeThread();
    // The thread works with `rotation` and `out`, which live in this function, so it must have
    // ended before they are examined or destroyed.
    ASSERT_EQ(WaitForSingleObject(job->m_hThread, 10000), WAIT_OBJECT_0);
    EXPECT_FALSE(QFile::exists(job->VOIFilePath(26, 0)));
    EXPECT_EQ(out[0], 55);  // nothing was enlarged into the output
    DeleteWorkerThread(job);
}

TEST(PreviewProjections, CubicEnlargement)
{
    // A constant image stays constant, also at the missing-sample value.
    for (short value : {short(-32500), short(0), short(1234), short(32767)}) {
        // Going from 7 x 5 to 15 x 11 makes most output samples fall between source samples, so
        // the weights must add up to one. Values at or near the limits of short would show a
        // rounding that leaves the range.
        const std::vector<short> flat(7 * 5, value);
        std::vector<short> big(15 * 11, 0);
        ZoomPreviewImage(flat.data(), 7, 5, big.data(), 15, 11);
        EXPECT_TRUE(std::all_of(big.begin(), big.end(), [value](short s) { return s == value; })) << value;
    }
    // A ramp doubled in size: output x lies at source x / 2, and inside the image the cubic reproduces the ramp.
    std::vector<short> ramp(16 * 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 16; ++x)
            ramp[y * 16 + x] = static_cast<short>(-500 + 40 * x);
    std::vector<short> big(32 * 6);
    ZoomPreviewImage(ramp.data(), 16, 3, big.data(), 32, 6);
    // The three source rows are equal, so each output row must show the same ramp. Columns near
    // the left and right edges are left out, where the cubic lacks neighbours on one side.
    // Example: x = 5 lies at source 2.5, which gives -500 + 100 = -400.
    for (int y = 0; y < 6; ++y) {
        for (int x = 4; x < 28; ++x)
            EXPECT_EQ(big[y * 32 + x], std::lround(-500 + 40 * (x / 2.0))) << x;
    }
    // Nothing happens without an image or with an empty size.
    std::vector<short> untouched(4, 9);
    ZoomPreviewImage(nullptr, 2, 2, untouched.data(), 2, 2);
    ZoomPreviewImage(ramp.data(), 16, 3, untouched.data(), 0, 2);
    EXPECT_EQ(untouched[0], 9);
}

} // namespace
