// Start-up and exit of the application object.
#include "app/DrawingHelpers.h"
#include "app/VexaLumoraApp.h"
#include "core/KORLog.h"
#include "export/formats/NESQExport.h"
#include "export/formats/XSTDWriter.h"
#include "platform/DriveType.h"
#include "platform/Format.h"
#include "platform/dicom/DicomCodecs.h"
#include "platform/Places.h"
#include "platform/ReplaceFile.h"
#include "platform/SharedFolders.h"
#include "platform/Sync.h"
#include "platform/UiService.h"
#include "platform/ui/MessageHook.h"
#include "resources/StringTable.h"
#include "volume/LumoraArrayHandler.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpeg/djencode.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <clocale>
#include <cstdio>

namespace {

const QString kDefaults = QStringLiteral("Defaults");
const QString kImageRootKey = QStringLiteral("Image Root Folder");
const QString kNotSetYet = QStringLiteral("C:\\NotSetYet");
const QString kDefaultImageRoot = QStringLiteral("C:\\ImageRoot");
const QString kDefaultLocalRoot = QStringLiteral("C:\\LocalRoot");
const QString kNoInstallation = QStringLiteral("C:\\");
const QString kServerStatus = QStringLiteral("(ServerStatus)");
const QString kFallbackFile = QStringLiteral("fallback.txt");
const QString kDebugTraceFile = QStringLiteral("C:\\LumoraDebugTrace.txt");

constexpr UINT IDS_LANGUAGE_DLL_INCOMPATIBLE = 6273;
constexpr UINT IDS_ONE_INSTANCE_ONLY = 5783;
constexpr UINT IDS_ERROR_CAPTION = 5782;
constexpr UINT IDS_REQUIRED_RESOURCE_MISSING = 5756;
constexpr UINT IDS_LOAD_ERROR_CAPTION = 5757;
constexpr UINT IDS_NETWORK_DRIVE_UNREACHABLE = 5635;
constexpr UINT IDS_NO_NETWORK_ACCESS_CAPTION = 5705;

constexpr int kCommandLineTextChars = 1024;
// The exit code of an early end of start-up (the design's -1 in 8 bits).
constexpr int kEarlyEndExitCode = 255;
constexpr int kAXOnAbsent = 12345;

// Folders are made one level at a time, as the platform's folder creation does: a root whose parent is not there
// (a network share that is not mounted) stays missing, and the access test then finds nothing. Below a root that
// others write too, a link in a folder's place is replaced by a folder of the program's own.
void MakeFolder(const QString& path) { vx::MakeFolder(path); }

QString Child(const QString& folder, const QString& name) { return QDir(folder).filePath(name); }

// Options begin with "-" or "/". Here a path may begin with "/" too: a "/" argument is an option only when it is one
// word ("/y") that names nothing on disk.
bool IsOption(const QString& argument)
{
    if (argument.startsWith(u'-'))
        return true;
    return argument.startsWith(u'/') && argument.indexOf(u'/', 1) < 0 && !QFileInfo::exists(argument);
}

} // namespace

void CVexaLumoraApp::SetCommandLineArguments(const QStringList& arguments)
{
    m_aArguments = arguments;
    m_bArgumentsSet = true;
}

BOOL CVexaLumoraApp::ExtractIplLibraries()
{
    m_hIpl = m_hIplPx = nullptr;
    m_szIplPath.clear();
    m_szIplPxPath.clear();
    return TRUE;
}

