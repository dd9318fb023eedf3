/*
 * Loads one image file, keeps its samples and paints them, with text band and frame marker, into a
 * single pane. OnInitDialog posts the load command; OnLoadImage then reads the file, measures the
 * sample range, applies the stored view and calls ShowFrame, in that order because each step uses
 * the one before. Changes of inversion, zoom, window/level or frame go through Refresh, and
 * painting ends in ComposeOwnPicture, which RenderForExport also runs with m_bExporting set to
 * obtain a picture without the marker. The window/level pair and the study's name, date and
 * spacings live in theApp, so they are shared beyond this window.
 */
#include "screens/twod/TwoDDialog.h"

#include "app/DrawingHelpers.h"
#include "app/VexaLumoraApp.h"
#include "core/DataPatient.h"
#include "core/DataPersonName.h"
#include "core/DataRawCT.h"
#include "core/DataRawPAN.h"
#include "core/DataReconPAN.h"
#include "core/DataSystem.h"
#include "core/DataTags.h"
#include "core/DateNumberText.h"
#include "export/formats/Tiff16.h"
#include "platform/dicom/DicomElementList.h"
#include "platform/Format.h"
#include "platform/UiService.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/DC.h"
#include "platform/ui/Feedback.h"
#include "platform/ui/Menu.h"
#include "resources/StringTable.h"
#include "uikit/SliceControl.h"
#include "volume/study/ViewKinds.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

namespace pl = vx::pipeline;
namespace td = vx::twod;

namespace {

constexpr UINT IDS_NO_FRAME_DATA = 5706;
constexpr UINT IDS_UNABLE_TO_LOAD = 6193;
constexpr UINT IDS_NO_MEMORY_FOR_DISPLAY = 5855;
constexpr UINT IDS_ERROR_SAVING_TIF = 5655;
constexpr UINT IDS_PRODUCT_CAPTION = 5780;
// The window/level pair of both image types: mode 2, jaw 2.
constexpr int kPairMode = 2;
constexpr int kPairJaw = 2;
// The frame marker's own voxel size: its thickness and spacing of 1 mm are drawn with it.
constexpr double kMarkerVoxelSize = 0.4;
// A COLORREF holds red in its lowest byte, so 255 is pure red.
constexpr COLORREF kMarkerColour = 255;
constexpr COLORREF kLabelOutline = 0x00FF0000;   // RGB(0, 0, 255)
constexpr COLORREF kLabelText = 0x0000FFFF;      // RGB(255, 255, 0)
const QString kJpegFilter = QStringLiteral("JPEG image files (*.jpg)|*.jpg|");
const QString kTifFilter = QStringLiteral("tif image files (*.tif)|*.tif|All files (*.*)|*.*||");
constexpr UINT kSaveFlags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;

// Any setting other than 3 counts as 4, so ShowFrame and RenderForExport agree on one of two pixel
// sizes.
int DisplayBytes()
{
    return theApp.m_nDisplayBytesPerPixel == 3 ? 3 : 4;
}

// The display bitmap as an image without a copy (rows of width x bytes per pixel).
QImage WrapDisplay(const pl::DisplayBitmap& bits)
{
    // On a little-endian machine RGB32 lies in memory as B, G, R and a fourth byte, so both
    // formats read the same colour order.
    const QImage::Format format = bits.bytesPerPixel == 3 ? QImage::Format_BGR888 : QImage::Format_RGB32;
    // The row length is passed explicitly because QImage otherwise expects rows padded to 4 bytes:
    // a width of 5 at 3 bytes gives 15, not 16. The image borrows the pixels and must not outlive
    // the bitmap.
    return QImage(bits.bits.data(), bits.width, bits.height, bits.width * bits.bytesPerPixel, format);
}

// The destructor ends the wait cursor on every way out of the scope, exceptions included. Copying
// is deleted because a copy would end it a second time.
class ScopedWaitCursor {
public:
    ScopedWaitCursor() { vx::ui::BeginWaitCursor(); }
    ~ScopedWaitCursor() { vx::ui::EndWaitCursor(); }
    ScopedWaitCursor(const ScopedWaitCursor&) = delete;
    ScopedWaitCursor& operator=(const ScopedWaitCursor&) = delete;
};

// The proposed path split into its folder and its file name.
void SplitProposal(const QString& path, QString& folder, QString& name)
{
    // "a/b/c.jpg" gives the folder "a/b" and the name "c.jpg"; without a slash the folder is empty
    // and the whole text is the name.
    const qsizetype slash = path.lastIndexOf(u'/');
    folder = slash >= 0 ? path.left(slash) : QString();
    name = slash >= 0 ? path.mid(slash + 1) : path;
}

// The file's two pixel spacings (mm): Pixel Spacing, else Imager Pixel Spacing, as the object read them or, for the
// raw CT object that keeps neither, from the file's elements. Values that are not finite and positive stay 0.
void FileSpacings(const CData& data, double spacing[2])
{
    // A pair counts only when both of its values are usable, so the two spacings never come from
    // different sources. The caller must preset the result to 0, since it is left untouched when
    // nothing fits.
    for (const double* pair : {data.m_dPixelSpacing, data.m_dImagerPixelSpacing}) {
        if (std::isfinite(pair[0]) && pair[0] > 0.0 && std::isfinite(pair[1]) && pair[1] > 0.0) {
            spacing[0] = pair[0];
            spacing[1] = pair[1];
            return;
        }
    }
    if (!data.m_pElementList)
        return;
    for (vx::dicom::DicomTag tag : {vx::tags::PixelSpacing, vx::tags::ImagerPixelSpacing}) {
        double values[2] = {0.0, 0.0};
        // The two spacings are values 0 and 1 of one element. If either is missing it stays 0.0,
        // which rejects the whole pair below and moves on to the next tag.
        for (int i = 0; i < 2; ++i) {
            QByteArray text;
            if (data.m_pElementList->GetString(tag, i, text, 64) && !text.isEmpty())
                values[i] = ParseDoubleA(text.constData(), TRUE);
        }
        if (std::isfinite(values[0]) && values[0] > 0.0 && std::isfinite(values[1]) && values[1] > 0.0) {
            spacing[0] = values[0];
            spacing[1] = values[1];
            return;
        }
    }
}

} // namespace

