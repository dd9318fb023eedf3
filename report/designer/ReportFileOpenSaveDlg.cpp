/*
 * Lets the user pick a report template to load, or a name to save one under, and manages the
 * template files of a folder. FillTemplateList reads the folder into m_Rows and the list control,
 * whose rows share one index; m_nSelectedRow points into both. Browsing, deleting and restoring
 * end by filling the list again, which resets that index. The outcome is left in the folder, file
 * name and comment members. New also closes with IDOK, so a caller must look at m_bNewTemplate
 * before using the file name.
 */
#include "report/designer/ReportFileOpenSaveDlg.h"

#include "app/VexaLumoraApp.h"
#include "platform/UiService.h"
#include "platform/ui/Menu.h"
#include "resources/StringTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace vx::report;

namespace {

constexpr int kList = 5323;
constexpr int kFolderEdit = 5338;
constexpr int kNameEdit = 5337;
constexpr int kCommentEdit = 5322;
constexpr int kBrowseButton = 5321;
constexpr int kNewButton = 5336;
constexpr UINT kReportSuffix = 5735;       // " Report"
constexpr UINT kLoadText = 5989;
constexpr UINT kSaveText = 5990;
constexpr UINT kFirstScreenName = 5991;    // 5991 Preview .. 5995 Ceph
constexpr UINT kReplaceQuestion = 6020;
constexpr UINT kDeleteQuestion = 6021;
constexpr UINT kUnableToDelete = 6022;
constexpr UINT kUnableToBackup = 6023;
constexpr UINT kSelectBackupFolder = 6024;
constexpr UINT kUnableToRestore = 6025;
constexpr UINT kWarningCaption = 6033;
constexpr UINT kErrorCaption = 5782;
constexpr UINT kColumnTitles[] = {6101, 6102, 10408, 6103};
constexpr UINT kSelectReportFolder = 6104;
constexpr UINT kMenuTexts[] = {6105, 6106, 6107, 6108};   // Delete, Backup, Backup All, Restore
constexpr DWORD kOneClickActivate = 0x0040;
constexpr DWORD kHeaderDragDrop = 0x0010;

QString Str(UINT id) { return vx::res::LoadString(id); }

// Until a backup folder has been stored, the folder passed in serves as the answer.
QString BackupFolder(const QString& current)
{
    return theApp.GetProfileString(QStringLiteral("Defaults"), QStringLiteral("BackupDir"), current);
}

} // namespace

CReportFileOpenSaveDlg::CReportFileOpenSaveDlg(QWidget* parent, int mode, int screenCode)
    : CDialog(IDD, parent), m_nMode(mode), m_nScreenCode(screenCode)
{
}

void CReportFileOpenSaveDlg::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, kList, m_lcFiles);
    DDX_Control(pDX, kFolderEdit, m_edFolder);
    DDX_Control(pDX, kNameEdit, m_edName);
    DDX_Control(pDX, kCommentEdit, m_edComment);
}

BOOL CReportFileOpenSaveDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    const QString button = Str(m_nMode == kLoadMode ? kLoadText : kSaveText);
    GetDlgItem(IDOK).SetWindowText(button);
    // When loading, name and comment only mirror the selected row, so they cannot be edited. When
    // saving they are input, and starting a new template makes no sense.
    if (m_nMode == kLoadMode) {
        m_edName.SetReadOnly(TRUE);
        m_edComment.SetReadOnly(TRUE);
    } else {
        GetDlgItem(kNewButton).ShowWindow(SW_HIDE);
    }
    // Codes 1 to 5 select consecutive strings, so code 3 reads 5993. For any other code the title
    // is just the button's text.
    if (m_nScreenCode >= 1 && m_nScreenCode <= 5) {
        m_strBaseName = Str(kFirstScreenName + static_cast<UINT>(m_nScreenCode - 1));
        SetWindowText(button + QLatin1Char(' ') + m_strBaseName + Str(kReportSuffix));
    } else {
        SetWindowText(button);
    }
    m_edFolder.SetWindowText(m_strFolder);
    const int formats[] = {LVCFMT_LEFT, LVCFMT_CENTER, LVCFMT_CENTER, LVCFMT_LEFT};
    const int widths[] = {200, 50, 75, 150};
    for (int c = 0; c < 4; ++c)
        m_lcFiles.InsertColumn(c, Str(kColumnTitles[c]), formats[c], widths[c]);
    FillTemplateList(m_strFolder);
    // The new styles are added to those already set, which would otherwise be lost.
    m_lcFiles.SetExtendedStyle(m_lcFiles.GetExtendedStyle() | kOneClickActivate | LVS_EX_FULLROWSELECT |
                               kHeaderDragDrop);
    // FALSE tells the dialog manager that the focus has been set already, here by
    // FillTemplateList; TRUE would move it to the default control.
    return FALSE;
}

