/*
 * Runs the image filter job and the zoom job on small images and compares their output with the
 * same filters called step by step, or with values known in advance. A job is set up through its
 * public members and then run either by calling Go on the test's own thread or as a real thread,
 * which is created suspended so that the fields are set before it reads them. The jobs work on raw
 * pointers into the test's vectors, so these must stay alive and keep their size until the run
 * ends.
 */
#include "platform/Sync.h"
#include "volume/ImageFilters.h"
#include "volume/WorkerThreadFilterImage.h"
#include "volume/WorkerThreadFilterZoom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using Image = std::vector<short>;

// Replaces the outside marker before filtering. It lies below the lowest noise value, -900, so a
// replaced sample stands out from its neighbours.
constexpr short kVolumeMin = -1000;
constexpr short kVolumeMax = 3000;

Image Noise(int w, int h, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> value(-900, 2500);
    Image image(static_cast<std::size_t>(w) * h);
    for (short& v : image)
        v = static_cast<short>(value(rng));
    return image;
}

void Prepare(CWorkerThreadFilterImage& job, Image& source, Image& output, int w, int h, int mode)
{
    job.m_psSource = source.data();
    job.m_nWidth = w;
    job.m_nHeight = h;
    job.m_psOutput = output.data();
    job.m_nOutWidth = w;  // same size: the zoom copies
    job.m_nOutHeight = h;
    job.m_nFilterMode = mode;
    job.m_sVolumeMin = kVolumeMin;
    job.m_sVolumeMax = kVolumeMax;
}

// The chain a mode names, step by step with the filters themselves.
Image Chain(Image image, int w, int h, int mode)
{
    // The marker has to go first, or the filters would blend it into the samples around it.
    std::replace(image.begin(), image.end(), OUTSIDE_SAMPLE, kVolumeMin);
    CImageFilters filters;
    filters.m_nKernelSize = 3;
    filters.m_sVolumeMin = kVolumeMin;
    filters.m_sVolumeMax = kVolumeMax;
    if (mode == 2)
        filters.SharpenMild(image.data(), w, h);
    // The mode is compared as a whole number, not as bits: 16 runs the unsharp mask, the hard
    // sharpening and CLAHE in this order, 8 leaves out the middle step, and 3 runs no filter
    // although it contains the bit of 2.
    if (mode == 8 || mode == 16)
        filters.UnsharpMask(image.data(), w, h, 3.0);
    if (mode == 4 || mode == 16)
        filters.SharpenHard(image.data(), w, h);
    if (mode == 8 || mode == 16)
        filters.ApplyClahe(image.data(), w, h);
    return image;
}

// Records what the zoom tells a window.
class RecordingWindow : public IZoomNotifyWindow {
public:
    BOOL HasWindow() const override { return m_bWindow; }
    void StartZoomTimer(UINT id, UINT ms) override { m_timers.push_back({id, ms}); }
    void SendZoomCommand(UINT id, UINT timeout) override { m_commands.push_back({id, timeout}); }

    BOOL m_bWindow = TRUE;
    std::vector<std::pair<UINT, UINT>> m_timers;
    std::vector<std::pair<UINT, UINT>> m_commands;
};

} // namespace

TEST(FilterWorkers, EachModeAppliesItsChainBeforeTheZoom)
{
    const int w = 24, h = 20;
    Image source = Noise(w, h, 5);
    source[3] = OUTSIDE_SAMPLE;
    source[w * 7 + 9] = OUTSIDE_SAMPLE;
    // Modes 3 and 0 name no filter, so they must give the same result as mode 1.
    for (int mode : {1, 2, 4, 8, 16, 3, 0}) {
        Image input = source;
        Image output(source.size(), 0);
        CWorkerThreadFilterImage job;
        Prepare(job, input, output, w, h, mode);
        job.Go();
        EXPECT_EQ(Chain(source, w, h, mode), output) << "mode " << mode;
        // The filters change the image they are given, so the job has to work on a copy of its own
        // when it is not synchronous.
        EXPECT_EQ(source, input) << "mode " << mode << " changed its source";
    }
    // Mode 1 only replaces the outside marker.
    Image expected = source;
    std::replace(expected.begin(), expected.end(), OUTSIDE_SAMPLE, kVolumeMin);
    EXPECT_EQ(expected, Chain(source, w, h, 1));
}

