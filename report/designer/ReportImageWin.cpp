/*
 * An image element on a report page: it gets its picture from the picture source or a file, draws
 * it with rulers and overlays, and lets the user move, resize and edit it. Its place is kept as
 * pixels at the current zoom, as pixels at 100 percent and as inches; ApplyRect brings the three
 * together after a change. While dragging, only m_rcWindow changes, and releasing the button
 * commits it through ApplyRect. A screen picture is requested by a key made from the properties,
 * so a new scale, kind or look means a new fetch through FetchAt. Elements also work on each other
 * through the page's containers, which pass on selection, section marks and ranges.
 */
#include "report/designer/ReportImageWin.h"

#include "app/VexaLumoraApp.h"
#include "mainwnd/ReportPictureSourceMain.h"
#include "report/designer/ReportDoc.h"
#include "report/designer/ReportFrame.h"
#include "report/designer/ReportHandles.h"
#include "report/designer/ReportImagePropDlg.h"
#include "report/designer/ReportSketchSettingsDlg.h"
#include "report/model/ReportUndoSnapshot.h"
#include "resources/StringTable.h"
#include "uikit/MenuEx.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>

using namespace vx::report;

namespace {

// These ids belong to the element's own context menu, whose choice comes back as a return value
// and is handled in contextMenuEvent.
constexpr UINT ID_IMAGE_RANGE = 35149;
constexpr UINT ID_IMAGE_COPY_CONTAINER = 35038;
constexpr UINT ID_IMAGE_DELETE_CONTAINER = 35041;
constexpr UINT ID_IMAGE_PROPERTIES = 35118;
// ReportIds.h has this name in vx::report. With the using directive above, including that header
// here would make the unqualified name ambiguous.
constexpr UINT IDS_REPORTS_CAPTION = 5847;
constexpr UINT IDS_IMAGE_NOT_AVAILABLE = 5849;

// Borrowed, not owned: whoever sets a source has to keep it alive until it is replaced or reset
// with null.
IReportPictureSource* g_pSource = nullptr;

// The zoom is a divisor in much of this class, so a zoom of 0 or less counts as 1.
float Zoom() { return ReportZoomFactor > 0 ? ReportZoomFactor : 1.0f; }

// Position and size are cut to whole pixels separately, so the width does not depend on where the
// element lies: x 10.6 and w 20.6 give 10 to 30, where cutting the sum would give 31.
ReportRect RectOf(float x, float y, float w, float h)
{
    const int l = static_cast<int>(x), t = static_cast<int>(y);
    return {l, t, l + static_cast<int>(w), t + static_cast<int>(h)};
}

} // namespace

IReportPictureSource& ReportPictureSource() { return g_pSource ? *g_pSource : MainWindowPictureSource(); }

// Null brings back the main window's source.
void SetReportPictureSource(IReportPictureSource* source) { g_pSource = source; }

// With pagePixels the rectangle is in page pixels at the current zoom. Otherwise it comes from a
// template saved at templateZoom and is brought to 100 percent first: left 200 at template zoom 2
// and template scale 1 gives m_fX100 = 100, and at a current zoom of 1.5 m_fX = 150. The element
// starts selected but hidden; Create shows it.
CReportImageWin::CReportImageWin(CReportDoc* page, float left, float top, float right, float bottom, int id,
                                 float templateZoom, bool pagePixels)
    : QWidget(page), IReportContainer(kImageContainer, id, {}), m_bPagePixels(pagePixels), m_pPage(page)
{
    const float z = Zoom();
    if (pagePixels) {
        m_fX = left;
        m_fY = top;
        m_fWidth = right - left;
        m_fHeight = bottom - top;
        m_fX100 = m_fX / z;
        m_fY100 = m_fY / z;
        m_fWidth100 = m_fWidth / z;
        m_fHeight100 = m_fHeight / z;
    } else {
        // A template can carry a zoom of 0, a negative one or one that is not finite; such a value
        // counts as 1, or the division would spoil the whole geometry.
        const float tz = templateZoom > 0 && std::isfinite(templateZoom) ? templateZoom : 1.0f;
        const float s = ReportTemplateScale > 0 ? ReportTemplateScale : 1.0f;
        m_fX = left * s * z / tz;
        m_fY = top * s * z / tz;
        m_fWidth = (right - left) * s * z / tz;
        m_fHeight = (bottom - top) * s * z / tz;
        m_fX100 = left * s / tz;
        m_fY100 = top * s / tz;
        m_fWidth100 = (right - left) * s / tz;
        m_fHeight100 = (bottom - top) * s / tz;
    }
    m_rcWindow = RectOf(m_fX, m_fY, m_fWidth, m_fHeight);
    m_rect = m_rcWindow;
    m_fAspect = m_fHeight > 0 ? m_fWidth / m_fHeight : 1.0f;
    m_fCreateZoom = z;
    m_bSelected = true;
    m_bFront = true;
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    // Qt no longer clears the background before painting, so paintEvent has to cover the whole
    // widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    hide();
}

CReportImageWin::~CReportImageWin() = default;

// Qt hides a widget that gets a new parent and moves it to the parent's origin, so Relayout and
// show have to follow, as they do in Create.
void CReportImageWin::SetPage(CReportDoc* page)
{
    m_pPage = page;
    setParent(page);
}

int CReportImageWin::ScreenCode() const
{
    // An element without a page or frame behaves as one of the preview screen.
    return m_pPage && m_pPage->m_pFrame ? m_pPage->m_pFrame->m_nScreenCode : kReportPreview;
}

int CReportImageWin::FrameDpi() const
{
    // At least 1, because pixels are divided by it to get inches.
    return m_pPage && m_pPage->m_pFrame ? std::max(1, m_pPage->m_pFrame->GetLogPixelsX()) : 96;
}

int CReportImageWin::HandleSize() const { return ReportHandleSize > 0 ? ReportHandleSize : kReportHandleSize; }

int CReportImageWin::Sections() const { return ReportPictureSource().ImplantSectionCount(); }

ImageBounds CReportImageWin::Bounds() const
{
    // Without a page there is no paper to stay on, so the bounds reach to the largest coordinate a
    // rectangle may have.
    if (!m_pPage)
        return {0, 0, double(kMaxRectCoordinate), double(kMaxRectCoordinate)};
    return ImageDragBounds(m_pPage->m_Paper, m_pPage->m_nScreenDpi, Zoom(), m_pPage->GetPageWidthPixels(),
                           m_pPage->GetPageHeightPixels());
}

void CReportImageWin::MarkModified()
{
    if (m_pPage && m_pPage->m_pFrame)
        m_pPage->m_pFrame->m_bModified = true;
}

// ---- pictures ------------------------------------------------------------------------------------------------------

void CReportImageWin::SetPicture(ReportPicture picture)
{
    m_pPicture = std::make_unique<ReportPicture>(std::move(picture));
}

// Fetches the picture of one image kind at the scale in m_props, and sets the section fields and
// the true width along with it. For an invalid kind or a section beyond the count it returns
// early: the old picture stays, but m_bCrossSection is already false.
void CReportImageWin::GetScreenImage(int screenCode, int kind)
{
    m_bViewTrueWidth = true;
    m_bCrossSection = false;
    const int sections = Sections();
    const ImageKindInfo info = DescribeImageKind(screenCode, kind, sections);
    if (!info.valid)
        return;
    if (info.beyondSections) {
        theApp.MessageBoxFromIds(this, IDS_IMAGE_NOT_AVAILABLE, IDS_REPORTS_CAPTION, MB_OK);
        return;
    }
    m_bCrossSection = info.crossSection;
    if (info.crossSection)
        m_nSectionIndex = screenCode == kReportTmj ? info.sectionNumber : info.index;
    // Kinds 0 and 1 of the implant screen are the axial and the panoramic picture, so the sections
    // start at kind 2: kind 5 is section index 3.
    if (info.crossSection && screenCode == kReportImplant)
        m_fSectionValue = ReportPictureSource().ImplantSectionDistance(kind - 2);
    // A true width that comes from the voxel size is passed on as 0. That clears m_bViewTrueWidth
    // below, which tells the callers to compute it from the picture's width.
    const double viewWidth =
        info.trueWidth == TrueWidthFrom::VoxelSize ? 0.0 : ReportPictureSource().ViewTrueWidth(info.trueWidth);
    // The upper limit keeps the conversion to int in range.
    if (viewWidth > 0 && viewWidth < kMaxRectCoordinate)
        m_props.m_nTrueWidth = static_cast<int>(viewWidth);
    else
        m_bViewTrueWidth = false;
    // The key is made from a copy, so asking for another kind does not change the element's own
    // kind.
    ReportImageProps keyed = m_props;
    keyed.m_nImageKind = kind;
    SetPicture(ReportPictureSource().RenderKey(ReportImageKey(keyed, screenCode, sections)));
}

