// The one table that maps the fixed places of the original platform (the system drive, the application-data
// folder, the temporary folder, the registry hives, named kernel objects...) to places on this machine.
// Every row can be overridden from the environment, which is how tests give each test a sandbox.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace vx::Places {

QString HomeFolder();           // $HOME
QString AppDataFolder();        // $XDG_DATA_HOME, default ~/.local/share (CSIDL_APPDATA)
QString ConfigFolder();         // $XDG_CONFIG_HOME, default ~/.config
QString CacheFolder();          // $XDG_CACHE_HOME, default ~/.cache
QString TempFolder();           // a private per-user folder (mode 0700) made once per process under $TMPDIR
                                // (removed with its contents when the process ends normally)
// The private temporary folders that ended processes of this user left behind ("vexa-<user>-XXXXXX" in $TMPDIR,
// killed before their own clean-up), removed with what they hold (links removed, never followed). The process that
// makes such a folder holds an exclusive lock on the file "vexa-owner.lock" in it as long as it runs (the system
// drops the lock with the process, however it ends): only a folder whose lock can be taken now is removed. A folder
// without that file (made by another program, or by an older one), one whose lock cannot be tested (a file system
// without locks), a link, another user's folder, one that others may enter, and the folder holding `keep` (the
// running program's file, which may lie in such a folder) stay. Returns the folders removed.
QStringList RemoveTempFoldersOfEndedProcesses(const QString& keep = QString());
// The owner's lock file in each private temporary folder.
inline constexpr char kTempFolderOwnerLock[] = "vexa-owner.lock";
QString ProgramFilesFolder();   // $VEXA_PROGRAM_FILES, default ~/.local/opt
QString DesktopFolder();        // $XDG_DESKTOP_DIR, default ~/Desktop
QString ReportsFolder();        // the report templates' default folder: the application-data folder's Corvane/Reports
QString UserRegistryFile();     // HKEY_CURRENT_USER: $XDG_CONFIG_HOME/Corvane/registry.ini
// The same file for a process with environment `env` (a variable's value, empty when unset) running as user `uid`.
QString UserRegistryFileOf(const std::function<QString(const char*)>& env, unsigned uid);
QString MachineRegistryFile();  // HKEY_LOCAL_MACHINE: $VEXA_MACHINE_REGISTRY, default /etc/xdg/Corvane/registry.ini
QString RuntimeFolder();        // named kernel objects: $XDG_RUNTIME_DIR/vexa or ~/.cache/vexa/run, made with mode 0700
QString FullComputerName();     // $VEXA_COMPUTER_NAME, else the host name's first label, as it is (no cut, no replacement)
QString ComputerName();         // $VEXA_COMPUTER_NAME, else the host name's first label, upper-cased, at most 15, '_' for odd characters
QString UserName();             // $USER / login name
QString ExecutablePath();       // the running program's file (/proc/self/exe)
QString ExecutableFolder();     // its folder
QString ExecutableBaseName();   // its base name without extension ("Lumora")

// Maps a fixed Windows default such as "C:\ImageRoot" or "C:\LumoraDebugTrace.txt" to its place here: paths on the
// system drive go below the home folder, the two trace logs into the application-data folder's "Corvane" folder.
// Any other text is returned with its separators made native.
QString MapWindowsPath(const QString& windowsPath);

// Stored formats keep relative paths with '\' separators; inside the program paths use '/'.
QString ToNativeSeparators(const QString& path);
QString ToStoredSeparators(const QString& path);

// Forgets what was worked out once per process (the temporary folder); the test sandbox calls it between tests.
void ResetCaches();

} // namespace vx::Places
