// The frame's part in multi-image ranges: the pages a range continues on, and the image elements' range marks that
// follow the multi-image containers.
#include "report/designer/ReportFrame.h"

#include "app/VexaLumoraApp.h"
#include "report/designer/ReportImageWin.h"
#include "report/designer/ReportMultiImageWin.h"
#include "report/model/ReportMultiImage.h"

#include <algorithm>

using namespace vx::report;

namespace {

constexpr UINT IDS_UNABLE_TO_ADD_PAGE = 5880;
constexpr UINT IDS_WARNING_CAPTION_RANGE = 5776;

} // namespace

int CReportFrame::AddRangePages(int pictures, float first, int rowsPerPage, int columns,
                                const MultiImagePropertiesBlock& block, double cellWidth, double cellHeight)
{
    // The present page count goes in so that the split can stop at the page limit; the chunks it
    // returns are those that still fit.
    const RangeChunks split = SplitRangeOverPages(pictures, columns, rowsPerPage, m_nPageCount);
    for (const RangeChunk& chunk : split.chunks) {
        // The new page is reached as the page shown, so this relies on OnAddPage showing what it
        // adds. If no page is there afterwards, the remaining chunks are dropped.
        OnAddPage();
        CReportDoc* page = GetShownPageDoc();
        if (!page)
            break;
        const float z = ReportZoomFactor > 0 ? ReportZoomFactor : 1.0f;
        // The container starts at the page's margin corner, 10 pixels in from the window's edge: a
        // margin of 0.25 inch at 96 dpi and zoom factor 1 gives 10 + 24 = 34.
        const int x = static_cast<int>(10 + page->m_Paper.left * m_nLogPixelsX * z);
        const int y = static_cast<int>(10 + page->m_Paper.top * m_nLogPixelsX * z);
        auto owned = std::make_unique<CReportMultiImageWin>(
            page, ReportRect{x, y, x + 500, y + 500}, page->Containers().GetNextContainerId(kMultiImageContainer),
            chunk.rows, columns, true);
        // The shared settings are copied first, since the copy would overwrite the values for this
        // chunk set below.
        owned->m_Props = block;
        owned->m_Props.m_fFirst = first + float(chunk.offset);
        // Both ends belong to the range, hence the minus one: with `first` 13, an offset of 12 and
        // 6 pictures, the container runs from 25 to 30.
        owned->m_Props.m_fLast = owned->m_Props.m_fFirst + float(chunk.pictures - 1);
        owned->m_Props.m_nCells = chunk.pictures;
        owned->m_Props.m_bFollowScreen = 0;
        owned->m_dCellWidth = cellWidth;
        owned->m_dCellHeight = cellHeight;
        // Range and cell size are in place before the pictures are fetched. The page takes
        // ownership last, and `owned` is empty after the move.
        owned->RefetchPictures();
        page->PlaceMultiImage(std::move(owned));
    }
    // The message comes after the loop, so the pages that did fit are already filled and stay.
    if (split.stoppedAtLimit)
        theApp.MessageBoxFromIds(this, IDS_UNABLE_TO_ADD_PAGE, IDS_WARNING_CAPTION_RANGE, MB_OK | MB_ICONWARNING);
    return m_nShownPage;
}

