// Rendering by image key: any pane of the Preview and the screens painted once more into a picture at the key's
// zoom and window/level and put back as it was; Save as JPEG of a pane's context menu, which writes that picture
// into the study's "Output" folder, and Open Output Folder.
#include "mainwnd/VexaLumoraDlg.h"

#include "app/VexaLumoraApp.h"
#include "app/ViewSlot.h"
#include "core/DataPersonName.h"
#include "core/KORLog.h"
#include "platform/Process.h"
#include "platform/SharedFolders.h"
#include "platform/imaging/JpegWriter.h"
#include "platform/ui/Feedback.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "screens/implant/vPanDialog.h"
#include "screens/implant/vPanOrthos.h"
#include "screens/pipeline/ScreenDialog.h"
#include "screens/pipeline/model/ScreenPipeline.h"
#include "screens/preview/model/ImageKey.h"
#include "screens/preview/model/OutputFileName.h"
#include "screens/preview/model/PreviewCompose.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cstring>
#include <new>

using vx::preview::ImageKey;

namespace {

constexpr UINT IDS_ERROR_STORING_JPEG = 5813;

// The packing in ImageToDisplayBytes, the pipeline screens' rendering and the byte count
// EmptyKeyImage reports take their pixel size from here, so the stride a caller steps through
// pBits with matches the bytes stored.
int KeyDisplayBytes()
{
    return vx::preview::DisplayPixelBytes(theApp.m_nDisplayBytesPerPixel);
}

// A QImage (RGB32) as display bytes of `bpp` per pixel.
bool ImageToDisplayBytes(const QImage& image, int bpp, std::vector<BYTE>& out)
{
    if (image.isNull())
        return false;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    try {
        // Rows are packed without padding, so 200 x 100 pixels at 3 bytes take 60000 bytes. A
        // caller must step by width times bpp, not by the aligned row length a QImage may have.
        out.resize(std::size_t(rgb.width()) * std::size_t(rgb.height()) * std::size_t(bpp));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // An RGB32 pixel holds four bytes, so the source advances by 4 and the target by bpp. The copy
    // takes the first bpp bytes of each pixel, which requires that bpp is at most 4.
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar* row = rgb.constScanLine(y);
        BYTE* dst = out.data() + std::size_t(y) * std::size_t(rgb.width()) * std::size_t(bpp);
        for (int x = 0; x < rgb.width(); ++x)
            std::memcpy(dst + std::size_t(x) * std::size_t(bpp), row + 4 * x, std::size_t(bpp));
    }
    return true;
}

// The size an Implant pane's image (axial, panoramic or Zavrin) is rendered at for a key's zoom.
QSize ImplantPaneKeySize(const CvPanDialog& screen, int slot, double zoom)
{
    const bool axial = slot == VS_AXIAL, pano = slot == VS_PANO;
    const int nw = axial ? screen.m_nAxialWidth : pano ? screen.m_nPanoWidth : screen.m_nZcfImageWidth;
    const int nh = axial ? screen.m_nAxialHeight : pano ? screen.m_nPanoHeight : screen.m_nZcfImageHeight;
    // An image that has no size yet gives an empty QSize, which KeyPictureSize turns into no
    // answer.
    return nw > 0 && nh > 0 ? vx::pipeline::ZoomedSize(nw, nh, zoom) : QSize();
}

} // namespace

// Serves both as the failure result and as the start of a successful one in TakeKeyImage. It also
// resets m_nKeyView, so leaving through it ends the marking of a pane as being rendered for a key.
CVexaLumoraDlg::KeyImage CVexaLumoraDlg::EmptyKeyImage()
{
    KeyImage result;
    result.nBytesPerPixel = KeyDisplayBytes();
    m_nKeyView = vx::preview::kKeyNoView;
    return result;
}

