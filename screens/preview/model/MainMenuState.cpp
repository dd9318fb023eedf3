/*
 * Decides from a plain snapshot of the program's state whether a main menu command is enabled and
 * whether it carries a check mark. The decision runs from marking mode, which overrules the rest,
 * to whether a study is loaded, and then to the rule of the one command asked for. Small helpers
 * test the target bits and build the answers. Nothing is kept between calls, so an answer is only
 * as current as the inputs passed with it.
 */
#include "screens/preview/model/MainMenuState.h"

namespace vx::menu {
namespace {

constexpr UINT IDS_HIDE_STUDY_LIST_TEXT = 5672;
constexpr UINT IDS_SHOW_STUDY_LIST_TEXT = 5750;

// The answer is always marked as known, so Rule(false) means "decided: greyed", while a default
// MenuItemRule{} means "not decided".
MenuItemRule Rule(bool enabled, bool checked = false) { return MenuItemRule{true, enabled, checked}; }

// Every bit of `target` must be present. A target of 0 asks for nothing and so always passes.
bool Has(const MainMenuInputs& in, unsigned target) { return (in.targets & target) == target; }

// A screen command: only with a loaded study, and greyed while its own screen is the open one.
MenuItemRule ScreenRule(const MainMenuInputs& in, bool loaded, unsigned target, OpenScreen screen)
{
    return Rule(Has(in, target) && loaded && in.screen != screen);
}

} // namespace

MenuItemRule MainMenuItemRule(UINT id, const MainMenuInputs& in)
{
    // Tested ahead of the switch, because its default branch would leave unlisted commands
    // undecided instead of greyed.
    if (in.markingMode)
        return Rule(false);
    const bool loaded = in.volumeState == 0;
    switch (id) {
    case ID_EXPORT_ORIGINAL:
        // The original can also be exported with no volume loaded, when the 2D window is open on a
        // study of kind 3; the rotated export below has no such way in.
        return Rule(Has(in, TARGET_EXPORT_DICOM) && (loaded || (in.twoDOpen && in.twoDStudyKind == 3)));
    case ID_EXPORT_ROTATED: return Rule(Has(in, TARGET_EXPORT_DICOM) && loaded && in.rotated);
    case ID_EXPORT_CD: return Rule(Has(in, TARGET_EXPORT_CD), in.exportCDOpen);
    case ID_IMPORT_STUDY: return Rule(Has(in, TARGET_IMPORT));
    case ID_CHECK_ACCESS: return Rule(in.studySelected);
    case ID_CREATE_REPORT: return Rule(Has(in, TARGET_REPORT) && loaded, in.reportOpen);
    case ID_START_KIRO:
    case ID_START_DOLPHIN:
    case ID_START_INVIVO:
    case ID_START_3DMD: return Rule(loaded);
    // Target 0 makes Has() true, so this screen depends only on the loaded study and the open
    // screen.
    case ID_IMPLANT_SCREEN: return ScreenRule(in, loaded, 0, OpenScreen::Implant);
    case ID_TMJ_SCREEN: return ScreenRule(in, loaded, TARGET_TMJ, OpenScreen::TMJ);
    case ID_MPR_SCREEN: return ScreenRule(in, loaded, TARGET_MPR, OpenScreen::MPR);
    case ID_CEPH_SCREEN: return ScreenRule(in, loaded, TARGET_CEPH, OpenScreen::Ceph);
    case ID_PREVIEW_SCREEN: return Rule((loaded && in.screen != OpenScreen::None) || in.twoDOpen);
    case ID_PANORAMIC_REQUEST: {
        // Both are needed: with the mode on but no display bitmap yet, the item stays enabled and
        // unchecked.
        const bool zcfShown = in.zcfMode && in.zcfDisplay;
        return Rule(!zcfShown, zcfShown);
    }
    // Enabled and checked exclude each other here, since zcfMode picks one of them; without a
    // panoramic bitmap the item is greyed and unchecked.
    case ID_ZCF_OFF: return Rule(in.zcfMode && in.panDisplay, !in.zcfMode && in.panDisplay);
    case ID_PREVIEW_RECOMPUTE: return Rule(!in.panDisplay && !in.panWorker);
    case ID_LOAD_PREVIEW_FRAMES: return Rule(Has(in, TARGET_TWOD) && in.studySelected);
    case ID_VIEW_MANUAL: return Rule(Has(in, TARGET_MANUAL));
    case ID_DELETE_STUDY:
    case ID_SHOW_DAP_SUMMARY: return Rule(in.studySelected);
    case ID_NEW_PATIENT:
    case ID_ACQUIRE_NEW_SCAN:
    case ID_RECONSTRUCT:
    case ID_EXIT:
    case ID_RESET_FILTERS:
    case ID_SET_FILTERS:
    case ID_HIDE_STUDY_LIST:
    case ID_SETUP:
    case ID_ABOUT: return Rule(true);
    default: return MenuItemRule{};
    }
}

// The text names what a click will do, not the present state.
UINT StudyListMenuTextId(bool hidden) { return hidden ? IDS_SHOW_STUDY_LIST_TEXT : IDS_HIDE_STUDY_LIST_TEXT; }

} // namespace vx::menu