BOOL CVexaLumoraApp::InitInstance()
{
    m_nExitCode = 0;
    m_bWindowLevelsLoaded = false;

    // The trace file of a debugging aid that nothing writes any more: the user's own, never a shared fixed name.
    QFile::remove(vx::Places::MapWindowsPath(kDebugTraceFile));

    // The user's conventions for everything but numbers: every file, DICOM value and status text is written with a
    // decimal point, whatever the user's region says.
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");

    try {
        InitAndCheckLanguageDll(FALSE);
    } catch (const CIncompatibleLanguageDLLEx& e) {
        ReportIncompatibleLanguage(e);
    }

    // Nothing has started yet (no window, no worker): an end here is immediate.
    if (!ExtractIplLibraries()) {
        MessageBoxFromIds(nullptr, IDS_REQUIRED_RESOURCE_MISSING, IDS_LOAD_ERROR_CAPTION, MB_OK);
        m_nExitCode = kEarlyEndExitCode;
        return FALSE;
    }

    vx::dicom::RegisterDicomCodecs();
    // The reconstructed-CT object's XSTD save goes to the export subsystem's writer.
    RegisterXSTDWriter();
    // Studies sent to the NESQ service go through the export subsystem's hand-off, which never empties the image root.
    RegisterNESQExport([] { return CNESQExport::Setup{{theApp.m_szImageRoot, theApp.m_csSavedImageRoot}, QString()}; });

    LoadZavrinLogo(m_bmpZavrinLogo);

    // A program started by an update hand-over first lets the one that started it end.
    WaitForHandoverParent();
    if (m_ExecutableFile.IsAnotherInstanceRunning()) {
        // Said where it is seen without a screen too: on standard error and in the log.
        const QString why = vx::res::LoadString(IDS_ONE_INSTANCE_ONLY);
        const QString profile = vx::Places::UserRegistryFile();
        std::fprintf(stderr, "Lumora: %s Another one runs for this user in this login with the profile %s; this start "
                             "ends.\n",
                     why.toLocal8Bit().constData(), QDir::toNativeSeparators(profile).toLocal8Bit().constData());
        std::fflush(stderr);
        LogError(u"%s Another one runs for this user in this login with the profile %s; this start ends.", why,
                 profile);
        MessageBoxFromIds(nullptr, IDS_ONE_INSTANCE_ONLY, IDS_ERROR_CAPTION, MB_OK);
        m_nExitCode = kEarlyEndExitCode;
        return FALSE;
    }

    ReadCommandLine();
    SettleImageRoot();

    m_bRotatedVolumeNewStudy = static_cast<std::int32_t>(GetProfileInt(kDefaults, QStringLiteral("RotatedVolumeNewStudy"), 0));
    m_bInstallationKnown = GetProfileString(kDefaults, QStringLiteral("InstallDir"), kNoInstallation) != kNoInstallation;
    m_szExePath = vx::Places::ExecutablePath();
    // What earlier runs of this user left in the temporary folder when they were killed goes now; a running one's
    // folder (another login's) stays.
    for (const QString& folder : vx::Places::RemoveTempFoldersOfEndedProcesses(m_szExePath))
        LogInfo(u"The temporary folder %s of a run that ended without its clean-up was removed", folder);

    // Install and update decisions: an update hand-over or a cancelled question ends start-up here.
    if (!DecideInstallation())
        return FALSE;
    // A program started by a hand-over runs installed from now on: its private copy goes.
    RemoveHandoverCopies(true);
    // From a fixed disk the image root is checked. A program on a medium leaves the image root as it is; the
    // medium's studies are offered by the import dialog.
    if (m_bFixedDisk)
        PrepareLocalRoot();
    else if (!m_bUpgradeInProgress && !OfferMediumStudies())
        return FALSE;

    if (GetProfileInt(kDefaults, QStringLiteral("AXOn"), kAXOnAbsent) == static_cast<UINT>(kAXOnAbsent))
        WriteProfileInt(kDefaults, QStringLiteral("AXOn"), 0);

    m_hMainDlgWnd = HWND();
    m_szStartFolder = QDir::currentPath();
    // Plug-ins are code run in this process: they come from beside the executable, never from the folder the
    // program happened to be started in.
    m_szPluginFolder = vx::Places::ExecutableFolder() + QStringLiteral("/Plugins");
    if (m_hPluginEvent)
        CloseHandle(m_hPluginEvent);
    m_hPluginEvent = CreateEvent(nullptr, TRUE, FALSE);

    LoadWindowLevels();
    SetMeasurementColours();
    m_AcquisitionLinkRecord.Clear();
    ResetViewModes();

    int version[4] = {0, 0, 0, 0};
    if (GetFileVersion(m_szExePath, version))
        m_szVersionText = vx::Format(u"%d.%d.%d.%d", version[0], version[1], version[2], version[3]);
    LoadHotKeyLetters();

    {
        vx::ui::InstallMessageFilter(this);
        vx::ui::InstallMouseAndCloseHook();
        if (m_MainWindowLink.runModal)
            m_MainWindowLink.runModal();
        vx::ui::InstallMessageFilter(nullptr);
        // A worker's fatal end left the main window's loop with its code; the program leaves through here.
        if (IsFatalExitRequested())
            m_nExitCode = GetFatalExitRequest();
    }

    RestoreTemporaryInstall();

    delete[] m_pSliceOrder;
    m_pSliceOrder = nullptr;
    return FALSE;
}

void CVexaLumoraApp::ReportIncompatibleLanguage(const CIncompatibleLanguageDLLEx& e)
{
    bool shown = false;
    QString format;
    if (vx::res::LoadString(IDS_LANGUAGE_DLL_INCOMPATIBLE, format)) {
        AfxMessageBox(vx::Format(format, e.GetLanguageDllName(), e.GetLanguageDllVersion(), e.GetApplicationVersion()),
                      MB_OK);
        shown = true;
    }
    QString english;
    LoadFormattedString(english, IDS_LANGUAGE_DLL_INCOMPATIBLE, e.GetLanguageDllName(), e.GetLanguageDllVersion(),
                        e.GetApplicationVersion());
    if (!shown)
        AfxMessageBox(english, MB_OK);
    LogError(u"%s", english);
    FreeLanguageDll();
}

