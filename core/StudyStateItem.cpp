#include "core/StudyStateItem.h"

#include "core/ExceptionEx.h"
#include "core/IBXFile.h"
#include "core/KORLog.h"
#include "core/StdioFileEx.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/Places.h"
#include "platform/Process.h"
#include "platform/SharedFolders.h"
#include "platform/Sync.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <stdio.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const char16_t* const kTypeNames[] = {u"ANNOUNCE", u"RECON", u"ADD", u"SWEEPER", u"PACS", u"RESCAN", u"DELETE_TYPE"};
const char16_t* const kSourceNames[] = {u"NONE", u"ACQ", u"RCN", u"NESQ", u"TOLV", u"CD", u"RESCAN", u"ROTATED"};
const char16_t* const kPACSNames[] = {u"PACS_NOSTAT",      u"PACS_SENT_OK",       u"PACS_COMMITTED",
                                      u"PACS_SENT_FAILED", u"PACS_COMMIT_FAILED", u"PACS_PARTIAL_FAILED"};

template <size_t N>
int FromName(const char16_t* const (&names)[N], const QString& name, int missing)
{
    for (size_t i = 0; i < N; ++i)
        if (name.compare(QString::fromUtf16(names[i]), Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return missing;
}

// The message is written under this name first and takes its own name when complete, so that a reader never sees a
// half-written message; the name matches no reader's pattern ("ss_*.txt").
QString TempPathFor(const QString& path)
{
    QFileInfo info(path);
    return info.absolutePath() + QStringLiteral("/.writing_") + info.fileName() + QStringLiteral(".tmp");
}

// Publishes the complete message under its name without ever replacing a message of that name (another host with the
// same short name may have written one meanwhile). 0 when published, EEXIST when the name is taken, another errno
// when it failed.
int PublishWithoutReplacing(const QString& temp, const QString& path)
{
    const QByteArray from = QFile::encodeName(temp);
    const QByteArray to = QFile::encodeName(path);
    // In the server-status folder reached without following a link.
    if (vx::RenameEntry(temp, path, false))
        return 0;
    int error = errno;
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP)
        return error;
    // A file system without that rename: a hard link fails on an existing name as well.
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return 0;
    }
    error = errno;
    if (error != EPERM && error != ENOTSUP && error != EOPNOTSUPP && error != ENOSYS)
        return error;
    // Neither is offered (some network shares): the best left is to check the name right before the rename.
    if (DoesFileExist(path))
        return EEXIST;
    return std::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

constexpr UINT kWriteFlags = CStdioFileEx::modeCreate | CStdioFileEx::modeWrite | CStdioFileEx::shareExclusive |
                             CStdioFileEx::typeText | CStdioFileEx::typeUtf16Output | CStdioFileEx::modeNoLinks;
// Messages lie in a folder that anyone may write: a link, a pipe or a device named like one is never opened.
constexpr UINT kReadFlags =
    CStdioFileEx::modeRead | CStdioFileEx::shareExclusive | CStdioFileEx::typeText | CStdioFileEx::modeNoLinks;

} // namespace

int RemoveStaleStudyStateTemps(const QString& folder, const QString& computer)
{
    const QString writer = computer.isEmpty() ? QStringLiteral(".+") : QRegularExpression::escape(computer);
    const QRegularExpression temps(QStringLiteral("^\\.writing_ss_[0-9a-f]{2}_") + writer +
                                   QStringLiteral("_[0-9a-f]{8}(_[0-9a-f]{2})?\\.txt\\.tmp$"));
    // A writer holds its temporary file locked until the message has its name; one whose lock cannot be asked for is
    // judged by its age alone, which is far beyond any write.
    return vx::RemoveStaleFiles(
        folder, [&](const QString& name) { return temps.match(name).hasMatch(); }, kStaleStudyStateTempSeconds,
        vx::UnknownHolder::Remove,
        [](const QString& path) { LogInfo(u"StudyStateItem: removed the unfinished message %s", path); });
}

QString GetStudyStateTypeName(int type)
{
    return type >= 0 && type <= 6 ? QString::fromUtf16(kTypeNames[type]) : QStringLiteral("UNKNOWN_TYPE");
}

QString GetStudyStateSourceName(int source)
{
    return source >= 1 && source <= 7 ? QString::fromUtf16(kSourceNames[source]) : QStringLiteral("NONE");
}

QString GetPACSStateName(int state)
{
    return state >= 1 && state <= 5 ? QString::fromUtf16(kPACSNames[state]) : QStringLiteral("PACS_NOSTAT");
}

