/*
 * Fills the list from m_pFolders and turns each click into an index and number for the caller, who
 * reads them after EndDialog(IDOK). A row carries its index into *m_pFolders as item data, so the
 * handlers find the folder without relying on row position, and check that index before using it.
 * In save mode the handlers also write: they make or check the folder, ask for a name and store it
 * through WriteWorkupInfo. After a failed write they ask IsStudyFolderAway; if the study is gone
 * they end with kStudyFolderAway. FillList must run again after a deletion, because the indexes in
 * the rows go stale.
 */
#include "database/ui/SelectWorkupDialog.h"

#include "app/SmallDialogs.h"
#include "core/DateNumberText.h"
#include "database/store/WorkupFolders.h"
#include "database/store/WorkupInfoFile.h"
#include "platform/Format.h"
#include "platform/SharedFolders.h"
#include "platform/UiService.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr int kListId = 5442;
constexpr int kCreateNewId = 5298;
constexpr int kNumberColumnWidth = 62;
constexpr int kDateColumnWidth = 150;
constexpr UINT kCannotWriteCaption = 5956;
constexpr UINT kForeignInfoText = 5957;
constexpr UINT kInformationCaption = 5764;
constexpr UINT kWarningCaption = 5776;
constexpr UINT kErrorCaption = 5777;
constexpr UINT kAskDeleteText = 6176;
constexpr UINT kWorkupPrompt = 6234;
constexpr UINT kNewWorkupPrompt = 6235;
constexpr UINT kNumberTitle = 6236;
constexpr UINT kNameTitle = 6237;
constexpr UINT kDateTitle = 6238;
constexpr int kLongDate = 2;
constexpr int kTimeNoSeconds = 2;

QString Str(UINT id) { return vx::res::LoadString(id); }

// The study folder of a work-up folder ("<study>/LoadStatus/WorkupNNN").
QString StudyOfWorkup(const QString& folder) { return QFileInfo(QFileInfo(folder).absolutePath()).absolutePath(); }

// A failed write, told with its reason and the path in the text; the caption only titles it.
void TellCannotWrite(QWidget* owner, UINT textId, const QString& path, UINT captionId = kCannotWriteCaption,
                     UINT icon = 0)
{
    vx::ui::ShowMessageBox(owner, vx::Format(Str(textId), QDir::toNativeSeparators(path)), Str(captionId), MB_OK | icon);
}

} // namespace

CSelectWorkupDialog::CSelectWorkupDialog(QWidget* parent) : CDialog(IDD, parent) {}

void CSelectWorkupDialog::DoDataExchange(CDataExchange* pDX) { DDX_Control(pDX, kListId, m_lcWorkups); }

BOOL CSelectWorkupDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_bInfoRewritten = FALSE;
    RECT client{};
    GetClientRect(&client);
    // The name column takes what the two fixed columns leave: a client width of 500 gives 500 - 62
    // - 150 = 288. A narrow window still gets 40, since 200 would give -12.
    const int nameWidth = std::max(40, static_cast<int>(client.right - client.left) - kNumberColumnWidth - kDateColumnWidth);
    m_lcWorkups.InsertColumn(0, Str(kNumberTitle), LVCFMT_RIGHT, kNumberColumnWidth);
    m_lcWorkups.InsertColumn(1, Str(kNameTitle), LVCFMT_LEFT, nameWidth);
    m_lcWorkups.InsertColumn(2, Str(kDateTitle), LVCFMT_LEFT, kDateColumnWidth);
    m_lcWorkups.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    FillList();
    return TRUE;
}

void CSelectWorkupDialog::FillList()
{
    m_lcWorkups.DeleteAllItems();
    // A list with one entry holds just the working copy, which is not offered as a row.
    if (!m_pFolders || m_pFolders->size() <= 1)
        return;
    for (int k = 1; k < m_pFolders->size(); ++k) {
        const QString& folder = (*m_pFolders)[k];
        const QString path = vx::workup::WorkupInfoPath(folder);
        vx::workup::WorkupInfo info;
        QDateTime date;
        // A missing or damaged name file still gives a row, with the placeholder name and the
        // present time, so that the work-up can be chosen or deleted.
        if (vx::workup::IsValidWorkupInfo(path)) {
            info = vx::workup::ReadWorkupInfo(path);
            date = vx::workup::ParseWorkupDate(info.dateText);
        } else {
            info.name = QString::fromLatin1(vx::workup::kNoName);
            date = QDateTime::currentDateTime();
            // A work-up whose folder went meanwhile (deleted by another workstation, its study moved) is shown
            // unnamed: nothing is written for it.
            if (m_szLookOnlyRefusal.isEmpty() && vx::WorkFolder(folder).IsOpen()) {
                // The old file goes first, so that the write does not meet a foreign title and
                // bring up its message while the list is being filled.
                vx::RemoveFile(path);
                WriteWorkupInfo(folder, info.name);
            }
        }
        const int row = m_lcWorkups.InsertItem(m_lcWorkups.GetItemCount(),
                                               QString::number(vx::workup::WorkupNumberOfFolder(folder)));
        // The index is stored because number and position drift apart after a deletion: with
        // folders 000, 001 and 003 the second row shows 3 but carries index 2.
        m_lcWorkups.SetItemData(row, static_cast<DWORD_PTR>(k));
        m_lcWorkups.SetItemText(row, 1, info.name);
        // A date text that cannot be parsed leaves the cell empty; the row stays usable.
        m_lcWorkups.SetItemText(row, 2, date.isValid()
                                            ? FormatDateTimeText(COleDateTime(date), kLongDate, kTimeNoSeconds, FALSE)
                                            : QString());
    }
}