// The returned pBits is borrowed: it points into m_pKeyImage and holds until the next call here or
// until that buffer is freed. A caller that keeps the picture must copy it, and frees the buffer
// itself when done.
CVexaLumoraDlg::KeyImage CVexaLumoraDlg::RenderImageForKey(const QString& key)
{
    // Swapping with an empty vector gives the memory back, which clear() would not promise.
    // Together with the zeroed size it also lets TakeKeyImage notice that a render left nothing
    // behind, instead of handing out the previous picture.
    std::vector<BYTE>().swap(m_pKeyImage);
    m_nKeyImageWidth = m_nKeyImageHeight = 0;
    const std::optional<ImageKey> parsed = vx::preview::ParseImageKey(key, m_bZcfMode != 0);
    if (!parsed)
        return EmptyKeyImage();
    switch (parsed->screen) {
    case vx::preview::kKeyPreview: return RenderPreviewForKey(*parsed);
    case vx::preview::kKeyImplant: return RenderImplantForKey(*parsed);
    case vx::preview::kKeyMPR: return RenderPipelineForKey(m_pMPRScreen, *parsed);
    case vx::preview::kKeyCeph: return RenderPipelineForKey(m_pCephScreen, *parsed);
    case vx::preview::kKeyTMJ: return RenderPipelineForKey(m_pTMJScreen, *parsed);
    default: return EmptyKeyImage();
    }
}

// Wraps what a render left in m_pKeyImage, without copying it. A render that produced no bytes or
// no size comes back as the empty result, so callers need to test pBits alone.
CVexaLumoraDlg::KeyImage CVexaLumoraDlg::TakeKeyImage(double zoom)
{
    KeyImage result = EmptyKeyImage();
    if (m_pKeyImage.empty() || m_nKeyImageWidth <= 0 || m_nKeyImageHeight <= 0)
        return result;
    result.pBits = m_pKeyImage.data();
    result.nWidth = m_nKeyImageWidth;
    result.nHeight = m_nKeyImageHeight;
    result.dZoom = zoom;
    return result;
}

