#pragma once
// The page setup of a report page as its dialog edits it: the standard papers and their recognition from a width
// and height, the inch texts, and the checks of the values in the order the user is told about them.

#include "platform/WinTypes.h"

#include <QString>

namespace vx::report {

// The paper choices in the order the paper combo lists them.
enum ReportPaperChoice { kPaperA4 = 0, kPaperA5 = 1, kPaperLetter = 2, kPaperUserDefined = 3, kPaperChoices = 4 };

// A standard paper in portrait, in inch.
struct StandardPaper {
    double width = 0;
    double height = 0;
};
StandardPaper StandardPaperSize(int choice);   // A4, A5 or Letter; {0, 0} for any other choice
// The paper choice a width and height show (portrait: the narrower side is the width; landscape: the height), each
// side within 0.01 inch; kPaperUserDefined when no standard paper matches.
int RecognisePaper(double width, double height, bool portrait);
// A standard paper's width and height for the orientation (the smaller side as width in portrait).
StandardPaper OrientedPaper(int choice, bool portrait);

// An inch value as the dialog shows it ("%2.2f").
QString InchText(double inch);
// An inch text read as a decimal number; a text that is not one (or not finite) reads as 0.
double ReadInchText(const QString& text);

// The dialog's value texts.
struct PageSetupTexts {
    QString width, height, left, right, top, bottom, spacing;
};

// Which value a failed check concerns.
enum class PageSetupField { None, Width, Height, Left, Right, Top, Bottom, Spacing };

// The outcome of the checks: accepted, or the first failure with the message the user is shown, its caption and
// the field that takes the focus (None: the focus stays where it is).
struct PageSetupCheck {
    bool accepted = true;
    QString text;
    UINT captionId = 0;
    PageSetupField failed = PageSetupField::None;
    PageSetupField focus = PageSetupField::None;
};

// The paper side limits: above the minimum, at most the maximum.
inline constexpr double kMinPaperSide = 1.0;
inline constexpr double kMaxPaperSide = 20.0;

// Width and height above 1 and at most 20 inch; each margin from 0 to its side and the two of a side together at
// most that side; a grid spacing above 0 and at most the smaller side. Checked in this order, the first failure wins.
PageSetupCheck CheckPageSetup(const PageSetupTexts& texts);

}  // namespace vx::report
