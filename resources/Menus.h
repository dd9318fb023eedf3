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

// 5600: the display-mode menu of a slice indicator.
inline constexpr MenuItem kMenu5600Items[] = {
    {0, MF_POPUP, 0, u"_POPUP_"},
    {1, MF_STRING, 35245, u"Show as MIP"},
    {1, MF_STRING, 35246, u"Show as Radiograph"},
};

// 5587: the main window's menu. The plug-in sub-menu holds a placeholder until the plug-ins are listed.
inline constexpr MenuItem kMenu5587Items[] = {
    {0, MF_POPUP, 0, u"&File"},
    {1, MF_STRING, 35061, u"&New Patient"},
    {1, MF_SEPARATOR, 0, nullptr},
    {1, MF_STRING, 35053, u"E&xit"},
    {0, MF_POPUP, 0, u"&Tools"},
    {1, MF_POPUP, 0, u"P&lug_ins"},
    {2, MF_STRING, 35037, u"_POPUP_"},
    {1, MF_SEPARATOR, 0, nullptr},
    {1, MF_STRING, 35172, u"Create Report"},
    {1, MF_POPUP, 0, u"Export DICOM"},
    {2, MF_STRING, 35169, u"Original Study"},
    {2, MF_STRING, 35257, u"Rotated Study"},
    {1, MF_STRING, 35168, u"Create Export CD"},
    {1, MF_STRING, 35255, u"Import Study"},
    {1, MF_SEPARATOR, 0, nullptr},
    {1, MF_POPUP, 0, u"Filter Settings"},
    {2, MF_STRING, 35069, u"Reset To Default"},
    {2, MF_STRING, 35177, u"Set Filters"},
    {1, MF_STRING, 35170, u"Hide Study List"},
    {1, MF_SEPARATOR, 0, nullptr},
    {1, MF_STRING, 35175, u"Start Kiro"},
    {1, MF_STRING, 35176, u"Start Dolphin 3D"},
    {1, MF_STRING, 35174, u"Start 3DMD"},
    {1, MF_STRING, 35250, u"Start InVivoDental"},
    {1, MF_SEPARATOR, 0, nullptr},
    {1, MF_STRING, 35167, u"Check Read/Write Access to Image Database"},
    {1, MF_SEPARATOR, 0, nullptr},
    {1, MF_STRING, 35173, u"Setup"},
    {0, MF_POPUP, 0, u"Sc&reen"},
    {1, MF_STRING, 35146, u"Preview Screen"},
    {1, MF_SEPARATOR, 0, nullptr},
    {1, MF_STRING, 35145, u"Implant Screen"},
    {1, MF_STRING, 35148, u"TMJ Screen"},
    {1, MF_STRING, 35147, u"MPR Screen"},
    {1, MF_STRING, 35144, u"Ceph Screen"},
    {0, MF_POPUP, 0, u"&Help"},
    {1, MF_STRING, 35079, u"View Quickstart Manual"},
    {1, MF_SEPARATOR, 0, nullptr},
    {1, MF_STRING, 35076, u"About VexaLumora"},
};

// 5604: the study list's menu for a study; the pane removes what does not apply to the study.
inline constexpr MenuItem kMenu5604Items[] = {
    {0, MF_POPUP, 0, u"_POPUP_"},
    {1, MF_STRING, 35065, u"Acquire New Scan"},
    {1, MF_STRING, 35066, u"Reconstruct"},
    {1, MF_SEPARATOR, 0, nullptr},
    {1, MF_STRING, 35046, u"Send to Remote"},
    {1, MF_STRING, 35002, u"Delete"},
    {1, MF_STRING, 35095, u"Load Preview Frame(s)"},
    {1, MF_STRING, 35256, u"Show DAP Summary"},
    {1, MF_STRING, 35258, u"Start InVivoDental"},
};

// 5578 and 5581: the Implant screen's menus for a pane's distance label and HU label; 5579 and 5580 the same for a
// cross-section's labels.
inline constexpr MenuItem kMenuImplantPaneMeasurementItems[] = {
    {0, MF_POPUP, 0, u"_POPUP_"},
    {1, MF_STRING, 35210, u"&Remove Measurement"},
    {1, MF_STRING, 35209, u"Remove &All Measurements"},
    {1, MF_SEPARATOR, 0, nullptr},
    {1, MF_STRING, 35203, u"Inactivate All &Measurements"},
};
// Same layout and texts as the pane table above, but the ids are 35208, 35207 and 35206 where that
// has 35210, 35209 and 35203. The id is all that tells a cross-section's command from a pane's, so
// the two tables can't be merged.
inline constexpr MenuItem kMenuImplantSectionMeasurementItems[] = {
    {0, MF_POPUP, 0, u"_POPUP_"},
    {1, MF_STRING, 35208, u"&Remove Measurement"},
    {1, MF_STRING, 35207, u"Remove &All Measurements"},
    {1, MF_SEPARATOR, 0, nullptr},
    {1, MF_STRING, 35206, u"Inactivate All &Measurements"},
};

