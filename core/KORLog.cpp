/*
 * Turns a message into lines of a shared text log. LogMessageV and LogMessageIdV take the named
 * mutex, then format and cap the text; Write picks the file, rotates or creates the application
 * log when needed, and WriteLines appends. Two locks are in play: InstanceLock guards the
 * singleton and its folder, the named mutex guards the files. Write takes InstanceLock (through
 * GetFolder) while it holds the mutex, so code that waits for the mutex while holding InstanceLock
 * could deadlock.
 */
#include "core/KORLog.h"

#include "core/ExceptionEx.h"
#include "core/IBXFile.h"
#include "core/KORApp.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/Places.h"
#include "platform/ReplaceFile.h"
#include "platform/SystemInfo.h"
#include "platform/Thread.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>

namespace {

CKORLog* s_pInstance = nullptr;

CCriticalSection& InstanceLock()
{
    // Built on first use, so a message logged while other globals are still being initialised
    // finds a working lock.
    static CCriticalSection s_csInstance;
    return s_csInstance;
}

// A link or pipe found where the program writes one of its files, and replaced, is told in the log.
void LogFileNotice(const QString& text) { LogWarning(u"%s", text); }
// Registers the sink during static initialisation, before main runs. LogFileNotice passes the text
// as a "%s" argument, so percent signs in a path are not read as format codes.
[[maybe_unused]] const bool g_bFileNoticesLogged = (vx::SetFileNoticeSink(&LogFileNotice), true);

// Indexed by CKORLog::Level, so the order must follow the enum; GetLogLevelName holds the upper
// bound 4 separately.
const char16_t* const kLevelNames[] = {u"TRACE", u"INFO", u"WARNING", u"ERROR", u"CALIBRATION"};

QString FileNameOfKind(int kind)
{
    // Any kind other than KindCalibration goes to the application log.
    return kind == CKORLog::KindCalibration ? QStringLiteral("KORCalibration.log") : QStringLiteral("KORApplication.log");
}

QString WithoutLogExtension(const QString& path)
{
    return path.endsWith(QStringLiteral(".log")) ? path.left(path.size() - 4) : path;
}

bool IsWideSpace(QChar c)
{
    // The range from tab to CR also covers LF, so TrimWide strips the line breaks that WriteLines
    // leaves at the ends of its parts.
    char16_t u = c.unicode();
    return u == ' ' || (u >= '\t' && u <= '\r') || c.isSpace();
}

QString TrimWide(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && IsWideSpace(s[b]))
        ++b;
    while (e > b && IsWideSpace(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

} // namespace

CKORLog::CKORLog() : m_mutex(FALSE, QStringLiteral("KORLog")) {}

CKORLog* CKORLog::GetInstance()
{
    // The lock is released on return, before the caller waits for the named mutex.
    CSingleLock lock(&InstanceLock(), TRUE);
    if (!s_pInstance)
        s_pInstance = new CKORLog();
    return s_pInstance;
}

void CKORLog::DestroyInstance()
{
    // Callers use the pointer from GetInstance without this lock, so no other thread may be
    // logging now. A later message creates a new instance with the default folder, size limit and
    // rotation switched on again.
    CSingleLock lock(&InstanceLock(), TRUE);
    delete s_pInstance;
    s_pInstance = nullptr;
}

void CKORLog::SetFolder(const QString& folder)
{
    CSingleLock lock(&InstanceLock(), TRUE);
    if (!folder.isEmpty()) {
        m_strFolder = folder;
    } else {
        // The company's folder in the user's application-data folder; the home folder (the system drive's root of
        // the original platform) when that cannot be had.
        QString appData = vx::Places::AppDataFolder();
        if (QDir().mkpath(appData))
            m_strFolder = appData + u'/' + GetVersionCompanyName();
        else
            m_strFolder = vx::Places::HomeFolder();
    }
    m_bFolderSet = true;
}

QString CKORLog::GetApplicationLogPath() { return GetFolder() + u'/' + FileNameOfKind(KindApplication); }

QString CKORLog::GetFolder()
{
    CSingleLock lock(&InstanceLock(), TRUE);
    // Resolves the default folder on first need. SetFolder takes InstanceLock a second time here,
    // so that lock has to be re-entrant.
    if (!m_bFolderSet)
        SetFolder();
    return m_strFolder;
}

void CKORLog::SetFolderToCurrentDirectory() { SetFolder(QDir::currentPath()); }

// 0 switches off rotation, and with it the "Start of application log" line, because NeedsRotation
// then returns before it looks at the file.
void CKORLog::SetMaxFileSize(DWORD bytes) { m_nMaxFileSize = bytes; }

QString GetLogLevelName(int level)
{
    if (level >= 0 && level <= 4)
        return QString::fromUtf16(kLevelNames[level]);
    return QStringLiteral("UNKNOWN");
}

QString FormatLogText(QStringView format, vx::FmtArgs args)
{
    QString text = vx::FormatV(format, args);
    if (text.size() > CKORLog::kMaxMessageChars)
        text.truncate(CKORLog::kMaxMessageChars);
    return text;
}

void CKORLog::WriteFormatted(int kind, int level, QStringView format, vx::FmtArgs args)
{
    // Write takes level before kind, the reverse of this method; both are int, so the compiler
    // does not notice a swap.
    Write(level, kind, FormatLogText(format, args));
}

void CKORLog::WriteFormattedId(int kind, int level, UINT stringId, vx::FmtArgs args)
{
    // The loaded text is the format itself, so its placeholders must match the arguments in order
    // and type.
    QString format = vx::res::LoadString(stringId);
    Write(level, kind, FormatLogText(format, args));
}

BOOL CKORLog::NeedsRotation(const QString& path, DWORD limit, bool& missing)
{
    missing = false;
    if (limit == 0)
        return FALSE;
    QFileInfo info(path);
    if (!info.exists() || info.isDir()) {
        missing = true;
        return FALSE;
    }
    if (m_bRotationDisabled)
        return FALSE;
    // Strictly above the limit: with the default, a file of 500000 bytes stays and one of 500001
    // is rotated.
    return static_cast<std::uint64_t>(info.size()) > limit ? TRUE : FALSE;
}

BOOL CKORLog::RotateFile(const QString& path)
{
    if (m_bRotationDisabled)
        return TRUE;
    SYSTEMTIME st;
    GetLocalTime(&st);
    // The stamp is month, day, year, then the time. DeleteOldArchives reads the date back by
    // position, so the two must change together.
    const QString rotated = WithoutLogExtension(path) + vx::Format(u"_%02d%02d%04d-%02d%02d%02d.log", st.wMonth, st.wDay,
                                                                    st.wYear, st.wHour, st.wMinute, st.wSecond);
    BOOL ok = TRUE;
    int err = 0;
    // A rename never replaces an existing archive.
    if (DoesFileExist(rotated))
        err = EEXIST;
    else if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(rotated).constData()) != 0)
        err = errno;
    if (err != 0) {
        ok = FALSE;
        // Set before the mutex is released for the box: a message logged meanwhile by another
        // thread would otherwise try the same rename again. It stays set for the life of this
        // instance, and the log then grows past its limit.
        m_bRotationDisabled = true;
        const DWORD code = vx::Win32ErrorFromErrno(err, path);
        auto* failure = new CFileException(CFileException::OsErrorToCause(static_cast<LONG>(code)),
                                           static_cast<LONG>(code), path);
        const QString text = vx::Format(vx::res::LoadString(IDS_LOG_RENAME_FAILED), path);
        // The box waits for the user: other threads and programs may go on logging meanwhile. The caller's lock is
        // taken back however the report ends.
        m_mutex.Unlock();
        struct Relock {
            CMutex& mutex;
            ~Relock() { mutex.Lock(INFINITE); }
        } relock{m_mutex};
        ReportException(text, failure);
    }
    DeleteOldArchives(path);
    return ok;
}

