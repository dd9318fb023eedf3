// The window/level presets: the starting window and level of every view slot per display mode and jaw, built into
// the program and overridable per user in the profile section "WL Settings" under the preset's key stem followed by
// "Window" and "Level" (such as "CCMIPMandWindow"). Start-up loads them into the application's window/level table;
// exit writes back only the values that differ from what the profile already yields, so an untouched view never
// creates a profile value.
//
// The application object keeps the table (m_aWindowLevel) and calls these with it:
//   LoadWindowLevels()  -> WLPresets::LoadWindowLevels(*this, m_aWindowLevel)
//   SaveWindowLevels()  -> WLPresets::SaveWindowLevels(*this, m_aWindowLevel)
//   GetDefaultWindowLevel(slot, mode, jaw) and GetWLPresetKey(row) -> the functions of the same name below.
#pragma once

#include "volume/study/ViewWindowLevel.h"

#include <QString>

#include <cstdint>

class CWinApp;

struct WLPreset {
    std::int32_t nSlot;       // ViewSlot
    std::int32_t nMode;       // 0 MIP, 1 radiograph, 2 none
    std::int32_t nJaw;        // 0 mandible, 1 maxilla, 2 both
    std::int16_t sWindow;     // default window
    std::int16_t sLevel;      // default level
    const char16_t* pszName;  // key stem without mode and jaw
};

constexpr int WL_PRESET_COUNT = 89;
extern const WLPreset g_WLPresets[WL_PRESET_COUNT];

// The profile section of the presets.
inline const QString WL_SETTINGS_SECTION = QStringLiteral("WL Settings");

namespace WLPresets {

// The key stem of record `row`: its name, then "MIP", "Radio" or nothing for mode 0, 1, 2, then "Mand", "Max" or
// "Both" for jaw 0, 1, 2. Empty for a row outside the table.
QString GetWLPresetKey(int row);

// Fills the pairs that have a preset from the profile (each record's default where the profile has no value); a value
// beyond the 16-bit range is cut to its low 16 bits. Pairs no record names are left as they are.
void LoadWindowLevels(CWinApp& app, ViewWindowLevel windowLevels[VIEW_SLOT_COUNT]);

// Writes each preset's current window and level only where it differs from the profile's value (or from the record's
// default when the profile has none).
void SaveWindowLevels(CWinApp& app, const ViewWindowLevel windowLevels[VIEW_SLOT_COUNT]);

// The default pair of the first record for that slot, mode and jaw, or {-9999, -9999} when there is none.
WindowLevelPair GetDefaultWindowLevel(int slot, int mode, int jaw);

} // namespace WLPresets
