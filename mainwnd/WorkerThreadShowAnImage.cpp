/*
 * Shows slices of a volume that is still loading as grey pictures of half their size, composed on
 * a worker thread and painted by a small window on the GUI thread. The worker's loop announces
 * that it is ready, sleeps until it is handed a slice number, samples that slice into its own
 * buffer and posts a copy to the window, which scales it to its client area. Two manual-reset
 * events and an atomic slice number carry the hand-over, so the order in which they are reset and
 * read matters. The window is reached through a guarded pointer, because it can be gone before a
 * posted picture arrives.
 */
#include "mainwnd/WorkerThreadShowAnImage.h"

#include "app/VexaLumoraApp.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "platform/GuiThread.h"
#include "platform/Sync.h"
#include "platform/ui/DC.h"

#include <algorithm>

namespace {

// The fixed window of the preview: level 20, width 4000.
constexpr int kLowest = -1980;

int RaiseToMultipleOf4(int n)
{
    // Whole-number division drops the remainder after adding 3: 5 gives 8 / 4 * 4 = 8, and 8 stays
    // 8.
    return (n + 3) / 4 * 4;
}

} // namespace

void CShowAnImageInPreviewDlg::SetImage(const QImage& image)
{
    m_image = image;
    update();
}

void CShowAnImageInPreviewDlg::PaintPlacement(QSize client, QSize picture, QRect& area, QRect& target)
{
    area = QRect(0, 0, client.width() / 4 * 4, client.height() / 4 * 4);
    target = QRect();
    if (picture.width() <= 0 || picture.height() <= 0)
        return;
    // The smaller ratio keeps the whole picture visible. A client of 403 x 301 gives an area of
    // 400 x 300; a 256 x 256 picture is then limited by the height, becomes 300 x 300 and starts
    // at (50, 0). As the area's sides are multiples of 4 already, raising the scaled size does not
    // push it past them.
    const double scale = std::min(static_cast<double>(area.height()) / picture.height(),
                                  static_cast<double>(area.width()) / picture.width());
    const int width = RaiseToMultipleOf4(static_cast<int>(picture.width() * scale));
    const int height = RaiseToMultipleOf4(static_cast<int>(picture.height() * scale));
    target = QRect((area.width() - width) / 2, (area.height() - height) / 2, width, height);
}

void CShowAnImageInPreviewDlg::paintEvent(QPaintEvent*)
{
    CRect client;
    GetClientRect(&client);
    QRect area, target;
    PaintPlacement(QSize(client.Width(), client.Height()), m_image.size(), area, target);
    // An image needs at least one pixel each way, even when the client is narrower than 4 and the
    // area is empty.
    QImage offscreen(std::max(1, area.width()), std::max(1, area.height()), QImage::Format_RGB32);
    offscreen.fill(Qt::black);
    if (!m_image.isNull() && !target.isEmpty()) {
        CDC memory(&offscreen);
        memory.SetStretchBltMode(COLORONCOLOR);
        memory.StretchBlt(target.x(), target.y(), target.width(), target.height(), m_image, 0, 0, m_image.width(),
                          m_image.height(), SRCCOPY);
    }
    CPaintDC dc(this);
    // The area can be up to 3 pixels smaller than the client on the right and at the bottom; this
    // fill blackens that strip, which the blit below does not reach.
    dc.FillSolidRect(&client, RGB(0, 0, 0));
    dc.BitBlt(0, 0, offscreen.width(), offscreen.height(), offscreen, 0, 0, SRCCOPY);
}

CWorkerThreadShowAnImage::CWorkerThreadShowAnImage() = default;

CWorkerThreadShowAnImage::CWorkerThreadShowAnImage(AFX_THREADPROC pfnThreadProc) : CLoadPreviewThread(pfnThreadProc) {}

CWorkerThreadShowAnImage::~CWorkerThreadShowAnImage()
{
    // The window is a widget and has to be deleted on the GUI thread. The guarded pointer is
    // looked at again there, so a window that has gone in the meantime makes the delete do
    // nothing. Go uses the window and both events, so its loop must have ended before this runs.
    QPointer<CShowAnImageInPreviewDlg> dlg = m_pDlg;
    if (dlg)
        vx::ui::CallOnGuiThread([dlg] { delete dlg.data(); });
    for (HANDLE h : {m_hUpdateEvent, m_hReadyEvent.exchange(nullptr)}) {
        if (h)
            CloseHandle(h);
    }
    m_hUpdateEvent = nullptr;
}

QSize CWorkerThreadShowAnImage::DisplaySize(int columns, int rows)
{
    // For 513 columns: (513 + 1) / 2 = 257, raised to 260. Negative sizes count as 0 and give 0.
    return QSize(RaiseToMultipleOf4((std::max(0, columns) + 1) / 2), RaiseToMultipleOf4((std::max(0, rows) + 1) / 2));
}