void CKORLog::DeleteOldArchives(const QString& path)
{
    // An age limit of 0 or less keeps the archives for good.
    if (m_nMaxArchiveAgeDays <= 0)
        return;
    QStringList archives;
    ListFilesInFolder(archives, WithoutLogExtension(path) + QStringLiteral("_*.log"));
    const COleDateTime now = COleDateTime::GetCurrentTime();
    for (const QString& file : archives) {
        qsizetype us = file.lastIndexOf(u'_');
        if (us < 0)
            continue;
        // Two digits of month, two of day and four of year follow the last underscore, at offsets
        // 1, 3 and 5.
        const int month = vx::WtoiC(QStringView(file).mid(us + 1, 2));
        const int day = vx::WtoiC(QStringView(file).mid(us + 3, 2));
        const int year = vx::WtoiC(QStringView(file).mid(us + 5, 4));
        COleDateTime date(year, month, day, 0, 0, 0);
        // An archive whose name carries no valid date stays.
        if (date.GetStatus() != COleDateTime::valid)
            continue;
        // Counts whole days since midnight of the archive's date. The half second keeps a
        // difference that floating point puts just under a whole day from being cut to the day
        // before. At 180.9 days the age is 180 and the file stays; at 181 it goes.
        const long long age = static_cast<long long>((now - date).GetTotalDays() + 0.5 / 86400.0);
        if (age > m_nMaxArchiveAgeDays)
            QFile::remove(file);
    }
}

