// The Implant screen's 3D pane: a volume-rendering view over control 5417 showing the jaws (the volume's box from
// 10 mm below the lower arch to 10 mm above the higher one), its "Show Volume" command and its six fixed views.
// A pane that could not be made stays null and every command for it does nothing.
#include "screens/implant/vPanDialog.h"

#include "app/VexaLumoraApp.h"
#include "screens/vr/VRWnd.h"

#include <exception>

using namespace vx::implant;

namespace {

struct ViewCommand {
    UINT id;
    int x, y, z;
};
constexpr ViewCommand kViewCommands[] = {
    {35188, 0, 0, 0},   // "View AP"
    {35191, 0, 180, 0}, // "View PA"
    {35190, 0, -90, 0}, // "View Left Lateral"
    {35192, 0, 90, 0},  // "View Right Lateral"
    {35193, 90, 0, 0},  // "View Up"
    {35189, -90, 0, 0}, // "View Down"
};

} // namespace

VolumeBox CvPanDialog::Compute3DBox() const
{
    int a = -1, b = -1;
    if (m_Data.zcfMode) {
        a = m_nZcfSliceMand;
        b = m_nZcfSliceMax;
    } else if (m_Data.pano) {
        a = m_Data.pano->mandible.slice;
        b = m_Data.pano->maxilla.slice;
    }
    return vx::implant::Compute3DBox(m_Data.columns, m_Data.rows, m_Data.sliceCount, m_Data.sliceThickness, a, b);
}

namespace {

VRRenderParams VolumeBlock(const ImplantData& data, const VolumeBox& box, std::atomic<int>* stop)
{
    VRRenderParams p;
    p.ppSlices = const_cast<const std::int16_t* const*>(reinterpret_cast<std::int16_t* const*>(data.slices));
    p.nColumns = data.columns;
    p.nRows = data.rows;
    p.nSlices = data.sliceCount;
    p.sFillValue = data.volumeMin;
    p.fVoxelSize = static_cast<float>(data.voxelSize);
    p.nX0 = box.x0;
    p.nY0 = box.y0;
    p.nZ0 = box.z0;
    p.nX1 = box.x1;
    p.nY1 = box.y1;
    p.nZ1 = box.z1;
    p.pnCancel = stop;
    p.nReserved = 1;
    return p;
}

} // namespace

void CvPanDialog::Create3DView()
{
    // No exception leaves the screen's set-up: a pane that cannot be made is simply not there.
    try {
        FreeSectionVolume();
        Destroy3DView();
        CImplantPane* pane = Pane(IDC_3D_PANE);
        if (!pane || !m_Data.slices || m_Data.columns <= 0 || m_Data.rows <= 0 || m_Data.sliceCount <= 0)
            return;
        m_bStop3DRender = 0;
        auto* view = new CVRWnd(pane);
        m_p3DView = view;
        view->m_pWindowText = theApp.m_pWindowText;
        view->m_pLevelText = theApp.m_pLevelText;
        m_3DBox = Compute3DBox();
        view->SetVolume(VolumeBlock(m_Data, m_3DBox, &m_bStop3DRender));
        view->m_bSpinOnRightClick = FALSE;
        if (!view->Create(RECT{0, 0, std::max(pane->width(), 1), std::max(pane->height(), 1)}))
            Destroy3DView();
    } catch (const std::exception&) {
        Destroy3DView();
    } catch (...) {
        Destroy3DView();
    }
}

void CvPanDialog::Destroy3DView()
{
    if (!m_p3DView)
        return;
    m_bStop3DRender = 1;
    CVRWnd* view = m_p3DView;
    m_p3DView = nullptr;
    delete view;
    m_apSectionVolumeSlices.clear();
}

void CvPanDialog::OnShowVolume()
{
    m_bShowSectionVolume = 0;
    if (!m_p3DView)
        return;
    Hand3DViewStudyVolume();
    m_p3DView->ShowWindow(SW_SHOW);
    FreeSectionVolume();
}

void CvPanDialog::Hand3DViewStudyVolume()
{
    m_3DBox = Compute3DBox();
    m_p3DView->m_nPreset = kDefaultTissuePreset;
    m_p3DView->SetVolume(VolumeBlock(m_Data, m_3DBox, &m_bStop3DRender));
    m_apSectionVolumeSlices.clear();
}

void CvPanDialog::SetSectionVolumeIn3DView(short* const* slices, int columns, int rows, int sliceCount,
                                           double voxelSize, short minimum)
{
    if (!m_p3DView)
        return;
    if (!slices || columns <= 0 || rows <= 0 || sliceCount <= 0) {
        ShowBlack3DView();
        return;
    }
    // The pane keeps reading the slice table while it renders: the screen keeps it beside the slices.
    m_apSectionVolumeSlices.assign(slices, slices + sliceCount);
    VRRenderParams p;
    p.ppSlices = reinterpret_cast<const std::int16_t* const*>(m_apSectionVolumeSlices.data());
    p.nColumns = columns;
    p.nRows = rows;
    p.nSlices = sliceCount;
    p.sFillValue = minimum;
    p.fVoxelSize = static_cast<float>(voxelSize);
    p.nX0 = p.nY0 = p.nZ0 = 0;
    p.nX1 = columns - 1;
    p.nY1 = rows - 1;
    p.nZ1 = sliceCount - 1;
    p.pnCancel = &m_bStop3DRender;
    p.nReserved = 1;
    m_p3DView->SetVolume(p);
    m_p3DView->ShowWindow(SW_SHOW);
}

void CvPanDialog::ShowBlack3DView()
{
    if (!m_p3DView)
        return;
    // The pane lets go of any section block (its job then reads the study's volume) and is hidden: the screen paints
    // the pane's place black.
    if (!m_apSectionVolumeSlices.empty())
        Hand3DViewStudyVolume();
    m_p3DView->ShowWindow(SW_HIDE);
}

bool CvPanDialog::Is3DViewCommand(UINT id)
{
    for (const ViewCommand& c : kViewCommands)
        if (c.id == id)
            return true;
    return false;
}

void CvPanDialog::On3DViewCommand(UINT id)
{
    if (!m_p3DView)
        return;
    for (const ViewCommand& c : kViewCommands) {
        if (c.id != id)
            continue;
        m_n3DAngleX = c.x;
        m_n3DAngleY = c.y;
        m_n3DAngleZ = c.z;
        m_p3DView->SetViewAngles(c.x, c.y, c.z);
        return;
    }
}