// The pane itself is borrowed for the render: its zoomed buffers are set aside, its zoom and
// window/level are replaced, the normal filter and paint run, and Restore puts the old state back
// on leaving. It must run on the user-interface thread, since the pane's live state differs
// meanwhile.
CVexaLumoraDlg::KeyImage CVexaLumoraDlg::RenderPreviewForKey(const ImageKey& key)
{
    const int slot = key.viewSlot;
    if (slot != VS_CC && slot != VS_AP && slot != VS_RL && slot != VS_PANO && slot != VS_PREZCF)
        return EmptyKeyImage();
    PreviewPaneRefs r;
    if (!GetPreviewPane(slot, r) || !r.image || *r.width <= 0 || *r.height <= 0)
        return EmptyKeyImage();
    const bool pano = slot == VS_PANO || slot == VS_PREZCF;
    // These two panes are rendered at their present zoomed size, so without a zoomed display there
    // is no size to go by.
    if ((slot == VS_PANO && m_pDisplayMatrixPanZoom.Empty()) || (slot == VS_PREZCF && m_pDisplayMatrixZcfZoom.Empty()))
        return EmptyKeyImage();
    const ViewModeRecord view = theApp.m_aViewMode[slot];
    if (!IsWindowLevelPairIndex(view.nMode, view.nJaw))
        return EmptyKeyImage();
    const double zoom = key.OwnZoom() ? *r.zoom : key.scale;
    // The panoramic panes keep the size they are shown at; the others take the key's zoom.
    const QSize size = pano ? QSize(*r.zoomWidth, *r.zoomHeight) : vx::pipeline::ZoomedSize(*r.width, *r.height, zoom);
    // Checked before anything in the pane is touched, so a refusal up to here needs no restoring.
    if (zoom < vx::preview::kKeyMinScale || size.isEmpty())
        return EmptyKeyImage();

    // Everything the render touches, put back whatever happens (also when memory runs out on the way).
    WindowLevelPair& stored = theApp.m_aWindowLevel[slot].Pair(view.nMode, view.nJaw);
    // An aggregate filled by position: a new field must go into the initialiser at the same place.
    // r holds pointers to the pane's own members and stored is a reference to the live pair, while
    // pair, zoom and the sizes are copies taken before the change.
    struct Restore {
        CVexaLumoraDlg* self;
        PreviewPaneRefs r;
        int slot;
        WindowLevelPair& stored;
        WindowLevelPair pair;
        double zoom;
        BYTE zoomValid;
        int zoomWidth, zoomHeight;
        std::vector<short> rawZoom;
        vx::preview::DisplayBitmap displayZoom;
        short window, level;
        int currentView;
        CRect rcImage;
        ~Restore()
        {
            // The swap returns the shown buffers to the pane and leaves those made for the key in
            // this object, which frees them when it goes.
            std::swap(*r.rawZoom, rawZoom);
            std::swap(*r.displayZoom, displayZoom);
            *r.zoom = zoom;
            *r.zoomValid = zoomValid;
            *r.zoomWidth = zoomWidth;
            *r.zoomHeight = zoomHeight;
            *r.rcImage = rcImage;
            stored = pair;
            self->m_sCurrentWindow = window;
            self->m_sCurrentLevel = level;
            // Cleared before UpdateViewImage below, so that the repaint counts as an ordinary one
            // of the restored pane and not as another render for the key.
            self->m_bRenderForKey = 0;
            self->m_bKeyOverlays = 0;
            self->m_nKeyView = vx::preview::kKeyNoView;
            self->UpdateViewImage(slot, TRUE);
            // Put back after UpdateViewImage, so that whatever view the repaint leaves as the
            // current one does not stay.
            self->m_nCurrentView = currentView;
        }
    } restore{this,        r,           slot,     stored,          stored, *r.zoom, *r.zoomValid, *r.zoomWidth,
              *r.zoomHeight, {},        {},       m_sCurrentWindow, m_sCurrentLevel, m_nCurrentView, *r.rcImage};
    // Taken only now that restore exists, so the buffers find their way back on an early return or
    // an exception too. The pane is left with empty buffers, and the shown ones are moved rather
    // than copied.
    std::swap(*r.rawZoom, restore.rawZoom);
    std::swap(*r.displayZoom, restore.displayZoom);
    *r.zoomValid = 0;
    *r.zoom = zoom;
    m_bRenderForKey = 1;
    m_bKeyOverlays = key.overlays ? 1 : 0;
    m_nKeyView = slot;
    // A window below 2 and a level of -1 mean that the key gives none. A key with window 400 and
    // level -1 thus changes the window and keeps the pane's level; a level of exactly -1 cannot be
    // asked for.
    if (key.window >= 2)
        stored.sWindow = key.window;
    if (key.level != -1)
        stored.sLevel = key.level;
    if (!MakeZoomedCopy(r, size.width(), size.height()))
        return EmptyKeyImage();
    // The filter into the new copy shows it at once: the paint leaves the picture in m_pKeyImage.
    ApplyPreviewFilter(slot, r.image, *r.width, *r.height, r.rawZoom->data(), size.width(), size.height());
    // The result is built before Restore's destructor runs, while m_pKeyImage still holds the
    // key's picture; the pointer in it stays good because the buffer is a member and not part of
    // the state put back.
    return TakeKeyImage(zoom);
}

// Shared by the MPR, Ceph and TMJ screens. Here the screen renders into a picture of its own, so
// nothing in this window has to be saved and restored as for the Preview.
CVexaLumoraDlg::KeyImage CVexaLumoraDlg::RenderPipelineForKey(CScreenDialog* screen, const ImageKey& key)
{
    if (!screen)
        return EmptyKeyImage();
    const int index = screen->PaneOfView(key.viewSlot, key.index);
    CScreenDialog::KeyPicture picture;
    if (index < 0
        || !screen->RenderPaneForKey(index, key.scale, key.window, key.level, key.overlays, KeyDisplayBytes(), picture))
        return EmptyKeyImage();
    // Moving the bytes into the member lets pBits outlive the local picture without a copy. The
    // zoom passed on is the one the screen filled in, not key.scale.
    m_pKeyImage = std::move(picture.bits);
    m_nKeyImageWidth = picture.width;
    m_nKeyImageHeight = picture.height;
    return TakeKeyImage(picture.zoom);
}

