// The Ceph screen: five synthetic cephalometric panes over the loaded volume in a 3 x 2 grid (full lateral, right
// and left halves, the Preview's frontal projection, the mid-sagittal slab) and a small 3D view on the sixth cell that
// shows the tagged airway. The panes' pictures come from screens/ceph/model; the display pipeline, drags, filters and
// context menus are the pipeline screen's. The airway's state lives in the main window (given through CephHost) and
// theApp, so that it outlives the screen and is stored in "CephScreen.bin".
#pragma once

#include "screens/ceph/model/AirwayTagging.h"
#include "screens/ceph/model/CephViews.h"
#include "screens/pipeline/ScreenDialog.h"
#include "screens/vr/model/VRThread.h"

#include <array>
#include <atomic>
#include <functional>
#include <vector>

class CVolumeRotation;
class CVRWnd;
class CvCephDialog;

// What the screen needs of the main window beyond the pipeline's host.
struct CephHost {
    BYTE* airwaysTagged = nullptr;                             // m_bAirwaysTagged
    std::vector<vx::ceph::CAirwayVoxel>* airwayVoxels = nullptr;   // m_vecAirwayVoxels
    std::vector<double>* airwayProfile = nullptr;              // m_pAirwayProfile (empty: none)
    // Shows the Preview's frontal view as a MIP (computing it again when it was not one) and copies it; FALSE when
    // there is none at the loaded study's frontal size.
    std::function<bool(vx::ceph::CephImage&)> frontalAsMip;
    // The close: the main window puts the lateral slot's display mode saved at opening back.
    std::function<void()> restoreLateralMode;
};

// One pane of the screen (index 0 ... 5) and its computations; the window is the pipeline's pane.
class CvCephWindows {
public:
    CvCephWindows(CvCephDialog* screen, CScreenPaneWnd* wnd, int index);

    int m_nIndex = 0;
    int m_nMidColumn = -1;
    short m_sAirwayThreshold = vx::ceph::kAirwayThreshold;

    CScreenPaneWnd* Wnd() const { return m_pWnd; }
    vx::pipeline::ScreenPane& Pane() const { return m_pWnd->m_Pane; }

    void ComputeView();
    // Pane 4's slab with the half-thickness t (mm); another pane hands the call to pane 4.
    void ComputeMidSlab(double t);
    // Pane 4: grows the airway from theApp's seed; 0 when the seed lies outside the volume.
    int TagAirways();
    bool FindAirwaySeed();
    void BuildAirwayProfile();
    void DrawAirwayProfile(QImage& picture);

private:
    void TakeImage(vx::ceph::CephViewStatus status, const vx::ceph::CephImage& image);
    CvCephDialog* m_pScreen;
    CScreenPaneWnd* m_pWnd;
};

class CvCephDialog : public CScreenDialog {
public:
    static constexpr UINT IDD = 5467;
    static constexpr UINT ID_COMPUTE_VIEWS = 6243;
    static constexpr UINT ID_TAG_AIRWAYS = 35184;
    static constexpr UINT kSeedPromptText = 5843;
    static constexpr UINT kInformationCaption = 5764;

    explicit CvCephDialog(QWidget* parent);
    ~CvCephDialog() override;

    CephHost m_CephHost;
    CVolumeRotation* m_pRotation = nullptr;

    CVRWnd* m_pVRWnd = nullptr;
    VRRenderParams m_VRParams;
    std::atomic<int> m_bCancelRender{0};
    vx::ceph::AirwayBox m_anAirwayBox{-1, -1, -1, -1, -1, -1};
    std::array<CvCephWindows*, 6> m_apViews{};
    vx::ceph::Voxel3 m_anSeed{-1, -1, -1};
    BYTE m_bAwaitSeed = 0;
    double m_dMidSlabThickness = 20.0;
    // The worker threads the panes' rays share (0: the worker pool's).
    int m_nThreads = 0;

    void OnComputeViews();
    void OnTagAirways();
    // A button-down at `client` (the screen's client coordinates) on pane 4 while waiting: the seed; a point beyond
    // the pane's image is ignored (the screen keeps waiting). TRUE when it gave the seed.
    BOOL PointToSeed(QPoint client);
    void FinishAirwayTagging();
    void UntagAirways(bool reset);
    void FitVRBox();
    void CreateVRView();
    void DeleteVRView();
    void LoadStatusFile();
    void CloseScreen() override;

    bool AirwaysTagged() const { return m_CephHost.airwaysTagged && *m_CephHost.airwaysTagged; }
    void SetAirwaysTagged(bool tagged);
    vx::ceph::AirwayVolume AirwayVolume() const;
    vx::ceph::LateralInputs LateralInputs() const;
    // The 3D view's job is stopped while the tagging writes the volume, and started again afterwards.
    void StopVRJob();
    void RestartVRJob();

protected:
    BOOL OnInitDialog() override;
    vx::pipeline::PaneView PaneViewOf(int index) const override;
    WindowLevelPair PanePair(int index) const override;
    void SetPanePair(int index, WindowLevelPair pair) override;
    bool HasLeaveCorner(int index) const override { return index == 0; }
    void DrawPaneOverlays(int index, QImage& picture) override;
    BOOL OnScreenCommand(UINT id) override;
    void WriteStatusFile() override;
    QByteArray StatusBytes() const override;
    void OnInitMenuPopup(CMenu* popup, UINT index, BOOL sysMenu) override;
    void OnMouseMove(UINT flags, CPoint point) override;
    void OnLButtonDown(UINT flags, CPoint point) override;
    void OnClose() override;

private:
    void LayoutViews();
    bool m_bStatusWritten = false;
    bool m_bVRJobStopped = false;
};
