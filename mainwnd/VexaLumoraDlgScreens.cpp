// Switching between the Preview and the viewing screens: a screen is requested by its command or by a double click on
// its Preview pane, waits (with the wait dialog mirroring the load progress) until the loaded study is ready, and is
// then made for the pane under the request's point. Leaving a screen goes through the screen's own close path; a
// screen that reports its close has the rotation saved and, when the rotation moved, the Preview computed again.
#include "mainwnd/VexaLumoraDlg.h"

#include "app/SmallDialogs.h"
#include "app/VexaLumoraApp.h"
#include "app/ViewSlot.h"
#include "database/ui/StudyListDlg.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Feedback.h"
#include "platform/ui/UiConstants.h"
#include "screens/implant/model/ImplantJaw.h"
#include "screens/implant/vPanDialog.h"
#include "screens/twod/TwoDDialog.h"
#include "volume/VolumeState.h"
#include "volume/WorkerThreadRotateVolume.h"

#include <cmath>

namespace {

constexpr UINT kWaitReadyTemplate = 5501;
constexpr int kWaitDialogMargin = 15;
// How far (degrees) the rotation may have moved while a screen was open before the Preview is computed again.
constexpr double kRecomputeAngleDegrees = 1.0;

int LoadProgressPosition()
{
    CProgressCtrl progress(theApp.m_pLoadProgress.GetSafeHwnd());
    return progress ? progress.GetPos() : 0;
}

} // namespace

// --- Requests --------------------------------------------------------------------------------------------------------

BOOL CVexaLumoraDlg::HandleScreenCommand(UINT id)
{
    switch (id) {
    case ID_PREVIEW_SCREEN: OnLeaveScreen(); return TRUE;
    case ID_SELECT_MANDIBLE: OnSelectMandible(); return TRUE;
    case ID_SELECT_MAXILLA: OnSelectMaxilla(); return TRUE;
    case CvPanDialog::ID_SCREEN_CLOSED: OnScreenClosed(FALSE); return TRUE;
    case ID_MPR_CLOSED: OnScreenClosed(TRUE); return TRUE;
    case vx::menu::ID_MPR_SCREEN: OnScreenCommand(VS_AP); return TRUE;
    default: return FALSE;
    }
}

bool CVexaLumoraDlg::PaneScreenExists(int viewSlot) const
{
    switch (viewSlot) {
    case VS_PANO: return true;
    case VS_AP: return (m_nMenuTargets & vx::menu::TARGET_MPR) != 0;
    case VS_RL: return (m_nMenuTargets & vx::menu::TARGET_CEPH) != 0;
    case VS_CC: return (m_nMenuTargets & vx::menu::TARGET_TMJ) != 0;
    default: return false;
    }
}

int CVexaLumoraDlg::PaneSlotAtPoint(CPoint point) const
{
    const std::pair<const CWndRef*, int> panes[] = {
        {&m_PaneAP, VS_AP}, {&m_PaneRL, VS_RL}, {&m_PaneCC, VS_CC}, {&m_PanePan, VS_PANO}};
    for (const auto& [pane, slot] : panes)
        if (const QWidget* w = pane->GetSafeHwnd(); w && w->geometry().contains(point.x, point.y))
            return slot;
    return -1;
}

void CVexaLumoraDlg::OnScreenCommand(int viewSlot)
{
    const int state = theApp.GetVolumeState();
    const bool allowed = state == VOLUME_STATE_LOADED || state == VOLUME_STATE_OPENING || state == VOLUME_STATE_ALLOCATED;
    // One request at a time: a second one while the first waits is refused, not queued.
    if (!allowed || m_bScreenRequestPending || !PaneScreenExists(viewSlot)) {
        MessageBeep(MB_ICONINFORMATION);
        return;
    }
    if (!OnLeaveScreen())
        return;
    const CWndRef* pane = viewSlot == VS_AP ? &m_PaneAP : viewSlot == VS_RL ? &m_PaneRL : viewSlot == VS_CC ? &m_PaneCC
                                                                                                          : &m_PanePan;
    const QWidget* w = pane->GetSafeHwnd();
    if (!w)
        return;
    const QPoint centre = w->geometry().center();
    m_ptOpenScreen = CPoint(centre.x(), centre.y());
    WaitUntilReady();
}

