/*
 * Decides whether a second program from a fixed list of executable names is running. It collects
 * all process ids, keeps those with a listed name, and then compares user, login session and
 * registry file with those of the calling process. Unreadable data is treated differently by step:
 * an unknown name or owner excludes a process, an unknown registry file does not.
 */
#include "core/ExecutableFile.h"

#include "platform/Process.h"

#include <unistd.h>

#include <vector>

namespace {

QString WithoutExe(const QString& name)
{
    return name.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive) ? name.chopped(4) : name;
}

} // namespace

CExecutableFile::CExecutableFile()
{
    m_aExecutableNames << QStringLiteral("lumora.exe") << QStringLiteral("lumoraq.exe")
                       << QStringLiteral("lumoraqsim.exe") << QStringLiteral("vexalumora.exe")
                       << QStringLiteral("vexalumoraq.exe") << QStringLiteral("pyxalumora.exe")
                       << QStringLiteral("pyxalumoraq.exe") << QStringLiteral("calibration.exe")
                       << QStringLiteral("calibrationsim.exe");
}

CExecutableFile::~CExecutableFile() = default;

BOOL CExecutableFile::IsAnotherInstanceRunning()
{
    // Every process is examined: the buffer grows until the whole list fits, so that a busy computer cannot hide a
    // running instance behind a fixed number of ids.
    std::vector<DWORD> ids(2048);
    DWORD bytes = 0;
    for (;;) {
        if (!EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytes) || bytes < 4)
            return FALSE;
        // A completely filled buffer may have been cut off, so only a result smaller than the
        // buffer is accepted. With 4-byte ids, 2048 entries filled to 8192 bytes lead to another
        // try with 4096.
        if (bytes < ids.size() * sizeof(DWORD))
            break;
        ids.resize(ids.size() * 2);
    }
    ids.resize(bytes / sizeof(DWORD));
    // If the ownership of the calling process cannot be read, there is nothing to compare with,
    // and every process with a listed name counts.
    vx::ProcessOwnership self;
    const bool known = vx::GetProcessOwnership(static_cast<DWORD>(::getpid()), self);
    int count = 0;
    for (DWORD id : ids)
        if (IsListedProcess(id) && (!known || IsSameLoginAndProfile(id, self)))
            ++count;
    // The calling process is itself counted when its name is listed, so it takes a second match to
    // give TRUE.
    return count > 1;
}

BOOL CExecutableFile::IsSameLoginAndProfile(DWORD processId, const vx::ProcessOwnership& self)
{
    vx::ProcessOwnership other;
    if (!vx::GetProcessOwnership(processId, other))
        return FALSE;
    if (other.uid != self.uid || other.loginSession != self.loginSession)
        return FALSE;
    // A process whose environment cannot be read may use the same profile: it counts.
    if (other.userRegistryFile.isEmpty() || self.userRegistryFile.isEmpty())
        return TRUE;
    return other.userRegistryFile == self.userRegistryFile ? TRUE : FALSE;
}

BOOL CExecutableFile::IsListedProcess(DWORD processId)
{
    QString name;
    if (!vx::GetProcessExecutableName(processId, name))
        return FALSE;
    return IsListedName(name);
}

BOOL CExecutableFile::IsListedName(const QString& executableName) const
{
    // The ending is removed on both sides, so a listed name matches whether or not the process
    // name carries it.
    QString bare = WithoutExe(executableName);
    for (const QString& listed : m_aExecutableNames)
        if (WithoutExe(listed).compare(bare, Qt::CaseInsensitive) == 0)
            return TRUE;
    return FALSE;
}
