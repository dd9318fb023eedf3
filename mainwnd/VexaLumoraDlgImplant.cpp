// The main window's side of the Implant screen: making it over the client area once a request (35145, a double
// click) finds the study ready, closing it (35180 and at the exit) through its own close path, and the data it shows.
#include "mainwnd/VexaLumoraDlg.h"

#include "app/VexaLumoraApp.h"
#include "app/ViewSlot.h"
#include "detection/zcf/ZCFPointList.h"
#include "screens/implant/vPanDialog.h"
#include "volume/VolumeState.h"

#include <QCoreApplication>
#include <QMenuBar>

#include <algorithm>

void CVexaLumoraDlg::OnOpenImplantScreen()
{
    if (m_pImplantScreen)
        return;
    ImplantData data;
    if (!GetImplantPanoramic(data))
        return;
    auto* screen = new CvPanDialog(this);
    screen->SetData(data);
    screen->SetZavrinContours(m_ZCFJob.m_pPointLists, m_ZCFJob.m_dSlabThickness, m_ZCFJob.m_dVoxelSizeX);
    screen->m_fnShowSwappedContourWarning = [this](BOOL show) { ShowSwappedContourWarning(show); };
    screen->m_fnSetViewContext = [this](const QString& name, int view, int index) {
        m_szViewName = name;
        m_nContextView = view;
        m_nContextIndex = index;
    };
    screen->m_fnClearNerveCanalPoints = [this](BOOL ask) { return ClearNerveCanalPoints(ask); };
    screen->m_fnPanoramicReplaced = [this](bool done) {
        if (!done) {
            StopPanoramicFilter();
            return;
        }
        m_bMandible = m_PanoState.mandibleShown ? 1 : 0;
        ShowRecomputedPanoramic();
    };
    screen->m_fnJawChanged = [this](bool mandible) { m_bMandible = mandible ? 1 : 0; };
    screen->m_fnRecomputeZavrin = [this](int mode, double slabMm, CvPanDialog::ZavrinImage& out) {
        m_ZCFJob.m_dSlabThickness = slabMm;
        DeleteZcfImageFiles();
        if (!ComputeZcfPanoramic(mode))
            return false;
        PrepareZcfPanoramicView();
        out = {m_psRawMatrixZcf, m_nZcfWidth, m_nZcfHeight};
        return true;
    };
    CRect client;
    GetClientRect(&client);
    if (auto* bar = findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly); bar && !bar->isHidden())
        client.top = bar->geometry().bottom() + 1;
    screen->SetHostArea(client, m_rcBottomBar.Height());
    if (!screen->Create(CvPanDialog::IDD, this)) {
        delete screen;
        return;
    }
    m_pImplantScreen = screen;
    // A study that cannot be saved is marked changed by the screen only for a change made by hand.
    if (m_LookOnly.IsSet())
        screen->WatchHandChanges();
    screen->m_dPanoZoom = -1.0;
    screen->show();
    screen->raise();
    screen->InitScreen();
}

void CVexaLumoraDlg::CloseImplantScreen()
{
    auto* screen = dynamic_cast<CvPanDialog*>(m_pImplantScreen);
    if (!screen)
        return;
    screen->CloseScreen();
    m_pImplantScreen = nullptr;
    delete screen;
}

BOOL CVexaLumoraDlg::ImplantScreenKeepsMarking()
{
    auto* screen = dynamic_cast<CvPanDialog*>(m_pImplantScreen);
    return screen && screen->KeepForNerveMarking();
}

BOOL CVexaLumoraDlg::HandleImplantCommand(UINT id)
{
    switch (id) {
    case ID_OPEN_IMPLANT_SCREEN: OnScreenCommand(VS_PANO); return TRUE;
    case ID_LEAVE_SCREEN: OnLeaveScreen(); return TRUE;
    default: return FALSE;
    }
}

bool CVexaLumoraDlg::GetImplantPanoramic(ImplantData& data)
{
    short** slices = theApp.m_ppSlices.load();
    const CStudyInfo& info = theApp.m_StudyInfo;
    if (theApp.GetVolumeState() != VOLUME_STATE_LOADED || !slices || info.m_nColumns <= 0 || info.m_nRows <= 0
        || theApp.m_nSlices.load() <= 0)
        return false;
    // The panoramic worker writes the arches and the image while it runs: nothing is handed over until it ended.
    if (m_pPanoWorker)
        return false;
    const bool zcf = m_bZcfMode != 0;
    if (zcf ? (!m_psRawMatrixZcf || m_nZcfWidth <= 0 || m_nZcfHeight <= 0)
            : (m_PanoState.panImage.empty() || m_PanoState.panWidth <= 0 || m_PanoState.panHeight <= 0))
        return false;
    data.slices = slices;
    data.columns = info.m_nColumns;
    data.rows = info.m_nRows;
    data.sliceCount = theApp.m_nSlices.load();
    data.voxelSize = info.m_dVoxelSize;
    data.sliceThickness = info.m_dSliceThickness;
    data.volumeMin = theApp.m_sVolumeMin;
    data.pano = &m_PanoState;
    data.mandible = m_bMandible != 0;
    data.rotation = &m_VolumeRotation;
    data.lookupTable = m_pLookupTable;
    data.workupFolder = theApp.m_szWorkupFolder;
    data.zcfMode = zcf;
    if (zcf) {
        data.zcfImage = m_psRawMatrixZcf;
        data.zcfWidth = m_nZcfWidth;
        data.zcfHeight = m_nZcfHeight;
        data.zcfTopSlice = m_ZCFJob.m_sFirstLevel;
        data.zcfUpperSlice = m_ZCFJob.m_sJawBottom;
        data.zcfLowerSlice = m_ZCFJob.m_sJawTop;
        // The job's contour row is the one of its reference slice (the level whose centre line made the arch); the
        // lists start at the job's top slice.
        data.zcfCurveLength = 0;
        if (const CZCFPointListArray* lists = m_ZCFJob.m_pPointLists; lists && lists->m_pLists && lists->m_nCount > 0) {
            const int row = std::clamp(m_ZCFJob.m_nReferenceSlice - m_ZCFJob.m_sFirstLevel, 0, lists->m_nCount - 1);
            data.zcfCurveLength = std::max(lists->m_pLists[row].m_nCount, 0);
        }
    }
    return true;
}

void CVexaLumoraDlg::OpenImplantScreenIfRequested()
{
    OpenRequestedScreen();
}
