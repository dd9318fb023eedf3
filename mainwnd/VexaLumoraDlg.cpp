#include "mainwnd/VexaLumoraDlg.h"

#include "app/DrawingHelpers.h"
#include "app/VexaLumoraApp.h"
#include "platform/Process.h"
#include "platform/Sync.h"
#include "platform/UiService.h"
#include "resources/StringIds.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>

namespace {

std::atomic<CVexaLumoraDlg*> g_pMainWindow{nullptr};

constexpr int kMaxWorkupNumber = 998;

// The executable names of the 3D partner program. Its hand-off (shared header and slice mappings) is not part of
// this program yet, so no name is listed and the program is never found running.
const QStringList& KiroExecutableNames()
{
    static const QStringList names;
    return names;
}

QString WorkupFolderPath(const QString& studyFolder, int number)
{
    return studyFolder + QStringLiteral("/LoadStatus/Workup") + QString::number(number).rightJustified(3, u'0');
}

// The main window's part before the application frees the volume.
void BeforeVolumeFreed()
{
    if (CVexaLumoraDlg* dlg = CVexaLumoraDlg::GetMainWindow())
        dlg->CloseKiroMappings();
}

} // namespace

CVexaLumoraDlg::CVexaLumoraDlg(QWidget* parent) : CDialog(IDD, parent)
{
    m_hRawdataLoadingStatusEvent = CreateEvent(nullptr, TRUE, TRUE, QString::fromUtf16(kRawdataLoadingStatusEventName));
    theApp.m_bLimitAxialSlab = 0;
    g_pMainWindow.store(this);
    theApp.SetBeforeVolumeFreedHook(&BeforeVolumeFreed);
}

CVexaLumoraDlg::~CVexaLumoraDlg()
{
    CloseKiroMappings();
    CVexaLumoraDlg* self = this;
    g_pMainWindow.compare_exchange_strong(self, nullptr);
    if (theApp.m_pMainDialog == this)
        theApp.m_pMainDialog = nullptr;
    if (m_hRawdataLoadingStatusEvent)
        CloseHandle(m_hRawdataLoadingStatusEvent);
    m_hRawdataLoadingStatusEvent = nullptr;
}

CVexaLumoraDlg* CVexaLumoraDlg::GetMainWindow()
{
    return g_pMainWindow.load();
}

void CVexaLumoraDlg::RegisterWithApp()
{
    CVexaLumoraApp::MainWindowLink link;
    link.runModal = [] {
        CVexaLumoraDlg dlg;
        dlg.DoModal();
    };
    link.window = []() -> CDialog* { return g_pMainWindow.load(); };
    link.implantScreen = []() -> CWndBase* {
        CVexaLumoraDlg* main = g_pMainWindow.load();
        return main ? main->m_pImplantScreen : nullptr;
    };
    theApp.SetMainWindowLink(link);
}

bool CVexaLumoraDlg::IsKiroRunning()
{
    const QStringList& names = KiroExecutableNames();
    if (names.isEmpty())
        return false;
    for (const vx::RunningProcess& process : vx::ListRunningProcesses()) {
        if (names.contains(process.executableName, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

void CVexaLumoraDlg::CloseKiroMappings()
{
    while (IsKiroRunning())
        theApp.MessageBoxFromIds(this, IDS_SHUT_DOWN_KIRO, IDS_INFORMATION_CAPTION, MB_OK);
    std::lock_guard<std::mutex> lock(m_kiroMutex);
    for (HANDLE& mapping : m_ahKiroSliceMappings) {
        if (mapping) {
            CloseHandle(mapping);
            mapping = nullptr;
        }
    }
}

int CVexaLumoraDlg::GetWorkupFolders(const QString& studyFolder, QStringList& folders)
{
    folders.clear();
    if (studyFolder.isEmpty())
        return 0;
    const QString working = WorkupFolderPath(studyFolder, 0);
    QDir().mkpath(working);
    folders.append(working);
    int number = 1;
    for (; number <= kMaxWorkupNumber; ++number) {
        const QString folder = WorkupFolderPath(studyFolder, number);
        if (!QFileInfo(folder).isDir())
            break;
        folders.append(folder);
    }
    return number - 1;
}

void CVexaLumoraDlg::ClearWorkupFolder(const QString& folder, BOOL keepInfo)
{
    if (folder.isEmpty())
        return;
    QDir dir(folder);
    if (!dir.exists())
        return;
    const QStringList files = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : files) {
        if (keepInfo && name == QStringLiteral("WUInfo.bin"))
            continue;
        QFile::remove(dir.filePath(name));
    }
    if (!keepInfo)
        QDir().rmdir(folder);
}

void CVexaLumoraDlg::OnResetWindowLevel()
{
    const int slot = m_nContextViewSlot;
    if (slot < 0 || slot >= VIEW_SLOT_COUNT)
        return;
    const ViewModeRecord& mode = theApp.m_aViewMode[slot];
    if (!IsWindowLevelPairIndex(mode.nMode, mode.nJaw))
        return;
    const WindowLevelPair preset = theApp.GetDefaultWindowLevel(slot, mode.nMode, mode.nJaw);
    if (preset.sWindow == -9999 && preset.sLevel == -9999)
        return;
    theApp.m_aWindowLevel[slot].Pair(mode.nMode, mode.nJaw) = preset;
}

BOOL CVexaLumoraDlg::EndModalLoopOnFatalExit()
{
    if (!theApp.IsFatalExitRequested())
        return FALSE;
    EndDialog(theApp.GetFatalExitRequest());
    return TRUE;
}

INT_PTR CVexaLumoraDlg::DoModal()
{
    int points = 0;
    const QString face = GetMessageFontName(points);
    if (!face.isEmpty() && points > 0)
        SetTemplateFont(face, points);
    return CDialog::DoModal();
}

BOOL CVexaLumoraDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    theApp.m_pMainDialog = this;
    theApp.m_hMainDlgWnd = GetSafeHwnd();
    return TRUE;
}

BOOL CVexaLumoraDlg::OnCommand(UINT id, UINT code)
{
    if (CDialog::OnCommand(id, code))
        return TRUE;
    return code == 0 && theApp.OnAppCommand(id);
}
