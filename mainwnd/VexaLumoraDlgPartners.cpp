// The main window's partner programs and plug-ins: the Tools > Plug_ins submenu and the plug-in starts, the volume
// handed to the 3D partner program in shared memory, the programs started after the viewer's exit (the Dolphin 3D,
// InVivoDental and 3DMD hand-offs) and Send to Remote.
//
// Partner program paths come from the machine settings (HKEY_LOCAL_MACHINE, written by the administrator): the value
// "AppPath" of each partner's key. A path is used only when it is absolute and names an executable file; every
// program is started with an argument list, never through a shell, and the confirmation before the viewer closes
// names the program's path. The per-user values the partners read themselves ("LastFolderLocation", "OutputPath")
// are written to HKEY_CURRENT_USER as before.
#include "mainwnd/VexaLumoraDlg.h"

#include "app/VexaLumoraApp.h"
#include "core/DataHandOff.h"
#include "core/KORApp.h"
#include "core/KORLog.h"
#include "core/RegistrySettings.h"
#include "core/VersionNumber.h"
#include "database/ui/StudyListDlg.h"
#include "platform/Format.h"
#include "platform/Places.h"
#include "platform/Process.h"
#include "platform/SharedMemory.h"
#include "platform/Sync.h"
#include "platform/ui/Feedback.h"
#include "resources/StringTable.h"
#include "screens/mpr/vMPRDialog.h"

#include <QFile>

