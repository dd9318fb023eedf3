/*
 * Runs the report launcher: a list of actions whose clicks and Enter key end in RunAction, which
 * closes a report already open, creates a new frame and starts it. Start-up first collects a
 * snapshot of the study and screen, from which the variable values and screen contexts are built;
 * RunAction copies what the frame needs from them. Leaving goes through ExitReportingTool, which
 * can refuse when a save is cancelled or fails. The frame is held by a QPointer, which turns null
 * by itself if the frame is deleted elsewhere.
 */
#include "report/designer/ReportDlg.h"

#include "app/VexaLumoraApp.h"
#include "report/designer/ReportFrame.h"
#include "report/designer/ReportIds.h"
#include "resources/StringTable.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <cmath>

using namespace vx::report;

namespace {

constexpr int kOptionsList = 5361;
constexpr UINT kOptionsTitle = 6034;
constexpr UINT kDescriptionTitle = 6035;
constexpr UINT kFirstRowText = 6036;   // 6036 .. 6043: option and description of each row
constexpr UINT kReportsCaption = 5847;
constexpr UINT kFailsCreating = 5866;
constexpr UINT kCloseBeforeOpen = 5867;
constexpr UINT kStillExists = 5868;
constexpr UINT kWarningCaption = 5776;
constexpr COLORREF kBlack = 0x000000;
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr DWORD kOneClickActivate = 0x0040;
constexpr DWORD kHeaderDragDrop = 0x0010;

} // namespace

CReportDlg::CReportDlg(QWidget* owner, std::function<ReportLaunchSnapshot()> snapshot)
    : CDialog(IDD, owner), m_fnSnapshot(std::move(snapshot)), m_ReportVariableValues(kValueSlots, QString())
{
    // Modal to the main window only: the report frame, a top-level window under the launcher, stays usable.
    setWindowModality(Qt::WindowModal);
}

CReportDlg::~CReportDlg()
{
    // A frame deleted earlier has already cleared the pointer, so it is not deleted twice.
    if (m_pFrame) {
        m_pFrame->CloseReport();
        delete m_pFrame.data();
    }
}

CReportFrame* CReportDlg::GetFrame() const { return m_pFrame.data(); }

void CReportDlg::DoDataExchange(CDataExchange* pDX) { DDX_Control(pDX, kOptionsList, m_lcOptions); }

BOOL CReportDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The context is collected before an action can run, because RunAction copies the screen code
    // and the variable values into the frame.
    CollectScreenContext();
    m_lcOptions.SetBkColor(kBlack);
    m_lcOptions.SetTextBkColor(kBlack);
    m_lcOptions.SetTextColor(kWhite);
    m_lcOptions.InsertColumn(0, vx::res::LoadString(kOptionsTitle), LVCFMT_LEFT, 150);
    m_lcOptions.InsertColumn(1, vx::res::LoadString(kDescriptionTitle), LVCFMT_LEFT, 210);
    for (int row = kRowRun; row <= kRowExit; ++row) {
        // Text ids go in pairs, option then description: row 2 takes 6036 + 4 = 6040 and 6041.
        const int at = m_lcOptions.InsertItem(row, vx::res::LoadString(kFirstRowText + 2 * row));
        m_lcOptions.SetItemText(at, 1, vx::res::LoadString(kFirstRowText + 2 * row + 1));
    }
    m_lcOptions.SetExtendedStyle(m_lcOptions.GetExtendedStyle() | kOneClickActivate | LVS_EX_FULLROWSELECT |
                                 kHeaderDragDrop);
    if (m_bCreateOnStart)
        QTimer::singleShot(0, this, [this] { CreateNewReport(); });
    return TRUE;
}

BOOL CReportDlg::OnNotify(UINT id, NMHDR* pNMHDR, LRESULT* pResult)
{
    if (id == kOptionsList && pNMHDR) {
        if (pNMHDR->code == NM_CLICK) {
            const int row = reinterpret_cast<NMITEMACTIVATE*>(pNMHDR)->iItem;
            // A click beside the rows carries item -1 and runs nothing.
            if (row >= 0)
                RunAction(row);
            if (pResult)
                *pResult = 0;
            return TRUE;
        }
        if (pNMHDR->code == LVN_KEYDOWN && reinterpret_cast<NMLVKEYDOWN*>(pNMHDR)->wVKey == VK_RETURN) {
            const int row = m_lcOptions.GetNextItem(-1, LVNI_SELECTED);
            if (row >= 0) {
                // The key is consumed: the dialog's own Enter that may follow does not run the row again.
                m_bEnterTaken = true;
                // The flag lasts only until the event loop reaches this timer, so a later Enter
                // works normally.
                QTimer::singleShot(0, this, [this] { m_bEnterTaken = false; });
                RunAction(row);
                if (pResult)
                    *pResult = 1;
                return TRUE;
            }
        }
    }
    return CDialog::OnNotify(id, pNMHDR, pResult);
}

void CReportDlg::OnOK()
{
    // Enter runs the selected row's action; without a selected row the dialog's own handling follows.
    if (m_bEnterTaken) {
        m_bEnterTaken = false;
        return;
    }
    const int row = m_lcOptions.GetNextItem(-1, LVNI_SELECTED);
    if (row >= 0)
        RunAction(row);
    else
        ExitReportingTool();
}

void CReportDlg::OnCancel() { ExitReportingTool(); }

void CReportDlg::OnClose() { ExitReportingTool(); }