CTwoDDialog::CTwoDDialog(QWidget* mainWindow) : CScreenDialog(IDD, pl::ScreenKind::TwoD, mainWindow) {}

CTwoDDialog::~CTwoDDialog()
{
    // A virtual call inside a destructor runs this class's version, and the base part, which
    // supplies the pane, still exists here.
    WriteStatusFile();
}

// --- Status file ---------------------------------------------------------------------------------------------------

void CTwoDDialog::LoadStatusFile()
{
    // Cleared first, so that a failed read cannot leave an earlier image's state to be applied.
    // The file takes precedence; the in-memory record serves only when the file cannot be read and
    // the record is marked valid.
    m_bStoredStateRead = false;
    if (!td::IsSupportedImageType(m_nImageType))
        return;
    td::TwoDImageState state;
    if (td::ReadStatusFile(m_nImageType, m_strPath, state)) {
        m_StoredState = state;
        m_bStoredStateRead = true;
        if (m_pImageStates)
            m_pImageStates[m_nImageType] = state;
    } else if (m_pImageStates && m_pImageStates[m_nImageType].bValid == 1) {
        m_StoredState = m_pImageStates[m_nImageType];
        m_bStoredStateRead = true;
    }
}

td::TwoDImageState CTwoDDialog::CurrentState() const
{
    td::TwoDImageState s;
    s.bInvert = m_bInvert ? 1 : 0;
    s.bValid = 1;
    s.nImageType = m_nImageType;
    if (const CScreenPaneWnd* pane = Pane(0)) {
        s.nPanX = pane->m_Pane.m_ptPan.x();
        s.nPanY = pane->m_Pane.m_ptPan.y();
        s.dZoom = pane->m_Pane.m_dZoom;
    } else {
        // Without a pane there is no zoom to keep, so the state asks for a fit to the window.
        s.dZoom = -1.0;
    }
    // The frame number is kept only for raw images with at least two frames; otherwise 0 is
    // stored.
    s.nFrame = m_nImageType == td::kReconPanoramic || m_nFrames < 2 ? 0 : m_nFrame;
    s.pair = PanePair(0);
    return s;
}

void CTwoDDialog::WriteStatusFile()
{
    // Only a window that showed its image has a state to keep: a failed load leaves the stored one as it was.
    if (!m_bImageShown || !td::IsSupportedImageType(m_nImageType))
        return;
    // Cleared before writing, so a second call, such as the destructor's after an earlier one,
    // does nothing until ShowFrame sets it again.
    m_bImageShown = false;
    const td::TwoDImageState state = CurrentState();
    if (m_pImageStates)
        m_pImageStates[m_nImageType] = state;
    td::WriteStatusFile(m_nImageType, m_strPath, state);
}

// --- Window --------------------------------------------------------------------------------------------------------

BOOL CTwoDDialog::OnInitDialog()
{
    CScreenDialog::OnInitDialog();
    CScreenPaneWnd* pane = AddPane(0, QRect(QPoint(0, 0), size()));
    // Hands over the zoom that SetZoom kept while there was no pane.
    pane->m_Pane.m_dZoom = m_dStartZoom;
    // Posted rather than called, so that initialisation finishes before the possibly long load
    // starts.
    PostMessage(WM_COMMAND, ID_LOAD_IMAGE, 0);
    return TRUE;
}

void CTwoDDialog::OnSize(UINT type, int cx, int cy)
{
    CScreenDialog::OnSize(type, cx, cy);
    // The pane exists only from OnInitDialog on; a size message before that has nothing to move.
    if (CScreenPaneWnd* pane = Pane(0))
        pane->setGeometry(0, 0, cx, cy);
}

