// Helper processes for tests that need a second process: the test binary started again as a registered helper
// (VEXA_TEST_HELPER), through the platform's own process start.
#pragma once

#include "platform/WinTypes.h"

#include <QString>
#include <QByteArray>
#include <QList>
#include <QStringList>

#include <functional>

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

// Other OS users on one shared image root. Switching to another user needs root (as CI runs the tests); no account
// needs to exist for the ids. Each user has its own sandbox folders, owned by it: HOME (with the XDG folders), the
// runtime folder of named locks and the temporary folder.
struct OsUser {
    unsigned uid = 0;
    unsigned gid = 0;
    QString folder;   // the user's own sandbox folder: "home", "runtime" and "tmp" below it

    QString Home() const { return folder + QStringLiteral("/home"); }
    // The user as a helper's argument, and back.
    QString Text() const;
    static OsUser FromText(const QString& text);
};
// Empty when this process may switch to other users and they may reach the sandbox, else why not (for GTEST_SKIP).
QString WhyOsUsersCannotBeTested();
// Makes the user's sandbox folders (owned by it) and lets it through the sandbox.
OsUser MakeOsUser(unsigned uid, unsigned gid);
// Becomes `user` (no supplementary groups but its group), with umask 022 as desktops have it, its own HOME, XDG,
// runtime and temporary folders, and `computer` as its computer's name. For a helper process or a forked child,
// before anything else runs; TRUE when it is that user now.
bool BecomeOsUser(const OsUser& user, const QString& computer);
// Runs `job` in a forked child that became `user` (as BecomeOsUser does); its exit code, -1 when the child could not
// become the user or did not end normally. The job ends the child: it runs only system calls and the code it tests.
int RunAsOsUser(const OsUser& user, const QString& computer, const std::function<int()>& job);
// The environment of a program started as `user` (this process's environment with the user's own folders and
// `computer`), as "NAME=value" entries.
QList<QByteArray> OsUserEnvironment(const OsUser& user, const QString& computer);

// For a helper that must be an ordinary user (file permissions do not hold for root): when running as root, becomes
// the user "nobody". TRUE when the process no longer runs as root.
bool DropRootPrivileges();
// Lets other users through the sandbox's folders, for a helper that dropped root.
void OpenSandboxToOthers();
// Makes a file of the sandbox and its folder read-only, and lets a helper that dropped root reach them.
void MakeReadOnlyForHelpers(const QString& file);

} // namespace vx::test
