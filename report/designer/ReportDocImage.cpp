// The page's image elements: Add Image through the properties dialog, the removal, the elements of templates and
// the adoption of pasted copies.
#include "report/designer/ReportDoc.h"

#include "core/KORLog.h"
#include "report/designer/ReportFrame.h"
#include "report/designer/ReportImagePropDlg.h"
#include "report/designer/ReportImageWin.h"
#include "report/model/ReportUndoSnapshot.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

using namespace vx::report;

namespace {

// A page without a frame counts as the preview screen, so adding an element and checking a
// template record both work before a frame is attached.
int ScreenOf(const CReportDoc* page) { return page->m_pFrame ? page->m_pFrame->m_nScreenCode : kReportPreview; }

} // namespace

// Runs the dialog, then takes one of two paths: modes 2 and 3 hand over to the multi-image
// methods, other modes build a single element here. Null therefore does not prove that the page is
// unchanged, because the multi-image path returns it too.
CReportImageWin* CReportDoc::OnAddImage(ReportPoint at)
{
    const int screen = ScreenOf(this);
    IReportPictureSource& source = ReportPictureSource();
    // Kept at 1 or more because the inch geometry below divides by dpi times zoom; the zoom gets a
    // similar fallback to 1.
    const int dpi = std::max(1, m_nScreenDpi);
    CReportImagePropDlg dlg(this, this);
    dlg.m_nImageMode = 1;
    dlg.m_nImageKind = 0;
    dlg.m_bTrueSize = true;
    dlg.m_nAnchor = kAnchorCenter;
    dlg.m_bOverlays = false;
    dlg.m_nRulerPos = 0;
    dlg.m_nWindow = -1;
    dlg.m_nLevel = -1;
    dlg.m_bNewElement = true;
    dlg.m_nScreenCode = screen;
    const float zoom = ReportZoomFactor > 0 ? ReportZoomFactor : 1.0f;
    dlg.SetInsertionPoint(at, dpi, zoom);
    if (screen == kReportImplant) {
        const int sections = source.ImplantSectionCount();
        dlg.m_fRangeStart = float(m_nRangeFirst);
        dlg.m_fRangeEnd = float(m_nRangeLast);
        dlg.m_dSectionSpacing = source.ImplantSectionSpacing();
        dlg.m_nSectionLayout = sections;
        dlg.m_nFirstSection = source.ImplantRangeFirst();
        dlg.m_nLastSection = source.ImplantRangeLast();
        // The row length follows the section count: 21 or more give 7 per row, 10 to 20 give 5,
        // fewer give 3. With 15 sections the dialog starts at 5.
        dlg.m_nImagesPerRow = sections >= 21 ? 7 : sections >= 10 ? 5 : 3;
    } else if (screen == kReportTmj) {
        dlg.m_bRightSide = true;
        dlg.m_fRangeStart = 1;
        dlg.m_fRangeEnd = 9;
        dlg.m_nImagesPerRow = 3;
    } else if (screen == kReportMpr) {
        for (int v = 0; v < 3; ++v) {
            // First and last indices are interleaved by view, so view 1 uses entries 2 and 3.
            dlg.m_anMprRange[2 * v] = m_nMprFirst[v];
            dlg.m_anMprRange[2 * v + 1] = m_nMprLast[v];
            dlg.m_adMprSpacing[v] = m_dMprSpacing[v];
        }
        dlg.m_nView = 0;
        dlg.m_nImagesPerRow = 3;
    }
    if (dlg.DoModal() != IDOK)
        return nullptr;
    // The location typed in the dialog places the new element or container.
    const ReportPoint to = dlg.PlacementPoint(at, dpi, zoom);
    if (dlg.m_nImageMode == 2 || dlg.m_nImageMode == 3) {
        // Stays 0 on screens other than the three below, and for an MPR view outside 0 to 2, which
        // would index past the spacing array. Mode 3 does not use it.
        double spacing = 0;
        if (screen == kReportImplant)
            spacing = source.ImplantContext().spacingMm;
        else if (screen == kReportTmj)
            spacing = 2.0;
        else if (screen == kReportMpr && dlg.m_nView >= 0 && dlg.m_nView < 3)
            spacing = dlg.m_adMprSpacing[dlg.m_nView];
        // The final -1 in both calls means that no existing container is replaced.
        if (dlg.m_nImageMode == 2)
            AddMultiImageRange(to, dlg.m_fRangeStart, dlg.m_fRangeEnd, dlg.m_nImagesPerRow, dlg.m_nView, dlg.m_nWindow,
                               dlg.m_nLevel, dlg.m_bOverlays, dlg.m_bTrueSize, dlg.m_nAnchor, dlg.m_nRulerPos, spacing,
                               dlg.m_bRightSide, -1);
        else
            AddMultiImageCurrent(to, dlg.m_nWindow, dlg.m_nLevel, dlg.m_bOverlays, dlg.m_bTrueSize, dlg.m_nAnchor,
                                 dlg.m_nRulerPos, dlg.m_bRightSide, -1);
        return nullptr;
    }

    auto owned = std::make_unique<CReportImageWin>(this, float(to.x), float(to.y), float(to.x + 100), float(to.y + 100),
                                                   m_Containers.GetNextContainerId(kImageContainer), 1.0f, true);
    // The raw pointer stays valid after ownership moves into m_Containers, since the move
    // transfers the object without relocating it.
    CReportImageWin* image = owned.get();
    ReportImageProps& p = image->m_props;
    p.m_bTrueSize = dlg.m_bTrueSize ? 1 : 0;
    p.m_bOverlays = dlg.m_bOverlays ? 1 : 0;
    // An anchor outside the table leaves the element's own default in place; the ruler position is
    // treated alike.
    if (dlg.m_nAnchor >= 0 && dlg.m_nAnchor < kAnchors)
        p.m_nAnchor = dlg.m_nAnchor;
    p.m_nWindow = dlg.m_nWindow;
    p.m_nLevel = dlg.m_nLevel;
    if (dlg.m_nRulerPos >= 0 && dlg.m_nRulerPos < kRulerPositions)
        p.m_nRulerPos = dlg.m_nRulerPos;
    p.m_nImageKind = dlg.m_nImageKind;
    p.m_nSource = 1;
    image->m_dXInch = dlg.m_dXInch;
    image->m_dYInch = dlg.m_dYInch;
    if (screen == kReportImplant) {
        p.m_nRangeFirst = m_nRangeFirst;
        p.m_nRangeLast = m_nRangeLast;
        // Section numbers are the index plus the number of the first section: index 3 with a first
        // number of 10 is stored as 13.
        p.m_nRangeFirstNo = source.ImplantFirstSectionNumber() + m_nRangeFirst;
        p.m_nRangeLastNo = source.ImplantFirstSectionNumber() + m_nRangeLast;
    }
    // A chosen file counts only while the selected kind is still the file kind for this screen and
    // layout. Otherwise the element keeps source 1 and its picture comes from the screen.
    if (dlg.m_bFileChosen && dlg.m_nImageKind == FileKindIndex(screen, dlg.m_nSectionLayout)) {
        p.m_nSource = 2;
        p.m_bOverlays = 0;
        SetUnits(p.m_szFileName, dlg.m_szFileName);
    }
    m_Containers.DeselectContainers(true);
    // Create must succeed before Add, so that a failed element is destroyed with its unique_ptr
    // and never enters the page's list.
    if (!image->Create(this))
        return nullptr;   // its picture could not be had: the element goes
    m_Containers.Add(std::move(owned));
    m_Containers.SelectContainer(kImageContainer, image->Id());
    // Fitting may move the element, so the inch values are taken afterwards and replace those
    // copied from the dialog. At 96 dpi and zoom 1.5 an inch is 144 pixels, so a left edge at 288
    // is stored as 2 inches.
    ReportPageContainers::FitContainerToMargins(*image, Metrics());
    // Inches are of the page at 100 %.
    const double perInch = double(dpi) * zoom;
    image->m_dXInch = double(image->Rect().left) / perInch;
    image->m_dYInch = double(image->Rect().top) / perInch;
    image->m_dWidthInch = double(image->Rect().right - image->Rect().left) / perInch;
    image->m_dHeightInch = double(image->Rect().bottom - image->Rect().top) / perInch;
    const ReportRect r = image->Rect();
    // Repaints 15 pixels beyond the left and top edges and 50 beyond the right and bottom, as the
    // 65 includes the 15 of the shifted origin.
    update(QRect(r.left - 15, r.top - 15, r.right - r.left + 65, r.bottom - r.top + 65));
    // Saved last, when the element is in the list with its final rectangle and inches.
    image->SaveUndoState(kUndoAddedOrRemoved);
    if (m_pFrame)
        m_pFrame->m_bModified = true;
    return image;
}

