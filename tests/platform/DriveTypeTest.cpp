// The drive-type question from the mount table: local file systems are fixed, network ones remote, optical discs and
// removable media neither; the longest mount point that holds the path decides; a path that is not there has no root.
#include "platform/DriveType.h"
#include "tests/support/Sandbox.h"

#include <gtest/gtest.h>

namespace {

TEST(DriveType, MountTableDecides)
{
    const std::vector<vx::MountEntry> mounts = vx::ParseMountTable(
        "/dev/sda1 / ext4 rw,relatime 0 0\n"
        "server:/export /mnt/share nfs4 rw 0 0\n"
        "//srv/images /mnt/smb cifs rw 0 0\n"
        "/dev/sdb1 /media/user/USB vfat rw 0 0\n"
        "/dev/sdc1 /data ext4 rw 0 0\n"
        "/dev/sr0 /mnt/cd iso9660 ro 0 0\n"
        "tmpfs /tmp tmpfs rw 0 0\n"
        "/dev/sdd1 /mnt/my\\040disk ext4 rw 0 0\n"
        "user@host:/ /home/u/remote fuse.sshfs rw 0 0\n"
        "bad line\n");
    ASSERT_EQ(mounts.size(), 9u);
    EXPECT_EQ(mounts[7].mountPoint, QStringLiteral("/mnt/my disk"));
    const auto removable = [](const QString& device) { return device == QStringLiteral("/dev/sdc1"); };
    struct Case {
        const char* path;
        UINT type;
    };
    const Case cases[] = {
        {"/home/u/ImageRoot", DRIVE_FIXED},      {"/mnt/share/ImageRoot", DRIVE_REMOTE},
        {"/mnt/shared/ImageRoot", DRIVE_FIXED},  {"/mnt/smb", DRIVE_REMOTE},
        {"/media/user/USB/x", DRIVE_REMOVABLE},  {"/data/ImageRoot", DRIVE_REMOVABLE},
        {"/mnt/cd/study", DRIVE_CDROM},          {"/tmp/x", DRIVE_FIXED},
        {"/mnt/my disk/r", DRIVE_FIXED},         {"/home/u/remote/ImageRoot", DRIVE_REMOTE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vx::DriveTypeFromMounts(QString::fromUtf8(c.path), mounts, removable), c.type) << c.path;
}

TEST(DriveType, ThisMachine)
{
    EXPECT_EQ(GetDriveType(vx::test::SandboxRoot() + QStringLiteral("/missing/")), DRIVE_NO_ROOT_DIR);
    EXPECT_NE(GetDriveType(vx::test::SandboxRoot() + u'/'), DRIVE_NO_ROOT_DIR);
}

} // namespace
