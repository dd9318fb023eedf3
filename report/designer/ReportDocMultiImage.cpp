// The page's multi-image containers: a range of pictures with its overflow onto new pages, the visible
// cross-sections or condyle slices, the containers of templates, the removal, pasted copies and the marker of a
// selected cell.
#include "report/designer/ReportDoc.h"

#include "app/VexaLumoraApp.h"
#include "report/designer/ReportCSImageWin.h"
#include "report/designer/ReportFrame.h"
#include "report/designer/ReportImageWin.h"
#include "report/designer/ReportMultiImageWin.h"
#include "report/model/ReportMultiImage.h"

#include <algorithm>
#include <cmath>

using namespace vx::report;

namespace {

constexpr UINT IDS_REPORTS_CAPTION = 5847;
constexpr UINT IDS_IMAGE_NOT_AVAILABLE = 5849;
constexpr UINT IDS_IMAGE_TALLER_THAN_PAGE = 5872;

// A page without a frame counts as kReportPreview, a screen for which FirstPicture has no picture.
int ScreenOf(const CReportDoc* page) { return page->m_pFrame ? page->m_pFrame->m_nScreenCode : kReportPreview; }

// Zero or a negative zoom becomes 1, so that the pixel-per-inch divisors built from it stay above
// zero.
float Zoom() { return ReportZoomFactor > 0 ? ReportZoomFactor : 1.0f; }

// Any view other than 1 and 2 gets 'x', so callers that care must pass a view already limited to
// 0..2.
char16_t MprViewLetter(int view) { return view == 1 ? u'z' : view == 2 ? u'y' : u'x'; }

// The first picture of a screen at zoom 1.0: its size decides the cells'.
ReportPicture FirstPicture(int screen, int view, bool overlays, int window, int level, bool side)
{
    // Each screen asks for one fixed position: 1 for implant sections, 1 or 10 for TMJ depending
    // on side, 0 for an MPR view. Other screens give an empty picture, which the callers must test
    // for before using its size.
    IReportPictureSource& source = ReportPictureSource();
    switch (screen) {
    case kReportImplant: return source.RenderKey(MakeReportImageKey(u'I', u'c', overlays, 1, window, level, 1.0));
    case kReportTmj:
        return source.RenderKey(MakeReportImageKey(u'T', u'O', overlays, side ? 1 : 10, window, level, 1.0));
    case kReportMpr:
        return source.RenderKey(MakeReportImageKey(u'M', MprViewLetter(view), overlays, 0, window, level, 1.0));
    default: return {};
    }
}

} // namespace

// The margins are in inches and the page width is in pixels at the current zoom, so the margins
// are scaled by dpi and zoom before they are taken off. Two margins of 0.5 at 96 dpi and zoom 1
// take off 96 pixels.
double CReportDoc::FreeWidthPixels() const
{
    return m_fPageWidth - double(Zoom()) * m_nScreenDpi * (m_Paper.left + m_Paper.right);
}

double CReportDoc::FreeHeightPixels() const
{
    return m_fPageHeight - double(Zoom()) * m_nScreenDpi * (m_Paper.top + m_Paper.bottom);
}

// Takes ownership and returns a plain pointer that m_Containers keeps alive. If Create fails, the
// container is destroyed here and nullptr comes back, with the former selection already dropped.
CReportMultiImageWin* CReportDoc::PlaceMultiImage(std::unique_ptr<CReportMultiImageWin> owned)
{
    CReportMultiImageWin* multi = owned.get();
    m_Containers.DeselectContainers(true);
    if (!multi->Create(this))
        return nullptr;
    m_Containers.Add(std::move(owned));
    m_Containers.SelectContainer(kMultiImageContainer, multi->Id());
    // Fitting may change the rectangle, so it has to come before the inch values are taken from
    // it.
    ReportPageContainers::FitContainerToMargins(*multi, Metrics());
    // Pixels per inch at the current zoom: the inch values do not depend on the zoom. A left edge
    // at 192 pixels with 96 dpi and zoom 2 is stored as 1 inch.
    const double d = std::max(1, m_nScreenDpi) * double(Zoom());
    const ReportRect r = multi->Rect();
    multi->m_dXInch = r.left / d;
    multi->m_dYInch = r.top / d;
    multi->m_dWidthInch = (r.right - r.left) / d;
    multi->m_dHeightInch = (r.bottom - r.top) / d;
    if (m_pFrame)
        m_pFrame->m_bModified = true;
    return multi;
}

