// The frame's Page Setup: the dialog filled from the page shown (or, without pages, from the starting values of a
// page), and its result applied to that page or to every page and the page defaults.
#include "report/designer/ReportFrame.h"
#include "report/designer/ReportIds.h"
#include "report/designer/ReportPageSetupDlg.h"

using namespace vx::report;

namespace {

// What the dialog offers for a report without pages.
constexpr COLORREF kNoPageGridColour = 3340800;

}  // namespace

void CReportFrame::OnPageSetup()
{
    CReportPageSetupDlg dialog(this);
    CReportDoc* page = GetShownPageDoc();
    // Without pages: Letter with quarter-inch margins, the grid hidden.
    ReportPaper shown;
    // This spacing and the default-built paper are what the dialog shows when there is no page; a
    // page replaces both.
    double spacing = kDefaultGridSpacing;
    if (page) {
        shown = page->m_Paper;
        spacing = page->m_dGridSpacing;
    }
    dialog.m_strWidth = InchText(shown.width);
    dialog.m_strHeight = InchText(shown.height);
    dialog.m_strLeft = InchText(shown.left);
    dialog.m_strRight = InchText(shown.right);
    dialog.m_strTop = InchText(shown.top);
    dialog.m_strBottom = InchText(shown.bottom);
    dialog.m_strGridSpacing = InchText(spacing);
    dialog.m_bPortrait = page ? page->m_bPortrait : true;
    // Without a page only the paper colour comes from the frame's defaults; the other fields start
    // from fixed values, even if an earlier Page Setup changed the defaults.
    dialog.m_crPaper = page ? page->m_crPaper : m_crDefaultPage;
    dialog.m_bCustomPaper = page ? page->m_bCustomPaper : false;
    dialog.m_crMargin = page ? page->m_crMargin : 0;
    dialog.m_crGrid = page ? page->m_crGrid : kNoPageGridColour;
    dialog.m_nGridStyle = page ? page->m_nGridStyle : 1;
    dialog.m_bMarginsVisible = page ? page->m_bMarginsVisible : true;
    dialog.m_bGridVisible = page ? page->m_bGridVisible : false;
    dialog.m_bSnapToGrid = page ? page->m_bSnapToGrid : false;
    if (dialog.DoModal() != IDOK)
        return;

    // Every length is read back from the dialog's text, also the ones the user did not touch, so a
    // page receives the value as the text expresses it. Nothing has changed in the report up to
    // here, which is why Cancel can simply return.
    ReportPaper paper;
    paper.width = static_cast<float>(ReadInchText(dialog.m_strWidth));
    paper.height = static_cast<float>(ReadInchText(dialog.m_strHeight));
    paper.left = static_cast<float>(ReadInchText(dialog.m_strLeft));
    paper.right = static_cast<float>(ReadInchText(dialog.m_strRight));
    paper.top = static_cast<float>(ReadInchText(dialog.m_strTop));
    paper.bottom = static_cast<float>(ReadInchText(dialog.m_strBottom));
    ReportGridSettings grid;
    grid.spacing = ReadInchText(dialog.m_strGridSpacing);
    grid.style = dialog.m_nGridStyle;
    grid.colour = dialog.m_crGrid;
    grid.visible = dialog.m_bGridVisible;
    grid.snap = dialog.m_bSnapToGrid;

    // Used for one page or for all of them, so both ways give the same result. Orientation and the
    // custom paper mark are set directly because neither Apply call carries them.
    const auto apply = [&](CReportDoc* target) {
        target->ApplyGridSettings(grid.spacing, grid.style, grid.colour, grid.visible, grid.snap);
        target->ApplyPageSetup(paper.width, paper.height, dialog.m_crPaper, paper.left, paper.top, paper.right,
                               paper.bottom, dialog.m_crMargin, dialog.m_bMarginsVisible);
        target->m_bPortrait = dialog.m_bPortrait;
        target->m_bCustomPaper = dialog.m_bCustomPaper;
    };
    // The defaults change only with this choice, and they do so even for a report without pages,
    // where the loop has nothing to do. The custom paper mark has no default and reaches existing
    // pages only. Without this choice and without a page, the dialog's values are dropped.
    if (dialog.m_bApplyToAll) {
        m_DefaultPaper = paper;
        m_crDefaultPage = dialog.m_crPaper;
        m_crDefaultMargin = dialog.m_crMargin;
        m_bDefaultMarginsVisible = dialog.m_bMarginsVisible;
        m_DefaultGrid = grid;
        m_bDefaultPortrait = dialog.m_bPortrait;
        for (CReportDoc* each : m_Pages)
            apply(each);
    } else if (page) {
        apply(page);
    }
    // A page may have a new size now, so the client area is laid out again after all pages are
    // done.
    if (CMDIClient* client = GetMDIClient())
        client->RecalcLayout();
}
