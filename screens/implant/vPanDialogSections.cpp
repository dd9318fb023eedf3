// The Implant screen's cross-sections: the set along the curve, which cell shows which section, the centre moves,
// the grid commands and the block of volume the visible sections cover.
#include "screens/implant/vPanDialog.h"

#include "app/VexaLumoraApp.h"
#include "platform/ui/Feedback.h"
#include "screens/implant/vPanOrthos.h"
#include "screens/vr/VRWnd.h"
#include "uikit/SliceControl.h"
#include "volume/VolumeRotation.h"

#include <algorithm>
#include <cmath>
#include <new>

using namespace vx::implant;

namespace {

// Spacing and thickness in millimetres used while there is no section control; VoxelsOf turns it
// into voxels.
constexpr double kMarkerMm = 2.0;

// A section's measurements as a new record holds them: every slot active with an empty label.
SectionMeasurements FreshMeasurements()
{
    SectionMeasurements m;
    for (auto& r : m.distance)
        r[0] = 1;
    for (auto& r : m.hu)
        r[0] = 1;
    return m;
}

// Calls `visit(cell, k, record)` for each cross-section cell with the section k it shows and that section's record,
// null when k lies outside the set or there is no set.
template <class Visit>
void ForEachSectionCell(CvPanDialog& screen, Visit&& visit)
{
    // Cells are visited by index and null cells are skipped. The record pointer handed to `visit`
    // points into m_pSections, so the callback must not clear or resize that vector.
    for (int m = 0; m < int(screen.m_pOrthoWindows.size()); ++m) {
        CvPanOrthos* cell = screen.m_pOrthoWindows[std::size_t(m)];
        if (!cell)
            continue;
        const int k = SectionOfCell(screen.m_nCentreSection, screen.m_nOrthoWindows, m);
        const bool shown = !screen.m_pSections.empty() && IsShownSection(k, screen.m_nSectionCount);
        visit(*cell, k, shown ? &screen.m_pSections[std::size_t(k)] : nullptr);
    }
}

} // namespace

// Returns a pointer into the table that belongs to the Zavrin curve or to the jaw in use, or null
// when there is none, so callers test it before use. Entry 0 of the table is not a point: its x1
// holds the number of points, and the points start at index 1.
const std::vector<vx::pano::ArchNormal>* CvPanDialog::SectionNormals() const
{
    if (m_Data.zcfMode)
        return m_ZcfNormals.empty() ? nullptr : &m_ZcfNormals;
    if (!m_Data.pano)
        return nullptr;
    const vx::pano::ArchTables& jaw = m_Data.mandible ? m_Data.pano->mandible : m_Data.pano->maxilla;
    return jaw.normals.empty() ? nullptr : &jaw.normals;
}

// A missing panorama or a negative Zavrin length gives 0, which makes BuildCrossSections return
// before it places anything.
int CvPanDialog::SectionCurveLength() const
{
    if (m_Data.zcfMode)
        return m_Data.zcfCurveLength > 0 ? m_Data.zcfCurveLength : 0;
    if (!m_Data.pano)
        return 0;
    const vx::pano::ArchTables& jaw = m_Data.mandible ? m_Data.pano->mandible : m_Data.pano->maxilla;
    return jaw.SampleCount();
}

// In voxels and at least 1, even if the control holds 0 or less, so the step between sections
// never vanishes.
int CvPanDialog::SectionSpacing() const
{
    return std::max(m_pSectionControl ? m_pSectionControl->m_nSpacingPixels : VoxelsOf(kMarkerMm), 1);
}

int CvPanDialog::SectionThickness() const
{
    return std::max(m_pSectionControl ? m_pSectionControl->m_nThicknessPixels : VoxelsOf(kMarkerMm), 1);
}

double CvPanDialog::SectionSpacingMm() const
{
    return SectionSpacing() * m_Data.voxelSize;
}