// Sizes the cells from the first picture, lets PlaceRange split the range between this page and
// new ones, builds the part for this page and leaves the rest to the frame. The result is the
// container on this page. It is also nullptr when no row fits here and the whole range went to new
// pages, so nullptr alone does not mean that nothing was made.
CReportMultiImageWin* CReportDoc::AddMultiImageRange(ReportPoint at, float first, float last, int perRow, int view,
                                                     int window, int level, bool overlays, bool lifeSize, int anchor,
                                                     int ruler, double spacing, bool side, int replaceId)
{
    const int screen = ScreenOf(this);
    if (replaceId >= 0)
        if (auto* old = dynamic_cast<CReportMultiImageWin*>(m_Containers.Find(kMultiImageContainer, replaceId)))
            old->OnDeleteContainer();
    // Both ends are included: positions -2 to 2 make 5 pictures. A last position below the first
    // gives no pictures and ends the call.
    const int n = static_cast<int>(last - first + 1);
    // A perRow of 0 or less still gives one column, and no row is wider than kMaxContainerCells.
    const int e = std::clamp(perRow, 1, kMaxContainerCells);
    if (n < 1)
        return nullptr;
    const ReportPicture picture = FirstPicture(screen, view, overlays, window, level, side);
    RangeCellInputs in;
    in.pictureWidth = picture.Empty() ? 0 : picture.width;
    in.pictureHeight = picture.Empty() ? 0 : picture.height;
    in.voxelMm = ReportPictureSource().VoxelSizeMm();
    in.dpi = std::max(1, m_nScreenDpi);
    in.zoom = Zoom();
    in.freeWidth = FreeWidthPixels();
    in.freeHeight = FreeHeightPixels();
    in.perRow = e;
    in.lifeSize = lifeSize;
    const RangeCellSize size = ComputeRangeCellSize(in);
    if (!size.ok) {
        // No first picture (the screen closed, a refused key): no sizes to compute, no container.
        theApp.MessageBoxFromIds(this, IDS_IMAGE_NOT_AVAILABLE, IDS_REPORTS_CAPTION, MB_OK);
        return nullptr;
    }
    RangePlacementInputs place;
    place.pictures = n;
    place.perRow = e;
    place.cellHeight = size.height;
    place.y = at.y;
    // The y of the bottom margin in page pixels, not a height: a page of 1056 pixels with a 0.5
    // inch margin at 96 dpi and zoom 1 gives 1008.
    place.bottomLimit = static_cast<int>(m_fPageHeight - double(Zoom()) * m_nScreenDpi * m_Paper.bottom);
    place.lowestBottomAbove = m_Containers.GetLowestBottomAbove(at.y, Metrics());
    place.freeHeight = FreeHeightPixels();
    place.zoom = Zoom();
    const RangePlacement where = PlaceRange(place);

    // Holds what this page's container and those on the new pages have in common. The first and
    // last positions and the cell count differ for each container and are set separately.
    MultiImagePropertiesBlock block;
    block.m_bOverlays = overlays ? 1 : 0;
    block.m_bLifeSize = lifeSize ? 1 : 0;
    block.m_nMprView = screen == kReportMpr ? view : -1;
    block.m_nWindow = window;
    block.m_nLevel = level;
    block.m_nAnchor = anchor;
    block.m_nRuler = ruler;
    block.m_bSide = side ? 1 : 0;
    block.m_fSpacing = static_cast<float>(spacing);
    // The range stays as chosen: ReadMultiImageContainer later checks its stored positions instead
    // of taking the screen's current ones.
    block.m_bFollowScreen = 0;
    block.m_dTrueWidth = size.trueWidth;
    block.m_dPictureWidth = picture.width;
    block.m_fKeyZoom = static_cast<float>(size.keyZoom);

    CReportMultiImageWin* made = nullptr;
    if (where.rowsHere > 0) {
        auto owned = std::make_unique<CReportMultiImageWin>(
            this, ReportRect{at.x, where.top, at.x + 100, where.top + 100},
            m_Containers.GetNextContainerId(kMultiImageContainer), where.rowsHere, e, true);
        // The properties and cell sizes go in before the pictures are fetched and before
        // PlaceMultiImage creates the window.
        owned->m_Props = block;
        owned->m_Props.m_fFirst = first;
        // With first at 5 and 4 pictures here, this container ends at 8 and the overflow below
        // starts at 9, so no position is repeated or skipped.
        owned->m_Props.m_fLast = first + float(where.picturesHere - 1);
        owned->m_Props.m_nCells = where.picturesHere;
        owned->m_dCellWidth = size.width;
        owned->m_dCellHeight = size.height;
        owned->RefetchPictures();
        made = PlaceMultiImage(std::move(owned));
        // Leaving here keeps the overflow pages from being added without the beginning of their
        // range.
        if (!made)
            return nullptr;
    }
    // New pages are the frame's to add, so without a frame only the part on this page is made.
    if (where.picturesLeft > 0 && m_pFrame) {
        // Not even one row fits on an empty page, so further pages would not help. The user is
        // told, and whatever was placed on this page stays.
        if (where.rowsPerNewPage <= 0) {
            theApp.MessageBoxFromIds(this, IDS_IMAGE_TALLER_THAN_PAGE, IDS_REPORTS_CAPTION, MB_ICONWARNING);
        } else {
            m_pFrame->AddRangePages(where.picturesLeft, first + float(where.picturesHere), where.rowsPerNewPage, e,
                                    block, size.width, size.height);
        }
    }
    if (m_pFrame)
        m_pFrame->UpdateRangeMarks(-1);
    return made;
}

