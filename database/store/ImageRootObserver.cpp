#include "database/store/ImageRootObserver.h"

#include "core/KORLog.h"
#include "core/StudyStateItem.h"
#include "database/store/ServerStatusFolder.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/SharedFolders.h"

#include <QFile>

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <utility>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

const char16_t kToldToQuit[] = u"CWorkerthreadObserveImageRoot::ToldToQuit():WTObserveIR Killed";
const char16_t kWaitFailed[] = u"CWorkerthreadObserveImageRoot::WaitForEvent():  Wait Failed, closing Notifier";
const QString kServerStatus = QStringLiteral("(ServerStatus)");
const QString kUnknownMaster = QStringLiteral("Unknown");
const QString kBadComputer = QStringLiteral("BadComputer");
constexpr int kMaxNameChars = 15;

// Every lock of the protocol is taken on this one byte, far past any content, so that readers of the lock file's
// content are not blocked where byte-range locks are mandatory (SMB).
constexpr off_t kLockOffset = 0x40000000;
// A flag held for a moment by another workstation's liveness probe: tries and the pause between them.
constexpr int kFlagAttempts = 20;
constexpr DWORD kFlagRetryMs = 10;
// The longest single sleep, so that a stop request is seen quickly.
constexpr DWORD kPauseSliceMs = 100;

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

// Takes the protocol's lock byte (of `type`) on the open file `fd`, or with `get` asks who holds it (`fl` then holds
// the answer), with a lock of the open-file-description kind. A file system that refuses that kind still takes the
// process-owned kind, which the kernel forwards and releases the same way; it only does not separate two observers of
// one process.
bool LockByte(int fd, short type, bool get, struct flock& fl)
{
    for (const int command : {get ? F_OFD_GETLK : F_OFD_SETLK, get ? F_GETLK : F_SETLK}) {
        fl = {};
        fl.l_type = type;
        fl.l_whence = SEEK_SET;
        fl.l_start = kLockOffset;
        fl.l_len = 1;
        if (::fcntl(fd, command, &fl) == 0)
            return true;
        if (errno != EINVAL)
            return false;
    }
    return false;
}

bool TakeLock(int fd, short type)
{
    struct flock fl {};
    return LockByte(fd, type, false, fl);
}

// Whether a workstation holds the protocol's lock on the open file `fd`, without taking it.
bool LockHeldOn(int fd)
{
    struct flock fl {};
    return LockByte(fd, F_WRLCK, true, fl) && fl.l_type != F_UNLCK;
}

// The descriptor and the name still lead to the same file (nobody removed or replaced it, by a link either).
bool SameFile(int fd, const QString& path)
{
    struct stat a {}, b {};
    if (::fstat(fd, &a) != 0 || ::lstat(Native(path).constData(), &b) != 0)
        return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The stamp of a file's status; all zero when the query failed (`found` false).
ObserverFileStamp StampOf(const struct stat& st, bool found)
{
    if (!found)
        return {};
    ObserverFileStamp stamp;
    stamp.nSeconds = st.st_mtim.tv_sec;
    stamp.nNanoseconds = st.st_mtim.tv_nsec;
    stamp.nSize = st.st_size;
    stamp.nInode = st.st_ino;
    return stamp;
}

// A name's own identity (a link is not followed): all zero when nothing has the name.
ObserverFileStamp LinkStamp(const QString& path)
{
    struct stat st {};
    return StampOf(st, ::lstat(Native(path).constData(), &st) == 0);
}

// The snapshot's own files ("QuickDB7.bin" and the ".new", ".old" and temporary files beside it) change with every
// rebuild of the master: the master's wait does not end for them. Only the snapshot going away (removed or moved
// by someone) is a change worth a pass, which then restores it.
bool IsOwnSnapshotEvent(const QString& name, const QString& snapshotName, bool removed)
{
    if (!name.startsWith(snapshotName))
        return false;
    return !(removed && name == snapshotName);
}

// Field k (from 1) of a message or flag name: parts separated by "_", the last one cut at its first ".". Empty when
// the name has fewer fields.
QString FileNameField(const QString& name, int k)
{
    QString rest = name;
    for (int i = 1; i < k; ++i) {
        const qsizetype us = rest.indexOf(u'_');
        if (us < 0)
            return QString();
        rest = rest.mid(us + 1);
    }
    const qsizetype us = rest.indexOf(u'_');
    if (us >= 0)
        return rest.left(us);
    const qsizetype dot = rest.indexOf(u'.');
    return dot >= 0 ? rest.left(dot) : rest;
}

// A name read from a shared file is outside input: printable, at most the name's length.
QString CleanReadName(const QString& text)
{
    QString out;
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            break;
        out += c;
    }
    return out.left(kMaxNameChars);
}

bool IsBadNameChar(char16_t c)
{
    return c < 0x20 || c == 0x7F || c == u'_' || c == u'/' || c == u'\\' || c == u':' || c == u'*' || c == u'?'
           || c == u'"' || c == u'<' || c == u'>' || c == u'|';
}