int CvPanDialog::UpdateArchFrontSample()
{
    if (m_Data.zcfMode) {
        // The Zavrin curve's front: its first point with the smallest row (the curve's middle when that point lies
        // within 5 points of its end).
        const int count = m_ZcfNormals.empty()
                              ? 0
                              : std::min(static_cast<int>(m_ZcfNormals[0].x1), int(m_ZcfNormals.size()) - 1);
        // Entry 0 holds the count, so the search starts at 1; 0 stands for no points. The strict
        // comparison below keeps the first of several points with the same row.
        int best = count > 0 ? 1 : 0;
        for (int k = 2; k <= count; ++k)
            if (m_ZcfNormals[std::size_t(k)].cy < m_ZcfNormals[std::size_t(best)].cy)
                best = k;
        // With 100 points, a best of 97 gives 100 - 96 = 4, so the middle, 50, is taken; a best of
        // 96 gives 5 and stays.
        if (count > 0 && count - (best - 1) < 5)
            best = count / 2;
        theApp.m_nArchFrontSample = best;
        return best;
    }
    // Gives the reference below something to bind to when there is no panorama, so ArchFrontSample
    // gets an empty curve.
    static const std::vector<vx::pano::ArchSample> none;
    const std::vector<vx::pano::ArchSample>& curve =
        !m_Data.pano ? none : m_Data.mandible ? m_Data.pano->mandible.curve : m_Data.pano->maxilla.curve;
    theApp.m_nArchFrontSample = ArchFrontSample(curve, m_Data.columns / 2);
    return theApp.m_nArchFrontSample;
}

// Computes the numbering on the first call and returns the stored one until m_bNumberingKnown is
// cleared. The first call also updates theApp.m_nArchFrontSample, through UpdateArchFrontSample.
const CvPanDialog::SectionNumbering& CvPanDialog::ReportSectionNumbering()
{
    if (!m_bNumberingKnown) {
        m_Numbering.onCurve = std::clamp(m_nSectionCount, 0, int(m_aSectionPos.size()));
        m_Numbering.archFront = FindNearestCrossSection(UpdateArchFrontSample());
        m_bNumberingKnown = 1;
    }
    return m_Numbering;
}

int CvPanDialog::FindNearestCrossSection(int position) const
{
    // With no records the count is passed as 0, whatever m_nSectionCount still holds from an
    // earlier set. Callers take a negative result as no section found.
    return NearestSection(m_aSectionPos, m_pSections.empty() ? 0 : m_nSectionCount, position);
}