namespace {

// Texts of the string table used here.
constexpr UINT IDS_NO_PLUGIN_INSTALLED = 5708;
// Shown as the text when a placeholder entry of the plug-in table is chosen.
constexpr UINT IDS_PLUGIN_CONTACT = 5794;
constexpr UINT IDS_INFO_CAPTION = 5764;
constexpr UINT IDS_WARN_CAPTION = 5776;
constexpr UINT IDS_ERR_CAPTION = 5777;
constexpr UINT IDS_PRODUCT_CAPTION = 5780;
constexpr UINT IDS_NO_VOLUME = 5711;
// Used as a caption, both when no volume is loaded and when the volume has too many slices.
constexpr UINT IDS_CANNOT_START_KIRO = 5704;
constexpr UINT IDS_KIRO_NO_MEMORY = 5709;
constexpr UINT IDS_KIRO_SHUT_DOWN = 5751;
// A format text that takes the volume's slice count first and the permitted maximum second.
constexpr UINT IDS_KIRO_TOO_MANY = 5795;
constexpr UINT IDS_KIRO_STILL_USING = 5796;
constexpr UINT IDS_KIRO_NOT_FOUND = 5833;
constexpr UINT IDS_KIRO_NOT_FOUND_CAPTION = 5834;
// A caption despite its name; it goes with IDS_KIRO_PROGRAM_UNUSABLE, which takes the program path
// as its format argument.
constexpr UINT IDS_KIRO_CANNOT_OPEN = 5836;
constexpr UINT IDS_KIRO_PROGRAM_UNUSABLE = 12149;
constexpr UINT IDS_KIRO_SETTINGS = 5837;
constexpr UINT IDS_KIRO_SETTINGS_CAPTION = 5838;
constexpr UINT IDS_WILL_TERMINATE = 5797;
constexpr UINT IDS_DOLPHIN_NOT_FOUND = 5798;
constexpr UINT IDS_DOLPHIN_VERSION = 5799;
constexpr UINT IDS_DOLPHIN_NO_VERSION = 5800;
constexpr UINT IDS_INVIVO_NOT_FOUND = 5600;
constexpr UINT IDS_EXECUTABLE_NOT_FOUND = 5890;
// The 3DMD texts are used in pairs, text first and caption second: this one with
// IDS_3DMD_NO_PATIENT, IDS_3DMD_DISK with IDS_3DMD_TEMP_FILE. IDS_3DMD_NOT_FOUND is the caption to
// IDS_3DMD_PROGRAM_UNUSABLE.
constexpr UINT IDS_3DMD_SELECT_PATIENT = 5806;
constexpr UINT IDS_3DMD_NO_PATIENT = 5807;
constexpr UINT IDS_3DMD_NO_LOCATION = 5808;
constexpr UINT IDS_REGISTRY_CAPTION = 5793;
constexpr UINT IDS_3DMD_NOT_FOUND = 5809;
constexpr UINT IDS_3DMD_PROGRAM_UNUSABLE = 12150;
constexpr UINT IDS_3DMD_DISK = 5810;
constexpr UINT IDS_3DMD_TEMP_FILE = 5811;
constexpr UINT IDS_3DMD_OUTPUT_REGISTRY = 5812;
constexpr UINT IDS_3DMD_CREATING = 5642;
constexpr UINT IDS_PLEASE_WAIT = 5720;
constexpr UINT IDS_TRANSFERRING = 6220;
constexpr UINT IDS_NESQ_PENDING = 12008;
constexpr UINT IDS_NESQ_WARNING = 12010;
constexpr UINT IDS_NESQ_ERROR = 12000;
// Send to Remote's results 1 to 4.
constexpr UINT kSendResultTexts[] = {12007, 12005, 12004, 12001};

constexpr UINT kWaitTemplate = 5499;
constexpr int IDC_WAIT_TEXT = 5439;

// The partners' keys: "AppPath" under HKEY_LOCAL_MACHINE, the values the partners read under HKEY_CURRENT_USER.
const QString kKiroKey = QStringLiteral("Software\\Corvane\\Kiro\\Default Settings");
const QString kConverterKey = QStringLiteral("Software\\3DMD Converter");
const QString kDolphinKey = QStringLiteral("Software\\Dolphin");
const QString kInVivoKey = QStringLiteral("Software\\Anatomage\\InVivoDental");
const QString kAppPath = QStringLiteral("AppPath");

// Gives an empty string when the value cannot be read; ReadRegistryString reports success as 0.
// The path is returned unchecked, so each caller has to pass it through IsUsablePartnerProgram
// before starting or announcing the program.
QString MachineProgramPath(const QString& key)
{
    QString path;
    if (ReadRegistryString(key, kAppPath, HKEY_LOCAL_MACHINE, path) != 0)
        return QString();
    return path;
}

// The loaded state alone is not enough for code that reads the slices: the slice table must exist
// and hold at least one slice too. The hand-offs to Kiro and 3DMD rely on all three conditions.
bool IsVolumeLoaded()
{
    return theApp.GetVolumeState() == VOLUME_STATE_LOADED && theApp.m_ppSlices.load() != nullptr &&
           theApp.m_nSlices.load() > 0;
}

// Serves both as the plug-ins' study source and as the record placed in the Kiro share, so both
// describe the study in the same way.
bool StudyRecordFromApp(LumoraStudyRecord& record)
{
    return FillStudyRecord(theApp.m_StudyInfo, IsVolumeLoaded(), record);
}

// A small captioned wait box over `owner` (template 5499) while it exists.
class WaitBox {
public:
    WaitBox(CVexaLumoraDlg* owner, UINT caption, UINT text) : m_dialog(kWaitTemplate, owner)
    {
        // Without a window the box is simply not shown, and the work it accompanies goes on.
        if (!m_dialog.Create(kWaitTemplate, owner))
            return;
        m_dialog.SetWindowText(vx::res::LoadString(caption));
        m_dialog.SetDlgItemText(IDC_WAIT_TEXT, vx::res::LoadString(text));
        m_dialog.CenterWindow();
        m_dialog.ShowWindow(SW_SHOW);
        // Paints the box at once: the work that follows runs in the caller on the same thread, so
        // no paint message would be handled until it is done.
        m_dialog.UpdateWindow();
    }
    ~WaitBox() { m_dialog.DestroyWindow(); }

private:
    CDialog m_dialog;
};

} // namespace

// --- Start and end -------------------------------------------------------------------------------------------------

void CVexaLumoraDlg::InitPartners()
{
    // Objects can outlive the viewer, because ClosePartners leaves the share of a still running
    // program in place. They are cleared here, before this run creates a share of its own.
    const int stale = vx::RemoveStaleSharedMemory(QString::fromUtf16(CKiroShare::kStem));
    if (stale > 0)
        LogInfo(u"Removed %d shared objects left by an earlier hand-off to Kiro", stale);
    ScanPlugins();
}

