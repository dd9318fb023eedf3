// The Implant screen's distances and HU-statistics rectangles: the two measuring modes, the drags that draw and move
// them in the panes and the cross-sections, their drawing with the labels, and the label menus' commands.
#include "screens/implant/vPanDialog.h"

#include "detection/zcf/ZCFPointList.h"
#include "platform/Format.h"
#include "platform/ui/DC.h"
#include "platform/ui/Menu.h"
#include "resources/StringTable.h"
#include "uikit/MenuEx.h"

#include <algorithm>
#include <cmath>

using namespace vx::implant;

namespace {

constexpr COLORREF kCyan = vx::measure::kDistanceColour;
constexpr COLORREF kInactiveGrey = vx::measure::kInactiveColour;
constexpr UINT IDS_PANE_HU_WIDTH = 5739;    // "Area=20,000 mm2 "
constexpr UINT IDS_SECTION_HU_WIDTH = 5675; // "Area=20m "
constexpr UINT IDS_ACTIVATE_HU = 5625;      // "Activate &All Measurements"
constexpr UINT IDS_ACTIVATE_DISTANCES = 5626; // "Activate All &Measurements"
constexpr int kHuBlockGap = 5;
constexpr int kNumberBox = 10;
constexpr int kNumberAboveEnd = 5;

// These three slots keep their records in m_aPaneMeasurements under the slot's own number. The
// cross-sections keep theirs by section number in m_aSectionMeasurements, so the pane methods turn
// the section slot away.
bool IsPaneSlot(int slot)
{
    return slot == kPanoSlot || slot == kAxialSlot || slot == kZcfSlot;
}

void DrawNumber(CDC* dc, int number, int endX, int endY)
{
    // The box sits above the line's end: for an end at (100, 50) it covers x 100 to 110 and y 35
    // to 45. DT_NOCLIP lets a number wider than the box run past it uncut.
    CRect box(endX, endY - kNumberAboveEnd - kNumberBox, endX + kNumberBox, endY - kNumberAboveEnd);
    dc->DrawText(vx::Format(u"%d", number), &box, DT_NOCLIP | DT_LEFT | DT_SINGLELINE);
}

// Draws `lines` from (x, y) one under the other and returns the rectangle they take.
vx::measure::LabelRect DrawLines(CDC* dc, const QStringList& lines, int x, int y, int lineHeight)
{
    // The rectangle starts empty and grows to the widest line, and its bottom lies just below the
    // last one. An empty list gives an empty rectangle. Callers store the result as the label's
    // hit area.
    vx::measure::LabelRect r{x, y, x, y};
    for (const QString& line : lines) {
        dc->TextOut(x, y, line);
        r.right = std::max(r.right, x + int(dc->GetTextExtent(line).cx));
        y += lineHeight;
    }
    r.bottom = y;
    return r;
}

} // namespace

// --- Modes ---------------------------------------------------------------------------------------------------------

namespace {

// Turns one measuring mode on (the other off, the slot's records of that kind active) or off.
void ToggleMeasuringMode(CvPanDialog& d, bool hu)
{
    // The reference picks the flag to switch, so both commands share one path. Switching on clears
    // the other flag, which keeps the two modes from being on together.
    BYTE& mode = hu ? d.m_bHUMode : d.m_bDistanceMode;
    if (mode) {
        mode = 0;
        // Switching off also disarms the mouse and drops a drag in progress, but the measurements
        // already made stay.
        d.m_bMeasureArmed = 0;
        d.m_nDragMode = 0;
    } else {
        mode = 1;
        (hu ? d.m_bDistanceMode : d.m_bHUMode) = 0;
        d.m_bMeasureArmed = 1;
        // The active slot can also be a value with no records behind it, so it is checked before
        // it is used as an index. The mode is switched on either way.
        if (d.m_nActiveSlot >= 0 && d.m_nActiveSlot < vx::pano::kViewSlots) {
            vx::pano::SlotMeasurements& slot = d.m_aPaneMeasurements[std::size_t(d.m_nActiveSlot)];
            vx::measure::SetAllActive(hu ? PaneHuBoxes(slot).records : PaneDistances(slot).records, true);
        }
    }
    d.OnPaint();
}

} // namespace

void CvPanDialog::OnHUStatistics() { ToggleMeasuringMode(*this, true); }

void CvPanDialog::OnDistance() { ToggleMeasuringMode(*this, false); }

// --- Label menus' commands -----------------------------------------------------------------------------------------

