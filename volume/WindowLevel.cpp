#include "volume/WindowLevel.h"

#include "volume/study/ViewWindowLevel.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

short WindowLevelBase(short window, short level)
{
    return static_cast<short>(static_cast<std::uint16_t>(level - window / 2));
}

int WindowLevelStep(short sample, short window, short level)
{
    const int offset = sample - WindowLevelBase(window, level);
    if (window == 0)
        return offset > 0 ? 255 : 0;
    const double g = offset * 256.0 / window;
    if (g >= 255.0)
        return 255;
    if (g <= 0.0)
        return 0;
    return static_cast<int>(g);
}

void BuildWindowLevelTable(short window, short level, const BYTE* lookupTable, BYTE table[65536])
{
    BYTE ramp[256];
    if (!lookupTable) {
        for (int i = 0; i < 256; ++i)
            ramp[i] = static_cast<BYTE>(i);
        lookupTable = ramp;
    }
    const int base = WindowLevelBase(window, level);
    auto fill = [&](int first, int last, BYTE grey) {  // sample values first..last (inclusive), clipped to 16 bits
        first = std::max(first, -32768);
        last = std::min(last, 32767);
        if (first <= last)
            std::memset(table + (first + 32768), grey, static_cast<std::size_t>(last - first + 1));
    };
    if (window == 0) {
        fill(-32768, base, lookupTable[0]);
        fill(base + 1, 32767, lookupTable[255]);
        return;
    }
    // With u = the sample's distance from base in the window's direction, the step is at least k exactly from
    // u = ceil(k x |W| / 256) on: u x 256 is exact in double and a quotient that is not yet k lies at least 1/|W|
    // below it, far more than the division's rounding. So each step covers a run of sample values.
    const int width = window < 0 ? -window : window;
    const int sign = window < 0 ? -1 : 1;
    for (int k = 0; k <= 255; ++k) {
        const int start = k == 0 ? -65536 : (k * width + 255) / 256;
        const int end = k == 255 ? 65536 : ((k + 1) * width + 255) / 256 - 1;
        if (sign > 0)
            fill(base + start, base + end, lookupTable[k]);
        else
            fill(base - end, base - start, lookupTable[k]);
    }
}

namespace {

bool IsIdentityTable(const BYTE* lookupTable)
{
    if (!lookupTable)
        return true;
    for (int i = 0; i < 256; ++i)
        if (lookupTable[i] != i)
            return false;
    return true;
}

// The grey pixels of a window of at least 1 through the identity table, computed rather than looked up so that the
// loop runs on wide vectors where the processor has them. The step is floor(n / W) with n = (v - base) x 256, exact
// in float (|n| < 2^24): the float quotient is off by at most one and is corrected with the remainder, itself exact
// in float once the quotient is limited to -1..256 (|q x W| < 2^23). The limits 0..255 then give the rule's result.
__attribute__((target_clones("avx2", "default"))) void ConvertPositiveWindow(const short* source, std::size_t count,
                                                                             BYTE* out, int window, int base)
{
    const float inverse = 1.0f / static_cast<float>(window);
    const float w = static_cast<float>(window);
    for (std::size_t i = 0; i < count; ++i) {
        const float n = static_cast<float>((source[i] - base) * 256);
        int q = static_cast<int>(n * inverse);
        q = q < -1 ? -1 : (q > 256 ? 256 : q);
        const float r = n - static_cast<float>(q) * w;
        q -= r < 0.0f ? 1 : 0;
        q += r >= w ? 1 : 0;
        q = q < 0 ? 0 : (q > 255 ? 255 : q);
        const std::uint32_t u = static_cast<std::uint32_t>(q);
        const std::uint32_t pixel = u | (u << 8) | (u << 16) | (u << 24);
        std::memcpy(out + 4 * i, &pixel, 4);
    }
}

} // namespace

bool ApplyWindowLevel(const short* source, int width, int height, BYTE* display, int bytesPerPixel, short window,
                      short level, const BYTE* lookupTable)
{
    if (!source || !display || width <= 0 || height <= 0 || (bytesPerPixel != 3 && bytesPerPixel != 4))
        return false;
    if (bytesPerPixel == 4 && window > 0 && IsIdentityTable(lookupTable)) {
        ConvertPositiveWindow(source, static_cast<std::size_t>(width) * height, display, window,
                              WindowLevelBase(window, level));
        return true;
    }
    BYTE table[65536];
    BuildWindowLevelTable(window, level, lookupTable, table);
    const std::size_t count = static_cast<std::size_t>(width) * height;
    if (bytesPerPixel == 4) {
        // Whole pixels from a table of the 256 grey pixels: one load and one store per sample.
        std::uint32_t pixels[256];
        for (std::uint32_t g = 0; g < 256; ++g)
            pixels[g] = g * 0x01010101u;
        for (std::size_t i = 0; i < count; ++i)
            std::memcpy(display + 4 * i, &pixels[table[source[i] + 32768]], 4);
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            const BYTE grey = table[source[i] + 32768];
            display[3 * i] = grey;
            display[3 * i + 1] = grey;
            display[3 * i + 2] = grey;
        }
    }
    return true;
}

bool ApplyViewWindowLevel(ViewWindowLevel* windowLevels, const ViewModeRecord* viewModes, int slot,
                          const short* source, int width, int height, BYTE* display, int bytesPerPixel,
                          const BYTE* lookupTable, const std::function<void(int slot)>& resetWindowLevel)
{
    if (!windowLevels || !viewModes || slot < 0 || slot >= VIEW_SLOT_COUNT)
        return false;
    const ViewModeRecord& view = viewModes[slot];
    if (!IsWindowLevelPairIndex(view.nMode, view.nJaw))
        return false;
    if (windowLevels[slot].Pair(view.nMode, view.nJaw).sWindow < 2 && resetWindowLevel)
        resetWindowLevel(slot);
    const WindowLevelPair pair = windowLevels[slot].Pair(view.nMode, view.nJaw);
    return ApplyWindowLevel(source, width, height, display, bytesPerPixel, pair.sWindow, pair.sLevel, lookupTable);
}