double CTwoDDialog::Zoom() const
{
    const CScreenPaneWnd* pane = Pane(0);
    return pane ? pane->m_Pane.m_dZoom : m_dStartZoom;
}

void CTwoDDialog::SetZoom(double zoom)
{
    if (CScreenPaneWnd* pane = Pane(0))
        pane->m_Pane.m_dZoom = zoom;
    else
        m_dStartZoom = zoom;
}

const QImage& CTwoDDialog::Picture() const
{
    // The function returns a reference, so the empty image must outlive the call.
    static const QImage none;
    const CScreenPaneWnd* pane = Pane(0);
    return pane ? pane->Picture() : none;
}

QRect CTwoDDialog::PaneClient() const
{
    const CScreenPaneWnd* pane = Pane(0);
    return pane ? pane->ClientRectInScreen() : QRect();
}

// The command is posted, not sent: the main window destroys this window on the closing command,
// which must not happen while one of its own methods is still running.
void CTwoDDialog::PostToMain(UINT command)
{
    if (CWndBase* main = GetParentWnd())
        main->PostMessage(WM_COMMAND, command, 0);
}

void CTwoDDialog::OnClose()
{
    PostToMain(pl::kTwoDClosedCommand);
}

// Both raw types share one window/level slot and the reconstructed panoramic image has its own, so
// adjusting raw frames also changes the pair used for a raw panoramic image.
int CTwoDDialog::PairSlot() const
{
    return m_nImageType == td::kReconPanoramic ? VS_RECPAN : VS_RAWFRAMES;
}

pl::PaneView CTwoDDialog::PaneViewOf(int) const
{
    // The window names no view: its own Save as JPEG names the picture.
    return pl::PaneView{u"", u"", -1, IDR_TWOD_MENU};
}

WindowLevelPair CTwoDDialog::PanePair(int) const
{
    return theApp.m_aWindowLevel[PairSlot()].Pair(kPairMode, kPairJaw);
}

void CTwoDDialog::SetPanePair(int, WindowLevelPair pair)
{
    // Writes straight into the application's table, so the pair stays in force after this window
    // is gone.
    theApp.m_aWindowLevel[PairSlot()].Pair(kPairMode, kPairJaw) = pair;
}

pl::WindowLevelLimits CTwoDDialog::WindowLevelLimits() const
{
    pl::WindowLevelLimits limits;
    limits.rule = pl::WindowLevelRule::TwoD;
    // This is 0 until OnLoadImage has measured the frames.
    limits.imageMin = m_sMinSample;
    return limits;
}

// --- Loading -------------------------------------------------------------------------------------------------------

td::LoadResult CTwoDDialog::LoadImageData()
{
    // Releases the previous image before reading, so two are not held at once. Frame pointers
    // taken from the old data are invalid from here on.
    m_pData.reset();
    BOOL read = FALSE;
    switch (m_nImageType) {
    case td::kRawFrames: {
        auto data = std::make_unique<CDataRawCT>();
        read = data->LoadData(m_strPath, m_bPreviewFrames != 0);
        m_pData = std::move(data);
        break;
    }
    case td::kRawPanoramic: {
        auto data = std::make_unique<CDataRawPAN>();
        read = data->LoadData(m_strPath, m_bPreviewFrames != 0);
        m_pData = std::move(data);
        break;
    }
    case td::kReconPanoramic: {
        auto data = std::make_unique<CDataReconPAN>();
        read = data->LoadData(m_strPath);
        // The clamps matter because the sizes are signed: a width of -1 converted to size_t would
        // become an enormous count. Halving follows a successful read only, and happens before
        // OnLoadImage measures the range.
        if (read)
            td::HalveSamples(data->m_Frames.GetFrame(0), std::size_t(std::max(data->m_Frames.m_nFrameWidth, 0))
                                                             * std::size_t(std::max(data->m_Frames.m_nFrameHeight, 0)));
        m_pData = std::move(data);
        break;
    }
    default: return td::LoadResult::UnsupportedType;
    }
    if (!read) {
        m_pData.reset();
        return td::LoadResult::ReadFailed;
    }
    // A preview starts inverted, and ApplyStoredView keeps it so even when the stored state says
    // otherwise.
    if (m_bPreviewFrames)
        m_bInvert = 1;
    m_nWidth = m_pData->m_Frames.m_nFrameWidth;
    m_nHeight = m_pData->m_Frames.m_nFrameHeight;
    m_nFrames = m_pData->m_Frames.GetSize();
    if (m_nFrames < 1 || m_nWidth <= 0 || m_nHeight <= 0)
        return td::LoadResult::NoFrames;

    // The file's patient, and the study texts and pixel spacings the exports and file names use.
    td::CPersonNameText text;
    if (const CDataPatient* patient = m_pData->m_pPatient) {
        const CDataPersonName& name = patient->m_PatientName;
        text.m_szPersonName = FormatDicomPersonName(name, *FindRepertoireOrLatin1(name.GetCharacterSet()));
        text.m_szCharacterSet = name.GetCharacterSet();
        text.m_szPatientId = patient->m_strPatientID;
        // An invalid date is not copied; BandFields tests the status again and leaves the field
        // empty.
        if (patient->m_dtBirthDate.GetStatus() == COleDateTime::valid)
            text.m_dtBirthDate = patient->m_dtBirthDate;
    }
    text.m_dtStudyDate = m_pData->m_dtAcquisition;
    if (m_pData->m_pSystem)
        text.m_szSystemText = m_pData->m_pSystem->m_strInstitutionName;
    // The whole record is replaced, so fields this file lacks do not keep an earlier patient's
    // values.
    if (m_pPatient)
        *m_pPatient = text;
    CStudyInfo& info = theApp.m_StudyInfo;
    info.m_csPatientName = text.m_szPersonName;
    info.m_csCharacterSet = text.m_szCharacterSet;
    const COleDateTime& date = text.m_dtStudyDate;
    // Months and days are padded to two digits, so month 3, day 7 ends the text with "0307"; an
    // invalid date gives an empty text.
    info.m_csStudyDate = date.GetStatus() == COleDateTime::valid
                             ? vx::Format(u"%04d%02d%02d", date.GetYear(), date.GetMonth(), date.GetDay())
                             : QString();
    double spacing[2] = {0.0, 0.0};
    FileSpacings(*m_pData, spacing);
    // Both stay 0 when the file has no usable pair. OnSaveAsTif passes them on to the TIFF writer.
    info.m_dVoxelSize = spacing[0];
    info.m_dColumnSpacing = spacing[1];
    m_nFrame = 0;
    return td::LoadResult::Ok;
}

