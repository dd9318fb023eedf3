// Helper processes for tests that need a second process: the test binary started again as a registered helper
// (VEXA_TEST_HELPER), through the platform's own process start.
#pragma once

#include "platform/WinTypes.h"

#include <QString>
#include <QStringList>

namespace vx::test {

// Starts this test binary as helper `name` with `args`; null when it cannot be started.
HANDLE StartHelper(const QString& name, const QStringList& args = {}, DWORD* processId = nullptr);
// Starts the program at `program` (a copy of this binary under another name) as helper `name`.
HANDLE StartHelperAs(const QString& program, const QString& name, const QStringList& args = {},
                     DWORD* processId = nullptr);
// Waits at most `timeoutMs` for a started helper and closes its handle: its exit code, or -1 when it did not end in
// time (it is killed then).
int FinishHelper(HANDLE process, DWORD processId, DWORD timeoutMs = 60000);
// StartHelper and FinishHelper.
int RunHelper(const QString& name, const QStringList& args = {}, DWORD timeoutMs = 60000);
// Kills a started helper, waits for it and closes its handle.
void KillHelper(HANDLE process, DWORD processId);

// Polls for a file to exist, at most `timeoutMs`.
bool WaitForFile(const QString& path, DWORD timeoutMs = 20000);

// For a helper that must be an ordinary user (file permissions do not hold for root): when running as root, becomes
// the user "nobody". TRUE when the process no longer runs as root.
bool DropRootPrivileges();
// Lets other users through the sandbox's folders, for a helper that dropped root.
void OpenSandboxToOthers();
// Makes a file of the sandbox and its folder read-only, and lets a helper that dropped root reach them.
void MakeReadOnlyForHelpers(const QString& file);

} // namespace vx::test
