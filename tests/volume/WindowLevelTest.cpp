/*
 * Checks the conversion of 16-bit samples to grey display pixels against worked values and against
 * RuleStep, a plain restatement of the rule in floating point. WindowLevelStep gives the grey of
 * one sample and ApplyWindowLevel fills a whole image; both must agree with the rule.
 * ApplyViewWindowLevel finds the window and level by the slot's mode and jaw and asks for a reset
 * first when the window is too small. CWorkerThreadWL does one conversion each time its start
 * event is set and reports through its done event.
 */
#include "platform/Sync.h"
#include "volume/WindowLevel.h"
#include "volume/WorkerThreadWL.h"
#include "volume/study/ViewWindowLevel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The rule word for word: base as a 16-bit value, the double quotient truncated to int32, then the two limits.
int RuleStep(short v, short w, short l)
{
    // The division drops the fraction towards zero, so window 255 at level 0 gives base -127. A
    // result outside 16 bits wraps around.
    const short base = static_cast<short>(l - w / 2);
    // w must not be 0 here. With window 4000 and level 1000 the base is -1000: sample -984 gives
    // 16 x 256 / 4000 = 1.024, step 1, and -985 gives 0.96, step 0.
    int g = static_cast<int>(std::trunc((v - base) * 256.0 / w));
    if (g >= 255)
        g = 255;
    if (g <= 0)
        g = 0;
    return g;
}

std::vector<BYTE> Convert(const std::vector<short>& samples, short w, short l, int bytes, const BYTE* table = nullptr)
{
    std::vector<BYTE> display(samples.size() * bytes + 8, 0xEE);  // 8 canary bytes after the image
    EXPECT_TRUE(ApplyWindowLevel(samples.data(), static_cast<int>(samples.size()), 1, display.data(), bytes, w, l,
                                 table));
    return display;
}

} // namespace

TEST(WindowLevel, TableOfTheRule)
{
    struct Case {
        short window, level, sample;
        int grey;
    };
    // The rows sit at the edges of the rule. For window 255 at level 0, sample 127 gives 254 x 256
    // / 255 = 254.996, step 254, and 128 gives 256, cut to 255. Window 1 has nothing between black
    // and white: its base is the level itself, and the next sample already gives 256.
    const Case cases[] = {
        {4000, 1000, -1000, 0},   {4000, 1000, 1000, 128},  {4000, 1000, 2999, 255},  {4000, 1000, 3000, 255},
        {4000, 1000, 2998, 255},  {4000, 1000, -1001, 0},   {4000, 1000, -984, 1},    {4000, 1000, -985, 0},
        {255, 0, -127, 0},        {255, 0, -126, 1},        {255, 0, 128, 255},       {255, 0, 127, 254},
        {256, 0, -128, 0},        {256, 0, -127, 1},        {256, 0, 127, 255},       {256, 10, 137, 255},
        {4000, 1000, 3999, 255},  {2500, 400, -850 + 2499, 255}, {32000, 1700, -32768, 0}, {32000, 1700, 32767, 255},
        {2, 0, -1, 0},            {2, 0, 0, 128},           {1, 5, 5, 0},             {1, 5, 6, 255},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.grey, WindowLevelStep(c.sample, c.window, c.level))
            << "W " << c.window << " L " << c.level << " v " << c.sample;
        EXPECT_EQ(c.grey, Convert({c.sample}, c.window, c.level, 4)[0]);
    }
    EXPECT_EQ(-127, WindowLevelBase(255, 0));
    EXPECT_EQ(-1000, WindowLevelBase(4000, 1000));
    // The exact base is 32767 + 16384 = 49151, which wraps to -16385.
    EXPECT_EQ(static_cast<short>(32767 - (-32768) / 2 - 65536), WindowLevelBase(-32768, 32767));  // held as 16 bits
}