// The scale goes into m_props before the fetch because the picture key is built from there. A
// scale that is 0, negative or not finite becomes 1, which also covers callers whose true width is
// still 0.
void CReportImageWin::FetchAt(float scale)
{
    m_props.m_fScale = std::isfinite(scale) && scale > 0 ? scale : 1.0f;
    GetScreenImage(ScreenCode(), m_props.m_nImageKind);
}

// Makes the element as large as its picture and leaves its position alone. The clip is reset to
// the whole picture. The widget itself does not move until Relayout, and without a picture nothing
// changes.
void CReportImageWin::TakePictureSize()
{
    if (!m_pPicture || m_pPicture->Empty())
        return;
    const float z = Zoom();
    m_fWidth = float(m_pPicture->width);
    m_fHeight = float(m_pPicture->height);
    m_fWidth100 = m_fWidth / z;
    m_fHeight100 = m_fHeight / z;
    m_nPicWidth = m_pPicture->width;
    m_nPicHeight = m_pPicture->height;
    m_fAspect = m_fWidth / m_fHeight;
    m_rcClip = {0, 0, m_nPicWidth, m_nPicHeight};
    m_rcWindow = RectOf(m_fX, m_fY, m_fWidth, m_fHeight);
}

// The width of the first picture becomes the base width, the divisor for later scales. At true
// size a second fetch follows: a picture 400 wide with a true width of 300 is fetched again at
// 0.75.
void CReportImageWin::SizeForNewScreenPicture()
{
    FetchAt(m_props.m_fScale);
    if (!m_pPicture || m_pPicture->Empty())
        return;
    const int pw = m_pPicture->width;
    m_props.m_nBaseWidth = pw;
    if (m_bCrossSection || !m_bViewTrueWidth)
        m_props.m_nTrueWidth = TrueWidthFromVoxel(pw, ReportPictureSource().VoxelSizeMm(), FrameDpi());
    if (m_props.m_bTrueSize && m_props.m_nTrueWidth > 0) {
        FetchAt(float(m_props.m_nTrueWidth) / float(pw));
    }
    TakePictureSize();
}

// Reads into the caller's picture and leaves the element untouched, so a failed read needs no
// undoing. A result without a message id fails silently.
bool CReportImageWin::ReadImageFile(const QString& path, ReportPicture& picture)
{
    const ImageFileResult result = LoadReportImageFile(path, picture);
    if (result == ImageFileResult::Loaded)
        return true;
    // Message 5845 appears under caption 5777, the others under the reports caption.
    if (const UINT id = ImageFileMessageId(result))
        theApp.MessageBoxFromIds(this, id, id == 5845 ? 5777 : IDS_REPORTS_CAPTION, MB_OK);
    return false;
}

bool CReportImageWin::LoadImageFile(const QString& path)
{
    ReportPicture picture;
    if (!ReadImageFile(path, picture))
        return false;
    TakeFilePicture(std::move(picture));
    return true;
}

// Takes over a picture that has been read; its height must not be 0, as the aspect divides by it.
// The element's size and m_bFromFile are set here, while m_nSource and m_bFileLoaded are left to
// the callers.
void CReportImageWin::TakeFilePicture(ReportPicture&& picture)
{
    const int pw = picture.width, ph = picture.height;
    m_fAspect = float(pw) / float(ph);
    ReportSize size;
    // A template or pasted element already has a frame, and the picture is fitted into it. A new
    // one is fitted into the page between its margins.
    if (!m_bPagePixels || m_bPasted) {
        size = FitFilePictureIntoFrame(pw, ph, m_fWidth, m_fHeight);
    } else {
        double availableWidth = pw, availableHeight = ph;
        if (m_pPage) {
            // Margins are in inches, so they are multiplied by dots per inch and zoom: 0.5 inch on
            // both sides at 96 dpi and zoom 1 takes 96 pixels off the page width.
            const double d = m_pPage->m_nScreenDpi * double(Zoom());
            availableWidth = m_pPage->GetPageWidthPixels() - (m_pPage->m_Paper.left + m_pPage->m_Paper.right) * d;
            availableHeight = m_pPage->GetPageHeightPixels() - (m_pPage->m_Paper.top + m_pPage->m_Paper.bottom) * d;
        }
        size = FitNewFilePicture(pw, ph, availableWidth, availableHeight);
    }
    const float z = Zoom();
    // A very flat or narrow picture can shrink to 0; one pixel is the least, so later divisions by
    // the size hold.
    m_fWidth = float(std::max(size.width, 1));
    m_fHeight = float(std::max(size.height, 1));
    m_fWidth100 = m_fWidth / z;
    m_fHeight100 = m_fHeight / z;
    m_rcWindow = RectOf(m_fX, m_fY, m_fWidth, m_fHeight);
    m_bFromFile = true;
    picture.zoom = 1.0;
    m_nPicWidth = pw;
    m_nPicHeight = ph;
    m_rcClip = {0, 0, pw, ph};
    SetPicture(std::move(picture));
}

// Finishes an element and puts it on its page. A new one loads its file or sizes itself to its
// screen picture; a template or pasted one keeps its place, and if fitted takes the size of a
// screen picture it already has. When a file cannot be read it returns false before selecting or
// showing anything.
bool CReportImageWin::Create(CReportDoc* page)
{
    if (page)
        SetPage(page);
    if (m_bPagePixels && !m_bPasted) {
        if (m_props.m_nSource == 2) {
            if (!LoadImageFile(GetUnits(m_props.m_szFileName))) {
                m_props.m_nSource = 0;
                m_props.m_bFileLoaded = 0;
                return false;
            }
            m_props.m_bFileLoaded = 1;
            // A file picture has no true size, as nothing tells how many millimetres a pixel
            // covers.
            m_props.m_bTrueSize = 0;
            m_fAspect = float(m_nPicWidth) / float(m_nPicHeight);
        } else {
            SizeForNewScreenPicture();
        }
        const float z = Zoom();
        m_rcWindow = RectOf(m_fX, m_fY, m_fWidth, m_fHeight);
        m_fWidth100 = m_fWidth / z;
        m_fHeight100 = m_fHeight / z;
    } else if (!m_props.m_bTrueSize && !m_bFromFile && m_pPicture) {
        TakePictureSize();
    }
    // The steps above change m_rcWindow; m_rect has to follow before the page uses the element.
    m_rect = m_rcWindow;
    SelectInPage();
    Relayout();
    raise();
    // Without a parent, show would open the element as a window of its own.
    if (m_pPage)
        show();
    UpdateInchesFromPixels(true, true);
    return true;
}

// The picture's size at scale 1, from which the fetch scales are computed. The source is asked for
// the size alone first. If it gives no usable one, the picture is fetched at scale 1, which
// replaces the current picture and scale, so callers fetch again at their own scale afterwards.
std::optional<ReportSize> CReportImageWin::BaseSize()
{
    const int screen = ScreenCode(), sections = Sections();
    const ImageKindInfo info = DescribeImageKind(screen, m_props.m_nImageKind, sections);
    if (info.valid && !info.beyondSections) {
        ReportImageProps keyed = m_props;
        keyed.m_fScale = 1.0f;
        const std::optional<QSize> size = ReportPictureSource().KeyPictureSize(ReportImageKey(keyed, screen, sections));
        if (size && size->width() > 0 && size->height() > 0 && size->width() <= kMaxRectCoordinate &&
            size->height() <= kMaxRectCoordinate)
            return ReportSize{size->width(), size->height()};
    }
    FetchAt(1.0f);
    if (!m_pPicture || m_pPicture->Empty())
        return std::nullopt;
    return ReportSize{m_pPicture->width, m_pPicture->height};
}

