/*
 * Reads the page setup texts as numbers, checks them and reports the first value that fails, and
 * matches paper sizes against a small table. CheckPageSetup passes its texts through ReadInchText,
 * tests the sides, then the margins, then the grid spacing, and builds the message for a failure
 * from string resources. RecognisePaper compares a size with what OrientedPaper gives, which in
 * turn takes its sizes from StandardPaperSize. No state is kept between calls.
 */
#include "report/model/ReportPageSetup.h"

#include "resources/StringTable.h"

#include <algorithm>
#include <cmath>

namespace vx::report {

namespace {

constexpr UINT IDS_WARNING_CAPTION = 5776;
constexpr UINT IDS_REPORTS_CAPTION = 5847;
constexpr UINT IDS_WIDTH_RANGE = 6026;
constexpr UINT IDS_HEIGHT_RANGE = 6027;
constexpr UINT IDS_MARGIN_RANGE = 6028;
constexpr UINT IDS_SPACING_RANGE = 6029;
constexpr UINT IDS_TO = 6032;
constexpr UINT IDS_WIDTH_MARGINS_SUM = 6210;
constexpr UINT IDS_HEIGHT_MARGINS_SUM = 6215;

constexpr double kSameSide = 0.01;   // inch
// Sums of two-decimal texts carry binary rounding (0.1 + 8.4 is a hair above 8.5): a sum equal to its side passes.
constexpr double kSumSlack = 1e-9;

// Indexed by ReportPaperChoice, so the rows must stay in the order A4, A5, Letter, with the
// smaller side first.
constexpr StandardPaper kStandardPapers[] = {{8.27, 11.69}, {5.83, 8.27}, {8.5, 11.0}};

bool Near(double a, double b) { return std::fabs(a - b) <= kSameSide + 1e-9; }

// "<text> <from> to <to>", the bounds in the given formats.
QString RangeText(UINT textId, const QString& from, const QString& to)
{
    return vx::res::LoadString(textId) + from + vx::res::LoadString(IDS_TO) + to;
}

// The blanks belong to the formats, because RangeText joins its pieces without adding any.
QString IntRange(UINT textId, int from, int to)
{
    return RangeText(textId, QString::asprintf(" %d ", from), QString::asprintf(" %d", to));
}

QString DecimalRange(UINT textId, double from, double to)
{
    return RangeText(textId, QString::asprintf(" %2.1f ", from), QString::asprintf(" %2.1f", to));
}

PageSetupCheck Fail(QString text, UINT caption, PageSetupField failed, PageSetupField focus)
{
    return {false, std::move(text), caption, failed, focus};
}

bool InRange(double v, double low, double high) { return v >= low && v <= high; }

}  // namespace

StandardPaper StandardPaperSize(int choice)
{
    // The user-defined choice has no row in the table, so it must be turned away before the index
    // is used.
    if (choice < kPaperA4 || choice > kPaperLetter)
        return {};
    return kStandardPapers[choice];
}

StandardPaper OrientedPaper(int choice, bool portrait)
{
    const StandardPaper p = StandardPaperSize(choice);
    return portrait ? p : StandardPaper{p.height, p.width};
}

int RecognisePaper(double width, double height, bool portrait)
{
    for (int choice = kPaperA4; choice <= kPaperLetter; ++choice) {
        const StandardPaper p = OrientedPaper(choice, portrait);
        // The orientation counts: 11.69 x 8.27 is A4 in landscape, but with portrait set it
        // matches no row and ends as user defined.
        if (Near(width, p.width) && Near(height, p.height))
            return choice;
    }
    return kPaperUserDefined;
}

QString InchText(double inch) { return QString::asprintf("%2.2f", inch); }

double ReadInchText(const QString& text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

PageSetupCheck CheckPageSetup(const PageSetupTexts& texts)
{
    const double w = ReadInchText(texts.width);
    const double h = ReadInchText(texts.height);
    // The lower limit is excluded and the upper one included: 1.0 fails, 1.01 and 20.0 pass.
    const auto side = [](double v) { return v > kMinPaperSide && v <= kMaxPaperSide; };
    const int low = static_cast<int>(kMinPaperSide);
    const int high = static_cast<int>(kMaxPaperSide);
    if (!side(w))
        return Fail(IntRange(IDS_WIDTH_RANGE, low, high), IDS_WARNING_CAPTION, PageSetupField::Width,
                    PageSetupField::Width);
    if (!side(h))
        return Fail(IntRange(IDS_HEIGHT_RANGE, low, high), IDS_WARNING_CAPTION, PageSetupField::Height,
                    PageSetupField::Height);

    const double left = ReadInchText(texts.left);
    const double right = ReadInchText(texts.right);
    const double top = ReadInchText(texts.top);
    const double bottom = ReadInchText(texts.bottom);
    // The sides have passed by now, so w is a usable upper bound. When both margins are out of
    // range, the left one is reported.
    if (!InRange(left, 0.0, w) || !InRange(right, 0.0, w))
        return Fail(DecimalRange(IDS_MARGIN_RANGE, 0.0, w), IDS_REPORTS_CAPTION,
                    InRange(left, 0.0, w) ? PageSetupField::Right : PageSetupField::Left, PageSetupField::None);
    // Margins that just meet are accepted: 4.25 and 4.25 on a width of 8.5 pass.
    if (left + right > w + kSumSlack)
        return Fail(vx::res::LoadString(IDS_WIDTH_MARGINS_SUM), IDS_REPORTS_CAPTION, PageSetupField::Left,
                    PageSetupField::None);
    if (!InRange(top, 0.0, h) || !InRange(bottom, 0.0, h))
        return Fail(DecimalRange(IDS_MARGIN_RANGE, 0.0, h), IDS_REPORTS_CAPTION,
                    InRange(top, 0.0, h) ? PageSetupField::Bottom : PageSetupField::Top, PageSetupField::None);
    if (top + bottom > h + kSumSlack)
        return Fail(vx::res::LoadString(IDS_HEIGHT_MARGINS_SUM), IDS_REPORTS_CAPTION, PageSetupField::Top,
                    PageSetupField::None);

    const double spacing = ReadInchText(texts.spacing);
    const double most = std::min(w, h);
    // The smaller side is the limit, so a cell fits the paper both ways: 8.5 on an 8.5 x 11 page.
    if (!(spacing > 0.0 && spacing <= most))
        return Fail(DecimalRange(IDS_SPACING_RANGE, 0.1, most), IDS_REPORTS_CAPTION, PageSetupField::Spacing,
                    PageSetupField::Spacing);
    return {};
}

}  // namespace vx::report