void CVexaLumoraDlg::ClosePartners()
{
    // The plug-ins are closed before their two sources are withdrawn. The key source holds this
    // window's pointer, so it has to be taken out before the window goes.
    theApp.m_aPlugins.CloseAll();
    theApp.m_aPlugins.SetStudySource({});
    theApp.m_aPlugins.SetKeySource({});
    // This may ask the user and may move the current share to the retired list. Reaping comes
    // second so that a program which has ended by then has its share removed, and only shares of
    // running programs reach the loop below.
    CloseKiroMappings();
    ReapKiroShares();
    // A hand-off kept for a program that still runs stays for it; the next start removes it.
    for (RetiredKiroShare& r : m_aRetiredKiroShares) {
        // Abandon is called here where ReapKiroShares calls Unlink, since these programs were
        // still running at the last check and may be reading the volume.
        r.share->Abandon();
        if (r.process)
            CloseHandle(r.process);
    }
    m_aRetiredKiroShares.clear();
    if (m_hKiroProcess)
        CloseHandle(m_hKiroProcess);
    m_hKiroProcess = nullptr;
    // Closing the handle does not end the program; it gives up the viewer's reference to it.
    if (m_hExitProgramProcess)
        CloseHandle(m_hExitProgramProcess);
    m_hExitProgramProcess = nullptr;
}

// --- Plug-ins ------------------------------------------------------------------------------------------------------

void CVexaLumoraDlg::ScanPlugins()
{
    // Both sources are set before the scan, so they are in place for whatever the scan finds.
    theApp.m_aPlugins.SetStudySource(&StudyRecordFromApp);
    theApp.m_aPlugins.SetKeySource([this](const QString& key, int& width, int& height, std::vector<std::uint8_t>& pixels) {
        return RenderKeyForPlugin(key, width, height, pixels);
    });
    const QString folder = theApp.m_szPluginFolder;
    // The test looks at the drive of the viewer's own executable, not at the plug-in folder. With
    // no folder set the flag is false whatever the drive.
    const bool removable = !folder.isEmpty() && !theApp.IsOnFixedDisk(vx::Places::ExecutablePath());
    theApp.m_aPlugins.Scan(folder, removable, vx::res::LoadString(IDS_NO_PLUGIN_INSTALLED));
}

void CVexaLumoraDlg::BuildPluginMenu()
{
    // The submenu is found by position: the second entry of the main menu, then the first entry
    // inside it. Moving either in the menu resource makes this function fill another menu, or
    // return without doing anything.
    CMenu* tools = m_MainMenu.GetSubMenu(1);
    CMenu* plugins = tools ? tools->GetSubMenu(0) : nullptr;
    if (!plugins)
        return;
    // Each deletion moves the remaining items up, so position 0 is deleted until none are left.
    // This lets the menu be rebuilt without doubling its entries.
    while (plugins->GetMenuItemCount() > 0)
        plugins->DeleteMenu(0, MF_BYPOSITION);
    const int count = theApp.m_aPlugins.Count();
    // Plug-in numbers start at 1 and the command id is the base plus the number, so entry 3 gets
    // kPluginCommandBase + 3. Entries beyond kMaxPluginCommands get no item, which keeps the ids
    // inside the range that OnPartnerCommand recognises.
    for (int n = 1; n <= count && n <= static_cast<int>(kMaxPluginCommands); ++n) {
        const PluginEntry e = theApp.m_aPlugins.Entry(n);
        plugins->AppendMenu(MF_STRING, kPluginCommandBase + static_cast<UINT>(n), e.name);
    }
    DrawMenuBar();
    m_bPluginMenuBuilt = 1;
}

void CVexaLumoraDlg::OnPluginCommand(int number)
{
    // A placeholder has nothing to start, so the user gets the contact text and the command ends
    // here.
    if (theApp.m_aPlugins.IsPlaceholder(number)) {
        MessageBeep(MB_OK);
        theApp.MessageBoxFromIds(this, IDS_PLUGIN_CONTACT, IDS_INFO_CAPTION, MB_OK | MB_ICONINFORMATION);
        return;
    }
    // A plug-in reads the views while it starts: the MPR screen's explore playback stops first (the explore view is
    // turned off and on again, and stays on).
    if (auto* mpr = dynamic_cast<CvMPRDialog*>(m_pMPRScreen); mpr && mpr->m_Modes.explore) {
        mpr->OnExplore();
        mpr->OnExplore();
    }
    // Of the possible results, a failed load is the one handled here, and it goes to the log
    // without a message box.
    const CPluginTable::StartResult result = theApp.m_aPlugins.Start(number);
    if (result == CPluginTable::StartResult::LoadFailed)
        LogError(u"Plug-in %s could not be started", theApp.m_aPlugins.Entry(number).path);
}

