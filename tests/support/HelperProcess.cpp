#include "tests/support/HelperProcess.h"

#include "platform/Process.h"
#include "platform/Sync.h"
#include "tests/support/Sandbox.h"

#include <QFileInfo>

#include <chrono>
#include <csignal>
#include <grp.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vx::test {

HANDLE StartHelperAs(const QString& program, const QString& name, const QStringList& args, DWORD* processId)
{
    QStringList all;
    all << QStringLiteral("--vexa-helper=") + name;
    all << args;
    return vx::StartProcess(program, all, QString(), processId);
}

HANDLE StartHelper(const QString& name, const QStringList& args, DWORD* processId)
{
    return StartHelperAs(SelfPath(), name, args, processId);
}

int FinishHelper(HANDLE process, DWORD processId, DWORD timeoutMs)
{
    if (!process)
        return -1;
    if (WaitForSingleObject(process, timeoutMs) != WAIT_OBJECT_0) {
        KillHelper(process, processId);
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return static_cast<int>(code);
}

int RunHelper(const QString& name, const QStringList& args, DWORD timeoutMs)
{
    DWORD pid = 0;
    HANDLE h = StartHelper(name, args, &pid);
    return FinishHelper(h, pid, timeoutMs);
}

void KillHelper(HANDLE process, DWORD processId)
{
    if (!process)
        return;
    ::kill(static_cast<pid_t>(processId), SIGKILL);
    WaitForSingleObject(process, 10000);
    CloseHandle(process);
}

bool WaitForFile(const QString& path, DWORD timeoutMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!QFileInfo::exists(path)) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool DropRootPrivileges()
{
    if (::geteuid() != 0)
        return true;
    const gid_t nobodyGroup = 65534;
    const uid_t nobody = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobodyGroup) != 0 || ::setuid(nobody) != 0)
        return false;
    return ::geteuid() != 0;
}

void OpenSandboxToOthers()
{
    ::chmod(QFile::encodeName(SandboxRoot()).constData(), 0755);
}

void MakeReadOnlyForHelpers(const QString& file)
{
    ::chmod(QFile::encodeName(file).constData(), 0444);
    ::chmod(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), 0555);
    OpenSandboxToOthers();
}

} // namespace vx::test
