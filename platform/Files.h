// Files and folders the way the program's code expects them: Win32 error codes with their message texts,
// a per-thread last error, and case-insensitive wildcard listing with the Windows meaning of '*', '?' and "*.*".
#pragma once

#include "platform/WinTypes.h"

#include <QString>

#include <cstdint>
#include <vector>

// The calling thread's last error, as the platform kept it.
DWORD GetLastError();
void SetLastError(DWORD code);

namespace vx {

// Win32 error code for an errno value. `path` (optional) tells ENOENT apart: ERROR_PATH_NOT_FOUND when the
// folder that should hold the item is missing, else ERROR_FILE_NOT_FOUND.
DWORD Win32ErrorFromErrno(int err, const QString& path = QString());
// Sets the thread's last error from errno and returns it.
DWORD SetLastErrorFromErrno(int err, const QString& path = QString());
// The system's message text for a Win32 error code, ending in CR LF as the platform gives it. A code without a
// message gives "Unknown error N." or, with `emptyWhenUnknown`, an empty text.
QString SystemErrorText(DWORD code, bool emptyWhenUnknown = false);

// Case-insensitive match of a file name against a pattern with '*' and '?', as the platform's file finder does:
// "*.*" matches every name (also one without a dot), a trailing ".*" also matches the name without extension, and a
// '?' before a dot or at the end may match nothing ("lumora???.dll" matches "lumora12.dll").
bool WildcardMatch(QStringView pattern, QStringView name);

struct FindEntry {
    QString name;            // file name only
    QString path;            // folder + '/' + name
    bool isDirectory = false;
    std::int64_t size = 0;
    std::int64_t lastWriteMs = 0;  // milliseconds since the Unix epoch
};

// Lists the entries of pattern's folder whose names match pattern's last component (both "/" and "\" separate).
// Includes "." and ".." when they match, as the platform's finder did. Returns 0, ERROR_FILE_NOT_FOUND when
// nothing matched, ERROR_PATH_NOT_FOUND when the folder is missing, or another error code. Entries are sorted by name.
DWORD FindFiles(const QString& pattern, std::vector<FindEntry>& out);

} // namespace vx

// The framework's file finder over vx::FindFiles.
class CFileFind {
public:
    CFileFind() = default;
    BOOL FindFile(const QString& pattern = QStringLiteral("*.*"));
    BOOL FindNextFile();  // FALSE when the current entry is the last one (it is still valid), as the framework's is
    void Close();

    QString GetFileName() const;
    QString GetFilePath() const;
    QString GetFileTitle() const;  // name without extension
    QString GetRoot() const;
    std::int64_t GetLength() const;
    std::int64_t GetLastWriteTimeMs() const;
    BOOL IsDirectory() const;
    BOOL IsDots() const;

private:
    std::vector<vx::FindEntry> m_entries;
    std::size_t m_next = 0;
    std::size_t m_current = static_cast<std::size_t>(-1);
    QString m_root;
};
