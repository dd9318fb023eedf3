// What kind of drive holds a path, in the shape of the platform's drive-type question: a local file system answers
// "fixed"; network file systems, optical discs and removable media answer otherwise; a path that is not there has no
// root. The answer comes from the mount table (the mount that holds the path) and, for removable media, from the
// kernel's block-device flags.
#pragma once

#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
constexpr UINT DRIVE_CDROM = 5;

namespace vx {

struct MountEntry {
    QString device;
    QString mountPoint;
    QString fsType;
};

// The entries of a mount table in the kernel's format (/proc/self/mounts: device, mount point, type, options...;
// blanks and other characters in names written as octal escapes such as "\040").
std::vector<MountEntry> ParseMountTable(const QByteArray& text);

// The drive type of an absolute, existing path from the mount table: the entry with the longest mount point that
// holds the path decides. `isRemovableDevice` says whether a device (such as "/dev/sdb1") is removable.
UINT DriveTypeFromMounts(const QString& path, const std::vector<MountEntry>& mounts,
                         const std::function<bool(const QString& device)>& isRemovableDevice);

} // namespace vx

// The drive type of the file system that holds `path` (a trailing separator or "\" is allowed);
// DRIVE_NO_ROOT_DIR when the path does not exist.
UINT GetDriveType(const QString& path);
