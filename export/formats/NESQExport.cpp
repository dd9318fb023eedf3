/*
 * Hands one study to a separate program through a shared folder, using plain files and a marker
 * list as the protocol. An export checks the configured folder, empties it, copies the study's
 * files in, writes the list and then starts the program. That order matters because the list marks
 * the hand-off as complete, so it must not appear before the copies. The folder is read from the
 * registry and checked again on each call, so a changed setting takes effect without a new object.
 * The folder check guards the deletion, since emptying removes whatever files are there.
 */
#include "export/formats/NESQExport.h"

#include "core/KORLog.h"
#include "core/RegistrySettings.h"
#include "platform/Format.h"
#include "platform/Places.h"
#include "platform/Process.h"
#include "platform/RegularFile.h"
#include "platform/ReplaceFile.h"
#include "platform/Sync.h"
#include "platform/UiService.h"
#include "resources/StringTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr UINT IDS_NESQ_ERROR_CAPTION = 12000;
constexpr UINT IDS_NESQ_NOT_STARTED = 12006;
constexpr UINT IDS_NESQ_NO_OWN_PROCESS = 12009;

// Both the list's writer and the test for a pending hand-off use this name, and the test compares
// it case-sensitively.
const QString kListName = QStringLiteral("NESQ.lst");
const QString kSkippedName = QStringLiteral("QuickDir7.bin");

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

// The path with its links resolved, or cleaned when it does not exist.
QString Resolved(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}

// The added slash keeps siblings apart: "/data/ab" is not below "/data/a". The root needs its own
// case, because "/" plus a slash would give "//", which no clean path starts with.
bool IsSameOrBelow(const QString& inner, const QString& outer)
{
    return inner == outer || (outer == QStringLiteral("/") ? true : inner.startsWith(outer + u'/'));
}

// A folder on another file system than its parent (or "/") is a file-system root.
bool IsFileSystemRoot(const QString& folder)
{
    // The root is its own parent, so the device comparison below would not recognise it.
    if (folder == QStringLiteral("/"))
        return true;
    struct stat self {}, parent {};
    // A folder that cannot be examined, such as one that does not exist yet, does not count as a
    // root.
    if (::stat(Native(folder).constData(), &self) != 0 || ::stat(Native(folder + QStringLiteral("/..")).constData(),
                                                                 &parent) != 0)
        return false;
    return self.st_dev != parent.st_dev;
}

// The plain files (and links) directly in a folder, by name.
QStringList FilesIn(const QString& folder)
{
    QStringList names;
    std::error_code error;
    // With the error code passed in, a folder that cannot be opened gives an empty list instead of
    // an exception.
    for (const auto& entry : std::filesystem::directory_iterator(Native(folder).toStdString(), error)) {
        std::error_code kindError;
        // is_directory follows links, so a link to a folder needs the second test to stay in the
        // list; clearing then removes the link and not its target.
        if (entry.is_directory(kindError) && !entry.is_symlink(kindError))
            continue;
        names << QFile::decodeName(QByteArray::fromStdString(entry.path().filename().string()));
    }
    return names;
}

// The watch folder was emptied first: each study file goes in as a new file, never through a link planted under its
// name; the study's file is read only when it is a regular file (never through a link, never waiting on a pipe).
bool CopyOne(const QString& source, const QString& target)
{
    QString reason;
    const bool copied = vx::CopyRegularFileToNew(source, target, reason);
    if (!copied)
        LogError(u"NESQ : %s not copied: %s", source, reason);
    return copied;
}

// Writes the list, code unit by code unit in little-endian order, through a new file that is then given its name (a
// link or any file planted under the name is replaced, never written through).
bool WriteList(const QString& folder, const QString& listed)
{
    QByteArray bytes;
    bytes.reserve(listed.size() * 2);
    for (const QChar unit : listed) {
        // U+4E2D becomes the bytes 2D 4E whatever the machine's byte order; a character beyond
        // U+FFFF is two units, each written this way.
        const char16_t code = unit.unicode();
        bytes.append(static_cast<char>(code & 0xFF));
        bytes.append(static_cast<char>(code >> 8));
    }
    return vx::ReplaceFileContents(folder + u'/' + kListName, bytes);
}

}  // namespace

CNESQExport::CNESQExport() : CNESQExport(Setup{}) {}

CNESQExport::CNESQExport(Setup setup) : m_strKey(QStringLiteral("Software\\Corvane\\NESQ")), m_setup(std::move(setup))
{
}

int CNESQExport::GetWatchFolder(const QString& key, QString& folder) const
{
    QString value;
    if (ReadRegistryString(key, QStringLiteral("WatchFolder"), HKEY_CURRENT_USER, value) != 0)
        return 1;
    folder = value;
    return 0;
}

