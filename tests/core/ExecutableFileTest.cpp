#include "core/ExecutableFile.h"
#include "platform/Process.h"
#include "platform/Sync.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/Sandbox.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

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

// Listed programs running on this computer: other tests run at the same time, or a viewer a developer started, change
// what an instance check sees.
int ListedProgramsRunning(CExecutableFile& file)
{
    std::vector<DWORD> ids(1 << 16);
    DWORD bytes = 0;
    if (!EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytes))
        return 0;
    int count = 0;
    for (std::size_t i = 0; i < bytes / sizeof(DWORD); ++i)
        count += file.IsListedProcess(ids[i]) ? 1 : 0;
    return count;
}

// Waits (at most a minute) until no listed program runs.
bool WaitUntilNoListedProgram(CExecutableFile& file)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (ListedProgramsRunning(file) > 0) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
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
    EXPECT_FALSE(file.IsListedProcess(static_cast<DWORD>(::getpid())));  // this test program is not listed
    const QString viewerPath = SelfNamed(QStringLiteral("Lumora"));

    // The viewer alone counts itself once. Other tests start programs under listed names too: the check is made when
    // none runs, and made again (up to five times) when one started meanwhile.
    DWORD viewerPid = 0;
    HANDLE viewer = nullptr;
    int alone = -1;
    for (int attempt = 0; attempt < 5 && alone != 0; ++attempt) {
        ASSERT_TRUE(WaitUntilNoListedProgram(file)) << "a listed program keeps running on this computer";
        EXPECT_FALSE(file.IsAnotherInstanceRunning());
        viewer = vx::test::StartHelperAs(viewerPath, QStringLiteral("instance_check"), {}, &viewerPid);
        alone = vx::test::FinishHelper(viewer, viewerPid);
    }
    EXPECT_EQ(0, alone);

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
