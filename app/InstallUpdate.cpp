// Installing, updating and one-time use of the program: the decisions of start-up and the restore at its end.
#include "app/InstallLogic.h"
#include "app/VexaLumoraApp.h"
#include "core/IBXFile.h"
#include "export/ui/DicomImportDlg.h"
#include "core/KORLog.h"
#include "core/RegistrySettings.h"
#include "platform/DriveType.h"
#include "platform/Format.h"
#include "platform/Places.h"
#include "platform/Process.h"
#include "platform/RegularFile.h"
#include "platform/SharedFolders.h"
#include "platform/Signature.h"
#include "platform/Trash.h"
#include "platform/VersionInfo.h"
#include "resources/StringTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kDefaults = QStringLiteral("Defaults");
const QString kInstallDirKey = QStringLiteral("InstallDir");
const QString kVersionKey = QStringLiteral("Version");
const QString kUpgradeKey = QStringLiteral("UpgradeInProgress");
const QString kImageRootKey = QStringLiteral("Image Root Folder");
const QString kNoInstallation = QStringLiteral("C:\\");
const QString kExecutableName = QStringLiteral("Lumora");
const QString kSignatureName = QStringLiteral("Lumora.sig");
// The machine's settings of the program (HKEY_LOCAL_MACHINE): the update key and the switch.
const QString kMachineKey = QStringLiteral("Software\\Corvane\\Lumora");
const QString kPublicKeyValue = QStringLiteral("UpdatePublicKey");
const QString kAutoUpdateValue = QStringLiteral("AutoUpdate");
const QStringList kLegacyProfiles = {QStringLiteral("Software\\Corvane\\VexaLumora"),
                                     QStringLiteral("Software\\Corvane\\PyxaLumora")};
const QString kHandoverOption = QStringLiteral("--handover-from=");
const QString kNoInstallOption = QStringLiteral("--no-install");

constexpr UINT IDS_RESTART_FOR_NEWER = 5763;
constexpr UINT IDS_INFORMATION_CAPTION = 5764;
constexpr UINT IDS_INSTALL_NEWER = 5765;
constexpr UINT IDS_INSTALL_OR_ONCE = 5766;
constexpr UINT IDS_UPGRADE_FAILED = 5767;
constexpr UINT IDS_INSTALLATION_ERROR_CAPTION = 5768;
constexpr UINT IDS_SELECT_INSTALL_FOLDER = 5748;
constexpr UINT IDS_SHORTCUT_TO = 6006;
constexpr UINT IDS_SELECT_ROOT_FOLDER = 5747;
constexpr UINT IDS_MEDIUM_USE_DATA = 5769;
constexpr UINT IDS_MEDIUM_DATA_FOUND = 5770;
constexpr UINT IDS_MEDIUM_STORE_PERMANENTLY = 5771;
constexpr UINT IDS_NEEDS_INFORMATION_CAPTION = 5772;
constexpr UINT IDS_MEDIUM_ROOT_NOT_CREATED = 5773;
constexpr UINT IDS_FOLDER_CREATION_ERROR_CAPTION = 5774;
constexpr UINT IDS_MEDIUM_TEMP_NOT_CREATED = 5775;

constexpr int kHandoverWaitMs = 10000;
constexpr qint64 kMaxSignatureBytes = 4096;
// No program is larger than this; anything larger under its name is not read.
constexpr qint64 kMaxExecutableBytes = qint64(512) * 1024 * 1024;
const QString kUpdateFolderPrefix = QStringLiteral("update-");

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

// Replaces `target` by a copy of `source` (an existing read-only copy is made writable first).
bool ReplaceFile(const QString& source, const QString& target)
{
    if (QFileInfo::exists(target)) {
        QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner);
        QFile::remove(target);
    }
    return QFile::copy(source, target);
}

// TRUE while the process runs (a process that has ended but is not yet reaped counts as ended).
bool ProcessRuns(qint64 pid)
{
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) != 0)
        return errno == EPERM;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) != "Z";
}

QString FolderOf(const QString& path) { return QFileInfo(path).absolutePath(); }

} // namespace

QStringList CVexaLumoraApp::Arguments() const
{
    return m_bArgumentsSet ? m_aArguments : QCoreApplication::arguments().mid(1);
}

bool CVexaLumoraApp::IsNewerThanInstalled(const QString& path, int version[4])
{
    for (int i = 0; i < 4; ++i)
        version[i] = 0;
    GetFileVersion(path, version);
    const QString stored = GetProfileString(kDefaults, kVersionKey, QString());
    if (stored.isEmpty())
        return true;
    int installed[4];
    vx::install::ParseStoredVersion(stored, installed);
    return vx::install::CompareVersions(version, installed) > 0;
}