void CReportFrame::UpdateRangeMarks(int pageIndex)
{
    for (CReportDoc* page : m_Pages) {
        if (pageIndex >= 0 && page->GetPageIndex() != pageIndex)
            continue;
        std::vector<CReportMultiImageWin*> multis;
        for (IReportContainer* c : page->Containers().OfKind(kMultiImageContainer))
            if (auto* m = dynamic_cast<CReportMultiImageWin*>(c))
                multis.push_back(m);
        // Finds the lowest first and highest last position among the containers `take` accepts: 3
        // to 8.5 and 12 to 20 give 3 and 20. The casts cut off fractions, and without an accepted
        // container both ends become 0.
        auto range = [&](auto&& take, int& first, int& last) {
            float lo = 9999.0f, hi = -9999.0f;
            bool any = false;
            for (CReportMultiImageWin* m : multis)
                if (take(*m)) {
                    lo = std::min(lo, m->m_Props.m_fFirst);
                    hi = std::max(hi, m->m_Props.m_fLast);
                    any = true;
                }
            first = any ? static_cast<int>(lo) : 0;
            last = any ? static_cast<int>(hi) : 0;
        };
        switch (m_nScreenCode) {
        case kReportImplant: {
            // Every multi-image container of the page counts here, whatever its settings. The
            // result is also copied into the image elements, which hold their own range.
            range([](const CReportMultiImageWin&) { return true; }, page->m_nRangeFirst, page->m_nRangeLast);
            for (IReportContainer* c : page->Containers().OfKind(kImageContainer))
                if (auto* image = dynamic_cast<CReportImageWin*>(c);
                    image && (image->ImageKind() == 0 || image->ImageKind() == 1)) {
                    // Equal ends have no range: the line goes off the picture.
                    const bool none = page->m_nRangeFirst == page->m_nRangeLast;
                    // A page without multi-image containers has 0 and 0 and so takes this way out
                    // as well.
                    image->m_props.m_nRangeFirst = none ? 9999 : page->m_nRangeFirst;
                    image->m_props.m_nRangeLast = none ? 9999 : page->m_nRangeLast;
                    image->update();
                }
            break;
        }
        case kReportTmj:
            // The two sides keep separate ranges, divided by the containers' side setting. The
            // marks stay in the page's fields, and the images of kinds 2 and 3 are only repainted.
            range([](const CReportMultiImageWin& m) { return m.m_Props.m_bSide != 0; }, page->m_nSideRangeFirst,
                  page->m_nSideRangeLast);
            range([](const CReportMultiImageWin& m) { return m.m_Props.m_bSide == 0; }, page->m_nRangeFirst,
                  page->m_nRangeLast);
            for (IReportContainer* c : page->Containers().OfKind(kImageContainer))
                if (auto* image = dynamic_cast<CReportImageWin*>(c);
                    image && (image->ImageKind() == 2 || image->ImageKind() == 3))
                    image->update();
            break;
        case kReportMpr:
            // Each of the three views gets its own range and its own spacing.
            for (int v = 0; v < 3; ++v) {
                range([v](const CReportMultiImageWin& m) { return m.m_Props.m_nMprView == v; }, page->m_nMprFirst[v],
                      page->m_nMprLast[v]);
                double step = 0;
                for (CReportMultiImageWin* m : multis)
                    if (m->m_Props.m_nMprView == v && m->m_Props.m_fSpacing > 0)
                        step = step > 0 ? std::min(step, double(m->m_Props.m_fSpacing)) : m->m_Props.m_fSpacing;
                page->m_dMprSpacing[v] = step > 0 ? step : 2.0;
            }
            for (IReportContainer* c : page->Containers().OfKind(kImageContainer))
                if (auto* image = dynamic_cast<CReportImageWin*>(c))
                    image->update();
            break;
        // For other screens the page keeps the marks it has.
        default: break;
        }
    }
}

void CReportFrame::RefreshScreenPictures()
{
    for (CReportDoc* page : m_Pages) {
        for (IReportContainer* c : page->Containers().OfKind(kImageContainer))
            c->Refresh();
        // A following container whose screen shows another number of sections is replaced while this runs.
        const std::vector<IReportContainer*> multis = page->Containers().OfKind(kMultiImageContainer);
        for (IReportContainer* c : multis)
            if (page->Containers().Find(kMultiImageContainer, c->Id()) == c)
                c->Refresh();
        page->update();
    }
    // The marks come last, over all pages, because a refresh can replace containers and the ranges
    // must be taken from those now on the pages.
    UpdateRangeMarks(-1);
}
