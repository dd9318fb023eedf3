// The per-view display state that the application object keeps for every view slot (0-3 and 26-46; the tables have
// 49 entries, 47 and 48 unused): the current window/level pairs and the current display mode and jaw. The screens'
// status files store these records unchanged, so their layouts are fixed.
#pragma once

#include <cstddef>
#include <cstdint>

// Entries of m_aWindowLevel and m_aViewMode.
constexpr int VIEW_SLOT_COUNT = 49;

// Display modes and jaws, as they index the window/level pairs.
constexpr int VIEW_MODE_MIP = 0;
constexpr int VIEW_MODE_RADIOGRAPH = 1;
constexpr int VIEW_MODE_NONE = 2;
constexpr int VIEW_JAW_MANDIBLE = 0;
constexpr int VIEW_JAW_MAXILLA = 1;
constexpr int VIEW_JAW_BOTH = 2;

// One window (width) and level (centre) in the volume's sample units.
struct WindowLevelPair {
    std::int16_t sWindow;
    std::int16_t sLevel;
};

// Nine pairs per view slot, pair index mode x 3 + jaw.
struct ViewWindowLevel {
    WindowLevelPair aPairs[9];

    WindowLevelPair& Pair(int mode, int jaw) { return aPairs[mode * 3 + jaw]; }
    const WindowLevelPair& Pair(int mode, int jaw) const { return aPairs[mode * 3 + jaw]; }
};

// The display mode and jaw of one view slot, and the slot whose window/level record applies.
struct ViewModeRecord {
    std::int32_t nMode;
    std::int32_t nJaw;
    std::int32_t nSlot;
};

static_assert(sizeof(WindowLevelPair) == 4);
static_assert(sizeof(ViewWindowLevel) == 36);
static_assert(sizeof(ViewModeRecord) == 12);
static_assert(offsetof(ViewModeRecord, nSlot) == 8);

// TRUE when mode and jaw name one of the nine pairs.
inline bool IsWindowLevelPairIndex(int mode, int jaw)
{
    return mode >= 0 && mode <= 2 && jaw >= 0 && jaw <= 2;
}
