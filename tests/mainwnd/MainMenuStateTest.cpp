// The main menu's rules as a table of program states: what is greyed and checked before and after a load, with a
// screen open, in marking mode, and for the commands whose targets the program does not have.
#include "screens/preview/model/MainMenuState.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace vx::menu;

// A volume state of 0 stands for a loaded study; the tests use 1 to 5 for the states without one.
// Passing 0 as targets models a program that has none of the optional command targets.
MainMenuInputs Loaded(unsigned targets = TARGET_ALL)
{
    MainMenuInputs in;
    in.volumeState = 0;
    in.targets = targets;
    in.studySelected = true;
    return in;
}

// Also checks that the id has a rule, so an unknown command fails the test instead of passing as a
// greyed one.
bool Enabled(UINT id, const MainMenuInputs& in)
{
    const MenuItemRule r = MainMenuItemRule(id, in);
    EXPECT_TRUE(r.known) << id;
    return r.enabled;
}

const std::vector<UINT> kScreens = {ID_IMPLANT_SCREEN, ID_TMJ_SCREEN, ID_MPR_SCREEN, ID_CEPH_SCREEN};
const std::vector<UINT> kPartners = {ID_START_KIRO, ID_START_DOLPHIN, ID_START_3DMD, ID_START_INVIVO};
const std::vector<UINT> kAlwaysOn = {ID_SETUP, ID_ABOUT, ID_EXIT, ID_RESET_FILTERS, ID_SET_FILTERS,
                                     ID_HIDE_STUDY_LIST};

TEST(MainMenuState, BeforeALoadScreensReportAndPartnersAreGreySetupAndHelpAreNot)
{
    // No study is selected in these inputs, which is why the access check is grey here along with
    // the commands that need a volume.
    for (int state : {1, 2, 3, 4, 5}) {
        MainMenuInputs in;
        in.volumeState = state;
        in.targets = TARGET_ALL;
        for (UINT id : kScreens)
            EXPECT_FALSE(Enabled(id, in)) << id << " state " << state;
        for (UINT id : kPartners)
            EXPECT_FALSE(Enabled(id, in)) << id << " state " << state;
        for (UINT id : {ID_CREATE_REPORT, ID_PREVIEW_SCREEN, ID_EXPORT_ORIGINAL, ID_EXPORT_ROTATED, ID_CHECK_ACCESS})
            EXPECT_FALSE(Enabled(id, in)) << id << " state " << state;
        for (UINT id : kAlwaysOn)
            EXPECT_TRUE(Enabled(id, in)) << id;
        for (UINT id : {ID_EXPORT_CD, ID_IMPORT_STUDY, ID_VIEW_MANUAL})
            EXPECT_TRUE(Enabled(id, in)) << id;
    }
    // A selected study is enough for the access check.
    MainMenuInputs selected;
    selected.studySelected = true;
    EXPECT_TRUE(Enabled(ID_CHECK_ACCESS, selected));
}

TEST(MainMenuState, LoadedStudyWithAScreenOpen)
{
    struct Case {
        OpenScreen screen;
        UINT greyed;   // the open screen's own command (0: none)
        bool preview;
    };
    // The screen that is open greys its own command and leaves the other three usable. In the
    // first case greyed is 0, which matches no id, so all four must be enabled, and the way back
    // to the Preview is grey because nothing is open over it.
    for (const Case c : {Case{OpenScreen::None, 0, false}, Case{OpenScreen::Implant, ID_IMPLANT_SCREEN, true},
                         Case{OpenScreen::TMJ, ID_TMJ_SCREEN, true}, Case{OpenScreen::MPR, ID_MPR_SCREEN, true},
                         Case{OpenScreen::Ceph, ID_CEPH_SCREEN, true}}) {
        MainMenuInputs in = Loaded();
        in.screen = c.screen;
        for (UINT id : kScreens)
            EXPECT_EQ(Enabled(id, in), id != c.greyed) << id;
        EXPECT_EQ(Enabled(ID_PREVIEW_SCREEN, in), c.preview);
        for (UINT id : kPartners)
            EXPECT_TRUE(Enabled(id, in)) << id;
    }
    // The 2D window alone also offers the way back to the Preview, and the single-file export of its study.
    MainMenuInputs twoD;
    // The volume state is left at its default, so what is enabled below comes from the 2D window
    // and not from a loaded volume.
    twoD.targets = TARGET_ALL;
    twoD.twoDOpen = true;
    EXPECT_TRUE(Enabled(ID_PREVIEW_SCREEN, twoD));
    EXPECT_FALSE(Enabled(ID_EXPORT_ORIGINAL, twoD));
    // An open 2D window is not enough for the export: it stays grey until the kind of its study is
    // set, here to 3.
    twoD.twoDStudyKind = 3;
    EXPECT_TRUE(Enabled(ID_EXPORT_ORIGINAL, twoD));
}

