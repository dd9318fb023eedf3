#include "core/ExecutableFile.h"
#include "platform/Sync.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/Sandbox.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// This test binary under another file name (a hard link where possible, else a copy): /proc shows the name a
// process was started by for a link, while a symbolic link would show the target's name.
QString SelfNamed(const QString& name)
{
    QString path = vx::test::SandboxRoot() + u'/' + name;
    QByteArray from = QFile::encodeName(vx::test::SelfPath());
    QByteArray to = QFile::encodeName(path);
    if (::link(from.constData(), to.constData()) != 0) {
        QFile::copy(vx::test::SelfPath(), path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return path;
}

} // namespace

// Exit code 1 when another instance runs, 0 when not.
VEXA_TEST_HELPER(instance_check)
{
    CExecutableFile file;
    return file.IsAnotherInstanceRunning() ? 1 : 0;
}

// Runs until the file argv[1] exists.
VEXA_TEST_HELPER(instance_idle)
{
    return vx::test::WaitForFile(QString::fromLocal8Bit(argv[1]), 60000) ? 0 : 1;
}

TEST(ExecutableFile, NamesMatchIgnoringCaseWithOrWithoutExe)
{
    CExecutableFile file;
    EXPECT_EQ(9, file.m_aExecutableNames.size());
    const std::pair<const char*, BOOL> cases[] = {
        {"lumora.exe", TRUE},       {"Lumora", TRUE},           {"LUMORA.EXE", TRUE},    {"LumoraQ", TRUE},
        {"calibration.exe", TRUE},  {"CalibrationSim", TRUE},   {"pyxalumoraq.Exe", TRUE},
        {"lumora.bin", FALSE},      {"lumora.exe.exe", FALSE},  {"mylumora", FALSE},     {"test_core", FALSE},
        {"", FALSE},
    };
    for (const auto& [name, listed] : cases)
        EXPECT_EQ(listed, file.IsListedName(QString::fromLatin1(name))) << name;
}

// The process list is the whole computer's, so the phases run in one test, one after the other.
TEST(ExecutableFile, AnotherInstanceOnlyBesideAListedProgram)
{
    CExecutableFile file;
    EXPECT_FALSE(file.IsAnotherInstanceRunning());  // this test program is not listed
    EXPECT_FALSE(file.IsListedProcess(static_cast<DWORD>(::getpid())));
    const QString viewerPath = SelfNamed(QStringLiteral("Lumora"));

    // The viewer alone counts itself once.
    DWORD viewerPid = 0;
    HANDLE viewer = vx::test::StartHelperAs(viewerPath, QStringLiteral("instance_check"), {}, &viewerPid);
    EXPECT_EQ(0, vx::test::FinishHelper(viewer, viewerPid));

    // Started while the calibration program runs.
    const QString stop = vx::test::SandboxRoot() + QStringLiteral("/stop");
    DWORD idlePid = 0;
    HANDLE idle = vx::test::StartHelperAs(SelfNamed(QStringLiteral("Calibration.exe")), QStringLiteral("instance_idle"),
                                          {stop}, &idlePid);
    ASSERT_NE(nullptr, idle);
    EXPECT_TRUE(file.IsListedProcess(idlePid));
    viewer = vx::test::StartHelperAs(viewerPath, QStringLiteral("instance_check"), {}, &viewerPid);
    EXPECT_EQ(1, vx::test::FinishHelper(viewer, viewerPid));

    QFile(stop).open(QIODevice::WriteOnly);
    EXPECT_EQ(0, vx::test::FinishHelper(idle, idlePid));
}