void CVexaLumoraDlg::OnLButtonDblClk(UINT flags, CPoint point)
{
    if (theApp.GetVolumeState() == VOLUME_STATE_LOADED && !m_bScreenRequestPending && !IsScreenOpen()) {
        const int slot = PaneSlotAtPoint(point);
        if (slot >= 0 && PaneScreenExists(slot)) {
            // Opening a screen is no change of a study that cannot be saved: the double click's press does not
            // count as one.
            if (m_LookOnly.IsSet())
                theApp.m_abWorkupModified[0] = m_bModifiedBeforePress;
            m_ptOpenScreen = point;
            WaitUntilReady();
        }
    }
    CDialogEx::OnLButtonDblClk(flags, point);
}

BOOL CVexaLumoraDlg::IsReadyForScreen(bool loaded) const
{
    if (!theApp.m_ppSlices.load())
        return FALSE;
    if (loaded && theApp.GetVolumeState() != VOLUME_STATE_LOADED)
        return FALSE;
    // The first look also waits for slices still loading; the timer mirrors the progress instead.
    if (!loaded && LoadProgressPosition() > 0)
        return FALSE;
    if (m_pPanoWorker || IsAnyLoaderRunning())
        return FALSE;
    if (m_bPanAvailable
        && (!m_Projections.m_psRawMatrixCC || !m_Projections.m_psRawMatrixAP || !m_Projections.m_psRawMatrixRL))
        return FALSE;
    return !m_psRawMatrixPanZoom.empty() || (m_bZcfMode && m_psRawMatrixZcf) || m_bPanSettled;
}

void CVexaLumoraDlg::WaitUntilReady()
{
    m_bScreenRequestPending = 1;
    if (IsReadyForScreen(false)) {
        SetTimer(TIMER_SCREEN_READY, TIMER_SCREEN_READY_MS);
        return;
    }
    if (m_pWaitReadyDlg)
        return;
    auto* dlg = new CProgressCtrlWaitLoadReadyDialog(this);
    if (dlg->Create(kWaitReadyTemplate, this)) {
        m_pWaitReadyDlg = dlg;
        dlg->CenterWindow();
        // As wide as the main window's client area less a margin on each side, its progress bar likewise.
        CRect client;
        GetClientRect(&client);
        const QPoint left = mapToGlobal(QPoint(client.left + kWaitDialogMargin, 0));
        const QRect g = dlg->geometry();
        dlg->setGeometry(left.x(), g.y(), std::max(client.Width() - 2 * kWaitDialogMargin, 1), g.height());
        dlg->ShowWindow(SW_SHOW);
        if (QWidget* bar = dlg->m_Progress.GetSafeHwnd()) {
            const int margin = bar->x();
            bar->setGeometry(margin, bar->y(), std::max(dlg->width() - 2 * margin, 1), bar->height());
        }
    } else {
        delete dlg;
    }
    SetTimer(TIMER_SCREEN_READY, TIMER_SCREEN_READY_MS);
}

void CVexaLumoraDlg::EndScreenRequest()
{
    KillTimer(TIMER_SCREEN_READY);
    m_bScreenRequestPending = 0;
    if (!m_pWaitReadyDlg)
        return;
    m_pWaitReadyDlg->DestroyWindow();
    delete m_pWaitReadyDlg;
    m_pWaitReadyDlg = nullptr;
}

void CVexaLumoraDlg::OnScreenReadyTimer()
{
    KillTimer(TIMER_SCREEN_READY);
    if (!m_bScreenRequestPending)
        return;
    const int position = LoadProgressPosition();
    if (IsReadyForScreen(true)) {
        EndScreenRequest();
        OpenScreenAtPoint();
        return;
    }
    // Without a study and without a load on its way there is nothing to wait for: the request ends.
    if (theApp.GetVolumeState() == VOLUME_STATE_EMPTY && !IsAnyLoaderRunning()) {
        EndScreenRequest();
        return;
    }
    if (m_pWaitReadyDlg)
        m_pWaitReadyDlg->m_Progress.SetPos(position);
    SetTimer(TIMER_SCREEN_READY, TIMER_SCREEN_READY_MS);
}

