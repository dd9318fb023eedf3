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
#include <cstdio>
#include <functional>
#include <string>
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

// Listed programs running on this computer for this user and profile: other tests run at the same time change what
// an instance check sees (a viewer with another profile does not).
int ListedProgramsRunning(CExecutableFile& file)
{
    std::vector<DWORD> ids(1 << 16);
    DWORD bytes = 0;
    vx::ProcessOwnership self;
    if (!EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytes)
        || !vx::GetProcessOwnership(static_cast<DWORD>(::getpid()), self))
        return 0;
    int count = 0;
    for (std::size_t i = 0; i < bytes / sizeof(DWORD); ++i)
        count += file.IsListedProcess(ids[i]) && CExecutableFile::IsSameLoginAndProfile(ids[i], self) ? 1 : 0;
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

// As instance_idle, but as the user "nobody" when started by root; exit code 2 when that change failed.
VEXA_TEST_HELPER(instance_idle_other_user)
{
    if (!vx::test::DropRootPrivileges())
        return 2;
    return vx::test::WaitForFile(QString::fromLocal8Bit(argv[1]), 60000) ? 0 : 1;
}

TEST(ExecutableFile, OnlyThisUsersViewersWithTheSameProfileCount)
{
    vx::ProcessOwnership self;
    ASSERT_TRUE(vx::GetProcessOwnership(static_cast<DWORD>(::getpid()), self));
    EXPECT_EQ(self.uid, static_cast<unsigned>(::getuid()));
    EXPECT_FALSE(self.userRegistryFile.isEmpty());
    EXPECT_TRUE(CExecutableFile::IsSameLoginAndProfile(static_cast<DWORD>(::getpid()), self));

    CExecutableFile file;
    const QString viewerPath = SelfNamed(QStringLiteral("Lumora"));
    const QString stop = vx::test::SandboxRoot() + QStringLiteral("/stop-owners");
    vx::test::OpenSandboxToOthers();
    auto waitFor = [](const std::function<bool()>& ready) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!ready() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return ready();
    };
    struct Case {
        const char* what;
        const char* configHome;   // null: this process's profile
        const char* helper;
        bool counts;
    };
    const Case cases[] = {
        {"the same user and profile", nullptr, "instance_idle", true},
        {"another profile", "other-profile", "instance_idle", false},
        {"another user", nullptr, "instance_idle_other_user", false},
    };
    std::vector<std::pair<HANDLE, DWORD>> started;
    for (const Case& c : cases) {
        if (std::string(c.helper) == "instance_idle_other_user" && ::geteuid() != 0) {
            std::printf("skipped: another user's viewer needs a test run by root\n");
            continue;
        }
        const QByteArray config = qgetenv("XDG_CONFIG_HOME");
        if (c.configHome)
            qputenv("XDG_CONFIG_HOME", (vx::test::SandboxRoot() + u'/' + QLatin1String(c.configHome)).toLocal8Bit());
        DWORD pid = 0;
        HANDLE helper = vx::test::StartHelperAs(viewerPath, QString::fromLatin1(c.helper), {stop}, &pid);
        qputenv("XDG_CONFIG_HOME", config);
        ASSERT_NE(helper, nullptr) << c.what;
        started.emplace_back(helper, pid);
        // Started, and (for the other user) changed its user.
        vx::ProcessOwnership owner;
        ASSERT_TRUE(waitFor([&] {
            return file.IsListedProcess(pid) && vx::GetProcessOwnership(pid, owner)
                   && (std::string(c.helper) != "instance_idle_other_user" || owner.uid != self.uid);
        })) << c.what;
        EXPECT_EQ(CExecutableFile::IsSameLoginAndProfile(pid, self), c.counts ? TRUE : FALSE) << c.what;
    }
    QFile(stop).open(QIODevice::WriteOnly);
    for (const auto& [helper, pid] : started)
        EXPECT_EQ(0, vx::test::FinishHelper(helper, pid));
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
