// The main window's way into the report designer: Create Report runs the report launcher modally (the designer's
// frame it opens stays usable), leaving a screen asks the launcher first, and "--report" goes through the launcher's
// Create New Report once the study is shown.
#include "mainwnd/VexaLumoraDlg.h"

#include "app/ScreenRegistry.h"
#include "app/VexaLumoraApp.h"
#include "platform/UiService.h"
#include "report/designer/ReportDlg.h"
#include "report/designer/ReportFrame.h"
#include "report/designer/ReportIds.h"
#include "report/model/ReportStudyFiles.h"
#include "screens/implant/vPanDialog.h"
#include "screens/mpr/model/MPRScreenState.h"
#include "screens/mpr/vMPRDialog.h"
#include "screens/tmj/TMJDialog.h"
#include "screens/preview/model/MainMenuState.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

bool ReportRequestedOnStart() { return QCoreApplication::arguments().contains(QStringLiteral("--report")); }

// Once per program run: the first Create Report of a "--report" run creates a new report at once.
bool g_reportStartPending = false;

} // namespace

int CVexaLumoraDlg::GetScreenCode() const
{
    // The screens in their test order: Implant, TMJ, MPR, Ceph, else the Preview.
    return m_pImplantScreen ? 2 : m_pTMJScreen ? 3 : m_pMPRScreen ? 4 : m_pCephScreen ? 5 : 1;
}

ReportLaunchSnapshot CVexaLumoraDlg::ReportSnapshot()
{
    ReportLaunchSnapshot s;
    const CStudyInfo& info = theApp.m_StudyInfo;
    const CRawDataInfo& raw = theApp.m_RawDataInfo;
    vx::report::ReportStudyInputs& in = s.study;
    in.patientName = m_StudySummary.m_csPatientName;
    in.characterSet = m_StudySummary.m_csCharacterSet;
    in.studyDate = m_StudySummary.m_csStudyDate;
    in.birthDate = m_StudyText.m_szBirthDate;
    in.patientId = m_StudyText.m_szPatientId;
    in.slices = m_StudySummary.m_nNumSlices;
    in.spacing[0] = m_StudySummary.m_dVoxelSize;
    in.spacing[1] = m_StudySummary.m_dColumnSpacing;
    in.spacing[2] = m_StudySummary.m_dSliceThickness;
    in.columns = m_StudySummary.m_nColumns;
    in.rows = m_StudySummary.m_nRows;
    in.manufacturer = info.m_csManufacturer.isEmpty() ? m_StudySummary.m_csScanner : info.m_csManufacturer;
    in.exposure = raw.m_csExposureTime;
    in.kv = raw.m_dKvp;
    in.ma = raw.m_dTubeCurrent;
    in.sex = raw.m_csSex;
    in.acquisitionTime = raw.m_csStudyTime;
    // The study's records carry no institution or accession number: they come from its files.
    const vx::report::ReportStudyFileTexts files = vx::report::ReadReportStudyFileTexts(theApp.m_szStudyFolder);
    in.institution = files.institution;
    in.accessionNumber = files.accessionNumber;
    s.imageRoot = theApp.m_szImageRoot;
    s.studyFolder = theApp.m_szStudyFolder;
    s.referringPhysician = info.m_csReferringPhysician;
    s.patientComments = info.m_csPatientComments;

    s.screenCode = GetScreenCode();
    s.sizes.panoWidth = m_bZcfMode ? m_nZcfWidth : info.m_nPanoWidth;
    s.sizes.panoHeight = m_bZcfMode ? m_nZcfHeight : info.m_nPanoHeight;
    s.sizes.rlWidth = info.m_nSideWidth;
    s.sizes.rlHeight = info.m_nSideHeight;
    s.sizes.apWidth = info.m_nFrontWidth;
    s.sizes.apHeight = info.m_nFrontHeight;
    s.sizes.ccWidth = info.m_nAxialWidth;
    s.sizes.ccHeight = info.m_nAxialHeight;

    if (auto* implant = dynamic_cast<CvPanDialog*>(m_pImplantScreen); implant && s.screenCode == 2) {
        s.hasImplant = true;
        vx::report::ImplantScreenInputs& im = s.implant;
        im.layoutCount = GetImplantSectionCount();
        im.windowWidthValue = implant->SectionThickness();
        im.windowWidthMm = implant->SectionThickness() * m_StudySummary.m_dVoxelSize;
        im.spacingMm = implant->SectionSpacingMm();
        im.panoramicLength = implant->SectionCurveLength();
        im.centreSection = implant->m_nCentreSection;
        const int count = std::min<int>(implant->m_nSectionCount, static_cast<int>(implant->m_aSectionPos.size()));
        im.sectionPositions.assign(implant->m_aSectionPos.begin(), implant->m_aSectionPos.begin() + std::max(0, count));
        // The arch front as the screen finds it (its Zavrin curve's front in Zavrin mode): the section the screen
        // labels 0.
        im.archFrontSection = implant->FindNearestCrossSection(implant->UpdateArchFrontSample());
    }
    if (auto* tmj = dynamic_cast<CvTMJDialog*>(m_pTMJScreen); tmj && s.screenCode == 3) {
        s.hasTmj = true;
        vx::report::TmjScreenInputs& t = s.tmj;
        t.level = tmj->AxialLevel();
        for (int side = 0; side < 2; ++side) {
            const auto at = std::size_t(side);
            if (const CSliceControl* c = tmj->SectionControl(side == 0 ? vx::tmj::kRightSide : vx::tmj::kLeftSide)) {
                t.sectionPosition[at] = c->m_nPosition;
                t.sectionSpacing[at] = c->m_nSpacingPixels;
            }
            if (const CvTMJWindows* w = tmj->Window(side + 1))
                t.viewWidth[at] = w->Pane().m_nWidth;
        }
        t.turned = {int(tmj->m_bRightTurned), int(tmj->m_bLeftTurned)};
    }
    if (auto* mpr = dynamic_cast<CvMPRDialog*>(m_pMPRScreen); mpr && s.screenCode == 4) {
        s.hasMpr = true;
        for (int n = 0; n < 3; ++n) {
            const CvMPRWindows* w = mpr->Window(n);
            for (int k = 0; k < 2; ++k) {
                const int plane = vx::mpr::IndicatorPlane(n, k);
                int position = plane == vx::mpr::kSagittalWindow ? mpr->m_nSagittalPos
                               : plane == vx::mpr::kCoronalWindow ? mpr->m_nCoronalPos
                                                                  : mpr->m_nAxialPos;
                if (w && w->m_apIndicators[std::size_t(k)])
                    position = w->m_apIndicators[std::size_t(k)]->m_nPosition;
                s.mpr.controlPositions[std::size_t(n)][std::size_t(k)] = position;
            }
        }
    }
    return s;
}