// An unknown id changes nothing. Remove hands back the rectangle because the element can no longer
// be asked for it when the repaint follows.
void CReportDoc::RemoveImageContainer(int id)
{
    ReportRect removed;
    if (!m_Containers.Remove(kImageContainer, id, &removed))
        return;
    update(QRect(removed.left - 15, removed.top - 15, removed.right - removed.left + 30,
                 removed.bottom - removed.top + 30));
}

// Rebuilds an element from its record and returns null, with the page's list untouched, if a
// check, the picture or the window fails. Unlike OnAddImage it does not select the element, fit it
// to the margins, save an undo state or mark the report modified.
CReportImageWin* CReportDoc::OpenImageContainer(const ReportImageProps& record, float templateZoom)
{
    ReportImageProps props = record;
    QString why;
    if (!CheckImageRecord(props, ScreenOf(this), &why)) {
        LogWarning(u"CReportDoc::OpenImageContainer - %s", why);
        return nullptr;
    }
    const QString path = GetUnits(props.m_szFileName);
    // Source 2 takes its picture from a file on disk, so a missing file is rejected before an
    // element is made.
    if (props.m_nSource == 2 && !QFileInfo(path).isFile()) {
        LogWarning(u"CReportDoc::OpenImageContainer - attached file not found: %s", path);
        return nullptr;
    }
    const ReportRect& r = props.m_rcSaved;
    auto owned = std::make_unique<CReportImageWin>(this, float(r.left), float(r.top), float(r.right), float(r.bottom),
                                                   m_Containers.GetNextContainerId(kImageContainer), templateZoom,
                                                   false);
    CReportImageWin* image = owned.get();
    // The whole record is copied in before the picture is made; the loaded flag has to be set
    // after this, or the copy would overwrite it.
    image->m_props = props;
    if (props.m_nSource == 1) {
        // The saved clip is restored before the picture is rebuilt.
        image->m_rcClip = props.m_rcSavedClip;
        image->RebuildScreenPicture();
    } else {
        if (!image->LoadImageFile(path))
            return nullptr;
        image->m_props.m_bFileLoaded = 1;
    }
    if (!image->Create(this))
        return nullptr;
    m_Containers.Add(std::move(owned));
    return image;
}

void CReportDoc::AdoptImageWindows()
{
    // Elements whose parent is already this page are skipped, so a repeated call does not create
    // their windows or save their undo states again.
    for (IReportContainer* c : m_Containers.OfKind(kImageContainer))
        if (auto* image = dynamic_cast<CReportImageWin*>(c); image && image->parentWidget() != this) {
            image->Create(this);
            // Applies the element's own shown state to the new window, so a hidden copy stays
            // hidden.
            image->setVisible(image->IsShown());
            image->SaveUndoState(kUndoAddedOrRemoved);
        }
}
