/*
 * Checks the design of low-pass taps and the filter that applies them to blocks of samples.
 * FirLowpass fills a caller's array, which FirFilter::Init then takes before Filter may run. The
 * filter carries its past inputs from one block to the next, so the way a signal is cut into
 * blocks must not change the output. Both report refusals through a status value.
 */
#include "platform/imaging/Fir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>
#include <vector>

using vx::imaging::FirFilter;
using vx::imaging::FirLowpass;
using vx::imaging::FirWindow;

// The table holds the first ten of 20 symmetric taps, rounded to six places, hence the tolerance
// of 1e-4. They add up to 0.500001, so both halves together give the gain of 1 checked at the end.
TEST(Fir, OptimalBlackmanLowpassHasTheKnownTapsAndUnitGain)
{
    const double half[10] = {0, 0, 0.001164, 0.006427, 0.018943, 0.040176, 0.068521, 0.099154, 0.125277, 0.140339};
    double taps[20];
    ASSERT_EQ(vx::imaging::FirOk, FirLowpass(0.01, taps, 20, FirWindow::OptimalBlackman, true));
    for (int i = 0; i < 10; ++i) {
        EXPECT_NEAR(half[i], taps[i], 1e-4) << i;
        EXPECT_NEAR(half[i], taps[19 - i], 1e-4) << 19 - i;
    }
    EXPECT_NEAR(1.0, std::accumulate(taps, taps + 20, 0.0), 1e-12);
}

TEST(Fir, EveryWindowIsSymmetricNormalisesToUnitGainAndHasItsShape)
{
    for (FirWindow w : {FirWindow::Rectangle, FirWindow::Triangle, FirWindow::OptimalBlackman, FirWindow::Hamming,
                        FirWindow::Hann}) {
        // Five is the shortest length used here, as four is refused below; 20 has no centre tap
        // and 21 has one.
        for (int n : {5, 20, 21}) {
            std::vector<double> taps(n);
            ASSERT_EQ(vx::imaging::FirOk, FirLowpass(0.2, taps.data(), n, w, true));
            EXPECT_NEAR(1.0, std::accumulate(taps.begin(), taps.end(), 0.0), 1e-12);
            for (int i = 0; i < n; ++i)
                EXPECT_NEAR(taps[i], taps[n - 1 - i], 1e-15) << static_cast<int>(w) << " " << n << " " << i;
        }
    }
    // Without normalisation the centre tap of an odd-length design is 2 f times the window's peak of 1, and the
    // windows that vanish at the ends give end taps of 0 while the rectangle and Hamming ones do not.
    double taps[21];
    ASSERT_EQ(vx::imaging::FirOk, FirLowpass(0.2, taps, 21, FirWindow::Hann, false));
    // Tap 10 is the centre of 21 taps, and 2 x 0.2 = 0.4.
    EXPECT_NEAR(0.4, taps[10], 1e-12);
    EXPECT_NEAR(0.0, taps[0], 1e-15);
    ASSERT_EQ(vx::imaging::FirOk, FirLowpass(0.2, taps, 21, FirWindow::Triangle, false));
    EXPECT_NEAR(0.0, taps[0], 1e-15);
    EXPECT_NEAR(0.4, taps[10], 1e-12);
    ASSERT_EQ(vx::imaging::FirOk, FirLowpass(0.2, taps, 21, FirWindow::Hamming, false));
    // Tap 0 lies ten places before the centre, where the Hamming window weighs 0.54 - 0.46 = 0.08.
    EXPECT_NEAR(0.08 * std::sin(2.0 * std::numbers::pi * 0.2 * -10.0) / (std::numbers::pi * -10.0), taps[0], 1e-15);
    ASSERT_EQ(vx::imaging::FirOk, FirLowpass(0.2, taps, 21, FirWindow::Rectangle, false));
    // Tap 13 lies three places after the centre. The rectangle weighs it with 1, so the plain sine
    // quotient is left.
    EXPECT_NEAR(std::sin(2.0 * std::numbers::pi * 0.2 * 3.0) / (std::numbers::pi * 3.0), taps[13], 1e-15);
}