TEST(WindowLevel, EverySampleValueFollowsTheRuleForManyWindows)
{
    std::vector<short> all(65536);
    for (int i = 0; i < 65536; ++i)
        all[i] = static_cast<short>(i - 32768);
    // Negative windows turn the ramp round: window -300 at level 0 has base 150, so sample 0 gives
    // -150 x 256 / -300 = 128, samples above 150 are black and those from -150 down are white.
    const short windows[] = {1, 2, 3, 7, 255, 256, 257, 1000, 2200, 2999, 4000, 4700, 32000, 32767, -1, -300, -4000};
    const short levels[] = {-32768, -1200, 0, 350, 1100, 32767};
    for (short w : windows) {
        for (short l : levels) {
            const std::vector<BYTE> display = Convert(all, w, l, 4);
            for (int i = 0; i < 65536; ++i) {
                if (display[4 * i] != RuleStep(all[i], w, l)) {
                    ADD_FAILURE() << "W " << w << " L " << l << " v " << all[i] << ": " << int(display[4 * i])
                                  << " instead of " << RuleStep(all[i], w, l);
                    break;
                }
            }
        }
    }
    // A window of 0 (which the rule cannot divide by): black up to base, white above it.
    EXPECT_EQ(0, WindowLevelStep(300, 0, 300));
    EXPECT_EQ(255, WindowLevelStep(301, 0, 300));
    EXPECT_EQ(0, WindowLevelStep(-32768, 0, 300));
    const std::vector<BYTE> display = Convert({299, 300, 301}, 0, 300, 3);
    EXPECT_EQ(0, display[3]);
    EXPECT_EQ(255, display[6]);
}

TEST(WindowLevel, PixelBytesAndLookupTable)
{
    const std::vector<short> samples = {-1000, 1000, 3000};
    const std::vector<BYTE> four = Convert(samples, 4000, 1000, 4);
    // The bytes of a pixel all get the same grey, the fourth included. Sample 3000 gives 4000 x
    // 256 / 4000 = 256 and is cut to 255.
    const BYTE expected4[] = {0, 0, 0, 0, 128, 128, 128, 128, 255, 255, 255, 255};
    EXPECT_EQ(0, std::memcmp(expected4, four.data(), sizeof expected4));
    EXPECT_EQ(std::vector<BYTE>(8, 0xEE), std::vector<BYTE>(four.end() - 8, four.end()));

    const std::vector<BYTE> three = Convert(samples, 4000, 1000, 3);
    const BYTE expected3[] = {0, 0, 0, 128, 128, 128, 255, 255, 255};
    EXPECT_EQ(0, std::memcmp(expected3, three.data(), sizeof expected3));
    EXPECT_EQ(std::vector<BYTE>(8, 0xEE), std::vector<BYTE>(three.end() - 8, three.end()));

    BYTE inverted[256];
    for (int i = 0; i < 256; ++i)
        inverted[i] = static_cast<BYTE>(255 - i);
    // The table is applied to the finished step: 128 comes out as 255 - 128 = 127.
    const std::vector<BYTE> through = Convert(samples, 4000, 1000, 4, inverted);
    EXPECT_EQ(255, through[0]);
    EXPECT_EQ(127, through[4]);
    EXPECT_EQ(0, through[8]);

    // No buffer, no size or another pixel size: nothing converted.
    std::vector<BYTE> display(16, 0xEE);
    EXPECT_FALSE(ApplyWindowLevel(nullptr, 3, 1, display.data(), 4, 4000, 1000, nullptr));
    EXPECT_FALSE(ApplyWindowLevel(samples.data(), 3, 1, nullptr, 4, 4000, 1000, nullptr));
    EXPECT_FALSE(ApplyWindowLevel(samples.data(), 0, 1, display.data(), 4, 4000, 1000, nullptr));
    EXPECT_FALSE(ApplyWindowLevel(samples.data(), 3, 1, display.data(), 2, 4000, 1000, nullptr));
    EXPECT_EQ(std::vector<BYTE>(16, 0xEE), display);
}