// --- Commands and their menu state ---------------------------------------------------------------------------------

BOOL CVexaLumoraDlg::OnPartnerCommand(UINT id)
{
    // The base id itself is outside the range because numbers start at 1. An id in the range but
    // above the table's count is reported as not handled, so a stale menu item cannot reach a
    // missing entry.
    if (id > kPluginCommandBase && id <= kPluginCommandBase + kMaxPluginCommands) {
        const int number = static_cast<int>(id - kPluginCommandBase);
        if (number > theApp.m_aPlugins.Count())
            return FALSE;
        OnPluginCommand(number);
        return TRUE;
    }
    switch (id) {
    case ID_START_KIRO: OnStartKiro(); return TRUE;
    case ID_START_DOLPHIN: OnStartDolphin(); return TRUE;
    case ID_START_3DMD: OnStart3DMD(); return TRUE;
    case ID_START_INVIVO: OnStartInVivoDental(); return TRUE;
    case ID_START_INVIVO_SELECTED: OnStartInVivoDentalSelected(); return TRUE;
    case ID_SEND_TO_REMOTE: OnSendToRemote(); return TRUE;
    default: return FALSE;
    }
}

// Returns 1 for enabled, 0 for disabled and -1 for an id that does not belong to the partner
// commands. The id ranges must stay in step with OnPartnerCommand.
int CVexaLumoraDlg::PartnerCommandState(UINT id) const
{
    if (id > kPluginCommandBase && id <= kPluginCommandBase + kMaxPluginCommands) {
        const int number = static_cast<int>(id - kPluginCommandBase);
        if (number > theApp.m_aPlugins.Count())
            return -1;
        // A running plug-in's item is disabled until it finished.
        return theApp.m_aPlugins.IsRunning(number) ? 0 : 1;
    }
    switch (id) {
    case ID_START_KIRO:
    case ID_START_DOLPHIN:
    case ID_START_3DMD:
    // This looks at the volume state alone, whereas OnStartKiro and OnStart3DMD test the slices
    // again through IsVolumeLoaded. An enabled item can therefore still end in the "no volume"
    // message.
    case ID_START_INVIVO: return theApp.GetVolumeState() == VOLUME_STATE_LOADED ? 1 : 0;
    case ID_START_INVIVO_SELECTED:
    // These two work on the study selected in the study list, so they do not depend on a loaded
    // volume.
    case ID_SEND_TO_REMOTE: return 1;
    default: return -1;
    }
}

// --- The 3D partner program ----------------------------------------------------------------------------------------

bool CVexaLumoraDlg::IsKiroRunning() const
{
    // A wait of 0 ms returns at once: WAIT_TIMEOUT means the process has not ended. A null handle
    // counts as not running. The function takes no lock itself, because CloseKiroMappings calls it
    // while holding m_kiroMutex.
    return m_hKiroProcess && WaitForSingleObject(m_hKiroProcess, 0) == WAIT_TIMEOUT;
}

// Ends the current hand-off. With the program gone, the share is unlinked; while it runs, the user
// is asked until the answer is Yes or the program has ended. Yes leaves the share to the running
// program by moving it to the retired list.
void CVexaLumoraDlg::CloseKiroMappings()
{
    // The question is asked without the lock: it may come from a worker while the window's thread waits here.
    bool goOn = false;
    while (true) {
        {
            // The lock covers just this check and is released before the message box opens. After
            // a No the check runs again: if the user has closed Kiro in the meantime, the loop
            // ends with goOn still false and the share is removed below.
            std::lock_guard<std::mutex> lock(m_kiroMutex);
            if (!m_pKiroShare || !IsKiroRunning())
                break;
        }
        const QString text = vx::res::LoadString(IDS_KIRO_SHUT_DOWN) + QStringLiteral("\n\n") +
                             vx::res::LoadString(IDS_KIRO_STILL_USING);
        if (theApp.MessageBoxWithCaptionId(this, text, IDS_INFO_CAPTION, MB_YESNO | MB_ICONINFORMATION) == IDYES) {
            goOn = true;
            break;
        }
    }
    std::lock_guard<std::mutex> lock(m_kiroMutex);
    // The state is tested again because the lock was free while the question was open. If the
    // program ended after the Yes, the share is unlinked right away instead of being retired.
    if (m_pKiroShare && goOn && IsKiroRunning()) {
        // Kept for the running program: removed once it has ended (ReapKiroShares) or at the next start.
        m_aRetiredKiroShares.push_back({std::move(m_pKiroShare), m_hKiroProcess});
        // The retired entry now owns the process handle, so it is cleared here to keep it from
        // being closed twice.
        m_hKiroProcess = nullptr;
        return;
    }
    if (m_pKiroShare)
        m_pKiroShare->Unlink();
    m_pKiroShare.reset();
    // The handle is closed once the process has ended; for a running program it stays, as
    // IsKiroRunning needs it.
    if (m_hKiroProcess && !IsKiroRunning()) {
        CloseHandle(m_hKiroProcess);
        m_hKiroProcess = nullptr;
    }
}