QString CVexaLumoraApp::CommandLineStudyPath(const QString& argument)
{
    // A path relative to the folder the program was started in names what is there; any other relative path is a
    // study path below the image root.
    const QFileInfo here(argument);
    if (here.isRelative() && here.exists())
        return QDir::cleanPath(here.absoluteFilePath());
    return argument;
}

void CVexaLumoraApp::ReadCommandLine()
{
    const QStringList arguments = Arguments();
    m_szCommandLineText.clear();
    for (const QString& argument : arguments)
        m_szCommandLineText += argument + u' ';
    m_szCommandLineText.truncate(kCommandLineTextChars);

    m_szCommandLinePath.clear();
    m_szImageRootCandidate.clear();
    int plain = 0;
    for (const QString& argument : arguments) {
        if (IsOption(argument))
            continue;
        if (plain == 0)
            m_szCommandLinePath = CommandLineStudyPath(argument);
        else if (plain == 1)
            m_szImageRootCandidate = argument;
        ++plain;
    }
}

void CVexaLumoraApp::SettleImageRoot()
{
    // A root given on the command line that holds anything becomes the profile's root; stored absolute, so that it
    // means the same folder at the next start from another folder.
    if (!m_szImageRootCandidate.isEmpty() && FolderExists(m_szImageRootCandidate))
        WriteProfileString(kDefaults, kImageRootKey, QFileInfo(m_szImageRootCandidate).absoluteFilePath());

    m_szImageRoot = GetProfileString(kDefaults, kImageRootKey, kNotSetYet);
    m_bImageRootNotSet = m_szImageRoot == kNotSetYet;
    if (m_bImageRootNotSet)
        m_szImageRoot = vx::Places::MapWindowsPath(kDefaultImageRoot);
    // Every workstation of the clinic writes the image root: nothing below it is followed through a link.
    vx::AddSharedRoot(m_szImageRoot);
    if (m_bImageRootNotSet) {
        WriteProfileString(kDefaults, kImageRootKey, m_szImageRoot);
        MakeFolder(m_szImageRoot);
        MakeFolder(Child(m_szImageRoot, kServerStatus));
    }
}

// The local root: the image root itself on a fixed disk; otherwise the profile's local root, prepared as the place to
// fall back to, and the image root is tested.
void CVexaLumoraApp::PrepareLocalRoot()
{
    if (GetDriveType(m_szImageRoot + u'/') == DRIVE_FIXED) {
        m_csLocalRoot = m_szImageRoot;
        vx::AddSharedRoot(m_csLocalRoot);
        MakeFolder(Child(m_szImageRoot, kServerStatus));
        return;
    }
    m_csLocalRoot = GetProfileString(kDefaults, QStringLiteral("Local Root Folder"), kDefaultLocalRoot);
    if (m_csLocalRoot == kDefaultLocalRoot)
        m_csLocalRoot = vx::Places::MapWindowsPath(kDefaultLocalRoot);
    // The local root stands in for the image root and is used the same way.
    vx::AddSharedRoot(m_csLocalRoot);
    MakeFolder(m_csLocalRoot);
    MakeFolder(Child(m_csLocalRoot, kServerStatus));
    vx::RemoveFile(Child(Child(m_csLocalRoot, kServerStatus), kFallbackFile));
    MakeFolder(Child(m_szImageRoot, kServerStatus));
    TestImageRootAccess();
}

void CVexaLumoraApp::TestImageRootAccess()
{
    LogInfo(u"Testing access to Image Root %s", m_szImageRoot);
    while (!FolderExists(m_szImageRoot)) {
        const QString text = vx::Format(vx::res::LoadString(IDS_NETWORK_DRIVE_UNREACHABLE), m_szImageRoot);
        if (MessageBoxWithCaptionId(nullptr, text, IDS_NO_NETWORK_ACCESS_CAPTION, MB_RETRYCANCEL | MB_ICONEXCLAMATION)
            != IDRETRY) {
            LogInfo(u"  User reverts to Local Root %s", m_csLocalRoot);
            m_szImageRoot = m_csLocalRoot;
            vx::ReplaceFileContents(Child(Child(m_csLocalRoot, kServerStatus), kFallbackFile), QByteArrayView());
            m_bLocalRootFallback = TRUE;
            return;
        }
        LogInfo(u"  User retries access to Image Root %s", m_szImageRoot);
    }
}

int CVexaLumoraApp::ExitInstance()
{
    delete m_pArrayHandler;
    m_pArrayHandler = nullptr;
    DJDecoderRegistration::cleanup();
    DJEncoderRegistration::cleanup();
    m_hIplPx = m_hIpl = nullptr;
    for (const QString& path : {m_szIplPath, m_szIplPxPath}) {
        if (!path.isEmpty())
            QFile::remove(path);
    }
    SaveWindowLevels();
    // What this start found of the image root ends with it: a later start in the same process looks again.
    m_bImageRootNotSet = false;
    CKORLog::DestroyInstance();
    CKORApp::ExitInstance();
    return m_nExitCode & 0xFF;
}