void CvPanDialog::OnRemoveMeasurement()
{
    if (!IsPaneSlot(m_nActiveSlot))
        return;
    vx::pano::SlotMeasurements& slot = m_aPaneMeasurements[std::size_t(m_nActiveSlot)];
    // The number comes from the hit test in OnContextMenu and counts from 1. It is set to -1 after
    // the removal, so that a repeated command cannot take away whatever record has that number
    // next.
    if (m_nSelDistance > 0) {
        RemoveFrom(PaneDistances(slot), m_nSelDistance);
        m_nSelDistance = -1;
    } else if (m_nSelHUStat > 0) {
        RemoveFrom(PaneHuBoxes(slot), m_nSelHUStat);
        m_nSelHUStat = -1;
    }
    OnPaint();
}

void CvPanDialog::OnRemoveAllMeasurements()
{
    if (!IsPaneSlot(m_nActiveSlot))
        return;
    vx::pano::SlotMeasurements& slot = m_aPaneMeasurements[std::size_t(m_nActiveSlot)];
    // Only the count is set to 0; the record bytes are not wiped. The selected label decides
    // whether the distances or the rectangles go.
    if (m_nSelDistance > 0)
        slot.distanceCount = 0;
    else if (m_nSelHUStat > 0)
        slot.huCount = 0;
    OnPaint();
}

void CvPanDialog::OnInactivateAllMeasurements()
{
    if (IsPaneSlot(m_nActiveSlot)) {
        vx::pano::SlotMeasurements& slot = m_aPaneMeasurements[std::size_t(m_nActiveSlot)];
        // The label that was clicked chooses the kind, and all records of that kind in the slot
        // are switched.
        if (m_nSelDistance > 0)
            vx::measure::ToggleAllActive(PaneDistances(slot).records);
        else if (m_nSelHUStat > 0)
            vx::measure::ToggleAllActive(PaneHuBoxes(slot).records);
    }
    // Both modes end here even if no record was switched, so the next click in a pane does not
    // start a new measurement.
    m_bDistanceMode = m_bHUMode = m_bMeasureArmed = 0;
    m_nDragMode = 0;
    OnPaint();
}

// Gives the records of a section and creates them on first use, or null when the number is outside
// 0 to kMaxSections - 1. Asking for section 7 in a list of 3 grows it to 8. Growth may move the
// records, so a pointer from an earlier call must not be kept.
SectionMeasurements* CvPanDialog::SectionRecords(int section)
{
    if (section < 0 || section >= kMaxSections)
        return nullptr;
    if (section >= int(m_aSectionMeasurements.size()))
        m_aSectionMeasurements.resize(std::size_t(section) + 1);
    return &m_aSectionMeasurements[std::size_t(section)];
}

void CvPanDialog::OnRemoveSectionMeasurement()
{
    // OnSectionContextMenu stores the section and the label's number before it shows the menu, and
    // these handlers work on what it stored.
    SectionMeasurements* s = SectionRecords(m_nMenuSection);
    if (!s)
        return;
    if (m_nSectionSelDistance > 0) {
        RemoveFrom(SectionDistances(*s), m_nSectionSelDistance);
        m_nSectionSelDistance = -1;
    } else if (m_nSectionSelHUStat > 0) {
        RemoveFrom(SectionHuBoxes(*s), m_nSectionSelHUStat);
        m_nSectionSelHUStat = -1;
    }
    RedrawCrossSections(false);
}

void CvPanDialog::OnRemoveAllSectionMeasurements()
{
    SectionMeasurements* s = SectionRecords(m_nMenuSection);
    if (!s)
        return;
    if (m_nSectionSelDistance > 0)
        s->distanceCount = 0;
    else if (m_nSectionSelHUStat > 0)
        s->huCount = 0;
    RedrawCrossSections(false);
}

void CvPanDialog::OnInactivateAllSectionMeasurements()
{
    if (SectionMeasurements* s = SectionRecords(m_nMenuSection)) {
        if (m_nSectionSelDistance > 0)
            vx::measure::ToggleAllActive(SectionDistances(*s).records);
        else if (m_nSectionSelHUStat > 0)
            vx::measure::ToggleAllActive(SectionHuBoxes(*s).records);
    }
    m_bDistanceMode = m_bHUMode = m_bMeasureArmed = 0;
    m_nDragMode = 0;
    RedrawCrossSections(false);
}

// --- Drags ---------------------------------------------------------------------------------------------------------