// Fetches the picture anew for the frame the element already has. The frame does not change and
// nothing is repainted here. Refresh, by contrast, also fits the frame to a new aspect.
void CReportImageWin::RebuildScreenPicture()
{
    const std::optional<ReportSize> base = BaseSize();
    if (!base)
        return;
    const int pw = base->width, ph = base->height;
    m_props.m_nBaseWidth = pw;
    m_fAspect = float(pw) / float(ph);
    float scale = 1.0f;
    if (m_props.m_bTrueSize) {
        // A true or base width of 0 (or one a template made up) is computed again from the picture.
        m_props.m_nTrueWidth = TrueWidthFromVoxel(pw, ReportPictureSource().VoxelSizeMm(), FrameDpi());
        if (m_props.m_nTrueWidth > 0)
            scale = float(m_props.m_nTrueWidth) / float(pw);
    } else {
        // The smaller ratio keeps the whole picture inside the frame: a 600 x 300 picture in a 300
        // x 200 frame gives 0.5 and 0.667, so 0.5 is used.
        scale = std::min(m_fWidth / float(pw), m_fHeight / float(ph));
    }
    FetchAt(scale);
    if (m_pPicture) {
        m_nPicWidth = m_pPicture->width;
        m_nPicHeight = m_pPicture->height;
    }
}

// Brings a screen picture up to date after its source changed. A fitted element keeps one side and
// shortens the other to the new aspect, so it does not outgrow its old place. File pictures are
// left alone.
void CReportImageWin::Refresh()
{
    if (m_props.m_nSource != 1 || m_bFromFile)
        return;
    const std::optional<ReportSize> base = BaseSize();
    if (!base)
        return;
    const int pw = base->width, ph = base->height;
    m_props.m_nBaseWidth = pw;
    m_props.m_nTrueWidth = TrueWidthFromVoxel(pw, ReportPictureSource().VoxelSizeMm(), FrameDpi());
    float scale = 1.0f;
    if (m_props.m_bTrueSize) {
        scale = m_props.m_nTrueWidth > 0 ? float(m_props.m_nTrueWidth) / float(pw) : 1.0f;
    } else {
        // Going from aspect 1 to 2, a 400 x 400 frame keeps its width and becomes 200 high; going
        // from 2 to 1, a 400 x 200 frame becomes 200 wide.
        const float a = float(pw) / float(ph);
        if (m_fAspect < a)
            m_fHeight = m_fWidth / a;
        else
            m_fWidth = m_fHeight * a;
        m_fAspect = a;
        scale = m_fWidth / float(pw);
        m_rcWindow = RectOf(m_fX, m_fY, m_fWidth, m_fHeight);
        m_fWidth100 = m_fWidth / Zoom();
        m_fHeight100 = m_fHeight / Zoom();
        m_rect = m_rcWindow;
    }
    FetchAt(scale);
    if (m_pPicture) {
        m_nPicWidth = m_pPicture->width;
        m_nPicHeight = m_pPicture->height;
    }
    Relayout();
    repaint();
}

// ---- geometry ------------------------------------------------------------------------------------------------------

void CReportImageWin::Relayout()
{
    // Takes the place from m_rcWindow, which must be current by now. The widget is kept at least
    // one pixel wide and high.
    setGeometry(QRect(m_rcWindow.left, m_rcWindow.top, std::max(1, m_rcWindow.right - m_rcWindow.left),
                      std::max(1, m_rcWindow.bottom - m_rcWindow.top)));
    update();
}

// Inches are 100 percent pixels divided by the frame's dpi: 192 at 96 dpi is 2 inches. The flags
// let a move leave the size in inches alone, so a value typed in the dialog is not replaced by one
// rounded to pixels.
void CReportImageWin::UpdateInchesFromPixels(bool position, bool size)
{
    const double d = FrameDpi();
    if (position) {
        m_dXInch = m_fX100 / d;
        m_dYInch = m_fY100 / d;
    }
    if (size) {
        m_dWidthInch = m_fWidth100 / d;
        m_dHeightInch = m_fHeight100 / d;
    }
}

// Commits a rectangle: it works out what changed, fetches the picture for a new size, snaps to the
// grid, moves the widget and derives the three forms of the geometry again. m_fX to m_fHeight must
// still hold the old place on entry, since the old area and the changes are read from them.
void CReportImageWin::ApplyRect(const ReportRect& rect)
{
    // The area being left is invalidated first, with 50 pixels around it, while the old position
    // is still known.
    if (m_pPage)
        m_pPage->update(QRect(int(m_fX) - 50, int(m_fY) - 50, int(m_fWidth) + 100, int(m_fHeight) + 100));
    const int dx = rect.left - static_cast<int>(m_fX), dy = rect.top - static_cast<int>(m_fY);
    bool positionChanged = dx != 0 || dy != 0;
    m_fX = float(rect.left);
    m_fY = float(rect.top);
    bool sizeChanged = true;
    const float w = float(rect.right - rect.left), h = float(rect.bottom - rect.top);
    if (m_bFromFile) {
        m_fWidth = w;
        m_fHeight = h;
    } else {
        // Compared in whole pixels, so a difference in the fraction alone does not cause a fetch.
        sizeChanged = static_cast<int>(w) != static_cast<int>(m_fWidth) || static_cast<int>(h) != static_cast<int>(m_fHeight);
        m_fWidth = w;
        m_fHeight = h;
        if (sizeChanged && m_pPicture && !m_pPicture->Empty()) {
            // A fitted picture is fetched for the new width: 300 over a base width of 400 asks for
            // scale 0.75. At true size the scale is fixed by the millimetres, so resizing changes
            // just the part shown.
            if (!m_props.m_bTrueSize) {
                if (m_props.m_nBaseWidth > 0)
                    FetchAt(m_fWidth / float(m_props.m_nBaseWidth));
                if (m_pPicture) {
                    m_nPicWidth = m_pPicture->width;
                    m_nPicHeight = m_pPicture->height;
                }
            } else if (m_props.m_nAnchor == kAnchorClip) {
                // The picture stays where it was on the page.
                m_rcClip.left += dx;
                m_rcClip.top += dy;
                m_rcClip.right += dx;
                m_rcClip.bottom += dy;
            }
        }
    }
    const float z = Zoom();
    m_fWidth100 = m_fWidth / z;
    m_fHeight100 = m_fHeight / z;
    m_rcWindow = rect;
    // Snapping comes after the picture is chosen and may move the rectangle once more; the
    // position and the 100 percent values are therefore taken from m_rcWindow again further down.
    if (m_pPage && m_pPage->m_bSnapToGrid) {
        if (const auto snapped = SnapImageToGrid(m_rcWindow, m_pPage->m_Paper, m_pPage->m_dGridSpacing,
                                                 m_pPage->m_nScreenDpi, z)) {
            positionChanged = positionChanged || snapped->left != m_rcWindow.left || snapped->top != m_rcWindow.top;
            m_rcWindow = *snapped;
        }
        // One grid cell in pixels, rounded: 0.25 inch at 96 dpi and zoom 1.5 is 36. That much
        // around the element is repainted.
        const int grow = static_cast<int>(m_pPage->m_nScreenDpi * m_pPage->m_dGridSpacing * z + 0.5);
        m_pPage->update(QRect(m_rcWindow.left - grow, m_rcWindow.top - grow,
                              m_rcWindow.right - m_rcWindow.left + 2 * grow, m_rcWindow.bottom - m_rcWindow.top + 2 * grow));
    }
    m_rect = m_rcWindow;
    Relayout();
    if (m_pPage)
        m_pPage->update(QRect(m_rcWindow.left - 15, m_rcWindow.top - 15, m_rcWindow.right - m_rcWindow.left + 65,
                              m_rcWindow.bottom - m_rcWindow.top + 65));
    m_fX = float(m_rcWindow.left);
    m_fY = float(m_rcWindow.top);
    m_fX100 = m_fX / z;
    m_fY100 = m_fY / z;
    m_fWidth100 = float(m_rcWindow.right - m_rcWindow.left) / z;
    m_fHeight100 = float(m_rcWindow.bottom - m_rcWindow.top) / z;
    UpdateInchesFromPixels(positionChanged, sizeChanged);
}

// Computes from the 100 percent values instead of the previous zoomed ones, so zooming in and out
// does not pile up rounding: 33.3 shows at 49 for zoom 1.5 and is back at 33 for zoom 1.
void CReportImageWin::ApplyZoom(float /*previousZoom*/, float zoom)
{
    const float z = zoom > 0 ? zoom : 1.0f;
    m_fX = m_fX100 * z;
    m_fY = m_fY100 * z;
    m_fWidth = m_fWidth100 * z;
    m_fHeight = m_fHeight100 * z;
    m_rcWindow = RectOf(m_fX, m_fY, m_fWidth, m_fHeight);
    m_rect = m_rcWindow;
    // A fitted screen picture is fetched again at the new width. File and true-size pictures are
    // kept as they are.
    if (!m_bFromFile && !m_props.m_bTrueSize && m_props.m_nSource == 1 && m_props.m_nBaseWidth > 0)
        FetchAt(m_fWidth / float(m_props.m_nBaseWidth));
    Relayout();
}