void CReportDlg::RunAction(int row)
{
    if (row == kRowExit) {
        ExitReportingTool();
        return;
    }
    // Exit is already dealt with, so what passes here is row 0, 1 or 2.
    if (row < kRowRun || row > kRowExit)
        return;
    if (m_pFrame) {
        if (theApp.MessageBoxFromIds(this, kCloseBeforeOpen, kReportsCaption, MB_YESNO | MB_ICONQUESTION) != IDYES)
            return;
        m_pFrame->CloseReport();
        m_pFrame->DestroyWindow();
        // The object lives on until the event loop deletes it, so the pointer is cleared by hand
        // at once and the code below starts without a frame.
        m_pFrame->deleteLater();
        m_pFrame = nullptr;
    }
    // The frame is a window of its own under the launcher: the main window runs modally for the whole program and
    // the launcher modally over it, and only windows under the innermost modal one take the mouse and keys.
    CReportFrame* frame = m_fnMakeFrame ? m_fnMakeFrame() : new CReportFrame(this);
    if (frame) {
        frame->SetLauncher(this);
        // The screen code has to be on the frame before it creates pages: an Implant page takes
        // its range of sections according to it.
        frame->m_nScreenCode = m_ScreenContext.screenCode;
    }
    // A null frame and a failed load end alike: a message, the frame's removal, and m_pFrame still
    // null, so the user can try again.
    if (!frame || !frame->LoadFrame(IDR_REPORT_MENU, WS_OVERLAPPEDWINDOW | WS_MAXIMIZE | WS_VSCROLL)) {
        theApp.MessageBoxFromIds(this, kFailsCreating, kReportsCaption, MB_OK);
        if (frame) {
            frame->DestroyWindow();
            frame->deleteLater();
        }
        return;
    }
    m_pFrame = frame;
    // The values go in before the report is created or run, so that it starts with the current
    // study's texts.
    frame->SetVariableValues(m_ReportVariableValues);
    frame->show();
    frame->update();
    // Rows 0 and 2 share the run path; only row 1 starts an empty report.
    if (row == kRowCreate)
        frame->OnCreateNewReport();
    else
        frame->OnRunReport();
}

int CReportDlg::ExitReportingTool()
{
    if (CReportFrame* frame = m_pFrame.data()) {
        // A frame without pages, or with an unmodified report, closes without a question.
        if (frame->GetPageCount() > 0) {
            if (frame->m_bModified) {
                const int answer = theApp.MessageBoxFromIds(this, kStillExists, kWarningCaption,
                                                            MB_YESNOCANCEL | MB_ICONWARNING);
                // No goes on and drops the changes; Yes goes on only when OnSaveReport succeeds.
                if (answer == IDCANCEL || (answer == IDYES && !frame->OnSaveReport()))
                    return 0;   // a failed or cancelled save keeps the report and the designer
            }
            frame->CloseReport();
        }
        m_pFrame = nullptr;
        // The launcher is detached first, so the frame has none to call back while it is being
        // taken down.
        frame->SetLauncher(nullptr);
        frame->DestroyWindow();
        frame->deleteLater();   // its own Exit may still be running
    }
    // The base class is called directly, since this class's own OnCancel would lead back into this
    // function.
    CDialog::OnCancel();
    return 1;
}

void CReportDlg::CollectScreenContext()
{
    if (QScreen* screen = QGuiApplication::primaryScreen())
        m_nLogPixelsX = std::max(1, static_cast<int>(std::lround(screen->logicalDotsPerInchX())));
    m_Snapshot = m_fnSnapshot ? m_fnSnapshot() : ReportLaunchSnapshot{};
    // This sets m_dVoxelSize, which the contexts built below use, so it has to come first.
    CollectStudyVariables();
    const ReportStudyInputs& study = m_Snapshot.study;
    m_ScreenContext = BuildScreenContext(m_Snapshot.screenCode, m_Snapshot.sizes, m_dVoxelSize, m_nLogPixelsX,
                                         study.slices, study.columns, study.rows);
    if (m_Snapshot.screenCode == kReportTmj && m_Snapshot.hasTmj)
        AddTmjScreenContext(m_ScreenContext, m_Snapshot.tmj, m_dVoxelSize);
    if (m_Snapshot.screenCode == kReportMpr && m_Snapshot.hasMpr)
        AddMprScreenContext(m_ScreenContext, m_Snapshot.mpr, m_dVoxelSize);
    // On a screen other than Implant the context stays null. Pointers obtained earlier from
    // ImplantContext() are no longer valid after this.
    m_pImplantContext.reset();
    if (m_Snapshot.screenCode == kReportImplant && m_Snapshot.hasImplant)
        m_pImplantContext = std::make_unique<ImplantReportContext>(
            BuildImplantReportContext(m_Snapshot.implant, m_dVoxelSize));
}

void CReportDlg::CollectStudyVariables()
{
    // The time and info texts are filled into a copy, so the snapshot keeps the study as it was
    // delivered.
    ReportStudyInputs in = m_Snapshot.study;
    in.now = COleDateTime::GetCurrentTime();
    in.info = InfoTextsAsStored(m_Snapshot.imageRoot, m_Snapshot.studyFolder);
    // The report's voxel size is the first spacing itself, not its one-decimal text.
    m_dVoxelSize = in.spacing[0];
    // The full namespace is needed: the member of the same name would hide the free function.
    m_ReportVariableValues = vx::report::CollectStudyVariables(in);
    if (m_pFrame)
        m_pFrame->SetVariableValues(m_ReportVariableValues);
}

void CReportDlg::RefreshScreenContext()
{
    m_pImplantContext.reset();
    CollectScreenContext();
}

void CReportDlg::SetInfoVariables(const QStringList& texts, int count)
{
    vx::report::SetInfoVariables(m_ReportVariableValues, texts, count);
    // A report already open gets the changed values at once.
    if (m_pFrame)
        m_pFrame->SetVariableValues(m_ReportVariableValues);
}