TEST(WindowLevel, PreviewFormResetsAWindowBelowTwoFirst)
{
    std::vector<ViewWindowLevel> levels(VIEW_SLOT_COUNT, ViewWindowLevel{});
    std::vector<ViewModeRecord> modes(VIEW_SLOT_COUNT, ViewModeRecord{0, 0, 0});
    modes[26] = {VIEW_MODE_MIP, VIEW_JAW_MANDIBLE, 26};
    modes[27] = {VIEW_MODE_RADIOGRAPH, VIEW_JAW_BOTH, 27};
    levels[27].Pair(1, 2) = {4000, 1000};
    const std::vector<short> samples = {-1000, 1000};
    std::vector<BYTE> display(8, 0);
    std::vector<int> resets;
    // The callback writes the new pair into the same array the conversion uses, so the pair must
    // be read only after this call.
    auto reset = [&](int slot) {
        resets.push_back(slot);
        levels[slot].Pair(modes[slot].nMode, modes[slot].nJaw) = {4500, 1100};
    };

    EXPECT_TRUE(ApplyViewWindowLevel(levels.data(), modes.data(), 27, samples.data(), 2, 1, display.data(), 4,
                                     nullptr, reset));
    EXPECT_TRUE(resets.empty());
    EXPECT_EQ(128, display[4]);

    levels[26].Pair(0, 0) = {1, 300};
    EXPECT_TRUE(ApplyViewWindowLevel(levels.data(), modes.data(), 26, samples.data(), 2, 1, display.data(), 4,
                                     nullptr, reset));
    EXPECT_EQ(std::vector<int>{26}, resets);
    // Window 4500 at level 1100 has base -1150, so sample 1000 gives 2150 x 256 / 4500, step 122;
    // the old pair of 1 and 300 would have given 255.
    EXPECT_EQ(RuleStep(1000, 4500, 1100), display[4]);

    modes[28] = {3, 0, 28};  // a mode that names no pair (a damaged status file)
    EXPECT_FALSE(ApplyViewWindowLevel(levels.data(), modes.data(), 28, samples.data(), 2, 1, display.data(), 4,
                                      nullptr, reset));
    EXPECT_FALSE(ApplyViewWindowLevel(levels.data(), modes.data(), 49, samples.data(), 2, 1, display.data(), 4,
                                      nullptr, reset));
}

TEST(WindowLevel, WorkerConvertsOnePassPerStartWithTheSlotsPair)
{
    std::vector<ViewWindowLevel> levels(VIEW_SLOT_COUNT, ViewWindowLevel{});
    levels[30].Pair(1, 2) = {4000, 1000};
    const std::vector<short> samples = {-1000, 1000, 3000};
    std::vector<BYTE> display(12, 0xEE);

    auto* worker = new CWorkerThreadWL(WorkerThreadProc);
    ASSERT_TRUE(worker->CreateThread(CREATE_SUSPENDED));
    // The done event is already set before the first pass, so the owner resets it before a start;
    // otherwise its wait would return at once, before the new image is ready.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(worker->m_hDoneEvent, 0));  // idle
    worker->m_pWindowLevels = levels.data();
    worker->m_nViewSlot = 30;
    worker->m_nMode = 1;
    worker->m_nJaw = 2;
    worker->m_psSource = samples.data();
    worker->m_pDisplay = display.data();
    worker->m_nWidth = 3;
    worker->m_nHeight = 1;
    worker->m_nBytesPerPixel = 4;
    // A start given before the thread first waits is not lost.
    ResetEvent(worker->m_hDoneEvent);
    SetEvent(worker->m_hStartEvent);
    worker->ResumeThread();
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(worker->m_hDoneEvent, 20000));
    EXPECT_EQ(4000, worker->m_sWindow);
    EXPECT_EQ(1000, worker->m_sLevel);
    EXPECT_EQ((std::vector<BYTE>{0, 0, 0, 0, 128, 128, 128, 128, 255, 255, 255, 255}), display);

    // The pair is read again at the next start: with base 1000, sample 1000 is now black and 3000
    // reaches 256, cut to 255.
    levels[30].Pair(1, 2) = {2000, 2000};
    ResetEvent(worker->m_hDoneEvent);
    SetEvent(worker->m_hStartEvent);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(worker->m_hDoneEvent, 20000));
    EXPECT_EQ(0, display[4]);
    EXPECT_EQ(255, display[8]);

    // The raised priority is the order to stop, and the start event wakes the waiting thread to
    // notice it. With the event first, the worker could run one more pass and go back to waiting.
    worker->SetThreadPriority(THREAD_PRIORITY_ABOVE_NORMAL);
    SetEvent(worker->m_hStartEvent);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(worker->m_hThread, 20000));
    DeleteWorkerThread(worker);

    CWorkerThreadWL plain;  // no events: Go returns at once
    EXPECT_EQ(INVALID_HANDLE_VALUE, plain.m_hStartEvent);
    plain.Go();
}