void CReportImageWin::SelectInPage()
{
    if (m_pPage)
        m_pPage->Containers().SelectContainer(kImageContainer, m_nId);
    // Set here as well, so an element without a page also counts as selected.
    m_bSelected = true;
}

void CReportImageWin::Select(bool selected)
{
    m_bSelected = selected;
    update();
}

// 0 and 1 set the state; another value leaves it and just repaints. Except for 1, the page around
// the element is repainted too, not the element alone.
void CReportImageWin::SetSelected(int flag)
{
    if (flag == 0 || flag == 1)
        m_bSelected = flag == 1;
    if (flag == 1)
        update();
    else if (m_pPage)
        m_pPage->update(QRect(int(m_fX) - 50, int(m_fY) - 50, int(m_fWidth) + 100, int(m_fHeight) + 100));
}

// The position counts from the page's first section, as MarkShownSection computes it.
void CReportImageWin::SetMarker(int position)
{
    m_fSectionPos = float(position);
    update();
}

void CReportImageWin::SetShown(bool shown)
{
    IReportContainer::SetShown(shown);
    // An element without a page stays hidden, as it would otherwise appear as a window of its own.
    setVisible(shown && m_pPage);
}

// ---- snapshots -----------------------------------------------------------------------------------------------------

vx::report::ReportImageProps CReportImageWin::ToRecord() const
{
    // Works on a copy, so taking a record leaves the live properties alone. The rectangles have to
    // be added because the element keeps them outside m_props.
    vx::report::ReportImageProps record = m_props;
    record.m_rcSaved = m_rcWindow;
    record.m_rcSavedClip = m_rcClip;
    record.m_nBlockSize = kImagePropsMemoryBytes;
    return record;
}

// Does nothing without a page, a frame or an undo store. The record is also written back into
// m_props, so the live properties then hold the saved rectangles too.
void CReportImageWin::SaveUndoState(int operation)
{
    if (!m_pPage || !m_pPage->m_pFrame || !m_pPage->m_pFrame->UndoStore())
        return;
    m_props = ToRecord();
    m_pPage->m_pFrame->UndoStore()->PushUndo(
        MakeImageUndoSnapshot(m_pPage->GetPageIndex(), ReportZoomFactor, operation, m_nId, m_props));
}

// ---- drawing -------------------------------------------------------------------------------------------------------

ReportImageView CReportImageWin::View() const
{
    ReportImageView view;
    // The view borrows the picture; it must not be kept beyond the next fetch, which replaces the
    // picture.
    view.picture = m_pPicture.get();
    view.fromFile = m_bFromFile;
    view.trueSize = m_props.m_bTrueSize && !m_bFromFile;
    view.anchor = m_props.m_nAnchor;
    view.clip = m_rcClip;
    view.width100 = m_fWidth100;
    view.height100 = m_fHeight100;
    view.rulerPos = m_props.m_nRulerPos;
    view.trueWidth = m_props.m_nTrueWidth;
    view.frameDpi = FrameDpi();
    return view;
}

ReportRulerList CReportImageWin::Rulers(const QRect& rect, double zoom, double deviceDpi, bool printing) const
{
    ReportRulerInputs in;
    in.rect = rect;
    in.zoom = zoom;
    in.deviceDpi = deviceDpi;
    in.printing = printing;
    return BuildReportRulers(View(), in);
}

// Says where overlays go on the target and which part of the picture is seen there. The font
// factor compares sizes at 100 percent, so it does not depend on the zoom: 300 wide over a base
// width of 400 gives 0.75.
OverlayPlacement CReportImageWin::Placement(const QRect& rect, double zoom, double deviceDpi, bool printing) const
{
    OverlayPlacement at;
    at.rect = rect;
    at.source = ImageSourceRect(View());
    at.zoom = zoom;
    at.deviceDpi = deviceDpi;
    at.printing = printing;
    at.rulerPos = m_props.m_nRulerPos;
    // A fitted element narrower than its picture's base width writes smaller.
    if (!m_props.m_bTrueSize && m_props.m_nBaseWidth > 0 && m_fWidth100 > 0 && m_fWidth100 < m_props.m_nBaseWidth)
        at.fontFactor = m_fWidth100 / m_props.m_nBaseWidth;
    return at;
}

// Picture pixels per column of the source image. With a natural width of 333 and a picture of 167
// this is 0.5015, not the 0.5 of the key, and over a wide panoramic that difference would shift
// the section marks.
double CReportImageWin::PictureZoom() const
{
    if (!m_pPicture)
        return 1.0;
    // The picture's own columns per image pixel: its size was rounded after the key's zoom.
    const int natural = ScreenCode() == kReportImplant ? ReportPictureSource().ImplantNaturalWidth(m_props.m_nImageKind) : 0;
    if (natural > 0 && m_pPicture->width > 0)
        return double(m_pPicture->width) / natural;
    return m_pPicture->zoom > 0 ? m_pPicture->zoom : 1.0;
}

ImplantOverlayInputs CReportImageWin::ImplantInputs() const
{
    IReportPictureSource& source = ReportPictureSource();
    ImplantOverlayInputs in;
    in.spacingMm = source.ImplantSectionSpacing();
    in.voxelSize = source.VoxelSizeMm();
    in.firstSectionNumber = source.ImplantFirstSectionNumber();
    in.positions = source.ImplantSectionPositions();
    // The arch normals are read for the axial picture alone.
    if (m_props.m_nImageKind == 0)
        in.normals = source.ImplantArchNormals();
    in.pictureZoom = PictureZoom();
    in.multiImage = m_pPage && !m_pPage->Containers().OfKind(kMultiImageContainer).empty();
    in.rangeFirst = m_props.m_nRangeFirst;
    in.rangeLast = m_props.m_nRangeLast;
    in.sectionPos = m_fSectionPos;
    return in;
}

ReportOverlayList CReportImageWin::Overlays(const QRect& rect, double zoom, double deviceDpi, bool printing) const
{
    // A file picture shows no sections of the study, so it gets no overlay.
    if (m_bFromFile || !m_pPicture || m_pPicture->Empty())
        return {};
    const OverlayPlacement at = Placement(rect, zoom, deviceDpi, printing);
    switch (ScreenCode()) {
    case kReportImplant:
        if (m_props.m_nImageKind == 1)
            return BuildPanoramicOverlay(at, ImplantInputs());
        if (m_props.m_nImageKind == 0)
            return BuildAxialOverlay(at, ImplantInputs());
        if (m_bCrossSection)
            return BuildCrossSectionOverlay(at, m_fSectionValue);
        return {};
    default:
        return {};
    }
}

// Draws the picture first and the overlays on top. It returns false, with no overlays drawn, when
// the picture could not be drawn.
bool CReportImageWin::DrawElement(QPainter& painter, const QRect& rect, double zoom, double deviceDpi, bool printing)
{
    ReportRulerInputs in;
    in.rect = rect;
    in.zoom = zoom;
    in.deviceDpi = deviceDpi;
    in.printing = printing;
    const QRectF target(rect.left(), rect.top(), rect.width(), rect.height());
    if (!DrawReportImage(painter, target, View(), in))
        return false;
    DrawReportOverlays(painter, Overlays(rect, zoom, deviceDpi, printing));
    DrawScreenOverlays(painter, in);
    return true;
}

// Draws from the 100 percent geometry, so the zoom on the screen has no effect on the output. For
// 300 dpi from a 96 dpi frame the scale is 3.125: a width of 192 becomes 600, and the dpi passed
// on is 300.
bool CReportImageWin::Draw(QPainter& painter, double scale)
{
    const QRect dest(static_cast<int>(m_fX100 * scale), static_cast<int>(m_fY100 * scale),
                     static_cast<int>(scale * m_fWidth100), static_cast<int>(scale * m_fHeight100));
    // An element without a picture (a section the screen no longer shows) prints as it shows, black; the rest of the
    // page is put out all the same.
    if (!m_pPicture || m_pPicture->Empty()) {
        painter.fillRect(dest, Qt::black);
        return true;
    }
    // Printer, PDF and page picture alike: rulers, ticks and texts are millimetres of the page, in the output's pixels
    // (the page's dpi times the output's scale, whatever dpi the device reports); none shows the marked section.
    return DrawElement(painter, dest, scale, double(FrameDpi()) * scale, true);
}