// Removes the retired shares whose program has ended and closes their process handles. It takes
// m_kiroMutex itself, and std::mutex is not recursive, so it must be called without that lock.
void CVexaLumoraDlg::ReapKiroShares()
{
    std::lock_guard<std::mutex> lock(m_kiroMutex);
    for (auto it = m_aRetiredKiroShares.begin(); it != m_aRetiredKiroShares.end();) {
        // An entry without a process handle is treated as ended. The iterator advances here for
        // kept entries, while erase below already returns the next one.
        if (it->process && WaitForSingleObject(it->process, 0) == WAIT_TIMEOUT) {
            ++it;
            continue;
        }
        it->share->Unlink();
        if (it->process)
            CloseHandle(it->process);
        it = m_aRetiredKiroShares.erase(it);
    }
}

BOOL CVexaLumoraDlg::CreateKiroMappings()
{
    // The previous hand-off is settled first, so the member is free for the new share. This can
    // block on the question to the user while Kiro still runs.
    CloseKiroMappings();
    ReapKiroShares();
    vx::RemoveStaleSharedMemory(QString::fromUtf16(CKiroShare::kStem));
    const int slices = theApp.m_nSlices.load();
    // Exactly kMaxSlices slices are still accepted. The test precedes the creation, so a volume
    // that is too large allocates nothing and gets a message with both numbers.
    if (slices > CKiroShare::kMaxSlices) {
        theApp.MessageBoxWithCaptionId(this, vx::Format(vx::res::LoadString(IDS_KIRO_TOO_MANY), slices,
                                                        CKiroShare::kMaxSlices),
                                       IDS_CANNOT_START_KIRO, MB_OK | MB_ICONERROR);
        return FALSE;
    }
    LumoraStudyRecord record;
    StudyRecordFromApp(record);
    auto share = std::make_unique<CKiroShare>();
    // The size goes in as rows and then columns; the log line below prints them the other way
    // round, as columns x rows.
    const CKiroShare::Result result = share->Create(record, theApp.m_ppSlices.load(), slices,
                                                    theApp.m_StudyInfo.m_nRows, theApp.m_StudyInfo.m_nColumns);
    if (result != CKiroShare::Result::Created) {
        LogError(u"CVexaLumoraDlg::CreateKiroMappings failed (%d slices of %d x %d)", slices,
                 theApp.m_StudyInfo.m_nColumns, theApp.m_StudyInfo.m_nRows);
        theApp.MessageBoxFromIds(this, IDS_KIRO_NO_MEMORY, IDS_ERR_CAPTION, MB_OK);
        return FALSE;
    }
    // The share is built in a local pointer without the lock and published here, so the lock is
    // held for the move alone and a failed creation leaves the member empty.
    std::lock_guard<std::mutex> lock(m_kiroMutex);
    m_pKiroShare = std::move(share);
    return TRUE;
}

