// The report image element's pictures: each key rendered by the main window (its picture copied out, since the
// main window keeps it only until its next render), and what the element needs of the study and the Implant screen.
#include "mainwnd/ReportPictureSourceMain.h"

#include "app/VexaLumoraApp.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "screens/implant/vPanDialog.h"

#include <algorithm>

namespace {

CVexaLumoraDlg* MainDialog() { return dynamic_cast<CVexaLumoraDlg*>(theApp.GetMainWindowDialog()); }

CvPanDialog* ImplantScreen()
{
    CVexaLumoraDlg* main = MainDialog();
    return main ? dynamic_cast<CvPanDialog*>(main->m_pImplantScreen) : nullptr;
}

class MainPictureSource final : public vx::report::IReportPictureSource {
    // The Implant screen's numbering of its sections (none without the screen), which it keeps between changes.
    static CvPanDialog::SectionNumbering Numbering()
    {
        CvPanDialog* screen = ImplantScreen();
        return screen ? screen->ReportSectionNumbering() : CvPanDialog::SectionNumbering{};
    }

public:
    vx::report::ReportPicture RenderKey(const QString& key) override
    {
        CVexaLumoraDlg* main = MainDialog();
        if (!main)
            return vx::report::BlackReportPicture();
        const CVexaLumoraDlg::KeyImage k = main->RenderImageForKey(key);
        return vx::report::PictureFromRender(k.pBits, k.nWidth, k.nHeight, k.nBytesPerPixel, k.dZoom);
    }
    std::optional<QSize> KeyPictureSize(const QString& key) override
    {
        CVexaLumoraDlg* main = MainDialog();
        return main ? main->KeyPictureSize(key) : std::nullopt;
    }
    double VoxelSizeMm() const override { return theApp.m_StudyInfo.m_dVoxelSize; }
    // The launcher's table of the Preview views' true widths comes with the launcher; until then every view's width
    // comes from the voxel size.
    double ViewTrueWidth(vx::report::TrueWidthFrom) const override { return 0.0; }
    int ImplantSectionCount() const override
    {
        CvPanDialog* screen = ImplantScreen();
        return screen ? int(screen->m_pOrthoWindows.size()) : 0;
    }
    double ImplantSectionSpacing() const override
    {
        CvPanDialog* screen = ImplantScreen();
        return screen && !screen->m_pOrthoWindows.empty() ? screen->SectionSpacingMm() : 0.0;
    }
    // The sections a range may take, counted from the one nearest to the arch front: those on the curve.
    int ImplantRangeFirst() const override
    {
        const CvPanDialog::SectionNumbering n = Numbering();
        return n.onCurve > 0 ? -std::max(0, n.archFront) : 0;
    }
    int ImplantRangeLast() const override
    {
        const CvPanDialog::SectionNumbering n = Numbering();
        return n.onCurve > 0 ? n.onCurve - 1 - std::max(0, n.archFront) : 0;
    }
    // Sections are numbered from the one nearest to the arch front, as the screen labels them and as ranges count.
    int ImplantFirstSectionNumber() const override
    {
        const CvPanDialog::SectionNumbering n = Numbering();
        return n.onCurve > 0 ? std::max(0, n.archFront) : 0;
    }
    // Multi-image containers' steering and context (VexaLumoraDlgReportMulti.cpp).
    vx::report::ImplantReportContext ImplantContext() const override { return MainImplantContext(); }
    int CentreImplantOn(int position) override { return MainCentreImplantOn(position); }
    int MoveMprSlice(int view, int slice) override { return MainMoveMprSlice(view, slice); }
    int StudySlices() const override { return MainStudyAxisCount(0); }
    int StudyColumns() const override { return MainStudyAxisCount(1); }
    int StudyRows() const override { return MainStudyAxisCount(2); }
    std::vector<int> ImplantSectionPositions() const override { return MainImplantSectionPositions(); }
    std::vector<vx::report::ReportArchNormal> ImplantArchNormals() const override { return MainImplantArchNormals(); }
    float ImplantSectionDistance(int window) const override { return MainImplantSectionDistance(window); }
    int ImplantWindowSection(int window) const override { return MainImplantWindowSection(window); }
    int ImplantNaturalWidth(int kind) const override { return MainImplantNaturalWidth(kind); }
    void VolumeExtentMm(double out[3]) const override { MainVolumeExtentMm(out); }
};

} // namespace

vx::report::IReportPictureSource& MainWindowPictureSource()
{
    static MainPictureSource source;
    return source;
}