void CvPanDialog::BeginPaneMeasurement(int slot, CPoint client)
{
    // The drag modes form a small sequence. A distance is 26 from press to release. A rectangle is
    // 22 while its corner is dragged, 23 while it follows the mouse after the release, and 0 after
    // the click that places it. Nothing starts unless a measuring mode has armed the mouse.
    if (!IsPaneSlot(slot) || !m_bMeasureArmed)
        return;
    vx::pano::SlotMeasurements& records = m_aPaneMeasurements[std::size_t(slot)];
    const CPoint image = PanePointToImage(slot, client);
    if (m_bHUMode) {
        if (m_nDragMode == 23) {
            // The click places the rectangle that followed the mouse.
            m_nDragMode = 0;
            ConfineCursorToPane(slot);
            return;
        }
        // The new record starts at the pressed point and becomes the last in the list, which is
        // where TrackPaneMeasurement looks for it.
        m_nDragMode = 22;
        AddTo(PaneHuBoxes(records), image.x, image.y);
    } else if (m_bDistanceMode) {
        m_nDragMode = 26;
        // The copy has to be taken before the new record is added. EndPaneMeasurement hands it to
        // DropEmptyDistance, which needs the list as it was before the click.
        m_DistancesBefore = CopyOf(PaneDistances(records));
        AddTo(PaneDistances(records), image.x, image.y);
    } else {
        return;
    }
    // The slot is remembered so that mouse moves and releases reported for another pane leave this
    // measurement alone. Section -1 marks it as a pane's.
    m_nMeasureSlot = slot;
    m_nMeasureSection = -1;
    OnPaint();
}

void CvPanDialog::TrackPaneMeasurement(int slot, CPoint client)
{
    if (slot != m_nMeasureSlot || !IsPaneSlot(slot))
        return;
    vx::pano::SlotMeasurements& records = m_aPaneMeasurements[std::size_t(slot)];
    if (m_nDragMode == 22 || m_nDragMode == 26) {
        // The record being drawn is the last one used. Records count from 1, so n is both the
        // count and its index, and 0 means there is nothing to change.
        const RecordList list = m_nDragMode == 22 ? PaneHuBoxes(records) : PaneDistances(records);
        const int n = UsedCount(list);
        if (n < 1)
            return;
        const CPoint image = PanePointToImage(slot, client);
        // Records are kept in encoded form, so the change is made on a decoded copy and written
        // back. Only the second end follows the mouse; the first stays where the button went down.
        vx::measure::Measurement m = vx::measure::Decode(list.records[n]);
        m.x2 = image.x;
        m.y2 = image.y;
        vx::measure::Encode(m, list.records[n]);
    } else if (m_nDragMode == 23) {
        const int n = UsedCount(PaneHuBoxes(records));
        if (n < 1)
            return;
        const double zoom = slot == kAxialSlot ? m_dAxialZoom : slot == kZcfSlot ? m_dZcfZoom : m_dPanoZoom;
        // Written this way the test also turns away a zoom that is not a number, which a plain
        // comparison with zero would let through to the division.
        if (!(zoom > 0.0))
            return;
        // Each move starts from the rectangle as it was at the release, not from its last
        // position, so the fractions cut off below cannot add up. At zoom 2, a mouse 7 pixels to
        // the right gives 7 / 2 = 3.5, so the rectangle lies 3 image pixels from where it began.
        vx::measure::Measurement m = vx::measure::Decode(m_MovedBox);
        const int dx = static_cast<int>((client.x - m_ptMeasureRelease.x) / zoom);
        const int dy = static_cast<int>((client.y - m_ptMeasureRelease.y) / zoom);
        m.x1 += dx;
        m.x2 += dx;
        m.y1 += dy;
        m.y2 += dy;
        // The saved rectangle carries the label area from the moment of the release. The current
        // one is taken from the live record, since drawing may have updated it since.
        m.label = vx::measure::Decode(records.hu[std::size_t(n)]).label;
        vx::measure::Encode(m, records.hu[std::size_t(n)]);
    } else {
        return;
    }
    OnPaint();
}

void CvPanDialog::EndPaneMeasurement(int slot, CPoint client)
{
    if (slot != m_nMeasureSlot || !IsPaneSlot(slot))
        return;
    if (m_nDragMode == 26) {
        m_nDragMode = 0;
        // A click without a drag measures nothing.
        if (DropEmptyDistance(PaneDistances(m_aPaneMeasurements[std::size_t(slot)]), m_DistancesBefore))
            OnPaint();
    } else if (m_nDragMode == 22) {
        // The rectangle now follows the mouse until the next click.
        vx::pano::SlotMeasurements& records = m_aPaneMeasurements[std::size_t(slot)];
        // Releasing the button does not finish a rectangle. Its record and the mouse position are
        // saved as the starting point for the moves in mode 23.
        m_MovedBox = records.hu[std::size_t(UsedCount(PaneHuBoxes(records)))];
        m_ptMeasureRelease = client;
        m_nDragMode = 23;
    }
}