void CVexaLumoraDlg::OnStartKiro()
{
    // An open 2D study is refused with the same message as a missing volume.
    if (!IsVolumeLoaded() || theApp.m_bTwoDStudyOpen) {
        theApp.MessageBoxFromIds(this, IDS_NO_VOLUME, IDS_CANNOT_START_KIRO, MB_OK);
        return;
    }
    // CreateKiroMappings shows its own message on failure, so nothing more is reported here.
    if (!CreateKiroMappings())
        return;
    // Takes the new share back. Every failure after this point, up to the start of the process,
    // has to call it, otherwise the volume would stay in shared memory with no program to read it.
    // It locks m_kiroMutex, so it must not be called with that lock held.
    auto endHandOff = [this] {
        std::lock_guard<std::mutex> lock(m_kiroMutex);
        if (m_pKiroShare)
            m_pKiroShare->Unlink();
        m_pKiroShare.reset();
    };
    const QString program = MachineProgramPath(kKiroKey);
    // A missing path and an unusable one get separate messages; the second names the path, so the
    // administrator can see which setting to correct.
    if (program.isEmpty()) {
        endHandOff();
        theApp.MessageBoxFromIds(this, IDS_KIRO_NOT_FOUND, IDS_KIRO_NOT_FOUND_CAPTION, MB_OK);
        return;
    }
    if (!IsUsablePartnerProgram(program)) {
        endHandOff();
        theApp.MessageBoxWithCaptionId(this, vx::Format(vx::res::LoadString(IDS_KIRO_PROGRAM_UNUSABLE), program),
                                       IDS_KIRO_CANNOT_OPEN, MB_OK);
        return;
    }
    // Written before the start, so the value is in place when the program reads it. A failed write
    // cancels the hand-off.
    if (!WriteRegistryString(theApp.m_szStudyFolder, HKEY_CURRENT_USER, kKiroKey, QStringLiteral("LastFolderLocation"))) {
        endHandOff();
        theApp.MessageBoxFromIds(this, IDS_KIRO_SETTINGS, IDS_KIRO_SETTINGS_CAPTION, MB_OK);
        return;
    }
    // The prefix is copied under the lock, so that logging and starting the process need not hold
    // it.
    QString prefix;
    {
        std::lock_guard<std::mutex> lock(m_kiroMutex);
        prefix = m_pKiroShare->Prefix();
    }
    LogInfo(u"Starting Kiro %s -a %s", program, prefix);
    HANDLE process = vx::StartProcess(program, {QStringLiteral("-a"), prefix});
    if (!process) {
        endHandOff();
        theApp.MessageBoxWithCaptionId(this, vx::Format(vx::res::LoadString(IDS_KIRO_PROGRAM_UNUSABLE), program),
                                       IDS_KIRO_CANNOT_OPEN, MB_OK);
        return;
    }
    // The member takes over the handle. From here IsKiroRunning sees the program, and
    // CloseKiroMappings asks before the share is touched.
    std::lock_guard<std::mutex> lock(m_kiroMutex);
    m_hKiroProcess = process;
}

// --- Programs started after the viewer's exit ------------------------------------------------------------------------

namespace {

// The question before the viewer closes for a partner, naming the program.
bool ConfirmPartnerStart(CVexaLumoraDlg* owner, const QString& program)
{
    const QString text = vx::res::LoadString(IDS_WILL_TERMINATE) + QStringLiteral("\n\n") + program;
    return theApp.MessageBoxWithCaptionId(owner, text, IDS_WARN_CAPTION, MB_YESNO | MB_ICONWARNING) == IDYES;
}

} // namespace

namespace {

// The DICOM path of a study folder for a partner, logged as the named caller does.
QString DicomPathForPartner(const QString& folder, const char16_t* caller)
{
    // An empty path is returned as it is, after an error entry naming the folder; the callers turn
    // it into FALSE.
    const QString path = PartnerDicomPath(folder);
    if (path.isEmpty())
        LogError(u"CVexaLumoraDlg::GetDicomFileNameFromPath Failed to find file - dicomPath = '%s'", folder);
    LogInfo(u"CVexaLumoraDlg::%s dicomPath = '%s'", QString::fromUtf16(caller), path);
    return path;
}

} // namespace

// Leaves the result in m_szPartnerDicomPath, where the start functions pick it up. A failed search
// overwrites an earlier path with an empty one, so no path of another study remains.
BOOL CVexaLumoraDlg::GetDicomPathNameLoadedStudy()
{
    m_szPartnerDicomPath = DicomPathForPartner(theApp.m_szStudyFolder, u"GetDicomPathNameLoadedStudy");
    return !m_szPartnerDicomPath.isEmpty();
}

BOOL CVexaLumoraDlg::GetDicomPathNameSelectedStudy()
{
    // Without a study list the folder is empty, and the search is still made and logged with it.
    const QString folder = m_pStudyListDlg ? m_pStudyListDlg->GetSelectedStudyPath() : QString();
    m_szPartnerDicomPath = DicomPathForPartner(folder, u"GetDicomPathNameSelectedStudy");
    return !m_szPartnerDicomPath.isEmpty();
}

