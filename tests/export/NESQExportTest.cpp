// The NESQ hand-off: the results of a hand-off, the list file's bytes, the refused watch folders, leftovers that
// cannot be deleted, and starting the service.
#include "core/RegistrySettings.h"
#include "export/formats/NESQExport.h"
#include "tests/export/ExportTestSupport.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kKey = QStringLiteral("Software\\Corvane\\NESQ");

QStringList Names(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// The service's program folder: a stub "NESQ.exe" that records its arguments (one line per start).
QString StubProgramFolder(bool withStub)
{
    static int made = 0;
    const QString folder = vx::test::NewSandboxFolder(QStringLiteral("nesq-bin-%1").arg(++made));
    if (withStub) {
        vx::test::WriteTestFile(folder + QStringLiteral("/NESQ.exe"),
                                "#!/bin/sh\nexec 2>/dev/null\necho \"started $#:$*\" >> \"$(dirname \"$0\")/started.txt\"\n",
                                true);
    }
    return folder;
}

CNESQExport Export(const QString& programFolder, QStringList protectedFolders = {})
{
    return CNESQExport(CNESQExport::Setup{std::move(protectedFolders), programFolder});
}

// A study folder of two ".dcm" files (one upper case), a "QuickDir7.bin" and a file of another kind.
QString MakeStudy(const QString& name)
{
    const QString folder = vx::test::NewSandboxFolder(name);
    vx::test::WriteTestFile(folder + QStringLiteral("/0001.dcm"), "one");
    vx::test::WriteTestFile(folder + QStringLiteral("/0002.DCM"), "two");
    vx::test::WriteTestFile(folder + QStringLiteral("/QuickDir7.bin"), "index");
    vx::test::WriteTestFile(folder + QStringLiteral("/notes.txt"), "notes");
    return folder;
}

// The stub's record of its first start, once it has written its line (a busy machine may take a while).
QByteArray WaitForStart(const QString& path)
{
    for (int i = 0; i < 2000 && !vx::test::ReadBytes(path).endsWith('\n'); ++i)
        QThread::msleep(10);
    return vx::test::ReadBytes(path);
}

// Makes `file` in `folder` impossible to delete (a read-only folder; for root, which ignores that, the file's
// immutable attribute), or undoes it; false when that cannot be done here.
bool SetUndeletable(const QString& folder, const QString& file, bool on)
{
    if (::geteuid() != 0)
        return ::chmod(QFile::encodeName(folder).constData(), on ? 0555 : 0755) == 0;
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

TEST(NESQExport, ResultsOfAHandOff)
{
    vx::test::ScriptedUi ui;
    const QString bin = StubProgramFolder(true);
    CNESQExport nesq = Export(bin);
    EXPECT_EQ(nesq.m_strKey, kKey);
    QString read;
    EXPECT_EQ(nesq.GetWatchFolder(kKey, read), 1);

    // 1: no watch folder configured.
    const QString study = MakeStudy(QStringLiteral("Patient/20240101/1.2.3"));
    EXPECT_FALSE(nesq.IsPreviousSessionSent());
    EXPECT_FALSE(nesq.ClearWatchFolder());
    EXPECT_EQ(nesq.ExportStudy(study), 1);

    // 0: a previous patient's files are replaced by the study's ".dcm" files, "NESQ.lst" written, NESQ started.
    const QString watch = vx::test::NewSandboxFolder(QStringLiteral("watch"));
    ASSERT_TRUE(WriteRegistryString(watch, HKEY_CURRENT_USER, kKey, QStringLiteral("WatchFolder")));
    EXPECT_EQ(nesq.GetWatchFolder(kKey, read), 0);
    EXPECT_EQ(read, watch);
    vx::test::WriteTestFile(watch + QStringLiteral("/previous.dcm"), "old patient");
    EXPECT_TRUE(nesq.IsPreviousSessionSent());
    EXPECT_EQ(nesq.ExportStudy(study), 0);
    EXPECT_EQ(Names(watch), (QStringList{QStringLiteral("0001.dcm"), QStringLiteral("0002.DCM"),
                                         QStringLiteral("NESQ.lst")}));
    EXPECT_FALSE(nesq.IsPreviousSessionSent());
    EXPECT_EQ(WaitForStart(bin + QStringLiteral("/started.txt")), QByteArray("started 0:\n"));
    EXPECT_EQ(ui.Count(), 0u);

    // A path ending ".DCM" is one file; its folder is listed.
    EXPECT_EQ(nesq.ExportStudy(study + QStringLiteral("/0002.DCM")), 0);
    EXPECT_EQ(Names(watch), (QStringList{QStringLiteral("0002.DCM"), QStringLiteral("NESQ.lst")}));
    QFile list(watch + QStringLiteral("/NESQ.lst"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(list.readAll().constData()), study.size()), study);
    list.close();

    // A study without ".dcm" files: an empty folder, a list, 0.
    const QString empty = vx::test::NewSandboxFolder(QStringLiteral("Patient/20240101/empty"));
    EXPECT_EQ(nesq.ExportStudy(empty), 0);
    EXPECT_EQ(Names(watch), QStringList{QStringLiteral("NESQ.lst")});

    // 4: a file that cannot be copied (a missing one) leaves the folder empty.
    EXPECT_EQ(nesq.ExportStudy(study + QStringLiteral("/gone.dcm")), 4);
    EXPECT_EQ(Names(watch), QStringList{});

    // 3: the list cannot be written (a folder holds its name); the copied files stay.
    QDir().mkpath(watch + QStringLiteral("/NESQ.lst/x"));
    EXPECT_EQ(nesq.ExportStudy(study), 3);
    EXPECT_TRUE(Names(watch).contains(QStringLiteral("0001.dcm")));
    EXPECT_TRUE(QFileInfo(watch + QStringLiteral("/NESQ.lst")).isDir());
    QDir(watch + QStringLiteral("/NESQ.lst")).removeRecursively();

    // A study without a full path sends nothing.
    EXPECT_EQ(nesq.ExportStudy(QString()), 4);
    EXPECT_EQ(nesq.ExportStudy(QStringLiteral("relative/study")), 4);
    EXPECT_EQ(Names(watch), QStringList{});

    // A configured but missing folder: the previous session counts as sent, the copy fails.
    QDir(watch).removeRecursively();
    EXPECT_TRUE(nesq.IsPreviousSessionSent());
    EXPECT_EQ(nesq.ExportStudy(study), 4);
}

// "NESQ.lst" of a 40-character path is 80 bytes: UTF-16LE, no byte-order mark, no terminator.
TEST(NESQExport, ListFileBytes)
{
    vx::test::ScriptedUi ui;
    const QString watch = vx::test::NewSandboxFolder(QStringLiteral("watch40"));
    ASSERT_TRUE(WriteRegistryString(watch, HKEY_CURRENT_USER, kKey, QStringLiteral("WatchFolder")));
    const QString base = vx::test::SandboxRoot() + QStringLiteral("/");
    QString study = base + QStringLiteral("\u00e4");
    study += QString(40 - study.size(), u'x');
    ASSERT_EQ(study.size(), 40);
    QDir().mkpath(study);
    CNESQExport nesq = Export(StubProgramFolder(true));
    ASSERT_EQ(nesq.ExportStudy(study), 0);
    const QByteArray bytes = vx::test::ReadBytes(watch + QStringLiteral("/NESQ.lst"));
    ASSERT_EQ(bytes.size(), 80);
    EXPECT_NE(bytes.left(2), QByteArray("\xff\xfe", 2));
    EXPECT_EQ(bytes.at(0), '/');
    EXPECT_EQ(bytes.at(1), '\0');
    const QString iconv = vx::test::Tool("iconv");
    if (iconv.isEmpty())
        GTEST_SKIP() << "iconv is not installed";
    QByteArray out;
    ASSERT_EQ(vx::test::RunTool(iconv, {QStringLiteral("-f"), QStringLiteral("UTF-16LE"), QStringLiteral("-t"),
                                        QStringLiteral("UTF-8"), watch + QStringLiteral("/NESQ.lst")},
                                &out),
              0);
    EXPECT_EQ(QString::fromUtf8(out), study);
}

TEST(NESQExport, RefusedWatchFoldersAndLeftovers)
{
    vx::test::ScriptedUi ui;
    const QString bin = StubProgramFolder(true);
    const QString imageRoot = vx::test::NewSandboxFolder(QStringLiteral("ImageRootHere"));
    vx::test::WriteTestFile(imageRoot + QStringLiteral("/keep.dcm"), "precious");
    const QString study = MakeStudy(QStringLiteral("P2/D/S"));
    CNESQExport nesq = Export(bin, {imageRoot});
    // The image root, a folder that holds it, the program's folder, the home folder, "/": refused, nothing deleted.
    for (const QString& folder : {imageRoot, vx::test::SandboxRoot(), bin, vx::test::SandboxHome(), QStringLiteral("/")}) {
        SCOPED_TRACE(folder.toStdString());
        ASSERT_TRUE(WriteRegistryString(folder, HKEY_CURRENT_USER, kKey, QStringLiteral("WatchFolder")));
        EXPECT_FALSE(nesq.IsPreviousSessionSent());
        EXPECT_FALSE(nesq.ClearWatchFolder());
        EXPECT_EQ(nesq.ExportStudy(study), 1);
    }
    EXPECT_TRUE(QFileInfo::exists(imageRoot + QStringLiteral("/keep.dcm")));

    // 2: a leftover that cannot be deleted stops the hand-off before anything is copied.
    const QString watch = vx::test::NewSandboxFolder(QStringLiteral("watch-ro"));
    const QString leftover = watch + QStringLiteral("/previous.dcm");
    vx::test::WriteTestFile(leftover, "old patient");
    ASSERT_TRUE(WriteRegistryString(watch, HKEY_CURRENT_USER, kKey, QStringLiteral("WatchFolder")));
    if (!SetUndeletable(watch, leftover, true))
        GTEST_SKIP() << "no way to make a file undeletable here";
    EXPECT_FALSE(nesq.ClearWatchFolder());
    EXPECT_EQ(nesq.ExportStudy(study), 2);
    SetUndeletable(watch, leftover, false);
    EXPECT_EQ(Names(watch), QStringList{QStringLiteral("previous.dcm")});
}

TEST(NESQExport, ServiceMissing)
{
    vx::test::ScriptedUi ui;
    ui.Answer(IDOK);
    const QString bin = StubProgramFolder(false);
    CNESQExport nesq = Export(bin);
    EXPECT_FALSE(nesq.StartService());
    ASSERT_EQ(ui.Count(), 1u);
    EXPECT_EQ(ui.Last().text, QStringLiteral("Unable to start NESQ at %1/NESQ.exe.").arg(bin));
    EXPECT_EQ(ui.Last().caption, QStringLiteral("Error"));
    EXPECT_TRUE(ui.Last().flags & MB_SYSTEMMODAL);
}

} // namespace
