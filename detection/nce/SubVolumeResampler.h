// Resampling of the working box to a coarser grid: separable cubic B-spline filtering from precomputed polyphase
// tables, in-plane (rows, then columns) for every slice of the box, then across the slices.
//
// Positions along an axis are fixed point (a sample index and a 31-bit fraction). Target sample i of an axis
// resampled from c to n samples is centred on source position (i + 0.5) x c / n - 0.5. When reducing, the kernel is
// stretched over trunc(4 / x) taps (x = n / c) so that its support grows with the reduction. Only taps on source
// samples are used, their weights renormalised to sum 1, so the borders need no padding.
#pragma once

#include <cstdint>
#include <vector>

enum ResamplerResult : int {
    RS_OK = 0,
    RS_ERR_MEMORY = 1000,   // a table or work buffer could not be allocated
    RS_ERR_ARGUMENT = 1001, // sizes that are not positive, or a box outside the source
    RS_ERR_TABLE = 1003,    // no kernel table, or one whose size is not taps x phases
    RS_ERR_PHASES = 1010,   // taps not positive, or a phase count that is not an even power of two
    RS_CANCELLED = 1013,
};

class CResamplerState {
public:
    // Takes a table of taps x phases weights (row r = phase r). RS_ERR_PHASES or RS_ERR_TABLE when refused.
    int SetKernelTable(std::vector<double> table, int taps, int phases);
    // Records an error; only the first one is kept.
    void SetError(int code)
    {
        if (m_nError == RS_OK)
            m_nError = code;
    }

    int m_nTaps = 0;
    int m_nPhases = 0;
    std::vector<double> m_table;
    int m_nError = RS_OK;
};

// The cubic B-spline table of taps x phases weights, each row summing to 1, the second half of the rows the first
// half reversed.
int MakeCubicKernelTable(int taps, int phases, std::vector<double>& table);
// Chooses taps and phases for resampling a samples to b and sets the table into the state.
int PrepareKernel(CResamplerState& state, int a, int b);

// Resamples lineCount lines of c samples into lines of n samples with the state's kernel. A line's samples are
// sampleStride apart and lines lineStride apart, in the source and in the target alike (dst* for the target).
int ResampleLines(CResamplerState& state, const std::int16_t* src, int c, int sampleStride, int lineStride,
                  std::int16_t* dst, int n, int dstSampleStride, int dstLineStride, int lineCount,
                  const std::int32_t* cancel);
// Resamples, for each of count positions, the samples of c source planes into n target planes.
int ResampleAcross(CResamplerState& state, const std::int16_t* const* src, int c, std::int16_t* const* dst, int n,
                   int count, const std::int32_t* cancel);
// Resamples a w x h plane to nx x ny.
int ResamplePlane(const std::int16_t* src, int w, int h, std::int16_t* dst, int nx, int ny, const std::int32_t* cancel);

// Fills the nz target slices of nx x ny samples from the box (x0..x1, y0..y1, z0..z1, inclusive) of the source
// volume. On an error or a cancel the target slices not yet reached keep their content.
int ResampleSubVolume(const std::int16_t* const* srcSlices, int columns, int rows, int slices,
                      std::int16_t* const* dstSlices, int nx, int ny, int nz, int x0, int y0, int z0, int x1, int y1,
                      int z1, const std::int32_t* cancel);

// Testing: the number of the resampler's table and work allocations that succeed before every further one fails on
// this thread; a negative count removes the limit.
void ResamplerFailAllocationsAfter(int count);
