/*
 * Designs low-pass taps by weighting sampled sinc values with a window, and runs taps over a
 * signal block by block. FirLowpass builds its result in scratch memory and copies it out at the
 * end. FirFilter needs a successful Init before Filter accepts a call. Between calls its history
 * holds one sample fewer than there are taps, and a successful Filter restores that length before
 * it returns.
 */
#include "platform/imaging/Fir.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>
#include <numbers>

namespace vx::imaging {

namespace {

double WindowValue(FirWindow window, int n, int tapCount)
{
    // The five-tap minimum in FirLowpass keeps span at 4 or more; with three taps the
    // OptimalBlackman denominator 1 + cos(pi) would be 0.
    const double span = tapCount - 1;
    const double phase = 2.0 * std::numbers::pi * n / span;
    switch (window) {
    case FirWindow::Rectangle:
        return 1.0;
    case FirWindow::Triangle:
        return 1.0 - std::fabs(2.0 * n / span - 1.0);
    case FirWindow::OptimalBlackman: {
        const double a = -0.5 / (1.0 + std::cos(2.0 * std::numbers::pi / span));
        return (a + 1.0) / 2.0 - 0.5 * std::cos(phase) - a / 2.0 * std::cos(2.0 * phase);
    }
    case FirWindow::Hamming:
        return 0.54 - 0.46 * std::cos(phase);
    case FirWindow::Hann:
        return 0.5 - 0.5 * std::cos(phase);
    }
    return 0.0;
}

bool KnownWindow(FirWindow window)
{
    // The enum can hold any int, so this range test relies on the windows being numbered without
    // gaps from Rectangle to Hann.
    const int w = static_cast<int>(window);
    return w >= static_cast<int>(FirWindow::Rectangle) && w <= static_cast<int>(FirWindow::Hann);
}

} // namespace

int FirLowpass(double cutoff, double* taps, int tapCount, FirWindow window, bool normalize)
{
    if (!taps || !KnownWindow(window))
        return FirBadArgument;
    if (tapCount < 5)
        return FirBadTapCount;
    if (!(cutoff > 0.0 && cutoff < 0.5))  // also refuses NaN
        return FirBadCutoff;

    std::vector<double> h;
    try {
        h.resize(static_cast<std::size_t>(tapCount));
    } catch (const std::bad_alloc&) {
        return FirNoMemory;
    }
    const double centre = (tapCount - 1) / 2.0;
    double sum = 0.0;
    for (int n = 0; n < tapCount; ++n) {
        const double t = n - centre;
        // t is exactly 0 only for an odd tapCount (5 taps: centre 2; 6 taps: centre 2.5); the sinc
        // then takes its limit instead of 0 / 0.
        const double ideal = t == 0.0 ? 2.0 * cutoff
                                      : std::sin(2.0 * std::numbers::pi * cutoff * t) / (std::numbers::pi * t);
        h[static_cast<std::size_t>(n)] = ideal * WindowValue(window, n, tapCount);
        sum += h[static_cast<std::size_t>(n)];
    }
    if (normalize && sum != 0.0) {
        for (double& v : h)
            v /= sum;
    }
    std::copy(h.begin(), h.end(), taps);
    return FirOk;
}

int FirFilter::Init(const double* taps, int tapCount, const double* delayLine)
{
    if (!taps || tapCount < 1)
        return FirBadArgument;
    try {
        std::vector<double> t(taps, taps + tapCount);
        std::vector<double> history(static_cast<std::size_t>(tapCount - 1), 0.0);
        if (delayLine)
            std::copy(delayLine, delayLine + (tapCount - 1), history.begin());
        // Swapping only once both vectors exist keeps the earlier taps and history when memory
        // runs out.
        m_taps.swap(t);
        m_history.swap(history);
    } catch (const std::bad_alloc&) {
        return FirNoMemory;
    }
    return FirOk;
}

int FirFilter::Filter(const double* in, double* out, int count)
{
    if (m_taps.empty() || count < 0 || (count > 0 && (!in || !out)))
        return FirBadArgument;
    const std::size_t delay = m_taps.size() - 1;
    try {
        // With the room reserved first, the insert below cannot reallocate, and a refusal leaves
        // the history as it was.
        m_history.reserve(delay + static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        return FirNoMemory;
    }
    // The inputs are appended before any output is written, so in and out may be the same array.
    m_history.insert(m_history.end(), in, in + count);
    const double* x = m_history.data() + delay; // x[k] is input k of this block, x[-1] the newest delayed one
    const std::size_t n = m_taps.size();
    for (int k = 0; k < count; ++k) {
        double acc = 0.0;
        for (std::size_t i = 0; i < n; ++i)
            acc += m_taps[i] * x[k - static_cast<std::ptrdiff_t>(i)];
        out[k] = acc;
    }
    // With taps {0.5, 0.5}, history {0} and input {2, 4}, the outputs are 1 and 3, and {4} stays
    // for the next block.
    m_history.erase(m_history.begin(), m_history.end() - static_cast<std::ptrdiff_t>(delay));
    return FirOk;
}

} // namespace vx::imaging
