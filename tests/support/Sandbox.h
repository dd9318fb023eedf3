// Every test runs in a sandbox: HOME, the XDG folders, the registry hives, the runtime folder of named locks, the
// temporary folder and an image root all point into a fresh temporary folder that is removed after the test.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <string>

namespace vx::test {

// The current test's sandbox folder and its parts.
QString SandboxRoot();
QString SandboxHome();
QString SandboxImageRoot();   // $HOME/ImageRoot, the mapped "C:\ImageRoot"

// A file of the user's outside the image root ($HOME/Documents/notes.txt), for tests that plant links to it in the
// root; OutsideFileIntact tells whether it still holds what WriteOutsideFile put there.
QString WriteOutsideFile();
bool OutsideFileIntact(const QString& path);
// Every entry below `folder` with its bytes (a folder as its name and a trailing "/", a link as what reading it gives),
// to tell that nothing in a folder of the user's changed.
std::map<QString, QByteArray> FolderContents(const QString& folder);

// The folder of the project's sources and the shared public DICOM data (may be missing): the folder that the
// environment variable VEXA_SHARED_DATA names, else "shared/data" beside the source folder.
QString SourceDir();
QString SharedDataDir();
// The shared data folder's subfolder, or an empty text when absent (callers GTEST_SKIP with a message).
QString SharedData(const QString& sub);
// True when `folder` (the shared data or a subfolder of it) is missing; counts the skip, and the test program prints
// how many of its tests were skipped for it.
bool SharedDataMissing(const QString& folder);

// Registers cleanup code that the sandbox runs after each test (before the folder is removed), for process-wide
// caches of the layers above the platform.
void AddResetHook(std::function<void()> hook);

// Helper processes: a test binary started with "--vexa-helper=<name> args..." runs the registered helper instead of
// the tests and exits with its result.
using HelperFn = int (*)(int argc, char** argv);
bool RegisterHelper(const char* name, HelperFn fn);
// Path of the running test binary, for starting helpers.
QString SelfPath();

} // namespace vx::test

#define VEXA_TEST_HELPER(name)                                                                   \
    static int VexaHelper_##name(int argc, char** argv);                                         \
    static const bool VexaHelperRegistered_##name = vx::test::RegisterHelper(#name, &VexaHelper_##name); \
    static int VexaHelper_##name([[maybe_unused]] int argc, [[maybe_unused]] char** argv)
