// The application log "KORApplication.log": one text log per user in the company's folder of the application-data
// folder, shared by every thread and every one of the maker's programs of the user through the named mutex "KORLog".
// Each message becomes lines "| thread | date | time | level | text |"; the file is rotated above 500000 bytes and
// rotated files older than 180 days are deleted.
#pragma once

#include "platform/Format.h"
#include "platform/Sync.h"
#include "platform/WinTypes.h"

#include <QString>

class CKORLog {
public:
    enum Level { LevelTrace = 0, LevelInfo = 1, LevelWarning = 2, LevelError = 3, LevelCalibration = 4 };
    enum Kind { KindApplication = 0, KindCalibration = 1 };

    static CKORLog* GetInstance();
    static void DestroyInstance();

    // With a folder stores it; with an empty one resolves the default folder.
    void SetFolder(const QString& folder = QString());
    QString GetFolder();
    // The path of the application log "KORApplication.log", for texts that send the user there.
    QString GetApplicationLogPath();
    void SetFolderToCurrentDirectory();
    void SetMaxFileSize(DWORD bytes);

    void WriteFormatted(int kind, int level, QStringView format, vx::FmtArgs args);
    void WriteFormattedId(int kind, int level, UINT stringId, vx::FmtArgs args);
    void Write(int level, int kind, const QString& text);

    // The named mutex held around every message (infinite wait, re-entrant for its owner).
    CMutex& Mutex() { return m_mutex; }

    // Longest text of one message: the formatting buffer holds 1024 characters with its terminator.
    static constexpr int kMaxMessageChars = 1023;

private:
    CKORLog();

    BOOL NeedsRotation(const QString& path, DWORD limit, bool& missing);
    BOOL RotateFile(const QString& path);
    void DeleteOldArchives(const QString& path);
    BOOL CreateLogFile(const QString& path);
    void WriteLines(const QString& path, int level, const QString& text);

    bool m_bFolderSet = false;
    QString m_strFolder;
    bool m_bRotationDisabled = false;
    CMutex m_mutex;
    int m_nMaxArchiveAgeDays = 180;
    DWORD m_nMaxFileSize = 500000;
};

// The name of a level ("TRACE", "INFO", "WARNING", "ERROR", "CALIBRATION", "UNKNOWN").
QString GetLogLevelName(int level);
// Formats a message as the log does: "C" numbers, at most 1023 characters.
QString FormatLogText(QStringView format, vx::FmtArgs args);
// Ten INFO lines with the machine's memory figures.
void LogSystemState();

void LogMessageV(int kind, int level, QStringView format, vx::FmtArgs args);
void LogMessageIdV(int kind, int level, UINT stringId, vx::FmtArgs args);

template <class... A>
void LogInfo(QStringView format, const A&... args)
{
    LogMessageV(CKORLog::KindApplication, CKORLog::LevelInfo, format, {vx::FmtArg(args)...});
}
template <class... A>
void LogWarning(QStringView format, const A&... args)
{
    LogMessageV(CKORLog::KindApplication, CKORLog::LevelWarning, format, {vx::FmtArg(args)...});
}
template <class... A>
void LogError(QStringView format, const A&... args)
{
    LogMessageV(CKORLog::KindApplication, CKORLog::LevelError, format, {vx::FmtArg(args)...});
}
template <class... A>
void LogCalibration(QStringView format, const A&... args)
{
    LogMessageV(CKORLog::KindCalibration, CKORLog::LevelCalibration, format, {vx::FmtArg(args)...});
}
template <class... A>
void LogInfoId(UINT id, const A&... args)
{
    LogMessageIdV(CKORLog::KindApplication, CKORLog::LevelInfo, id, {vx::FmtArg(args)...});
}
template <class... A>
void LogWarningId(UINT id, const A&... args)
{
    LogMessageIdV(CKORLog::KindApplication, CKORLog::LevelWarning, id, {vx::FmtArg(args)...});
}
template <class... A>
void LogErrorId(UINT id, const A&... args)
{
    LogMessageIdV(CKORLog::KindApplication, CKORLog::LevelError, id, {vx::FmtArg(args)...});
}
template <class... A>
void LogCalibrationId(UINT id, const A&... args)
{
    LogMessageIdV(CKORLog::KindCalibration, CKORLog::LevelCalibration, id, {vx::FmtArg(args)...});
}
