// The main window's side of the Implant screen: opening it (35145) over the client area, closing it (35180 and at
// the exit) through its own close path, and the data it shows.
#include "mainwnd/VexaLumoraDlg.h"

#include "app/VexaLumoraApp.h"
#include "screens/implant/model/PanoRun.h"
#include "screens/implant/vPanDialog.h"
#include "volume/VolumeState.h"

#include <QCoreApplication>
#include <QMenuBar>

void CVexaLumoraDlg::OnOpenImplantScreen()
{
    if (m_pImplantScreen)
        return;
    ImplantData data;
    if (!GetImplantPanoramic(data))
        return;
    auto* screen = new CvPanDialog(this);
    screen->SetData(data);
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

BOOL CVexaLumoraDlg::HandleImplantCommand(UINT id)
{
    switch (id) {
    case ID_OPEN_IMPLANT_SCREEN: OnOpenImplantScreen(); return TRUE;
    case ID_LEAVE_SCREEN: CloseImplantScreen(); return TRUE;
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
    const int sliceCount = theApp.m_nSlices.load();
    if (!m_pImplantPano || m_szImplantPanoStudy != theApp.m_szStudyFolder) {
        auto state = std::make_unique<vx::pano::PanoState>();
        std::copy_n(theApp.m_aViewMode, vx::pano::kViewSlots, state->viewModes.begin());
        state->sliceCount = sliceCount;
        state->volumeMin = theApp.m_sVolumeMin;
        state->volumeMax = theApp.m_sVolumeMax;
        vx::pano::PanoStatusFiles files(*state);
        files.m_szWorkupFolder = theApp.m_szWorkupFolder;
        files.m_nSlices = sliceCount;
        files.m_sVolumeMin = theApp.m_sVolumeMin;
        files.m_sVolumeMax = theApp.m_sVolumeMax;
        vx::pano::PanoRunInputs in;
        in.detection.slices = slices;
        in.detection.columns = info.m_nColumns;
        in.detection.rows = info.m_nRows;
        in.detection.sliceCount = sliceCount;
        in.detection.voxelSize = info.m_dVoxelSize;
        in.detection.sliceThickness = info.m_dSliceThickness;
        in.detection.fillValue = theApp.m_sVolumeMin;
        in.image.slices = slices;
        in.image.columns = info.m_nColumns;
        in.image.rows = info.m_nRows;
        in.image.sliceCount = sliceCount;
        in.image.voxelSize = info.m_dVoxelSize;
        in.image.threads = 4;
        vx::pano::RunPanoramic(*state, files, in);
        if (state->panImage.empty())
            return false;
        m_pImplantPano = std::move(state);
        m_szImplantPanoStudy = theApp.m_szStudyFolder;
        m_pImplantRotation = std::make_unique<CVolumeRotation>();
    }
    data.slices = slices;
    data.columns = info.m_nColumns;
    data.rows = info.m_nRows;
    data.sliceCount = sliceCount;
    data.voxelSize = info.m_dVoxelSize;
    data.sliceThickness = info.m_dSliceThickness;
    data.volumeMin = theApp.m_sVolumeMin;
    data.pano = m_pImplantPano.get();
    data.mandible = m_pImplantPano->mandibleShown;
    data.rotation = m_pImplantRotation.get();
    data.lookupTable = m_pLookupTable;
    data.workupFolder = theApp.m_szWorkupFolder;
    return true;
}

void CVexaLumoraDlg::OpenImplantScreenIfRequested()
{
    if (m_bImplantRequestServed || m_pImplantScreen
        || !QCoreApplication::arguments().contains(QStringLiteral("--screen=implant")))
        return;
    if (theApp.GetVolumeState() != VOLUME_STATE_LOADED || !theApp.m_ppSlices.load())
        return;
    m_bImplantRequestServed = 1;
    PostMessage(WM_COMMAND, ID_OPEN_IMPLANT_SCREEN, 0);
}