// Builds one container that shows what the implant or TMJ screen has now. Unlike
// AddMultiImageRange it never spills onto new pages; its grid comes from the number of sections,
// or is 3 by 3 for TMJ.
CReportMultiImageWin* CReportDoc::AddMultiImageCurrent(ReportPoint at, int window, int level, bool overlays,
                                                       bool lifeSize, int anchor, int ruler, bool side, int replaceId)
{
    const int screen = ScreenOf(this);
    if (replaceId >= 0)
        if (auto* old = dynamic_cast<CReportMultiImageWin*>(m_Containers.Find(kMultiImageContainer, replaceId)))
            old->OnDeleteContainer();
    IReportPictureSource& source = ReportPictureSource();
    // These values are the TMJ case: nine slices, 1 to 9, in three rows of three. The implant
    // branch replaces all of them.
    GridShape grid{3, 3};
    int cells = 9;
    float first = 1, last = 9;
    double spacing = 2.0;
    if (screen == kReportImplant) {
        cells = source.ImplantSectionCount();
        grid = GridForSections(cells);
        const ImplantReportContext context = source.ImplantContext();
        spacing = context.spacingMm;
        first = float(context.firstRelative);
        last = float(context.lastRelative);
    } else if (screen != kReportTmj) {
        // Other screens have no current set to follow, so nothing is made and no message appears.
        return nullptr;
    }
    const ReportPicture picture = FirstPicture(screen, -1, overlays, window, level, side);
    RangeCellInputs in;
    // Having no sections is passed on as a width of 0, the same input as a missing picture.
    in.pictureWidth = picture.Empty() || cells <= 0 ? 0 : picture.width;
    in.pictureHeight = picture.Empty() ? 0 : picture.height;
    in.voxelMm = source.VoxelSizeMm();
    in.dpi = std::max(1, m_nScreenDpi);
    in.zoom = Zoom();
    in.freeWidth = FreeWidthPixels();
    in.freeHeight = FreeHeightPixels();
    in.perRow = grid.columns;
    in.lifeSize = lifeSize;
    const RangeCellSize size = ComputeRangeCellSize(in);
    if (!size.ok) {
        theApp.MessageBoxFromIds(this, IDS_IMAGE_NOT_AVAILABLE, IDS_REPORTS_CAPTION, MB_OK);
        return nullptr;
    }
    auto owned = std::make_unique<CReportMultiImageWin>(this, ReportRect{at.x, at.y, at.x + 100, at.y + 100},
                                                        m_Containers.GetNextContainerId(kMultiImageContainer),
                                                        grid.rows, grid.columns, true);
    MultiImagePropertiesBlock& b = owned->m_Props;
    b.m_nWindow = window;
    b.m_nLevel = level;
    b.m_nAnchor = anchor;
    b.m_nRuler = ruler;
    b.m_nCells = std::min(cells, kMaxContainerCells);
    b.m_nMprView = -1;
    b.m_bOverlays = overlays ? 1 : 0;
    b.m_bLifeSize = lifeSize ? 1 : 0;
    // Marks the container as following the screen; on reading it back, ReadMultiImageContainer
    // takes an implant range from the screen and ignores the stored one.
    b.m_bFollowScreen = 1;
    b.m_bSide = side ? 1 : 0;
    b.m_fSpacing = float(spacing);
    b.m_fFirst = first;
    b.m_fLast = last;
    b.m_fKeyZoom = float(size.keyZoom);
    b.m_dTrueWidth = size.trueWidth;
    b.m_dPictureWidth = picture.width;
    owned->m_dCellWidth = size.width;
    owned->m_dCellHeight = size.height;
    owned->FetchPicturesFollowing(screen, side);
    CReportMultiImageWin* made = PlaceMultiImage(std::move(owned));
    if (!made)
        return nullptr;
    const ReportRect r = made->Rect();
    // Repaints 15 pixels beyond each edge, so that what is drawn just outside the rectangle is
    // refreshed too. Edges at 100 and 300 give a start of 85 and a width of 230.
    update(QRect(r.left - 15, r.top - 15, r.right - r.left + 30, r.bottom - r.top + 30));
    if (m_pFrame)
        m_pFrame->UpdateRangeMarks(GetPageIndex());
    return made;
}

