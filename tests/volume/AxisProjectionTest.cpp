/*
 * Checks the projection of a volume along one of its axes against slower reference calculations.
 * The first test calls ProjectAlongAxis directly and compares each pixel with a plain loop over
 * its voxels, and the second checks that a stop request leaves the output untouched. The last one
 * sets up the whole rotation engine without any rotation and hands it to a check against its own
 * ray walk. Output that must not be written is recognised by the value 77 it was filled with
 * beforehand.
 */
#include "ViewChecks.h"

#include "volume/AxisProjection.h"
#include "volume/VolumeRotation.h"
#include "volume/WorkerThreadRotateVolume.h"

#include <gtest/gtest.h>

#include <vector>

using vx::test::TestVolume;

namespace {

// Values over the whole 16-bit range with missing samples (-32500) scattered through.
short Mixed(int x, int y, int z)
{
    // About one voxel in thirteen is missing, for example (0, 0, 0) and (2, 1, 0), where 2 * 5 + 1
    // * 3 = 13.
    if ((x * 5 + y * 3 + z * 7) % 13 == 0)
        return static_cast<short>(-32500);
    // The values run from -32700 to -32700 + 96 * 670 = 31620, so the cast loses nothing. Real
    // samples can lie below the missing value, so code that treated everything up to -32500 as
    // missing would be caught.
    return static_cast<short>(-32700 + ((x * 31 + y * 17 + z * 13) % 97) * 670);
}

// The reduction against a loop over each pixel's voxels: every ray axis, steps up and down and of several voxels,
// columns read in a run, backwards, with gaps and every other voxel, maximum (with a fill above and below -32500) and
// mean, on one thread and on three.
TEST(AxisProjection, EqualsTheLoopOverEachPixelsVoxels)
{
    // The three sizes differ, so mixing up two axes changes the result.
    const TestVolume v(13, 11, 9, Mixed);
    const int size[3] = {13, 11, 9};
    // Image column and row axes per ray axis.
    const int layout[3][2] = {{1, 2}, {0, 2}, {0, 1}};
    struct Along {
        int first, count, step;
    };
    struct Columns {
        const char* name;
        int first, stride, gapEvery;   // voxel of column k: first + k stride, -1 where k % gapEvery == gapEvery - 1
    };
    // With nine columns, the run reads voxels 1 to 9 and the backwards kind 8 down to 0. The gaps
    // are columns 2, 5 and 8. Every other voxel runs off the volume, so its last columns have no
    // voxel either.
    const Columns columnKinds[] = {{"run", 1, 1, 0}, {"backwards", 8, -1, 0}, {"gaps", 0, 1, 3}, {"every other", 0, 2, 0}};
    for (int axis = 0; axis < 3; ++axis) {
        const int n = size[axis];
        // All of these stay inside the volume. For n = 13 they read voxels 0 to 11, 11 down to 2,
        // then 1, 3, 5, 7, 9, and finally 12, 9, 6.
        const Along alongs[] = {{0, n - 1, 1}, {n - 2, n - 3, -1}, {1, (n - 2) / 2, 2}, {n - 1, 3, -3}};
        for (const Along& along : alongs) {
            for (const Columns& kind : columnKinds) {
                for (int average : {0, 1}) {
                    // A maximum starts from the fill value. With -1000 it hides lower samples,
                    // while -32768 lies below every sample and lets each one count.
                    for (short fill : {short(-1000), short(-32768)}) {
                        for (int threads : {1, 3}) {
                            SCOPED_TRACE(testing::Message() << "axis " << axis << " first " << along.first << " step "
                                                            << along.step << " columns " << kind.name << " mean "
                                                            << average << " fill " << fill << " threads " << threads);
                            const int across = layout[axis][0];
                            const int down = layout[axis][1];
                            const int width = 9;
                            // Two extra rows leave one row without a voxel at the top and one at
                            // the bottom.
                            const int height = size[down] + 2;
                            std::vector<int> columnVoxel(width, -1);
                            for (int k = 0; k < width; ++k) {
                                const int voxel = kind.first + k * kind.stride;
                                const bool gap = kind.gapEvery && k % kind.gapEvery == kind.gapEvery - 1;
                                if (!gap && voxel >= 0 && voxel < size[across])
                                    columnVoxel[k] = voxel;
                            }
                            // Rows: none above and below the volume, the voxels top down otherwise, one left out.
                            std::vector<int> rowVoxel(height, -1);
                            // Row 1 reads the last voxel and row size[down] reads voxel 0, so the
                            // image is upside down compared with the volume. Row 3 is left out to
                            // put a hole between filled rows.
                            for (int r = 1; r + 1 < height; ++r)
                                rowVoxel[r] = r == 3 ? -1 : size[down] - r;
                            std::vector<short> out(static_cast<std::size_t>(width) * height, 77);
                            vx::reslice::AxisProjection job;
                            job.slices = v.pointers.data();
                            job.columns = v.columns;
                            job.axis = axis;
                            job.first = along.first;
                            job.count = along.count;
                            job.step = along.step;
                            job.columnVoxel = columnVoxel.data();
                            job.rowVoxel = rowVoxel.data();
                            job.width = width;
                            job.height = height;
                            job.output = out.data();
                            job.fill = fill;
                            job.average = average != 0;
                            // The callback is the stop request. It answers false here, so the
                            // projection must run to its end and return true.
                            ASSERT_TRUE(vx::reslice::ProjectAlongAxis(job, threads, [] { return false; }));
                            long mismatches = 0;
                            for (int r = 0; r < height; ++r) {
                                for (int k = 0; k < width; ++k) {
                                    // A pixel whose column or row has no voxel must keep its 77,
                                    // not receive the fill value.
                                    int expected = 77;
                                    if (columnVoxel[k] >= 0 && rowVoxel[r] >= 0) {
                                        // The fill takes part in the maximum only. A ray with
                                        // nothing but missing samples therefore gives the fill
                                        // value.
                                        int best = fill;
                                        long long sum = 0, kept = 0;
                                        for (int i = 0; i < along.count; ++i) {
                                            int p[3];
                                            p[axis] = along.first + i * along.step;
                                            p[across] = columnVoxel[k];
                                            p[down] = rowVoxel[r];
                                            const short s = v.At(p[0], p[1], p[2]);
                                            if (s == OUTSIDE_SAMPLE)
                                                continue;
                                            best = std::max<int>(best, s);
                                            sum += s;
                                            ++kept;
                                        }
                                        // The mean divides by the samples kept, not by the ray's
                                        // length, and the cast cuts towards zero: a sum of -7 over
                                        // 2 samples gives -3. If all samples are missing the pixel
                                        // is left at 77.
                                        if (!average)
                                            expected = best;
                                        else if (kept)
                                            expected = static_cast<int>(static_cast<double>(sum) / kept);
                                    }
                                    // Mismatches are counted and checked once per combination, so
                                    // a broken case gives one failure and not one per pixel.
                                    mismatches += out[static_cast<std::size_t>(r) * width + k] != expected;
                                }
                            }
                            EXPECT_EQ(mismatches, 0);
                        }
                    }
                }
            }
        }
    }
}

TEST(AxisProjection, StopsWhenAsked)
{
    const TestVolume v(8, 8, 8, Mixed);
    std::vector<int> voxels = {1, 2, 3, 4, 5, 6};
    std::vector<short> out(36, 77);
    vx::reslice::AxisProjection job;
    job.slices = v.pointers.data();
    job.columns = 8;
    job.count = 6;
    job.columnVoxel = voxels.data();
    job.rowVoxel = voxels.data();
    job.width = 6;
    job.height = 6;
    job.output = out.data();
    // The callback asks to stop from the first call on. The result must be false, and no pixel may
    // have been written.
    EXPECT_FALSE(vx::reslice::ProjectAlongAxis(job, 2, [] { return true; }));
    EXPECT_EQ(out, std::vector<short>(36, 77));
}

// Unrotated views through the engine against its ray-by-ray walk (ProjectRay per pixel): every view kind, steps 1 to
// 3, odd sizes, sampling boxes smaller than the volume or reaching past its edges, the axial slab limit, maximum
// and mean, one thread and three.
TEST(AxisProjection, UnrotatedEngineViewsEqualTheRayByRayWalk)
{
    const TestVolume v = vx::test::MakeHead(31, 27, 23);
    // The same volume is offered through a second set of slice pointers, which the three-thread
    // runs use.
    const vx::test::OneBlockVolume oneBlock(v);
    struct Box {
        const char* name;
        int centre[3];
        int box[3];
        // The thickness matters together with the limit flag, which only the last box sets.
        double thickness;
        bool limit;
    } boxes[] = {
        {"whole", {15, 13, 11}, {31, 27, 23}, 0.4, false},
        {"inside", {14, 12, 10}, {20, 17, 15}, 0.4, false},
        {"past the edges", {8, 20, 6}, {31, 27, 23}, 0.4, false},
        {"axial slab", {15, 13, 11}, {31, 27, 23}, 10.0, true},
    };
    for (const Box& b : boxes) {
        for (int kind : {26, 27, 28, 31}) {
            for (int step : {1, 2, 3}) {
                for (int average : {0, 1}) {
                    for (int threads : {1, 3}) {
                        SCOPED_TRACE(testing::Message() << b.name << " kind " << kind << " step " << step << " mean "
                                                        << average << " threads " << threads);
                        // Only the centre is set, so the view stays unrotated. The engine keeps a
                        // pointer to this object, which is declared first and so outlives it.
                        CVolumeRotation rotation;
                        rotation.SetCentre(b.centre[0], b.centre[1], b.centre[2]);
                        CWorkerThreadRotateVolume e;
                        e.m_App = v.App(b.thickness, b.limit);
                        if (threads == 3)
                            e.m_App.ppSlices = oneBlock.pointers.data();
                        e.m_pRotation = &rotation;
                        e.m_nViewKind = kind;
                        e.m_nBoxX = b.box[0];
                        e.m_nBoxY = b.box[1];
                        e.m_nBoxZ = b.box[2];
                        e.m_nStep = step;
                        // The division drops the remainder: at step 2 the volume of 31 x 27 x 23
                        // gives 15 x 13 x 11, at step 3 it gives 10 x 9 x 7.
                        e.m_nOutSizeX = v.columns / step;
                        e.m_nOutSizeY = v.rows / step;
                        e.m_nOutSizeZ = v.slices / step;
                        e.m_bAverage = average;
                        // The fill value changes along with the thread count, which spares another
                        // loop. A failure in only one of the thread counts can therefore come from
                        // the fill or from the slice pointers as well.
                        e.m_sFill = threads == 1 ? -1000 : -32768;
                        e.m_nRowThreads = threads;
                        e.SetupFromRotation();
                        vx::test::ExpectViewAsTheRayWalk(e);
                    }
                }
            }
        }
    }
}

} // namespace