// Reads the folder again and resets the fields: loading selects the first template, saving
// proposes a name and comment, replacing whatever was typed.
void CReportFileOpenSaveDlg::FillTemplateList(const QString& folder)
{
    m_lcFiles.DeleteAllItems();
    m_lcFiles.SetRedraw(FALSE);
    m_Rows = ListTemplates(folder, m_nScreenCode);
    for (const TemplateListRow& row : m_Rows) {
        // Each item is appended at the end, which keeps the list's row numbers equal to the
        // indices in m_Rows that the other methods rely on.
        const int at = m_lcFiles.InsertItem(m_lcFiles.GetItemCount(), row.shownName);
        m_lcFiles.SetItemText(at, 1, QString::number(row.pages));
        m_lcFiles.SetItemText(at, 2, row.date);
        m_lcFiles.SetItemText(at, 3, row.comment);
    }
    m_lcFiles.SetRedraw(TRUE);
    m_lcFiles.SetFocus();
    // The old index referred to the former rows and could now point at a different file.
    m_nSelectedRow = -1;
    if (m_nMode == kLoadMode) {
        if (m_Rows.empty()) {
            m_strFileName.clear();
            m_strComment.clear();
            m_edName.SetWindowText(QString());
            m_edComment.SetWindowText(QString());
        } else {
            m_lcFiles.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
            m_lcFiles.EnsureVisible(0, FALSE);
            // Called directly, so the fields are filled whether or not the list reports the change
            // of state.
            SelectRow(0);
        }
    } else {
        m_strComment = m_strBaseName + Str(kReportSuffix);
        // The proposal is built from the screen's name and the number of templates listed.
        m_strFileName = ProposedTemplateName(m_strBaseName, static_cast<int>(m_Rows.size()));
        m_edComment.SetWindowText(m_strComment);
        m_edName.SetWindowText(m_strFileName);
        m_edName.SetFocus();
        m_edName.SetSel(0, -1);
    }
    GetDlgItem(IDOK).EnableWindow(m_edName.GetWindowTextLength() > 0);
}

void CReportFileOpenSaveDlg::SelectRow(int row)
{
    // An index outside the list leaves the selection and fields as they are.
    if (row < 0 || row >= static_cast<int>(m_Rows.size()))
        return;
    m_nSelectedRow = row;
    // This is the name as shown; OnOK replaces it with the one that carries the extension.
    m_strFileName = m_Rows[static_cast<std::size_t>(row)].shownName;
    m_strComment = m_Rows[static_cast<std::size_t>(row)].comment;
    m_edName.SetWindowText(m_strFileName);
    m_edComment.SetWindowText(m_strComment);
}

BOOL CReportFileOpenSaveDlg::OnNotify(UINT id, NMHDR* pNMHDR, LRESULT* pResult)
{
    if (id == kList && pNMHDR) {
        const auto* item = reinterpret_cast<NMITEMACTIVATE*>(pNMHDR);
        switch (pNMHDR->code) {
        case NM_CLICK:
        case LVN_ITEMCHANGED:
            // A click below the last row carries a negative index and is ignored. A state change
            // counts only if the row becomes selected, so the row losing the selection does not
            // overwrite the fields.
            if (item->iItem >= 0 && (pNMHDR->code == NM_CLICK || (item->uNewState & LVIS_SELECTED)))
                SelectRow(item->iItem);
            break;
        // A double click goes the way of the OK button, including its checks.
        case NM_DBLCLK: DispatchButton(IDOK); break;
        case NM_RCLICK: {
            // The click is given relative to the list, while the popup menu needs screen
            // coordinates.
            QPoint global(item->ptAction.x, item->ptAction.y);
            if (QWidget* list = m_lcFiles.HandleWidget())
                global = list->mapToGlobal(global);
            ShowFileMenu(item->iItem, CPoint(global.x(), global.y()));
            break;
        }
        default: return CDialog::OnNotify(id, pNMHDR, pResult);
        }
        if (pResult)
            *pResult = 0;
        return TRUE;
    }
    return CDialog::OnNotify(id, pNMHDR, pResult);
}

// Off the rows or in an empty list, restoring is the only command that needs no listed template.
std::vector<UINT> CReportFileOpenSaveDlg::FileMenuItems(int row) const
{
    if (row >= 0 && m_lcFiles.GetItemCount() > 0)
        return {kDeleteCommand, kBackupCommand, kBackupAllCommand, kRestoreCommand};
    return {kRestoreCommand};
}

void CReportFileOpenSaveDlg::ShowFileMenu(int row, CPoint at)
{
    // The commands act on m_nSelectedRow, so it has to follow the right-clicked row before the
    // menu opens. The edits are left unchanged.
    if (row >= 0)
        m_nSelectedRow = row;
    CMenu popup;
    popup.CreatePopupMenu();
    for (UINT id : FileMenuItems(row)) {
        const UINT text = id == kDeleteCommand ? kMenuTexts[0]
                          : id == kBackupCommand ? kMenuTexts[1]
                          : id == kBackupAllCommand ? kMenuTexts[2]
                                                    : kMenuTexts[3];
        popup.AppendMenu(MF_STRING, id, Str(text));
    }
    popup.TrackPopupMenu(TPM_RIGHTBUTTON, at.x, at.y, this);
}

