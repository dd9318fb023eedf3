/*
 * Holds the state of the report image's properties dialog: the controls as plain records and the
 * values behind them, with no widget code. OnInitDialog fills the controls from the values, the
 * event methods change both as the user acts, and OnOk parses the edits back and returns the
 * message of the first failed check, or nothing. The image mode (1 a single picture, 2 a range, 3
 * all visible sections) decides which controls are open. SetInsertionPoint has to run before
 * OnInitDialog, which shows its inches, and PlacementPoint after OnOk, which reads them back.
 */
#include "report/model/ReportImagePropModel.h"

#include "platform/Format.h"
#include "resources/StringTable.h"

#include <algorithm>
#include <cmath>

namespace vx::report {

using namespace imgdlg;

namespace {

// Numbers as the edits give them: 0 when they do not parse.
double Decimal(const QString& text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

int Integer(const QString& text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    // Text such as "12.5" or a number beyond int also gives 0. For the images per row that 0 then
    // fails the 1 to 9 check in OnOk.
    return ok ? v : 0;
}

// Index i holds the spacing 0.5 * (i + 1) mm, from 0.5 to 5.0. FillSpacingList and OnSelectSpacing
// compute with this relation instead of parsing the labels, so all three must change together.
QStringList SpacingEntries()
{
    QStringList entries;
    for (int k = 1; k <= 10; ++k)
        entries << vx::Format(u"%2.1f", 0.5 * k);
    return entries;
}

// The order is the view number: the list's index becomes m_nView, which indexes m_adMprSpacing and
// the pairs in m_anMprRange.
QStringList ViewEntries() { return {vx::res::LoadString(6054), vx::res::LoadString(6058), vx::res::LoadString(6059)}; }

} // namespace

// The suffix carries the limit that was passed, formatted by OnOk; it stays empty for messages
// that need no number.
QString ImagePropMessage::Text() const { return vx::res::LoadString(id) + suffix; }

// Recognises the file entry by its label, because its index changes with the screen and the
// section layout. A selection of -1 counts as no file.
bool ImagePropModel::FileSelected()
{
    const ImagePropControl& list = C(kPictureList);
    return list.selection >= 0 && list.selection < list.entries.size() &&
           list.entries[list.selection] == vx::res::LoadString(6053);
}

// Covers the settings that apply to rendered screen images and not to a file picture. The anchor
// and ruler lists are left to the callers, since the anchor also depends on m_bTrueSize.
void ImagePropModel::EnableAttributes(bool enable)
{
    for (int id : {kOverlaysYes, kOverlaysNo, kWindow, kLevel, kLifeSize, kFit})
        C(id).enabled = enable;
}

void ImagePropModel::ShowRange(const char16_t* format, double start, double end)
{
    // The integer format gets integer arguments, cut toward zero (12.9 shows as 12); the other
    // formats get the doubles as they are.
    if (std::u16string_view(format) == u"%ld") {
        C(kRangeStart).text = vx::Format(format, static_cast<int>(start));
        C(kRangeEnd).text = vx::Format(format, static_cast<int>(end));
    } else {
        C(kRangeStart).text = vx::Format(format, start);
        C(kRangeEnd).text = vx::Format(format, end);
    }
}

void ImagePropModel::FillSpacingList(int view)
{
    ImagePropControl& list = C(kSpacingList);
    list.entries = SpacingEntries();
    // Inverts the list's relation: a spacing of 1.5 gives trunc(3.0) - 1 = 2, the entry "1.5".
    // Spacings below 0.5 give -1 and those beyond the list are reset to -1 below, so nothing is
    // selected.
    list.selection = view >= 0 && view <= 2 ? static_cast<int>(std::trunc(2 * m_adMprSpacing[view])) - 1 : -1;
    if (list.selection >= list.entries.size())
        list.selection = -1;
}

// Works in layers: the mode's block first, then the settings common to all modes, and last the
// restrictions for an existing element, which override what the earlier steps enabled. Implant
// ranges are scaled in place, so it must run once for each set of section numbers; a second run
// would scale them again.
void ImagePropModel::OnInitDialog()
{
    controls.clear();
    C(kViewList).visible = false;
    C(kRightCondyle).visible = C(kLeftCondyle).visible = false;
    const bool implant = m_nScreenCode == kReportImplant, tmj = m_nScreenCode == kReportTmj,
               mpr = m_nScreenCode == kReportMpr;
    if (m_nImageMode == 1) {
        C(kSingle).checked = true;
        for (int id : {kRangeStart, kRangeEnd, kPerRow})
            C(id).enabled = false;
        for (int id : {kSpacingList, kSpacingLabel, kSpacingUnit})
            C(id).visible = false;
        C(kPictureList).entries = ImageKindLabels(m_nScreenCode, m_nSectionLayout);
        // A kind past the end of the list selects nothing. A negative kind passes through and is
        // handled by the range check in FileSelected.
        C(kPictureList).selection = m_nImageKind < C(kPictureList).entries.size() ? m_nImageKind : -1;
        switch (m_nScreenCode) {
        case kReportPreview:
        case kReportCeph: C(kRange).enabled = C(kAllVisible).enabled = false; break;
        case kReportImplant:
            // Only with a spacing: without cross-sections the range stays in indices.
            if (m_dSectionSpacing > 0) {
                m_fRangeStart = float(m_fRangeStart * m_dSectionSpacing);
                m_fRangeEnd = float(m_fRangeEnd * m_dSectionSpacing);
            }
            break;
        case kReportMpr:
            C(kAllVisible).enabled = false;
            for (int id : {kViewList, kSpacingList, kSpacingLabel, kSpacingUnit})
                C(id).visible = true;
            C(kViewList).enabled = C(kSpacingList).enabled = false;
            break;
        default: break;
        }
    } else if (m_nImageMode == 2) {
        C(kRange).checked = true;
        C(kPictureList).enabled = false;
        C(kPerRow).text = vx::Format(u"%ld", m_nImagesPerRow);
        if (mpr) {
            for (int id : {kViewList, kSpacingList, kSpacingLabel, kSpacingUnit})
                C(id).visible = true;
            C(kViewList).entries = ViewEntries();
            C(kViewList).selection = m_nView >= 0 && m_nView <= 2 ? m_nView : -1;
            FillSpacingList(m_nView);
        }
        if (implant && m_dSectionSpacing > 0) {
            // Section numbers become millimetres for the edits: section 12 at a spacing of 0.5
            // shows as 6.0. OnOk divides by the same spacing to get the number back.
            m_fRangeStart = float(m_fRangeStart * m_dSectionSpacing);
            m_fRangeEnd = float(m_fRangeEnd * m_dSectionSpacing);
        }
        ShowRange(u"%3.1f", m_fRangeStart, m_fRangeEnd);
    } else {
        C(kAllVisible).checked = true;
        C(kRangeStart).enabled = C(kRangeEnd).enabled = C(kPictureList).enabled = false;
    }
    if (!mpr && m_nImageMode != 1)
        C(kSpacingList).visible = C(kSpacingLabel).visible = C(kSpacingUnit).visible = false;
    if (tmj) {
        C(kRightCondyle).visible = C(kLeftCondyle).visible = true;
        if (m_nImageMode == 1) {
            C(kRightCondyle).enabled = C(kLeftCondyle).enabled = false;
        } else {
            // Both buttons follow the one flag, so exactly one of them is checked.
            C(kRightCondyle).checked = m_bRightSide;
            C(kLeftCondyle).checked = !m_bRightSide;
        }
    }
    // Image size.
    C(kAnchorList).entries.clear();
    // Ten consecutive strings, one for each of the kAnchors anchors; the list index is the anchor
    // number, so the order must stay.
    for (unsigned id = 6065; id <= 6074; ++id)
        C(kAnchorList).entries << vx::res::LoadString(id);
    if (m_bTrueSize) {
        C(kLifeSize).checked = true;
        C(kAnchorList).enabled = true;
        C(kAnchorList).selection = m_nAnchor >= 0 && m_nAnchor < kAnchors ? m_nAnchor : -1;
    } else {
        C(kFit).checked = true;
        C(kAnchorList).enabled = false;
        C(kHeight).readOnly = true;
    }
    // Attributes, ruler, location.
    C(m_bOverlays ? kOverlaysYes : kOverlaysNo).checked = true;
    C(kRulerList).entries.clear();
    // The list index is stored as the ruler position, so the ids stand in position order, with
    // 6268 before 6267. Sorting them would change which position a label selects.
    for (unsigned id : {6075u, 6076u, 6077u, 6078u, 6079u, 6080u, 6266u, 6268u, 6267u, 6269u})
        C(kRulerList).entries << vx::res::LoadString(id);
    C(kRulerList).selection = m_nRulerPos >= 0 && m_nRulerPos < kRulerPositions ? m_nRulerPos : -1;
    C(kWindow).text = vx::Format(u"%d", m_nWindow);
    C(kLevel).text = vx::Format(u"%d", m_nLevel);
    C(kBrowse).enabled = false;
    C(kFileName).text = m_bFileChosen ? m_szFileName : QString();
    C(kLeft).text = vx::Format(u"%2.2f", m_dXInch);
    C(kTop).text = vx::Format(u"%2.2f", m_dYInch);
    C(kWidth).text = vx::Format(u"%2.2f", m_dWidthInch);
    C(kHeight).text = vx::Format(u"%2.2f", m_dHeightInch);
    // A new element's size is shown but cannot be typed; the branch for an existing element opens
    // both edits.
    C(kWidth).enabled = C(kHeight).enabled = false;
    // Editing an element.
    if (!m_bNewElement) {
        C(kWidth).enabled = C(kHeight).enabled = true;
        // All mode controls are closed first and only those of the element's own mode are opened
        // again, so an existing element cannot be switched to another mode.
        for (int id : {kSingle, kRange, kAllVisible, kPictureList, kRangeStart, kRangeEnd, kPerRow})
            C(id).enabled = false;
        for (int id : {kSpacingList, kSpacingLabel, kSpacingUnit})
            C(id).visible = false;
        // The picture list stays closed here, so an existing file element can change its file
        // through Browse but cannot become a screen image.
        if (m_nImageMode == 1 && m_bFileChosen) {
            C(kBrowse).enabled = true;
            EnableAttributes(false);
            C(kFileName).visible = C(kFileLabel).visible = true;
            C(kFileName).text = m_szFileName;
            C(kAnchorList).enabled = C(kRulerList).enabled = false;
        } else if (m_nImageMode == 1) {
            C(kSingle).enabled = C(kPictureList).enabled = true;
        } else if (m_nImageMode == 2 && (implant || tmj || mpr)) {
            C(kRange).enabled = C(kRangeStart).enabled = C(kRangeEnd).enabled = C(kPerRow).enabled = true;
            if (mpr)
                C(kSpacingList).visible = C(kSpacingLabel).visible = C(kSpacingUnit).visible = true;
        }
    }
}

// Choosing the file entry only opens Browse; m_bFileChosen is set by OnBrowse, and until then OnOk
// refuses with 5850. Choosing a screen image drops a file picked earlier.
void ImagePropModel::OnSelectPicture(int index)
{
    C(kPictureList).selection = index;
    if (FileSelected()) {
        C(kBrowse).enabled = true;
        EnableAttributes(false);
        C(kAnchorList).enabled = C(kRulerList).enabled = false;
        C(kFileName).visible = C(kFileLabel).visible = true;
        return;
    }
    C(kBrowse).enabled = false;
    C(kFileName).text.clear();
    C(kRulerList).enabled = true;
    EnableAttributes(true);
    // Set after EnableAttributes, which does not cover it: an anchor applies only at true size.
    C(kAnchorList).enabled = m_bTrueSize;
    if (m_bTrueSize)
        C(kAnchorList).selection = m_nAnchor;
    m_bFileChosen = false;
    m_szFileName.clear();
}

void ImagePropModel::OnSingleImage()
{
    m_nImageMode = 1;
    C(kSingle).checked = true;
    C(kRange).checked = C(kAllVisible).checked = false;
    C(kPictureList).enabled = C(kRulerList).enabled = true;
    C(kRangeStart).enabled = C(kRangeEnd).enabled = C(kPerRow).enabled = false;
    // The list may still stand on the file entry after a range mode, which closed Browse and
    // opened the attributes, so the file state is set up again.
    if (FileSelected()) {
        C(kBrowse).enabled = true;
        EnableAttributes(false);
        C(kRulerList).enabled = false;
        C(kFileName).visible = true;
        C(kAnchorList).enabled = false;
    }
    if (m_nScreenCode == kReportTmj)
        C(kRightCondyle).enabled = C(kLeftCondyle).enabled = false;
    if (m_nScreenCode == kReportMpr)
        C(kViewList).enabled = C(kSpacingList).enabled = false;
}

// Switches to mode 2 and refills the edits for the screen: TMJ starts again on the right condyle,
// and MPR on view 0 with that view's stored range and spacing.
void ImagePropModel::OnImagesInRange()
{
    m_nImageMode = 2;
    C(kRange).checked = true;
    C(kSingle).checked = C(kAllVisible).checked = false;
    C(kRangeStart).enabled = C(kRangeEnd).enabled = C(kPerRow).enabled = true;
    C(kPictureList).enabled = C(kBrowse).enabled = false;
    EnableAttributes(true);
    C(kRulerList).enabled = true;
    C(kAnchorList).enabled = m_bTrueSize;
    if (m_bTrueSize)
        C(kAnchorList).selection = m_nAnchor;
    switch (m_nScreenCode) {
    case kReportImplant: ShowRange(u"%3.1f", m_fRangeStart, m_fRangeEnd); break;
    case kReportTmj:
        C(kRightCondyle).enabled = C(kLeftCondyle).enabled = true;
        C(kRightCondyle).checked = true;
        C(kLeftCondyle).checked = false;
        m_bRightSide = true;
        ShowRange(u"%3.1f", m_fRangeStart, m_fRangeEnd);
        break;
    case kReportMpr:
        for (int id : {kViewList, kSpacingList, kSpacingLabel, kSpacingUnit})
            C(id).visible = C(id).enabled = true;
        C(kViewList).entries = ViewEntries();
        C(kViewList).selection = 0;
        m_nView = 0;
        ShowRange(u"%ld", m_anMprRange[0], m_anMprRange[1]);
        FillSpacingList(0);
        break;
    default: break;
    }
    C(kPerRow).text = vx::Format(u"%ld", m_nImagesPerRow);
}

// Mode 3 takes no typed range: OnOk skips the range edits and their checks and stores -1 as the
// image kind.
void ImagePropModel::OnAllVisibleSections()
{
    m_nImageMode = 3;
    C(kAllVisible).checked = true;
    C(kSingle).checked = C(kRange).checked = false;
    for (int id : {kRangeStart, kRangeEnd, kPictureList, kPerRow, kBrowse})
        C(id).enabled = false;
    EnableAttributes(true);
    C(kRulerList).enabled = true;
    C(kAnchorList).enabled = m_bTrueSize;
    if (m_bTrueSize)
        C(kAnchorList).selection = m_nAnchor;
    if (m_nScreenCode == kReportTmj) {
        C(kRightCondyle).enabled = C(kLeftCondyle).enabled = true;
        C(kRightCondyle).checked = true;
        C(kLeftCondyle).checked = false;
        m_bRightSide = true;
    }
}

void ImagePropModel::OnLifeSize()
{
    m_bTrueSize = true;
    C(kLifeSize).checked = true;
    C(kFit).checked = false;
    C(kAnchorList).enabled = true;
    // Turning true size on puts the list at the centre; m_nAnchor takes the list's value only in
    // OnOk.
    C(kAnchorList).selection = kAnchorCenter;
    C(kHeight).readOnly = false;
}

// The anchor list keeps its selection, but OnOk stores -1 as the anchor while m_bTrueSize is
// false.
void ImagePropModel::OnFitToWindow()
{
    m_bTrueSize = false;
    C(kFit).checked = true;
    C(kLifeSize).checked = false;
    C(kAnchorList).enabled = false;
    C(kHeight).readOnly = true;
}

void ImagePropModel::OnOverlays(bool yes)
{
    m_bOverlays = yes;
    C(kOverlaysYes).checked = yes;
    C(kOverlaysNo).checked = !yes;
}

void ImagePropModel::OnCondyle(bool right)
{
    C(kRightCondyle).checked = right;
    C(kLeftCondyle).checked = !right;
    // The buttons follow on every screen, the stored side only on TMJ.
    if (m_nScreenCode == kReportTmj)
        m_bRightSide = right;
}

void ImagePropModel::OnSelectView(int index)
{
    C(kViewList).selection = index;
    m_nView = index;
    // Ranges are stored as start and end pairs, so view 2 reads entries 4 and 5. With an index
    // outside 0..2 the edits stay as they are and OnSelectSpacing does nothing.
    if (index >= 0 && index <= 2)
        ShowRange(u"%ld", m_anMprRange[2 * index], m_anMprRange[2 * index + 1]);
}

void ImagePropModel::OnSelectSpacing(int index)
{
    C(kSpacingList).selection = index;
    if (m_nView < 0 || m_nView > 2 || index < 0)
        return;
    const double spacing = (index + 1) * 0.5;
    const double old = m_adMprSpacing[m_nView];
    m_adMprSpacing[m_nView] = spacing;
    if (old != spacing) {
        // The range keeps its millimetre positions.
        const double start = Decimal(C(kRangeStart).text), end = Decimal(C(kRangeEnd).text);
        // Position times spacing is the distance in mm, so slices 10 to 20 at 1.0 become 20 to 40
        // at 0.5. The result is cut to a whole slice: 5 at 0.5 becomes 2 at 1.0.
        ShowRange(u"%ld", std::trunc(old * start / spacing), std::trunc(old * end / spacing));
    }
}

void ImagePropModel::OnBrowse(const QString& path)
{
    // An empty path leaves an earlier choice in place, including m_bFileChosen.
    if (path.isEmpty())
        return;
    m_szFileName = path.left(1023);
    C(kFileName).text = m_szFileName;
    m_bFileChosen = true;
}

namespace {

double PixelsPerInch(int dpi, float zoom)
{
    // A zoom that is zero, negative, infinite or NaN counts as 1.0, and the dpi is at least 1, so
    // the result is positive and callers can divide by it.
    const double z = zoom > 0 && std::isfinite(zoom) ? zoom : 1.0;
    return std::max(1, dpi) * z;
}

// The coordinate of a typed inch value, or `at` while the edit shows what `at` was shown as.
int PlacedCoordinate(int at, double typedInch, double perInch)
{
    // Comparing the two-decimal texts keeps an untouched edit from moving the element. At 300
    // pixels per inch, 100 shows as 0.33, which alone would convert back to 99.
    if (vx::Format(u"%2.2f", at / perInch) == vx::Format(u"%2.2f", typedInch))
        return at;
    // The clamp comes before the rounding, so a huge typed value cannot overflow the int.
    return static_cast<int>(std::lround(std::clamp(typedInch * perInch, -double(kMaxRectCoordinate),
                                                   double(kMaxRectCoordinate))));
}

} // namespace

void ImagePropModel::SetInsertionPoint(ReportPoint at, int dpi, float zoom)
{
    const double perInch = PixelsPerInch(dpi, zoom);
    m_dXInch = at.x / perInch;
    m_dYInch = at.y / perInch;
}

// Needs the same point, dpi and zoom that SetInsertionPoint was given; otherwise an unedited value
// no longer matches its shown text and is converted again.
ReportPoint ImagePropModel::PlacementPoint(ReportPoint at, int dpi, float zoom) const
{
    const double perInch = PixelsPerInch(dpi, zoom);
    return {PlacedCoordinate(at.x, m_dXInch, perInch), PlacedCoordinate(at.y, m_dYInch, perInch)};
}

// Values are stored as they are read, ahead of the checks, so a refused OK leaves the typed values
// in the model. The next call reads the controls again.
std::optional<ImagePropMessage> ImagePropModel::OnOk(const ImagePropPage& page, const ImagePropStudy& study)
{
    m_nImageKind = m_nImageMode == 1 ? C(kPictureList).selection : -1;
    if (m_nImageMode == 1 && FileSelected() && !m_bFileChosen)
        return ImagePropMessage{5850, {}};
    m_nAnchor = m_bTrueSize ? C(kAnchorList).selection : -1;
    m_nRulerPos = C(kRulerList).selection;
    m_nWindow = Integer(C(kWindow).text);
    m_nLevel = Integer(C(kLevel).text);
    if (m_nImageMode == 2) {
        double start = Decimal(C(kRangeStart).text), end = Decimal(C(kRangeEnd).text);
        if (m_nScreenCode == kReportImplant && m_dSectionSpacing > 0) {
            // Rounding undoes the one-decimal display: at a spacing of 0.25, section 3 is 0.75 mm
            // and shows as 0.8, and 0.8 / 0.25 = 3.2 gives 3 again.
            start = std::round(start / m_dSectionSpacing);
            end = std::round(end / m_dSectionSpacing);
        }
        m_fRangeStart = float(start);
        m_fRangeEnd = float(end);
        m_nImagesPerRow = Integer(C(kPerRow).text);
        // Equal ends pass and give a range of one image.
        if (m_fRangeEnd < m_fRangeStart)
            return ImagePropMessage{5851, {}};
        if (m_nImagesPerRow < 1 || m_nImagesPerRow > 9)
            return ImagePropMessage{5852, {}};
        if (m_nScreenCode == kReportImplant) {
            // Both sides are section numbers here, since the typed millimetres were divided by the
            // spacing above.
            if (m_nFirstSection > m_fRangeStart)
                return ImagePropMessage{6030, vx::Format(u" %3.1f", double(m_nFirstSection - 1))};
            if (m_nLastSection < m_fRangeEnd)
                return ImagePropMessage{6031, vx::Format(u"%3.1f", double(m_nLastSection + 1))};
        } else if (m_nScreenCode == kReportTmj) {
            if (m_fRangeStart < 1)
                return ImagePropMessage{6030, vx::Format(u"%d", 0)};
            // The message names the first number outside the range, 10 where 9 is still accepted.
            if (m_fRangeEnd > 9)
                return ImagePropMessage{6031, vx::Format(u"%d", 10)};
        } else if (m_nScreenCode == kReportMpr) {
            double last = 0;
            if (m_nView >= 0 && m_nView <= 2 && m_adMprSpacing[m_nView] > 0) {
                const int count = m_nView == 0 ? study.slices - 1 : m_nView == 1 ? study.columns : study.rows;
                // The view's extent in mm over the spacing gives the last position: 400 slices of
                // 0.25 mm at 0.5 give 399 * 0.25 / 0.5 = 199.5, and the message names 200. Without
                // a valid view or spacing it stays 0, so every range is refused.
                last = count * study.voxelSize / m_adMprSpacing[m_nView];
            }
            if (m_fRangeStart < 1)
                return ImagePropMessage{5853, {}};
            if (m_fRangeEnd > last)
                return ImagePropMessage{6031, vx::Format(u"%d", static_cast<int>(std::trunc(last)) + 1)};
        }
    }
    m_dXInch = Decimal(C(kLeft).text);
    m_dYInch = Decimal(C(kTop).text);
    m_dWidthInch = Decimal(C(kWidth).text);
    m_dHeightInch = Decimal(C(kHeight).text);
    // The top left corner must lie within the margins, limits included: on a page 8.5 wide with
    // margins of 0.5, from 0.5 to 8.0.
    if (m_dXInch < page.left || m_dXInch > page.width - page.right || m_dYInch < page.top ||
        m_dYInch > page.height - page.bottom)
        return ImagePropMessage{6209, {}};
    // The size may fill the whole area between the margins, 7.5 on that same page, and zero is
    // accepted.
    if (m_dWidthInch < 0 || m_dWidthInch > page.width - page.left - page.right || m_dHeightInch < 0 ||
        m_dHeightInch > page.height - page.top - page.bottom)
        return ImagePropMessage{6213, {}};
    return std::nullopt;
}

} // namespace vx::report
