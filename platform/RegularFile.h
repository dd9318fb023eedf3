// Reading files that others may have put in a shared folder: only a regular file is read, never through a link, never
// waiting on a pipe or a device, and never more than the caller's bound for that kind of file.
#pragma once

#include <QByteArray>
#include <QString>

namespace vx {

enum class RegularFileStatus {
    Ok,
    Missing,      // nothing of that name
    NotRegular,   // a link, a pipe, a device, a folder
    TooLarge,     // larger than the bound
    Failed,       // could not be opened or read
};

// Opens `path` for reading when it is a regular file (O_NONBLOCK | O_NOFOLLOW, then checked on the descriptor).
// Returns the descriptor, or -1 with `status` telling why. `size` (optional) receives the file's size.
int OpenRegularFile(const QString& path, RegularFileStatus& status, qint64* size = nullptr);
// The same for the entry `name` of the open folder `dirFd`.
int OpenRegularFileAt(int dirFd, const QString& name, RegularFileStatus& status, qint64* size = nullptr);

// Reads the whole of a regular file of at most `maxBytes` bytes into `data` (emptied otherwise). A file that grows past
// the bound while it is read is refused as too large.
RegularFileStatus ReadRegularFile(const QString& path, qint64 maxBytes, QByteArray& data);

// Reads the start of a regular file, at most `maxBytes` bytes, into `data` (emptied otherwise); a longer file is not
// refused (formats whose readers look at a fixed head). `size` (optional) receives the file's size.
RegularFileStatus ReadRegularFileHead(const QString& path, qint64 maxBytes, QByteArray& data, qint64* size = nullptr);

// Copies a regular file (never through a link, never waiting on a pipe) to a new file (never over an existing name,
// never through a link), readable by all and writable by its owner; false with `reason` when it failed, and then
// nothing of the copy is left.
bool CopyRegularFileToNew(const QString& source, const QString& target, QString& reason);

// A short text of a status for the log ("not a regular file").
QString RegularFileStatusText(RegularFileStatus status);

} // namespace vx
