/*
 * Shows eight info texts for editing and passes them to the files and the report variables.
 * ShownDefaults fills the edits, OnOK collects them again and Store writes them before handing
 * them on; ConfirmDefaults takes the same path without the edits. Everything depends on the
 * launcher reached through the frame: without it the texts are empty and nothing is written or
 * handed on.
 */
#include "report/designer/ReportEditFieldDlg.h"

#include "platform/UiService.h"
#include "report/designer/ReportDlg.h"
#include "report/designer/ReportFrame.h"
#include "resources/StringTable.h"

#include <QPlainTextEdit>

using namespace vx::report;

namespace {

constexpr UINT kCannotWriteInfo = 6345;   // followed by the file's path
constexpr UINT kErrorCaption = 5782;

} // namespace

CReportEditFieldDlg::CReportEditFieldDlg(CReportFrame* frame) : CDialog(IDD, frame), m_pFrame(frame) {}

ReportInfoEight CReportEditFieldDlg::ShownDefaults() const
{
    CReportDlg* launcher = m_pFrame ? m_pFrame->Launcher() : nullptr;
    if (!launcher)
        return {};
    const ReportLaunchSnapshot& s = launcher->Snapshot();
    return InfoTextsForEdit(s.imageRoot, s.studyFolder, s.study.characterSet, s.referringPhysician,
                            s.patientComments);
}

BOOL CReportEditFieldDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    const ReportInfoEight texts = ShownDefaults();
    // The index ties each edit to its text, and OnOK reads back by the same index, so the order of
    // kEdits must match that of the texts.
    for (int k = 0; k < kInfoTexts; ++k) {
        SetDlgItemText(kEdits[k], texts[static_cast<std::size_t>(k)]);
        // Tab moves on to the next field in the multi-line ones too: a tab typed there would be stored in the file.
        if (auto* multi = qobject_cast<QPlainTextEdit*>(GetDlgItemWidget(kEdits[k])))
            multi->setTabChangesFocus(true);
    }
    return TRUE;
}

void CReportEditFieldDlg::Store(const ReportInfoEight& texts)
{
    CReportDlg* launcher = m_pFrame ? m_pFrame->Launcher() : nullptr;
    if (launcher) {
        // A file that cannot be written is named, so that nobody believes it saved.
        m_FailedWrites = WriteInfoTexts(launcher->Snapshot().imageRoot, launcher->Snapshot().studyFolder, texts);
        for (const QString& path : m_FailedWrites)
            vx::ui::ShowMessageBox(this, vx::res::LoadString(kCannotWriteInfo) + QLatin1Char('\n') + path,
                                   vx::res::LoadString(kErrorCaption), MB_OK | MB_ICONWARNING);
    }
    // The variables get the texts even if a file could not be written, so the report still shows
    // what was entered.
    HandToVariables(texts);
}

void CReportEditFieldDlg::HandToVariables(const ReportInfoEight& texts)
{
    if (CReportDlg* launcher = m_pFrame ? m_pFrame->Launcher() : nullptr)
        launcher->SetInfoVariables(QStringList(texts.begin(), texts.end()), kInfoTexts);
}

void CReportEditFieldDlg::OnOK()
{
    ReportInfoEight texts;
    // The edits are read while the dialog is still open; storing, with its possible messages,
    // follows once it has been ended.
    for (int k = 0; k < kInfoTexts; ++k)
        texts[static_cast<std::size_t>(k)] = GetDlgItemText(kEdits[k]);
    EndDialog(IDOK);
    Store(texts);
}

void CReportEditFieldDlg::OnCancel()
{
    CReportDlg* launcher = m_pFrame ? m_pFrame->Launcher() : nullptr;
    // Reads the files again instead of the edits, so typed changes are dropped.
    HandToVariables(launcher ? InfoTextsAsStored(launcher->Snapshot().imageRoot, launcher->Snapshot().studyFolder)
                             : ReportInfoEight());
    EndDialog(IDCANCEL);
}

void CReportEditFieldDlg::ConfirmDefaults() { Store(ShownDefaults()); }