void CTwoDDialog::ApplyStoredView()
{
    CScreenPaneWnd* pane = Pane(0);
    if (!pane)
        return;
    // The view starts from what is in force now, so without a stored state everything is written
    // back unchanged, apart from the preview's inversion.
    td::TwoDViewState view{m_bInvert != 0, pane->m_Pane.m_dZoom, pane->m_Pane.m_ptPan, PanePair(0)};
    if (m_bStoredStateRead)
        td::ApplyStoredState(m_StoredState, m_sMinSample, view);
    // The condition groups as (stored inversion or preview) ? 1 : 0, so a preview is inverted in
    // either case.
    m_bInvert = view.invert || m_bPreviewFrames ? 1 : 0;
    pane->m_Pane.m_dZoom = view.zoom;
    pane->m_Pane.m_ptPan = view.pan;
    SetPanePair(0, view.pair);
}

void CTwoDDialog::OnLoadImage()
{
    td::LoadResult result;
    {
        // The inner scope ends the wait cursor before an error message can appear.
        ScopedWaitCursor wait;
        result = LoadImageData();
    }
    if (result != td::LoadResult::Ok) {
        // An unsupported type and a failed read share one message; a file that was read but holds
        // no usable frame has its own.
        const UINT textId = result == td::LoadResult::NoFrames ? IDS_NO_FRAME_DATA : IDS_UNABLE_TO_LOAD;
        const QString text = vx::Format(u"%s\n\n%s", vx::res::LoadString(textId), m_strPath);
        AfxMessageBox(text, MB_OK);
        PostToMain(pl::kTwoDClosedCommand);
        return;
    }
    std::vector<const short*> frames;
    // These pointers are borrowed from m_pData and hold only until the next load.
    for (int i = 0; i < m_nFrames; ++i)
        frames.push_back(m_pData->m_Frames.GetFrame(i));
    // The range covers all frames together, so the window/level limits stay the same while the
    // user browses from one frame to another.
    const td::SampleRange range =
        td::FramesSampleRange(frames, std::size_t(m_nWidth) * std::size_t(m_nHeight), m_nImageType);
    m_sMinSample = range.minimum;
    m_sMaxSample = range.maximum;

    QString given, middle, family;
    if (m_pPatient)
        DecodeDicomPersonName(m_pPatient->m_szCharacterSet, m_pPatient->m_szPersonName, given, middle, family);
    theApp.m_pPatientNameText.SetWindowText(given + u' ' + family);
    theApp.m_pMandibleStatusText.SetWindowText(QString());
    theApp.m_pMaxillaStatusText.SetWindowText(QString());

    // Must come after the range is measured, because the stored state is applied with
    // m_sMinSample.
    ApplyStoredView();
    m_nFrame = m_bStoredStateRead ? td::StoredFrame(m_StoredState, m_nImageType, m_nFrames) : 0;
    // The record takes the frame actually opened, which need not be the number it held.
    if (m_pImageStates && m_pImageStates[m_nImageType].bValid == 1)
        m_pImageStates[m_nImageType].nFrame = m_nFrame;
    ShowFrame(m_nFrame);
}