// Tells how large a picture would be without rendering it, for Implant keys that give a zoom of
// their own. Its checks follow those of RenderImplantForKey and both use ImplantPaneKeySize, so a
// change to one must be made in the other.
std::optional<QSize> CVexaLumoraDlg::KeyPictureSize(const QString& key)
{
    auto* screen = dynamic_cast<CvPanDialog*>(m_pImplantScreen);
    const std::optional<ImageKey> parsed = vx::preview::ParseImageKey(key, m_bZcfMode != 0);
    if (!screen || !parsed || parsed->screen != vx::preview::kKeyImplant || parsed->OwnZoom()
        || parsed->scale < vx::preview::kKeyMinScale)
        return std::nullopt;
    QSize size;
    if (parsed->viewSlot == VS_ORTHO) {
        // The two values are not used here; the call is made for its result, because
        // RenderImplantForKey also refuses a cell that has no window/level.
        short window = 0, level = 0;
        if (parsed->index < 1 || parsed->index > int(screen->m_pOrthoWindows.size()))
            return std::nullopt;
        // Key indexes start at 1: with five windows 1 to 5 are accepted, and index 5 reads element
        // 4.
        const CvPanOrthos* cell = screen->m_pOrthoWindows[std::size_t(parsed->index - 1)];
        if (!cell || !cell->WindowLevel(window, level))
            return std::nullopt;
        size = cell->SectionKeySize(parsed->scale);
    } else if (parsed->viewSlot == VS_PANO || parsed->viewSlot == VS_PREZCF || parsed->viewSlot == VS_AXIAL) {
        const ViewModeRecord view = theApp.m_aViewMode[parsed->viewSlot];
        if (!IsWindowLevelPairIndex(view.nMode, view.nJaw))
            return std::nullopt;
        size = ImplantPaneKeySize(*screen, parsed->viewSlot, parsed->scale);
    }
    // Also catches a view slot that neither branch handled, since a default QSize counts as empty.
    if (size.isEmpty())
        return std::nullopt;
    return size;
}