// Either rebuilds the set or only moves its centre. A rebuild empties m_pSections first, and the
// later steps test for that emptiness, so a set that was already empty is also created when all
// flags are false.
void CvPanDialog::BuildCrossSections(bool curveChanged, bool spacingChanged, bool thicknessChanged,
                                     bool keepMeasurements)
{
    SectionNumberingChanged();
    bool rebuild = curveChanged || spacingChanged || thicknessChanged;
    const int length = SectionCurveLength();
    // A changed length forces a rebuild whatever the flags say. It is stored before the early
    // return, so a length of 0 also stops MoveCentreSection.
    if (length != m_nCurveLength) {
        m_nCurveLength = length;
        rebuild = true;
    }
    if (length < 1)
        return;

    // The measurements of the old set, by section index, when they are kept.
    std::vector<SectionMeasurements> kept;
    const bool keep = keepMeasurements && rebuild && !m_pSections.empty();
    try {
        if (keep)
            kept = m_aSectionMeasurements;
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory();
        return;
    }
    if (rebuild) {
        // The cells hold plain pointers to the records, so they must let go before the vector is
        // cleared or they would point at freed memory.
        for (CvPanOrthos* cell : m_pOrthoWindows)
            if (cell)
                cell->AssignSection(nullptr, -1);
        m_pSections.clear();
        // Asks for the old array's memory back before the new set is allocated.
        m_pSections.shrink_to_fit();
    }

    const int position = m_pSectionControl ? m_pSectionControl->m_nPosition : m_nCentrePosition;
    SectionSet set;
    try {
        set = PlaceSections(length, position, SectionSpacing(), SectionThickness(), m_nOrthoWindows);
    } catch (const std::bad_alloc&) {
        // The position table of a curve length the memory cannot hold: no sections.
        m_pSections.clear();
        ReportOutOfMemory();
        return;
    }
    // From here on the position, spacing and thickness that PlaceSections returned count, not the
    // requested ones; they are also written back to the control so that both agree.
    m_nCentrePosition = set.position;
    if (m_pSections.empty()) {
        m_nSectionCount = set.count;
        m_aSectionPos = set.positions;
        m_nCentreSection = set.centre;
    } else {
        // The set stays: the section nearest the position becomes the centre.
        m_nCentreSection = std::max(FindNearestCrossSection(set.position), 0);
    }
    if (CSliceControl* marker = m_pSectionControl.get()) {
        marker->m_nPosition = set.position;
        marker->m_nSpacingPixels = set.spacing;
        marker->m_nThicknessPixels = set.thickness;
        marker->m_dSpacing = set.spacing * m_Data.voxelSize;
        marker->m_dThickness = set.thickness * m_Data.voxelSize;
    }
    m_nSectionHeight = SectionHeight(m_Data.sliceCount);

    if (m_pSections.empty()) {
        try {
            // m_nSectionCount is the last index, not the size: a count of 20 means 21 records, 0
            // to 20, and the position table is read up to that same index.
            std::vector<struCrossSection> records(std::size_t(m_nSectionCount) + 1);
            // A negative height counts as 0. A 200 by 300 section takes 60000 image values and
            // 240000 display values, four for each pixel.
            const std::size_t pixels = std::size_t(m_nSectionWidth) * std::max(m_nSectionHeight, 0);
            for (int k = 0; k <= m_nSectionCount; ++k) {
                struCrossSection& r = records[std::size_t(k)];
                r.m_nIndex = k;
                r.m_nPosition = m_aSectionPos[std::size_t(k)];
                r.m_bZoomPending = 1;
                r.m_psImage.assign(pixels, m_Data.volumeMin);
                r.m_pDisplay.assign(pixels * 4, 0);
            }
            std::vector<SectionMeasurements> measurements(std::size_t(m_nSectionCount) + 1, FreshMeasurements());
            if (keep)
                for (int k = 0; k <= m_nSectionCount && k < int(kept.size()); ++k)
                    measurements[std::size_t(k)] = kept[std::size_t(k)];
            // Both lists are moved in only once they are complete, so an allocation failure cannot
            // leave a half-filled set.
            m_pSections = std::move(records);
            m_aSectionMeasurements = std::move(measurements);
        } catch (const std::bad_alloc&) {
            m_pSections.clear();
            ReportOutOfMemory();
            return;
        }
    }

    if (m_Data.zcfMode) {
        // Must come before the volume block at the end, which reads these normals through
        // SectionNormals.
        BuildZavrinNormals();
    }
    AssignCrossSectionWindows(rebuild);
    if (m_bShowSectionVolume)
        OnShowCrossSectionVolume();
}

// Gives each cell its section and brings its picture up to date. While the section marker is
// dragged no image is computed here: sections already computed are displayed and the others just
// refreshed. `force` is passed to ComputeImage and so has no effect during a drag.
void CvPanDialog::AssignCrossSectionWindows(bool force)
{
    const bool dragging = m_nDragMode == kSectionMarkerDrag;
    if (!dragging)
        vx::ui::SetWaitCursor(true);
    const ViewModeRecord& view = theApp.m_aViewMode[kSectionSlot];
    const int mode = m_pSectionControl ? m_pSectionControl->m_nDisplayMode : view.nMode;
    const int jaw = m_pSectionControl ? m_pSectionControl->m_nJaw : view.nJaw;
    ForEachSectionCell(*this, [&](CvPanOrthos& cell, int k, struCrossSection* record) {
        if (!record) {
            cell.AssignSection(nullptr, k);
            cell.Refresh();
            return;
        }
        record->m_bZoomPending = 1;
        cell.AssignSection(record, k, m_nSectionWidth, m_nSectionHeight, mode, jaw, kSectionSlot);
        if (!dragging) {
            cell.ComputeImage(force);
        } else if (record->m_bComputed) {
            if (theApp.m_bNerveCanalOverlay)
                DrawNerveCanalOverlay(kSectionSlot);
            cell.UpdateDisplay();
        } else {
            cell.Refresh();
        }
    });
    RefreshAxialPane();
    OnPaint();
    if (!dragging)
        vx::ui::SetWaitCursor(false);
}

