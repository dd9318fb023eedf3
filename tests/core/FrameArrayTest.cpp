#include "core/FrameArray.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(FrameArray, HoldsPointersWithoutOwningThem)
{
    CFrameArray frames;
    EXPECT_EQ(frames.m_nBitsAllocated, 16);
    EXPECT_EQ(frames.GetCurrentFrame(), -1);
    short a[4] = {};
    short b[4] = {};
    EXPECT_EQ(frames.Add(a), 0);
    EXPECT_EQ(frames.Add(b), 1);
    EXPECT_EQ(frames.GetFrame(0), a);
    EXPECT_EQ(frames.GetFrame(1), b);
    EXPECT_EQ(frames.GetFrame(2), nullptr);   // index equal to the size
    EXPECT_EQ(frames.GetFrame(-1), nullptr);
    EXPECT_FALSE(frames.SetCurrentFrame(2));
    EXPECT_TRUE(frames.SetCurrentFrame(1));
    EXPECT_EQ(frames.GetCurrentFrame(), 1);

    frames.m_nFrameWidth = 2;
    frames.m_nFrameHeight = 2;
    EXPECT_EQ(frames.GetFrameSize(), std::make_pair(2, 2));
    CFrameArray copy = frames;  // the copy shares the frames
    EXPECT_EQ(copy.GetFrame(1), b);

    frames.RemoveAt(0);
    EXPECT_EQ(frames.GetFrame(0), b);
    frames.RemoveAll();
    EXPECT_TRUE(frames.IsEmpty());

    // DeleteAllFrames frees the owner's frames (ASan reports a leak or a bad free otherwise).
    CFrameArray owned;
    owned.Add(new short[16]);
    owned.Add(new short[16]);
    owned.DeleteAllFrames();
    EXPECT_EQ(owned.GetSize(), 0);
}

TEST(FrameData, MirrorsEveryFrameLeftToRight)
{
    short frame[6] = {1, 2, 3, 4, 5, 6};
    CFrameData work(3, 2);
    ASSERT_TRUE(work.HasWorkBuffer());
    ASSERT_TRUE(work.LoadFrame(frame));
    EXPECT_EQ(std::vector<short>(frame, frame + 6), (std::vector<short>{3, 2, 1, 6, 5, 4}));
    EXPECT_EQ(work.GetFrame(), frame);
    EXPECT_EQ(work.GetOutputWidth(), 3);
    EXPECT_EQ(work.GetOutputHeight(), 2);

    // The same work object serves the next frame; a null frame is refused.
    short second[6] = {-1, 0, 7, 8, 9, 10};
    ASSERT_TRUE(work.LoadFrame(second));
    EXPECT_EQ(std::vector<short>(second, second + 6), (std::vector<short>{7, 0, -1, 10, 9, 8}));
    EXPECT_FALSE(work.LoadFrame(nullptr));

    CFrameData empty;
    EXPECT_FALSE(empty.LoadFrame(frame));
}

TEST(CompareImages16, MeanDifferenceAndBlockDeviation)
{
    const int w = 20;
    const int h = 15;
    std::vector<short> a(w * h);
    for (int i = 0; i < w * h; ++i)
        a[i] = static_cast<short>((i % 2) * 10);  // mean exactly 5
    double r = -1;
    double m = -1;

    ASSERT_TRUE(CompareImages16(a.data(), a.data(), w, h, &r, &m));
    EXPECT_EQ(m, 0);
    EXPECT_EQ(r, 0);

    std::vector<short> b = a;
    for (short& v : b)
        v += 7;
    ASSERT_TRUE(CompareImages16(a.data(), b.data(), w, h, &r, &m));
    EXPECT_EQ(m, 7);
    EXPECT_EQ(r, 7);

    // One block (4 x 3 samples at block column 2, row 1) raised by 12 more: its deviation is 12 and the three
    // other kept blocks have 0, so r = sqrt(((12 - 7)^2 + 3 x 7^2) / 4). The mean moves by 12 x 12 / 300 = 0.48,
    // which the integer means drop.
    for (int y = 3; y < 6; ++y)
        for (int x = 8; x < 12; ++x)
            b[y * w + x] += 12;
    ASSERT_TRUE(CompareImages16(a.data(), b.data(), w, h, &r, &m));
    EXPECT_EQ(m, 7);
    EXPECT_DOUBLE_EQ(r, std::sqrt((25.0 + 3 * 49.0) / 4.0));

    // Differences wrap in 16 bits, as the difference image keeps them.
    std::vector<short> lowA(w * h, -32000);
    std::vector<short> highB(w * h, 32000);
    ASSERT_TRUE(CompareImages16(lowA.data(), highB.data(), w, h, &r, &m));
    EXPECT_EQ(m, 64000);
    EXPECT_EQ(r, 1536);  // block means 64000 - 65536, deviation -65536: (65536 - 64000)

    // Too small for blocks: every deviation counts as 0. Negative sizes fail and leave the outputs alone.
    short tiny[4] = {1, 2, 3, 4};
    short tinyB[4] = {4, 5, 6, 7};
    ASSERT_TRUE(CompareImages16(tiny, tinyB, 2, 2, &r, &m));
    EXPECT_EQ(m, 3);
    EXPECT_EQ(r, 3);
    r = m = -5;
    EXPECT_FALSE(CompareImages16(tiny, tinyB, -2, 2, &r, &m));
    EXPECT_EQ(r, -5);
    EXPECT_EQ(m, -5);

    EXPECT_EQ(MeanOfSamples16(tiny, 4), 2);
    const short negative[3] = {-1, -1, -2};
    EXPECT_EQ(MeanOfSamples16(negative, 3), -1);  // -4 / 3 truncated toward zero
}