void CVexaLumoraApp::WriteInstalledVersion(const int version[4])
{
    WriteProfileString(kDefaults, kVersionKey,
                       vx::Format(u"%d, %d, %d, %d", version[0], version[1], version[2], version[3]));
}

bool CVexaLumoraApp::IsOnFixedDisk(const QString& path) const
{
    if (m_fnFixedDiskTest)
        return m_fnFixedDiskTest(path);
    return GetDriveType(path) == DRIVE_FIXED;
}

QString CVexaLumoraApp::GetTempWorkFolder(BOOL forExecutable)
{
    const QString folder = vx::Places::TempFolder() +
                           (forExecutable ? QStringLiteral("/TempVexaLumoraEXE") : QStringLiteral("/TempVexaLumoraRoot"));
    // A link, a folder of another user or one that others may enter is never used (nor followed).
    if (!vx::OpenPrivateFolder(folder)) {
        LogError(u"Temporary folder %s refused: not a private folder of this user", folder);
        return QString();
    }
    vx::EmptyPrivateFolderToTrash(folder);
    return folder;
}

QString CVexaLumoraApp::GetDefaultInstallDir()
{
    QString folder = vx::Places::ProgramFilesFolder();
    QDir().mkpath(folder);
    folder += QStringLiteral("/KORP");
    QDir().mkdir(folder);
    folder += u'/' + vx::OwnVersionBlock().productName;
    QDir().mkdir(folder);
    return folder;
}

void CVexaLumoraApp::CreateDesktopShortcut(const QString& path)
{
    const QString fileName = vx::OwnVersionBlock().productName + QStringLiteral(".desktop");
    const QStringList places = {vx::Places::DesktopFolder(), vx::Places::AppDataFolder() + QStringLiteral("/applications")};
    for (const QString& folder : places) {
        const QString entry = folder + u'/' + fileName;
        QFile::remove(entry);
        if (path.isEmpty())
            continue;
        const QString text = vx::install::DesktopEntryText(
            vx::OwnVersionBlock().productName,
            vx::Format(u"%s %s", vx::res::LoadString(IDS_SHORTCUT_TO), kExecutableName),
            QFileInfo(path).absoluteFilePath());
        if (text.isEmpty())
            continue;
        QDir().mkpath(folder);
        QFile file(entry);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(text.toUtf8());
        file.close();
        // Desktops start only entries that are marked executable.
        QFile::setPermissions(entry, QFile::permissions(entry) | QFileDevice::ExeOwner);
    }
}

// A new instance started by the hand-over waits for the old one to end, so that the single-instance test does not
// meet it.
void CVexaLumoraApp::WaitForHandoverParent()
{
    qint64 parent = 0;
    for (const QString& argument : Arguments()) {
        if (argument.startsWith(kHandoverOption))
            parent = argument.mid(kHandoverOption.size()).toLongLong();
    }
    if (parent <= 0 || parent == ::getpid())
        return;
    for (int waited = 0; waited < kHandoverWaitMs && ProcessRuns(parent); waited += 50)
        QThread::msleep(50);
}