void CvPanDialog::RefreshCrossSectionWindows(bool markStale)
{
    if (!m_pOrthoWindows.empty()) {
        CvPanOrthos* centre = m_pOrthoWindows[std::size_t(CentreCell())];
        // While the centre cell is enlarged it alone is refreshed, with the record it already has,
        // and the other cells are left as they are.
        if (centre && centre->m_bEnlarged) {
            if (markStale && centre->m_pSection)
                centre->m_pSection->m_bDisplayCurrent = 0;
            centre->Refresh();
            return;
        }
    }
    ForEachSectionCell(*this, [&](CvPanOrthos& cell, int k, struCrossSection* record) {
        if (!record) {
            cell.AssignSection(nullptr, k);
        } else {
            if (markStale)
                record->m_bDisplayCurrent = 0;
            const int mode = m_pSectionControl ? m_pSectionControl->m_nDisplayMode : 0;
            const int jaw = m_pSectionControl ? m_pSectionControl->m_nJaw : 0;
            cell.AssignSection(record, k, m_nSectionWidth, m_nSectionHeight, mode, jaw, kSectionSlot);
            // Sections computed earlier keep their image; only those without one are computed.
            if (!record->m_bComputed)
                cell.ComputeImage(false);
        }
        cell.Refresh();
    });
}

// Centres the section nearest `position` and returns the position held before, also when no
// section is found and nothing moves. The stored position becomes that of the section itself, not
// the one asked for.
int CvPanDialog::SelectCrossSectionAt(int position)
{
    const int previous = m_pSectionControl ? m_pSectionControl->m_nPosition : m_nCentrePosition;
    const int k = FindNearestCrossSection(position);
    if (k < 0)
        return previous;
    m_nCentreSection = k;
    m_nCentrePosition = m_aSectionPos[std::size_t(k)];
    if (m_pSectionControl)
        m_pSectionControl->m_nPosition = m_nCentrePosition;
    AssignCrossSectionWindows(false);
    return previous;
}

void CvPanDialog::MoveCentreSection(int position)
{
    if (m_nCurveLength < 1 || m_pSections.empty())
        return;
    position = std::clamp(position, 0, m_nCurveLength - 1);
    // The clamped position is fitted to the cell layout and then snapped to a section: with
    // sections at 0, 10 and 20, a fitted 14 ends at 10.
    position = FitCentrePosition(position, SectionSpacing(), SectionThickness(), m_nOrthoWindows, m_nCurveLength);
    const int k = FindNearestCrossSection(position);
    if (k < 0)
        return;
    const int before = m_pSectionControl ? m_pSectionControl->m_nPosition : m_nCentrePosition;
    const int target = m_aSectionPos[std::size_t(k)];
    m_nCentrePosition = target;
    if (m_pSectionControl)
        m_pSectionControl->m_nPosition = target;
    // The target must already be in the control, because BuildCrossSections reads the position
    // from there. With all flags false it keeps the records and only shifts which cell shows which
    // section. Nothing is redrawn when neither position nor centre changed.
    if (target != before || k != m_nCentreSection)
        BuildCrossSections(false, false, false, true);
}

void CvPanDialog::RedrawCrossSections(bool markStale)
{
    if (markStale)
        for (struCrossSection& r : m_pSections)
            if (r.m_bComputed)
                r.m_bDisplayCurrent = 0;
    for (CvPanOrthos* cell : m_pOrthoWindows)
        if (cell)
            cell->Refresh();
}

// With `applyWindowLevel` every record becomes stale, including those no cell shows, but only the
// shown ones are updated at once. Without it, the shown records are marked current before
// UpdateDisplay is called.
void CvPanDialog::InvalidateCrossSectionDisplays(bool applyWindowLevel)
{
    if (applyWindowLevel)
        for (struCrossSection& r : m_pSections)
            r.m_bDisplayCurrent = 0;
    for (CvPanOrthos* cell : m_pOrthoWindows) {
        if (!cell || !cell->m_pSection)
            continue;
        cell->m_pSection->m_bDisplayCurrent = applyWindowLevel ? 0 : 1;
        cell->UpdateDisplay();
    }
}

void CvPanDialog::OnToggleHashMarks()
{
    m_bHashMarks = m_bHashMarks ? 0 : 1;
    OnPaint();
}

