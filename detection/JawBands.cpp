/*
 * Scans from the last slice towards the first for enough bone in the front half, then turns the
 * field's height below that slice, less a dental allowance, into a slice count.
 */
#include "detection/JawBands.h"

#include <cmath>

namespace vx::detection {

int LowestFrontBoneSlice(const std::int16_t* const* slices, int columns, int rows, int sliceCount, double pixelMm)
{
    if (!slices || columns < 1 || rows < 1 || !(pixelMm > 0.0))
        return -1;
    // At 0.5 mm pixels, 60 / 0.25 asks for 240 samples.
    const double needed = kFrontBoneAreaMm2 / (pixelMm * pixelMm);
    const int frontRows = rows / 2;
    for (int z = sliceCount - 1; z >= 0; --z) {
        const std::int16_t* s = slices[z];
        long long count = 0;
        for (int i = 0, n = frontRows * columns; i < n; ++i)
            count += s[i] >= kFrontBoneValue ? 1 : 0;
        if (static_cast<double>(count) >= needed)
            return z;
    }
    return -1;
}

int NeckSlices(const std::int16_t* const* slices, int columns, int rows, int sliceCount, double pixelMm,
               double sliceMm)
{
    if (!(sliceMm > 0.0))
        return 0;
    const int lowest = LowestFrontBoneSlice(slices, columns, rows, sliceCount, pixelMm);
    if (lowest < 0)
        return 0;
    // A neck lies below a jaw: the field must hold the jaw's height above the bone found.
    if (lowest * sliceMm < kJawHeightMm)
        return 0;
    // With 200 slices of 0.5 mm and lowest at 149, 25 mm lie below the bone; less 12 mm, 13 mm
    // give 26 slices.
    const double above = (sliceCount - 1 - lowest) * sliceMm - kDentalChinHeightMm;
    return above > 0.0 ? static_cast<int>(std::floor(above / sliceMm)) : 0;
}

} // namespace vx::detection