// 5592: the menu of the Implant screen's panoramic and axial panes.
inline constexpr MenuItem kMenu5592Items[] = {
    {0, MF_POPUP, 0, u"_POPUP_"},
    {1, MF_STRING, 35202, u"HU Statistics"},
    {1, MF_STRING, 35200, u"Distance"},
    {1, MF_SEPARATOR, 0, nullptr},
    {1, MF_STRING, 35235, u"Save as JPEG"},
    {1, MF_STRING, 35228, u"Open Output Folder"},
    {1, MF_SEPARATOR, 0, nullptr},
    {1, MF_POPUP, 0, u"Set Filter"},
    {2, MF_STRING, 35081, u"Normal"},
    {2, MF_STRING, 35083, u"Sharpen Mild"},
    {2, MF_STRING, 35080, u"Hard"},
    {2, MF_STRING, 35082, u"Sharp"},
    {2, MF_STRING, 35084, u"Very Sharp"},
    {1, MF_STRING, 35238, u"Reset Window/Level"},
    {1, MF_STRING, 35237, u"Reset All Window/Levels"},
    {1, MF_STRING, 35201, u"Turn Hash Marks On"},
    {1, MF_SEPARATOR, 0, nullptr},
    {1, MF_STRING, 35183, u"Estimate Nerve Canal"},
    {1, MF_STRING, 35247, u"Overlay Nerve Canal (F2)"},
    {1, MF_STRING, 35185, u"Change Nerve Canal Overlay Intensity (F3)"},
    {1, MF_POPUP, 0, u"Remove Nerve Canal Estimation"},
    {2, MF_STRING, 35229, u"Remove Both"},
    {2, MF_STRING, 35230, u"Remove Left"},
    {2, MF_STRING, 35231, u"Remove Right"},
};

// 5591: the menu of the Implant screen's 3D pane.
inline constexpr MenuItem kMenu5591Items[] = {
    {0, MF_POPUP, 0, u"_POPUP_"},
    {1, MF_STRING, 35187, u"Show Volume"},
    {1, MF_STRING, 35186, u"Show Cross-section Volume"},
    {1, MF_SEPARATOR, 0, nullptr},
    {1, MF_STRING, 35188, u"View AP"},
    {1, MF_STRING, 35191, u"View PA"},
    {1, MF_STRING, 35190, u"View Left Lateral"},
    {1, MF_STRING, 35192, u"View Right Lateral"},
    {1, MF_STRING, 35193, u"View Up"},
    {1, MF_STRING, 35189, u"View Down"},
};

