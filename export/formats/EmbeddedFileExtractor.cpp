/*
 * Turns a key into a file on disk: ExtractResourceFile finds the key's row in kKeys, fetches the
 * embedded bytes and has WriteTempFile store them. Each step that fails there leaves through Fail,
 * which logs, shows the row's message pair and yields the empty string. WriteTempFile can be used
 * by itself; it reports only by its empty result and, for some failures, a log line. Because it
 * fills a temporary file before renaming it, a fixed name holds either its former content or the
 * complete new one.
 */
#include "export/formats/EmbeddedFileExtractor.h"

#include "core/KORLog.h"
#include "platform/Places.h"
#include "platform/UiService.h"
#include "resources/EmbeddedFiles.h"
#include "resources/StringTable.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct EmbeddedKey {
    const char16_t* key;
    const char16_t* type;
    int id;
    const char16_t* fileName;
    bool executable;
    // Indexed by the numeric value of ExtractStep, so the pairs must stay in the enumerators'
    // order, text id before caption id. For "Help", ResourceSize is step 3 and gives 5923 with
    // caption 5924.
    ExtractMessage messages[6];   // by ExtractStep
};

// The keys with their resources, target names and the message pairs of each failing step.
const EmbeddedKey kKeys[] = {
    {u"DLL", vx::res::kResourceTypeLibrary, vx::res::kResourceBurnLibrary, u".dll", false,
     {{5897, 5898}, {5897, 5899}, {5897, 5900}, {5901, 5902}, {5903, 5904}, {5905, 5906}}},
    {u"Autorun", vx::res::kResourceTypeAutostart, vx::res::kResourceAutorun, u"autorun.sh", true,
     {{5907, 5898}, {5908, 5899}, {5909, 5900}, {5910, 5902}, {5911, 5904}, {0, 0}}},
    {u"Runthis", vx::res::kResourceTypeAutostart, vx::res::kResourceRunthis, u"Runthis.exe", false,
     {{5912, 5898}, {5913, 5899}, {5914, 5900}, {5915, 5902}, {5916, 5904}, {0, 0}}},
    {u"Help", vx::res::kResourceTypeHelp, vx::res::kResourceManual, u"manual.pdf", false,
     {{5917, 5918}, {5919, 5920}, {5921, 5922}, {5923, 5924}, {5925, 5926}, {0, 0}}},
    {u"IPL1", vx::res::kResourceTypeLibrary, vx::res::kResourceIpl, u"ipl.dll", false,
     {{5927, 5928}, {5929, 5930}, {5931, 5932}, {5933, 5934}, {5935, 5936}, {5937, 5938}}},
    {u"IPL2", vx::res::kResourceTypeLibrary, vx::res::kResourceIplpx, u"iplpx.dll", false,
     {{5927, 5939}, {5929, 5940}, {5931, 5941}, {5933, 5942}, {5935, 5943}, {5937, 5944}}},
};

// The result points into the static table, so it stays valid for the whole run; null means the key
// is unknown.
const EmbeddedKey* FindKey(const QString& key)
{
    for (const EmbeddedKey& k : kKeys)
        if (key == QStringView(k.key))
            return &k;
    return nullptr;
}

// Always returns an empty string, so a failing step can report and leave in one return statement.
QString Fail(const EmbeddedKey& key, ExtractStep step)
{
    const ExtractMessage m = key.messages[static_cast<int>(step)];
    LogError(u"ExtractResourceFile, %s: %s", QString::fromUtf16(key.key), vx::res::LoadString(m.textId));
    vx::ui::ShowMessageBox(nullptr, vx::res::LoadString(m.textId), vx::res::LoadString(m.captionId), MB_OK);
    return QString();
}

// The private temporary folder: a real folder (not a link) of this user that no one else may enter.
bool PrivateFolder(const QString& folder)
{
    struct stat st {};
    if (folder.isEmpty() || ::lstat(QFile::encodeName(folder).constData(), &st) != 0)
        return false;
    // lstat looks at the link itself, so a link to a folder fails S_ISDIR. The mask 077 covers all
    // group and other bits: mode 0700 passes, while 0750 leaves 050 and is refused.
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// The bytes through a descriptor the caller keeps.
bool WriteAll(int fd, QByteArrayView data)
{
    QFile file;
    // DontCloseHandle keeps the descriptor open for the caller's fchmod and fsync. The flush moves
    // QFile's buffered bytes to the descriptor first, since fsync would not cover them; a short
    // write counts as failure.
    return file.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)
           && file.write(data.data(), data.size()) == data.size() && file.flush();
}

} // namespace