void CTwoDDialog::ShowFrame(int frame)
{
    CScreenPaneWnd* pane = Pane(0);
    if (!pane || !m_pData)
        return;
    const short* samples = m_pData->m_Frames.GetFrame(frame);
    if (!samples)
        return;
    // The frame number and m_bImageShown change only after the pane has accepted the image. If
    // memory runs out, m_nFrame keeps its value and a window that never showed an image still
    // writes no status file.
    if (pl::SetPaneImage(pane->m_Pane, samples, m_nWidth, m_nHeight, DisplayBytes()) != pl::PaneStatus::Ok) {
        ReportOutOfMemory();
        return;
    }
    m_nFrame = frame;
    m_bImageShown = true;
    Refresh();
}

void CTwoDDialog::Refresh()
{
    if (CScreenPaneWnd* pane = Pane(0)) {
        // Inversion and the window/level pair go into the display pixels, so these are marked
        // stale before the repaint; otherwise the old ones could be painted again.
        pane->m_Pane.m_bWindowLevelDirty = 1;
        CScreenDialog::Refresh(0);
    }
}

// --- Painting ------------------------------------------------------------------------------------------------------

td::TextBandFields CTwoDDialog::BandFields() const
{
    // Without a patient record, or with an invalid date, the fields concerned stay empty and the
    // layout works with what is left.
    td::TextBandFields f;
    if (!m_pPatient)
        return f;
    QString middle;
    DecodeDicomPersonName(m_pPatient->m_szCharacterSet, m_pPatient->m_szPersonName, f.givenName, middle, f.familyName);
    f.header = m_pPatient->m_szSystemText;
    f.patientId = m_pPatient->m_szPatientId;
    if (m_pPatient->m_dtBirthDate.GetStatus() == COleDateTime::valid)
        f.birthDate = FormatDateText(m_pPatient->m_dtBirthDate, 1, FALSE);
    if (m_pPatient->m_dtStudyDate.GetStatus() == COleDateTime::valid)
        f.studyDate = FormatDateText(m_pPatient->m_dtStudyDate, 1, FALSE);
    return f;
}

void CTwoDDialog::DrawTextBand(CDC* dc, int width, int height, double zoom) const
{
    const QString face = QStringLiteral("Arial");
    // Texts are measured in the band's own font, so that on a narrow image none runs into the next.
    const auto textWidth = [&](const QString& text, int fontHeight) {
        CFont measured;
        measured.CreateFont(fontHeight, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, face);
        CFont* old = dc->SelectObject(&measured);
        const int w = dc->GetTextExtent(text).cx;
        // The temporary font must be deselected before it is destroyed at the end of the lambda.
        dc->SelectObject(old);
        return w;
    };
    const td::TextBandLayout layout = td::LayoutTextBand(width, height, zoom, BandFields(), textWidth);
    if (layout.fontHeight <= 0)
        return;
    CFont font, sideFont;
    font.CreateFont(layout.fontHeight, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, face);
    // A height of 0 would ask CreateFont for a default size instead of a tiny one, hence the lower
    // bound of 1.
    sideFont.CreateFont(std::max(layout.sideFontHeight, 1), 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, face);
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    // Black text when inverted, otherwise white: the opposite of the background that
    // ComposeOwnPicture and OnSaveAsTif fill in.
    const COLORREF oldColour = dc->SetTextColor(m_bInvert ? 0x000000 : 0xFFFFFF);
    CFont* oldFont = dc->SelectObject(&font);
    for (const td::TextBandItem& item : layout.items) {
        dc->SelectObject(item.side ? &sideFont : &font);
        dc->TextOut(item.x, item.y, item.text);
    }
    // Both fonts are local, so the old one is selected again before they are destroyed.
    dc->SelectObject(oldFont);
    dc->SetTextColor(oldColour);
    dc->SetBkMode(oldMode);
}

