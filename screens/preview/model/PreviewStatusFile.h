// The Preview's status file "PreviewScreen.bin" in the work-up folder (little-endian, 226 bytes):
//
//   0    64  title "Lumora Preview Window Statusfile Version 5.0", blank-padded, no NUL (read at byte 0 or 4)
//   64   40  the panoramic view's record, then the side (104), front (144) and cranio-caudal (184) views' records
//   224  1   scan field removed
//   225  1   mandible shown (1) or maxilla (0)
//
// A view's record: its mode record (int32 mode, jaw, window/level slot), int32 filter mode, then six pairs
// {int16 window, int16 level} (the first six of the view's nine, mode x 3 + jaw for modes 0 and 1).
#pragma once

#include "volume/study/ViewWindowLevel.h"

#include "core/BinaryFields.h"

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>

namespace vx::preview {

inline constexpr char kPreviewStatusFileName[] = "PreviewScreen.bin";
inline constexpr char kPreviewStatusTitle[] = "Lumora Preview Window Statusfile Version 5.0";
inline constexpr int kPreviewTitleChars = 44;
inline constexpr int kPreviewStatusBytes = 226;
inline constexpr int kStoredPairs = 6;
// The views in file order, and the profile keys of their filter modes (section "FilterSettings").
inline constexpr std::array<int, 4> kPreviewSlots = {29, 28, 27, 26};
inline constexpr std::array<const char*, 4> kPreviewFilterKeys = {"Pre1", "Pre2", "Pre3", "Pre4"};

struct PreviewSlotState {
    ViewModeRecord mode{};
    std::int32_t filterMode = 1;
    bool filterRead = false;   // reading: the filter mode came from the file
    ViewWindowLevel windowLevel{};
};

struct PreviewState {
    std::array<PreviewSlotState, 4> views{};
    std::uint8_t scanFieldRemoved = 0;
    std::uint8_t mandible = 1;
    bool flagsRead = false;    // reading: both flag bytes came from the file
};

QByteArray EncodePreviewStatus(const PreviewState& state);

// One view's 40-byte record, as the Preview's and the automatic curve's status files store it. Reading replaces the
// slot's values by the rules below; FALSE when the record is cut short (what was read before stays taken).
void EncodePreviewSlot(BinaryWriter& out, const PreviewSlotState& slot);
bool DecodePreviewSlot(BinaryReader& in, PreviewSlotState& slot);

// Reads a file's bytes over `state` (which holds the current values): FALSE, nothing changed, for a foreign title.
// Otherwise each field that is present replaces the current one, reading stops at the first short field, and:
//  - a mode record replaces the current one only when its mode and jaw name a window/level pair and its slot is a
//    view slot (other values would index outside the tables later);
//  - a stored window replaces the current one only when at least 2, a stored level only when at least -1000.
bool DecodePreviewStatus(QByteArrayView bytes, PreviewState& state);

} // namespace vx::preview