// Takes a finished picture where the key asks for just what is on screen, and otherwise has one
// rendered. Either way it ends as a QImage that is packed into m_pKeyImage, without altering the
// stored window/level pairs.
CVexaLumoraDlg::KeyImage CVexaLumoraDlg::RenderImplantForKey(const ImageKey& key)
{
    auto* screen = dynamic_cast<CvPanDialog*>(m_pImplantScreen);
    if (!screen)
        return EmptyKeyImage();
    QImage picture;
    double zoom = 0.0;
    if (key.viewSlot == VS_ORTHO) {
        // The cross-section windows are numbered from 1; each shows its picture at the zoom the screen keeps.
        if (key.index < 1 || key.index > int(screen->m_pOrthoWindows.size()) || !screen->m_pOrthoWindows[key.index - 1])
            return EmptyKeyImage();
        CvPanOrthos* cell = screen->m_pOrthoWindows[std::size_t(key.index - 1)];
        short window = 0, level = 0;
        if (!cell->WindowLevel(window, level))
            return EmptyKeyImage();
        // A key matches the cell's pair when it gives no value or the same one. With the cell at
        // 400/40, a key with window 400 and level -1 matches, while window 500 does not.
        const bool ownPair = (key.window < 2 || key.window == window) && (key.level == -1 || key.level == level);
        zoom = key.OwnZoom() ? cell->GetZoom() : key.scale;
        if (key.OwnZoom() && ownPair && key.overlays) {
            // With its annotations at its own zoom and pair: the cell's picture as it paints it.
            picture = cell->OnPaint();
        } else {
            // The section at the key's zoom with the key's pair (the annotations are the cell's own paint).
            if (zoom < vx::preview::kKeyMinScale)
                return EmptyKeyImage();
            picture = cell->RenderSectionForKey(zoom, key.window >= 2 ? key.window : window,
                                                key.level != -1 ? key.level : level);
            if (picture.isNull())
                return EmptyKeyImage();
        }
    } else if (key.viewSlot == VS_PANO || key.viewSlot == VS_PREZCF || key.viewSlot == VS_AXIAL) {
        const bool axial = key.viewSlot == VS_AXIAL, pano = key.viewSlot == VS_PANO;
        const double own = axial ? screen->m_dAxialZoom : pano ? screen->m_dPanoZoom : screen->m_dZcfZoom;
        zoom = key.OwnZoom() ? own : key.scale;
        // A reference, since the zoomed display can be large; it is copied further down only if it
        // serves as the picture.
        const std::vector<BYTE>& shown =
            axial ? screen->m_pAxialZoomDisplay : pano ? screen->m_pPanoZoomDisplay : screen->m_pZcfZoomDisplay;
        const int sw = axial ? screen->m_nAxialZoomWidth : pano ? screen->m_nPanoZoomWidth : screen->m_nZcfZoomWidth;
        const int sh = axial ? screen->m_nAxialZoomHeight : pano ? screen->m_nPanoZoomHeight : screen->m_nZcfZoomHeight;
        const bool ready = axial ? screen->m_bAxialZoomReady != 0 : pano ? screen->m_bPanoReady != 0 : true;
        // The QImage made from this buffer reads four bytes per pixel on trust, so the length is
        // checked first: 600 x 400 needs 960000 bytes. The Zavrin pane has no ready flag here and
        // depends on the size checks alone.
        const bool shownReady = ready && sw > 0 && sh > 0 && shown.size() >= std::size_t(sw) * std::size_t(sh) * 4;
        // The pane's own pair unless the key gives its window or level.
        const ViewModeRecord view = theApp.m_aViewMode[key.viewSlot];
        if (!IsWindowLevelPairIndex(view.nMode, view.nJaw))
            return EmptyKeyImage();
        // Both pairs are copies: the key's values go into the second, and the first is kept to
        // tell whether they change anything.
        const WindowLevelPair ownPair = theApp.m_aWindowLevel[key.viewSlot].Pair(view.nMode, view.nJaw);
        WindowLevelPair pair = ownPair;
        if (key.window >= 2)
            pair.sWindow = key.window;
        if (key.level != -1)
            pair.sLevel = key.level;
        // A key that spells out the values the pane already has still takes this short way. The
        // QImage constructor only wraps the pane's buffer, and copy() gives the picture bytes of
        // its own.
        if (key.OwnZoom() && !key.overlays && shownReady && pair.sWindow == ownPair.sWindow
            && pair.sLevel == ownPair.sLevel) {
            // At its own zoom and pair without annotations the pane's picture is its zoomed display as it stands.
            picture = QImage(shown.data(), sw, sh, sw * 4, QImage::Format_RGB32).copy();
        } else {
            // Otherwise made again from the pane's image at the zoom: at its own zoom in the size it is shown at.
            if (zoom < vx::preview::kKeyMinScale)
                return EmptyKeyImage();
            // Taking the shown size as it is keeps the picture equal to the pane's to the pixel,
            // where recomputing it from the zoom could round differently.
            const QSize size =
                key.OwnZoom() && shownReady ? QSize(sw, sh) : ImplantPaneKeySize(*screen, key.viewSlot, zoom);
            picture = screen->RenderPaneForKey(key.viewSlot, zoom, size, pair.sWindow, pair.sLevel, key.overlays);
            if (picture.isNull())
                return EmptyKeyImage();
        }
    } else {
        return EmptyKeyImage();
    }
    // This also stops a null picture from OnPaint, which was not checked above. The size members
    // are set only after the bytes are in place.
    if (!ImageToDisplayBytes(picture, KeyDisplayBytes(), m_pKeyImage))
        return EmptyKeyImage();
    m_nKeyImageWidth = picture.width();
    m_nKeyImageHeight = picture.height();
    return TakeKeyImage(zoom);
}

