/*
 * Loads the stored settings into the dialog's controls, keeps them as a baseline, and on OK writes
 * the controls back and works out whether a restart is needed. OnInitDialog takes the baseline and
 * fills the controls; OnCommand routes clicks and selection changes to the handlers, which edit
 * only the controls or members, apart from the rescan request, which is written at once. OnOK
 * validates first, then stores each group in turn, reporting a failed image root, "Fast system" or
 * character write without stopping. Only changes that were really stored can raise the restart
 * result.
 */
#include "app/SetupDialog.h"

#include "app/VexaLumoraApp.h"
#include "core/IBXFile.h"
#include "core/KORLog.h"
#include "core/RegistrySettings.h"
#include "core/StudyStateItem.h"
#include "platform/Places.h"
#include "platform/SharedFolders.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"

#include <algorithm>
#include <array>

namespace {

constexpr int IDC_BROWSE_EXPORT = 5027;
constexpr int IDC_BROWSE_ROOT = 5028;
constexpr int IDC_PN_SINGLE_BYTE = 5040;
constexpr int IDC_PN_IDEOGRAPHIC = 5041;
constexpr int IDC_PN_PHONETIC = 5042;
constexpr int IDC_FAST_SYSTEM = 5043;
constexpr int IDC_INCREASE = 5014;
constexpr int IDC_DECREASE = 5015;
constexpr int IDC_EXPORT_FOLDER = 5196;
constexpr int IDC_IMAGE_ROOT = 5246;
constexpr int IDC_PRIORITY_LIST = 5294;
constexpr int IDC_CHARACTER_SET = 6274;
constexpr int IDC_RESCAN = 6307;
constexpr int IDC_PACS_GROUP = 6316;
constexpr int IDC_AUTO_SEND = 6317;
constexpr int IDC_ROTATED_NEW_STUDY = 6329;

// The three person-name component kinds by group index: single-byte, ideographic, phonetic.
constexpr UINT kGroupTextIds[3] = {IDS_PN_GROUP_SINGLE_BYTE, IDS_PN_GROUP_IDEOGRAPHIC, IDS_PN_GROUP_PHONETIC};

const QString kDefaults = QStringLiteral("Defaults");

// Whether the character-set box shows the UTF-8 entry.
bool IsUtf8Chosen(const CComboBox& box)
{
    // A box without a selection gives a negative index and counts as not UTF-8. The entry is
    // recognised by its text, so its position in the box does not matter here.
    const int selection = box.GetCurSel();
    return selection >= 0 && box.GetLBText(selection) == vx::res::LoadString(IDS_UTF8);
}

} // namespace

CSetupDialog::CSetupDialog(QWidget* parent) : CDialog(5495, parent) {}

CSetupDialog::~CSetupDialog() = default;

int CSetupDialog::BrowseForFolder(QString& path, BOOL forImageRoot, BOOL forInstall, BOOL forMedium, BOOL forExport,
                                  QWidget* owner)
{
    UINT titleId = 0;
    // The order of these tests decides the title when several flags are set: with both forInstall
    // and forImageRoot, the installation title is used.
    if (forInstall)
        titleId = IDS_SELECT_INSTALL_FOLDER;
    else if (forImageRoot)
        titleId = IDS_SELECT_IMAGE_ROOT;
    else if (forMedium)
        titleId = IDS_SELECT_MEDIUM_FOLDER;
    else if (forExport)
        titleId = IDS_SELECT_EXPORT_FOLDER;
    if (!titleId)
        return IDCANCEL;
    // Without an owner the dialog itself is the picker's parent, which is what both Browse
    // handlers rely on.
    return BrowseForFolderWithSelection(path, vx::res::LoadString(titleId), owner ? owner : this) ? IDOK : IDCANCEL;
}

