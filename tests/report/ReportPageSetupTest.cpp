// The page setup's values: the standard papers recognised from a width and height in both orientations, and the
// checks in their order with the message, caption and focus the user gets.
#include "report/model/ReportPageSetup.h"
#include "report/model/ReportSketchSettings.h"

#include <gtest/gtest.h>

namespace {

using namespace vx::report;

// The orientation flag decides which way round the sides are compared, so 11.69 x 8.27 is A4 only
// when landscape is passed. The same sides marked portrait count as a user-defined size.
TEST(ReportPageSetup, PaperRecognisedWithinAHundredthInBothOrientations)
{
    struct Case {
        double w, h;
        bool portrait;
        int choice;
    };
    // The tolerance is probed from both sides. 8.26 x 11.70 is off by 0.01 on each side and is
    // still A4. 8.25 x 11.69 is off by 0.02 on one side alone, and that is enough to lose the
    // match. The 0 x 0 row shows that an empty size gets no paper.
    const Case cases[] = {
        {8.27, 11.69, true, kPaperA4},         {11.69, 8.27, false, kPaperA4},   {11.69, 8.27, true, kPaperUserDefined},
        {5.83, 8.27, true, kPaperA5},          {8.27, 5.83, false, kPaperA5},    {8.5, 11.0, true, kPaperLetter},
        {11.0, 8.5, false, kPaperLetter},      {8.26, 11.70, true, kPaperA4},    {8.25, 11.69, true, kPaperUserDefined},
        {8.5, 11.02, true, kPaperUserDefined}, {0, 0, true, kPaperUserDefined},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecognisePaper(c.w, c.h, c.portrait), c.choice) << c.w << " x " << c.h << " portrait " << c.portrait;
    // Landscape swaps the sides, so the A4 width becomes the long side. Portrait A5 keeps its
    // short side as the width.
    EXPECT_EQ(InchText(OrientedPaper(kPaperA4, false).width), "11.69");
    EXPECT_EQ(InchText(OrientedPaper(kPaperA5, true).width), "5.83");
}

TEST(ReportPageSetup, ChecksInOrderWithTheirMessages)
{
    // A page that passes each check. The cases below start from it, so a refusal comes from the
    // field that the case changed.
    const PageSetupTexts letter{"8.50", "11.00", "0.25", "0.25", "0.25", "0.25", "0.20"};
    struct Case {
        const char* what;
        PageSetupTexts texts;
        bool accepted;
        const char* text;   // the whole message, or empty when accepted
        UINT caption;
        PageSetupField focus;
    };
    // Works on a copy of the letter page, so no case sees the change of another.
    auto with = [&](auto change) {
        PageSetupTexts t = letter;
        change(t);
        return t;
    };
    // The limits 8.5 and 11.0 in the margin and spacing messages follow the letter page's own
    // sides, so these texts hold only for cases that leave the width and height alone.
    const char* width = "Entered Width is out of range! Please enter Width in the range of 1 to 20";
    const char* height = "Entered Height is out of range! Please enter Height in the range of 1 to 20";
    const char* widthMargins = "Please enter Margin in the range of 0.0 to 8.5";
    const char* widthSum = "The sum of left and right margin should be less than Page Width.";
    const char* heightSum = "The sum of top and bottom margin should be less than Page Height.";
    // Where two values are wrong, the row fixes which is reported: with width and height both 0
    // the user hears about the width. The margin sums are tried just past the side: 4.25 + 4.26 =
    // 8.51 against 8.50, and 6 + 5.01 = 11.01 against 11.00. Margin refusals name no field to
    // focus.
    const Case cases[] = {
        {"letter", letter, true, "", 0, PageSetupField::None},
        {"width 1", with([](auto& t) { t.width = "1"; }), false, width, 5776, PageSetupField::Width},
        {"width 20", with([](auto& t) { t.width = "20"; }), true, "", 0, PageSetupField::None},
        {"width 20.01", with([](auto& t) { t.width = "20.01"; }), false, width, 5776, PageSetupField::Width},
        {"width text", with([](auto& t) { t.width = "wide"; }), false, width, 5776, PageSetupField::Width},
        {"both wrong", with([](auto& t) { t.width = "0"; t.height = "0"; }), false, width, 5776, PageSetupField::Width},
        {"height 21", with([](auto& t) { t.height = "21"; }), false, height, 5776, PageSetupField::Height},
        {"left -0.1", with([](auto& t) { t.left = "-0.1"; }), false, widthMargins, 5847, PageSetupField::None},
        {"right 9", with([](auto& t) { t.right = "9"; }), false, widthMargins, 5847, PageSetupField::None},
        {"sum = width", with([](auto& t) { t.left = "0.10"; t.right = "8.40"; }), true, "", 0, PageSetupField::None},
        {"sum > width", with([](auto& t) { t.left = "4.25"; t.right = "4.26"; }), false, widthSum, 5847,
         PageSetupField::None},
        {"top 11.5", with([](auto& t) { t.top = "11.5"; }), false, "Please enter Margin in the range of 0.0 to 11.0",
         5847, PageSetupField::None},
        {"top + bottom", with([](auto& t) { t.top = "6"; t.bottom = "5.01"; }), false, heightSum, 5847,
         PageSetupField::None},
        {"spacing 0.05", with([](auto& t) { t.spacing = "0.05"; }), true, "", 0, PageSetupField::None},
        {"spacing 0", with([](auto& t) { t.spacing = "0"; }), false,
         "Please enter Grid Spacing in the range of 0.1 to 8.5", 5847, PageSetupField::Spacing},
        {"spacing > side", with([](auto& t) { t.spacing = "8.51"; }), false,
         "Please enter Grid Spacing in the range of 0.1 to 8.5", 5847, PageSetupField::Spacing},
        {"spacing nan", with([](auto& t) { t.spacing = "nan"; }), false,
         "Please enter Grid Spacing in the range of 0.1 to 8.5", 5847, PageSetupField::Spacing},
    };
    for (const Case& c : cases) {
        const PageSetupCheck check = CheckPageSetup(c.texts);
        // EXPECT rather than ASSERT, so one wrong case reports all of its differing results and
        // the later cases still run.
        EXPECT_EQ(check.accepted, c.accepted) << c.what;
        EXPECT_EQ(check.text, QString::fromUtf8(c.text)) << c.what;
        EXPECT_EQ(check.captionId, c.caption) << c.what;
        EXPECT_EQ(check.focus, c.focus) << c.what;
    }
}

// The flags pile up on one settings object. Removing the last of 0 strokes stays at 0 instead of
// going negative, and once removeAll is set it outweighs removeLast, which is still on.
TEST(ReportSketchSettings, RemovalsLeaveTheStrokesAsked)
{
    ReportSketchSettings s;
    EXPECT_EQ(StrokesKept(s, 4), 4);
    s.removeLast = true;
    EXPECT_EQ(StrokesKept(s, 4), 3);
    EXPECT_EQ(StrokesKept(s, 0), 0);
    s.removeAll = true;
    EXPECT_EQ(StrokesKept(s, 4), 0);
}

}  // namespace
