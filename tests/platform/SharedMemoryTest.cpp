/*
 * Creates named shared memory objects and checks them from outside, through the file that stands
 * for the name in the shared memory folder: its mode, its size and whether it exists. Names are
 * built from a prefix that carries a stem and the process id, with a short suffix added by the
 * test. The clean-up test relies on that process id to tell a live object from a stale one.
 */
#include "platform/Files.h"
#include "platform/SharedMemory.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The object name brings its own leading slash, so it is appended to the folder unchanged.
QString ObjectFile(const QString& name)
{
    return vx::SharedMemoryFolder() + name;
}

// A failed stat gives 0, which can't be mistaken for the expected 0600. The mask drops the file
// type and keeps the permission, setuid, setgid and sticky bits.
mode_t ModeOf(const QString& name)
{
    struct stat st {};
    if (::stat(QFile::encodeName(ObjectFile(name)).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

TEST(SharedMemoryTest, ObjectIsPrivateSizedAndNeverReused)
{
    const QString name = vx::NewSharedMemoryPrefix(QStringLiteral("VexaTestShm")) + QStringLiteral("0001");
    // A wide mask of the process does not widen the object's mode.
    const mode_t oldMask = ::umask(0);
    vx::SharedMemoryObject object;
    // 4099 bytes is no round size, so an object rounded up to whole pages would fail the size
    // check below.
    ASSERT_TRUE(object.Create(name, 4096 + 3));
    ::umask(oldMask);
    EXPECT_EQ(ModeOf(name), 0600u);
    EXPECT_EQ(QFileInfo(ObjectFile(name)).size(), 4096 + 3);
    auto* view = static_cast<unsigned char*>(object.Map());
    ASSERT_NE(view, nullptr);
    std::memset(view, 0x5A, object.Size());

    // The name is taken: a second creation fails and leaves the first object as it was.
    vx::SharedMemoryObject other;
    EXPECT_FALSE(other.Create(name, 16));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(QFileInfo(ObjectFile(name)).size(), 4096 + 3);
    // Index 4098 is the last of the 4099 bytes, so the failed creation neither cut nor cleared the
    // mapping.
    EXPECT_EQ(view[4098], 0x5A);

    EXPECT_TRUE(object.Unlink());
    EXPECT_FALSE(QFileInfo::exists(ObjectFile(name)));
}

TEST(SharedMemoryTest, BadNamesAndSizesAreRefused)
{
    const QString prefix = vx::NewSharedMemoryPrefix(QStringLiteral("VexaTestShm"));
    // The refused names are an empty one, one without a leading slash, one with a second slash,
    // and one of 1 + 251 = 252 characters.
    for (const QString& name : {QString(), QStringLiteral("noslash"), prefix + QStringLiteral("a/b"),
                                QStringLiteral("/") + QString(251, u'x')}) {
        SCOPED_TRACE(name.left(40).toStdString());
        vx::SharedMemoryObject object;
        EXPECT_FALSE(object.Create(name, 16));
    }
    vx::SharedMemoryObject empty;
    EXPECT_FALSE(empty.Create(prefix + QStringLiteral("0"), 0));
    EXPECT_FALSE(QFileInfo::exists(ObjectFile(prefix + QStringLiteral("0"))));
}

TEST(SharedMemoryTest, PrefixesAreFreshAndStaleObjectsOfEndedProcessesGo)
{
    const QString stem = QStringLiteral("VexaTestStale");
    const QString a = vx::NewSharedMemoryPrefix(stem);
    EXPECT_NE(a, vx::NewSharedMemoryPrefix(stem));
    EXPECT_TRUE(a.startsWith(QStringLiteral("/VexaTestStale.%1.").arg(::getpid())));

    vx::SharedMemoryObject own;
    ASSERT_TRUE(own.Create(a + QStringLiteral("0000"), 8));
    // A process id above the largest the kernel hands out: that process has surely ended.
    vx::SharedMemoryObject stale;
    // On 64-bit Linux process ids stay below 4194304 (2^22), and 4194999 lies above that.
    const QString staleName = QStringLiteral("/VexaTestStale.4194999.00112233aabbccdd.0000");
    ASSERT_TRUE(stale.Create(staleName, 8));
    stale.Close();
    // Both objects share the stem, but the count is 1: the object with this process's id stays.
    EXPECT_EQ(vx::RemoveStaleSharedMemory(stem), 1);
    EXPECT_FALSE(QFileInfo::exists(ObjectFile(staleName)));
    EXPECT_TRUE(QFileInfo::exists(ObjectFile(own.Name())));
    own.Unlink();
}

} // namespace