// Called when a cross-section paints itself: tells the axial and panoramic elements of the page
// which section the implant window shows.
void CReportImageWin::MarkShownSection()
{
    if (!m_pPage || !m_bCrossSection || ScreenCode() != kReportImplant)
        return;
    IReportPictureSource& source = ReportPictureSource();
    const int section = source.ImplantWindowSection(m_props.m_nImageKind - 2);
    if (section < 0)
        return;
    // The section's number as the page counts its range.
    const int position = section - source.ImplantFirstSectionNumber();
    for (IReportContainer* c : m_pPage->Containers().OfKind(kImageContainer)) {
        // Elements already at this position are passed over, so painting a section does not
        // repaint the others each time.
        auto* other = dynamic_cast<CReportImageWin*>(c);
        if (other && other != this && (other->ImageKind() == 0 || other->ImageKind() == 1) &&
            other->m_fSectionPos != float(position))
            other->SetMarker(position);
    }
}

void CReportImageWin::paintEvent(QPaintEvent* /*e*/)
{
    // While the page rearranges its elements their geometry is in flux, so painting waits.
    if (m_pPage && m_pPage->IsRelayout())
        return;
    QPainter p(this);
    // The window rectangle runs ahead of m_fWidth and m_fHeight during a drag, so the handles and
    // rulers use one and the picture the other.
    const QRect client(0, 0, m_rcWindow.right - m_rcWindow.left, m_rcWindow.bottom - m_rcWindow.top);
    const QRect picture(0, 0, static_cast<int>(m_fWidth), static_cast<int>(m_fHeight));
    // Only what the picture leaves uncovered is cleared.
    if (!picture.contains(rect()) || !m_pPicture || m_pPicture->Empty())
        p.fillRect(rect(), Qt::black);
    ReportRulerInputs in;
    in.rect = client;
    in.zoom = Zoom();
    in.deviceDpi = FrameDpi();
    DrawReportImage(p, QRectF(picture), View(), in);
    DrawReportOverlays(p, Overlays(client, Zoom(), FrameDpi(), false));
    DrawScreenOverlays(p, in);
    MarkShownSection();
    // After the first click of a range selection its point stays marked: a dotted line over the
    // full height on the implant screen, a small circle elsewhere.
    if (m_bRangeArmed && !m_bRangeFirst) {
        QPen pen(QColor(0, 255, 0), 1, Qt::DotLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const QPoint c = m_rcRange.topLeft();
        if (ScreenCode() == kReportImplant)
            p.drawLine(c.x(), 0, c.x(), client.height());
        else
            p.drawEllipse(QRect(c.x() - 2, c.y() - 2, 4, 4));
    }
    if (m_bSelected) {
        DrawImageHandles(p, client.width(), client.height(), HandleSize());
        // The selected element takes the keyboard focus when it paints, so arrow keys, Delete and
        // the copy and cut keys reach it.
        if (!hasFocus() && isVisible())
            setFocus();
    }
    // Sketches come last and so lie over the picture, the overlays and the handles.
    m_Sketches.Draw(p, Zoom());
}

// ---- range selection -----------------------------------------------------------------------------------------------

void CReportImageWin::OnSelectRange()
{
    const int screen = ScreenCode();
    // Arms the selection for the implant screen and for image kinds 0 to 2 of the MPR screen;
    // RangeClick then takes the clicks. Elsewhere the command has no effect.
    if (screen == kReportImplant || (screen == kReportMpr && m_props.m_nImageKind >= 0 && m_props.m_nImageKind <= 2)) {
        m_bRangeArmed = true;
        m_bRangeFirst = true;
    }
}

// Where the section marks lie in the element's pixels, so that a click can be turned into a
// section. Gives nothing when no section lies on the curve, or when voxel size, spacing or picture
// is missing.
std::optional<ImplantRangeGeometry> CReportImageWin::ImplantRangeGeometryNow() const
{
    IReportPictureSource& source = ReportPictureSource();
    const std::vector<int> positions = source.ImplantSectionPositions();
    // The section marks as the overlay places them: the first on the curve and the step to the next.
    std::size_t first = 0;
    // A negative position marks a section that is not on the curve: for -1, -1, 40, 50 the first
    // mark is index 2.
    while (first < positions.size() && positions[first] < 0)
        ++first;
    const double voxel = source.VoxelSizeMm(), spacing = source.ImplantSectionSpacing();
    if (first >= positions.size() || !(voxel > 0) || !(spacing > 0) || !m_pPicture)
        return std::nullopt;
    const QRect client(0, 0, m_rcWindow.right - m_rcWindow.left, m_rcWindow.bottom - m_rcWindow.top);
    const QRectF from = ImageSourceRect(View());
    if (from.width() <= 0)
        return std::nullopt;
    const double sx = client.width() / from.width();
    const double pz = PictureZoom();
    // The step is the distance to the next mark, or spacing over voxel size when the first mark is
    // the last one: 1 mm at 0.2 mm voxels is 5 samples.
    const double samples = first + 1 < positions.size() ? positions[first + 1] - positions[first] : spacing / voxel;
    ImplantRangeGeometry g;
    // From samples to picture pixels, less the part cut off on the left, then to element pixels.
    // Position 40 at picture zoom 0.5, nothing cut off and sx 2 gives 40.
    g.origin = (positions[first] * pz - from.left()) * sx;
    g.step = samples * pz * sx;
    g.firstMark = static_cast<int>(first);
    g.firstSectionNumber = source.ImplantFirstSectionNumber();
    return g;
}

std::optional<MprRangeGeometry> CReportImageWin::MprRangeGeometryNow() const
{
    if (!m_pPage || !m_pPicture)
        return std::nullopt;
    double extent[3];
    ReportPictureSource().VolumeExtentMm(extent);
    const int view = m_props.m_nImageKind;
    // A fitted picture fills the element, so the element's size and the volume's extent are
    // enough.
    if (!m_props.m_bTrueSize)
        return FittedMprGeometry(view, m_rcWindow.right - m_rcWindow.left, m_rcWindow.bottom - m_rcWindow.top, extent,
                                 m_pPage->m_dMprSpacing);
    // At true size the picture's physical scale, from where the picture lies in the element.
    auto geometry = FittedMprGeometry(view, 1, 1, extent, m_pPage->m_dMprSpacing);
    if (!geometry)
        return std::nullopt;
    // The slices a view is crossed by: horizontally coronal ones on the sagittal view and sagittal
    // ones on the others, vertically coronal ones on the axial view and axial ones on the others.
    const int across = view == kMprSagittalView ? kMprCoronal : kMprSagittal;
    const int down = view == kMprAxialView ? kMprCoronal : kMprAxial;
    // Pixels per millimetre, from 25.4 mm to the inch: 96 dpi at zoom 1 gives 3.78, so slices 5 mm
    // apart lie 18.9 pixels apart.
    const double k = FrameDpi() / 25.4 * Zoom();
    const QRectF from = ImageSourceRect(View());
    const double scale = from.width() > 0 ? (m_rcWindow.right - m_rcWindow.left) / from.width() : 0.0;
    geometry->stepAcross = k * m_pPage->m_dMprSpacing[across];
    geometry->stepDown = k * m_pPage->m_dMprSpacing[down];
    // On the sagittal view the counting starts at the picture's right edge, on the others at the
    // left. The offset of the visible part is taken off before scaling to the element.
    geometry->originX = ((view == kMprSagittalView ? m_nPicWidth : 0) - from.left()) * scale;
    geometry->originY = -from.top() * scale;
    return geometry;
}

// Turns the two points in m_rcRange into a range of sections or slices and stores it on the page.
// Points that give no range leave the old one in place.
void CReportImageWin::SelectRange()
{
    if (!m_pPage)
        return;
    const QPoint a = m_rcRange.topLeft(), b = m_rcRange.bottomRight();
    if (ScreenCode() == kReportImplant) {
        const auto g = ImplantRangeGeometryNow();
        // The implant screen goes by the horizontal positions alone, while the MPR screen needs
        // both coordinates to tell the direction.
        const auto range = g ? SelectImplantRange(a.x(), b.x(), *g) : std::nullopt;
        if (range) {
            m_props.m_nRangeFirstNo = range->firstNo;
            m_props.m_nRangeLastNo = range->lastNo;
            m_pPage->m_nRangeFirst = range->first;
            m_pPage->m_nRangeLast = range->last;
            // The axial and panoramic elements mark the new range's ends.
            for (IReportContainer* c : m_pPage->Containers().OfKind(kImageContainer)) {
                auto* image = dynamic_cast<CReportImageWin*>(c);
                if (image && (image->ImageKind() == 0 || image->ImageKind() == 1)) {
                    image->m_props.m_nRangeFirst = range->first;
                    image->m_props.m_nRangeLast = range->last;
                    image->update();
                }
            }
        }
    } else if (ScreenCode() == kReportMpr) {
        const auto g = MprRangeGeometryNow();
        const auto range = g ? SelectMprRange(a.x(), a.y(), b.x(), b.y(), *g) : std::nullopt;
        if (range) {
            // A range is kept for each direction, so choosing one along another axis leaves the
            // earlier ones alone.
            m_pPage->m_nMprFirst[range->direction] = range->first;
            m_pPage->m_nMprLast[range->direction] = range->last;
            for (IReportContainer* c : m_pPage->Containers().OfKind(kImageContainer))
                if (auto* image = dynamic_cast<CReportImageWin*>(c))
                    image->update();
        }
    }
    // Also removes the mark of the first click, whether or not a range was found.
    repaint();
}

// Takes mouse events while a range is being chosen and returns true when it has used one, so the
// caller must not start a drag with it. The first press stores one end. The other end comes from a
// second press, or on the MPR screen from releasing the button at another point.
bool CReportImageWin::RangeClick(QPoint p, bool release)
{
    if (!m_bRangeArmed)
        return false;
    if (release) {
        // On the MPR views a press and a release elsewhere make a drag; a click waits for the second one.
        if (m_bRangeFirst || ScreenCode() != kReportMpr || p == m_rcRange.topLeft())
            return true;
    } else if (m_bRangeFirst) {
        m_rcRange = QRect(p, p);
        m_bRangeFirst = false;
        MarkModified();
        update();
        return true;
    }
    // The rectangle just carries the two points and is not normalised, so a selection from right
    // to left keeps its order.
    m_rcRange.setBottomRight(p);
    // Disarmed before SelectRange, because its repaint would otherwise draw the first point's mark
    // again.
    m_bRangeArmed = false;
    MarkModified();
    SelectRange();
    return true;
}

// ---- mouse and keys ------------------------------------------------------------------------------------------------

void CReportImageWin::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    const QPoint p = e->position().toPoint();
    // A range being chosen comes first, then sketching; selecting, moving and resizing get the
    // press only when neither has taken it.
    if (RangeClick(p, false))
        return;
    if (m_Sketches.sketchMode) {
        m_Sketches.Begin(p);
        return;
    }
    m_bPosFromPage = false;
    m_bMoved = false;
    // Mouse positions are kept in page coordinates: the point in the element plus the element's
    // origin.
    m_ptDragLast = p + QPoint(static_cast<int>(m_fX), static_cast<int>(m_fY));
    m_ptMouse = m_ptDragLast;
    // Handles count only on an element that was selected before this press; otherwise a press near
    // a corner selects the element and starts a move.
    if (m_bSelected && ImageHandleAt(p, static_cast<int>(m_fWidth), static_cast<int>(m_fHeight), HandleSize())) {
        m_nHandle = ImageHandleAt(p, static_cast<int>(m_fWidth), static_cast<int>(m_fHeight), HandleSize());
        m_bButtonDown = true;
        m_bResizing = true;
        m_bOverHandle = false;
    } else {
        m_bButtonDown = true;
        m_bResizing = false;
        // Other containers are deselected just when this one is not the selected one, so pressing
        // it again does not disturb the selection.
        if (m_pPage && (m_pPage->Containers().SelectedKind() != kImageContainer ||
                        m_pPage->Containers().SelectedId() != m_nId)) {
            setFocus();
            m_pPage->Containers().DeselectContainers(true);
            m_pPage->Containers().SelectContainer(kImageContainer, m_nId);
        }
        m_bSelected = true;
        update();
        setCursor(Qt::SizeAllCursor);
    }
    MarkModified();
}