// Changes the point in place; with no rotation in effect it stays as it was.
void CvPanDialog::RotatePoint(double point[3], bool forward) const
{
    const CVolumeRotation* rotation = m_Data.rotation;
    if (!rotation || !rotation->IsRotated())
        return;
    if (forward)
        rotation->RotatePoint(&point[0], &point[1], &point[2]);
    else
        rotation->RotatePointInverse(&point[0], &point[1], &point[2]);
}

// --- Grid commands -------------------------------------------------------------------------------------------------

void CvPanDialog::ApplyGridCommand(BYTE& flag)
{
    // A command for the grid already shown does nothing, except the one that brings back the grid of the status file.
    const bool restoring = m_bStateFromFile && !m_bRestoredLayoutServed;
    // The exception holds for one command only; after it, repeating the current grid does nothing
    // again.
    if (restoring)
        m_bRestoredLayoutServed = 1;
    if (flag && !restoring && m_bGridBuilt)
        return;
    const bool overlay = theApp.m_bNerveCanalOverlay != 0;
    // The overlay is switched off while the grid is rebuilt, then switched on again and drawn once
    // over the finished sections.
    if (overlay)
        theApp.m_bNerveCanalOverlay = 0;
    if (!m_pOrthoWindows.empty()) {
        CvPanOrthos* centre = m_pOrthoWindows[std::size_t(CentreCell())];
        if (centre && centre->m_bEnlarged)
            ToggleEnlargedCentreSection();
    }
    // `flag` refers to one of these three members, so all are cleared first and then it is set. In
    // the reverse order the chosen grid would be cleared as well.
    m_bLayout3x1 = m_bLayout5x2 = m_bLayout7x3 = 0;
    flag = 1;
    LayoutPanes(true);
    if (m_pSectionControl)
        m_pSectionControl->m_nTicks = m_nOrthoWindows;
    // The curve is reported as changed to force a rebuild, since section placement depends on the
    // number of cells; the measurements are kept.
    BuildCrossSections(true, false, false, true);
    RefreshCrossSectionWindows(false);
    if (overlay) {
        theApp.m_bNerveCanalOverlay = 1;
        DrawNerveCanalOverlay(kSectionSlot);
    }
    RefreshAxialPane();
    OnPaint();
}

void CvPanDialog::OnLayout3x1() { ApplyGridCommand(m_bLayout3x1); }
void CvPanDialog::OnLayout5x2() { ApplyGridCommand(m_bLayout5x2); }
void CvPanDialog::OnLayout7x3() { ApplyGridCommand(m_bLayout7x3); }

// --- The block of volume the visible sections cover ---------------------------------------------------------------