BOOL CKORLog::CreateLogFile(const QString& path)
{
    qsizetype slash = path.lastIndexOf(u'/');
    if (slash > 0)
        CreateFolderPath(path.left(slash));
    QFile f(path);
    // Append rather than truncate, so a file that already exists keeps its content.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return FALSE;
    f.close();
    return TRUE;
}

void CKORLog::WriteLines(const QString& path, int level, const QString& text)
{
    SYSTEMTIME st;
    // Read once, so the lines of a multi-line message carry the same time.
    GetLocalTime(&st);
    const QString date = vx::Format(u"%02d/%02d/%04d", st.wMonth, st.wDay, st.wYear);
    const QString time = vx::Format(u"%02d:%02d:%02d.%3.3hu", st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
    const QString levelName = GetLogLevelName(level);
    const DWORD thread = GetCurrentThreadId();

    QStringList parts;
    if (!text.contains(u'\n')) {
        parts << text;
    } else {
        qsizetype start = 0;
        for (;;) {
            // The search starts one past `start`, which sits on the previous line feed; TrimWide
            // removes that feed from the part. "a\nb" gives "a" and "b", "a\n" gives "a" and an
            // empty line, and a leading feed adds no line. Text without a line feed is written
            // untrimmed.
            qsizetype p = start + 1 < text.size() ? text.indexOf(u'\n', start + 1) : -1;
            parts << TrimWide(p >= 0 ? text.mid(start, p - start) : text.mid(start));
            if (p < 0)
                break;
            start = p;
        }
    }
    QByteArray out;
    for (const QString& part : parts) {
        // Text mode: every line ends in CR LF.
        out += vx::Format(u"| %4d | %s | %s | %s | %s |", thread, date, time, levelName, part).toUtf8();
        out += "\r\n";
    }
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return;  // an unopenable log drops the message
    f.write(out);
    f.close();
}

void CKORLog::Write(int level, int kind, const QString& text)
{
    const QString path = GetFolder() + u'/' + FileNameOfKind(kind);
    // The calibration log is neither rotated nor given a start line.
    if (kind == KindApplication) {
        bool missing = false;
        if (NeedsRotation(path, m_nMaxFileSize, missing)) {
            // LogInfo comes back into Write through LogMessageV, which works because the mutex is
            // re-entrant. The nested call finds a fresh file below the limit and so ends there. If
            // the rename fails, the message is appended to the old file.
            if (RotateFile(path) && CreateLogFile(path))
                LogInfo(u"Continuation of KORApplication.log file");
        } else if (missing) {
            // The start line depends on the file having been created: otherwise the nested call
            // would find it missing again and recurse without end.
            if (CreateLogFile(path))
                LogInfo(u"Start of application log");
        }
    }
    WriteLines(path, level, text);
}

void LogMessageV(int kind, int level, QStringView format, vx::FmtArgs args)
{
    CKORLog* log = CKORLog::GetInstance();
    // Held across formatting, rotation and writing, so another program cannot rotate the file or
    // mix in its lines between these steps.
    CSingleLock lock(&log->Mutex(), TRUE);
    log->WriteFormatted(kind, level, format, args);
}

void LogMessageIdV(int kind, int level, UINT stringId, vx::FmtArgs args)
{
    CKORLog* log = CKORLog::GetInstance();
    CSingleLock lock(&log->Mutex(), TRUE);
    log->WriteFormattedId(kind, level, stringId, args);
}

void LogSystemState()
{
    const vx::MemoryStatus m = vx::GetMemoryStatus();
    auto kb = [](std::uint64_t bytes) {
        std::uint64_t v = bytes / 1024u;
        // Clamped because "%lu" gets a 32-bit DWORD: 128 TiB of address space is 137438953472 KB,
        // which would wrap to 0.
        return static_cast<DWORD>(std::min<std::uint64_t>(v, std::numeric_limits<DWORD>::max()));
    };
    const QString stars = QString(65, u'*');
    LogInfo(u"%s", stars);
    LogInfo(u"************************System State*****************************");
    LogInfo(u"*      Total Physical Memory: %lu KB", kb(m.totalPhys));
    LogInfo(u"*  Total Avail. Phys. Memory: %lu KB", kb(m.availPhys));
    LogInfo(u"*      Total Avail.Page File: %lu KB", kb(m.availPageFile));
    LogInfo(u"*       Total Virtual Memory: %lu KB", kb(m.totalVirtual));
    LogInfo(u"* Total Avail.Virtual Memory: %lu KB", kb(m.availVirtual));
    LogInfo(u"*                Memory Load: %d%%", m.memoryLoad);
    LogInfo(u"%s", stars);
    LogInfo(u"%s", stars);
}