void CTwoDDialog::DrawFrameMarkerAndLabel(QImage& picture)
{
    if (m_nFrames < 2 || picture.isNull())
        return;
    const QRect client(QPoint(0, 0), picture.size());
    const QRect m = td::FrameMarkerRect(client, m_nFrame, m_nFrames);
    // The marker is built at the first paint that needs it and then reused.
    if (!m_pFrameMarker) {
        // The marker draws its 1 mm thickness and spacing with a voxel size of its own: the file's spacings, which
        // the exports carry, stay as they are.
        m_pFrameMarker = std::make_unique<CSliceControl>(
            this, m.left(), m.top(), m.left() + m.width(), m.top() + m.height(), 2, m_nFrame, 1.0, 1.0, 0, 1, 0, 0,
            client.width(), client.height(), 0, 0, 0.0, 0, kMarkerColour, 0, client.height() / 2, 1, 0,
            kMarkerVoxelSize);
        m_pFrameMarker->m_bNoCentre = 1;
    }
    // Position and rectangles are set again at every paint, since the frame and the window size
    // may have changed since the marker was built.
    CSliceControl& marker = *m_pFrameMarker;
    marker.m_nPosition = m_nFrame;
    // Left plus width is used because QRect::right() is one less: left 10 and width 5 give 14
    // there, but 15 here.
    marker.m_rcMarker = CRect(m.left(), m.top(), m.left() + m.width(), m.top() + m.height());
    marker.m_rcView = CRect(0, 0, client.width(), client.height());
    marker.m_nOffsetY = client.height() / 2;
    marker.m_bHighlight = m_bFrameDrag ? 1 : 0;
    CDC dc(&picture);
    marker.Draw(&dc);
    // The label takes the bottom 20 pixels: in a picture 600 high, from 580 to 600.
    RECT label{0, client.height() - 20, client.width(), client.height()};
    // DT_VCENTER takes effect only together with DT_SINGLELINE.
    DrawOutlinedText(&dc, td::FrameLabel(m_nFrame, m_nFrames), label, kLabelOutline, kLabelText,
                     DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
}

bool CTwoDDialog::ComposeOwnPicture(CScreenPaneWnd& pane)
{
    pl::ComposeInputs in;
    in.client = pane.ClientSize();
    in.trim = pl::ClientTrim::ToMultipleOf4;
    pl::ComposeResult out;
    // The picture is moved out and moved back at the end. QImage shares its pixels between copies,
    // so painting on a plain copy would first duplicate them all.
    out.picture = std::move(pane.PictureForCompose());
    const pl::PaneStatus status = pl::ComposePane(pane.m_Pane, in, out);
    if (status == pl::PaneStatus::OutOfMemory) {
        ReportOutOfMemory();
        return true;
    }
    m_rcImage = QRect(QPoint(0, 0), pane.m_Pane.m_rcImage.size());
    // Reset at each paint, so the height is 0 whenever no band is drawn.
    m_nBandHeight = 0;
    const bool shown = !pane.m_Pane.m_pDisplayMatrix.Empty() && !out.imageRect.isEmpty();
    QImage band;
    if (shown && m_nImageType == td::kReconPanoramic) {
        m_nBandHeight = td::BandHeight(pane.m_Pane.m_dZoom);
        if (m_nBandHeight > 0) {
            band = QImage(out.imageRect.width(), m_nBandHeight, QImage::Format_RGB32);
            band.fill(m_bInvert ? Qt::white : Qt::black);
            CDC dc(&band);
            DrawTextBand(&dc, band.width(), band.height(), pane.m_Pane.m_dZoom);
            QPainter p(&out.picture);
            // The band sits directly on top of the image: with the image at y 100 and a band of 40
            // it starts at 60. Where the image begins nearer the top edge, the band is cut off.
            p.drawImage(out.imageRect.topLeft() - QPoint(0, m_nBandHeight), band);
        }
    }
    // With an image of 800 x 400 and a band of 40, the export is 800 x 440 and the image starts at
    // row 40.
    if (m_bExporting && shown) {
        // The picture of the image and its band whole, however much of it the window shows.
        m_pExportImage = QImage(out.imageRect.width(), out.imageRect.height() + m_nBandHeight, QImage::Format_RGB32);
        if (!m_pExportImage.isNull()) {
            QPainter p(&m_pExportImage);
            p.setRenderHint(QPainter::SmoothPixmapTransform, false);
            if (!band.isNull())
                p.drawImage(0, 0, band);
            // The display pixels are stretched to the image's size on screen; with smoothing off
            // each keeps its exact value.
            p.drawImage(QRect(0, m_nBandHeight, out.imageRect.width(), out.imageRect.height()),
                        WrapDisplay(pane.m_Pane.m_pDisplayMatrix));
        }
    }
    // Drawn after the export picture has been made, so marker and label appear on screen but not
    // in exports.
    DrawFrameMarkerAndLabel(out.picture);
    pane.PictureForCompose() = std::move(out.picture);
    return true;
}

// --- Commands ------------------------------------------------------------------------------------------------------

BOOL CTwoDDialog::OnScreenCommand(UINT id)
{
    switch (id) {
    case ID_LOAD_IMAGE: OnLoadImage(); return TRUE;
    case ID_INVERT:
        m_bInvert = m_bInvert ? 0 : 1;
        Refresh();
        return TRUE;
    case ID_RESET_ZOOM:
        // Only the reconstructed panoramic image goes back to the zoom set by the main window; raw
        // frames return to fit.
        SetZoom(m_nImageType == td::kReconPanoramic ? m_dResetZoom : -1.0);
        Refresh();
        return TRUE;
    case ID_RESET_WINDOW_LEVEL:
        SetPanePair(0, theApp.GetDefaultWindowLevel(PairSlot(), kPairMode, kPairJaw));
        Refresh();
        return TRUE;
    case ID_SAVE_AS_JPEG: OnSaveAsJpeg(); return TRUE;
    case ID_SAVE_AS_TIF: OnSaveAsTif(); return TRUE;
    default: return FALSE;
    }
}

void CTwoDDialog::OnInitMenuPopup(CMenu* popup, UINT index, BOOL sysMenu)
{
    CScreenDialog::OnInitMenuPopup(popup, index, sysMenu);
    if (popup && !sysMenu) {
        popup->CheckMenuItem(ID_INVERT, MF_BYCOMMAND | (m_bInvert ? MF_CHECKED : MF_UNCHECKED));
        // Reset Window/Level is the window's own here.
        popup->EnableMenuItem(ID_RESET_WINDOW_LEVEL, MF_BYCOMMAND | MF_ENABLED);
    }
}

void CTwoDDialog::OnSaveAsJpeg()
{
    if (!m_TwoDHost.outputFileName)
        return;
    QString folder, name;
    SplitProposal(m_TwoDHost.outputFileName(td::ExportViewName(m_nImageType), QStringLiteral("jpg"),
                                            td::ExportSource(m_nImageType)),
                  folder, name);
    CFileDialog dialog(FALSE, QString(), name, kSaveFlags, kJpegFilter, this);
    dialog.m_initialDir = folder;
    if (dialog.DoModal() != IDOK)
        return;
    // The path must be stored before saveAsJpeg is called, because the main window reads it from
    // here. This method writes no file itself.
    m_szExportPath = td::WithExtension(dialog.GetPathName(), QStringLiteral("jpg"));
    if (m_TwoDHost.saveAsJpeg)
        m_TwoDHost.saveAsJpeg();
}

void CTwoDDialog::OnSaveAsTif()
{
    if (!m_TwoDHost.outputFileName)
        return;
    QString folder, name;
    SplitProposal(m_TwoDHost.outputFileName(td::ExportViewName(m_nImageType), QStringLiteral("tif"),
                                            td::ExportSource(m_nImageType)),
                  folder, name);
    CFileDialog dialog(FALSE, QString(), name, kSaveFlags, kTifFilter, this);
    dialog.m_initialDir = folder;
    if (dialog.DoModal() != IDOK)
        return;
    const CScreenPaneWnd* pane = Pane(0);
    int width = m_nWidth, height = m_nHeight;
    const short* frame = nullptr;
    if (m_pData) {
        width = m_pData->m_Frames.m_nFrameWidth;
        height = m_pData->m_Frames.m_nFrameHeight;
        // The TIFF is made from the stored samples of the current frame, not from the display, so
        // zoom, pan and window/level do not affect it. The pane's raw samples serve only when no
        // data object is held.
        frame = m_pData->m_Frames.GetFrame(m_nFrame);
    } else if (pane && !pane->m_Pane.m_psRawDisplayMatrix.empty()) {
        frame = pane->m_Pane.m_psRawDisplayMatrix.data();
    }
    if (!frame)
        return;
    std::vector<std::int16_t> band;
    if (m_nImageType == td::kReconPanoramic) {
        CMemoryCanvas canvas;
        // The band is drawn anew at zoom 1 and at the frame's full width, whatever zoom the window
        // shows.
        bool made = canvas.Create(width, td::kBandHeightAtZoom1, m_bInvert ? 255 : 0);
        if (made) {
            try {
                // A failed allocation ends in the same message as a failed canvas instead of an
                // exception leaving the command handler.
                band.resize(std::size_t(width) * td::kBandHeightAtZoom1);
            } catch (const std::bad_alloc&) {
                made = false;
            }
        }
        if (!made) {
            MessageBoxFromStringIds(this, IDS_NO_MEMORY_FOR_DISPLAY, IDS_PRODUCT_CAPTION, MB_ICONERROR);
            return;
        }
        DrawTextBand(canvas.GetDC(), width, td::kBandHeightAtZoom1, 1.0);
        canvas.ToGrey16(band.data());
    }
    // Without a band a null pointer is passed, and an empty result is treated as lack of memory.
    const std::vector<short> samples =
        td::ComposeTiffSamples(frame, width, height, band.empty() ? nullptr : band.data(), m_bInvert != 0);
    if (samples.empty()) {
        MessageBoxFromStringIds(this, IDS_NO_MEMORY_FOR_DISPLAY, IDS_PRODUCT_CAPTION, MB_ICONERROR);
        return;
    }
    const QString path = td::WithExtension(dialog.GetPathName(), QStringLiteral("tif"));
    // Band and frame are written as one image, so the row count must include the band's rows when
    // there is one.
    const int rows = height + (band.empty() ? 0 : td::kBandHeightAtZoom1);
    if (SaveTIFF16(path, samples.data(), width, rows, theApp.m_StudyInfo.m_dVoxelSize,
                   theApp.m_StudyInfo.m_dColumnSpacing, false) != kTiff16Written)
        MessageBoxFromStringIds(this, IDS_ERROR_SAVING_TIF, IDS_PRODUCT_CAPTION, MB_ICONERROR);
}

TwoDExportImage CTwoDDialog::RenderForExport(double zoom)
{
    TwoDExportImage result;
    CScreenPaneWnd* pane = Pane(0);
    if (!pane)
        return result;
    const double saved = pane->m_Pane.m_dZoom;
    // -1.0 means the current zoom, so it is neither set here nor restored below.
    const bool exportZoom = zoom != -1.0;
    if (exportZoom)
        pane->m_Pane.m_dZoom = zoom;
    m_bExporting = true;
    // Emptied first, so a paint that fails returns no pixels rather than an earlier export.
    m_pExportImage = QImage();
    // Painting reaches ComposeOwnPicture, which fills m_pExportImage while the flag is set. The
    // flag is cleared straight afterwards, so ordinary paints do not build the extra picture.
    UpdatePanePicture(0);
    m_bExporting = false;
    const QImage picture = std::exchange(m_pExportImage, QImage());
    if (!picture.isNull()) {
        const int bpp = DisplayBytes();
        // Each factor is widened before multiplying: 40000 x 20000 x 4 is 3,200,000,000, more than
        // a 32-bit int can hold.
        const std::size_t count = std::size_t(picture.width()) * std::size_t(picture.height()) * std::size_t(bpp);
        // A failed allocation yields null instead of an exception; the user hears a beep and the
        // caller gets a result without pixels.
        result.pBits.reset(new (std::nothrow) BYTE[count]);
        if (result.pBits) {
            result.nWidth = picture.width();
            result.nHeight = picture.height();
            result.nBytesPerPixel = bpp;
            // Read after the paint, because a fit zoom is worked out while painting.
            result.dZoom = pane->m_Pane.m_dZoom;
            for (int y = 0; y < picture.height(); ++y) {
                const BYTE* src = picture.constScanLine(y);   // B, G, R, X
                // Rows are packed without padding, so row y starts at y x width x bytes per pixel.
                BYTE* dst = result.pBits.get() + std::size_t(y) * std::size_t(picture.width()) * std::size_t(bpp);
                if (bpp == 4) {
                    std::memcpy(dst, src, std::size_t(picture.width()) * 4);
                    continue;
                }
                // The fourth byte of each pixel is dropped: a row of 5 pixels shrinks from 20
                // bytes to 15.
                for (int x = 0; x < picture.width(); ++x, src += 4, dst += 3)
                    std::memcpy(dst, src, 3);
            }
        } else {
            MessageBeep(MB_ICONWARNING);
        }
    }
    if (exportZoom)
        pane->m_Pane.m_dZoom = saved;
    // The pane was just painted at the export zoom, so it is painted again at its own.
    Refresh();
    return result;
}

// --- Mouse ---------------------------------------------------------------------------------------------------------

void CTwoDDialog::OnLButtonDown(UINT flags, CPoint point)
{
    const QRect client = PaneClient();
    // The handle is tested in picture coordinates, so the pane's corner is subtracted from the
    // mouse position.
    const QPoint inPane = QPoint(point.x, point.y) - client.topLeft();
    const QRect picture(QPoint(0, 0), Picture().size());
    // The frame handle is tested before the base class sees the click, so it wins over the base's
    // own handling there; a drag already under way is not interrupted.
    if (m_nDragMode == pl::kDragNone && client.contains(point.x, point.y)
        && td::IsOnFrameHandle(picture, m_nFrame, m_nFrames, inPane)) {
        m_nDragMode = pl::kDragFrame;
        m_bFrameDrag = true;
        // The starting frame and point stay fixed during the drag. Each move is computed from
        // them, so rounding does not build up from one move to the next.
        m_nDragStartFrame = m_nFrame;
        m_ptFrameDragOrigin = QPoint(point.x, point.y);
        Refresh();
        return;
    }
    CScreenDialog::OnLButtonDown(flags, point);
}

void CTwoDDialog::OnMouseMove(UINT flags, CPoint point)
{
    if (!m_bFrameDrag) {
        CScreenDialog::OnMouseMove(flags, point);
        return;
    }
    if (m_Host.showWindowLevel) {
        const WindowLevelPair pair = PanePair(0);
        m_Host.showWindowLevel(pair.sWindow, pair.sLevel);
    }
    const int frame = pl::FrameDrag(m_nDragStartFrame, m_ptFrameDragOrigin.y(), point.y, m_nFrames);
    // Mouse moves that stay on the same frame skip the work of loading it into the pane again.
    if (frame != m_nFrame)
        ShowFrame(frame);
}

void CTwoDDialog::OnLButtonUp(UINT flags, CPoint point)
{
    if (!m_bFrameDrag) {
        CScreenDialog::OnLButtonUp(flags, point);
        return;
    }
    // Cleared before the repaint, so the marker is drawn without its highlight.
    m_bFrameDrag = false;
    m_nDragMode = pl::kDragNone;
    Refresh();
}