// statfs magic numbers of the file systems where other hosts write (inotify does not see their changes).
bool IsNetworkFileSystem(unsigned long type)
{
    switch (type) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2/3
    case 0x65735546:  // FUSE (sshfs and the like)
    case 0x00C36400:  // Ceph
    case 0x5346414F:  // AFS
    case 0x01021997:  // 9P
    case 0x47504653:  // GPFS
    case 0x0BD00BD0:  // Lustre
        return true;
    default:
        return false;
    }
}

} // namespace

// --- The default master's pass ---------------------------------------------------------------------------------------

bool ObserverMasterPass::ProcessMessages(CWorkerthreadObserveImageroot&) { return false; }
void ObserverMasterPass::StartRescan(CWorkerthreadObserveImageroot&) {}
bool ObserverMasterPass::IsRescanRunning() const { return false; }
bool ObserverMasterPass::StopRescan(DWORD) { return true; }
void ObserverMasterPass::Notify(const DatabaseNotice&) {}
void ObserverMasterPass::Withdraw(const QString&) {}
DWORD ObserverMasterPass::NextPassDueInMs() const { return INFINITE; }

// --- Settings and names ------------------------------------------------------------------------------------------------

ObserverTimings ReadObserverTimings(const std::function<int(const QString&, int)>& readProfileInt)
{
    ObserverTimings t;
    if (!readProfileInt)
        return t;
    auto read = [&](const char* entry, DWORD& value) {
        const int seconds = readProfileInt(QString::fromLatin1(entry), int(value / 1000));
        if (seconds > 0)
            value = DWORD(seconds) * 1000u;
    };
    read("MasterTestMaster", t.nMasterTestMaster);
    read("SlaveTestMaster", t.nSlaveTestMaster);
    read("MasterHasDied", t.nMasterHasDied);
    read("MasterForceScan", t.nMasterForceScan);
    read("SlaveTestDBFile", t.nSlaveTestDBFile);
    return t;
}

QString MakeObserverComputerName(const QString& fullName)
{
    const QString upper = fullName.trimmed().toUpper();
    if (upper.isEmpty())
        return kBadComputer;
    QString safe = upper;
    bool changed = false;
    for (QChar& c : safe) {
        if (IsBadNameChar(c.unicode())) {
            c = u'-';
            changed = true;
        }
    }
    if (!changed && safe.size() <= kMaxNameChars)
        return safe;
    std::uint32_t h = 2166136261u;   // FNV-1a over the UTF-16 code units of the whole name
    for (QChar c : upper) {
        h ^= c.unicode();
        h *= 16777619u;
    }
    const unsigned folded = ((h >> 16) ^ h) & 0xFFFFu;
    return safe.left(kMaxNameChars - 5) + vx::Format(u"-%04X", folded);
}

const char* ObserverEventName(ObserverEvent event)
{
    switch (event) {
    case ObserverEvent::Attempt: return "attempt";
    case ObserverEvent::MasterStart: return "master_start";
    case ObserverEvent::MasterEnd: return "master_end";
    case ObserverEvent::SlaveStart: return "slave_start";
    case ObserverEvent::SlaveEnd: return "slave_end";
    case ObserverEvent::Pass: return "pass";
    case ObserverEvent::StepDown: return "step_down";
    case ObserverEvent::ReloadRequested: return "reload_request";
    case ObserverEvent::Frozen: return "frozen";
    case ObserverEvent::MasterOk: return "master_ok";
    case ObserverEvent::StaleFlagRemoved: return "stale_flag_removed";
    case ObserverEvent::SnapshotRestored: return "snapshot_restored";
    case ObserverEvent::RescanRequested: return "rescan_requested";
    case ObserverEvent::Stopped: return "stopped";
    case ObserverEvent::NoMaster: return "no_master";
    case ObserverEvent::NoMasterOver: return "no_master_over";
    case ObserverEvent::FastIgnored: return "fast_ignored";
    }
    return "unknown";
}

// --- The observer ------------------------------------------------------------------------------------------------------

CWorkerthreadObserveImageroot::CWorkerthreadObserveImageroot(AFX_THREADPROC pfnThreadProc,
                                                             const ObserveImagerootInputs& inputs)
    : CWorkerThread(pfnThreadProc), m_in(inputs)
{
    m_csImageRoot = inputs.szImageRoot;
    while (m_csImageRoot.size() > 1 && m_csImageRoot.endsWith(u'/'))
        m_csImageRoot.chop(1);
    // The root is written by every workstation: nothing below it is followed through a link.
    vx::AddSharedRoot(m_csImageRoot);
    m_csStateMsgFolder = m_csImageRoot + u'/' + kServerStatus;
    m_csLockFilePath = vx::Format(u"%s/%s/QuickObserverLock%d.txt", m_csImageRoot, kServerStatus, kProtocolVersion);
    m_csQuickDBPath = m_csStateMsgFolder + u'/' + vx::Format(u"QuickDB%d.bin", kProtocolVersion);
    const ObserverTimings& t = inputs.timings;
    m_nMasterTestMaster = t.nMasterTestMaster;
    m_nSlaveTestMaster = t.nSlaveTestMaster;
    if (IsFastComputer())
        m_nSlaveTestMaster >>= 1;
    m_nMasterHasDied = t.nMasterHasDied;
    m_nMasterForceScan = t.nMasterForceScan;
    m_nSlaveTestDBFile = t.nSlaveTestDBFile;
    m_szComputerName = MakeObserverComputerName(inputs.szComputerName);
    m_nComputerNameLen = DWORD(m_szComputerName.size());
    m_pHeader = std::make_unique<StudyListSnapshotHeader>();
    if (!m_in.pMasterPass)
        m_in.pMasterPass = std::make_shared<ObserverMasterPass>();
}