TEST(FilterWorkers, ForcedVerySharpAndSynchronousUse)
{
    const int w = 16, h = 12;
    const Image source = Noise(w, h, 9);
    Image input = source;
    Image output(source.size(), 0);
    CWorkerThreadFilterImage job;
    Prepare(job, input, output, w, h, 2);
    // The flag overrides the mode: 2 is set, but the chain of 16 must come out.
    job.m_bForceVerySharp = true;
    job.Go();
    EXPECT_EQ(Chain(source, w, h, 16), output);

    // Synchronous: the filtered image goes back into the source and nothing is zoomed.
    Image untouched(source.size(), 77);
    CWorkerThreadFilterImage plain;
    input = source;
    Prepare(plain, input, untouched, w, h, 4);
    plain.m_bSynchronous = true;
    plain.Go();
    EXPECT_EQ(Chain(source, w, h, 4), input);
    EXPECT_EQ(Image(source.size(), 77), untouched);
}

TEST(FilterWorkers, ClaheOfA510By300ImageRunsPaddedTo512By300AndIsCroppedBack)
{
    const int w = 510, h = 300, pw = 512;
    const Image source = Noise(w, h, 3);
    Image input = source;
    Image output(source.size(), 0);
    CWorkerThreadFilterImage job;
    Prepare(job, input, output, w, h, 8);
    job.Go();

    // Each row gets two zero columns on its right, while the height stays 300. The zeros take part
    // in the CLAHE, so the expected image has to be built with the same padding.
    Image padded(static_cast<std::size_t>(pw) * h, 0);
    Image sharpened = source;
    CImageFilters filters;
    filters.m_sVolumeMin = kVolumeMin;
    filters.m_sVolumeMax = kVolumeMax;
    // The unsharp mask runs at the real width; padding before it would let the zeros bleed into
    // the right edge.
    filters.UnsharpMask(sharpened.data(), w, h, 3.0);
    for (int y = 0; y < h; ++y)
        std::copy_n(sharpened.begin() + y * w, w, padded.begin() + y * pw);
    filters.ApplyClahe(padded.data(), pw, h);
    Image expected(source.size());
    // Cropping changes the row stride from 512 to 510: column 5 of row 2 moves from index 1029 to
    // 1025.
    for (int y = 0; y < h; ++y)
        std::copy_n(padded.begin() + y * pw, w, expected.begin() + y * w);
    EXPECT_EQ(expected, output);
}