void CvPanDialog::BeginSectionMeasurement(int section, CPoint image)
{
    // The sections follow the same drag modes as the panes, but the point arrives already in
    // picture coordinates. Asking for the records creates them if this section has none yet.
    SectionMeasurements* s = SectionRecords(section);
    if (!s || !m_bMeasureArmed)
        return;
    if (m_bHUMode) {
        if (m_nDragMode == 23) {
            m_nDragMode = 0;
            return;
        }
        m_nDragMode = 22;
        AddTo(SectionHuBoxes(*s), image.x, image.y);
    } else if (m_bDistanceMode) {
        m_nDragMode = 26;
        m_DistancesBefore = CopyOf(SectionDistances(*s));
        AddTo(SectionDistances(*s), image.x, image.y);
    } else {
        return;
    }
    // Slot and section together name the owner of the drag, and the track and end methods ignore
    // calls for any other section.
    m_nMeasureSlot = kSectionSlot;
    m_nMeasureSection = section;
    RedrawCrossSections(false);
}

void CvPanDialog::TrackSectionMeasurement(int section, CPoint image, CPoint shift)
{
    SectionMeasurements* s = SectionRecords(section);
    // The slot is tested as well as the section, because a measurement in a pane uses the same
    // drag modes.
    if (!s || m_nMeasureSlot != kSectionSlot || section != m_nMeasureSection)
        return;
    if (m_nDragMode == 22 || m_nDragMode == 26) {
        const RecordList list = m_nDragMode == 22 ? SectionHuBoxes(*s) : SectionDistances(*s);
        const int n = UsedCount(list);
        if (n < 1)
            return;
        vx::measure::Measurement m = vx::measure::Decode(list.records[n]);
        m.x2 = image.x;
        m.y2 = image.y;
        vx::measure::Encode(m, list.records[n]);
    } else if (m_nDragMode == 23) {
        const int n = UsedCount(SectionHuBoxes(*s));
        if (n < 1)
            return;
        // The shift is added as it comes, without dividing by a zoom as the pane method does, so
        // it must already be in picture pixels and be counted from the release point.
        vx::measure::Measurement m = vx::measure::Decode(m_MovedBox);
        m.x1 += shift.x;
        m.x2 += shift.x;
        m.y1 += shift.y;
        m.y2 += shift.y;
        m.label = vx::measure::Decode(s->hu[std::size_t(n)]).label;
        vx::measure::Encode(m, s->hu[std::size_t(n)]);
    } else {
        return;
    }
    RedrawCrossSections(false);
}

void CvPanDialog::EndSectionMeasurement(int section, CPoint, CPoint windowPoint)
{
    SectionMeasurements* s = SectionRecords(section);
    if (!s || m_nMeasureSlot != kSectionSlot || section != m_nMeasureSection)
        return;
    if (m_nDragMode == 26) {
        m_nDragMode = 0;
        if (DropEmptyDistance(SectionDistances(*s), m_DistancesBefore))
            RedrawCrossSections(false);
    } else if (m_nDragMode == 22) {
        // The rectangle is saved as it is at the release, and TrackSectionMeasurement adds each
        // shift to this copy.
        m_MovedBox = s->hu[std::size_t(UsedCount(SectionHuBoxes(*s)))];
        m_ptMeasureRelease = windowPoint;
        m_nDragMode = 23;
    }
}

// --- Values --------------------------------------------------------------------------------------------------------

vx::measure::Spacing CvPanDialog::PaneSpacing(int slot) const
{
    // The axial picture is square pixels; the panoramic pictures and the sections are samples across, slices down.
    return {m_Data.voxelSize, slot == kAxialSlot ? m_Data.voxelSize : m_Data.sliceThickness};
}

double CvPanDialog::PaneDistanceMm(int slot, const vx::measure::Measurement& m) const
{
    // This is the length on the flat picture. PaneTrueDistanceMm takes the same two ends into the
    // volume, where the panorama's curve counts.
    return vx::measure::FlatLength(m, PaneSpacing(slot));
}

