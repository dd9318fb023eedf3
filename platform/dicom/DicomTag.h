// A DICOM attribute tag (group, element), kept free of the toolkit's headers so that the layers above can name tags
// without pulling the DICOM library into every source file.
#pragma once

#include <cstdint>

namespace vx::dicom {

struct DicomTag {
    std::uint16_t group = 0;
    std::uint16_t element = 0;

    constexpr DicomTag() = default;
    constexpr DicomTag(std::uint16_t g, std::uint16_t e) : group(g), element(e) {}
    constexpr bool operator==(const DicomTag&) const = default;
};

// Tags of the item structure of encapsulated pixel data.
inline constexpr DicomTag kItemTag{0xFFFE, 0xE000};
inline constexpr DicomTag kItemDelimiterTag{0xFFFE, 0xE00D};
inline constexpr DicomTag kSequenceDelimiterTag{0xFFFE, 0xE0DD};
inline constexpr DicomTag kPixelDataTag{0x7FE0, 0x0010};

} // namespace vx::dicom