CWorkerthreadObserveImageroot::~CWorkerthreadObserveImageroot()
{
    CloseLockFile();
}

void CWorkerthreadObserveImageroot::Trace(ObserverEvent event, const QString& detail)
{
    if (m_in.fnTrace)
        m_in.fnTrace(event, detail);
}

void CWorkerthreadObserveImageroot::RequestReload()
{
    Trace(ObserverEvent::ReloadRequested);
    if (m_in.fnRequestReload)
        m_in.fnRequestReload();
}

void CWorkerthreadObserveImageroot::PostDatabaseChanged()
{
    if (m_in.fnPostDatabaseChanged)
        m_in.fnPostDatabaseChanged();
}

void CWorkerthreadObserveImageroot::SetFrozenMaster(const QString& name)
{
    std::lock_guard<std::mutex> lock(m_mxFrozen);
    m_csFrozenMaster = name;
}

QString CWorkerthreadObserveImageroot::GetFrozenMaster() const
{
    std::lock_guard<std::mutex> lock(m_mxFrozen);
    return m_csFrozenMaster;
}

bool CWorkerthreadObserveImageroot::ToldToQuit()
{
    if (!IsStopRequested())
        return false;
    LogInfo(kToldToQuit);
    return true;
}

bool CWorkerthreadObserveImageroot::Pause(DWORD ms)
{
    const DWORD start = GetTickCount();
    for (;;) {
        if (IsStopRequested())
            return false;
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= ms)
            return true;
        Sleep(std::min(kPauseSliceMs, ms - elapsed));
    }
}

// --- Files -------------------------------------------------------------------------------------------------------------

ObserverFileStamp CWorkerthreadObserveImageroot::GetFileModifyTime(const QString& path)
{
    ++m_nStatusQueries;
    struct stat st {};
    return StampOf(st, ::stat(Native(path).constData(), &st) == 0);
}