int GetStudyStateTypeFromName(const QString& name) { return FromName(kTypeNames, name, STUDYSTATE_UNKNOWN); }
int GetStudyStateSourceFromName(const QString& name) { return FromName(kSourceNames, name, STUDYSTATE_SOURCE_NONE); }
int GetPACSStateFromName(const QString& name) { return FromName(kPACSNames, name, PACS_NOSTAT); }

QString MakeStudyStatePath(const QString& studyFolder, const QString& imageRoot)
{
    QString folder = studyFolder;
    const QString root = WithoutTrailingSeparator(imageRoot);
    if (!root.isEmpty() && folder.startsWith(root + u'/'))
        folder = folder.mid(root.size() + 1);
    return vx::Places::ToStoredSeparators(folder);
}

bool ResolveStudyStatePath(const QString& storedPath, const QString& imageRoot, QString& folder)
{
    const QString p = vx::Places::ToNativeSeparators(storedPath);
    if (p.isEmpty() || p.startsWith(u'/') || (p.size() >= 2 && p[1] == u':'))
        return false;
    QStringList parts;
    for (const QString& part : p.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u"." || part == u"..")
            return false;
        for (QChar c : part)
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                return false;
        parts << part;
    }
    if (parts.isEmpty())
        return false;
    folder = WithoutTrailingSeparator(imageRoot) + u'/' + parts.join(u'/');
    return true;
}

// ---- StudyStateItem ----

StudyStateItem::StudyStateItem() = default;

StudyStateItem::StudyStateItem(const QString& imageRoot, int type, int source)
    : m_nType(type), m_nSource(source), m_strImageRoot(imageRoot)
{
    QString name;
    if (!GetComputerName(name) || name.isEmpty() || name.size() > 15)
        name = QStringLiteral("BadComputer");
    m_strComputer = name;
    m_dwSequence = GetTickCount();
}

StudyStateItem::~StudyStateItem()
{
    Close();
    ReleaseTempLock();
}

void StudyStateItem::ReleaseTempLock()
{
    if (m_nTempLock >= 0)
        ::close(m_nTempLock);
    m_nTempLock = -1;
}

QString StudyStateItem::BuildFilePath()
{
    const QString folder = vx::Format(u"%s/(ServerStatus)/", m_strImageRoot);
    if (m_nSource == 0)
        m_strFilePath = folder + vx::Format(u"ss_%02x_%s_%08x.txt", m_nType, m_strComputer, m_dwSequence);
    else
        m_strFilePath = folder + vx::Format(u"ss_%02x_%s_%08x_%02x.txt", m_nType, m_strComputer, m_dwSequence, m_nSource);
    return m_strFilePath;
}

BOOL StudyStateItem::OpenFile(const QString& path, UINT flags)
{
    Close();
    m_pFile = new CStdioFileEx();
    DWORD error = 0;
    if (!m_pFile->Open(path, flags, &error)) {
        delete m_pFile;
        m_pFile = nullptr;
        if (error != 0)
            LogError(u"StudyStateItem::OpenFile() Error opening %s: %s", path, vx::SystemErrorText(error).left(1024));
        return FALSE;
    }
    return TRUE;
}

BOOL StudyStateItem::OpenForWrite()
{
    QString path = BuildFilePath();
    CMutex mutex(FALSE, QStringLiteral("StudyStateMutex"));
    if (!mutex.Lock(5000))
        return FALSE;
    RemoveStaleStudyStateTemps(QFileInfo(path).absolutePath(), m_strComputer);
    // Under the mutex: take the first free name and create its temporary file exclusively, so that no other writer of
    // this computer can take the same name. Other computers differ by the computer name.
    QString temp;
    for (int attempt = 0; attempt < 100000; ++attempt) {
        // The temporary name is tested first: a writer that finishes meanwhile renames its temporary file to the
        // name, so a name whose temporary file is gone is then found taken by the second test.
        while (DoesFileExist(TempPathFor(path)) || DoesFileExist(path)) {
            ++m_dwSequence;
            path = BuildFilePath();
        }
        temp = TempPathFor(path);
        // Made in the server-status folder reached without following a link (a link in its place is replaced).
        int fd = vx::OpenFileIn(temp, O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
            // Held locked until the message has its name: the master's clearing of unfinished messages leaves it.
            ::flock(fd, LOCK_EX | LOCK_NB);
            m_nTempLock = fd;
            break;
        }
        if (errno != EEXIST) {
            DWORD code = vx::Win32ErrorFromErrno(errno, temp);
            LogError(u"StudyStateItem::OpenFile() Error opening %s: %s", path, vx::SystemErrorText(code));
            temp.clear();
            break;
        }
    }
    BOOL ok = FALSE;
    if (!temp.isEmpty()) {
        ok = OpenFile(temp, kWriteFlags);
        if (ok) {
            m_strTempPath = temp;
            LogInfo(u"StudyStateItem::OpenForWrite() %s", path);
        } else {
            vx::RemoveFile(temp);
            ReleaseTempLock();
        }
    }
    mutex.Unlock();
    return ok;
}

