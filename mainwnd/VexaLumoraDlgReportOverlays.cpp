// What the report's image overlays read of the open Implant screen and the loaded study: the sections' curve
// samples, the normal table the sections are cut across, the position value each cross-section window shows, and
// the volume's extents.
#include "mainwnd/ReportPictureSourceMain.h"

#include "app/VexaLumoraApp.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "screens/implant/vPanDialog.h"
#include "screens/implant/vPanOrthos.h"

#include <algorithm>

namespace {

CvPanDialog* OpenImplantScreen()
{
    auto* main = dynamic_cast<CVexaLumoraDlg*>(theApp.GetMainWindowDialog());
    return main ? dynamic_cast<CvPanDialog*>(main->m_pImplantScreen) : nullptr;
}

CvPanOrthos* Window(CvPanDialog* screen, int window)
{
    if (!screen || window < 0 || window >= int(screen->m_pOrthoWindows.size()))
        return nullptr;
    return screen->m_pOrthoWindows[std::size_t(window)];
}

} // namespace

std::vector<int> MainImplantSectionPositions()
{
    CvPanDialog* screen = OpenImplantScreen();
    if (!screen)
        return {};
    const int count = std::clamp(screen->m_nSectionCount, 0, int(screen->m_aSectionPos.size()));
    return {screen->m_aSectionPos.begin(), screen->m_aSectionPos.begin() + count};
}

std::vector<vx::report::ReportArchNormal> MainImplantArchNormals()
{
    CvPanDialog* screen = OpenImplantScreen();
    const std::vector<vx::pano::ArchNormal>* normals = screen ? screen->SectionNormals() : nullptr;
    if (!normals || normals->empty())
        return {};
    // Record 0 holds the count; the table's own length bounds it.
    const int count = std::clamp(static_cast<int>((*normals)[0].x1), 0, int(normals->size()) - 1);
    std::vector<vx::report::ReportArchNormal> out(std::size_t(count) + 1);
    for (int p = 1; p <= count; ++p) {
        const vx::pano::ArchNormal& r = (*normals)[std::size_t(p)];
        out[std::size_t(p)] = {r.cx, r.cy, r.dx, r.dy};
    }
    return out;
}

float MainImplantSectionDistance(int window)
{
    const CvPanOrthos* cell = Window(OpenImplantScreen(), window);
    return cell ? cell->m_fDistance : 0.0f;
}

int MainImplantWindowSection(int window)
{
    const CvPanOrthos* cell = Window(OpenImplantScreen(), window);
    return cell && cell->m_pSection ? cell->m_nSection : -1;
}

int MainImplantNaturalWidth(int kind)
{
    CvPanDialog* screen = OpenImplantScreen();
    if (!screen)
        return 0;
    return kind == 1 ? screen->m_nPanoWidth : kind == 0 ? screen->m_nAxialWidth : 0;
}

void MainVolumeExtentMm(double out[3])
{
    const double v = theApp.m_StudyInfo.m_dVoxelSize;
    out[0] = theApp.m_StudyInfo.m_nColumns * v;
    out[1] = theApp.m_StudyInfo.m_nRows * v;
    out[2] = theApp.m_StudyInfo.m_nNumSlices * v;
}