bool CvPanDialog::ZavrinPointToVolume(int column, int row, VolumePoint& out) const
{
    // Rows count from the top slice of the contour: with zcfTopSlice 40, row 5 uses the list of
    // slice 45. False means the contour has no such point, and the output is then left unchanged.
    if (row < 0 || column < 0)
        return false;
    const CZCFPointList* list = ZavrinContourOf(m_Data.zcfTopSlice + row);
    // The column has to lie below the smaller of the count and the capacity, so a count larger
    // than the list's storage cannot lead to a read beyond it.
    if (!list || !list->m_pPoints || column >= std::min(list->m_nCount, list->m_nCapacity))
        return false;
    const ZCFPoint& p = list->m_pPoints[column];
    out = {double(p.x), double(p.y), double(p.z)};
    return true;
}

// An empty result means that there is no true distance to show, which is not the same as a length
// of 0. The axial slot gives this result, as does a panoramic end that has no point in the volume.
std::optional<double> CvPanDialog::PaneTrueDistanceMm(int slot, const vx::measure::Measurement& m) const
{
    if (slot == kZcfSlot) {
        // A Zavrin pixel (column, row) stands for point `column` of the contour list of row `row`.
        if (!vx::measure::PanoramicEndUsable(m.x1, m.y1, m_nZcfImageWidth, m_nZcfImageHeight)
            || !vx::measure::PanoramicEndUsable(m.x2, m.y2, m_nZcfImageWidth, m_nZcfImageHeight))
            return std::nullopt;
        VolumePoint a, b;
        // Both ends need a contour point. One end in a gap of the contour is enough to leave the
        // label without a true distance.
        if (!ZavrinPointToVolume(m.x1, m.y1, a) || !ZavrinPointToVolume(m.x2, m.y2, b))
            return std::nullopt;
        return TrueDistanceMm(a, b, m_Data.voxelSize, m_Data.sliceThickness, m_Data.rotation);
    }
    if (slot != kPanoSlot || !m_Data.pano)
        return std::nullopt;
    const vx::pano::ArchTables& jaw = m_Data.mandible ? m_Data.pano->mandible : m_Data.pano->maxilla;
    return TrueDistanceMm(jaw, m, m_nPanoWidth, m_nPanoHeight, m_nPanoFirstRow, m_Data.voxelSize,
                          m_Data.sliceThickness, m_Data.rotation);
}

vx::measure::HuStatistics CvPanDialog::PaneHuStatistics(int slot, const vx::measure::Measurement& m,
                                                        double* areaMm2) const
{
    const short* image = nullptr;
    int width = 0, height = 0;
    if (slot == kAxialSlot) {
        // An empty vector's data() need not be null, so an empty picture is turned into null
        // explicitly. A slot outside the three leaves the picture null and both sizes 0.
        image = m_psAxialSlab.empty() ? nullptr : m_psAxialSlab.data();
        width = m_nAxialWidth;
        height = m_nAxialHeight;
    } else if (slot == kZcfSlot) {
        image = m_psZcfImage;
        width = m_nZcfImageWidth;
        height = m_nZcfImageHeight;
    } else if (slot == kPanoSlot) {
        image = m_psPanoImage.empty() ? nullptr : m_psPanoImage.data();
        width = m_nPanoWidth;
        height = m_nPanoHeight;
    }
    const vx::measure::HuStatistics stats = vx::measure::ComputeHuStatistics(image, width, height, m.x1, m.y1, m.x2, m.y2);
    // The area comes from the number of pixels that were counted, not from the rectangle's sides.
    // Callers that do not need it pass null.
    if (areaMm2)
        *areaMm2 = vx::measure::HuArea(stats.count, PaneSpacing(slot));
    return stats;
}

// --- Drawing -------------------------------------------------------------------------------------------------------

namespace {
// Labels are kept (for the menus' hit tests) only when drawn on the pane itself, not into a picture for a key.
bool DrawnOnPane(CPoint origin, const CRect& image)
{
    return origin.x == image.left && origin.y == image.top;
}

// The labels' text state on a painter for the time of one drawing: the label font, transparent text; the painter's
// own state is given back at the end.
class LabelText {
public:
    // The font is selected before the height is measured, because the line height depends on it.
    // Each old setting is kept for the destructor.
    explicit LabelText(CDC* dc) : m_dc(dc)
    {
        m_font.CreateStockObject(ANSI_VAR_FONT);
        m_oldFont = dc->SelectObject(&m_font);
        m_oldMode = dc->SetBkMode(TRANSPARENT);
        m_oldText = dc->GetTextColor();
        lineHeight = dc->GetTextExtent(QStringLiteral("0")).cy;
    }
    // This body runs before the members are destroyed, so the font is already out of the device
    // context when m_font goes.
    ~LabelText()
    {
        m_dc->SetBkMode(m_oldMode);
        m_dc->SetTextColor(m_oldText);
        m_dc->SelectObject(m_oldFont);
    }
    // A copy would put the old state back a second time, possibly after someone else had changed
    // it.
    LabelText(const LabelText&) = delete;
    LabelText& operator=(const LabelText&) = delete;