// Moves or resizes m_rcWindow by the distance since the last step; handle 0 stands for a move. The
// widget and the other geometry stay as they are until the button is released, and the page draws
// the frame that moves.
void CReportImageWin::DragStep()
{
    const int dx = m_ptMouse.x() - m_ptDragLast.x(), dy = m_ptMouse.y() - m_ptDragLast.y();
    // The reference point advances even when the step is refused below, so the next step measures
    // from the latest mouse position.
    m_ptDragLast = m_ptMouse;
    const auto next = ImageDragStep(m_rcWindow, m_bResizing ? m_nHandle : 0, dx, dy, m_fAspect,
                                    m_props.m_bTrueSize && !m_bFromFile, m_fWidth, m_fHeight, Bounds(),
                                    2 * HandleSize());
    // No rectangle means the step is not allowed by the bounds or the least size of two handles;
    // the last good one stays.
    if (!next) {
        m_bOutOfBounds = true;
        return;
    }
    m_rcWindow = *next;
    m_bPosFromPage = false;
    if (m_pPage)
        m_pPage->UpdateDragFrames();
}

void CReportImageWin::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    if (m_Sketches.sketchMode) {
        if (m_Sketches.Extend(p))
            update();
        return;
    }
    // Hovering sets this too, but each press that starts a drag clears it, so on release it tells
    // a drag from a click.
    m_bMoved = true;
    // The mouse stays with this window while its button is down (the rectangle moves, not the window).
    m_ptMouse = p + QPoint(static_cast<int>(m_fX), static_cast<int>(m_fY));
    if (m_bButtonDown) {
        DragStep();
        return;
    }
    if (!m_bSelected)
        return;
    // Computed on every hover to choose the cursor; code 0, no handle, gives the move cursor.
    m_nHandle = ImageHandleAt(p, static_cast<int>(m_fWidth), static_cast<int>(m_fHeight), HandleSize());
    m_bOverHandle = m_nHandle != 0;
    setCursor(ImageHandleCursor(m_nHandle));
}

void CReportImageWin::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(e);
        return;
    }
    if (RangeClick(e->position().toPoint(), true))
        return;
    if (m_Sketches.sketchMode) {
        m_Sketches.End();
        update();
        return;
    }
    // The press that ended a range selection did not start a drag, so its release stops here.
    if (!m_bButtonDown)
        return;
    // A click without movement just selects: it makes no undo entry and leaves the geometry alone.
    if (m_bMoved) {
        m_bOutOfBounds = false;
        SaveUndoState(kUndoMoved);
        // The rectangle from the drag becomes the element's place here, with the picture fetched
        // for the new size and the snapping to the grid.
        ApplyRect(m_rcWindow);
        m_bSelected = true;
    } else {
        m_bSelected = true;
        update();
    }
    m_bButtonDown = false;
    m_bResizing = false;
    // The drag flags are cleared first, so the page finds no drag in progress when it updates its
    // frames.
    if (m_pPage)
        m_pPage->UpdateDragFrames();
}

void CReportImageWin::mouseDoubleClickEvent(QMouseEvent* /*e*/)
{
    MarkModified();
    OnProperties();
}

// Pairs of command id and string id; a pair with id 0 is a separator. The range entry appears for
// the panoramic picture of the implant screen and for MPR pictures other than kind 3.
std::vector<std::pair<UINT, UINT>> CReportImageWin::MenuItems() const
{
    std::vector<std::pair<UINT, UINT>> items;
    const int screen = ScreenCode();
    if (screen == kReportImplant && m_props.m_nImageKind == 1)
        items.insert(items.end(), {{ID_IMAGE_RANGE, 6044}, {0, 0}});
    else if (screen == kReportMpr && m_props.m_nImageKind != 3)
        items.insert(items.end(), {{ID_IMAGE_RANGE, 6045}, {0, 0}});
    items.insert(items.end(), {{ID_IMAGE_COPY_CONTAINER, 6046},
                               {ID_IMAGE_DELETE_CONTAINER, 6047},
                               {0, 0},
                               {ID_IMAGE_PROPERTIES, 6048}});
    return items;
}