// Loops at most twice. A foreign title is reported, the file removed and the write tried again; if
// the title is foreign once more, m_bInfoRewritten ends the loop with FALSE. The flag outlives the
// call, so a later foreign file is reported but kept until the flag is reset.
BOOL CSelectWorkupDialog::WriteWorkupInfo(const QString& folder, const QString& name)
{
    for (;;) {
        switch (vx::workup::WriteWorkupInfo(folder, name)) {
        case vx::workup::InfoWrite::Written:
            return TRUE;
        case vx::workup::InfoWrite::CannotWrite:
            // A study folder gone from its path is told by the caller, as a work-up not saved.
            if (!vx::workup::IsStudyFolderAway(StudyOfWorkup(folder)))
                TellCannotWrite(this, IDS_WORKUP_NAME_NOT_WRITTEN, vx::workup::WorkupInfoPath(folder));
            return FALSE;
        case vx::workup::InfoWrite::ForeignTitle:
            vx::ui::ShowMessageBox(this, Str(kForeignInfoText), Str(kInformationCaption), MB_OK);
            if (m_bInfoRewritten)
                return FALSE;
            m_bInfoRewritten = TRUE;
            vx::RemoveFile(vx::workup::WorkupInfoPath(folder));
            break;
        }
    }
}

// `name` goes in as the proposal and comes back as the typed text; on Cancel it keeps its old
// value.
bool CSelectWorkupDialog::AskName(const QString& caption, QString& name)
{
    CAskWorkupNameDialog ask(this);
    ask.m_szCaption = caption;
    ask.m_szWorkupName = name;
    if (ask.DoModal() != IDOK)
        return false;
    name = ask.m_szWorkupName;
    return true;
}

// In load mode the click ends the dialog at once. In save mode the folder is made sure of, the
// name asked for and written, and only then does the dialog end with IDOK; Cancel in the prompt
// leaves it open.
void CSelectWorkupDialog::OnRowClick(int row)
{
    if (!m_pFolders || row < 0 || row >= m_lcWorkups.GetItemCount())
        return;
    const int k = static_cast<int>(m_lcWorkups.GetItemData(row));
    // Index 0 is the working copy and is refused as a target; an index past the end would read
    // outside the list.
    if (k < 1 || k >= m_pFolders->size())
        return;
    const int number = m_lcWorkups.GetItemText(row, 0).toInt();
    m_nChosenIndex = k;
    m_nChosenNumber = number;
    if (!m_bSaveMode) {
        EndDialog(IDOK);
        return;
    }
    const QString folder = (*m_pFolders)[k];
    const QString study = StudyOfWorkup(folder);
    QString name = m_lcWorkups.GetItemText(row, 1);
    // Checked before the prompt, so that the user is not asked to name a work-up of a study that
    // is gone. A failure with the study still in place goes on to the write, which reports its own
    // error.
    if (!vx::MakeOwnFolderPath(folder) && vx::workup::IsStudyFolderAway(study)) {
        EndDialog(kStudyFolderAway);
        return;
    }
    if (!AskName(QStringLiteral("%1 %2").arg(Str(kWorkupPrompt)).arg(number), name))
        return;
    // The study is looked at again because it can go while the prompt is open. Any other write
    // failure has already been told by WriteWorkupInfo, and the work-up remains the chosen target.
    if (!WriteWorkupInfo(folder, name) && vx::workup::IsStudyFolderAway(study)) {
        EndDialog(kStudyFolderAway);
        return;
    }
    m_nChosenIndex = k;
    m_nChosenNumber = number;
    EndDialog(IDOK);
}

