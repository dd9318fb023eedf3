/*
 * Classifies a path by the file system that holds it, reading the kernel's mount table anew for
 * each question. GetDriveType resolves the path, has ParseMountTable split the table into entries
 * and lets DriveTypeFromMounts choose the governing entry and judge it. The removable check is
 * passed in as a function, so the choice itself reads neither /proc nor /sys.
 */
#include "platform/DriveType.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace vx {
namespace {

// Network file systems, as the kernel and FUSE name them.
bool IsNetworkFileSystem(const QString& type)
{
    static const char* const kNetwork[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "ceph", "glusterfs",
                                           "9p", "lustre", "gfs2", "ocfs2", "davfs", "fuse.sshfs", "fuse.davfs2",
                                           "fuse.rclone", "fuse.glusterfs", "fuse.cephfs", "fuse.s3fs"};
    return std::any_of(std::begin(kNetwork), std::end(kNetwork),
                       [&](const char* n) { return type == QLatin1String(n); });
}

// Bytes are collected first and decoded as UTF-8 only at the end, because one character may span
// several bytes. "\040" gives (0 << 6) | (4 << 3) | 0 = 32, a blank; a backslash without three
// octal digits after it is copied as it stands.
QString Unescape(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '7'
            && field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            out.append(static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0')));
            i += 3;
        } else {
            out.append(field[i]);
        }
    }
    return QString::fromUtf8(out);
}

bool Holds(const QString& mountPoint, const QString& path)
{
    // The root needs its own case, since "/" + "/" would be a prefix of no ordinary path.
    // Elsewhere the added slash keeps "/mnt/a" from holding "/mnt/ab".
    if (mountPoint == QLatin1String("/"))
        return path.startsWith(u'/');
    return path == mountPoint || path.startsWith(mountPoint + u'/');
}

// The kernel's removable flag of a block device or, for a partition, of its disk.
bool SysfsRemovable(const QString& device)
{
    if (!device.startsWith(QLatin1String("/dev/")))
        return false;
    // Links are followed to the real device node, whose name is the one sysfs lists. A device that
    // does not exist gives an empty name.
    const QString name = QFileInfo(QFileInfo(device).canonicalFilePath()).fileName();
    if (name.isEmpty())
        return false;
    // A partition's resolved directory lies inside its disk's, so "/../removable" reaches the
    // disk's flag. The first of the two files that opens decides.
    const QString block = QFileInfo(QStringLiteral("/sys/class/block/") + name).canonicalFilePath();
    if (block.isEmpty())
        return false;
    for (const QString& candidate : {block + QStringLiteral("/removable"), block + QStringLiteral("/../removable")}) {
        QFile f(candidate);
        if (f.open(QIODevice::ReadOnly))
            return f.readAll().trimmed() == "1";
    }
    return false;
}

} // namespace

std::vector<MountEntry> ParseMountTable(const QByteArray& text)
{
    std::vector<MountEntry> entries;
    for (const QByteArray& line : text.split('\n')) {
        // Splitting at blanks works because blanks within names are still escaped here; unescaping
        // has to come after it.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 3)
            continue;
        entries.push_back({Unescape(fields[0]), Unescape(fields[1]), Unescape(fields[2])});
    }
    return entries;
}

UINT DriveTypeFromMounts(const QString& path, const std::vector<MountEntry>& mounts,
                         const std::function<bool(const QString& device)>& isRemovableDevice)
{
    const MountEntry* best = nullptr;
    for (const MountEntry& m : mounts) {
        // A later mount on the same point hides the earlier one.
        if (Holds(m.mountPoint, path) && (!best || m.mountPoint.size() >= best->mountPoint.size()))
            best = &m;
    }
    if (!best)
        return DRIVE_UNKNOWN;
    // Network and optical types are tested before the mount point, so a disc mounted under /media/
    // answers DRIVE_CDROM and not DRIVE_REMOVABLE.
    if (IsNetworkFileSystem(best->fsType))
        return DRIVE_REMOTE;
    if (best->fsType == QLatin1String("iso9660") || best->fsType == QLatin1String("udf"))
        return DRIVE_CDROM;
    if (best->mountPoint.startsWith(QLatin1String("/media/")) || best->mountPoint.startsWith(QLatin1String("/run/media/"))
        || (isRemovableDevice && isRemovableDevice(best->device)))
        return DRIVE_REMOVABLE;
    return DRIVE_FIXED;
}

} // namespace vx

UINT GetDriveType(const QString& path)
{
    QString p = path;
    p.replace(u'\\', u'/');
    // Resolving links matters: a link in the home folder to a file on another disk must be judged
    // by the mount of its target.
    const QString canonical = QFileInfo(p).canonicalFilePath();   // empty when the path is not there
    if (canonical.isEmpty())
        return DRIVE_NO_ROOT_DIR;
    QFile table(QStringLiteral("/proc/self/mounts"));
    if (!table.open(QIODevice::ReadOnly))
        return DRIVE_UNKNOWN;
    return vx::DriveTypeFromMounts(canonical, vx::ParseMountTable(table.readAll()), vx::SysfsRemovable);
}
