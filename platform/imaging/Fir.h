// Windowed FIR low-pass design and single-rate block filtering of doubles, in place of the signal-processing
// library's FIR functions.
//
// Design: the ideal low-pass of relative cut-off f (cycles per sample), h[n] = 2 f sinc(2 f (n - (N - 1) / 2)) for
// n = 0..N-1, multiplied by the chosen window; with normalisation the taps are scaled to sum to 1 (unit gain at DC).
// Filtering: y[k] = sum over i of taps[i] x[k - i]; the inputs before the first sample of a block come from the
// delay line, which holds the last N - 1 inputs seen (all zero after initialisation unless a delay line is given),
// so filtering a signal in several blocks gives the same output as filtering it in one.
#pragma once

#include <vector>

namespace vx::imaging {

// The windows of the low-pass design, numbered as the library numbers them.
enum class FirWindow : int {
    Rectangle = 0,
    Triangle = 1,         // 1 - |2n / (N - 1) - 1|
    OptimalBlackman = 2,  // (a + 1) / 2 - cos(2 pi n / (N - 1)) / 2 - a cos(4 pi n / (N - 1)) / 2,
                          // a = -0.5 / (1 + cos(2 pi / (N - 1)))
    Hamming = 3,          // 0.54 - 0.46 cos(2 pi n / (N - 1))
    Hann = 4,             // 0.5 - 0.5 cos(2 pi n / (N - 1))
};

// Status codes of the FIR functions: 0 success, negative a refusal.
enum FirStatus : int {
    FirOk = 0,
    FirNoMemory = -4,
    FirBadArgument = -5,   // a null pointer or an unknown window
    FirBadTapCount = -100, // fewer than 5 taps
    FirBadCutoff = -101,   // a cut-off frequency outside (0, 0.5)
};

// Designs tapCount low-pass taps into taps (left untouched on a refusal).
int FirLowpass(double cutoff, double* taps, int tapCount, FirWindow window, bool normalize);

// A single-rate FIR filter: its taps and its delay line.
class FirFilter {
public:
    // Takes the taps and the delay line (the last tapCount - 1 inputs, oldest first; null for all zero).
    // FirBadArgument for a null tap array or fewer than one tap, FirNoMemory when the state cannot be made.
    int Init(const double* taps, int tapCount, const double* delayLine = nullptr);
    // Filters count samples from in to out (the two may be the same array) and keeps the last inputs in the delay
    // line. FirBadArgument before Init or for a null pointer with a positive count.
    int Filter(const double* in, double* out, int count);

private:
    std::vector<double> m_taps;
    std::vector<double> m_history; // the delay line followed by the current block's inputs
};

} // namespace vx::imaging
