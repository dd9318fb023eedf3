// The main menu's commands and the update of every pop-up the window owns (the menu bar's and the menus tracked for
// it): the rules of vx::menu decide greying and check marks from the program's state; this file gathers that state
// and carries the commands out.
#include "mainwnd/VexaLumoraDlg.h"

#include "app/AboutDialog.h"
#include "app/CheckReadWriteAccessDialog.h"
#include "app/DAPSummaryDlg.h"
#include "app/DrawingHelpers.h"
#include "app/VexaLumoraApp.h"
#include "core/StudyFolderSafety.h"
#include "database/store/LookOnly.h"
#include "database/store/StudyDelete.h"
#include "database/ui/StudyListDlg.h"
#include "platform/Format.h"
#include "platform/ui/Feedback.h"
#include "platform/ui/UiConstants.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "screens/implant/vPanDialog.h"
#include "screens/twod/TwoDDialog.h"
#include "volume/WorkerThreadDicomRead.h"

#include <QDir>

namespace {

using namespace vx::menu;

constexpr UINT IDS_NO_PATIENT_DATA = 5820;
constexpr UINT IDS_DELETE_QUESTION = 5831;
constexpr UINT IDS_DELETE_FINAL_QUESTION = 5832;
constexpr UINT IDS_FINAL_WARNING = 6187;

// The cast gives null both when no screen is open and when the open one is of another class, so
// callers need only one test of the result.
CvPanDialog* ImplantScreenOf(CWndBase* screen) { return dynamic_cast<CvPanDialog*>(screen); }

// The patient and the folder, as both confirmations of a delete end.
QString DeleteSuffix(const QString& patientName, const QString& folder)
{
    // The suffix opens with a blank line, so it can be appended straight to a question. Native
    // separators are for the reader alone: the folder that is later deleted keeps its own
    // spelling.
    return QStringLiteral("\n\n(") + patientName + QStringLiteral(")\n") + QDir::toNativeSeparators(folder);
}

// Gives an item of `menu` (or of its sub-menus) a new text; a toolkit menu renames what it draws as well.
void SetItemText(CMenu* menu, UINT id, const QString& text) { menu->ModifyMenu(id, MF_BYCOMMAND | MF_STRING, id, text); }

} // namespace

// --- Pop-up update -----------------------------------------------------------------------------------------------------

vx::menu::MainMenuInputs CVexaLumoraDlg::GetMenuStateInputs() const
{
    // Takes one snapshot of the program's state, so that the items of a pop-up and of its
    // sub-menus are judged by the same values. Windows and screens that do not exist count as
    // closed, and their details stay at neutral values.
    MainMenuInputs in;
    in.volumeState = theApp.GetVolumeState();
    in.rotated = m_VolumeRotation.IsRotated() != 0;
    in.twoDOpen = m_pTwoDScreen != nullptr;
    in.twoDStudyKind = TwoDScreen() ? TwoDScreen()->m_nImageType : 0;
    in.exportCDOpen = m_pExportCDDlg != nullptr;
    in.reportOpen = m_pReportDlg != nullptr;
    in.studySelected = m_pStudyListDlg && !m_pStudyListDlg->GetSelectedStudyPath().isEmpty();
    // The first pointer that is set wins, in the order implant, MPR, TMJ, Ceph. The rules
    // therefore see a single open screen even if two pointers were set at once.
    in.screen = m_pImplantScreen ? OpenScreen::Implant
                : m_pMPRScreen   ? OpenScreen::MPR
                : m_pTMJScreen   ? OpenScreen::TMJ
                : m_pCephScreen  ? OpenScreen::Ceph
                                 : OpenScreen::None;
    in.zcfMode = m_bZcfMode != 0;
    in.zcfDisplay = !m_pDisplayMatrixZcf.Empty();
    in.panDisplay = !m_pDisplayMatrixPan.Empty();
    in.panWorker = m_pPanoWorker != nullptr;
    in.targets = m_nMenuTargets;
    const CvPanDialog* implant = ImplantScreenOf(m_pImplantScreen);
    // Marking counts only on an implant screen. With another screen open the cast gives null and
    // the flag stays false.
    in.markingMode = implant && implant->m_bNerveMarking;
    return in;
}