// A newer executable in the image root takes over, but only a copy of it whose signature verifies against the
// machine's public key; the copy that was checked is the one started. Anyone who can write the shared root can put
// anything under that name: nothing there is opened before the switch and the key are known and the name is found to
// be a regular file, and then it is read without waiting and only up to the size of a program.
bool CVexaLumoraApp::HandOverToNewerExecutable(const int own[4])
{
    const QString candidate = m_szImageRoot + u'/' + kExecutableName;
    struct stat st {};
    if (::lstat(Native(candidate).constData(), &st) != 0)
        return false;

    int autoUpdate = 1;
    ReadRegistryInt(HKEY_LOCAL_MACHINE, kMachineKey, kAutoUpdateValue, autoUpdate);
    if (autoUpdate == 0) {
        LogInfo(u"Newer program %s not used: automatic updates are switched off (AutoUpdate)", candidate);
        return false;
    }
    QString publicKey;
    ReadRegistryString(kMachineKey, kPublicKeyValue, HKEY_LOCAL_MACHINE, publicKey);
    if (publicKey.trimmed().isEmpty()) {
        LogError(u"Newer program %s not used: no public key (UpdatePublicKey) is configured", candidate);
        return false;
    }
    if (!S_ISREG(st.st_mode) || (st.st_mode & 022) != 0) {
        LogError(u"Newer program %s not used: not a regular file, or writable by group or others", candidate);
        return false;
    }
    QByteArray bytes;
    const vx::RegularFileStatus read = vx::ReadRegularFile(candidate, kMaxExecutableBytes, bytes);
    if (read != vx::RegularFileStatus::Ok) {
        LogError(u"Newer program %s not used: %s", candidate, vx::RegularFileStatusText(read));
        return false;
    }
    const vx::VersionBlock block = vx::ReadVersionBlockOfData(bytes);
    int theirs[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i)
        theirs[i] = block.fileVersion[static_cast<std::size_t>(i)];
    if (!block.valid || vx::install::CompareVersions(theirs, own) <= 0)
        return false;

    // The copy in a fresh private folder, then the copy is checked.
    QByteArray folderTemplate = Native(vx::Places::TempFolder() + u'/' + kUpdateFolderPrefix + QStringLiteral("XXXXXX"));
    if (!::mkdtemp(folderTemplate.data())) {
        LogError(u"Newer program %s not used: it could not be copied to the temporary folder", candidate);
        return false;
    }
    const QString copyFolder = QFile::decodeName(folderTemplate);
    const QString copy = copyFolder + u'/' + kExecutableName;
    bool ok = false;
    {
        const int fd = ::open(Native(copy).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
        ok = fd >= 0 && ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
        if (fd >= 0)
            ok = ::close(fd) == 0 && ok;
    }
    QByteArray copied;
    ok = ok && vx::ReadRegularFile(copy, kMaxExecutableBytes, copied) == vx::RegularFileStatus::Ok;
    QByteArray signature;
    const bool haveSignature =
        vx::ReadRegularFile(m_szImageRoot + u'/' + kSignatureName, kMaxSignatureBytes, signature)
        == vx::RegularFileStatus::Ok;
    const vx::SignatureCheck check =
        ok ? vx::VerifyDetachedSignature(copied, haveSignature ? signature : QByteArray(), publicKey)
           : vx::SignatureCheck::BadSignature;
    if (check != vx::SignatureCheck::Valid) {
        LogError(u"Newer program %s not used: %s", candidate,
                 ok ? vx::SignatureCheckText(check) : QStringLiteral("its copy could not be written"));
        QDir(copyFolder).removeRecursively();
        return false;
    }

    MessageBoxFromIds(nullptr, IDS_RESTART_FOR_NEWER, IDS_INFORMATION_CAPTION, MB_OK);
    WriteProfileInt(kDefaults, kUpgradeKey, 1);
    QStringList arguments;
    for (const QString& argument : Arguments()) {
        if (!argument.startsWith(kHandoverOption))
            arguments << argument;
    }
    arguments << kHandoverOption + QString::number(::getpid());
    DWORD pid = 0;
    HANDLE process = vx::StartProcess(copy, arguments, QString(), &pid);
    if (!process) {
        LogError(u"Newer program %s could not be started", copy);
        WriteProfileInt(kDefaults, kUpgradeKey, 0);
        QDir(copyFolder).removeRecursively();
        return false;
    }
    CloseHandle(process);
    LogInfo(u"Handed over to the newer program %s (process %d)", copy, static_cast<int>(pid));
    return true;
}

// The private copies of hand-overs: the running program's own once it has installed itself, the others (left by a
// start that ended before that) at any start. Only folders of this user named as the hand-over names them, inside the
// per-process temporary folders of this user, are touched; never through a link.
void CVexaLumoraApp::RemoveHandoverCopies(bool ownOnly)
{
    const QString running = QFileInfo(vx::Places::ExecutablePath()).absolutePath();
    const auto isUpdateFolder = [](const QString& path) {
        struct stat st {};
        return ::lstat(Native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
               && QFileInfo(path).fileName().startsWith(kUpdateFolderPrefix);
    };
    const auto remove = [&](const QString& folder) {
        QDir(folder).removeRecursively();
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent != vx::Places::TempFolder())
            QDir().rmdir(parent);   // the temporary folder of the process that made it, when nothing else is left
    };
    if (ownOnly) {
        // Only once this program no longer runs under that name (it was installed elsewhere).
        if (isUpdateFolder(running) && QFileInfo(m_szExePath).absolutePath() != running)
            remove(running);
        return;
    }
    const QString base = QFileInfo(vx::Places::TempFolder()).absolutePath();
    const QString prefix = QStringLiteral("vexa-") + vx::Places::UserName() + u'-';
    for (const QFileInfo& process : QDir(base).entryInfoList({prefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (process.isSymLink())
            continue;
        for (const QFileInfo& folder : QDir(process.absoluteFilePath())
                                           .entryInfoList({kUpdateFolderPrefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString path = folder.absoluteFilePath();
            if (path != running && isUpdateFolder(path))
                remove(path);
        }
    }
}

// Start-up's install and update decisions. FALSE when start-up ends here (handed over, or the question cancelled).
bool CVexaLumoraApp::DecideInstallation()
{
    m_bUpgradeInProgress = false;
    m_bTempInstall = 0;
    m_szMediumSource = m_szExePath;
    m_bFixedDisk = IsOnFixedDisk(m_szExePath);
    RemoveHandoverCopies(false);
    // A development run from the build folder decides nothing: it neither installs itself nor hands over.
    if (Arguments().contains(kNoInstallOption))
        return true;

    int own[4];
    bool newer = IsNewerThanInstalled(m_szExePath, own);
    if (GetProfileInt(kDefaults, kUpgradeKey, 0) != 0) {
        WriteProfileInt(kDefaults, kUpgradeKey, 0);
        m_bUpgradeInProgress = true;
    } else if (HandOverToNewerExecutable(own)) {
        m_nExitCode = 0;
        return false;
    }

    const bool fixed = m_bFixedDisk;
    const QString installedExe = GetProfileString(kDefaults, kInstallDirKey, kNoInstallation);
    if (m_bInstallationKnown && !newer)
        newer = fixed ? !IsOnFixedDisk(installedExe) : !QFileInfo::exists(installedExe);
    if (!newer)
        return true;

    const int answer = m_bUpgradeInProgress
                           ? IDYES
                           : MessageBoxFromIds(nullptr, fixed ? IDS_INSTALL_NEWER : IDS_INSTALL_OR_ONCE,
                                               IDS_INFORMATION_CAPTION, MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDCANCEL)
        return false;
    if (answer != IDYES && fixed)
        return true;
    const bool install = answer == IDYES;

    QString target;
    QString oldExe;
    bool usedDefault = false;
    if (install) {
        if (!m_bInstallationKnown) {
            target = GetDefaultInstallDir();
            usedDefault = true;
        } else {
            oldExe = installedExe;
            target = FolderOf(oldExe);
        }
        // A cancelled picker keeps the folder offered.
        BrowseForFolderWithSelection(target, vx::res::LoadString(IDS_SELECT_INSTALL_FOLDER), nullptr);
        QDir().mkpath(target);
    } else {
        target = GetTempWorkFolder(TRUE);
    }
    const bool moved = install && QDir::cleanPath(target).compare(oldExe.isEmpty() ? QString() : FolderOf(oldExe),
                                                                  Qt::CaseInsensitive) != 0;

    const QString running = m_szExePath;
    const QString newExe = target + u'/' + kExecutableName;
    bool copied = false;
    if (!target.isEmpty()) {
        // Installing over the running file itself needs no copy (deleting it first would lose it).
        const QString runningFile = QFileInfo(running).canonicalFilePath();
        copied = !runningFile.isEmpty() && QFileInfo(newExe).canonicalFilePath() == runningFile
                     ? true
                     : ReplaceFile(running, newExe);
    }
    if (!copied) {
        // The running program stays the one named.
        MessageBoxFromIds(nullptr, IDS_UPGRADE_FAILED, IDS_INSTALLATION_ERROR_CAPTION, MB_OK);
        return true;
    }
    m_szExePath = newExe;
    // The language files beside the program.
    const QDir runningFolder(FolderOf(running));
    for (const QFileInfo& file : runningFolder.entryInfoList({kExecutableName + QStringLiteral("*.lang")}, QDir::Files)) {
        const QString to = target + u'/' + file.fileName();
        if (QFileInfo(to).canonicalFilePath() != file.canonicalFilePath())
            ReplaceFile(file.absoluteFilePath(), to);
    }
    m_csPreviousInstallDir = installedExe;
    WriteProfileString(kDefaults, kInstallDirKey, m_szExePath);
    if (moved && !oldExe.isEmpty() && !usedDefault && QFileInfo(oldExe).canonicalFilePath() != QFileInfo(newExe).canonicalFilePath()) {
        QFile::setPermissions(oldExe, QFile::permissions(oldExe) | QFileDevice::WriteOwner);
        QFile::remove(oldExe);
    }
    WriteInstalledVersion(own);
    CreateDesktopShortcut(m_szExePath);

    // Settings of the program's earlier names move into its profile.
    const QString profile = GetProfileKeyPath();
    for (const QString& legacy : kLegacyProfiles) {
        if (!RegistryKeyExists(HKEY_CURRENT_USER, legacy))
            continue;
        HKEY key = nullptr;
        if (RegCreateKey(HKEY_CURRENT_USER, profile, &key) == ERROR_SUCCESS)
            RegCloseKey(key);
        CopyRegistryKeyTree(legacy, profile, TRUE);
        break;
    }
    if (!install)
        m_bTempInstall = 1;
    return true;
}

bool CVexaLumoraApp::OfferMediumStudies()
{
    QStringList folders = vx::install::FindMediumStudies(m_szMediumSource);
    QStringList names;
    vx::install::MakeMediumStudyNames(folders, names);
    if (folders.isEmpty() || names.isEmpty())
        return true;
    const QString text = vx::install::MediumStudiesText(names, vx::res::LoadString(IDS_MEDIUM_USE_DATA));
    if (MessageBoxWithCaptionId(nullptr, text, IDS_MEDIUM_DATA_FOUND, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return true;
    const int answer = MessageBoxFromIds(nullptr, IDS_MEDIUM_STORE_PERMANENTLY, IDS_NEEDS_INFORMATION_CAPTION, MB_YESNOCANCEL);
    if (answer == IDCANCEL)
        return true;
    QString target;
    if (answer == IDYES) {
        if (m_bImageRootNotSet) {
            QString chosen = m_szImageRoot;
            BrowseForFolderWithSelection(chosen, vx::res::LoadString(IDS_SELECT_ROOT_FOLDER), nullptr);
            if (chosen.size() < 3) {
                MessageBoxFromIds(nullptr, IDS_MEDIUM_ROOT_NOT_CREATED, IDS_FOLDER_CREATION_ERROR_CAPTION, MB_OK);
                m_nExitCode = 0;
                return false;
            }
            if (QDir::cleanPath(chosen).compare(QDir::cleanPath(m_szImageRoot), Qt::CaseInsensitive) != 0) {
                QDir().rmdir(m_szImageRoot);   // only when empty
                m_szImageRoot = chosen;
                WriteProfileString(kDefaults, kImageRootKey, m_szImageRoot);
            }
        }
        target = m_szImageRoot;
        vx::AddSharedRoot(target);
        vx::MakeFolderPath(target + QStringLiteral("/(ServerStatus)"));
    } else {
        target = GetTempWorkFolder(FALSE);
        vx::AddSharedRoot(target);
        if (target.size() < 5 || !vx::MakeFolderPath(target + QStringLiteral("/(ServerStatus)"))) {
            MessageBoxFromIds(nullptr, IDS_MEDIUM_TEMP_NOT_CREATED, IDS_FOLDER_CREATION_ERROR_CAPTION, MB_OK);
            m_nExitCode = 0;
            return false;
        }
        m_bTempImageRoot = 1;
        m_csSavedImageRoot = m_szImageRoot;
    }
    CDicomImportDlg dlg(nullptr);
    dlg.SetFolders(folders.first(), target);
    dlg.m_bAutoStart = TRUE;
    if (dlg.DoModal() == IDOK) {
        m_szImageRoot = target;
        return true;
    }
    m_szImageRoot = vx::Places::MapWindowsPath(GetProfileString(kDefaults, kImageRootKey, QStringLiteral("C:\\ImageRoot")));
    if (m_bTempImageRoot) {
        GetTempWorkFolder(FALSE);
        m_bTempImageRoot = 0;
    }
    return true;
}

// After the main window: the temporary image root and a one-time copy of the program are undone.
void CVexaLumoraApp::RestoreTemporaryInstall()
{
    if (m_bTempImageRoot) {
        GetTempWorkFolder(FALSE);
        WriteProfileString(kDefaults, kImageRootKey, m_csSavedImageRoot);
        m_bTempImageRoot = 0;
    }
    if (m_bTempInstall) {
        GetTempWorkFolder(TRUE);
        WriteProfileString(kDefaults, kInstallDirKey, m_csPreviousInstallDir);
        if (m_csPreviousInstallDir == kNoInstallation) {
            DeleteRegistryKeyTree(GetProfileKeyPath() + QStringLiteral("\\") + kDefaults);
            CreateDesktopShortcut(QString());
        } else {
            CreateDesktopShortcut(m_csPreviousInstallDir);
        }
        m_bTempInstall = 0;
    }
}