void CVexaLumoraDlg::OnStartDolphin()
{
    const QString program = MachineProgramPath(kDolphinKey);
    if (!IsUsablePartnerProgram(program)) {
        theApp.MessageBoxFromIds(this, IDS_DOLPHIN_NOT_FOUND, IDS_WARN_CAPTION, MB_OK);
        return;
    }
    CVersionNumber version;
    // A program whose version cannot be read is refused, since it could not be compared with the
    // supported ranges.
    if (!GetFileVersionOfPath(program, version)) {
        theApp.MessageBoxFromIds(this, IDS_DOLPHIN_NO_VERSION, IDS_ERR_CAPTION, MB_OK);
        return;
    }
    // The supported versions can be changed in the profile; the default applies when there is no
    // entry. The same text appears in the message if the version is refused.
    const QString supported =
        theApp.GetProfileString(QStringLiteral("Defaults"), QStringLiteral("DolphinVersions"), QStringLiteral("11.5-9999"));
    CVersionRangeList ranges;
    // A list that cannot be parsed has the same effect as an unsupported version: the program is
    // not started.
    if (!ranges.Parse(supported) || !ranges.Contains(version)) {
        theApp.MessageBoxWithCaptionId(this, vx::Format(vx::res::LoadString(IDS_DOLPHIN_VERSION), supported),
                                       IDS_ERR_CAPTION, MB_OK);
        return;
    }
    // The DICOM path is looked up after a Yes. Either failure leaves the viewer open, because
    // RequestExit has not been called yet.
    if (!ConfirmPartnerStart(this, program) || !GetDicomPathNameLoadedStudy())
        return;
    m_szPartnerProgramPath = program;
    // The first entry is the program and the rest are its arguments, the layout StartExitProgram
    // takes apart. Here the arguments are "/DICOM" and the path, kept as separate entries so
    // blanks in the path need no quoting here.
    RequestExit({program, QStringLiteral("/DICOM"), m_szPartnerDicomPath});
}

namespace {

// InVivoDental with the loaded study or with the study selected in the study list.
void StartInVivoDental(CVexaLumoraDlg* dlg, bool selectedStudy)
{
    const QString program = MachineProgramPath(kInVivoKey);
    if (!IsUsablePartnerProgram(program)) {
        theApp.MessageBoxFromIds(dlg, IDS_INVIVO_NOT_FOUND, IDS_EXECUTABLE_NOT_FOUND, MB_OK);
        return;
    }
    // The flag decides which of the two lookups runs; both store their result in
    // m_szPartnerDicomPath, which is read below.
    if (!ConfirmPartnerStart(dlg, program) ||
        !(selectedStudy ? dlg->GetDicomPathNameSelectedStudy() : dlg->GetDicomPathNameLoadedStudy()))
        return;
    dlg->m_szPartnerProgramPath = program;
    dlg->RequestExit({program, dlg->m_szPartnerDicomPath});
}

} // namespace

void CVexaLumoraDlg::OnStartInVivoDental()
{
    StartInVivoDental(this, false);
}

void CVexaLumoraDlg::OnStartInVivoDentalSelected()
{
    StartInVivoDental(this, true);
}

