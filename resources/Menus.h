// The program's menus by id. Each item gives its depth, flags (MF_POPUP opens a sub-menu holding the following items
// of the next depth, MF_SEPARATOR, MF_GRAYED, MF_CHECKED), command id and text. A context menu is a menu whose one
// pop-up ("_POPUP_") holds the items; code takes it with GetSubMenu(0).
// Compiled into the platform layer; add a menu as a table below and list it in kMenuTemplates.
#pragma once

#include "platform/ui/ResourceTypes.h"
#include "platform/ui/UiConstants.h"

namespace vx::res {

// 5582 and 5583: the Preview's menus for a distance label and for an HU-statistics label.
inline constexpr MenuItem kMenuMeasurementItems[] = {
    {0, MF_POPUP, 0, u"_POPUP_"},
    {1, MF_STRING, 35217, u"&Remove Measurement"},
    {1, MF_STRING, 35216, u"Remove &All Measurements"},
    {1, MF_SEPARATOR, 0, nullptr},
    {1, MF_STRING, 35214, u"Inactivate All &Measurements"},
};

// 5594: the Preview's image menu.
inline constexpr MenuItem kMenu5594Items[] = {
    {0, MF_POPUP, 0, u"_POPUP_"},
    {1, MF_STRING, 35213, u"HU Statistics"},
    {1, MF_STRING, 35212, u"Distance"},
    {1, MF_SEPARATOR, 0, nullptr},
    {1, MF_POPUP, 0, u"Set Filter"},
    {2, MF_STRING, 35086, u"Normal"},
    {2, MF_STRING, 35088, u"Sharpen Mild"},
    {2, MF_STRING, 35085, u"Hard"},
    {2, MF_STRING, 35087, u"Sharp"},
    {2, MF_STRING, 35089, u"Very Sharp"},
    {1, MF_STRING, 35238, u"Reset Window/Level"},
    {1, MF_STRING, 35237, u"Reset All Window/Levels"},
    {1, MF_SEPARATOR, 0, nullptr},
    {1, MF_STRING, 35254, u"Select Panoramic Method"},
    {1, MF_SEPARATOR, 0, nullptr},
    {1, MF_STRING, 35218, u"Save This Workup"},
    {1, MF_STRING, 35215, u"Load Different Workup"},
    {1, MF_SEPARATOR, 0, nullptr},
    {1, MF_STRING, 35235, u"Save as JPEG"},
    {1, MF_STRING, 35228, u"Open Output Folder"},
    {1, MF_SEPARATOR, 0, nullptr},
    {1, MF_STRING, 35232, u"Remove Data Outside of Center Scanfield"},
    {1, MF_SEPARATOR, 0, nullptr},
    {1, MF_STRING, 35233, u"Reset Volume Rotation"},
};

// 5596: the display-mode menu of a pane's corner.
inline constexpr MenuItem kMenu5596Items[] = {
    {0, MF_POPUP, 0, u"_POPUP_"},
    {1, MF_STRING, 35240, u"Show as MIP"},
    {1, MF_STRING, 35241, u"Show as Radiograph"},
};

inline constexpr MenuTemplate kMenu5582{5582, kMenuMeasurementItems};
inline constexpr MenuTemplate kMenu5583{5583, kMenuMeasurementItems};
inline constexpr MenuTemplate kMenu5594{5594, kMenu5594Items};
inline constexpr MenuTemplate kMenu5596{5596, kMenu5596Items};

inline constexpr const MenuTemplate* kMenuTemplates[] = {
    &kMenu5582,
    &kMenu5583,
    &kMenu5594,
    &kMenu5596,
};

} // namespace vx::res