TEST(Fir, RefusalsLeaveTheTapsUntouched)
{
    struct Case {
        double cutoff;
        int count;
        int status;
    };
    // The cutoff must lie strictly between 0 and 0.5. NaN needs its own case because every ordered
    // comparison with it is false.
    const Case cases[] = {
        {0.01, 4, vx::imaging::FirBadTapCount}, {0.01, 0, vx::imaging::FirBadTapCount},
        {0.0, 20, vx::imaging::FirBadCutoff},   {0.5, 20, vx::imaging::FirBadCutoff},
        {-0.1, 20, vx::imaging::FirBadCutoff},  {std::nan(""), 20, vx::imaging::FirBadCutoff},
    };
    for (const Case& c : cases) {
        // The array keeps 20 values of 7 whatever count is passed, so a write before the refusal
        // would show.
        std::vector<double> taps(20, 7.0);
        EXPECT_EQ(c.status, FirLowpass(c.cutoff, taps.data(), c.count, FirWindow::Hann, true)) << c.cutoff << " " << c.count;
        EXPECT_EQ(std::vector<double>(20, 7.0), taps);
    }
    double taps[5];
    // A cutoff just below the limit and the count of five are both accepted. This call also fills
    // the taps used further down.
    EXPECT_EQ(vx::imaging::FirOk, FirLowpass(0.49, taps, 5, FirWindow::Hann, true));
    EXPECT_EQ(vx::imaging::FirBadArgument, FirLowpass(0.1, nullptr, 5, FirWindow::Hann, true));
    EXPECT_EQ(vx::imaging::FirBadArgument, FirLowpass(0.1, taps, 5, static_cast<FirWindow>(7), true));
    // A filter without Init has no taps and must refuse to run.
    FirFilter unset;
    EXPECT_EQ(vx::imaging::FirBadArgument, unset.Filter(taps, taps, 5));
}

TEST(Fir, AnImpulseGivesTheTapsAndTwoBlocksEqualOneLongBlock)
{
    double taps[20];
    ASSERT_EQ(vx::imaging::FirOk, FirLowpass(0.01, taps, 20, FirWindow::OptimalBlackman, true));

    // Twenty samples return the taps in order; the five after them must be exactly 0, since the
    // impulse has then left the delay line.
    std::vector<double> impulse(25, 0.0);
    impulse[0] = 1.0;
    FirFilter f;
    ASSERT_EQ(vx::imaging::FirOk, f.Init(taps, 20));
    std::vector<double> response(impulse.size());
    ASSERT_EQ(vx::imaging::FirOk, f.Filter(impulse.data(), response.data(), 25));
    for (int i = 0; i < 20; ++i)
        EXPECT_DOUBLE_EQ(taps[i], response[i]) << i;
    for (int i = 20; i < 25; ++i)
        EXPECT_EQ(0.0, response[i]) << i;

    std::vector<double> signal(57);
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] = std::sin(0.3 * i) * 40.0 + 0.5 * i;
    FirFilter whole;
    ASSERT_EQ(vx::imaging::FirOk, whole.Init(taps, 20));
    std::vector<double> once(signal.size());
    ASSERT_EQ(vx::imaging::FirOk, whole.Filter(signal.data(), once.data(), 57));

    // Blocks shorter than the delay line too; the second filter works in place.
    FirFilter parts;
    ASSERT_EQ(vx::imaging::FirOk, parts.Init(taps, 20));
    std::vector<double> inPlace = signal;
    int start = 0;
    // Twenty taps need 19 past inputs. A block of 7 must therefore add to the delay line instead
    // of replacing it, and a block of 0 must leave it as it is. The lengths add up to 57.
    for (int len : {7, 0, 30, 20}) {
        ASSERT_EQ(vx::imaging::FirOk, parts.Filter(inPlace.data() + start, inPlace.data() + start, len));
        start += len;
    }
    ASSERT_EQ(57, start);
    for (std::size_t i = 0; i < signal.size(); ++i)
        EXPECT_DOUBLE_EQ(once[i], inPlace[i]) << i;

    // A given delay line stands for the inputs before the block.
    std::vector<double> delay(signal.begin() + 11, signal.begin() + 30);
    // The line holds samples 11 to 29, oldest first: the 19 inputs before sample 30. The output
    // must then continue as if the filter had run from the start.
    FirFilter resumed;
    ASSERT_EQ(vx::imaging::FirOk, resumed.Init(taps, 20, delay.data()));
    std::vector<double> rest(27);
    ASSERT_EQ(vx::imaging::FirOk, resumed.Filter(signal.data() + 30, rest.data(), 27));
    for (int i = 0; i < 27; ++i)
        EXPECT_DOUBLE_EQ(once[30 + i], rest[i]) << i;
}