void CReportImageWin::contextMenuEvent(QContextMenuEvent* e)
{
    if (m_pPage) {
        ReportPageContainers& c = m_pPage->Containers();
        // Opening the menu on an element that is not selected moves the selection to it, so the
        // command works on the element under the mouse.
        if (c.SelectedKind() == kTextContainer || (c.SelectedKind() == kImageContainer && c.SelectedId() != m_nId) ||
            c.SelectedKind() == kMultiImageContainer)
            c.DeselectContainers(true);
        if (c.SelectedKind() == kNoContainer) {
            c.SelectContainer(kImageContainer, m_nId);
            m_bSelected = true;
            update();
        }
    }
    CMenuEx menu;
    menu.CreatePopupMenu();
    for (const auto& [id, text] : MenuItems()) {
        if (id == 0)
            menu.AppendMenuItem(MF_SEPARATOR, 0, QStringLiteral(" "));
        else
            menu.AppendMenuItem(MF_STRING, id, vx::res::LoadString(text));
    }
    MarkModified();
    // TPM_RETURNCMD makes the call return the chosen id instead of sending a command; 0 means the
    // menu was closed without a choice and ends in the default case.
    const UINT chosen = menu.TrackPopupMenu(TPM_RIGHTBUTTON | TPM_RETURNCMD, e->globalPos().x(), e->globalPos().y(),
                                            m_pPage);
    switch (chosen) {
    case ID_IMAGE_COPY_CONTAINER: OnCopy(); break;
    case ID_IMAGE_DELETE_CONTAINER: OnDeleteContainer(); break;   // deletes this element: nothing may follow
    case ID_IMAGE_PROPERTIES: OnProperties(); break;
    case ID_IMAGE_RANGE: OnSelectRange(); break;
    default: break;
    }
}

void CReportImageWin::keyPressEvent(QKeyEvent* e)
{
    // When no image element is selected the key is ignored, so Qt offers it to the parent widget.
    if (!m_pPage || m_pPage->Containers().SelectedKind() != kImageContainer) {
        e->ignore();
        return;
    }
    const bool ctrl = e->modifiers().testFlag(Qt::ControlModifier);
    if (e->key() == Qt::Key_Delete) {
        OnDeleteContainer();   // deletes this element
        return;
    }
    if (ctrl && e->key() == Qt::Key_C) {
        OnCopy();
        return;
    }
    if (ctrl && e->key() == Qt::Key_X) {
        OnCut();
        return;
    }
    ImageArrow arrow;
    switch (e->key()) {
    case Qt::Key_Left: arrow = ImageArrow::Left; break;
    case Qt::Key_Up: arrow = ImageArrow::Up; break;
    case Qt::Key_Right: arrow = ImageArrow::Right; break;
    case Qt::Key_Down: arrow = ImageArrow::Down; break;
    default: QWidget::keyPressEvent(e); return;
    }
    const int cell = GridCellPixels(m_pPage->m_nScreenDpi, m_pPage->m_dGridSpacing, Zoom());
    // An arrow moves by one grid cell when snapping is on and the cell is at least a pixel,
    // otherwise by one pixel, times the repeats Qt has merged into the event: a 24-pixel cell and
    // a count of 3 move 72 pixels.
    const int step = (m_pPage->m_bSnapToGrid && cell >= 1 ? cell : 1) * std::max(1, e->count());
    if (const auto next = ImageKeyStep(m_rcWindow, arrow, step, Bounds()))
        ApplyRect(*next);
}

// ---- commands ------------------------------------------------------------------------------------------------------

void CReportImageWin::OnCopy()
{
    if (!m_pPage || !m_pPage->m_pFrame)
        return;
    // The frame's copy is told nothing about this element, so the element is made the selected one
    // first.
    m_pPage->Containers().SelectContainer(kImageContainer, m_nId);
    m_pPage->m_pFrame->Clipboard().ClearSelectAll();
    m_pPage->m_pFrame->OnCopy();
}

void CReportImageWin::OnCut()
{
    if (!m_pPage || !m_pPage->m_pFrame)
        return;
    // The snapshot is taken before the frame cuts, while the element still has its page and frame.
    SaveUndoState(kUndoAddedOrRemoved);
    m_pPage->Containers().SelectContainer(kImageContainer, m_nId);
    m_pPage->m_pFrame->Clipboard().ClearSelectAll();
    m_pPage->m_pFrame->OnCut();
}

void CReportImageWin::OnDeleteContainer()
{
    // Repainting the area and saving the undo state both read this object's members, so they have
    // to come before the removal.
    if (m_pPage)
        m_pPage->update(QRect(m_rcWindow.left - 50, m_rcWindow.top - 50, m_rcWindow.right - m_rcWindow.left + 100,
                              m_rcWindow.bottom - m_rcWindow.top + 100));
    SaveUndoState(kUndoAddedOrRemoved);
    if (m_pPage)
        m_pPage->RemoveImageContainer(m_nId);   // deletes this object
}

void CReportImageWin::OnDelete() {}

// The dialog works on a copy of the sketch settings, which is applied only when it is accepted.
// Removing all sketches takes precedence over removing the last one.
void CReportImageWin::OnSketchSettings()
{
    m_Sketches.ResetPenIfEmpty();
    vx::report::ReportSketchSettings settings;
    settings.penSize = m_Sketches.Current().width;
    settings.penColour = m_Sketches.Current().colour;
    settings.show = m_Sketches.showSketches;
    settings.transparent = m_Sketches.transparent;
    if (RunSketchSettings(this, settings)) {
        m_Sketches.SetPen(settings.penSize, settings.penColour);
        m_Sketches.showSketches = settings.show;
        m_Sketches.transparent = settings.transparent;
        if (settings.removeAll)
            m_Sketches.RemoveAll();
        else if (settings.removeLast)
            m_Sketches.RemoveLast();
    }
    update();
}

std::unique_ptr<IReportContainer> CReportImageWin::MakePasteCopy(int newId, ReportPoint at) const
{
    // Built without a page, in page pixels at the current zoom, with the top left corner at the
    // given point and this element's size.
    auto copy = std::make_unique<CReportImageWin>(nullptr, float(at.x), float(at.y), float(at.x) + m_fWidth,
                                                  float(at.y) + m_fHeight, newId, 1.0f, true);
    // Makes Create treat the copy as finished, so it neither reads the file again nor sizes itself
    // as a new element.
    copy->m_bPasted = true;
    copy->m_props = m_props;
    // The picture is duplicated because each element owns its own; the copy stays valid when the
    // original is deleted.
    if (m_pPicture)
        copy->m_pPicture = std::make_unique<ReportPicture>(*m_pPicture);
    copy->m_bFromFile = m_bFromFile;
    copy->m_bCrossSection = m_bCrossSection;
    copy->m_nSectionIndex = m_nSectionIndex;
    copy->m_fSectionValue = m_fSectionValue;
    copy->m_bViewTrueWidth = m_bViewTrueWidth;
    copy->m_rcClip = m_rcClip;
    copy->m_nPicWidth = m_nPicWidth;
    copy->m_nPicHeight = m_nPicHeight;
    copy->m_fAspect = m_fAspect;
    copy->m_pPage = m_pPage;   // until the target page adopts it
    // Must follow the page being set, because the dpi that turns pixels into inches comes from the
    // page's frame.
    copy->UpdateInchesFromPixels(true, true);
    return copy;
}

// ---- properties ----------------------------------------------------------------------------------------------------

void CReportImageWin::OnProperties()
{
    CReportImagePropDlg dlg(this, m_pPage);
    // The dialog lives on this function's stack, so the pointer is valid only while it runs and is
    // cleared right after DoModal.
    m_pPropDlg = &dlg;
    dlg.m_nImageMode = 1;
    dlg.m_nImageKind = m_props.m_nImageKind;
    dlg.m_bTrueSize = m_props.m_bTrueSize;
    dlg.m_nAnchor = m_props.m_nAnchor;
    dlg.m_bOverlays = m_props.m_bOverlays;
    dlg.m_nRulerPos = m_props.m_nRulerPos;
    dlg.m_nWindow = m_props.m_nWindow;
    dlg.m_nLevel = m_props.m_nLevel;
    dlg.m_bNewElement = 0;
    dlg.m_dXInch = m_dXInch;
    dlg.m_dYInch = m_dYInch;
    dlg.m_dWidthInch = m_dWidthInch;
    dlg.m_dHeightInch = m_dHeightInch;
    dlg.m_nScreenCode = ScreenCode();
    // For a file picture the selected entry is the file's own one, which stands at an index that
    // depends on the screen and its number of sections.
    if (m_props.m_nSource == 2) {
        dlg.m_bFileChosen = 1;
        dlg.m_szFileName = GetUnits(m_props.m_szFileName);
        dlg.m_nImageKind = FileKindIndex(dlg.m_nScreenCode, Sections());
    }
    if (dlg.m_nScreenCode == kReportImplant) {
        IReportPictureSource& source = ReportPictureSource();
        dlg.m_fRangeStart = float(source.ImplantRangeFirst());
        dlg.m_fRangeEnd = float(source.ImplantRangeLast());
        // The spacing the overlays use, as Add Image passes it; 0 without cross-sections keeps indices.
        dlg.m_dSectionSpacing = source.ImplantSectionSpacing();
        dlg.m_nSectionLayout = Sections();
    }
    const bool ok = dlg.DoModal() == IDOK;
    m_pPropDlg = nullptr;
    // A cancelled dialog leaves the element untouched, as the members are copied back in
    // ApplyProperties.
    if (!ok)
        return;
    ApplyProperties(dlg);
}