// Rebuilds a container from a template record and adapts it to the current study: limits the
// stored properties, revalidates or replaces the range, fetches the pictures and then creates and
// fits the window. Unlike PlaceMultiImage it neither selects the container nor marks the report as
// modified. storedAxes may be null.
CReportMultiImageWin* CReportDoc::ReadMultiImageContainer(const ReportMultiImageRecord& record,
                                                          const int storedAxes[3])
{
    const int screen = ScreenOf(this);
    IReportPictureSource& source = ReportPictureSource();
    auto owned = std::make_unique<CReportMultiImageWin>(this, record.rect,
                                                        m_Containers.GetNextContainerId(kMultiImageContainer),
                                                        record.rows, record.columns, false);
    CReportMultiImageWin* multi = owned.get();
    multi->m_Props = record.block;
    MultiImagePropertiesBlock& b = multi->m_Props;
    // The count can exceed neither kMaxContainerCells nor the grid, and a negative one becomes 0:
    // 12 stored cells in a 3 by 3 grid come down to at most 9.
    b.m_nCells = std::clamp(b.m_nCells, 0, std::min(kMaxContainerCells, multi->m_nRows * multi->m_nColumns));
    // An anchor or ruler position outside the known ones falls back to a fixed default, so later
    // code only meets valid values.
    if (b.m_nAnchor < 0 || b.m_nAnchor >= kAnchors)
        b.m_nAnchor = kAnchorClip;
    if (b.m_nRuler < 0 || b.m_nRuler >= kRulerPositions)
        b.m_nRuler = 1;
    const double voxel = source.VoxelSizeMm();
    const int dpi = std::max(1, m_nScreenDpi);
    // Stays 0 when no picture can be had, and the stored widths and key zoom are then kept.
    double pictureWidth = 0;
    if (screen == kReportImplant || screen == kReportTmj) {
        const ReportPicture first =
            FirstPicture(screen, -1, b.m_bOverlays != 0, b.m_nWindow, b.m_nLevel, b.m_bSide != 0);
        pictureWidth = first.Empty() ? 0 : first.width;
        if (screen == kReportImplant && !b.m_bFollowScreen) {
            const ImplantReportContext c = source.ImplantContext();
            // Implant positions are counted from the front of the arch, so the limits are shifted
            // by its index: a range of 10 to 50 with the front at 30 allows -20 to 20. A negative
            // index counts as 0.
            const int front = std::max(0, c.archFrontIndex);
            RevalidateImplantRange(b.m_fFirst, b.m_fLast, b.m_fSpacing, c.spacingMm, c.rangeStart - front,
                                   c.rangeEnd - front, true);
            // Only now may the stored spacing be overwritten, because the revalidation above needs
            // the old and the current one side by side.
            if (c.spacingMm > 0)
                b.m_fSpacing = float(c.spacingMm);
        }
    } else if (screen == kReportMpr) {
        // The view is limited before it is used as an index into the three stored axes.
        const int view = std::clamp(b.m_nMprView, 0, 2);
        b.m_nMprView = view;
        const ReportPicture first = FirstPicture(screen, view, b.m_bOverlays != 0, b.m_nWindow, b.m_nLevel, false);
        pictureWidth = first.Empty() ? 0 : first.width;
        const int current = MprViewAxis(view, source.StudySlices(), source.StudyColumns(), source.StudyRows());
        RevalidateMprRange(b.m_fFirst, b.m_fLast, storedAxes ? storedAxes[view] : 0, current, voxel, b.m_fSpacing);
    }
    if (pictureWidth > 0) {
        b.m_dPictureWidth = pictureWidth;
        if (b.m_bLifeSize) {
            // Turns the picture's millimetres into screen pixels at true size, without the page
            // zoom. 254 pixels of 0.2 mm are 50.8 mm or 2 inches, so 192 pixels at 96 dpi and a
            // key zoom of about 0.756.
            b.m_dTrueWidth = dpi * pictureWidth * voxel / 25.4;
            b.m_fKeyZoom = float(b.m_dTrueWidth / pictureWidth);
        }
    }
    // Copies no more cells than the record really holds, even if its count claims more.
    std::vector<ReportCellRecord> cells(record.cells.begin(),
                                        record.cells.begin() + std::min<std::ptrdiff_t>(b.m_nCells, record.cells.size()));
    if (screen == kReportImplant && b.m_bFollowScreen) {
        const ImplantReportContext c = source.ImplantContext();
        b.m_fFirst = float(c.firstRelative);
        b.m_fLast = float(c.lastRelative);
        const int now = source.ImplantSectionCount();
        // The screen may show another number of sections than when the template was stored, so the
        // grid is worked out again. With no sections at all the stored grid is kept.
        if (now > 0 && now != b.m_nCells) {
            const GridShape g = GridForSections(now);
            multi->m_nRows = g.rows;
            multi->m_nColumns = g.columns;
            b.m_nCells = std::min(now, kMaxContainerCells);
            // The additional windows' cells start at the last stored cell's rectangle and are laid out below.
            const ReportCellRecord last = cells.empty() ? ReportCellRecord{{0, 0, 100, 100}, 0} : cells.back();
            // Works both ways: going from 9 to 12 cells appends three copies of the ninth, going
            // from 9 to 6 drops the last three. The copied cell is held by value, since resizing
            // may move the vector's storage.
            cells.resize(std::size_t(b.m_nCells), last);
        }
        multi->FetchPicturesFollowing(kReportImplant, false);
    } else if (screen == kReportTmj && b.m_bFollowScreen) {
        multi->FetchPicturesFollowing(kReportTmj, b.m_bSide != 0);
    } else {
        multi->RefetchPictures();
    }
    multi->m_TemplateCells = cells;
    // Only growth calls for a new layout, because the cells that remain after shrinking keep their
    // stored rectangles. It is also true when the record holds fewer cells than its count.
    const bool grown = screen == kReportImplant && b.m_bFollowScreen &&
                       static_cast<int>(record.cells.size()) < b.m_nCells;
    m_Containers.DeselectContainers(true);
    if (!multi->Create(this))
        return nullptr;
    if (grown)
        multi->LayoutCells();
    if (grown) {
        // The size follows the grown grid.
        const auto& c = multi->Cells();
        const int gap = CellGap(Zoom());
        // All cells are taken to be as large as the first, with gaps only between them: 4 columns
        // of 100 pixels with a gap of 5 are 415 wide. LayoutCells has to run before this
        // measurement.
        const int w = c.empty() ? 1 : (multi->m_nColumns - 1) * gap + int(c.front()->m_fWidth) * multi->m_nColumns;
        const int h = c.empty() ? 1 : (multi->m_nRows - 1) * gap + int(c.front()->m_fHeight) * multi->m_nRows;
        const ReportRect r = multi->m_rcContainer;
        multi->m_fWidth = float(w);
        multi->m_fHeight = float(h);
        // The top left corner stays where the template put it; the container grows to the right
        // and downwards.
        multi->m_rcContainer = {r.left, r.top, r.left + w, r.top + h};
        multi->ApplyRect(multi->m_rcContainer);
    }
    m_Containers.Add(std::move(owned));
    ReportPageContainers::FitContainerToMargins(*multi, Metrics());
    // The inch values are taken after the fitting, in the same way as in PlaceMultiImage.
    const double d = dpi * double(Zoom());
    const ReportRect r = multi->Rect();
    multi->m_dXInch = r.left / d;
    multi->m_dYInch = r.top / d;
    multi->m_dWidthInch = (r.right - r.left) / d;
    multi->m_dHeightInch = (r.bottom - r.top) / d;
    if (m_pFrame && screen >= kReportImplant && screen <= kReportMpr)
        m_pFrame->UpdateRangeMarks(GetPageIndex());
    return multi;
}