BOOL CSetupDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetTopMost(TRUE);

    m_szImageRoot = theApp.m_szImageRoot;
    CheckDlgButton(IDC_ROTATED_NEW_STUDY, theApp.m_bRotatedVolumeNewStudy ? BST_CHECKED : BST_UNCHECKED);
    // The state comes from the public member, not from the profile, so a value set before the
    // dialog is shown appears here.
    CheckDlgButton(IDC_AUTO_SEND, m_szAutoSend == QStringLiteral("1") ? BST_CHECKED : BST_UNCHECKED);

    // The second argument is the default for a missing entry; it is a Windows path, so it is first
    // mapped to this platform.
    m_szExportFolder = theApp.GetProfileString(kDefaults, QStringLiteral("DICOM Export Folder"),
                                               vx::Places::MapWindowsPath(QStringLiteral("C:\\DICOM Exports")));
    SetDlgItemText(IDC_EXPORT_FOLDER, m_szExportFolder);

    InitCharacterSetControls();

    // Cleared before the read so that a flag from an earlier showing of the dialog cannot survive
    // when the registry has no value.
    m_nFastComputerAtStart = 0;
    ReadRegistryInt(HKEY_LOCAL_MACHINE, QString::fromUtf16(kFastComputerKey), QString::fromUtf16(kFastComputerValue),
                    m_nFastComputerAtStart);
    CheckDlgButton(IDC_FAST_SYSTEM, m_nFastComputerAtStart != 0 ? BST_CHECKED : BST_UNCHECKED);

    SetDlgItemText(IDC_IMAGE_ROOT, m_szImageRoot);

    // With a temporary image root these controls are locked. They keep the values set above, so
    // OnOK sees no difference and stores neither the root nor the "Fast system" flag.
    if (theApp.m_bTempImageRoot) {
        for (int id : {IDC_BROWSE_ROOT, IDC_IMAGE_ROOT, IDC_RESCAN, IDC_FAST_SYSTEM})
            GetDlgItem(id)->EnableWindow(FALSE);
    }
    GetDlgItem(IDC_PACS_GROUP)->EnableWindow(FALSE);
    // The box cannot be changed by the user, so OnOK writes back the state it was given above.
    GetDlgItem(IDC_AUTO_SEND)->EnableWindow(FALSE);
    return TRUE;
}

void CSetupDialog::InitCharacterSetControls()
{
    // SaveCharacterSettings compares against this snapshot, so it must be taken before the
    // controls are filled and stay unchanged while the dialog is open.
    m_CharsetAtStart = ReadDicomCharsetSettingsUncached();

    m_cbCharacterSet.Attach(GetDlgItemWidget(IDC_CHARACTER_SET));
    m_cbCharacterSet.ResetContent();
    m_cbCharacterSet.AddString(vx::res::LoadString(IDS_LATIN1));
    m_cbCharacterSet.AddString(vx::res::LoadString(IDS_UTF8));
    // The index follows the order of the two AddString calls above. A stored name other than UTF-8
    // shows as Latin-1, and OK then stores the Latin-1 name.
    m_cbCharacterSet.SetCurSel(m_CharsetAtStart.strRepertoireName == GetUTF8RepertoireName() ? 1 : 0);

    // Ascending priority; equal priorities put phonetic before ideographic before single-byte.
    std::array<int, 3> groups{2, 1, 0};
    // The sort is stable, so the starting order 2, 1, 0 settles ties. Stored priorities 0, 2, 1
    // for groups 0, 1, 2 list as groups 0, 2, 1; priorities 0, 0, 0 list as 2, 1, 0.
    std::stable_sort(groups.begin(), groups.end(),
                     [&](int a, int b) { return m_CharsetAtStart.nPriority[a] < m_CharsetAtStart.nPriority[b]; });
    m_lbPriority.Attach(GetDlgItemWidget(IDC_PRIORITY_LIST));
    m_lbPriority.ResetContent();
    for (int group : groups) {
        const int index = m_lbPriority.AddString(vx::res::LoadString(kGroupTextIds[group]));
        // The group index travels with the item, so saving can tell the groups apart whatever the
        // display text or the order of the list.
        m_lbPriority.SetItemData(index, static_cast<DWORD_PTR>(group));
    }

    CheckDlgButton(IDC_PN_SINGLE_BYTE, m_CharsetAtStart.bAvailable[0] ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_PN_IDEOGRAPHIC, m_CharsetAtStart.bAvailable[1] ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_PN_PHONETIC, m_CharsetAtStart.bAvailable[2] ? BST_CHECKED : BST_UNCHECKED);
    // Both rules run last because they read the finished controls; the combo box rule may also
    // overwrite the three check boxes just set.
    ApplyListBoxRule();
    ApplyComboBoxRule();
}