void CVexaLumoraDlg::OnStart3DMD()
{
    if (!IsVolumeLoaded()) {
        theApp.MessageBoxFromIds(this, IDS_3DMD_SELECT_PATIENT, IDS_3DMD_NO_PATIENT, MB_OK);
        return;
    }
    const QString program = MachineProgramPath(kConverterKey);
    if (program.isEmpty()) {
        theApp.MessageBoxFromIds(this, IDS_3DMD_NO_LOCATION, IDS_REGISTRY_CAPTION, MB_OK);
        return;
    }
    if (!IsUsablePartnerProgram(program)) {
        theApp.MessageBoxWithCaptionId(this, vx::Format(vx::res::LoadString(IDS_3DMD_PROGRAM_UNUSABLE), program),
                                       IDS_3DMD_NOT_FOUND, MB_OK);
        return;
    }
    // Asked before the volume file is written, so a No leaves neither a file nor a changed
    // registry value behind.
    if (!ConfirmPartnerStart(this, program))
        return;

    const CStudyInfo& info = theApp.m_StudyInfo;
    ConverterVolume volume;
    volume.columns = info.m_nColumns;
    volume.rows = info.m_nRows;
    volume.slices = theApp.m_nSlices.load();
    volume.voxelSize = info.m_dVoxelSize;
    volume.columnSpacing = info.m_dColumnSpacing;
    volume.sliceThickness = info.m_dSliceThickness;
    {
        // "Family^Given^..." as stored in the study: given name, a blank and family name.
        const QStringList parts = info.m_csPatientName.split(u'^');
        // value() gives an empty string for a missing part, and the outer trim removes the blank
        // that is then left over: "Family^Given" becomes "Given Family", and "Family" alone stays
        // "Family".
        volume.patientName = (parts.value(1).trimmed() + u' ' + parts.value(0).trimmed()).trimmed();
    }
    volume.examinationDate = info.m_csStudyDate;
    volume.studyText1 = info.m_csInstanceUid;
    volume.studyText2 = info.m_csModelName;
    // The slices are handed over by pointer, so the volume has to stay loaded until
    // WriteConverterVolumeFile returns.
    volume.sliceData = theApp.m_ppSlices.load();
    QString file;
    {
        // The inner block ends the wait box before a possible error message appears.
        WaitBox wait(this, IDS_3DMD_CREATING, IDS_PLEASE_WAIT);
        file = WriteConverterVolumeFile(vx::Places::TempFolder(), volume);
    }
    if (file.isEmpty()) {
        theApp.MessageBoxFromIds(this, IDS_3DMD_DISK, IDS_3DMD_TEMP_FILE, MB_OK);
        return;
    }
    // The converter gets the file through this value and not as an argument. If the value cannot
    // be written, the file is deleted again, as nothing would point to it.
    if (!WriteRegistryString(file, HKEY_CURRENT_USER, kConverterKey, QStringLiteral("OutputPath"))) {
        QFile::remove(file);
        theApp.MessageBoxFromIds(this, IDS_3DMD_OUTPUT_REGISTRY, IDS_REGISTRY_CAPTION, MB_OK);
        return;
    }
    m_szPartnerProgramPath = program;
    RequestExit({program});
}

void CVexaLumoraDlg::OnSendToRemote()
{
    CWaitCursor wait;
    std::unique_ptr<INESQExport> nesq = CreateNESQExport();
    const QString folder = m_pStudyListDlg ? m_pStudyListDlg->GetSelectedStudyPath() : QString();
    // Asked before a new export when the service reports an earlier session as unsent. No is the
    // default button, so pressing Enter by habit does not continue.
    if (nesq && !nesq->IsPreviousSessionSent() &&
        theApp.MessageBoxFromIds(this, IDS_NESQ_PENDING, IDS_NESQ_WARNING, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) !=
            IDYES)
        return;
    int result = 1;   // without the service: as without a watch folder
    if (nesq) {
        // The box exists for the duration of the transfer and is gone before the result is
        // reported.
        WaitBox box(this, IDS_PRODUCT_CAPTION, IDS_TRANSFERRING);
        result = nesq->ExportStudy(folder);
    }
    // Results 1 to 4 pick the text at index result - 1, so 1 shows text 12007 and 3 shows 12004.
    // Any other result ends without a message, and the range test keeps the index inside the
    // table.
    if (result >= 1 && result <= 4)
        theApp.MessageBoxFromIds(this, kSendResultTexts[result - 1], IDS_NESQ_ERROR, MB_OK | MB_SYSTEMMODAL);
}

// Starts the program list left for the viewer's exit: the first entry is the program, the others
// its arguments. With no list, or an empty one, nothing happens.
void CVexaLumoraDlg::StartExitProgram()
{
    if (!m_aExitPrograms || m_aExitPrograms->isEmpty())
        return;
    const QString program = m_aExitPrograms->first();
    const QStringList arguments = m_aExitPrograms->mid(1);
    // The path is checked again because the file may have changed since the command tested it.
    // Failures go to the log here, not to a message box.
    if (!IsUsablePartnerProgram(program)) {
        LogError(u"CVexaLumoraDlg::StartExitProgram %s is not an executable file", program);
        return;
    }
    LogInfo(u"CVexaLumoraDlg::StartExitProgram %s", program);
    // The handle of an earlier start is released before the member is overwritten; ClosePartners
    // closes the last one.
    if (m_hExitProgramProcess)
        CloseHandle(m_hExitProgramProcess);
    m_hExitProgramProcess = vx::StartProcess(program, arguments);
    if (!m_hExitProgramProcess)
        LogError(u"CVexaLumoraDlg::StartExitProgram %s could not be started", program);
}