void CVexaLumoraDlg::OnCreateReport()
{
    if (auto* open = dynamic_cast<CReportDlg*>(m_pReportDlg)) {
        open->raise();
        open->activateWindow();
        return;
    }
    const bool onStart = g_reportStartPending;
    g_reportStartPending = false;
    if (onStart && vx::ui::IsUnattended()) {
        // An unattended run cancels every dialog run over the main window at once: the launcher of "--report" is
        // shown modeless beside it instead, and freed with the main window or when a screen is left.
        auto* launcher = new CReportDlg(this, [this] { return ReportSnapshot(); });
        launcher->m_bCreateOnStart = true;
        launcher->m_bConfirmFieldsUnattended = true;
        if (!launcher->Create(CReportDlg::IDD, this)) {
            delete launcher;
            return;
        }
        launcher->ShowWindow(SW_SHOW);
        m_pReportDlg = launcher;
        return;
    }
    CReportDlg launcher(this, [this] { return ReportSnapshot(); });
    launcher.m_bCreateOnStart = onStart;
    launcher.m_bConfirmFieldsUnattended = onStart;
    m_pReportDlg = &launcher;
    launcher.DoModal();
    m_pReportDlg = nullptr;
}

BOOL CVexaLumoraDlg::AskReportBeforeLeavingScreen()
{
    auto* launcher = dynamic_cast<CReportDlg*>(m_pReportDlg);
    if (!launcher)
        return TRUE;
    if (launcher->ExitReportingTool() == 0)
        return FALSE;
    if (!launcher->IsModalRunning()) {
        // The modeless launcher of an unattended "--report" run ends here.
        m_pReportDlg = nullptr;
        launcher->deleteLater();
    }
    return TRUE;
}

void CVexaLumoraDlg::ArmReportRequest()
{
    if (!ReportRequestedOnStart())
        return;
    g_reportStartPending = true;
    auto* poll = new QTimer(QCoreApplication::instance());
    poll->setInterval(250);
    QObject::connect(poll, &QTimer::timeout, poll, [poll] {
        auto* main = dynamic_cast<CVexaLumoraDlg*>(theApp.GetMainWindowDialog());
        if (!main || !main->isVisible() || theApp.GetVolumeState() != VOLUME_STATE_LOADED || theApp.IsPanoramicPending())
            return;
        const QString screenName = RequestedScreen(QCoreApplication::arguments());
        if (!screenName.isEmpty()) {
            const ScreenEntry* entry = FindScreen(screenName);
            CWndBase* screen = entry && entry->firstPaintWindow ? entry->firstPaintWindow() : nullptr;
            if (!screen || !screen->Widget()->isVisible())
                return;
        }
        poll->stop();
        poll->deleteLater();
        main->PostMessage(WM_COMMAND, vx::menu::ID_CREATE_REPORT, 0);
    });
    poll->start();
}
