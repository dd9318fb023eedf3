// The "Loading..." preview of a study load: a user-interface worker that owns a small modeless window showing the
// volume slice it is handed, while the slice loader fills the volume.
//
// The starter (the slice loader) creates the worker with the shared thread procedure and its thread suspended,
// creates the update event (manual reset, not signalled), sets columns, rows and the rescale intercept, lowers the
// thread's priority and resumes it. Go creates the ready event and the window (centred on the screen, half the slice
// size), then loops: signal ready, wait for the update event, stop when the thread's priority is the stop signal,
// otherwise reset both events, draw the slice named by m_nSlice into the window. The loader writes m_nSlice before
// it signals the update event and hands over a slice only when the ready event is signalled, so it never waits for
// the preview. The window lives on the GUI thread; the worker's thread only composes the picture.
#pragma once

#include "platform/ui/Dialog.h"
#include "volume/LoadPreviewThread.h"

#include <QImage>
#include <QPointer>

#include <atomic>
#include <cstdint>

class CShowAnImageInPreviewDlg : public CDialog {
public:
    static constexpr UINT IDD = 5496;

    explicit CShowAnImageInPreviewDlg(QWidget* parent = nullptr) : CDialog(IDD, parent) {}

    // Shows the picture (scaled to the window) and repaints.
    void SetImage(const QImage& image);
    const QImage& GetImage() const { return m_image; }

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

    // The picture of one stored slice: half its size (every second column and row), the stored sample plus the
    // intercept shown as grey from -1000 (black) to 3000 (white).
    static QImage RenderSlice(const std::int16_t* samples, int columns, int rows, std::int16_t intercept);

    // The window (GUI thread), and how many slices it has been given (for the owner's diagnostics and tests).
    QPointer<CShowAnImageInPreviewDlg> m_pDlg;
    std::atomic<int> m_nSlicesShown{0};
};