void CSelectWorkupDialog::OnCreateNewWorkup()
{
    if (!m_pFolders || m_pFolders->isEmpty())
        return;
    if (!m_bSaveMode) {
        // The last three characters of the first entry are replaced by "000", which gives the
        // folder of number 0 beside the others; index and number are then both 0.
        vx::MakeOwnFolderPath(m_pFolders->first().chopped(3) + QStringLiteral("000"));
        m_nChosenIndex = m_nChosenNumber = 0;
        EndDialog(IDOK);
        return;
    }
    // The new folder is made under its final name; a number taken meanwhile by another workstation is passed over.
    const QString& last = m_pFolders->last();
    // Numbering goes on from the last entry, not from the count: after 000, 001 and 003 the number
    // asked for is 4. A negative result counts as 0, so the first number tried is 1.
    const int lastNumber = std::max(0, vx::workup::WorkupNumberOfFolder(last));
    const QString study = StudyOfWorkup(last);
    const vx::workup::NewWorkup made = vx::workup::CreateWorkupFolder(study, lastNumber + 1);
    if (!made.IsMade()) {
        if (vx::workup::IsStudyFolderAway(study))
            EndDialog(kStudyFolderAway);
        else
            TellCannotWrite(this, IDS_WORKUP_FOLDER_NOT_MADE, vx::workup::WorkupFolderPath(study, lastNumber + 1));
        return;
    }
    // Kept for `undo`, which must give the caller back the choice as it was before the new folder
    // was appended.
    const int previousIndex = m_nChosenIndex;
    const int previousNumber = m_nChosenNumber;
    // Appended before the prompt, so every way out that gives up the new work-up has to call
    // `undo`; otherwise the list would keep an entry whose save was abandoned.
    m_pFolders->append(made.folder);
    m_nChosenIndex = m_nChosenNumber = made.number;
    // The new work-up goes again, from the folder it was made in (wherever the study folder went meanwhile).
    const auto undo = [&] {
        m_pFolders->removeLast();
        vx::workup::DiscardNewWorkup(made);
        m_nChosenIndex = previousIndex;
        m_nChosenNumber = previousNumber;
    };
    QString name;
    if (!AskName(QStringLiteral("%1 (%2)").arg(Str(kNewWorkupPrompt)).arg(made.number), name)) {
        undo();
        return;
    }
    // The study folder may have been moved, renamed or deleted while the name was typed: then nothing is written
    // anywhere (nothing is made at the study's path either), and the new work-up is removed again.
    m_bInfoRewritten = FALSE;
    const bool copied = vx::workup::CopyWorkupFiles(m_pFolders->first(), made.folder, false);
    if (!copied && vx::workup::IsStudyFolderAway(study)) {
        undo();
        EndDialog(kStudyFolderAway);
        return;
    }
    if (!copied)
        TellCannotWrite(this, IDS_WORKUP_NOT_COPIED, made.folder);
    if (!WriteWorkupInfo(made.folder, name) && vx::workup::IsStudyFolderAway(study)) {
        undo();
        EndDialog(kStudyFolderAway);
        return;
    }
    // The index is the new entry's place in the list and can differ from its number: 000, 001, 003
    // and the new 004 give index 3 and number 4.
    m_nChosenIndex = static_cast<int>(m_pFolders->size()) - 1;
    EndDialog(IDOK);
}

void CSelectWorkupDialog::OnRowRightClick(int row)
{
    if (!m_pFolders || row < 0 || row >= m_lcWorkups.GetItemCount())
        return;
    const int k = static_cast<int>(m_lcWorkups.GetItemData(row));
    if (k < 1 || k >= m_pFolders->size())
        return;
    if (!m_szLookOnlyRefusal.isEmpty()) {
        vx::ui::ShowMessageBox(this, m_szLookOnlyRefusal, Str(kWarningCaption), MB_OK | MB_ICONWARNING);
        return;
    }
    // The question names the work-up by its number, which after a gap in the numbering is not its place in the list.
    const int number = m_lcWorkups.GetItemText(row, 0).toInt();
    if (vx::ui::ShowMessageBox(this, QStringLiteral("%1%2 ?").arg(Str(kAskDeleteText)).arg(number), Str(kWarningCaption),
                               MB_YESNO)
        != IDYES)
        return;
    QString failed;
    if (!vx::workup::DeleteWorkup(*m_pFolders, k, failed))
        TellCannotWrite(this, IDS_WORKUP_NOT_RENAMED, failed, kErrorCaption, MB_ICONERROR);
    // The rows hold indexes into the list that DeleteWorkup was given, so they are built anew
    // whether or not the deletion went through.
    FillList();
}

BOOL CSelectWorkupDialog::OnCommand(UINT id, UINT code)
{
    if (id == kCreateNewId && code == BN_CLICKED) {
        OnCreateNewWorkup();
        return TRUE;
    }
    return CDialog::OnCommand(id, code);
}

BOOL CSelectWorkupDialog::OnNotify(UINT id, NMHDR* pNMHDR, LRESULT* pResult)
{
    if (id == kListId && pNMHDR && (pNMHDR->code == NM_CLICK || pNMHDR->code == NM_RCLICK)) {
        // A click beside the rows can bring an item of -1; both handlers turn that away
        // themselves.
        const int row = reinterpret_cast<NMITEMACTIVATE*>(pNMHDR)->iItem;
        if (pNMHDR->code == NM_CLICK)
            OnRowClick(row);
        else
            OnRowRightClick(row);
        if (pResult)
            *pResult = 0;
        return TRUE;
    }
    return CDialog::OnNotify(id, pNMHDR, pResult);
}

// m_szMessage must be set before the call; a later change of it shows only after another call.
void CWarnSwitchedPanDialog::ShowMessageText() { SetDlgItemText(6272, m_szMessage); }