// The source decides only whose name is used: 2 and 3 take m_PatientName, other values the loaded
// study's. Folder, view and date are the loaded study's or this window's in either case, and the
// middle name is decoded but left out.
vx::preview::OutputFileNameInputs CVexaLumoraDlg::OutputNameInputs(const QString& extension, int source) const
{
    vx::preview::OutputFileNameInputs in;
    in.studyFolder = theApp.m_szStudyFolder;
    in.viewName = m_szViewName;
    in.extension = extension;
    QString middle;
    if (source == 2 || source == 3)
        DecodeDicomPersonName(m_PatientName.m_szCharacterSet, m_PatientName.m_szPersonName, in.givenName, middle,
                              in.familyName);
    else
        DecodeDicomPersonName(theApp.m_StudyInfo.m_csCharacterSet, theApp.m_StudyInfo.m_csPatientName, in.givenName,
                              middle, in.familyName);
    in.studyDate = theApp.m_StudyInfo.m_csStudyDate;
    return in;
}

void CVexaLumoraDlg::ShowJpegStoreError(const QString& detail)
{
    QString text = vx::res::LoadString(IDS_ERROR_STORING_JPEG);
    if (!detail.isEmpty())
        text += QStringLiteral("\n") + detail;
    theApp.MessageBoxWithCaptionId(this, text, IDS_PRODUCT_TITLE, MB_OK);
}

// Renders the pane under the context menu through an image key, the same way RenderKeyForPlugin
// does, then claims a file name and writes. The name is claimed after the render, so a failed
// render leaves no empty file behind.
void CVexaLumoraDlg::OnSaveAsJpeg()
{
    m_nKeyView = vx::preview::kKeyNoView;
    const char16_t letter = vx::preview::KeyLetterOfSlot(m_nContextView);
    if (letter == 0) {
        MessageBeep(MB_ICONERROR);
        return;
    }
    // With -1 for both, the key gives neither window nor level, and the render keeps the pane's
    // own. This remains so for a slot out of range or a view mode without a pair.
    WindowLevelPair pair{-1, -1};
    if (m_nContextView >= 0 && m_nContextView < VIEW_SLOT_COUNT) {
        const ViewModeRecord& view = theApp.m_aViewMode[m_nContextView];
        if (IsWindowLevelPairIndex(view.nMode, view.nJaw))
            pair = theApp.m_aWindowLevel[m_nContextView].Pair(view.nMode, view.nJaw);
    }
    const QString key = vx::preview::MakeImageKey(m_szViewName, letter, m_nContextIndex, pair.sWindow, pair.sLevel, -1.0);
    const KeyImage picture = RenderImageForKey(key);
    if (!picture.pBits) {
        MessageBeep(MB_ICONERROR);
        return;
    }
    QString path;
    const vx::preview::OutputFileStatus status = vx::preview::CreateOutputFile(OutputNameInputs(QStringLiteral("jpg"), 1), path);
    if (status != vx::preview::OutputFileStatus::Created) {
        LogError(u"CVexaLumoraDlg::OnSaveAsJpeg, no file could be made in %s", path);
        std::vector<BYTE>().swap(m_pKeyImage);
        ShowJpegStoreError(path);
        return;
    }
    vx::ui::BeginWaitCursor();
    const vx::imaging::JpegResult result =
        vx::imaging::WriteJpegBgr(path, picture.pBits, picture.nWidth, picture.nHeight, picture.nBytesPerPixel);
    vx::ui::EndWaitCursor();
    // Not before the write has ended: picture.pBits points into this buffer.
    std::vector<BYTE>().swap(m_pKeyImage);
    m_nKeyImageWidth = m_nKeyImageHeight = 0;
    // The casts give the list one element type, which the braced list needs. Screens that are not
    // open are null and skipped.
    for (CWndBase* screen : {static_cast<CWndBase*>(m_pCephScreen), static_cast<CWndBase*>(m_pTMJScreen),
                             m_pImplantScreen, static_cast<CWndBase*>(m_pMPRScreen), m_pTwoDScreen})
        if (screen)
            screen->Invalidate(FALSE);
    if (result != vx::imaging::JpegResult::Written) {
        // The name was taken for this picture only: it goes again.
        vx::RemoveFile(path);
        LogError(u"CVexaLumoraDlg::OnSaveAsJpeg, the picture could not be stored as %s", path);
        ShowJpegStoreError(QString());
    }
}

