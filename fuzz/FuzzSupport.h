// What every fuzz target shares: a private folder that HOME, the XDG folders, the registry hives, the image root and
// the temporary folder point into (so that a run never touches the user's settings or data), the Qt application
// object the readers expect, and the input written to a file for the readers that take a path.
#pragma once

#include "platform/Places.h"
#include "platform/UiService.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace vx::fuzz {

inline QString& FolderPath()
{
    static QString path;
    return path;
}

// The private folder; valid after SetUpEnvironment.
inline QString Folder() { return FolderPath(); }
inline QString ImageRoot() { return Folder() + QStringLiteral("/home/ImageRoot"); }

// Makes the private folder and points the environment into it. Call before any Qt or project code runs.
inline void SetUpEnvironment()
{
    if (!FolderPath().isEmpty())
        return;
    char pattern[] = "/tmp/vexa-fuzz-XXXXXX";
    const char* root = ::mkdtemp(pattern);
    if (!root)
        std::abort();
    FolderPath() = QString::fromLocal8Bit(root);
    const QString home = Folder() + QStringLiteral("/home");
    for (const char* sub : {"/home/.local/share", "/home/.config", "/home/.cache", "/home/Desktop", "/home/ImageRoot",
                            "/runtime", "/tmp", "/machine", "/opt", "/input"})
        QDir().mkpath(Folder() + QString::fromLatin1(sub));
    QFile::setPermissions(Folder() + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                     QFileDevice::ExeOwner);
    const auto set = [](const char* name, const QString& value) {
        ::setenv(name, QFile::encodeName(value).constData(), 1);
    };
    set("HOME", home);
    set("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
    set("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
    set("XDG_CACHE_HOME", home + QStringLiteral("/.cache"));
    set("XDG_DESKTOP_DIR", home + QStringLiteral("/Desktop"));
    set("XDG_RUNTIME_DIR", Folder() + QStringLiteral("/runtime"));
    set("TMPDIR", Folder() + QStringLiteral("/tmp"));
    set("VEXA_MACHINE_REGISTRY", Folder() + QStringLiteral("/machine/registry.ini"));
    set("VEXA_PROGRAM_FILES", Folder() + QStringLiteral("/opt"));
    set("VEXA_IMAGE_ROOT", ImageRoot());
    set("VEXA_COMPUTER_NAME", QStringLiteral("FUZZHOST"));
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    vx::Places::ResetCaches();
    // Relative paths that a record names land inside the folder too.
    QDir::setCurrent(Folder() + QStringLiteral("/tmp"));
    // The folder goes when the run ends normally; a crashed run leaves it for a look.
    if (!::getenv("VEXA_FUZZ_KEEP")) std::atexit([] { QDir(FolderPath()).removeRecursively(); });
}

// The environment and a QCoreApplication (or the application type the target names).
template <class App = QCoreApplication>
void Start()
{
    SetUpEnvironment();
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "vexa-fuzz";
    static char* argv[] = {name, nullptr};
    static App* app = new App(argc, argv);
    (void)app;
}

inline QByteArray Bytes(const std::uint8_t* data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Writes the input to `name` inside `folder` (made when missing) and returns the file's path.
inline QString WriteInput(const QString& folder, const QString& name, const std::uint8_t* data, std::size_t size)
{
    QDir().mkpath(folder);
    const QString path = folder + u'/' + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) != static_cast<qint64>(size))
        std::abort();
    return path;
}

inline QString InputFolder() { return Folder() + QStringLiteral("/input"); }

// Answers every message box the readers show with OK (no one is there to press a button).
inline void AnswerMessagesWithOk()
{
    class AnswerOk : public vx::ui::Responder {
    public:
        vx::ui::Answer Respond(const vx::ui::Interaction&) override
        {
            vx::ui::Answer a;
            a.code = IDOK;
            return a;
        }
    };
    static AnswerOk answer;
    vx::ui::SetResponder(&answer);
}

} // namespace vx::fuzz

// Each target defines LLVMFuzzerTestOneInput and, when it needs the environment or an application object,
// LLVMFuzzerInitialize calling Start.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
