// The TMJ screen's 3D pane: two volume renderings one above the other, the right condyle's box in the upper half and
// the left condyle's in the lower half, each from its own render job with one shared single-tissue transfer
// function. The lower half turns the mirrored way about y, so both joints are seen from outside and turn in mirror
// image under a drag; the wheel moves the tissue band and renders both again.
//
// Host's calling order: construct with the screen as owner (the receiver of WM_CLOSE); set m_pWindowText /
// m_pLevelText; Create over the pane; SetVolume for each side (each restarts its half); delete to end it (both jobs
// are stopped and waited for).
#pragma once

#include "platform/ui/Wnd.h"
#include "screens/vr/model/VRCanvas.h"
#include "screens/vr/model/VRThread.h"
#include "screens/vr/model/VRTransferFunction.h"

#include <QRect>
#include <QStringList>

#include <array>
#include <atomic>
#include <mutex>

class CvTMJVRWnd : public CWnd {
public:
    static constexpr int kDragRotate = 256;
    // The jobs' messages (3025) reach the window under one number per half.
    static constexpr UINT kUpperJobMessage = WM_VR_JOB, kLowerJobMessage = WM_VR_JOB + 2;
    // The single tissue: values 300..900, half transparent, half bright, light blue.
    static constexpr int kTissueLow = kTMJTissueLow, kTissueHigh = kTMJTissueHigh;
    static constexpr std::uint32_t kTissueColour = kTMJTissueColour;

    // `parent`: the window the pane lies in; `owner`: the screen, which WM_CLOSE reaches.
    CvTMJVRWnd(QWidget* parent, CWndBase* owner);
    ~CvTMJVRWnd() override;

    // Creates the pane at `rect` (parent's client coordinates) with both jobs waiting for their boxes.
    BOOL Create(const RECT& rect);
    // Copies the side's block (0 right, upper half; 1 left, lower half); its owner and message are this window's.
    // A half whose job exists starts again with the new box.
    void SetVolume(int index, const VRRenderParams& params);
    // The wheel: `delta` moves both bounds of the band; a refused shift changes nothing.
    void ShiftThresholds(int delta);
    // The wheel step of the keys held: 100 with Ctrl, else 2 with Shift, else 20.
    static int WheelStep(Qt::KeyboardModifiers keys);

    CWndRef m_pWindowText;
    CWndRef m_pLevelText;

    // State the screen and tests read.
    int AngleX() const { return m_nAngleX; }
    int AngleY() const { return m_nAngleY; }
    int AngleZ() const { return m_nAngleZ; }
    bool IsDragging() const { return m_bDragging; }
    int HalfHeight() const { return m_nHalfHeight; }
    const QRect& ViewRect(int index) const { return m_arcView[std::size_t(index & 1)]; }
    const CVRCanvas& Canvas(int index) const { return m_aCanvas[std::size_t(index & 1)]; }
    CVRThread* Job(int index) const { return m_apRenderThread[std::size_t(index & 1)]; }
    bool IsRenderStarted(int index) const { return m_abRenderStarted[std::size_t(index & 1)]; }
    // How many jobs the half has started so far (a new job cannot be told from a freed one by its address).
    int JobsStarted(int index) const { return m_anJobsStarted[std::size_t(index & 1)]; }
    const VRTransferFunction& TransferFunction() const { return m_TransferFunction; }
    const VRRenderParams& Params(int index) const { return m_aParams[std::size_t(index & 1)]; }
    // Both jobs exist and take re-renders (a drag may start).
    bool BothReady() const;

protected:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnClose() override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    // Each half's job posts through its own sink, so the window knows which half a message is about.
    class HalfSink : public IVRJobSink {
    public:
        HalfSink(CvTMJVRWnd* wnd, int index) : m_pWnd(wnd), m_nIndex(index) {}
        void PostJobMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
        void PostJobError(const QString& text) override;

    private:
        CvTMJVRWnd* m_pWnd;
        int m_nIndex;
    };

    bool StartRender(int index, bool coarseFirst = false);
    void StopRender(int index);
    void ResumeJob(int index);
    void OnJobMessage(int index, int wParam, int lParam);
    void ShowFailure(int lParam);
    void LayoutHalves();
    void UpdateCursor();
    int AngleYOf(int index, int y) const { return index == 0 ? y : -y; }

    CWndBase* m_pOwner = nullptr;
    HWND m_hSelf;
    std::array<HalfSink, 2> m_aSink;
    std::array<CVRThread*, 2> m_apRenderThread{};
    std::array<VRRenderParams, 2> m_aParams{};
    std::array<bool, 2> m_abVolumeSet{};
    std::array<bool, 2> m_abRenderStarted{};
    std::array<int, 2> m_anJobsStarted{};
    // Each half stops its own job: stopping one half for a new box leaves the other's preparation running.
    std::array<std::atomic<int>, 2> m_anCancel{};
    std::array<CVRCanvas, 2> m_aCanvas;
    QRect m_rcClient{0, 0, 1, 1};
    std::array<QRect, 2> m_arcView{QRect(0, 0, 1, 1), QRect(0, 0, 1, 1)};
    int m_nHalfHeight = 1;
    VRTransferFunction m_TransferFunction;
    bool m_bDragging = false;
    QPoint m_ptDragStart;
    int m_nDragSign = 1;
    int m_nDragMode = kDragRotate;
    int m_nAngleX = 0, m_nAngleY = 90, m_nAngleZ = 0;
    int m_nDragAngleX = 0, m_nDragAngleY = 0, m_nDragAngleZ = 0;

    std::mutex m_errorMutex;
    QStringList m_errors; // renderer errors waiting to be shown
};