BOOL CReportFileOpenSaveDlg::OnCommand(UINT id, UINT code)
{
    if (id == kNameEdit && code == EN_CHANGE) {
        // OK stays disabled while the name is empty, since OnOK would otherwise build a file name
        // of nothing but the extension.
        GetDlgItem(IDOK).EnableWindow(m_edName.GetWindowTextLength() > 0);
        return TRUE;
    }
    // The buttons and the popup menu's commands both arrive here and share one switch.
    if (code == BN_CLICKED || code == 0) {
        switch (id) {
        case kBrowseButton: OnBrowse(); return TRUE;
        case kNewButton: OnNew(); return TRUE;
        case kDeleteCommand: OnDelete(); return TRUE;
        case kBackupCommand: OnBackup(false); return TRUE;
        case kBackupAllCommand: OnBackup(true); return TRUE;
        case kRestoreCommand: OnRestore(); return TRUE;
        default: break;
        }
    }
    return CDialog::OnCommand(id, code);
}

// Takes the folder from its edit, so a typed path counts too, and adds the extension: "abc"
// becomes "abc.tpl". Saving over an existing template needs an explicit Yes; No is the default
// button and returns to the name with the dialog still open.
void CReportFileOpenSaveDlg::OnOK()
{
    m_strFolder = m_edFolder.GetWindowText();
    m_strComment = m_edComment.GetWindowText();
    const QString name = m_edName.GetWindowText() + QStringLiteral(".tpl");
    if (m_nMode == kSaveMode && TemplateExists(name, m_strFolder) &&
        MessageBoxFromStringIds(this, kReplaceQuestion, kWarningCaption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) !=
            IDYES) {
        m_edName.SetFocus();
        m_edName.SetSel(0, -1);
        return;
    }
    m_strFileName = name;
    EndDialog(IDOK);
}

void CReportFileOpenSaveDlg::OnNew()
{
    m_bNewTemplate = true;
    EndDialog(IDOK);
}

void CReportFileOpenSaveDlg::OnBrowse()
{
    QString chosen;
    // Cancelling or an empty choice leaves the folder and the list untouched.
    if (!vx::ui::PickFolder(this, Str(kSelectReportFolder), m_strFolder, chosen) || chosen.isEmpty())
        return;
    m_strFolder = chosen;
    m_edFolder.SetWindowText(m_strFolder);
    FillTemplateList(m_strFolder);
}

void CReportFileOpenSaveDlg::OnDelete()
{
    if (m_nSelectedRow < 0 || m_nSelectedRow >= static_cast<int>(m_Rows.size()))
        return;
    if (MessageBoxFromStringIds(this, kDeleteQuestion, kWarningCaption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) !=
        IDYES)
        return;
    // The row keeps the real file name: "x.v2.tpl" is the file deleted, never "x.tpl".
    const QString path = QDir(m_strFolder).filePath(m_Rows[static_cast<std::size_t>(m_nSelectedRow)].fileName);
    // A file that has vanished since the list was filled is reported like one that cannot be
    // removed, and the list is not refreshed.
    if (!QFileInfo::exists(path) || !QFile::remove(path)) {
        MessageBoxFromStringIds(this, kUnableToDelete, kErrorCaption, MB_OK | MB_ICONWARNING);
        return;
    }
    FillTemplateList(m_strFolder);
}

void CReportFileOpenSaveDlg::OnBackup(bool all)
{
    // Only the backup of a single template needs a valid row.
    if (!all && (m_nSelectedRow < 0 || m_nSelectedRow >= static_cast<int>(m_Rows.size())))
        return;
    const QString previous = BackupFolder(m_strFolder);
    QString chosen;
    if (!vx::ui::PickFolder(this, Str(kSelectBackupFolder), previous, chosen) || chosen.isEmpty())
        return;
    // The chosen folder is remembered for the next backup and is also where OnRestore reads from.
    if (chosen != previous)
        theApp.WriteProfileString(QStringLiteral("Defaults"), QStringLiteral("BackupDir"), chosen);
    std::vector<QString> names;
    if (all)
        for (const TemplateListRow& row : m_Rows)
            names.push_back(row.fileName);
    else
        names.push_back(m_Rows[static_cast<std::size_t>(m_nSelectedRow)].fileName);
    // A failed copy is reported and the remaining files are still tried.
    for (const QString& name : names)
        if (!CopyTemplateFile(QDir(m_strFolder).filePath(name), QDir(chosen).filePath(name)))
            MessageBoxFromStringIds(this, kUnableToBackup, kErrorCaption, MB_OK | MB_ICONWARNING);
}

void CReportFileOpenSaveDlg::OnRestore()
{
    const QString backup = BackupFolder(m_strFolder);
    // The restore runs once, in the loop's initialiser; the loop then shows one message for each
    // entry it returned.
    for (std::size_t k = 0, n = RestoreTemplates(backup, m_strFolder, m_nScreenCode).size(); k < n; ++k)
        MessageBoxFromStringIds(this, kUnableToRestore, kErrorCaption, MB_OK | MB_ICONWARNING);
    // Refilled even after failures, since other templates may have been restored.
    FillTemplateList(m_strFolder);
}