TEST(FilterWorkers, RunsAsAThreadAndZoomsToTheOutputSize)
{
    const int w = 20, h = 10;
    Image source(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            source[y * w + x] = static_cast<short>(40 * x + 7 * y - 500);
    Image output(static_cast<std::size_t>(4) * w * h, 0);
    auto* job = new CWorkerThreadFilterImage(WorkerThreadProc);
    ASSERT_TRUE(job->CreateThread(CREATE_SUSPENDED));
    Prepare(*job, source, output, w, h, 1);
    job->m_nOutWidth = 2 * w;
    job->m_nOutHeight = 2 * h;
    job->SetThreadPriority(THREAD_PRIORITY_NORMAL);
    job->ResumeThread();
    // The thread must have ended before the job is read or deleted. By then it has to have let go
    // of its inner zoom, which the null m_pZoom shows.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(job->m_hThread, 20000));
    EXPECT_EQ(nullptr, job->m_pZoom.load());
    DeleteWorkerThread(job);
    // At twice the size, source sample (x, y) lands on (2x, 2y): column 3 of row 2, index 43 with
    // value -366, is found again at 4 * 40 + 6 = 166. Samples in between are not checked.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(source[y * w + x], output[(2 * y) * 2 * w + 2 * x]);
}

TEST(FilterWorkers, ACancelledJobWritesNothing)
{
    const int w = 12, h = 8;
    Image source = Noise(w, h, 1);
    Image output(source.size(), 55);
    auto* job = new CWorkerThreadFilterImage(WorkerThreadProc);
    ASSERT_TRUE(job->CreateThread(CREATE_SUSPENDED));
    Prepare(*job, source, output, w, h, 16);
    // The raised priority is the only cancel signal this job gets; the run that has to finish sets
    // the normal one. It is set before the thread resumes, so the job finds it before it can write
    // output.
    job->SetThreadPriority(THREAD_PRIORITY_ABOVE_NORMAL);
    job->ResumeThread();
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(job->m_hThread, 20000));
    DeleteWorkerThread(job);
    EXPECT_EQ(Image(source.size(), 55), output);

    // Missing buffers or sizes: no output either.
    CWorkerThreadFilterImage plain;
    Prepare(plain, source, output, w, h, 1);
    plain.m_nOutWidth = 0;
    plain.Go();
    // Restores the width, so that the null source alone has to stop the second run.
    plain.m_nOutWidth = w;
    plain.m_psSource = nullptr;
    plain.Go();
    EXPECT_EQ(Image(source.size(), 55), output);
}

TEST(FilterWorkers, ZoomTellsTheTmjScreenOrElseTheWindowThatAsked)
{
    const Image source(4 * 4, 100);
    Image output(8 * 8, 0);
    RecordingWindow tmj;
    RecordingWindow asker;
    struct Case {
        const char* name;
        bool tmjOpen, tmjWindow, notify, noMessage;
        size_t timers, commands;
    };
    // At most one window is told: the TMJ screen by a timer if it is open and has its window,
    // otherwise the asker by a command. With m_bNotify off, even an open screen hears nothing.
    const Case cases[] = {
        {"TMJ screen open", true, true, true, false, 1, 0},
        {"TMJ screen without its window", true, false, true, false, 0, 1},
        {"no TMJ screen", false, true, true, false, 0, 1},
        {"no message", false, true, true, true, 0, 0},
        {"no notification", true, true, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        // New objects drop the records of the previous case and set m_bWindow back to TRUE, so the
        // case's own value has to be assigned after this.
        tmj = RecordingWindow();
        asker = RecordingWindow();
        tmj.m_bWindow = c.tmjWindow;
        g_pTMJDialog = c.tmjOpen ? &tmj : nullptr;
        CWorkerThreadFilterZoom zoom;
        // The source is a const object, so the cast holds only as long as the zoom just reads it.
        zoom.m_psSource = const_cast<short*>(source.data());
        zoom.m_nWidth = zoom.m_nHeight = 4;
        zoom.m_psOutput = output.data();
        zoom.m_nOutWidth = zoom.m_nOutHeight = 8;
        zoom.m_pNotifyWnd = &asker;
        zoom.m_nWindowIndex = 7;
        zoom.m_bNotify = c.notify;
        zoom.m_bNoMessage = c.noMessage;
        zoom.Go();
        EXPECT_EQ(c.timers, tmj.m_timers.size()) << c.name;
        EXPECT_EQ(c.commands, asker.m_commands.size()) << c.name;
        if (!tmj.m_timers.empty()) {
            EXPECT_EQ((std::pair<UINT, UINT>{3007, 25}), tmj.m_timers[0]);
        }
        if (!asker.m_commands.empty()) {
            EXPECT_EQ((std::pair<UINT, UINT>{6249, 1000}), asker.m_commands[0]);
        }
        // An even image stays even when zoomed, and it is expected whether or not a window is
        // told.
        EXPECT_EQ(Image(8 * 8, 100), output) << c.name;
    }
    // The global points at a local of this test, so it must be cleared before that window goes out
    // of scope. The loop uses no ASSERT, which could return before this line.
    g_pTMJDialog = nullptr;
}
