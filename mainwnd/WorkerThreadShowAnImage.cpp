#include "mainwnd/WorkerThreadShowAnImage.h"

#include "app/VexaLumoraApp.h"
#include "core/SampleValues.h"
#include "platform/GuiThread.h"
#include "platform/Sync.h"
#include "platform/ui/DC.h"

#include <algorithm>

namespace {

// The grey scale of the preview: values from kBlack to kBlack + kRange.
constexpr int kBlack = AIR_SAMPLE;
constexpr int kRange = 4000;

} // namespace

void CShowAnImageInPreviewDlg::SetImage(const QImage& image)
{
    m_image = image;
    update();
}

void CShowAnImageInPreviewDlg::paintEvent(QPaintEvent*)
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    if (m_image.isNull()) {
        dc.FillSolidRect(&client, RGB(0, 0, 0));
        return;
    }
    dc.StretchBlt(0, 0, client.Width(), client.Height(), m_image, 0, 0, m_image.width(), m_image.height(), SRCCOPY);
}

CWorkerThreadShowAnImage::CWorkerThreadShowAnImage() = default;

CWorkerThreadShowAnImage::CWorkerThreadShowAnImage(AFX_THREADPROC pfnThreadProc) : CLoadPreviewThread(pfnThreadProc) {}

CWorkerThreadShowAnImage::~CWorkerThreadShowAnImage()
{
    QPointer<CShowAnImageInPreviewDlg> dlg = m_pDlg;
    if (dlg)
        vx::ui::CallOnGuiThread([dlg] { delete dlg.data(); });
    for (HANDLE h : {m_hUpdateEvent, m_hReadyEvent.exchange(nullptr)}) {
        if (h)
            CloseHandle(h);
    }
    m_hUpdateEvent = nullptr;
}

QImage CWorkerThreadShowAnImage::RenderSlice(const std::int16_t* samples, int columns, int rows, std::int16_t intercept)
{
    const int width = std::max(1, columns / 2);
    const int height = std::max(1, rows / 2);
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::black);
    if (!samples || columns <= 0 || rows <= 0)
        return image;
    for (int y = 0; y < height; ++y) {
        const std::int16_t* row = samples + static_cast<std::size_t>(std::min(2 * y, rows - 1)) * columns;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int value = row[std::min(2 * x, columns - 1)] + intercept;
            const int grey = std::clamp((value - kBlack) * 255 / kRange, 0, 255);
            out[x] = qRgb(grey, grey, grey);
        }
    }
    return image;
}

void CWorkerThreadShowAnImage::Go()
{
    HANDLE ready = CreateEvent(nullptr, TRUE, FALSE);
    m_hReadyEvent.store(ready);
    const int width = std::max(1, m_nColumns / 2);
    const int height = std::max(1, m_nRows / 2);
    vx::ui::CallOnGuiThread([this, width, height] {
        auto* dlg = new CShowAnImageInPreviewDlg;
        if (!dlg->Create(CShowAnImageInPreviewDlg::IDD)) {
            delete dlg;
            return;
        }
        dlg->resize(width, height);
        if (theApp.m_nScreenWidth > 0 && theApp.m_nScreenHeight > 0)
            dlg->move((theApp.m_nScreenWidth - width) / 2, (theApp.m_nScreenHeight - height) / 2);
        else
            dlg->CenterWindow();
        dlg->show();
        m_pDlg = dlg;
    });
    for (;;) {
        SetEvent(ready);
        if (WaitForSingleObject(m_hUpdateEvent, INFINITE) != WAIT_OBJECT_0 || IsStopRequested())
            break;
        ResetEvent(m_hUpdateEvent);
        ResetEvent(ready);
        const int slice = m_nSlice.load();
        short** slices = theApp.m_ppSlices.load(std::memory_order_acquire);
        if (!slices || slice < 0 || slice >= theApp.m_nSlices.load())
            continue;
        QImage image = RenderSlice(slices[slice], m_nColumns, m_nRows, m_sRescaleIntercept);
        QPointer<CShowAnImageInPreviewDlg> dlg = m_pDlg;
        vx::ui::PostToGuiThread([dlg, image] {
            if (dlg)
                dlg->SetImage(image);
        });
        m_nSlicesShown.fetch_add(1);
    }
}