QString CNESQExport::UsableWatchFolder() const
{
    QString folder;
    if (GetWatchFolder(m_strKey, folder) != 0 || folder.isEmpty())
        return {};
    if (!QDir::isAbsolutePath(folder)) {
        LogError(u"NESQ : the watch folder \"%s\" is not an absolute path; refused", folder);
        return {};
    }
    // Links are resolved before comparing, so a link that leads to a protected folder is refused
    // like the folder itself.
    const QString resolved = Resolved(folder);
    QStringList kept = m_setup.protectedFolders;
    kept << vx::Places::HomeFolder() << vx::Places::ExecutableFolder();
    if (!m_setup.programFolder.isEmpty())
        kept << m_setup.programFolder;
    bool refused = IsFileSystemRoot(resolved);
    for (const QString& other : kept) {
        // Only a watch folder that equals or contains a protected one is refused. With the home
        // folder /home/u, both /home and /home/u are refused, while /home/u/nesq is accepted.
        if (!other.isEmpty() && IsSameOrBelow(Resolved(other), resolved))
            refused = true;
    }
    if (refused) {
        LogError(u"NESQ : the watch folder %s holds other data; refused", folder);
        return {};
    }
    return QDir::cleanPath(folder);
}

bool CNESQExport::IsPreviousSessionSent()
{
    const QString folder = UsableWatchFolder();
    // Without a usable folder the answer is the same as while a list is still waiting.
    if (folder.isEmpty())
        return false;
    return !FilesIn(folder).contains(kListName, Qt::CaseSensitive);
}

bool CNESQExport::ClearWatchFolder()
{
    const QString folder = UsableWatchFolder();
    if (folder.isEmpty())
        return false;
    bool cleared = true;
    for (const QString& name : FilesIn(folder)) {
        // A file that vanished between listing and deletion counts as deleted. After any other
        // error the loop goes on, so as much as possible is removed.
        if (::unlink(Native(folder + u'/' + name).constData()) != 0 && errno != ENOENT) {
            LogError(u"NESQ : %s/%s not deleted: %hs", folder, name, std::strerror(errno));
            cleared = false;
        }
    }
    return cleared;
}

int CNESQExport::ExportStudy(const QString& path)
{
    const QString folder = UsableWatchFolder();
    if (folder.isEmpty())
        return 1;
    // Emptying comes before the path check, so a refused study path also leaves the watch folder
    // empty.
    if (!ClearWatchFolder())
        return 2;

    // Only a study named by its full path is sent: an empty or relative path would pick up the current folder's files.
    if (!QDir::isAbsolutePath(path)) {
        LogError(u"NESQ : no study path (\"%s\")", path);
        return 4;
    }
    QString listed;
    QStringList sources;
    // A single file is sent alone but its folder is listed: "/scan/a.DCM" copies that one file and
    // lists "/scan". Any other path is taken as a folder, and its matching files are sent without
    // descending into sub-folders.
    if (path.endsWith(QStringLiteral(".dcm"), Qt::CaseInsensitive)) {
        const int cut = path.lastIndexOf(u'/');
        listed = cut >= 0 ? path.left(cut) : QString();
        sources << path;
    } else {
        listed = path;
        QDir study(path);
        for (const QString& name : study.entryList({QStringLiteral("*.dcm")}, QDir::Files | QDir::Hidden | QDir::System,
                                                   QDir::Name | QDir::IgnoreCase)) {
            if (name != kSkippedName)
                sources << study.filePath(name);
        }
    }
    for (const QString& source : sources) {
        if (!CopyOne(source, folder + u'/' + QFileInfo(source).fileName())) {
            // One failed copy withdraws the whole study, so no partial set stays behind.
            ClearWatchFolder();
            return 4;
        }
    }
    if (!WriteList(folder, listed)) {
        LogError(u"NESQ : %s/%s not written", folder, kListName);
        return 3;
    }
    StartService();
    return 0;
}

bool CNESQExport::StartService()
{
    QString programFolder = m_setup.programFolder;
    if (programFolder.isEmpty()) {
        if (vx::Places::ExecutablePath().isEmpty()) {
            vx::ui::ShowMessageBox(nullptr, vx::res::LoadString(IDS_NESQ_NO_OWN_PROCESS),
                                   vx::res::LoadString(IDS_NESQ_ERROR_CAPTION), MB_OK | MB_SYSTEMMODAL);
            return true;
        }
        programFolder = vx::Places::ExecutableFolder();
    }
    const QString program = programFolder + QStringLiteral("/NESQ.exe");
    if (!QFileInfo(program).isFile()) {
        vx::ui::ShowMessageBox(nullptr, vx::Format(vx::res::LoadString(IDS_NESQ_NOT_STARTED), program),
                               vx::res::LoadString(IDS_NESQ_ERROR_CAPTION), MB_OK | MB_SYSTEMMODAL);
        return false;
    }
    // Closing the handle does not end the started program, and nothing here waits for it. A failed
    // start is only logged, since false is kept for a missing program file.
    if (HANDLE process = vx::StartProcess(program, {}, programFolder))
        CloseHandle(process);
    else
        LogError(u"NESQ : %s could not be started", program);
    return true;
}

void RegisterNESQExport(std::function<CNESQExport::Setup()> setup)
{
    // The setup function runs at each hand-off, not at registration, so folders changed in between
    // are seen. An empty function gives the default setup.
    SetNESQExportFactory([setup = std::move(setup)]() -> std::unique_ptr<INESQExport> {
        return std::make_unique<CNESQExport>(setup ? setup() : CNESQExport::Setup{});
    });
}