// Shares its item table with 5583, so both menus send 35217, 35216 and 35214. The command id alone
// doesn't say whether a distance or an HU label was clicked; the code that opens the menu has to
// keep that. An edit to the table changes both menus.
inline constexpr MenuTemplate kMenu5582{5582, kMenuMeasurementItems};
// A second id over the table of 5582. To give HU labels an item of their own, split the table
// first, or the distance menu gets it too.
inline constexpr MenuTemplate kMenu5583{5583, kMenuMeasurementItems};
// A menu bar, not a context menu: its four depth-0 pop-ups are the bar's entries, so GetSubMenu(0)
// gives File here and not a wrapper. The "_POPUP_" under the plug-in entry is a plain MF_STRING
// item with command 35037, not a pop-up. Separators count as positions: in File, New Patient is 0
// and Exit is 2.
inline constexpr MenuTemplate kMenu5587{5587, kMenu5587Items};
// The step back from depth 2 to depth 1 at "Reset Window/Level" is what ends the filter sub-menu.
// The filter ids don't follow the order shown: counted from 35085, Hard is 0, Normal 1, Sharp 2,
// Sharpen Mild 3 and Very Sharp 4, while the menu starts with Normal. Code that turns a command
// into a filter must go by the id, not by the item's position.
inline constexpr MenuTemplate kMenu5594{5594, kMenu5594Items};
// The texts are those of 5600, but the ids are 35240 and 35241, so a command from a pane's corner
// stays distinct from one of a slice indicator.
inline constexpr MenuTemplate kMenu5596{5596, kMenu5596Items};
// Uses 35245 and 35246, each five above its twin in 5596; keep the two pairs apart when adding a
// display mode to both.
inline constexpr MenuTemplate kMenu5600{5600, kMenu5600Items};
// Since items get removed before the menu is shown, positions aren't stable: Delete is at 4 in the
// full menu, counting the separator, and at 3 once "Acquire New Scan" is gone. Command ids stay
// right in either case. The last item has the same text as one in 5587 but its own id, 35258
// against 35250 there.
inline constexpr MenuTemplate kMenu5604{5604, kMenu5604Items};
// The pane ids pair up as 5578 and 5581, not as neighbours like 5582 and 5583; this one is for the
// distance label.
inline constexpr MenuTemplate kMenu5578{5578, kMenuImplantPaneMeasurementItems};
// Distance label of a cross-section; it takes the section table, so its commands are 35208, 35207
// and 35206.
inline constexpr MenuTemplate kMenu5579{5579, kMenuImplantSectionMeasurementItems};
// HU label of a cross-section, with the same items and commands as 5579.
inline constexpr MenuTemplate kMenu5580{5580, kMenuImplantSectionMeasurementItems};
// HU label of a pane. It goes with 5578 although 5580 is the nearer id; the section table here
// would send the cross-section's commands from a pane.
inline constexpr MenuTemplate kMenu5581{5581, kMenuImplantPaneMeasurementItems};
// The six view ids run from 35188 to 35193 in another order than the menu: counted from 35188, AP
// is 0, Down 1, Left Lateral 2, PA 3, Right Lateral 4 and Up 5. Look a view up by its id, since
// the item order may change without notice.
inline constexpr MenuTemplate kMenu5591{5591, kMenu5591Items};
// The filter block is 35080 to 35084, with the same offsets as in 5594: Hard is the lowest id and
// Normal the next. The commands for JPEG, output folder and window/level resets are the ones 5594
// uses, so those ids don't tell which screen sent them. F2 and F3 are only part of the item texts;
// changing them here binds no key.
inline constexpr MenuTemplate kMenu5592{5592, kMenu5592Items};

// 5593: the menu of an Implant cross-section cell.
inline constexpr MenuItem kMenu5593Items[] = {
    {0, MF_POPUP, 0, u"_POPUP_"},
    {1, MF_STRING, 35205, u"HU Statistics"},
    {1, MF_STRING, 35204, u"Distance"},
    {1, MF_SEPARATOR, 0, nullptr},
    {1, MF_POPUP, 0, u"Display Formats"},
    {2, MF_STRING, 35199, u"7 x 3"},
    {2, MF_STRING, 35198, u"5 x 2"},
    {2, MF_STRING, 35197, u"3 x 1"},
    {1, MF_POPUP, 0, u"Set Filter"},
    {2, MF_STRING, 35106, u"Normal"},
    {2, MF_STRING, 35108, u"Sharpen Mild"},
    {2, MF_STRING, 35105, u"Hard"},
    {2, MF_STRING, 35107, u"Sharp"},
    {2, MF_STRING, 35109, u"Very Sharp"},
    {1, MF_STRING, 35238, u"Reset Window/Level"},
    {1, MF_STRING, 35237, u"Reset All Window/Levels"},
    {1, MF_SEPARATOR, 0, nullptr},
    {1, MF_STRING, 35235, u"Save as JPEG"},
    {1, MF_STRING, 35228, u"Open Output Folder"},
};
// Filters take 35105 to 35109, in the same order by id as the other filter blocks. The display
// formats count down as shown: "7 x 3" is 35199, "5 x 2" 35198 and "3 x 1" 35197. Measuring has
// its own ids too, 35205 and 35204, against 35202 and 35200 in 5592.
inline constexpr MenuTemplate kMenu5593{5593, kMenu5593Items};

// 5589: the menu of a Ceph image pane.
inline constexpr MenuItem kMenu5589Items[] = {
    {0, MF_POPUP, 0, u"_POPUP_"},
    {1, MF_POPUP, 0, u"Set Filter"},
    {2, MF_STRING, 35033, u"Normal"},
    {2, MF_STRING, 35035, u"Sharpen Mild"},
    {2, MF_STRING, 35032, u"Hard"},
    {2, MF_STRING, 35034, u"Sharp"},
    {2, MF_STRING, 35036, u"Very Sharp"},
    {1, MF_STRING, 35238, u"Reset Window/Level"},
    {1, MF_STRING, 35237, u"Reset All Window/Levels"},
    {1, MF_SEPARATOR, 0, nullptr},
    {1, MF_STRING, 35235, u"Save as JPEG"},
    {1, MF_STRING, 35228, u"Open Output Folder"},
};
// Filters take 35032 to 35036, Hard first by id. The other commands are shared with the panes of
// other screens, so their handling depends on which pane opened the menu.
inline constexpr MenuTemplate kMenu5589{5589, kMenu5589Items};

