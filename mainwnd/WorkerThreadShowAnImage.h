// The "Loading..." preview of a study load: a user-interface worker that owns a small modeless window showing the
// volume slice it is handed, while the slice loader fills the volume.
//
// The starter (the slice loader) creates the worker with the shared thread procedure and its thread suspended,
// creates the update event (manual reset, not signalled), sets columns, rows and the rescale intercept, lowers the
// thread's priority and resumes it. Go creates the ready event and the window (its client area half the slice size,
// centred on the display), then loops: signal ready, wait for the update event, stop when the thread's priority is
// the stop signal, otherwise reset both events, draw the slice named by m_nSlice into the window. The loader writes
// m_nSlice before it signals the update event and hands over a slice only when the ready event is signalled, so it
// never waits for the preview. The window lives on the GUI thread; the worker's thread only composes the picture.
//
// The picture: every second sample of every second row, shown through the main window's grey lookup table with a
// fixed window of 4000 at level 20. Its buffer is half the slice size (odd sizes rounded up) raised to multiples of 4;
// the pixels beyond the slice keep what they held.
#pragma once

#include "platform/WinTypes.h"
#include "platform/ui/Dialog.h"
#include "volume/LoadPreviewThread.h"

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <atomic>
#include <cstdint>

class CShowAnImageInPreviewDlg : public CDialog {
public:
    static constexpr UINT IDD = 5496;

    explicit CShowAnImageInPreviewDlg(QWidget* parent = nullptr) : CDialog(IDD, parent) {}

    // Takes the picture (the display buffer's copy) and repaints.
    void SetImage(const QImage& image);
    const QImage& GetImage() const { return m_image; }

    // Where the picture of `picture` size is drawn in a client area of `client` size: the client shrunk on the right
    // and at the bottom to multiples of 4, the picture scaled by the smaller of the two ratios, its size raised to
    // multiples of 4 and centred. The first rectangle is the shrunk client area.
    static void PaintPlacement(QSize client, QSize picture, QRect& area, QRect& target);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
};

class CWorkerThreadShowAnImage : public CLoadPreviewThread {
public:
    CWorkerThreadShowAnImage();
    explicit CWorkerThreadShowAnImage(AFX_THREADPROC pfnThreadProc);
    // Deletes the window (on the GUI thread) and closes the two events that are still open.
    ~CWorkerThreadShowAnImage() override;

    void Go() override;

    // The display buffer's size for a slice: ceil(columns / 2) and ceil(rows / 2), each raised to a multiple of 4.
    static QSize DisplaySize(int columns, int rows);
    // The lookup-table entry of a sample (after the offset): trunc((v + 1980) x 256 / 4000), 0 below 1, 255 above 254.
    static int LookupIndex(int value);
    // Draws one stored slice into `display` (Format_RGB32, DisplaySize of the slice or larger): the sample of every
    // second row and column, plus `offset` (as a 16-bit value), through `lookup` (256 entries) as grey. Nothing
    // without samples or table; rows and columns beyond the display are left out.
    static void RenderSlice(const std::int16_t* samples, int columns, int rows, std::int16_t offset, const BYTE* lookup,
                            QImage& display);

    // The window (GUI thread), and how many slices it has been given (for the owner's diagnostics and tests).
    QPointer<CShowAnImageInPreviewDlg> m_pDlg;
    std::atomic<int> m_nSlicesShown{0};

private:
    QImage m_display;
};