void CvPanDialog::OnShowCrossSectionVolume()
{
    // While this flag is set, BuildCrossSections calls this method again at its end, so the block
    // follows the visible sections.
    m_bShowSectionVolume = 1;
    FreeSectionVolume();
    // Reset before the checks, so that each early return leaves an empty box.
    m_SectionVolumeBox = SectionBlock{};
    const std::vector<vx::pano::ArchNormal>* normals = SectionNormals();
    const int count = normals && !normals->empty() ? static_cast<int>((*normals)[0].x1) : 0;
    // The first and last cells that show a computed section.
    int a = -1, b = -1;
    for (CvPanOrthos* cell : m_pOrthoWindows) {
        if (!cell || !cell->m_pSection || !cell->m_pSection->m_bComputed)
            continue;
        const int p = cell->m_pSection->m_nPosition;
        if (a < 0)
            a = p;
        b = p;
    }
    if (count < 1 || a < 0 || !m_Data.slices) {
        ShowBlack3DView();
        return;
    }
    const int last = std::min(count, int(normals->size()) - 1);
    // Positions on the curve become indexes into the normals, where 0 holds the count: position 0
    // is moved to 1, and one past the end to the last point.
    a = std::clamp(a, 1, last);
    b = std::clamp(b, 1, last);
    if (a > b)
        std::swap(a, b);
    const double zoom = m_dSectionZoom > 0.0 ? m_dSectionZoom : 1.0;
    // Half the height shown at the current zoom: height 300 at zoom 2 gives 75, so axial slice 100
    // gives a range from 25 to 175.
    const int half = static_cast<int>((m_nSectionHeight / 2) / zoom);
    const int z0 = m_nAxialSlice - half, z1 = m_nAxialSlice + half;
    const double w = SectionThickness() / 2.0;
    BoundsD bounds;
    SectionRangeBounds(*normals, a, b, w, m_nSectionPanX, bounds);
    const SectionBlock box = ClampSectionBlock(bounds.minX, bounds.minY, z0, bounds.maxX, bounds.maxY, z1, m_Data.columns, m_Data.rows,
                                            m_Data.sliceCount);
    if (box.Empty()) {
        MessageBeep(MB_ICONINFORMATION);
        ShowBlack3DView();
        return;
    }
    // Voxels beyond the planes of the first and the last section are left at the study's minimum.
    const vx::pano::ArchNormal& first = (*normals)[std::size_t(a)];
    const vx::pano::ArchNormal& lastRecord = (*normals)[std::size_t(b)];
    auto side = [](const vx::pano::ArchNormal& r, double x, double y) {
        // Along the curve: the tangent (-dy, dx) from the record's midpoint.
        return (x - r.cx) * -r.dy + (y - r.cy) * r.dx;
    };
    // The sign makes the side facing the other section positive, whichever way the normals point.
    // With unit normals, `first` at x = 0, the last section at x = 40 and w = 3, a voxel at x = -2
    // is kept and one at x = -4 is left out.
    const double firstSign = side(first, lastRecord.cx, lastRecord.cy) >= 0 ? 1.0 : -1.0;
    const double lastSign = side(lastRecord, first.cx, first.cy) >= 0 ? 1.0 : -1.0;
    bool stamped = false;
    try {
        std::vector<std::vector<short>> block(std::size_t(box.sz));
        for (int z = 0; z < box.sz; ++z) {
            std::vector<short>& out = block[std::size_t(z)];
            out.assign(std::size_t(box.sx) * box.sy, m_Data.volumeMin);
            const short* slice = m_Data.slices[box.z0 + z];
            for (int y = 0; y < box.sy; ++y)
                for (int x = 0; x < box.sx; ++x) {
                    const double vx_ = box.x0 + x, vy = box.y0 + y;
                    // With a single section both signs would be 1 and the test would cut one side
                    // only, so it is skipped and the whole box is filled.
                    if (a != b && (side(first, vx_, vy) * firstSign < -w || side(lastRecord, vx_, vy) * lastSign < -w))
                        continue;
                    // The block counts from the box corner, the study slice from its own, hence
                    // the added offsets and the different row lengths.
                    out[std::size_t(y) * box.sx + x] = slice[std::size_t(box.y0 + y) * m_Data.columns + box.x0 + x];
                }
        }
        // The estimated canal stands out in the block: its points (those inside the box, not beyond the end planes)
        // take a value in the band that the 3D pane's canal tissue shows.
        const std::vector<CanalPoint> canal = NerveCanalSetOf(theApp.m_pNerveCanalPoints).All();
        stamped = m_p3DView && canal.size() > 1;
        if (stamped) {
            const short value = NerveStampValue(theApp.m_sVolumeMax);
            for (const CanalPoint& p : canal) {
                const int x = p.x - box.x0, y = p.y - box.y0, z = p.z - box.z0;
                if (x < 0 || y < 0 || z < 0 || x >= box.sx || y >= box.sy || z >= box.sz)
                    continue;
                if (a != b && (side(first, p.x, p.y) * firstSign < -w || side(lastRecord, p.x, p.y) * lastSign < -w))
                    continue;
                block[std::size_t(z)][std::size_t(y) * box.sx + x] = value;
            }
        }
        m_ppSectionVolume = std::move(block);
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory();
        ShowBlack3DView();
        return;
    }
    m_SectionVolumeBox = box;
    // Filled after the block has moved into m_ppSectionVolume, which owns the voxels; this list of
    // slice pointers lasts only until the method returns.
    std::vector<short*> pointers;
    for (std::vector<short>& s : m_ppSectionVolume)
        pointers.push_back(s.data());
    // The canal preset is chosen only if the canal was stamped, and is set before the volume is
    // handed over.
    if (m_p3DView)
        m_p3DView->m_nPreset = stamped ? kCanalTissuePreset : kDefaultTissuePreset;
    SetSectionVolumeIn3DView(pointers.data(), box.sx, box.sy, box.sz, m_Data.voxelSize, m_Data.volumeMin);
}