// 5588: the menu of the Ceph screen's 3D view and of the pane under it.
inline constexpr MenuItem kMenu5588Items[] = {
    {0, MF_POPUP, 0, u"_POPUP_"},
    {1, MF_STRING, 35184, u"Tag Airways"},
};
// Even a single item needs the "_POPUP_" level: GetSubMenu(0) yields a menu only when the entry at
// position 0 is a pop-up, and null for a plain item.
inline constexpr MenuTemplate kMenu5588{5588, kMenu5588Items};

// 5595: the menu of an MPR window.
inline constexpr MenuItem kMenu5595Items[] = {
    {0, MF_POPUP, 0, u"_POPUP_"},
    {1, MF_STRING, 35220, u"Irregular"},
    {1, MF_STRING, 35221, u"Line"},
    {1, MF_SEPARATOR, 0, nullptr},
    {1, MF_STRING, 35224, u"HU Statistics"},
    {1, MF_STRING, 35223, u"Distance"},
    {1, MF_SEPARATOR, 0, nullptr},
    {1, MF_STRING, 35098, u"Explore"},
    {1, MF_STRING, 35099, u"Explore Speed"},
    {1, MF_SEPARATOR, 0, nullptr},
    {1, MF_POPUP, 0, u"Set Filter"},
    {2, MF_STRING, 35101, u"Normal"},
    {2, MF_STRING, 35103, u"Sharpen Mild"},
    {2, MF_STRING, 35100, u"Hard"},
    {2, MF_STRING, 35102, u"Sharp"},
    {2, MF_STRING, 35104, u"Very Sharp"},
    {1, MF_STRING, 35238, u"Reset Window/Level"},
    {1, MF_STRING, 35237, u"Reset All Window/Levels"},
    {1, MF_SEPARATOR, 0, nullptr},
    {1, MF_STRING, 35235, u"Save as JPEG"},
    {1, MF_STRING, 35228, u"Open Output Folder"},
    {1, MF_SEPARATOR, 0, nullptr},
    {1, MF_STRING, 35222, u"Reset Volume Rotation"},
};
// Filters take 35100 to 35104. "Reset Volume Rotation" is 35222 here but 35233 in 5594, so the two
// screens' resets are separate commands, unlike the window/level resets, which share 35238 and
// 35237.
inline constexpr MenuTemplate kMenu5595{5595, kMenu5595Items};

// 5602 and 5603: the MPR screen's menus for a distance label and for an HU-statistics label.
inline constexpr MenuItem kMenuMPRMeasurementItems[] = {
    {0, MF_POPUP, 0, u"_POPUP_"},
    {1, MF_STRING, 35227, u"&Remove Measurement"},
    {1, MF_STRING, 35226, u"Remove &All Measurements"},
    {1, MF_SEPARATOR, 0, nullptr},
    {1, MF_STRING, 35225, u"Inactivate All &Measurements"},
};
// Has the MPR screen's own ids, 35227, 35226 and 35225; the texts match those of the Preview and
// Implant label menus, so only the ids keep the screens apart.
inline constexpr MenuTemplate kMenu5602{5602, kMenuMPRMeasurementItems};
// As with 5582 and 5583, both label kinds send the same commands, and the caller must know which
// label was hit.
inline constexpr MenuTemplate kMenu5603{5603, kMenuMPRMeasurementItems};

// 5598: the menu of the 2D image window.
inline constexpr MenuItem kMenu5598Items[] = {
    {0, MF_POPUP, 0, u"_POPUP_"},
    {1, MF_STRING, 35219, u"Invert"},
    {1, MF_SEPARATOR, 0, nullptr},
    {1, MF_STRING, 35236, u"Save as JPEG"},
    {1, MF_STRING, 35182, u"Save as TIF"},
    {1, MF_SEPARATOR, 0, nullptr},
    {1, MF_STRING, 35234, u"Reset Zoom"},
    {1, MF_STRING, 35238, u"Reset Window/Level"},
};
// "Save as JPEG" is 35236 here, not the 35235 of the pane menus, so this window's save is a
// command of its own. "Reset Window/Level" is still the shared 35238.
inline constexpr MenuTemplate kMenu5598{5598, kMenu5598Items};

