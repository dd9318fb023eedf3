/*
 * Presents two stored frames of a study and their difference in a child window laid over a parent
 * pane. LoadQCFrames resolves the path and gives the reader this window; WM_QC_ALLOCATE_FRAMES
 * sizes the buffers and GetQCFrameBuffer hands them out. ComputeDifference then fills the third
 * buffer and the figures, and Show turns the frame of m_nMode into display pixels. Painting uses
 * m_pDisplay and not the frames, so Show has to follow a change of mode or samples.
 */
#include "screens/qc/QCDialog.h"

#include "app/VexaLumoraApp.h"
#include "core/FrameArray.h"
#include "platform/UiService.h"
#include "platform/ui/DC.h"
#include "platform/ui/SystemMetrics.h"
#include "resources/StringTable.h"
#include "uikit/TitleBarEx.h"
#include "volume/WorkerThreadDicomRead.h"

#include <QImage>

#include <algorithm>
#include <new>

namespace {

constexpr UINT IDS_QC_FIRST = 5728;
constexpr UINT IDS_QC_LAST = 5729;
constexpr UINT IDS_QC_FRAME_VIEW = 5730;
constexpr UINT IDS_QC_FRAMES_NOT_FOUND = 5731;
constexpr UINT IDS_STUDY_INFORMATION_TITLE = 6218;
constexpr UINT IDS_ERROR_WORD = 12000;

void NoFramesMessage()
{
    AfxMessageBox(vx::res::LoadString(IDS_QC_FRAMES_NOT_FOUND) + u' ' + vx::res::LoadString(IDS_ERROR_WORD),
                  MB_OK | MB_SYSTEMMODAL);
}

} // namespace

CQCDialog::CQCDialog(QWidget* parentPane, CTitleBarEx* titleBar)
    : CDialog(IDD, parentPane), m_pParentPane(parentPane), m_pTitleBar(titleBar)
{
}

CQCDialog::~CQCDialog()
{
    if (m_pTitleBar)
        m_pTitleBar->SetTitle(vx::res::LoadString(IDS_STUDY_INFORMATION_TITLE));
}

// The index follows the QCMode values: 0 first, 1 last, 2 difference. Null comes back for another
// index and for an empty buffer, as before AllocateFrames or after it ran out of memory. The
// pointer leads into the vector's own storage, so the next AllocateFrames makes it stale.
short* CQCDialog::GetQCFrameBuffer(int index) const
{
    const std::vector<std::int16_t>* buffers[3] = {&m_psFirstFrame, &m_psLastFrame, &m_psDifference};
    if (index < 0 || index > 2 || buffers[index]->empty())
        return nullptr;
    return const_cast<short*>(buffers[index]->data());
}

BOOL CQCDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (m_pTitleBar)
        m_pTitleBar->SetTitle(vx::res::LoadString(IDS_QC_FRAME_VIEW));
    if (m_pParentPane)
        MoveWindow(0, 0, m_pParentPane->width(), m_pParentPane->height());
    CRect client;
    GetClientRect(&client);
    m_rcImage = QRect(0, 0, client.Width(), client.Height());

    // Cancel in the lower right corner, Toggle and Subtraction to its left, the figures' field at the left edge.
    QWidget* cancel = GetDlgItemWidget(IDC_CANCEL_VIEW);
    QWidget* toggle = GetDlgItemWidget(IDC_TOGGLE);
    QWidget* subtraction = GetDlgItemWidget(IDC_SUBTRACTION);
    QWidget* field = GetDlgItemWidget(IDC_FIGURES);
    if (cancel && toggle && subtraction && field) {
        const int w = cancel->width();
        const int h = cancel->height();
        // In a client of 800 x 600 with buttons of 80 x 24, Cancel lies at x 720, Toggle at 638
        // and Subtraction at 556: each step left is one button width plus a gap of 2.
        QRect r(client.Width() - w, client.Height() - h, w, h);
        cancel->setGeometry(r);
        r.translate(-(w + 2), 0);
        toggle->setGeometry(r);
        r.translate(-(w + 2), 0);
        subtraction->setGeometry(r);
        // One and a half buttons wide, but ending short of Subtraction. On a narrow pane r.left()
        // - 2 can be negative, which the max below turns into a width of 0.
        const int fieldWidth = std::min(static_cast<int>(1.5 * w), r.left() - 2);
        field->setGeometry(QRect(0, r.top(), std::max(fieldWidth, 0), h));
        m_rcImage.setBottom(m_rcImage.bottom() - (h + GetSystemMetrics(SM_CYEDGE)));
    }
    Invalidate(FALSE);
    return TRUE;
}

void CQCDialog::AllocateFrames(int columns, int rows)
{
    m_nColumns = columns;
    m_nRows = rows;
    std::vector<std::int16_t>* buffers[3] = {&m_psFirstFrame, &m_psLastFrame, &m_psDifference};
    for (auto* b : buffers)
        std::vector<std::int16_t>().swap(*b);
    // The old pixels were made for the old size, and paintEvent would read them with the new
    // columns and rows.
    m_pDisplay.clear();
    if (columns <= 0 || rows <= 0)
        return;
    try {
        for (auto* b : buffers)
            b->assign(std::size_t(columns) * std::size_t(rows), 0);
    } catch (const std::bad_alloc&) {
        // All three buffers exist or none does: if the third request fails, the first two are
        // released as well, and the empty() tests elsewhere then treat the view as having no
        // frames.
        for (auto* b : buffers)
            std::vector<std::int16_t>().swap(*b);
    }
}