void CVexaLumoraDlg::OnOpenOutputFolder()
{
    if (theApp.m_szStudyFolder.isEmpty()) {
        MessageBeep(MB_ICONERROR);
        return;
    }
    // The folder is made if need be, so the command also works before a first picture has been
    // saved.
    const QString folder = theApp.m_szStudyFolder + QStringLiteral("/Output");
    if (!vx::MakeOwnFolderPath(folder)) {
        ShowJpegStoreError(folder);
        return;
    }
    // The desktop's opener, with the folder as its one argument (never through a shell).
    HANDLE process = vx::StartProcess(QStringLiteral("xdg-open"), {folder});
    if (!process) {
        LogError(u"CVexaLumoraDlg::OnOpenOutputFolder, xdg-open cannot be started for %s", folder);
        MessageBeep(MB_ICONERROR);
        return;
    }
    // This gives back the handle only; the opener is not waited for.
    CloseHandle(process);
}

// Hands a plug-in its own copy of the picture, so it never holds a pointer into m_pKeyImage. Width
// and height are written only on success; on a failed render the caller's values stay as they
// were.
bool CVexaLumoraDlg::RenderKeyForPlugin(const QString& key, int& width, int& height, std::vector<std::uint8_t>& pixels)
{
    const auto render = [&] {
        const KeyImage k = RenderImageForKey(key);
        bool done = false;
        if (k.pBits) {
            try {
                // Filling with 0 first sets the fourth byte, as the loop writes three per pixel.
                // With 3 display bytes, pixel 10 is read at offset 30 and written at 40; the
                // display size must be at least 3 bytes for this.
                pixels.assign(std::size_t(k.nWidth) * std::size_t(k.nHeight) * 4, 0);
                // Blue, green, red and a fourth byte of 0, whatever the display's pixel size.
                for (std::size_t i = 0, n = std::size_t(k.nWidth) * std::size_t(k.nHeight); i < n; ++i)
                    std::memcpy(pixels.data() + 4 * i, k.pBits + i * std::size_t(k.nBytesPerPixel), 3);
                width = k.nWidth;
                height = k.nHeight;
                done = true;
            } catch (const std::bad_alloc&) {
                pixels.clear();
            }
        }
        // Reached after success and failure alike, and only once the pixels are copied out.
        std::vector<BYTE>().swap(m_pKeyImage);
        m_nKeyImageWidth = m_nKeyImageHeight = 0;
        return done;
    };
    // The direct call is needed here: a blocking queued call to the thread one is already on would
    // wait for itself forever.
    if (QThread::currentThread() == thread())
        return render();
    // A plug-in's own thread: the panes are the user-interface thread's.
    bool done = false;
    // The call blocks until render has run, which is why the lambdas may capture this function's
    // locals by reference. The user-interface thread must not be waiting for the plug-in's thread
    // meanwhile, or neither goes on. If the call cannot be made, done stays false.
    QMetaObject::invokeMethod(this, [&] { done = render(); }, Qt::BlockingQueuedConnection);
    return done;
}

// TRUE means that the command was one of these two, not that it succeeded; failures are told to
// the user inside the handlers.
BOOL CVexaLumoraDlg::HandleKeyRenderCommand(UINT id)
{
    switch (id) {
    case ID_SAVE_AS_JPEG:
        // The 2D window's picture goes its own way.
        if (SaveTwoDPictureAsJpeg())
            return TRUE;
        OnSaveAsJpeg();
        return TRUE;
    case ID_OPEN_OUTPUT_FOLDER: OnOpenOutputFolder(); return TRUE;
    default: return FALSE;
    }
}