// 5605: the report designer's menu bar.
inline constexpr MenuItem kMenu5605Items[] = {
    {0, MF_POPUP, 0, u"File"},
    {1, MF_STRING, 35060, u"Run Report..."},
    {1, MF_STRING, 35062, u"Create New Report"},
    {1, MF_STRING, 35056, u"Modify Existing Report..."},
    {1, MF_SEPARATOR, 0, nullptr},
    {1, MF_STRING, 35068, u"Save Report"},
    {1, MF_STRING, 35067, u"Save Report as..."},
    {1, MF_SEPARATOR, 0, nullptr},
    {1, MF_STRING, 57607, u"Print"},
    {1, MF_POPUP, 0, u"Export"},
    {2, MF_STRING, 35059, u"PDF"},
    {2, MF_STRING, 35058, u"Image"},
    {1, MF_SEPARATOR, 0, nullptr},
    {1, MF_STRING, 35064, u"Page Setup"},
    {1, MF_SEPARATOR, 0, nullptr},
    {1, MF_STRING, 57602, u"Close"},
    {1, MF_STRING, 35057, u"Exit"},
    {0, MF_POPUP, 0, u"Edit"},
    {1, MF_STRING, 35130, u"Undo              \tCtrl+Z"},
    {1, MF_STRING, 35128, u"Redo  \tCtrl+Y"},
    {1, MF_SEPARATOR, 0, nullptr},
    {1, MF_STRING, 35125, u"Cut    \tCtrl+X"},
    {1, MF_STRING, 35124, u"Copy   \tCtrl+C"},
    {1, MF_STRING, 35127, u"Paste  \tCtrl+V"},
    {1, MF_SEPARATOR, 0, nullptr},
    {1, MF_STRING, 35129, u"Select All      \tCtrl+A"},
    {1, MF_SEPARATOR, 0, nullptr},
    {1, MF_STRING, 35126, u"Fields"},
    {0, MF_POPUP, 0, u"Insert"},
    {1, MF_STRING, 35090, u"Image "},
    {1, MF_STRING, 35092, u"Text"},
    {1, MF_SEPARATOR, 0, nullptr},
    {1, MF_STRING, 35091, u"Page"},
    {0, MF_POPUP, 0, u"Help"},
    {1, MF_STRING, 35077, u"Document"},
};
// Another menu bar, with File, Edit, Insert and Help at depth 0. In the Edit texts the tab sets
// off the shortcut column; the shortcut is display text and binds no key. Print and Close use
// 57607 and 57602, far outside the 35xxx ids of the other items, so a range check on the latter
// would miss them.
inline constexpr MenuTemplate kMenu5605{5605, kMenu5605Items};

// 5601: the menu of a TMJ window.
inline constexpr MenuItem kMenu5601Items[] = {
    {0, MF_POPUP, 0, u"_POPUP_"},
    {1, MF_POPUP, 0, u"Set Filter"},
    {2, MF_STRING, 35162, u"Normal"},
    {2, MF_STRING, 35164, u"Sharpen Mild"},
    {2, MF_STRING, 35161, u"Hard"},
    {2, MF_STRING, 35163, u"Sharp"},
    {2, MF_STRING, 35165, u"Very Sharp"},
    {1, MF_STRING, 35238, u"Reset Window/Level"},
    {1, MF_STRING, 35237, u"Reset All Window/Levels"},
    {1, MF_SEPARATOR, 0, nullptr},
    {1, MF_STRING, 35235, u"Save as JPEG"},
    {1, MF_STRING, 35228, u"Open Output Folder"},
};
// Filters take 35161 to 35165, again with Hard lowest and Normal next. The remaining commands are
// the shared ones.
inline constexpr MenuTemplate kMenu5601{5601, kMenu5601Items};

// FindMenuTemplate searches this array when no menu is registered at run time under the id. A
// template that isn't listed compiles but isn't found here. The scan takes the first match, so ids
// must be unique; otherwise the order is free, and the array's length is deduced, so no count
// needs updating.
inline constexpr const MenuTemplate* kMenuTemplates[] = {
    &kMenu5582,
    &kMenu5583,
    &kMenu5587,
    &kMenu5594,
    &kMenu5596,
    &kMenu5600,
    &kMenu5604,
    &kMenu5578,
    &kMenu5579,
    &kMenu5580,
    &kMenu5581,
    &kMenu5591,
    &kMenu5592,
    &kMenu5593,
    &kMenu5589,
    &kMenu5588,
    &kMenu5595,
    &kMenu5598,
    &kMenu5602,
    &kMenu5603,
    &kMenu5605,
    &kMenu5601,
};

} // namespace vx::res