void CVexaLumoraDlg::OpenScreenAtPoint()
{
    if (OpenPipelineScreenAtPoint(PaneSlotAtPoint(m_ptOpenScreen)))
        return;
    // Of the Preview's panes only the panoramic one has its screen in the program.
    if (PaneSlotAtPoint(m_ptOpenScreen) != VS_PANO)
        return;
    // The study's own jaw, moved to the other jaw only when that one alone has a curve.
    const bool zavrin = m_bZcfMode || m_psRawMatrixZcf;
    const bool mandible = vx::implant::OpensOnMandible(
        {zavrin, m_bMandible != 0, m_nArchSliceMand >= 0, m_nArchSliceMax >= 0});
    if (!zavrin) {
        m_bMandible = mandible ? 1 : 0;
        if (mandible)
            OnSelectMandible();
        else if (m_nArchSliceMax >= 0)
            OnSelectMaxilla();
    }
    if (!m_bPanAvailable && !(m_bZcfMode && m_psRawMatrixZcf))
        return;
    if (m_pImplantScreen)
        return;
    double radians[3];
    m_VolumeRotation.GetEulerAngles(&m_adScreenAngles[0], &m_adScreenAngles[1], &m_adScreenAngles[2], &radians[0],
                                    &radians[1], &radians[2]);
    OnOpenImplantScreen();
    if (auto* screen = dynamic_cast<CvPanDialog*>(m_pImplantScreen); screen && theApp.m_pNerveCanalPoints)
        screen->OnOverlayNerveCanal();
}

// --- Jaw selection ---------------------------------------------------------------------------------------------------

void CVexaLumoraDlg::SelectJaw(int jaw)
{
    m_nCurrentView = VS_CC;
    ViewModeRecord& axial = theApp.m_aViewMode[VS_CC];
    const int kept = axial.nJaw;
    axial.nJaw = jaw;
    if (!RecalculateCurrentView(FALSE, axial.nMode))
        axial.nJaw = kept;
    theApp.m_aViewMode[VS_ORTHO].nJaw = jaw;
}

void CVexaLumoraDlg::OnSelectMandible() { SelectJaw(VIEW_JAW_MANDIBLE); }

void CVexaLumoraDlg::OnSelectMaxilla() { SelectJaw(VIEW_JAW_MAXILLA); }

// --- Leaving and closing ---------------------------------------------------------------------------------------------

BOOL CVexaLumoraDlg::OnLeaveScreen()
{
    CloseImplantScreen();
    ClosePipelineScreen();
    // The 2D window closes through its own close, which posts 2027.
    if (CTwoDDialog* twoD = TwoDScreen())
        twoD->OnClose();
    return TRUE;
}

void CVexaLumoraDlg::OnScreenClosed(BOOL isMPR)
{
    double degrees[3], radians[3];
    m_VolumeRotation.GetEulerAngles(&degrees[0], &degrees[1], &degrees[2], &radians[0], &radians[1], &radians[2]);
    if (!theApp.m_szWorkupFolder.isEmpty()) {
        CWorkerThreadRotateVolume files;
        files.m_App.szWorkupFolder = theApp.m_szWorkupFolder;
        files.SaveRotationFile(radians);
    }
    for (int i = 0; i < 3; ++i)
        theApp.m_adRotationAngles[i] = radians[i];
    if (m_pStudyListDlg)
        m_pStudyListDlg->update();
    for (CTitleBarEx* bar : {&m_TitleStudyList, &m_TitlePanoramic, &m_TitleStudyInfo, &m_TitleVOI})
        bar->update();
    bool moved = false;
    for (int i = 0; i < 3; ++i)
        moved = moved || std::fabs(degrees[i] - m_adScreenAngles[i]) > kRecomputeAngleDegrees;
    if (!moved)
        return;
    // The Preview now shows this rotation: a later report of the same rotation computes nothing again.
    for (int i = 0; i < 3; ++i)
        m_adScreenAngles[i] = degrees[i];
    RecomputePreviewProjections();
    RecalculatePanoramic(FALSE, isMPR ? 1 : 0);
}

void CVexaLumoraDlg::SaveRotationAndRedraw(BOOL recompute)
{
    Invalidate(FALSE);
    OnScreenClosed(recompute);
}
