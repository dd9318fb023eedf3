// The state of the main menu's items (and of the study list's menu, which the main window owns), decided from the
// program's state alone: which items are greyed and which carry a check mark when a pop-up opens. The main window
// gathers the inputs and applies the answers; nothing here touches a window.
//
// An item whose command has no built target (a dialog, a screen or a window that the program does not have) is greyed
// in every state: `targets` says which of those exist.
#pragma once

#include "platform/WinTypes.h"

namespace vx::menu {

// Commands of the main menu 5587 and of the study list's menu 5604.
inline constexpr UINT ID_NEW_PATIENT = 35061;
inline constexpr UINT ID_EXIT = 35053;
inline constexpr UINT ID_CREATE_REPORT = 35172;
inline constexpr UINT ID_EXPORT_ORIGINAL = 35169;
inline constexpr UINT ID_EXPORT_ROTATED = 35257;
inline constexpr UINT ID_EXPORT_CD = 35168;
inline constexpr UINT ID_IMPORT_STUDY = 35255;
inline constexpr UINT ID_RESET_FILTERS = 35069;
inline constexpr UINT ID_SET_FILTERS = 35177;
inline constexpr UINT ID_HIDE_STUDY_LIST = 35170;
inline constexpr UINT ID_START_KIRO = 35175;
inline constexpr UINT ID_START_DOLPHIN = 35176;
inline constexpr UINT ID_START_3DMD = 35174;
inline constexpr UINT ID_START_INVIVO = 35250;
inline constexpr UINT ID_CHECK_ACCESS = 35167;
inline constexpr UINT ID_SETUP = 35173;
inline constexpr UINT ID_PREVIEW_SCREEN = 35146;
inline constexpr UINT ID_IMPLANT_SCREEN = 35145;
inline constexpr UINT ID_TMJ_SCREEN = 35148;
inline constexpr UINT ID_MPR_SCREEN = 35147;
inline constexpr UINT ID_CEPH_SCREEN = 35144;
inline constexpr UINT ID_VIEW_MANUAL = 35079;
inline constexpr UINT ID_ABOUT = 35076;
inline constexpr UINT ID_ACQUIRE_NEW_SCAN = 35065;
inline constexpr UINT ID_RECONSTRUCT = 35066;
inline constexpr UINT ID_DELETE_STUDY = 35002;
inline constexpr UINT ID_LOAD_PREVIEW_FRAMES = 35095;
inline constexpr UINT ID_SHOW_DAP_SUMMARY = 35256;
inline constexpr UINT ID_PANORAMIC_REQUEST = 35249;
inline constexpr UINT ID_ZCF_OFF = 35252;
inline constexpr UINT ID_PREVIEW_RECOMPUTE = 35253;

// The targets of commands that another part of the program provides; an item whose target is missing is greyed.
enum MenuTarget : unsigned {
    TARGET_EXPORT_DICOM = 1u << 0,   // the DICOM export dialog (Original Study) and the rotated export
    TARGET_EXPORT_CD = 1u << 1,      // the export-CD dialog
    TARGET_IMPORT = 1u << 2,         // the DICOM import dialog
    TARGET_REPORT = 1u << 3,         // the report launcher
    TARGET_TWOD = 1u << 4,           // the 2D window (Load Preview Frame(s))
    TARGET_QC_FRAMES = 1u << 5,      // the QC frame view
    TARGET_MANUAL = 1u << 6,         // the quick-start manual (embedded file extraction)
    TARGET_TMJ = 1u << 7,            // the TMJ, MPR and Ceph screens
    TARGET_MPR = 1u << 8,
    TARGET_CEPH = 1u << 9,
    TARGET_ALL = (1u << 10) - 1,
};

// The viewing screen shown over the Preview.
enum class OpenScreen { None, Implant, TMJ, MPR, Ceph };

struct MainMenuInputs {
    int volumeState = 1;            // theApp's volume state; 0: a study is loaded
    bool rotated = false;           // the volume rotation is not the identity
    bool twoDOpen = false;          // the 2D window is open
    int twoDStudyKind = 0;          // the kind of the 2D window's study
    bool exportCDOpen = false;      // the export-CD dialog is open
    bool reportOpen = false;        // the report launcher is open
    bool studySelected = false;     // the study list has a selected study path
    OpenScreen screen = OpenScreen::None;
    bool zcfMode = false;           // the Zavrin panoramic is on
    bool zcfDisplay = false;        // its display bitmap exists
    bool panDisplay = false;        // a panoramic display bitmap exists
    bool panWorker = false;         // the panoramic worker runs
    unsigned targets = 0;           // MenuTarget bits of the targets that exist
    bool markingMode = false;       // the Implant screen marks nerve-canal points: every item is greyed
};

// What the rules say of one item: `known` is false for a command the rules do not decide (it keeps the state the
// window's own handlers give it). In marking mode every item is known and greyed, whatever its command.
struct MenuItemRule {
    bool known = false;
    bool enabled = true;
    bool checked = false;
};

MenuItemRule MainMenuItemRule(UINT id, const MainMenuInputs& in);

// The string id of the study list item's text: "Show Study List" while the list is hidden, else "Hide Study List".
UINT StudyListMenuTextId(bool hidden);

} // namespace vx::menu