    int lineHeight = 0;

private:
    CDC* m_dc;
    CFont m_font;
    CFont* m_oldFont = nullptr;
    int m_oldMode = 0;
    COLORREF m_oldText = 0;
};
} // namespace

// Any slot other than the axial and the Zavrin one gets the panoramic rectangle, so callers check
// the slot first.
const CRect& CvPanDialog::PaneImageRect(int slot) const
{
    return slot == kAxialSlot ? m_rcAxialImage : slot == kZcfSlot ? m_rcZcfImage : m_rcPanoImage;
}

void CvPanDialog::DrawPaneDistances(CDC* dc, int slot, CPoint origin, double zoom, int rowShift)
{
    if (!IsPaneSlot(slot))
        return;
    vx::pano::SlotMeasurements& records = m_aPaneMeasurements[std::size_t(slot)];
    const int count = UsedCount(PaneDistances(records));
    if (count < 1)
        return;
    // A drawing made elsewhere has other coordinates. Storing its label areas would make the
    // menu's hit test look in the wrong places.
    const bool keepLabels = DrawnOnPane(origin, PaneImageRect(slot));
    const LabelText text(dc);
    const int lineHeight = text.lineHeight;
    const PaneKind kind = slot == kAxialSlot ? PaneKind::Axial : slot == kZcfSlot ? PaneKind::Zavrin : PaneKind::Panoramic;
    CPen pen(PS_SOLID, 1, kCyan);
    for (int k = 1; k <= count; ++k) {
        vx::measure::Measurement m = vx::measure::Decode(records.distance[std::size_t(k)]);
        const int position = k - 1;
        // The row shift is added in picture rows, before the zoom. With origin 10, y1 20, shift 3
        // and zoom 1.5 the line starts at 10 + int(34.5) = 44.
        const CPoint start(origin.x + static_cast<int>(m.x1 * zoom), origin.y + static_cast<int>((m.y1 + rowShift) * zoom));
        const CPoint end(origin.x + static_cast<int>(m.x2 * zoom), origin.y + static_cast<int>((m.y2 + rowShift) * zoom));
        // An inactive distance loses its line but keeps its label in grey, so it can still be
        // clicked to bring the list back.
        if (m.active) {
            CPen* old = dc->SelectObject(&pen);
            dc->MoveTo(start);
            dc->LineTo(end);
            dc->SelectObject(old);
        }
        dc->SetTextColor(m.active ? kCyan : kInactiveGrey);
        const QStringList lines = PaneDistanceLines(kind, k, count, PaneDistanceMm(slot, m), PaneTrueDistanceMm(slot, m));
        int x = 10, firstLine = 2 * position + 1;
        if (kind == PaneKind::Axial) {
            x = 0;
            firstLine = position + 1;
        } else if (kind == PaneKind::Zavrin) {
            firstLine = position + 2;
        }
        const vx::measure::LabelRect label = DrawLines(dc, lines, x, firstLine * lineHeight, lineHeight);
        // A number at the line's end links it to its label, which is needed only when there is
        // more than one.
        if (count > 1)
            DrawNumber(dc, k, end.x, end.y);
        if (keepLabels) {
            m.label = label;
            vx::measure::Encode(m, records.distance[std::size_t(k)]);
        }
    }
}