int CWorkerthreadObserveImageroot::OpenLocked(const QString& path, bool fresh, bool* replaced)
{
    m_nOtherFileOps += 2;
    // The lock file and the flags are files of the program's own, the lock file written in place at every heartbeat:
    // whatever else has the name (a link, a second name of another file, a pipe) is replaced by a new file and told,
    // unless a live holder locks it. The server-status folder is reached without following a link.
    const int fd = vx::OpenOwnFile(path, LockHeldOn, QString(), replaced);
    if (fd < 0) {
        m_nLastOpenError = errno;
        return -1;
    }
    m_nLastOpenError = 0;
    if (!TakeLock(fd, F_WRLCK) || (fresh && !SameFile(fd, path))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int CWorkerthreadObserveImageroot::CreateFlag(const QString& path)
{
    for (int attempt = 0; attempt < kFlagAttempts; ++attempt) {
        const int fd = OpenLocked(path, true);
        if (fd >= 0)
            return fd;
        if (!Pause(kFlagRetryMs))
            break;
    }
    return -1;
}

void CWorkerthreadObserveImageroot::RemoveFlag(int& fd, const QString& path)
{
    if (fd < 0)
        return;
    m_nOtherFileOps += 2;
    if (SameFile(fd, path))
        vx::RemoveFile(path);
    ::close(fd);
    fd = -1;
}

bool CWorkerthreadObserveImageroot::IsFlagAlive(const QString& path)
{
    m_nOtherFileOps += 2;
    // Opened without waiting: a pipe put there under a flag's name would hold every pass of the master.
    const int fd = ::open(Native(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return errno != ENOENT;   // gone: nobody; unreadable: cannot tell, counted as alive
    bool alive = true;
    if (TakeLock(fd, F_RDLCK)) {
        alive = false;
        // Removed while the lock is held, and only when the name still leads to this file: an owner re-creating its
        // flag waits for the lock and then finds its file gone, so it makes a new one.
        if (SameFile(fd, path)) {
            ++m_nOtherFileOps;
            if (vx::RemoveFile(path)) {
                const QString name = path.mid(path.lastIndexOf(u'/') + 1);
                LogInfo(u"CWorkerthreadObserveImageRoot::IsFlagAlive(): removed stale flag %s", name);
                Trace(ObserverEvent::StaleFlagRemoved, name);
            }
        }
    } else if (errno != EAGAIN && errno != EACCES) {
        alive = true;   // no locks on this file system: cannot tell
    }
    ::close(fd);
    return alive;
}

void CWorkerthreadObserveImageroot::CloseLockFile()
{
    if (m_hLockFile >= 0) {
        ++m_nOtherFileOps;
        ::close(m_hLockFile);   // releases the lock; the file itself stays for the next master
        m_hLockFile = -1;
    }
}

bool CWorkerthreadObserveImageroot::ListFolder(QStringList& names)
{
    ++m_nOtherFileOps;
    names.clear();
    DIR* dir = ::opendir(Native(m_csStateMsgFolder).constData());
    if (!dir)
        return false;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        names << QFile::decodeName(e->d_name);
    }
    ::closedir(dir);
    names.sort();
    return true;
}

bool CWorkerthreadObserveImageroot::IsNetworkFolder()
{
    if (m_nNetworkFolder < 0) {
        ++m_nStatusQueries;
        struct statfs sf {};
        if (::statfs(Native(m_csStateMsgFolder).constData(), &sf) != 0)
            return false;   // asked again next time
        m_nNetworkFolder = IsNetworkFileSystem((unsigned long)sf.f_type) ? 1 : 0;
    }
    return m_nNetworkFolder == 1;
}

// --- The thread --------------------------------------------------------------------------------------------------------

void CWorkerthreadObserveImageroot::Go()
{
    m_timeQuickDB = GetFileModifyTime(m_csQuickDBPath);
    m_csFasterSlaveFlag.clear();
    while (!IsStopRequested()) {
        m_dwHeartbeatTick = GetTickCount();
        if (IsFastComputer() || m_csFasterSlaveFlag.isEmpty()) {
            // The lock file is created when missing and never removed; whoever holds its lock is master. A master
            // that died released it with its process. Another user's lock file that this user may not write is
            // replaced while nobody holds it: the lock counts only on the file that the name still leads to.
            bool replaced = false;
            m_hLockFile = OpenLocked(m_csLockFilePath, true, &replaced);
            if (m_hLockFile >= 0 && replaced) {
                // What had the name may be a live master's own lock file under another name (moved, and a link
                // left in its place): that master lets it go only at its next heartbeat. The file made here is
                // locked at the next attempt, a slave period later, so that two masters never run at once.
                CloseLockFile();
            }
            Trace(ObserverEvent::Attempt, m_hLockFile >= 0 ? QStringLiteral("won") : QStringLiteral("lost"));
            CheckLockFileUsable(m_hLockFile >= 0 ? 0 : m_nLastOpenError);
        }
        if (m_hLockFile < 0)
            ObserveAsSlave();
        else
            ObserveAsMaster();
    }
    LogInfo(kToldToQuit);
    LogInfo(u"CWorkerthreadObserveImageroot::Go() WTObserveIR Exiting");
    Trace(ObserverEvent::Stopped);
}

void CWorkerthreadObserveImageroot::ObserveAsMaster()
{
    LogInfo(u"CWorkerthreadObserveImageroot::ObserveAsMaster() WTObserveIR ObserveAsMaster starting");
    m_bLockTimeKnown = 0;
    SetFrozenMaster(QString());
    Trace(ObserverEvent::MasterStart);
    PostDatabaseChanged();

    const QString flagPath = m_csStateMsgFolder + QStringLiteral("/Cm_") + m_szComputerName + QStringLiteral(".txt");
    int flag = CreateFlag(flagPath);
    if (flag < 0) {
        LogError(u"CWorkerthreadObserveImageroot::ObserveAsMaster(): Unable to create master flag");
        Trace(ObserverEvent::MasterEnd, QStringLiteral("no master flag"));
        CloseLockFile();
        return;
    }
    m_pHeader->szMaster = m_szComputerName;
    RestoreSnapshotIfMissing();

    int notifier = -1;
    QString why = QStringLiteral("quit");
    for (;;) {
        if (ToldToQuit())
            break;
        if (ProcessStateMsg()) {
            why = QStringLiteral("pass ended mastership");
            break;
        }
        WaitForEvent(&notifier);
    }
    LogInfo(u"CWorkerthreadObserveImageRoot::ObserveAsMaster(): No longer Master, killing any GetPatlist rescan thread.");
    CleanPatlistThread();
    if (notifier >= 0)
        ::close(notifier);
    // Reported before the lock goes, so that no trace shows two masters at once.
    Trace(ObserverEvent::MasterEnd, why);
    CloseLockFile();
    RemoveFlag(flag, flagPath);
}

void CWorkerthreadObserveImageroot::RestoreSnapshotIfMissing()
{
    if (!GetFileModifyTime(m_csQuickDBPath).IsMissing())
        return;
    LogInfo(u"CWorkerthreadObserveImageRoot::ObserveAsMaster(): No QuickDB");
    const QString oldPath = m_csQuickDBPath + QStringLiteral(".old");
    // Only a file is restored: a folder or a link under the name is no snapshot.
    struct stat st {};
    ++m_nStatusQueries;
    if (::lstat(Native(oldPath).constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        ++m_nOtherFileOps;
        if (vx::RenameEntry(oldPath, m_csQuickDBPath, true)) {
            LogInfo(u"CWorkerthreadObserveImageRoot::ObserveAsMaster(): Restored old QuickDB.  RequestLoadDB");
            Trace(ObserverEvent::SnapshotRestored);
            RequestReload();
        } else {
            LogError(u"CWorkerthreadObserveImageRoot::ObserveAsMaster(): Failed restoring old QuickDB");
        }
    }
    LogInfo(u"CWorkerthreadObserveImageRoot::ObserveAsMaster(): Create Rescan request file");
    RescanItem rescan(m_csImageRoot);
    ++m_nOtherFileOps;
    if (rescan.Write()) {
        Trace(ObserverEvent::RescanRequested, rescan.GetFilePath().mid(rescan.GetFilePath().lastIndexOf(u'/') + 1));
    } else {
        LogError(u"CWorkerthreadObserveImageRoot::ObserveAsMaster(): Unable to create Rescan stat file %s",
                 rescan.GetFilePath());
    }
}

bool CWorkerthreadObserveImageroot::StillMaster()
{
    if (m_hLockFile < 0) {
        LogInfo(u"CWorkerthreadObserveImageRoot::StillMaster()  Invalid Handle LOST Master status?");
        return false;
    }
    QByteArray bytes;
    bytes.reserve(int(m_nComputerNameLen) * 2);
    for (QChar c : m_szComputerName.left(int(m_nComputerNameLen))) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    bool ok = ::pwrite(m_hLockFile, bytes.constData(), size_t(bytes.size()), 0) == bytes.size();
    struct stat st {};
    ok = ok && ::fstat(m_hLockFile, &st) == 0;
    // A longer name of an earlier master is cut off, so the content is exactly this master's name.
    if (ok && st.st_size != bytes.size()) {
        ++m_nOtherFileOps;
        ok = ::ftruncate(m_hLockFile, bytes.size()) == 0;
    }
    ok = ok && ::fsync(m_hLockFile) == 0;
    // The lock file removed or replaced by hand: another workstation may lock the new file, so this one steps down.
    ++m_nStatusQueries;
    ok = ok && SameFile(m_hLockFile, m_csLockFilePath);
    m_nOtherFileOps += 3;
    if (!ok) {
        LogInfo(u"CWorkerthreadObserveImageRoot::StillMaster()  LOST Master status");
        return false;
    }
    m_dwHeartbeatTick = GetTickCount();
    return true;
}

bool CWorkerthreadObserveImageroot::ProcessStateMsg()
{
    m_bPending = 0;
    if (!StillMaster())
        return true;
    Trace(ObserverEvent::Pass);
    if (CollectStatFile())
        return true;
    if (IsFasterMachineOnline()) {
        Trace(ObserverEvent::StepDown, m_csFasterSlaveFlag.mid(m_csFasterSlaveFlag.lastIndexOf(u'/') + 1));
        // The slave period that follows watches whether that workstation really takes over.
        m_csYieldedTo = m_csFasterSlaveFlag;
        m_yieldedStamp = LinkStamp(m_csFasterSlaveFlag);
        return true;
    }
    return m_in.pMasterPass->ProcessMessages(*this);
}

bool CWorkerthreadObserveImageroot::CollectStatFile()
{
    m_aStateFiles.clear();
    QStringList names;
    if (!ListFolder(names))
        return false;
    m_aLastListing = names;
    QStringList textFiles;
    for (const QString& name : names)
        if (vx::WildcardMatch(u"*.txt", name))
            textFiles << name;
    if (textFiles.isEmpty())
        return false;
    const QString ownFlag = QStringLiteral("Cm_") + m_szComputerName + QStringLiteral(".txt");
    std::int32_t slaves = 0;
    for (const QString& name : textFiles) {
        const QString path = m_csStateMsgFolder + u'/' + name;
        if (name.startsWith(u"ss_")) {
            m_aStateFiles.push_back(name);
            if (name.startsWith(u"ss_03_"))
                m_setSweeperComputers.insert(FileNameField(name, 3));
        } else if (name.startsWith(u"Cs_")) {
            // Flags left behind by a workstation that died are removed here and not counted.
            if (IsFlagAlive(path)) {
                ++slaves;
                if (FileNameField(name, 3) == u"fast" && !IsIgnoredFastFlag(path))
                    m_csFasterSlaveFlag = path;
            }
        } else if (name.startsWith(u"Cm_") && name != ownFlag) {
            IsFlagAlive(path);   // an earlier master's flag that outlived it goes
        }
        if (IsStopRequested()) {
            LogInfo(kToldToQuit);
            LogInfo(u"CWorkerthreadObserveImageRoot::CollectStatFile() : <----------  told to quit ---------------");
            m_pHeader->nSlaves = slaves;
            return true;
        }
    }
    m_pHeader->nSlaves = slaves;
    std::sort(m_aStateFiles.begin(), m_aStateFiles.end());
    return false;
}

bool CWorkerthreadObserveImageroot::IsFasterMachineOnline()
{
    if (m_csFasterSlaveFlag.isEmpty() || IsFastComputer())
        return false;
    if (IsIgnoredFastFlag(m_csFasterSlaveFlag) || !IsFlagAlive(m_csFasterSlaveFlag))
        return false;
    LogInfo(u"CWorkerthreadObserveImageRoot::IsFasterMachineOnline(): Faster computer is a slave: %s",
            m_csFasterSlaveFlag);
    return true;
}

bool CWorkerthreadObserveImageroot::IsIgnoredFastFlag(const QString& path)
{
    // A flag whose workstation did not take mastership when yielded to is no reason to step down while it stays as
    // it was; a workstation that lives makes a new flag with its next slave period.
    const auto ignored = m_ignoredFastFlags.find(path);
    if (ignored == m_ignoredFastFlags.end())
        return false;
    ++m_nStatusQueries;
    if (LinkStamp(path) == ignored->second)
        return true;
    m_ignoredFastFlags.erase(ignored);
    return false;
}

bool CWorkerthreadObserveImageroot::IsLockHeld()
{
    m_nOtherFileOps += 2;
    const int fd = ::open(Native(m_csLockFilePath).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool held = LockHeldOn(fd);
    ::close(fd);
    return held;
}

void CWorkerthreadObserveImageroot::CheckYieldTaken(bool periodOver)
{
    if (m_csYieldedTo.isEmpty())
        return;
    const QString flag = m_csYieldedTo.mid(m_csYieldedTo.lastIndexOf(u'/') + 1);
    const QString computer = FileNameField(flag, 2);
    // Taken by the workstation of the flag: the lock is held and its content is that workstation's name.
    if (IsLockHeld() && ReadLockName() == computer) {
        LogInfo(u"CWorkerthreadObserveImageRoot::CheckYieldTaken(): the faster computer of %s took over", flag);
        m_csYieldedTo.clear();
        return;
    }
    if (!periodOver)
        return;
    // Nobody took the lock for a whole slave period: the flag's owner cannot (a flag that is no workstation's, or a
    // workstation that is frozen). It is reported as a frozen master is, and no master steps down for it again while
    // it stays as it is.
    LogWarning(u"CWorkerthreadObserveImageRoot::CheckYieldTaken(): %s announces a faster computer that did not take "
               u"over; it is ignored while it stays",
               flag);
    m_ignoredFastFlags[m_csYieldedTo] = m_yieldedStamp;
    m_csYieldedTo.clear();
    if (GetFrozenMaster() != computer) {
        SetFrozenMaster(computer);
        Trace(ObserverEvent::Frozen, computer);
        PostDatabaseChanged();
    }
    Notify(vx::Format(u"The computer %s announces itself as faster but did not take over the image database; it is "
                      u"ignored.",
                      computer));
    Trace(ObserverEvent::FastIgnored, flag);
}

void CWorkerthreadObserveImageroot::CheckLockFileUsable(int openError)
{
    QString reason;
    bool folderFault = false;
    // A live master's lock (busy) says nothing about the folder or the file.
    if (openError != 0 && openError != EBUSY) {
        struct stat st {};
        const bool lockMissing = ::lstat(Native(m_csLockFilePath).constData(), &st) != 0 && errno == ENOENT;
        // The status folder itself refused (it cannot be opened, or the lock file cannot be made in it): told as that
        // folder, never as a fault of the lock file.
        reason = vx::store::ServerStatusFolderProblem(m_csImageRoot, lockMissing);
        folderFault = !reason.isEmpty();
        const QString name = m_csLockFilePath.mid(m_csLockFilePath.lastIndexOf(u'/') + 1);
        // Only what no workstation can lock counts: a file this one may not open may still be another's lock.
        if (!folderFault) {
            if (::lstat(Native(m_csLockFilePath).constData(), &st) == 0 && S_ISLNK(st.st_mode))
                reason = vx::Format(u"%s is a link, not a file", name);
            else if (::lstat(Native(m_csLockFilePath).constData(), &st) == 0 && !S_ISREG(st.st_mode))
                reason = vx::Format(u"%s is not a file", name);
            // Another user's file that this one may neither write nor replace (nobody holds it, or it cannot even be
            // read): this workstation can never become master.
            else if (openError == EACCES || openError == EPERM)
                reason = vx::Format(u"%s can be neither written nor replaced by this user (%s)", name,
                                    vx::SystemErrorText(openError));
        }
    }
    if (reason == m_csNoMasterReason)
        return;
    m_csNoMasterReason = reason;
    m_bNoMasterFolderFault = folderFault;
    // What was told before no longer holds: mended (or another fault, told below in its place).
    if (!m_csNoMasterNotice.isEmpty()) {
        Trace(ObserverEvent::NoMasterOver, m_csNoMasterNotice);
        Withdraw(std::exchange(m_csNoMasterNotice, QString()));
    }
    if (reason.isEmpty()) {
        LogInfo(u"CWorkerthreadObserveImageRoot::CheckLockFileUsable(): the lock file can be taken again");
        return;
    }
    // No workstation can hold the lock: there is no master, and no master is frozen.
    LogError(u"CWorkerthreadObserveImageRoot::CheckLockFileUsable(): no master: %s", reason);
    Trace(ObserverEvent::NoMaster, reason);
    m_csNoMasterNotice = folderFault ? reason : vx::Format(u"The image database has no master: %s.", reason);
    // The strip shows what it means and where to read the rest; the whole, with the path and what to do, is given on
    // a click.
    Notify(m_csNoMasterNotice, folderFault ? QStringLiteral("Study list not updated: status folder unusable (click here)")
                                           : QStringLiteral("The image database has no master (click here)"));
    if (!GetFrozenMaster().isEmpty()) {
        SetFrozenMaster(QString());
        PostDatabaseChanged();
    }
}

void CWorkerthreadObserveImageroot::RecheckStatusFolder()
{
    // Told as soon as it is over, not at the next election attempt a slave period later: the study list is usable
    // again once the status folder is.
    if (!m_bNoMasterFolderFault || !vx::store::ServerStatusFolderProblem(m_csImageRoot, true).isEmpty())
        return;
    CheckLockFileUsable(0);
}

void CWorkerthreadObserveImageroot::Notify(const QString& text, const QString& brief)
{
    m_in.pMasterPass->Notify({text, brief});
}

void CWorkerthreadObserveImageroot::Withdraw(const QString& text)
{
    m_in.pMasterPass->Withdraw(text);
}

void CWorkerthreadObserveImageroot::WaitForEvent(int* notifier)
{
    const DWORD start = GetTickCount();
    const bool listing = m_in.bForceListing || IsNetworkFolder();
    const DWORD due = m_in.pMasterPass->NextPassDueInMs();
    while (!IsStopRequested()) {
        bool changed = false;
        if (!listing && *notifier < 0) {
            ++m_nOtherFileOps;
            const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            if (fd >= 0
                && ::inotify_add_watch(fd, Native(m_csStateMsgFolder).constData(),
                                       IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF
                                           | IN_MOVE_SELF) >= 0) {
                *notifier = fd;
                LogInfo(u"CWorkerthreadObserveImageRoot::WaitForEvent() Start monitoring state message");
            } else if (fd >= 0) {
                ::close(fd);
            }
        }
        if (listing) {
            // Other hosts' changes are not announced on a network file system: the names are compared instead.
            if (!Pause(m_in.timings.nWaitStep))
                break;
            QStringList names;
            const QString snapshotName = m_csQuickDBPath.mid(m_csQuickDBPath.lastIndexOf(u'/') + 1);
            const auto others = [&](QStringList list) {
                list.removeIf([&](const QString& n) { return n != snapshotName && n.startsWith(snapshotName); });
                return list;
            };
            if (ListFolder(names) && others(names) != others(m_aLastListing))
                changed = true;
        } else if (*notifier < 0) {
            if (!Pause(m_in.timings.nWaitStep))
                break;
            if (GetTickCount() - start > m_nMasterForceScan)
                return;
            continue;
        } else {
            // Waits in short slices so that a stop request is seen; a change is followed by more waits until a
            // quiet step passes without one.
            auto wait = [&](DWORD ms) -> int {
                const DWORD begin = GetTickCount();
                for (;;) {
                    if (IsStopRequested())
                        return 0;
                    const DWORD elapsed = GetTickCount() - begin;
                    if (elapsed >= ms)
                        return 0;
                    pollfd p{*notifier, POLLIN, 0};
                    const int r = ::poll(&p, 1, int(std::min<DWORD>(ms - elapsed, 100)));
                    if (r < 0 && errno == EINTR)
                        continue;
                    if (r < 0 || (r > 0 && (p.revents & (POLLERR | POLLNVAL))))
                        return -1;
                    if (r > 0)
                        return 1;
                }
            };
            const QString snapshotName = m_csQuickDBPath.mid(m_csQuickDBPath.lastIndexOf(u'/') + 1);
            int r = wait(m_in.timings.nWaitStep);
            while (r == 1) {
                char buf[4096];
                ssize_t n;
                bool gone = false;
                bool relevant = false;
                do {
                    ++m_nOtherFileOps;
                    n = ::read(*notifier, buf, sizeof buf);
                    for (ssize_t off = 0; n > 0 && off < n;) {
                        const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
                        if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))
                            gone = true;
                        // The master's own rebuilds of the snapshot do not end its wait.
                        if (ev->len == 0
                            || !IsOwnSnapshotEvent(QFile::decodeName(ev->name), snapshotName,
                                                   (ev->mask & (IN_DELETE | IN_MOVED_FROM)) != 0))
                            relevant = true;
                        off += ssize_t(sizeof(inotify_event)) + ssize_t(ev->len);
                    }
                } while (n > 0);
                if ((n < 0 && errno != EAGAIN && errno != EINTR) || gone) {
                    LogError(kWaitFailed);
                    ::close(*notifier);
                    *notifier = -1;
                    return;
                }
                if (!relevant && !changed) {
                    r = 0;
                    break;
                }
                changed = true;
                if (ToldToQuit())
                    return;
                if (GetTickCount() - start > m_nMasterForceScan)
                    return;
                r = wait(m_in.timings.nQuietStep);
            }
            if (r < 0) {
                LogError(kWaitFailed);
                ::close(*notifier);
                *notifier = -1;
                return;
            }
        }
        const DWORD now = GetTickCount();
        if (changed || m_bPending || m_bDBChanged || now - start > m_nMasterTestMaster || now - start >= due
            || now < m_dwHeartbeatTick)
            return;
    }
    LogInfo(kToldToQuit);
}

void CWorkerthreadObserveImageroot::CleanPatlistThread()
{
    if (!m_in.pMasterPass->IsRescanRunning())
        return;
    if (!m_in.pMasterPass->StopRescan(kRescanStopTimeoutMs))
        LogError(u"CWTObserveImageroot::CleanPatlistThread timeout on waiting for WTGetPatlist to finish");
}

void CWorkerthreadObserveImageroot::ObserveAsSlave()
{
    LogInfo(u"CWorkerthreadObserveImageroot::ObserveAsSlave(): WTObserveIR ObserveAsSlave starting");
    const QString flagPath = m_csStateMsgFolder + QStringLiteral("/Cs_") + m_szComputerName
                             + (IsFastComputer() ? QStringLiteral("_fast") : QString()) + QStringLiteral(".txt");
    int flag = CreateFlag(flagPath);   // a slave without its flag still watches; it is just not counted
    Trace(ObserverEvent::SlaveStart);
    CheckForDeadMaster();
    m_csFasterSlaveFlag.clear();
    m_setSweeperComputers.clear();

    DWORD interval = m_nSlaveTestDBFile;
    DWORD lastCheck = 0;
    bool checked = false;
    for (;;) {
        if (ToldToQuit())
            break;
        const DWORD now = GetTickCount();
        if (!checked || now - lastCheck > interval) {
            checked = true;
            lastCheck = now;
            ++m_nSnapshotChecks;
            const ObserverFileStamp stamp = GetFileModifyTime(m_csQuickDBPath);
            if (stamp == m_timeQuickDB) {
                if (interval < m_nSlaveTestDBFile)
                    interval += m_in.timings.nQuietStep;
                else
                    interval = m_nSlaveTestDBFile;
            } else {
                m_timeQuickDB = stamp;
                RequestReload();
                interval = m_in.timings.nQuietStep;
            }
            RecheckStatusFolder();
        }
        if (now < m_dwHeartbeatTick || now - m_dwHeartbeatTick > m_nSlaveTestMaster)
            break;
        CheckYieldTaken(false);
        Pause(m_in.timings.nQuietStep);
    }
    if (!IsStopRequested())
        CheckYieldTaken(true);
    Trace(ObserverEvent::SlaveEnd);
    RemoveFlag(flag, flagPath);
}

void CWorkerthreadObserveImageroot::CheckForDeadMaster()
{
    // Without a usable lock file there is no master at all (reported once, with the reason), not a frozen one.
    if (!m_csNoMasterReason.isEmpty())
        return;
    const DWORD now = GetTickCount();
    if (!m_bLockTimeKnown || now - m_dwLockChangeTick > ((m_nMasterHasDied * 3) >> 2)) {
        const ObserverFileStamp stamp = GetFileModifyTime(m_csLockFilePath);
        if (!m_bLockTimeKnown || !(stamp == m_timeLockFile)) {
            m_timeLockFile = stamp;
            m_dwLockChangeTick = now;
            m_bLockTimeKnown = 1;
        }
    }
    if (now - m_dwLockChangeTick < m_nMasterHasDied) {
        if (GetFrozenMaster().isEmpty())
            return;
        LogInfo(u"CWorkerthreadObserveImageRoot::CheckForDeadMaster()  Master is now OK");
        SetFrozenMaster(QString());
        Trace(ObserverEvent::MasterOk);
        PostDatabaseChanged();
        return;
    }
    LogWarning(u"CWorkerthreadObserveImageRoot::CheckForDeadMaster()  Master is frozen");
    if (GetFrozenMaster().isEmpty()) {
        const QString name = GetMasterComputerName();
        SetFrozenMaster(name);
        Trace(ObserverEvent::Frozen, name);
        PostDatabaseChanged();
    }
}

QString CWorkerthreadObserveImageroot::ReadLockName()
{
    // The heartbeat keeps the master's name in the lock file.
    m_nOtherFileOps += 2;
    const int fd = ::open(Native(m_csLockFilePath).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return QString();
    char buf[2 * kMaxNameChars];
    struct stat st {};
    const ssize_t n = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::pread(fd, buf, sizeof buf, 0) : -1;
    ::close(fd);
    QString text;
    for (ssize_t i = 0; i + 1 < n; i += 2)
        text += QChar(char16_t(std::uint8_t(buf[i]) | (std::uint8_t(buf[i + 1]) << 8)));
    return CleanReadName(text);
}

QString CWorkerthreadObserveImageroot::GetMasterComputerName()
{
    const QString name = ReadLockName();
    if (!name.isEmpty())
        return name;
    QStringList names;
    if (ListFolder(names)) {
        for (const QString& name : names) {
            if (!name.startsWith(u"Cm_") || !name.endsWith(u".txt", Qt::CaseInsensitive))
                continue;
            if (IsFlagAlive(m_csStateMsgFolder + u'/' + name)) {
                QString master = name;
                master.remove(QStringLiteral("Cm_"));
                master.remove(QStringLiteral(".txt"));
                return CleanReadName(master);
            }
        }
    }
    return kUnknownMaster;
}
