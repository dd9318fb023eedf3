// Other programs: starting one with an argument list (never through a shell), waiting for it through its handle, the
// computer's name, and the running processes with the names of their executables.
#pragma once

#include "platform/Thread.h"  // STILL_ACTIVE
#include "platform/WinTypes.h"

#include <QString>
#include <QStringList>

#include <vector>

// The exit code of an ended process started by vx::StartProcess (STILL_ACTIVE while it runs): its 8-bit exit status,
// or 128 + the signal number when a signal ended it.
BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode);

// The computer name of the places table (first host-name label, upper-cased, at most 15 characters).
BOOL GetComputerName(QString& name);

// The ids of the running processes, as many as fit in `cb` bytes; *bytesReturned is the number of bytes written.
BOOL EnumProcesses(DWORD* processIds, DWORD cb, DWORD* bytesReturned);

namespace vx {

// Starts `program` (a path, or a name looked up in PATH) with `arguments` in `workingFolder` (empty: the current
// folder). The child keeps standard input, output and error and no other descriptor. Returns a process handle for
// WaitForSingleObject, GetExitCodeProcess and CloseHandle, or null with the thread's last error set (for example
// ERROR_FILE_NOT_FOUND, ERROR_DIRECTORY for a missing working folder). A process whose handle is closed before it
// ended is still reaped when it ends.
HANDLE StartProcess(const QString& program, const QStringList& arguments, const QString& workingFolder = QString(),
                    DWORD* processId = nullptr);

// The file name (no folder) of a process's executable, from /proc/<id>/exe; FALSE when it cannot be read (a process
// of another user, a kernel thread, a process that has gone).
BOOL GetProcessExecutableName(DWORD processId, QString& name);

// Who runs a process and where: its real user, its login session (empty where the system keeps none) and the user
// registry file its environment selects (empty when its environment cannot be read).
struct ProcessOwnership {
    unsigned uid = 0;
    QString loginSession;
    QString userRegistryFile;
};
// FALSE when the process has gone or its status cannot be read.
BOOL GetProcessOwnership(DWORD processId, ProcessOwnership& out);

struct RunningProcess {
    DWORD id = 0;
    QString executableName;  // file name without folder
};
// The running processes whose executable can be read, in id order.
std::vector<RunningProcess> ListRunningProcesses();

// This process as a text that tells it apart from every other process, on this computer and over time:
// "<id>.<start>.<boot>@<computer>" (its start in clock ticks since the machine's boot, and that boot's id).
QString ProcessIdentity();
// Whether the process that `identity` names may still run: FALSE only when it was named on this computer, during this
// boot, and no process of its id and start runs now. A process of another computer, or a text that names none,
// counts as running (nothing is known of it).
bool MayProcessRun(const QString& identity);

} // namespace vx