void CSetupDialog::ApplyListBoxRule()
{
    // The list has three items, 0 to 2. The top one cannot go up, the bottom one cannot go down,
    // and with no selection (a negative index) both buttons are off.
    const int selection = m_lbPriority.GetCurSel();
    GetDlgItem(IDC_INCREASE)->EnableWindow(selection == 1 || selection == 2);
    GetDlgItem(IDC_DECREASE)->EnableWindow(selection == 0 || selection == 1);
}

void CSetupDialog::ApplyComboBoxRule()
{
    const bool utf8 = IsUtf8Chosen(m_cbCharacterSet);
    for (int id : {IDC_PN_SINGLE_BYTE, IDC_PN_IDEOGRAPHIC, IDC_PN_PHONETIC})
        GetDlgItem(id)->EnableWindow(utf8);
    // Without UTF-8 only the single-byte group stays available. The previous ticks are not
    // remembered: going to Latin-1 and back to UTF-8 leaves just the single-byte box ticked. The
    // forced states are also what OK stores.
    if (!utf8) {
        CheckDlgButton(IDC_PN_SINGLE_BYTE, BST_CHECKED);
        CheckDlgButton(IDC_PN_IDEOGRAPHIC, BST_UNCHECKED);
        CheckDlgButton(IDC_PN_PHONETIC, BST_UNCHECKED);
    }
}

BOOL CSetupDialog::OnCommand(UINT id, UINT code)
{
    // A control listed here is fully handled: its other notification codes also return TRUE and do
    // not reach the base class.
    switch (id) {
    case IDC_BROWSE_ROOT:
        if (code == BN_CLICKED)
            OnBrowseImageRoot();
        return TRUE;
    case IDC_BROWSE_EXPORT:
        if (code == BN_CLICKED)
            OnBrowseExportFolder();
        return TRUE;
    case IDC_RESCAN:
        if (code == BN_CLICKED)
            OnRescan();
        return TRUE;
    case IDC_INCREASE:
        if (code == BN_CLICKED)
            OnMovePriority(-1);
        return TRUE;
    case IDC_DECREASE:
        if (code == BN_CLICKED)
            OnMovePriority(1);
        return TRUE;
    case IDC_PRIORITY_LIST:
        if (code == LBN_SELCHANGE)
            ApplyListBoxRule();
        return TRUE;
    case IDC_CHARACTER_SET:
        if (code == CBN_SELCHANGE)
            ApplyComboBoxRule();
        return TRUE;
    default: return CDialog::OnCommand(id, code);
    }
}

void CSetupDialog::OnBrowseImageRoot()
{
    // Taking the edit's text first makes a typed folder the picker's starting point. Cancelling
    // leaves the string alone, so the same text goes back into the edit. The program's own root
    // changes only in OnOK.
    m_szImageRoot = GetDlgItemText(IDC_IMAGE_ROOT);
    BrowseForFolder(m_szImageRoot, TRUE, FALSE, FALSE, FALSE, nullptr);
    SetDlgItemText(IDC_IMAGE_ROOT, m_szImageRoot);
}

void CSetupDialog::OnBrowseExportFolder()
{
    m_szExportFolder = GetDlgItemText(IDC_EXPORT_FOLDER);
    BrowseForFolder(m_szExportFolder, FALSE, FALSE, FALSE, TRUE, nullptr);
    SetDlgItemText(IDC_EXPORT_FOLDER, m_szExportFolder);
}

void CSetupDialog::OnRescan()
{
    // The root in use, not the edit's text: the observers of that root rebuild its patient list.
    const QString root = theApp.m_szImageRoot;
    RescanItem item(root);
    if (!item.Write()) {
        LogError(u"CSetupDialog::OnRescan cannot write the rescan message to %s", root);
        theApp.MessageBoxFromIds(this, IDS_RESCAN_NOT_WRITTEN, IDS_ERROR_CAPTION, MB_OK | MB_ICONERROR);
        return;
    }
    // The button stays off while the message is open, so a second rescan cannot be requested from
    // it meanwhile.
    GetDlgItem(IDC_RESCAN)->EnableWindow(FALSE);
    theApp.MessageBoxFromIds(this, IDS_RESCAN_STARTED, IDS_INFORMATION_CAPTION, MB_OK | MB_ICONINFORMATION);
    GetDlgItem(IDC_RESCAN)->EnableWindow(TRUE);
}