ExtractMessage ExtractMessageOf(const QString& key, ExtractStep step)
{
    const EmbeddedKey* k = FindKey(key);
    return k ? k->messages[static_cast<int>(step)] : ExtractMessage{};
}

QString WriteTempFile(QByteArrayView data, const QString& name, bool executable)
{
    const QString folder = vx::Places::TempFolder();
    if (!PrivateFolder(folder)) {
        LogError(u"WriteTempFile, %s is not a private folder of this user", folder);
        return QString();
    }
    const bool unique = name == QStringLiteral(".dll");
    // A fixed name must be a single path component, otherwise the joined path could point outside
    // the private folder.
    if (!unique && (name.isEmpty() || name.contains(u'/') || name == QStringLiteral(".") || name == QStringLiteral("..")))
        return QString();

    // The bytes go to a new file of a name no one else has, created exclusively.
    QByteArray temp = QFile::encodeName(folder + (unique ? QStringLiteral("/_dllXXXXXX.dll") : QStringLiteral("/.write-XXXXXX")));
    // The 4 is the length of the ".dll" suffix, which mkstemps leaves untouched behind the X's.
    const int fd = unique ? ::mkstemps(temp.data(), 4) : ::mkstemp(temp.data());
    if (fd < 0) {
        LogError(u"WriteTempFile, cannot create a file in %s: %hs", folder, std::strerror(errno));
        return QString();
    }
    // Mode and content are settled before the rename, so the fixed name never shows a file with
    // the wrong permissions or with bytes not yet synced.
    const bool written = WriteAll(fd, data) && ::fchmod(fd, executable ? 0700 : 0600) == 0 && ::fsync(fd) == 0;
    // close stands first in the condition so that the descriptor is released even when writing
    // failed; swapping the operands would leak it in that case.
    if (::close(fd) != 0 || !written) {
        ::unlink(temp.constData());
        return QString();
    }
    // A unique file already has its final name, so there is nothing to replace.
    if (unique)
        return QFile::decodeName(temp);

    // Then it replaces the fixed name; what lies there must be a plain file of ours (a link is never replaced).
    const QByteArray path = QFile::encodeName(folder + u'/' + name);
    struct stat st {};
    // When lstat fails, as it does if nothing has the name yet, the check is passed and the rename
    // decides.
    if (::lstat(path.constData(), &st) == 0 && (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())) {
        LogError(u"WriteTempFile, %hs is not a file of this user: not replaced", path.constData());
        ::unlink(temp.constData());
        return QString();
    }
    // Both names lie in the same folder, so the rename replaces an older file in one step, with no
    // moment at which the name is missing.
    if (::rename(temp.constData(), path.constData()) != 0) {
        LogError(u"WriteTempFile, cannot write %hs: %hs", path.constData(), std::strerror(errno));
        ::unlink(temp.constData());
        return QString();
    }
    return QFile::decodeName(path);
}

QString ExtractResourceFile(const QString& key)
{
    const EmbeddedKey* k = FindKey(key);
    if (!k)
        return QString();
    const QByteArrayView data = vx::res::FindEmbeddedResource(QString::fromUtf16(k->type), k->id);
    // A null pointer means the resource was not found; a non-null but empty view is a resource of
    // size zero and gets its own message below.
    if (data.data() == nullptr)
        return Fail(*k, ExtractStep::FindResource);
    if (data.isEmpty())
        return Fail(*k, ExtractStep::ResourceSize);
    const QString path = WriteTempFile(data, QString::fromUtf16(k->fileName), k->executable);
    // WriteTempFile's empty string has size 0 and is caught here, so whatever went wrong in it,
    // the user sees the one FileNotCreated message; for "Autorun" that is text 5911 with caption
    // 5904.
    if (path.size() < 3)
        return Fail(*k, ExtractStep::FileNotCreated);
    // No carried file is a library: nothing is loaded.
    return path;
}