TEST(MainMenuState, RotatedStudyNeedsARotationAndChecksFollowTheOpenDialogs)
{
    MainMenuInputs in = Loaded();
    EXPECT_FALSE(Enabled(ID_EXPORT_ROTATED, in));
    EXPECT_TRUE(Enabled(ID_EXPORT_ORIGINAL, in));
    // The rotation is the only input changed, so it alone switches the rotated export on.
    in.rotated = true;
    EXPECT_TRUE(Enabled(ID_EXPORT_ROTATED, in));

    EXPECT_FALSE(MainMenuItemRule(ID_EXPORT_CD, in).checked);
    EXPECT_FALSE(MainMenuItemRule(ID_CREATE_REPORT, in).checked);
    in.exportCDOpen = true;
    in.reportOpen = true;
    EXPECT_TRUE(MainMenuItemRule(ID_EXPORT_CD, in).checked);
    EXPECT_TRUE(MainMenuItemRule(ID_CREATE_REPORT, in).checked);
}

TEST(MainMenuState, PanoramicMethodCommands)
{
    // The first row of fields is the input, the second the expected state of the three commands.
    // In the third case the mode and both displays are on: the request is greyed but checked, the
    // off command is enabled and unchecked, and recompute is grey. Recompute is enabled only in
    // the first case, with neither a display nor a running worker.
    struct Case {
        bool zcfMode, zcfDisplay, panDisplay, panWorker;
        bool requestOn, requestChecked, zcfOffOn, zcfOffChecked, recomputeOn;
    };
    const Case cases[] = {
        {false, false, false, false, true, false, false, false, true},
        {false, false, true, false, true, false, false, true, false},
        {true, true, true, false, false, true, true, false, false},
        {true, false, false, true, true, false, false, false, false},
    };
    for (const Case& c : cases) {
        MainMenuInputs in = Loaded();
        in.zcfMode = c.zcfMode;
        in.zcfDisplay = c.zcfDisplay;
        in.panDisplay = c.panDisplay;
        in.panWorker = c.panWorker;
        const MenuItemRule request = MainMenuItemRule(ID_PANORAMIC_REQUEST, in);
        const MenuItemRule off = MainMenuItemRule(ID_ZCF_OFF, in);
        EXPECT_EQ(request.enabled, c.requestOn);
        EXPECT_EQ(request.checked, c.requestChecked);
        EXPECT_EQ(off.enabled, c.zcfOffOn);
        EXPECT_EQ(off.checked, c.zcfOffChecked);
        EXPECT_EQ(MainMenuItemRule(ID_PREVIEW_RECOMPUTE, in).enabled, c.recomputeOn);
    }
}

TEST(MainMenuState, MissingTargetsAreGreyInEveryStateAndMarkingGreysEverything)
{
    const UINT later[] = {ID_EXPORT_CD,  ID_EXPORT_ORIGINAL, ID_EXPORT_ROTATED,      ID_IMPORT_STUDY,
                          ID_CREATE_REPORT, ID_LOAD_PREVIEW_FRAMES, ID_VIEW_MANUAL, ID_TMJ_SCREEN,
                          ID_MPR_SCREEN, ID_CEPH_SCREEN};
    for (int state : {0, 1, 2}) {
        for (bool rotated : {false, true}) {
            // Everything else is made as favourable as possible, with a 2D window open on a study
            // of kind 3 and, in half the rounds, a rotation. Whatever is still grey is so because
            // its target is missing.
            MainMenuInputs in = Loaded(0);
            in.volumeState = state;
            in.rotated = rotated;
            in.twoDOpen = true;
            in.twoDStudyKind = 3;
            for (UINT id : later)
                EXPECT_FALSE(Enabled(id, in)) << id << " state " << state;
        }
    }
    // What the program has stays usable without those targets.
    const MainMenuInputs in = Loaded(0);
    // The implant screen is the one screen command here that does not depend on a target, so it
    // stays enabled with targets at 0.
    for (UINT id : {ID_IMPLANT_SCREEN, ID_DELETE_STUDY, ID_SHOW_DAP_SUMMARY, ID_CHECK_ACCESS, ID_SETUP, ID_ABOUT})
        EXPECT_TRUE(Enabled(id, in)) << id;

    // Marking mode: every command, even one the rules otherwise leave alone, is greyed.
    MainMenuInputs marking = Loaded();
    marking.screen = OpenScreen::Implant;
    marking.markingMode = true;
    // 35085 has no rule of its own, yet in marking mode it is reported as known and greyed;
    // Enabled() checks both. Outside marking mode the same id is unknown, as the next check shows.
    for (UINT id : {ID_EXIT, ID_SETUP, ID_ABOUT, ID_PREVIEW_SCREEN, ID_START_KIRO, UINT(35085), UINT(40001)})
        EXPECT_FALSE(Enabled(id, marking)) << id;
    EXPECT_FALSE(MainMenuItemRule(35085, Loaded()).known);

    // The show and hide command has one text for each state of the study list, chosen by the flag.
    EXPECT_EQ(StudyListMenuTextId(true), 5750u);
    EXPECT_EQ(StudyListMenuTextId(false), 5672u);
}

} // namespace