BOOL StudyStateItem::FinishWrite(BOOL linesWritten)
{
    if (!m_pFile)
        return FALSE;
    BOOL flushed = m_pFile->Flush();
    Close();
    const QString temp = m_strTempPath;
    m_strTempPath.clear();
    if (!linesWritten || !flushed) {
        // A message that could not be written completely is never published.
        LogError(u"StudyStateItem::Write() Error writing %s", m_strFilePath);
        vx::RemoveFile(temp);
        ReleaseTempLock();
        return FALSE;
    }
    const int error = PublishWithoutReplacing(temp, m_strFilePath);
    ReleaseTempLock();
    if (error != 0) {
        m_bNameTaken = error == EEXIST;
        if (!m_bNameTaken)
            LogError(u"StudyStateItem::OpenFile() Error opening %s: %s", m_strFilePath,
                     vx::SystemErrorText(vx::Win32ErrorFromErrno(error, m_strFilePath)));
        vx::RemoveFile(temp);
        return FALSE;
    }
    return TRUE;
}

BOOL StudyStateItem::Write()
{
    // A name taken meanwhile by another writer (another host with the same short name) gets the next sequence
    // number; the message is written again, since its header holds its own name.
    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        m_bNameTaken = false;
        if (!OpenForWrite())
            return FALSE;
        BOOL ok = ReadWriteHeader(TRUE) && WriteBody();
        if (FinishWrite(ok)) {
            LogWritten();
            return TRUE;
        }
        if (!m_bNameTaken)
            return FALSE;
        LogInfo(u"StudyStateItem::Write() %s was taken meanwhile", m_strFilePath);
        ++m_dwSequence;
    }
    return FALSE;
}

BOOL StudyStateItem::ReadMessage(const QString& path)
{
    if (!OpenForRead(path))
        return FALSE;
    ReadWriteHeader(FALSE);
    ReadBody();
    Close();
    return TRUE;
}

BOOL StudyStateItem::OpenForRead(const QString& path)
{
    if (!OpenFile(path, kReadFlags))
        return FALSE;
    LogInfo(u"StudyStateItem::OpenForRead() %s", path);
    return TRUE;
}

void StudyStateItem::Close()
{
    if (m_pFile) {
        m_pFile->Close();
        delete m_pFile;
        m_pFile = nullptr;
    }
}

BOOL StudyStateItem::WriteLine(const QString& text)
{
    return m_pFile && m_pFile->WriteString(text + u'\n');
}

BOOL StudyStateItem::WriteNumber(int value)
{
    return WriteLine(vx::Format(u"%d", value));
}

BOOL StudyStateItem::ReadLine(QString& text)
{
    if (!m_pFile)
        return FALSE;
    QString line;
    if (!m_pFile->ReadString(line))
        return FALSE;
    text = line;
    return TRUE;
}

BOOL StudyStateItem::ReadNumber(int& value)
{
    QString line;
    if (!ReadLine(line))
        return FALSE;
    value = vx::WtoiC(line);
    return TRUE;
}

BOOL StudyStateItem::ReadPath(QString& path) { return ReadLine(path); }

BOOL StudyStateItem::ReadWriteHeader(BOOL write)
{
    if (write) {
        return WriteLine(GetStudyStateTypeName(m_nType)) && WriteLine(GetStudyStateSourceName(m_nSource)) &&
               WriteLine(m_strComputer) && WriteNumber(static_cast<int>(m_dwSequence)) && WriteLine(m_strFilePath) &&
               WriteLine(m_strImageRoot);
    }
    QString line;
    if (ReadLine(line))
        m_nType = GetStudyStateTypeFromName(line);
    if (ReadLine(line))
        m_nSource = GetStudyStateSourceFromName(line);
    ReadLine(m_strComputer);
    int seq = 0;
    if (ReadNumber(seq))
        m_dwSequence = static_cast<DWORD>(seq);
    ReadLine(m_strFilePath);
    ReadLine(m_strImageRoot);
    return TRUE;
}

// ---- the message types: their body lines ----