void CvPanDialog::DrawPaneHUStatistics(CDC* dc, int slot, CPoint origin, double zoom, int rowShift)
{
    if (!IsPaneSlot(slot))
        return;
    vx::pano::SlotMeasurements& records = m_aPaneMeasurements[std::size_t(slot)];
    const int count = UsedCount(PaneHuBoxes(records));
    if (count < 1)
        return;
    const bool keepLabels = DrawnOnPane(origin, PaneImageRect(slot));
    const int imageWidth = slot == kAxialSlot ? m_nAxialWidth : slot == kZcfSlot ? m_nZcfImageWidth : m_nPanoWidth;
    CBrush hollow;
    hollow.CreateStockObject(NULL_BRUSH);
    // With the hollow brush Rectangle draws just the outline, and the picture inside stays
    // visible.
    CBrush* oldBrush = dc->SelectObject(&hollow);
    const LabelText text(dc);
    const int lineHeight = text.lineHeight;
    // The resource string is only measured, never drawn. Its width sets the column so that the
    // text ends near the picture's right edge: a picture drawn 600 wide from origin 0 and a string
    // of 120 put the column at 480.
    const int textX = origin.x + static_cast<int>(imageWidth * zoom)
                      - int(dc->GetTextExtent(vx::res::LoadString(IDS_PANE_HU_WIDTH)).cx);
    int y = 0;
    for (int k = 1; k <= count; ++k) {
        vx::measure::Measurement m = vx::measure::Decode(records.hu[std::size_t(k)]);
        if (m.active) {
            // A rectangle may have been dragged in any direction, so its corners are put in order
            // before drawing.
            const MeasurementBox box = OrderedBox(records.hu[std::size_t(k)]);
            // The mask keeps the three colour bytes and drops the top byte of the stored value.
            CPen pen(PS_SOLID, 1, box.colour & 0xFFFFFF);
            CPen* old = dc->SelectObject(&pen);
            dc->Rectangle(origin.x + static_cast<int>(box.left * zoom),
                          origin.y + static_cast<int>((box.top + rowShift) * zoom),
                          origin.x + static_cast<int>(box.right * zoom),
                          origin.y + static_cast<int>((box.bottom + rowShift) * zoom));
            // The old pen goes back before the new one leaves its scope, since a pen must not be
            // destroyed while it is selected.
            dc->SelectObject(old);
        }
        dc->SetTextColor(m.active ? (m.colour & 0xFFFFFF) : kInactiveGrey);
        double area = 0.0;
        const vx::measure::HuStatistics stats = PaneHuStatistics(slot, m, &area);
        const vx::measure::LabelRect label = DrawLines(dc, PaneHuLines(stats, area, slot == kZcfSlot), textX, y, lineHeight);
        // Each block starts five pixels below the end of the one before, so blocks of different
        // heights do not overlap. Inactive rectangles take up their place too.
        y = label.bottom + kHuBlockGap;
        if (keepLabels) {
            m.label = label;
            vx::measure::Encode(m, records.hu[std::size_t(k)]);
        }
    }
    dc->SelectObject(oldBrush);
}

