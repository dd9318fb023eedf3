// Where the lower jaw stands in a study, for the arch detections' search bands. The bands were laid out for dental
// fields, whose lowest slices cut the chin; medical fields add the neck below it. The chin is the lowest bone in
// the front half of the field (the vertebrae stand behind the middle): the bands move up by as much as that bone
// stands above where a dental field has it.
#pragma once

#include <cstdint>

namespace vx::detection {

inline constexpr int kFrontBoneValue = 900;          // cortical bone of the chin
inline constexpr double kFrontBoneAreaMm2 = 60.0;    // the jaw's section; smaller specks (a hyoid) are passed
inline constexpr double kDentalChinHeightMm = 12.0;  // highest lowest bone of a dental field
inline constexpr double kJawHeightMm = 60.0;         // the jaws' height above the chin

// The largest slice index (slice 0 is the most superior) whose front half holds at least kFrontBoneAreaMm2 of
// samples at or above kFrontBoneValue; -1 when none does.
int LowestFrontBoneSlice(const std::int16_t* const* slices, int columns, int rows, int sliceCount, double pixelMm);

// How many slices the bands move up: the lowest front bone's height above the lowest slice beyond
// kDentalChinHeightMm, in slices (0 for dental fields, when no front bone is found, and when the field does not
// reach kJawHeightMm above it).
int NeckSlices(const std::int16_t* const* slices, int columns, int rows, int sliceCount, double pixelMm,
               double sliceMm);

} // namespace vx::detection