AnnounceItem::AnnounceItem(const QString& imageRoot, int source, int dataType, const QString& patientName,
                           const QString& patientText2, const QString& birthDate, const QString& patientId,
                           const QString& studyPath, const QString& sex, const QString& ethnicGroup)
    : StudyStateItem(imageRoot, STUDYSTATE_ANNOUNCE, source), m_nItemSource(source), m_nDataType(dataType),
      m_strPatientName(patientName), m_strPatientText2(patientText2), m_strBirthDate(birthDate),
      m_strPatientID(patientId), m_strStudyPath(studyPath), m_strSex(sex), m_strEthnicGroup(ethnicGroup)
{
}

BOOL AnnounceItem::WriteBody()
{
    return WriteLine(GetStudyStateSourceName(m_nItemSource)) && WriteNumber(m_nDataType) &&
           WriteLine(m_strPatientName) && WriteLine(m_strPatientText2) && WriteLine(m_strBirthDate) &&
           WriteLine(m_strPatientID) && WriteLine(m_strStudyPath) && WriteLine(m_strSex) && WriteLine(m_strEthnicGroup);
}

void AnnounceItem::ReadBody()
{
    QString line;
    if (!ReadLine(line))
        return;
    m_nItemSource = GetStudyStateSourceFromName(line);
    if (ReadNumber(m_nDataType) && ReadLine(m_strPatientName) && ReadLine(m_strPatientText2) &&
        ReadLine(m_strBirthDate) && ReadLine(m_strPatientID) && ReadPath(m_strStudyPath) && ReadLine(m_strSex))
        ReadLine(m_strEthnicGroup);
}

void AnnounceItem::LogWritten()
{
    LogInfo(u"  %s Announced  %s", GetStudyStateSourceName(m_nItemSource), m_strStudyPath);
}

ReconItem::ReconItem(const QString& imageRoot, const QString& studyPath, int progress)
    : StudyStateItem(imageRoot, STUDYSTATE_RECON, 0), m_strStudyPath(studyPath), m_nProgress(progress)
{
}

BOOL ReconItem::WriteBody() { return WriteLine(m_strStudyPath) && WriteNumber(m_nProgress); }

void ReconItem::ReadBody()
{
    if (ReadPath(m_strStudyPath))
        ReadNumber(m_nProgress);
}

AddItem::AddItem(int source, const QString& studyPath, const QString& imageRoot)
    : StudyStateItem(imageRoot, STUDYSTATE_ADD, source), m_nItemSource(source), m_strStudyPath(studyPath)
{
}

BOOL AddItem::WriteBody() { return WriteLine(GetStudyStateSourceName(m_nItemSource)) && WriteLine(m_strStudyPath); }

void AddItem::ReadBody()
{
    QString line;
    if (!ReadLine(line))
        return;
    m_nItemSource = GetStudyStateSourceFromName(line);
    ReadPath(m_strStudyPath);
}

void AddItem::LogWritten()
{
    LogInfo(u"  %s Added  %s", GetStudyStateSourceName(m_nItemSource), m_strStudyPath);
}

SweeperItem::SweeperItem(const QString& imageRoot, const QString& studyPath, int value1, int value2, int value3)
    : StudyStateItem(imageRoot, STUDYSTATE_SWEEPER, 0), m_strStudyPath(studyPath), m_nValues{value1, value2, value3}
{
}

BOOL SweeperItem::WriteBody()
{
    return WriteLine(m_strStudyPath) && WriteNumber(m_nValues[0]) && WriteNumber(m_nValues[1]) &&
           WriteNumber(m_nValues[2]);
}

void SweeperItem::ReadBody()
{
    if (ReadPath(m_strStudyPath) && ReadNumber(m_nValues[0]) && ReadNumber(m_nValues[1]))
        ReadNumber(m_nValues[2]);
}

PACSItem::PACSItem(const QString& imageRoot, const QString& studyPath, int pacsState)
    : StudyStateItem(imageRoot, STUDYSTATE_PACS, 0), m_strStudyPath(studyPath), m_nPACSState(pacsState)
{
}

BOOL PACSItem::WriteBody() { return WriteLine(m_strStudyPath) && WriteLine(GetPACSStateName(m_nPACSState)); }

void PACSItem::ReadBody()
{
    QString line;
    if (ReadPath(m_strStudyPath) && ReadLine(line))
        m_nPACSState = GetPACSStateFromName(line);
}

RescanItem::RescanItem(const QString& imageRoot) : StudyStateItem(imageRoot, STUDYSTATE_RESCAN, 0) {}

DeleteItem::DeleteItem(const QString& studyPath, const QString& imageRoot)
    : StudyStateItem(imageRoot, STUDYSTATE_DELETE, 0), m_strStudyPath(studyPath)
{
}

BOOL DeleteItem::WriteBody() { return WriteLine(m_strStudyPath); }

void DeleteItem::ReadBody() { ReadPath(m_strStudyPath); }