void CvPanDialog::DrawSectionMeasurements(CDC* dc, int section, const short* image, int width, int height,
                                          CPoint origin, double zoom, bool mirrored, int clientWidth)
{
    // Unlike SectionRecords, this lookup does not grow the list, so merely drawing a section
    // creates no records for it.
    SectionMeasurements* s = section >= 0 && section < int(m_aSectionMeasurements.size())
                                 ? &m_aSectionMeasurements[std::size_t(section)]
                                 : nullptr;
    if (!s || !dc)
        return;
    auto toWindow = [&](int x, int y) {
        // Records hold unmirrored columns and only the drawing turns them round. In a picture 100
        // wide, column 10 is drawn at 100 - 1 - 10 = 89.
        const int column = mirrored ? width - 1 - x : x;
        return CPoint(origin.x + static_cast<int>(column * zoom), origin.y + static_cast<int>(y * zoom));
    };
    const LabelText text(dc);
    const int lineHeight = text.lineHeight;

    const int distances = UsedCount(SectionDistances(*s));
    CPen cyan(PS_SOLID, 1, kCyan);
    for (int k = 1; k <= distances; ++k) {
        vx::measure::Measurement m = vx::measure::Decode(s->distance[std::size_t(k)]);
        const CPoint a = toWindow(m.x1, m.y1), b = toWindow(m.x2, m.y2);
        if (m.active) {
            CPen* old = dc->SelectObject(&cyan);
            dc->MoveTo(a);
            dc->LineTo(b);
            dc->SelectObject(old);
        }
        dc->SetTextColor(m.active ? kCyan : kInactiveGrey);
        // Section pictures are normal samples across and slices down.
        const double mm = vx::measure::FlatLength(m, PaneSpacing(kSectionSlot));
        // Section labels take one line each from the top. Their areas are stored on every drawing,
        // without the test that the panes make.
        m.label = DrawLines(dc, {SectionDistanceText(k, distances, mm)}, 3, (k - 1) * lineHeight, lineHeight);
        if (distances > 1)
            DrawNumber(dc, k, b.x, b.y);
        vx::measure::Encode(m, s->distance[std::size_t(k)]);
    }

    const int boxes = UsedCount(SectionHuBoxes(*s));
    CBrush hollow;
    hollow.CreateStockObject(NULL_BRUSH);
    CBrush* oldBrush = dc->SelectObject(&hollow);
    // The column is set from the right edge of the window, not of the picture, so it stays in
    // place when the zoom changes.
    const int textX = clientWidth - int(dc->GetTextExtent(vx::res::LoadString(IDS_SECTION_HU_WIDTH)).cx);
    for (int k = 1; k <= boxes; ++k) {
        vx::measure::Measurement m = vx::measure::Decode(s->hu[std::size_t(k)]);
        if (m.active) {
            const CPoint a = toWindow(m.x1, m.y1), b = toWindow(m.x2, m.y2);
            CPen pen(PS_SOLID, 1, m.colour & 0xFFFFFF);
            CPen* old = dc->SelectObject(&pen);
            // Mirroring swaps left and right, and a drag can go in any direction, so the corners
            // are sorted after the conversion.
            dc->Rectangle(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
            dc->SelectObject(old);
        }
        dc->SetTextColor(m.active ? (m.colour & 0xFFFFFF) : kInactiveGrey);
        // The statistics use the stored coordinates and not the mirrored ones, so they are the
        // same whichever way round the section is shown.
        const vx::measure::HuStatistics stats = vx::measure::ComputeHuStatistics(image, width, height, m.x1, m.y1, m.x2, m.y2);
        // The blocks are spaced for two lines and one pixel. With a line height of 14 they start
        // at 0, 29 and 58.
        m.label = DrawLines(dc, SectionHuLines(stats), textX, (k - 1) * (2 * lineHeight + 1), lineHeight);
        vx::measure::Encode(m, s->hu[std::size_t(k)]);
    }
    dc->SelectObject(oldBrush);
}

// --- Hit tests and label menus -------------------------------------------------------------------------------------

int CvPanDialog::HitTestMeasurementLabel(int slot, CPoint client, bool distance)
{
    if (!IsPaneSlot(slot))
        return -1;
    vx::pano::SlotMeasurements& records = m_aPaneMeasurements[std::size_t(slot)];
    // The hit areas are those stored by the last drawing on the pane. The result is the record's
    // number counted from 1, and callers treat anything below 1 as no hit.
    return HitTestLabel(distance ? PaneDistances(records) : PaneHuBoxes(records), client.x, client.y);
}

// FALSE means that no label was hit and no selection was changed. Once a label is hit the answer
// is TRUE, even if the menu cannot be loaded.
BOOL CvPanDialog::OnSectionContextMenu(int section, CPoint client, CWndBase* cell)
{
    SectionMeasurements* s = section >= 0 && section < int(m_aSectionMeasurements.size())
                                 ? &m_aSectionMeasurements[std::size_t(section)]
                                 : nullptr;
    if (!s)
        return FALSE;
    const int distance = HitTestLabel(SectionDistances(*s), client.x, client.y);
    // A distance wins when labels overlap, and the HU number is then -1. The section commands rely
    // on at most one of the two being above 0.
    const int hu = distance > 0 ? -1 : HitTestLabel(SectionHuBoxes(*s), client.x, client.y);
    if (distance < 1 && hu < 1)
        return FALSE;
    // The section and both numbers are stored before the menu is shown, because its commands carry
    // only an id and look here for their target.
    m_nMenuSection = section;
    m_nSectionSelDistance = distance;
    m_nSectionSelHUStat = hu;
    CMenuEx menu(this);
    if (!menu.LoadMenu(distance > 0 ? 5579 : 5580))
        return TRUE;
    CMenu* popup = menu.GetSubMenu(0);
    if (!popup)
        return TRUE;
    // As in the pane menu, the first record decides for the whole list whether the item offers
    // activation and whether the removals are greyed.
    const bool firstInactive = distance > 0 ? s->distance[1][0] == 0 : s->hu[1][0] == 0;
    if (firstInactive) {
        popup->ModifyMenu(35206, MF_BYCOMMAND | MF_STRING, 35206,
                          vx::res::LoadString(distance > 0 ? IDS_ACTIVATE_DISTANCES : IDS_ACTIVATE_HU));
        popup->EnableMenuItem(35207, MF_BYCOMMAND | MF_GRAYED);
        popup->EnableMenuItem(35208, MF_BYCOMMAND | MF_GRAYED);
    }
    // The click is in the cell's coordinates while the menu wants screen coordinates. Without a
    // cell widget the menu opens at (0, 0).
    QPoint global = cell && cell->Widget() ? cell->Widget()->mapToGlobal(QPoint(client.x, client.y)) : QPoint();
    // This dialog owns the menu, so the commands arrive here and not at the cell, and
    // OnMeasureOrMenuCommand passes them on to the section handlers.
    popup->TrackPopupMenu(TPM_RIGHTBUTTON, global.x(), global.y(), this);
    return TRUE;
}