int CWorkerThreadShowAnImage::LookupIndex(int value)
{
    // trunc((value + 1980) x 256 / 4000) in whole numbers: 256 / 4000 is 8 / 125, and the division truncates toward
    // zero as trunc does.
    const int i = (value - kLowest) * 8 / 125;
    // The value -1980 gives entry 0, the level 20 gives 2000 * 8 / 125 = 128, and 2020 would give
    // 256, which is held at 255, the table's last entry.
    if (i > 254)
        return 255;
    if (i < 1)
        return 0;
    return i;
}

void CWorkerThreadShowAnImage::RenderSlice(const std::int16_t* samples, int columns, int rows, std::int16_t offset,
                                           const BYTE* lookup, QImage& display)
{
    if (!samples || !lookup || columns <= 0 || rows <= 0 || display.isNull())
        return;
    // Rounding up includes the last line of an odd size without reading past it: 5 rows give 3
    // lines, taken from rows 0, 2 and 4.
    const int height = std::min(display.height(), (rows + 1) / 2);
    const int width = std::min(display.width(), (columns + 1) / 2);
    for (int y = 0; y < height; ++y) {
        const std::int16_t* row = samples + static_cast<std::size_t>(2 * y) * columns;
        auto* out = reinterpret_cast<QRgb*>(display.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // The sum is cut back to 16 bits, so a sum beyond that range wraps round instead of
            // being clamped.
            const auto value = static_cast<std::int16_t>(row[2 * x] + offset);
            const BYTE grey = lookup[LookupIndex(value)];
            out[x] = qRgb(grey, grey, grey);
        }
    }
}

void CWorkerThreadShowAnImage::Go()
{
    HANDLE ready = CreateEvent(nullptr, TRUE, FALSE);
    m_hReadyEvent.store(ready);
    const QSize size = DisplaySize(m_nColumns, m_nRows);
    // Kept at 1 x 1 or more so that the image is not null for an empty slice size.
    m_display = QImage(std::max(1, size.width()), std::max(1, size.height()), QImage::Format_RGB32);
    m_display.fill(Qt::black);
    const int clientWidth = std::max(1, m_nColumns / 2);
    const int clientHeight = std::max(1, m_nRows / 2);
    vx::ui::CallOnGuiThread([this, clientWidth, clientHeight] {
        auto* dlg = new CShowAnImageInPreviewDlg;
        // Without a window m_pDlg stays null; the loop below still runs and answers the loader,
        // and the posted pictures are dropped.
        if (!dlg->Create(CShowAnImageInPreviewDlg::IDD)) {
            delete dlg;
            return;
        }
        // The client area is half the slice, centred on the display; the frame goes around it.
        if (theApp.m_nScreenWidth > 0 && theApp.m_nScreenHeight > 0)
            dlg->setGeometry((theApp.m_nScreenWidth - clientWidth) / 2, (theApp.m_nScreenHeight - clientHeight) / 2,
                             clientWidth, clientHeight);
        else {
            dlg->resize(clientWidth, clientHeight);
            dlg->CenterWindow();
        }
        dlg->show();
        m_pDlg = dlg;
    });
    for (;;) {
        // Signalled at the top of the loop, so that a pass that drew nothing also frees the loader
        // to hand over the next slice.
        SetEvent(ready);
        // The wait has no time limit, so a stop request is noticed only after the update event has
        // been signalled as well.
        if (WaitForSingleObject(m_hUpdateEvent, INFINITE) != WAIT_OBJECT_0 || IsStopRequested())
            break;
        // Both events are reset before the slice number is read. A slice handed over after this
        // reset leaves the update event set and brings another pass; resetting after the read
        // could lose it.
        ResetEvent(m_hUpdateEvent);
        ResetEvent(ready);
        const int slice = m_nSlice.load();
        short** slices = theApp.m_ppSlices.load(std::memory_order_acquire);
        const CVexaLumoraDlg* main = CVexaLumoraDlg::GetMainWindow();
        const BYTE* lookup = main ? main->m_pLookupTable : nullptr;
        if (!slices || !lookup || slice < 0 || slice >= theApp.m_nSlices.load())
            continue;
        // When the slice has no samples yet, nothing is drawn and the previous picture is posted
        // again.
        RenderSlice(slices[slice], m_nColumns, m_nRows, m_sRescaleIntercept, lookup, m_display);
        QPointer<CShowAnImageInPreviewDlg> dlg = m_pDlg;
        // The window gets a deep copy, since the next pass draws into m_display while the GUI
        // thread may still be painting this picture.
        vx::ui::PostToGuiThread([dlg, image = m_display.copy()] {
            if (dlg)
                dlg->SetImage(image);
        });
        m_nSlicesShown.fetch_add(1);
    }
}
