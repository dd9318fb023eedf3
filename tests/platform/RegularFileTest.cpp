// Reading files of a shared folder: a pipe, a link (also to a device) and a file beyond its bound are refused without
// waiting or reading on; a regular file is read whole.
#include "platform/RegularFile.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using vx::RegularFileStatus;

TEST(RegularFile, OnlyRegularFilesWithinTheirBoundAreRead)
{
    const QString folder = vx::test::SandboxRoot() + QStringLiteral("/shared");
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto path = [&](const char* name) { return folder + u'/' + QLatin1String(name); };
    {
        QFile f(path("file"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("twelve bytes");
    }
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path("zero")));
    ASSERT_TRUE(QFile::link(path("file"), path("link")));
    {
        // Claims far more than its bound without taking the disk space.
        QFile f(path("sparse"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(qint64(1) << 32));
    }

    const struct {
        const char* name;
        qint64 bound;
        RegularFileStatus status;
        QByteArray data;
    } cases[] = {
        {"file", 12, RegularFileStatus::Ok, "twelve bytes"},
        {"file", 11, RegularFileStatus::TooLarge, {}},
        {"fifo", 100, RegularFileStatus::NotRegular, {}},
        {"zero", 100, RegularFileStatus::NotRegular, {}},
        {"link", 100, RegularFileStatus::NotRegular, {}},
        {"sparse", 1 << 20, RegularFileStatus::TooLarge, {}},
        {"missing", 100, RegularFileStatus::Missing, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer timer;
        timer.start();
        QByteArray data("old");
        EXPECT_EQ(vx::ReadRegularFile(path(c.name), c.bound, data), c.status);
        EXPECT_EQ(data, c.data);
        EXPECT_LT(timer.elapsed(), 5000);
    }
    EXPECT_FALSE(vx::RegularFileStatusText(RegularFileStatus::NotRegular).isEmpty());
}

} // namespace