// Walks the pop-up by position and calls itself for each sub-menu with the same inputs. A leaf
// item is looked up by its command id, and an id the rules do not know keeps the state it already
// had.
void CVexaLumoraDlg::ApplyMenuRules(CMenu* popup, const MainMenuInputs& in)
{
    const int count = popup->GetMenuItemCount();
    for (int pos = 0; pos < count; ++pos) {
        if (CMenu* sub = popup->GetSubMenu(pos)) {
            ApplyMenuRules(sub, in);
            // An item that opens a sub-menu has no command id, so while nerves are being marked it
            // has to be greyed by its position.
            if (in.markingMode)
                popup->EnableMenuItem(static_cast<UINT>(pos), MF_BYPOSITION | MF_GRAYED);
            continue;
        }
        const UINT id = popup->GetMenuItemID(pos);
        // A separator reports id 0 and an item without a command reports -1; neither can be asked
        // for a rule.
        if (id == 0 || id == static_cast<UINT>(-1))
            continue;
        const MenuItemRule rule = MainMenuItemRule(id, in);
        if (!rule.known)
            continue;
        // The text first: a renamed item is made anew.
        if (id == ID_HIDE_STUDY_LIST)
            SetItemText(popup, id, vx::res::LoadString(StudyListMenuTextId(theApp.m_bStudyListHidden != 0)));
        // An item the window has no handler for stays greyed whatever the rules allow.
        const bool enabled = rule.enabled && IsCommandHandled(id);
        // Both states are written out, enabled as well as greyed, so an item greyed at an earlier
        // opening comes back when the rules allow it again. The check mark below works the same
        // way.
        popup->EnableMenuItem(id, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
        popup->CheckMenuItem(id, MF_BYCOMMAND | (rule.checked ? MF_CHECKED : MF_UNCHECKED));
    }
}

// Runs just before a pop-up is shown. The general item update comes first and the menu rules after
// it, so for an id both know the rules have the last word. OnMenuExInitPopup runs last and so
// meets the items in their final state.
void CVexaLumoraDlg::OnInitMenuPopup(CMenu* popup, UINT index, BOOL sysMenu)
{
    // The window's own system menu, and a call without a menu, carry none of these commands and go
    // to the base class.
    if (!popup || sysMenu) {
        CDialogEx::OnInitMenuPopup(popup, index, sysMenu);
        return;
    }
    UpdatePopupItems(popup, FALSE);
    // The first opening of File takes "&New Patient" and the separator after it out, once.
    CMenu* file = m_MainMenu.GetSubMenu(0);
    // The underlying Qt menus are compared because the two CMenu pointers need not be the same
    // object. The test of item 0 is what makes this happen once: after the removal another item
    // stands first.
    if (file && file->GetQMenu() == popup->GetQMenu() && popup->GetMenuItemID(0) == ID_NEW_PATIENT) {
        CMenuEx* ex = CMenuEx::FromMenu(popup->GetQMenu());
        // Position 0 is deleted twice on purpose. Once "New Patient" is gone, its separator has
        // moved up to position 0.
        for (int i = 0; i < 2; ++i) {
            if (ex)
                ex->DeleteMenu(0, MF_BYPOSITION);
            else
                popup->DeleteMenu(0, MF_BYPOSITION);
        }
        DrawMenuBar();
    }
    // The state is read after the removal above, and the rules then walk the items that are left.
    const MainMenuInputs in = GetMenuStateInputs();
    ApplyMenuRules(popup, in);
    // In marking mode the opening of a menu also makes the implant screen blink its marking
    // instructions, as a hint why the items are grey.
    if (in.markingMode)
        if (CvPanDialog* implant = ImplantScreenOf(m_pImplantScreen))
            implant->BlinkMarkingInstructions(true);
    OnMenuExInitPopup(this, popup, index, sysMenu);
}

// --- Commands ----------------------------------------------------------------------------------------------------------

int CVexaLumoraDlg::MenuCommandState(UINT id) const
{
    // Answers 1 for an id this window's menu takes and -1 for an id this function knows nothing
    // about. A command added to OnMenuCommand or to the screen commands needs its id here too.
    switch (id) {
    case ID_ABOUT:
    case ID_CHECK_ACCESS:
    case ID_HIDE_STUDY_LIST:
    case ID_DELETE_STUDY:
    case ID_SHOW_DAP_SUMMARY:
    case ID_VIEW_MANUAL:
    case ID_IMPORT_STUDY:
    case ID_NEW_PATIENT:
    case ID_ACQUIRE_NEW_SCAN:
    case ID_RECONSTRUCT:
    case ID_PREVIEW_SCREEN:
    case ID_SELECT_MANDIBLE:
    case ID_SELECT_MAXILLA:
    case ID_MPR_SCREEN:
    case vx::menu::ID_TMJ_SCREEN: return 1;
    case vx::menu::ID_EXPORT_ROTATED: return 1;
    case vx::menu::ID_EXPORT_ORIGINAL: return 1;
    case vx::menu::ID_EXPORT_CD: return 1;
    default: return -1;
    }
}

// Carries out a menu command and returns TRUE when it was taken. Ids not listed here go on to
// HandleScreenCommand, whose answer is passed back unchanged.
BOOL CVexaLumoraDlg::OnMenuCommand(UINT id)
{
    switch (id) {
    case ID_ABOUT: OnAbout(); return TRUE;
    case ID_CHECK_ACCESS: OnCheckAccess(); return TRUE;
    case ID_HIDE_STUDY_LIST: OnHideStudyList(); return TRUE;
    case ID_DELETE_STUDY: OnDeleteStudy(); return TRUE;
    case ID_SHOW_DAP_SUMMARY: OnShowDAPSummary(); return TRUE;
    case ID_VIEW_MANUAL: OnViewQuickstartManual(); return TRUE;
    case ID_IMPORT_STUDY: OnImportStudy(); return TRUE;
    case vx::menu::ID_EXPORT_ROTATED: OnExportRotatedStudy(); return TRUE;
    case vx::menu::ID_EXPORT_ORIGINAL: OnExportOriginalStudy(); return TRUE;
    case vx::menu::ID_EXPORT_CD: OnCreateExportCD(); return TRUE;
    // These three are accepted but do no work of their own. Returning TRUE still marks them as
    // handled, so they are not passed on to the screen commands.
    case ID_NEW_PATIENT:
    case ID_ACQUIRE_NEW_SCAN:
    case ID_RECONSTRUCT: NoOperation(); return TRUE;
    default: return HandleScreenCommand(id);
    }
}

void CVexaLumoraDlg::OnAbout()
{
    CAboutDialog dlg(this);
    dlg.DoModal();
}

void CVexaLumoraDlg::OnCheckAccess()
{
    // A missing study list and a list without a selection both give an empty path, so a single
    // test covers both cases.
    const QString selected = m_pStudyListDlg ? m_pStudyListDlg->GetSelectedStudyPath() : QString();
    if (selected.isEmpty()) {
        theApp.MessageBoxFromIds(this, IDS_NO_PATIENT_DATA, IDS_INFORMATION_CAPTION, MB_OK | MB_ICONINFORMATION);
        return;
    }
    // A 2D study is selected as its file: the test runs in the file's folder.
    CCheckReadWriteAccessDialog dlg(this);
    // The path has to be set before DoModal, which returns only when the dialog is closed.
    dlg.m_szProbePath = vx::store::StudyFolderOfSelection(selected);
    dlg.DoModal();
}

// Brings the study list and the patient name in line with the stored flag without changing it, so
// it can be called at any time and repeated without effect.
void CVexaLumoraDlg::ApplyStudyListVisibility()
{
    const bool hidden = theApp.m_bStudyListHidden != 0;
    if (m_pStudyListDlg)
        m_pStudyListDlg->ShowWindow(hidden ? SW_HIDE : SW_SHOW);
    if (QWidget* name = theApp.m_pPatientNameText.GetSafeHwnd())
        name->setVisible(!hidden);
}

void CVexaLumoraDlg::OnHideStudyList()
{
    // The flag is turned over first because both calls below read it: one to show or hide the
    // list, the other to choose the menu text.
    theApp.m_bStudyListHidden = theApp.m_bStudyListHidden ? 0 : 1;
    ApplyStudyListVisibility();
    UpdateStudyListMenuText();
    // The list's area shows the hidden-list notice instead.
    Invalidate(FALSE);
}

// Renames the item at once in the sub-menu at position 1 of the menu bar. ApplyMenuRules sets the
// same text again whenever the menu opens, so the two have to use the same text id function.
void CVexaLumoraDlg::UpdateStudyListMenuText()
{
    CMenu* tools = m_MainMenu.GetSubMenu(1);
    if (!tools)
        return;
    SetItemText(tools, ID_HIDE_STUDY_LIST, vx::res::LoadString(StudyListMenuTextId(theApp.m_bStudyListHidden != 0)));
    DrawMenuBar();
}

// Deletes the selected study after two confirmations. The order is: check the folder against the
// image root, ask twice, unload the study if it is the loaded one, then delete and report. Any
// answer other than Yes ends it before anything is changed.
void CVexaLumoraDlg::OnDeleteStudy()
{
    const QString selected = m_pStudyListDlg ? m_pStudyListDlg->GetSelectedStudyPath() : QString();
    if (selected.isEmpty())
        return;
    const QString folder = vx::store::StudyFolderOfSelection(selected);
    const QString root = theApp.m_szImageRoot;
    // The folder is checked before the user is asked, so nobody confirms a delete that would then
    // be refused. DeleteStudyFolder receives the same root and can still report a folder outside
    // it.
    if (!IsPathBelowRoot(folder, root)) {
        theApp.MessageBoxWithCaptionId(this,
                                       vx::res::LoadString(IDS_STUDY_DELETE_OUTSIDE_ROOT) + QStringLiteral("\n\n") +
                                           QDir::toNativeSeparators(folder),
                                       IDS_ERROR_CAPTION, MB_OK | MB_ICONERROR);
        return;
    }
    const QString suffix = DeleteSuffix(m_pStudyListDlg->GetSelectedPatientName(), folder);
    // The second button, No, is the default in both questions, so pressing Enter by habit does not
    // delete a study.
    const UINT ask = MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2;
    if (theApp.MessageBoxWithCaptionId(this, vx::res::LoadString(IDS_DELETE_QUESTION) + suffix, IDS_WARNING_CAPTION,
                                       ask) != IDYES)
        return;
    if (theApp.MessageBoxWithCaptionId(this,
                                       vx::res::LoadString(IDS_FINAL_WARNING) + QStringLiteral("\n\n") +
                                           vx::res::LoadString(IDS_DELETE_FINAL_QUESTION) + suffix,
                                       IDS_WARNING_CAPTION, ask) != IDYES)
        return;

    // The loaded study goes first: nothing of it may stay open in the folder.
    if (!theApp.m_szStudyFolder.isEmpty() && (QDir::cleanPath(selected) == QDir::cleanPath(theApp.m_szStudyFolder) ||
                                              QDir::cleanPath(folder) == QDir::cleanPath(theApp.m_szStudyFolder))) {
        // The selection and its folder are both compared because a 2D study is selected as a file.
        // cleanPath makes spellings such as "a/b/" and "a/./b" equal. The loader is stopped before
        // the dataset is unloaded. This happens ahead of the delete, so a delete that then fails
        // leaves the study unloaded.
        StopRawDataLoader();
        UnloadDataset(FALSE);
        ReleaseStudyWorkup();
        // Nothing names the deleted study any more.
        theApp.m_szStudyFolder.clear();
        theApp.m_pFolderText.SetWindowText(QString());
        theApp.m_pPatientNameText.SetWindowText(QString());
    }

    CWaitCursor wait;
    const vx::store::StudyDeleteResult result = vx::store::DeleteStudyFolder(folder, root);
    switch (result.status) {
    // Success shows no message; each of the other results has its own.
    case vx::store::StudyDeleteStatus::Deleted: break;
    case vx::store::StudyDeleteStatus::OutsideImageRoot:
        theApp.MessageBoxWithCaptionId(this,
                                       vx::res::LoadString(IDS_STUDY_DELETE_OUTSIDE_ROOT) + QStringLiteral("\n\n") +
                                           QDir::toNativeSeparators(folder),
                                       IDS_ERROR_CAPTION, MB_OK | MB_ICONERROR);
        break;
    case vx::store::StudyDeleteStatus::NotRemoved:
        theApp.MessageBoxWithCaptionId(this,
                                       vx::res::LoadString(IDS_STUDY_DELETE_FAILED) + QStringLiteral("\n\n") +
                                           QDir::toNativeSeparators(folder),
                                       IDS_ERROR_CAPTION, MB_OK | MB_ICONERROR);
        break;
    // Three texts are possible here. A lock file with an error set is reported as unreadable,
    // together with its details. Otherwise the holder is named, or described by a substitute text
    // when the lock gives no name.
    case vx::store::StudyDeleteStatus::InUse:
        theApp.MessageBoxWithCaptionId(
            this,
            result.lock.error != 0
                ? vx::Format(vx::res::LoadString(IDS_STUDY_DELETE_LOCK_UNREADABLE), vx::workup::LockFileText(result.lock))
                : vx::Format(vx::res::LoadString(IDS_STUDY_DELETE_IN_USE),
                             result.holder.isEmpty() ? vx::workup::UnnamedHolderText(result.lock) : result.holder),
            IDS_ERROR_CAPTION, MB_OK | MB_ICONERROR);
        break;
    case vx::store::StudyDeleteStatus::MessageNotWritten:
        theApp.MessageBoxFromIds(this, IDS_STUDY_DELETE_NOT_ANNOUNCED, IDS_ERROR_CAPTION, MB_OK | MB_ICONERROR);
        break;
    }
}

void CVexaLumoraDlg::OnShowDAPSummary()
{
    const QString selected = m_pStudyListDlg ? m_pStudyListDlg->GetSelectedStudyPath() : QString();
    if (selected.isEmpty())
        return;
    const int kind = m_pStudyListDlg->m_nSelectedDataType;
    // A reader for this study alone: the loaded study's slice table stays as it is.
    CWorkerThreadDicomRead reader;
    reader.m_bFillAppSliceTable = false;
    reader.m_bShowLoadPreview = false;
    // Kinds 0 and 2 are read from the selected path itself as one file. For the other kinds the
    // selection is treated as a folder, and the headers are read from the first file found in it.
    if (kind != 0 && kind != 2) {
        QStringList files;
        CWorkerThreadDicomRead::ListDICOMFiles(selected, true, files);
        CStudyInfo info;
        reader.m_szStudyFolder = selected;
        // With no DICOM file found the selection itself is tried, so the reader is not handed an
        // empty name.
        reader.m_szCurrentFile = files.isEmpty() ? selected : files.first();
        reader.LoadDICOMHeaders(&info, false, true);
    } else {
        std::vector<CRawDataInfo> list;
        reader.IsValidDICOMFileAndFillInfo(selected, list);
    }
    CDAPSummaryDlg dlg(this);
    dlg.SetPatientName(reader.m_csPatientName, reader.m_csCharacterSet);
    dlg.SetPatientId(reader.m_csPatientId);
    dlg.SetModality(kind);
    dlg.m_dtScanDate = DateFromYYYYMMDD(reader.m_csStudyDate);
    dlg.SetStudyValues(reader.m_DAPValues);
    dlg.DoModal();
}

// Gives 2 for implant, 3 for TMJ, 4 for MPR and 1 for everything else. An open Ceph screen
// therefore also gives 1.
int CVexaLumoraDlg::GetActiveScreenKind() const
{
    return m_pImplantScreen ? 2 : m_pTMJScreen ? 3 : m_pMPRScreen ? 4 : 1;
}

// The number of sections follows the layout: 3x1 gives 3, 7x3 gives 21 and any other layout 10.
// Without an implant screen the answer is 0.
int CVexaLumoraDlg::GetImplantSectionCount() const
{
    const CvPanDialog* implant = ImplantScreenOf(m_pImplantScreen);
    if (!implant)
        return 0;
    if (implant->m_bLayout3x1)
        return 3;
    if (implant->m_bLayout7x3)
        return 21;
    return 10;
}
