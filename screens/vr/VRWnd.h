// The small volume-rendering pane of the Ceph and Implant screens: a child window over one of the host's panes that
// runs one render job for a box of the volume, shows its pictures, turns the view on drags, spins on a right click,
// jumps to fixed view directions and restarts the job when the host shifts the thresholds.
//
// Host's calling order: construct with the host as owner; set m_pWindowText / m_pLevelText; SetVolume; set
// m_bSpinOnRightClick and m_nPreset; Create; delete to end it (the job is stopped and waited for).
#pragma once

#include "platform/ui/Wnd.h"
#include "screens/vr/model/VRCanvas.h"
#include "screens/vr/model/VRThread.h"
#include "screens/vr/model/VRTransferFunction.h"

#include <QRect>
#include <QStringList>

#include <atomic>
#include <mutex>

class CVRWnd : public CWnd, public IVRJobSink {
public:
    static constexpr UINT_PTR kSpinTimer = 101;
    static constexpr UINT kSpinIntervalMs = 100;
    static constexpr int kSpinStepDegrees = 5;
    static constexpr int kDragRotate = 256;

    explicit CVRWnd(CWnd* pOwner);
    ~CVRWnd() override;

    // Copies the host's block; the owner and the message are always this window and 3025. Restarts a running view
    // with m_nPreset (threshold shifts made so far are dropped).
    void SetVolume(const VRRenderParams& params);
    // Creates the pane as a child of the owner at `rect` (owner's client coordinates) and starts the job.
    BOOL Create(const RECT& rect);
    void SetViewAngles(int x, int y, int z);
    // Stops the running job and waits for it (the host is about to write samples the job reads); RestartJob starts
    // the view's job again with m_nPreset.
    void StopJob() { StopRender(); }
    void RestartJob() { StartRender(m_nPreset); }
    void ShiftThresholds(int delta);

    // IVRJobSink: from the job's thread or this one; queued to this window.
    void PostJobMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PostJobError(const QString& text) override;

    int m_nPreset = 1;
    BOOL m_bSpinOnRightClick = TRUE;
    CWndRef m_pWindowText;
    CWndRef m_pLevelText;

    // State the host and tests read.
    int AngleX() const { return m_nAngleX; }
    int AngleY() const { return m_nAngleY; }
    int AngleZ() const { return m_nAngleZ; }
    bool IsSpinning() const { return m_bSpinning; }
    bool IsRenderStarted() const { return m_bRenderStarted; }
    const CVRCanvas& Canvas() const { return m_Canvas; }
    CVRThread* Job() const { return m_pRenderThread; }
    const VRTransferFunction& TransferFunction() const { return m_TransferFunction; }

protected:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT_PTR id) override;
    void OnClose() override;
    void OnContextMenu(CWndRef wnd, CPoint screenPoint) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    bool StartRender(int preset);
    void StopRender();
    void ResumeJob();
    void OnJobMessage(int wParam, int lParam);
    void UpdateCursor();
    std::atomic<int>* CancelFlag() { return m_Params.pnCancel ? m_Params.pnCancel : &m_ownCancel; }

    CWnd* m_pOwner = nullptr;
    HWND m_hSelf;
    CVRThread* m_pRenderThread = nullptr;
    VRRenderParams m_Params;
    bool m_bVolumeSet = false;
    bool m_bRenderStarted = false;
    CVRCanvas m_Canvas;
    QRect m_rcClient{0, 0, 1, 1};
    bool m_bDragging = false;
    QPoint m_ptDragStart;
    int m_nDragMode = kDragRotate;
    int m_nAngleX = -20, m_nAngleY = 0, m_nAngleZ = 0;
    int m_nDragAngleX = 0, m_nDragAngleY = 0, m_nDragAngleZ = 0;
    bool m_bSpinning = false;
    VRTransferFunction m_TransferFunction;
    std::atomic<int> m_ownCancel{0}; // used when the host gives no cancel flag

    std::mutex m_errorMutex;
    QStringList m_errors; // renderer errors waiting to be shown
};