void CSetupDialog::OnMovePriority(int step)
{
    const int from = m_lbPriority.GetCurSel();
    const int to = from + step;
    // Nothing selected, or a step past either end, leaves the list as it is.
    if (from < 0 || to < 0 || to >= m_lbPriority.GetCount())
        return;
    // Text and group must be read before the item is deleted. The target index needs no correction
    // after the deletion: moving A down in A, B, C leaves B, C, and inserting at 1 gives B, A, C.
    const QString text = m_lbPriority.GetText(from);
    const DWORD_PTR group = m_lbPriority.GetItemData(from);
    m_lbPriority.DeleteString(from);
    m_lbPriority.InsertString(to, text);
    m_lbPriority.SetItemData(to, group);
    m_lbPriority.SetCurSel(to);
    // The selection moved with the item, so the two buttons are set again for its new position.
    ApplyListBoxRule();
}

BOOL CSetupDialog::SaveCharacterSettings(BOOL& changed)
{
    changed = FALSE;
    BOOL allWritten = TRUE;
    // A value counts as changed only when it reached the registry: a value that was not stored changes nothing at the
    // next start.
    auto store = [&](bool differs, BOOL written) {
        if (!written)
            allWritten = FALSE;
        else if (differs)
            changed = TRUE;
    };

    const QString repertoire = IsUtf8Chosen(m_cbCharacterSet) ? GetUTF8RepertoireName() : GetLatin1RepertoireName();
    // The setter runs as an argument, before store looks at the result. Each setting is therefore
    // written even when it is unchanged or an earlier write failed.
    store(repertoire != m_CharsetAtStart.strRepertoireName, SetDicomCharacterRepertoireName(repertoire));

    // Starts from the stored priorities so that a group absent from the list keeps its value.
    int priority[3] = {m_CharsetAtStart.nPriority[0], m_CharsetAtStart.nPriority[1], m_CharsetAtStart.nPriority[2]};
    for (int position = 0; position < m_lbPriority.GetCount(); ++position) {
        const DWORD_PTR group = m_lbPriority.GetItemData(position);
        // The item data is unsigned, so this one test also rejects a negative marker and keeps the
        // index inside the array. The list order phonetic, single-byte, ideographic gives
        // priority[2] = 0, priority[0] = 1 and priority[1] = 2.
        if (group < 3)
            priority[group] = position;
    }
    store(priority[0] != m_CharsetAtStart.nPriority[0], SetPNSingleBytePriority(priority[0]));
    store(priority[1] != m_CharsetAtStart.nPriority[1], SetPNIdeographicPriority(priority[1]));
    store(priority[2] != m_CharsetAtStart.nPriority[2], SetPNPhoneticPriority(priority[2]));

    const BOOL available[3] = {IsDlgButtonChecked(IDC_PN_SINGLE_BYTE) == BST_CHECKED,
                               IsDlgButtonChecked(IDC_PN_IDEOGRAPHIC) == BST_CHECKED,
                               IsDlgButtonChecked(IDC_PN_PHONETIC) == BST_CHECKED};
    // The stored flag is reduced to true or false first, so a nonzero value other than 1 does not
    // count as a change.
    store(available[0] != (m_CharsetAtStart.bAvailable[0] != FALSE), SetPNSingleByteAvailable(available[0]));
    store(available[1] != (m_CharsetAtStart.bAvailable[1] != FALSE), SetPNIdeographicAvailable(available[1]));
    store(available[2] != (m_CharsetAtStart.bAvailable[2] != FALSE), SetPNPhoneticAvailable(available[2]));
    return allWritten;
}

