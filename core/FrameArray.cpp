/*
 * Holds 16-bit frame pointers, mirrors single frames and compares two images. The array only
 * stores pointers, and frames are freed solely by the explicit delete call. The mirror object
 * needs a work buffer of the right size first; loading a frame then copies it there and writes it
 * back reversed. The comparison is independent of both classes and works on integer means of whole
 * images and of grid blocks.
 */
#include "core/FrameArray.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>

// ---------------------------------------------------------------------------------------------------------------
// CFrameArray

int CFrameArray::Add(short* frame)
{
    m_Frames.push_back(frame);
    return GetSize() - 1;
}

short* CFrameArray::GetAt(int index) const
{
    if (index < 0 || index >= GetSize())
        return nullptr;
    return m_Frames[static_cast<std::size_t>(index)];
}

void CFrameArray::RemoveAt(int index)
{
    if (index < 0 || index >= GetSize())
        return;
    m_Frames.erase(m_Frames.begin() + index);
}

void CFrameArray::RemoveAll()
{
    m_Frames.clear();
}

BOOL CFrameArray::SetCurrentFrame(int index)
{
    if (index < 0 || index >= GetSize())
        return FALSE;
    m_nCurrentFrame = index;
    return TRUE;
}

// Each frame may be in the array only once, or it would be freed twice; null entries do no harm,
// as delete[] ignores them.
void CFrameArray::DeleteAllFrames()
{
    while (!m_Frames.empty()) {
        delete[] m_Frames.back();
        m_Frames.pop_back();
    }
}

// ---------------------------------------------------------------------------------------------------------------
// CFrameData

CFrameData::CFrameData(int width, int height)
{
    SetSize(width, height);
}

BOOL CFrameData::SetSize(int width, int height)
{
    m_pWork.reset();
    m_nWidth = std::max(width, 0);
    m_nHeight = std::max(height, 0);
    m_nOutputWidth = m_nWidth;
    m_nOutputHeight = m_nHeight;
    const std::size_t samples = static_cast<std::size_t>(m_nWidth) * static_cast<std::size_t>(m_nHeight);
    m_nFrameBytes = samples * sizeof(short);
    // At least one sample is requested, so a zero size still gets a buffer and a null pointer
    // means only that memory ran out.
    m_pWork.reset(new (std::nothrow) short[samples > 0 ? samples : 1]);
    return m_pWork ? TRUE : FALSE;
}

BOOL CFrameData::LoadFrame(short* frame)
{
    if (frame == nullptr || !m_pWork)
        return FALSE;
    m_pFrame = frame;
    // The copy must be made before mirroring, which overwrites the frame. The frame must hold at
    // least width x height samples.
    std::memcpy(m_pWork.get(), frame, m_nFrameBytes);
    MirrorHorizontal();
    return TRUE;
}

void CFrameData::MirrorHorizontal()
{
    if (m_pFrame == nullptr || !m_pWork)
        return;
    const std::size_t w = static_cast<std::size_t>(m_nWidth);
    for (std::size_t y = 0; y < static_cast<std::size_t>(m_nHeight); ++y) {
        // Reads from the copy and writes to the frame, so a row 1 2 3 4 becomes 4 3 2 1. A
        // repeated call gives the same result again instead of turning the frame back.
        const short* src = m_pWork.get() + y * w;
        std::reverse_copy(src, src + w, m_pFrame + y * w);
    }
    m_nOutputWidth = m_nWidth;
    m_nOutputHeight = m_nHeight;
}

// ---------------------------------------------------------------------------------------------------------------
// Image comparison

namespace {

long long SumOfSamples16(const short* samples, std::size_t n)
{
    long long sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += samples[i];
    return sum;
}

} // namespace

int MeanOfSamples16(const short* samples, std::size_t n)
{
    if (n == 0)
        return 0;
    // The count is cast to a signed type because an unsigned division would turn a negative sum
    // into a huge number. Samples -1 and -2 give -3 / 2 = -1.
    return static_cast<int>(SumOfSamples16(samples, n) / static_cast<long long>(n));
}

BOOL CompareImages16(const short* first, const short* second, int width, int height, double* rms,
                     double* meanDifference)
{
    if (width < 0 || height < 0)
        return FALSE;
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t n = w * static_cast<std::size_t>(height);
    if (n > 0 && (first == nullptr || second == nullptr))
        return FALSE;
    const long long m = static_cast<long long>(MeanOfSamples16(second, n)) - MeanOfSamples16(first, n);

    // Deviations of the 5 x 5 blocks of the difference image (second - first, each sample kept in 16 bits); the
    // difference is formed per sample as the blocks are summed, so no difference image is stored.
    const std::size_t bw = w / 5;
    // Remainders fall in no block: a width of 512 gives blocks of 102 columns, so the last two
    // columns count in the means but not in the deviations.
    const std::size_t bh = static_cast<std::size_t>(height) / 5;
    long long deviation[25] = {};
    // Guards the division by blockSamples. When skipped, all deviations stay 0 and the rms comes
    // out as the absolute value of m.
    if (bw > 0 && bh > 0) {
        const long long blockSamples = static_cast<long long>(bw * bh);
        for (std::size_t by = 0; by < 5; ++by) {
            for (std::size_t bx = 0; bx < 5; ++bx) {
                long long sum = 0;
                for (std::size_t y = by * bh; y < (by + 1) * bh; ++y) {
                    const std::size_t row = y * w;
                    // The cast wraps large differences: 30000 - (-30000) = 60000 becomes -5536.
                    for (std::size_t x = bx * bw; x < (bx + 1) * bw; ++x)
                        sum += static_cast<short>(second[row + x] - first[row + x]);
                }
                deviation[bx + 5 * by] = sum / blockSamples - m;
            }
        }
    }

    // The four deviations largest in magnitude.
    long long magnitude[25];
    for (int i = 0; i < 25; ++i)
        magnitude[i] = deviation[i] < 0 ? -deviation[i] : deviation[i];
    // Only the first four places need to be in order; the rest are not used.
    std::partial_sort(magnitude, magnitude + 4, magnitude + 25, std::greater<long long>());
    long long sum = 0;
    // With m = 2 and magnitudes 6, 4, 3 and 2 the squares are 16, 4, 1 and 0, so the rms is the
    // root of 21 / 4, about 2.29.
    for (int i = 0; i < 4; ++i)
        sum += (magnitude[i] - m) * (magnitude[i] - m);

    *rms = std::sqrt(static_cast<double>(sum) / 4.0);
    *meanDifference = static_cast<double>(m);
    return TRUE;
}