// An unknown id changes nothing. The rectangle is handed out by Remove, since the container can no
// longer be asked for it when the area is repainted.
void CReportDoc::RemoveMultiImageContainer(int id)
{
    ReportRect removed;
    if (!m_Containers.Remove(kMultiImageContainer, id, &removed))
        return;
    update(QRect(removed.left - 15, removed.top - 15, removed.right - removed.left + 30,
                 removed.bottom - removed.top + 30));
    if (m_pFrame)
        m_pFrame->UpdateRangeMarks(GetPageIndex());
}

// Gives containers whose window does not yet belong to this page a window here and recomputes
// their position in inches. Those already on the page are skipped, so calling it again does not
// disturb them.
void CReportDoc::AdoptMultiImageWindows()
{
    for (IReportContainer* c : m_Containers.OfKind(kMultiImageContainer))
        if (auto* multi = dynamic_cast<CReportMultiImageWin*>(c); multi && multi->parentWidget() != this) {
            multi->Create(this);
            multi->setVisible(multi->IsShown());
            const double d = std::max(1, m_nScreenDpi) * double(Zoom());
            const ReportRect r = multi->Rect();
            multi->m_dXInch = r.left / d;
            multi->m_dYInch = r.top / d;
            multi->m_dWidthInch = (r.right - r.left) / d;
            multi->m_dHeightInch = (r.bottom - r.top) / d;
            if (m_pFrame)
                m_pFrame->UpdateRangeMarks(GetPageIndex());
        }
}

// The marker is kept by m_Containers, which returns the containers concerned; only the
// single-image windows among them are repainted here.
void CReportDoc::SetImageMarker(int position, int view)
{
    for (IReportContainer* c : m_Containers.SetImageMarker(ScreenOf(this), position, view))
        if (auto* image = dynamic_cast<CReportImageWin*>(c))
            image->update();
}