void CSetupDialog::OnOK()
{
    m_szImageRoot = GetDlgItemText(IDC_IMAGE_ROOT);
    // At least one name group must stay available. The test comes before the first write, so a
    // refused OK stores nothing and leaves the dialog open.
    if (IsDlgButtonChecked(IDC_PN_SINGLE_BYTE) != BST_CHECKED && IsDlgButtonChecked(IDC_PN_IDEOGRAPHIC) != BST_CHECKED &&
        IsDlgButtonChecked(IDC_PN_PHONETIC) != BST_CHECKED) {
        theApp.MessageBoxFromIds(this, IDS_PN_SELECT_ONE, IDS_INFORMATION_CAPTION, MB_OK);
        return;
    }
    auto writeProfile = [](const QString& entry, const QString& value) {
        return theApp.WriteProfileString(kDefaults, entry, value);
    };
    bool restart = false;

    m_szAutoSend = IsDlgButtonChecked(IDC_AUTO_SEND) == BST_CHECKED ? QStringLiteral("1") : QStringLiteral("0");
    writeProfile(QStringLiteral("AutoSend"), m_szAutoSend);

    // The export folder as the edit shows it, typed or browsed; an emptied edit keeps the folder.
    if (const QString typed = GetDlgItemText(IDC_EXPORT_FOLDER); !typed.isEmpty())
        m_szExportFolder = typed;
    writeProfile(QStringLiteral("DICOM Export Folder"), m_szExportFolder);

    // An emptied edit keeps the current root. The program's own root is replaced only after the
    // profile took the new one; if that write fails, the old root stays in use and this step asks
    // for no restart.
    if (!m_szImageRoot.isEmpty() && m_szImageRoot != theApp.m_szImageRoot) {
        if (writeProfile(QStringLiteral("Image Root Folder"), m_szImageRoot)) {
            theApp.m_szImageRoot = m_szImageRoot;
            vx::AddSharedRoot(m_szImageRoot);
            restart = true;
        } else {
            LogError(u"CSetupDialog::OnOK cannot store the image root %s", m_szImageRoot);
            theApp.MessageBoxFromIds(this, IDS_IMAGE_ROOT_NOT_STORED, IDS_ERROR_CAPTION, MB_OK | MB_ICONERROR);
        }
    }

    const BOOL rotated = IsDlgButtonChecked(IDC_ROTATED_NEW_STUDY) == BST_CHECKED;
    // This option applies to the running program at once, so it never sets the restart flag.
    if (rotated != (theApp.m_bRotatedVolumeNewStudy != FALSE)) {
        theApp.WriteProfileInt(kDefaults, QStringLiteral("RotatedVolumeNewStudy"), rotated);
        theApp.m_bRotatedVolumeNewStudy = rotated;
    }

    const int fast = IsDlgButtonChecked(IDC_FAST_SYSTEM) == BST_CHECKED ? 1 : 0;
    // Both sides are reduced to 0 or 1: a stored 5 with the box still ticked compares 1 with 1,
    // and the registry keeps its 5.
    if (fast != (m_nFastComputerAtStart != 0 ? 1 : 0)) {
        // The machine-wide key needs administrator rights: a flag that was not stored changes nothing at a restart.
        if (WriteRegistryInt(HKEY_LOCAL_MACHINE, QString::fromUtf16(kFastComputerKey),
                             QString::fromUtf16(kFastComputerValue), fast)) {
            restart = true;
        } else {
            LogError(u"CSetupDialog::OnOK cannot store FastComputer=%d for this machine", fast);
            theApp.MessageBoxFromIds(this, IDS_FAST_SYSTEM_NOT_STORED, IDS_ERROR_CAPTION, MB_OK | MB_ICONERROR);
        }
    }

    BOOL charsetChanged = FALSE;
    // A failure here does not cancel the rest. If the repertoire was stored but a priority was
    // not, the error is shown and charsetChanged can still be TRUE, so the restart is requested
    // for the part that was stored.
    if (!SaveCharacterSettings(charsetChanged)) {
        LogError(u"CSetupDialog::OnOK cannot store all DICOM character settings");
        theApp.MessageBoxFromIds(this, IDS_CHARSET_NOT_STORED, IDS_ERROR_CAPTION, MB_OK | MB_ICONERROR);
    }
    if (charsetChanged)
        restart = true;

    if (restart) {
        theApp.MessageBoxFromIds(this, IDS_RESTART, IDS_INFORMATION_CAPTION, MB_OK);
        EndDialog(static_cast<int>(IDSETUP_RESTART));
        return;
    }
    EndDialog(IDOK);
}