LRESULT CQCDialog::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_QC_ALLOCATE_FRAMES)
        return CDialog::OnMessage(message, wParam, lParam);
    // The low 16 bits are the columns and the next 16 the rows: 0x02000300 gives 768 columns and
    // 512 rows.
    AllocateFrames(static_cast<int>(lParam & 0xFFFF), static_cast<int>((lParam >> 16) & 0xFFFF));
    return 0;
}

void CQCDialog::ComputeDifference()
{
    // Reset first, so that missing buffers or a failed comparison show zeros and not the figures
    // of an earlier pair.
    m_dDeviation = 0.0;
    m_sMeanDifference = 0;
    if (m_psFirstFrame.empty() || m_psLastFrame.empty() || m_psDifference.empty())
        return;
    vx::qc::SubtractFrames(m_psFirstFrame.data(), m_psLastFrame.data(), m_psDifference.data(), m_psDifference.size());
    double deviation = 0.0;
    double mean = 0.0;
    if (CompareImages16(m_psFirstFrame.data(), m_psLastFrame.data(), m_nColumns, m_nRows, &deviation, &mean)) {
        m_dDeviation = deviation;
        m_sMeanDifference = static_cast<std::int16_t>(mean);
    }
}

BOOL CQCDialog::LoadQCFrames()
{
    QString path;
    const vx::qc::QCPathStatus status = vx::qc::QCFramesPath(theApp.m_szStudyFolder, theApp.m_szQCFramesFile, path);
    if (status == vx::qc::QCPathStatus::NameMissing) {
        NoFramesMessage();
        return FALSE;
    }
    // TRUE here does not mean that frames were loaded, only that no message was shown.
    if (status == vx::qc::QCPathStatus::NoFolder)
        return TRUE;
    CWorkerThreadDicomRead reader;
    reader.m_pQCDialog = this;
    if (!reader.ReadQCFrames(path)) {
        NoFramesMessage();
        return FALSE;
    }
    ComputeDifference();
    m_nMode = vx::qc::kModeFirst;
    Show();
    return TRUE;
}

void CQCDialog::Show()
{
    QString text;
    switch (m_nMode) {
    case vx::qc::kModeFirst: text = vx::res::LoadString(IDS_QC_FIRST); break;
    case vx::qc::kModeLast: text = vx::res::LoadString(IDS_QC_LAST); break;
    default: text = vx::qc::FiguresText(m_dDeviation, m_sMeanDifference); break;
    }
    SetDlgItemText(IDC_FIGURES, text);
    if (QWidget* subtraction = GetDlgItemWidget(IDC_SUBTRACTION))
        subtraction->setEnabled(m_nMode != vx::qc::kModeDifference);

    const std::vector<std::int16_t>* frames[3] = {&m_psFirstFrame, &m_psLastFrame, &m_psDifference};
    const std::vector<std::int16_t>& frame = *frames[std::clamp(m_nMode, 0, 2)];
    // Emptied before mapping because MapFrame leaves its output alone when it refuses; the area is
    // then painted black and not with the previous frame.
    m_pDisplay.clear();
    if (!frame.empty())
        vx::qc::MapFrame(frame.data(), m_nColumns, m_nRows, m_asWindow[m_nMode], m_asLevel[m_nMode], m_pLookupTable,
                         m_nDisplayBytesPerPixel, m_pDisplay);
    Invalidate(FALSE);
    UpdateWindow();
}

BOOL CQCDialog::OnCommand(UINT id, UINT code)
{
    switch (id) {
    case IDC_TOGGLE:
        // From the difference, Toggle leads to the first frame, since any mode other than
        // kModeFirst does.
        m_nMode = m_nMode == vx::qc::kModeFirst ? vx::qc::kModeLast : vx::qc::kModeFirst;
        Show();
        return TRUE;
    case IDC_SUBTRACTION:
        m_nMode = vx::qc::kModeDifference;
        Show();
        return TRUE;
    case IDC_CANCEL_VIEW: OnCancel(); return TRUE;
    default: return CDialog::OnCommand(id, code);
    }
}

void CQCDialog::OnCancel()
{
    // The callback may delete this window, so it has to stay the last statement: no member may be
    // touched after it.
    CDialog::OnCancel();
    if (m_onCancel)
        m_onCancel();
}

void CQCDialog::paintEvent(QPaintEvent*)
{
    CPaintDC dc(this);
    // QRect's right and bottom are inclusive and CRect's are exclusive, hence the + 1: an area 100
    // pixels wide has right() 99 and fills 0 to 100.
    const CRect area(m_rcImage.left(), m_rcImage.top(), m_rcImage.right() + 1, m_rcImage.bottom() + 1);
    if (m_pDisplay.empty() || m_nColumns <= 0 || m_nRows <= 0) {
        dc.FillSolidRect(&area, RGB(0, 0, 0));
        return;
    }
    const QImage::Format format = m_nDisplayBytesPerPixel == 4 ? QImage::Format_RGB32 : QImage::Format_RGB888;
    // The QImage borrows m_pDisplay without copying it. The stride is given because MapFrame packs
    // its rows, while QImage would otherwise expect them aligned to 4 bytes: 101 columns of 3
    // bytes are 303 bytes, not 304.
    const QImage picture(m_pDisplay.data(), m_nColumns, m_nRows, m_nColumns * m_nDisplayBytesPerPixel, format);
    dc.SetStretchBltMode(COLORONCOLOR);
    dc.StretchBlt(0, 0, m_rcImage.width(), m_rcImage.height(), picture, 0, 0, m_nColumns, m_nRows, SRCCOPY);
}