// Takes over an accepted dialog in a fixed order: read a new file, note what differs, store the
// properties, fetch the picture the changes call for, and apply place and size last. The
// differences have to be noted before the members are overwritten.
void CReportImageWin::ApplyProperties(const CReportImagePropDlg& dlg)
{
    const int screen = ScreenCode();
    // A file counts only when one was chosen and its entry is still the selected one; the user may
    // have picked a file and then gone back to a screen picture.
    const bool fileChosen = dlg.m_bFileChosen && dlg.m_nImageKind == FileKindIndex(screen, Sections());
    // A new file is read before anything changes: one that cannot be read leaves the element as it was.
    const bool newFile = fileChosen && (dlg.m_szFileName != GetUnits(m_props.m_szFileName) || !m_bFromFile);
    ReportPicture filePicture;
    if (newFile && !ReadImageFile(dlg.m_szFileName, filePicture))
        return;
    const bool kindChanged = !fileChosen && dlg.m_nImageKind != m_props.m_nImageKind;
    // Compared as yes or no, since a stored flag may be some other non-zero number.
    const bool trueSizeChanged = (dlg.m_bTrueSize != 0) != (m_props.m_bTrueSize != 0);
    const bool lookChanged = (dlg.m_bOverlays != 0) != (m_props.m_bOverlays != 0) ||
                             dlg.m_nWindow != m_props.m_nWindow || dlg.m_nLevel != m_props.m_nLevel;
    if (!fileChosen)
        m_props.m_nImageKind = dlg.m_nImageKind;
    m_props.m_bTrueSize = dlg.m_bTrueSize ? 1 : 0;
    m_props.m_bOverlays = dlg.m_bOverlays ? 1 : 0;
    m_props.m_nWindow = dlg.m_nWindow;
    m_props.m_nLevel = dlg.m_nLevel;
    // Differences up to 0.01 inch, about one pixel at 96 dpi, count as unchanged: 2.004 against
    // 2.0 does not move the element.
    const bool positionChanged =
        std::fabs(dlg.m_dXInch - m_dXInch) > 0.01 || std::fabs(dlg.m_dYInch - m_dYInch) > 0.01;
    const bool sizeChanged =
        std::fabs(dlg.m_dWidthInch - m_dWidthInch) > 0.01 || std::fabs(dlg.m_dHeightInch - m_dHeightInch) > 0.01;
    m_dXInch = dlg.m_dXInch;
    m_dYInch = dlg.m_dYInch;
    m_dWidthInch = dlg.m_dWidthInch;
    m_dHeightInch = dlg.m_dHeightInch;
    // The anchor matters at true size alone, so a fitted element keeps the one it had.
    if (m_props.m_bTrueSize && dlg.m_nAnchor >= 0 && dlg.m_nAnchor < kAnchors)
        m_props.m_nAnchor = dlg.m_nAnchor;
    if (dlg.m_nRulerPos != m_props.m_nRulerPos && dlg.m_nRulerPos >= 0 && dlg.m_nRulerPos < kRulerPositions) {
        m_props.m_nRulerPos = dlg.m_nRulerPos;
        if (m_pPage)
            m_pPage->update(QRect(m_rcWindow.left - 20, m_rcWindow.top - 20, m_rcWindow.right - m_rcWindow.left + 40,
                                  m_rcWindow.bottom - m_rcWindow.top + 40));
    }
    if (fileChosen) {
        m_props.m_nSource = 2;
        m_bCrossSection = false;
        m_props.m_bTrueSize = 0;
        if (newFile) {
            SetUnits(m_props.m_szFileName, dlg.m_szFileName);
            TakeFilePicture(std::move(filePicture));
            m_props.m_bFileLoaded = 1;
        }
        ApplyRect(m_rcWindow);
    } else {
        m_props.m_nSource = 1;
        const bool wasFile = m_bFromFile;
        m_bFromFile = false;
        // At least 1, because it is the divisor for the scales below.
        const int base = std::max(1, m_props.m_nBaseWidth);
        // A new kind, or a change from file to screen, starts from the picture at scale 1: its
        // width becomes the new base width, true size fetches again from it, and the element takes
        // the picture's size.
        if (kindChanged || wasFile) {
            FetchAt(1.0f);
            if (m_pPicture && !m_pPicture->Empty()) {
                m_props.m_nBaseWidth = m_pPicture->width;
                if (m_bCrossSection || !m_bViewTrueWidth)
                    m_props.m_nTrueWidth =
                        TrueWidthFromVoxel(m_pPicture->width, ReportPictureSource().VoxelSizeMm(), FrameDpi());
                if (m_props.m_bTrueSize && m_props.m_nTrueWidth > 0)
                    FetchAt(float(m_props.m_nTrueWidth) / float(m_pPicture->width));
            }
            TakePictureSize();
            UpdateInchesFromPixels(false, true);
        } else if (trueSizeChanged) {
            // Switching to true size scales by the true width, switching to fitted by the frame's
            // width: with a base of 400, a true width of 300 gives 0.75 and a frame of 200 gives
            // 0.5.
            FetchAt((m_props.m_bTrueSize ? float(m_props.m_nTrueWidth) : m_fWidth) / float(base));
            if (m_pPicture) {
                m_nPicWidth = m_pPicture->width;
                m_nPicHeight = m_pPicture->height;
                m_rcClip = {0, 0, m_nPicWidth, m_nPicHeight};
            }
            if (!m_props.m_bTrueSize)
                TakePictureSize();
        } else if (lookChanged) {
            // New overlay, window or level settings need a new picture, but at the same scale, so
            // the element's size stays.
            FetchAt((m_props.m_bTrueSize ? float(m_props.m_nTrueWidth) : m_fWidth) / float(base));
        }
    }
    if (positionChanged || sizeChanged) {
        // From inches to page pixels at the current zoom: 2 inches at 96 dpi and zoom 1.5 are 288
        // pixels.
        const double d = FrameDpi() * double(Zoom());
        const int x = static_cast<int>(m_dXInch * d), y = static_cast<int>(m_dYInch * d);
        if (!sizeChanged) {
            m_rcWindow = {x, y, x + (m_rcWindow.right - m_rcWindow.left), y + (m_rcWindow.bottom - m_rcWindow.top)};
        } else {
            if (positionChanged)
                m_rcWindow = {x, y, x + (m_rcWindow.right - m_rcWindow.left), y + (m_rcWindow.bottom - m_rcWindow.top)};
            // Two handles are the least size, the same limit a drag has, so the handles at
            // opposite corners stay apart.
            const int w = std::max(2 * HandleSize(), static_cast<int>(m_dWidthInch * d));
            const int h = std::max(2 * HandleSize(), static_cast<int>(m_dHeightInch * d));
            // A fitted screen picture is scaled by the entered width, and the height follows from
            // the picture. File and true-size elements take both values as entered.
            if (!m_props.m_bTrueSize && !m_bFromFile && m_props.m_nSource == 1) {
                FetchAt(float(w) / float(std::max(1, m_props.m_nBaseWidth)));
                // TakePictureSize builds m_rcWindow from m_fX and m_fY, so a new position has to
                // be stored there first or it would be lost.
                m_fX = float(m_rcWindow.left);
                m_fY = float(m_rcWindow.top);
                TakePictureSize();
            } else {
                m_rcWindow.right = m_rcWindow.left + w;
                m_rcWindow.bottom = m_rcWindow.top + h;
            }
            m_fAspect = float(m_rcWindow.right - m_rcWindow.left) / float(m_rcWindow.bottom - m_rcWindow.top);
        }
        // After a fitted resize the width and height already match, so this does not fetch the
        // picture a second time.
        ApplyRect(m_rcWindow);
    }
    m_rect = m_rcWindow;
    Relayout();
    // The element may have grown or moved past the margins, so the page's metrics have the last
    // word on its place.
    if (m_pPage)
        ReportPageContainers::FitContainerToMargins(*this, m_pPage->Metrics());
}
