/*
 * Resolves text ids from two sources: the maps of a parsed language file first, then the table
 * compiled into the program. Loading parses the whole file into a new object and swaps it in under
 * the mutex; lookups copy the shared pointer under the same mutex and search without holding it. A
 * reader thus keeps the file it started with, even when another thread loads or unloads one
 * meanwhile.
 */
#include "resources/StringTable.h"

#include "platform/Places.h"
#include "resources/StringTableData.h"

#include <QFile>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

namespace vx::res {
namespace {

struct LanguageFile {
    QString path;
    std::map<UINT, QString> strings;
    std::map<QString, QString> version;   // keys lower-cased
};

// The loaded language file; replaced as a whole so readers on other threads keep a consistent copy.
std::mutex g_mutex;
std::shared_ptr<const LanguageFile> g_language;

std::shared_ptr<const LanguageFile> Current()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_language;
}

// \n is a line break and \t a tab; every other backslash stands for itself.
QString Unescape(const QString& s)
{
    QString out;
    out.reserve(s.size());
    // The scan looks one character ahead: a\nb gives a, a line break and b, while a\db and a
    // backslash at the very end pass unchanged.
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == u'\\' && i + 1 < s.size() && (s[i + 1] == u'n' || s[i + 1] == u't')) {
            out += s[i + 1] == u'n' ? u'\n' : u'\t';
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::shared_ptr<LanguageFile> Parse(const QString& path, const QByteArray& bytes)
{
    auto file = std::make_shared<LanguageFile>();
    file->path = path;
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QString section;
    for (QString line : text.split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        // The trimmed copy serves to classify the line and to name a section; a text is cut from
        // the untrimmed line, so its blanks survive.
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u';') || trimmed.startsWith(u'#'))
            continue;
        if (trimmed.startsWith(u'[') && trimmed.endsWith(u']')) {
            section = trimmed.mid(1, trimmed.size() - 2).trimmed().toLower();
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        if (section == u"strings") {
            bool ok = false;
            // A key that is no decimal number yields 0, so without the test of ok it would
            // overwrite the text of id 0.
            const uint id = key.toUInt(&ok, 10);
            if (ok)
                file->strings[id] = Unescape(line.mid(eq + 1));
        } else if (section == u"version") {
            file->version[key.toLower()] = line.mid(eq + 1).trimmed();
        }
    }
    return file;
}

} // namespace

bool LoadBuiltInString(UINT id, QString& text)
{
    // The binary search needs kStringTable in ascending order of id. It stops at the first id not
    // below the wanted one: with 10 and 20 in the table, a search for 15 stops at 20, so the
    // equality test must tell a gap from a hit.
    const auto* end = std::end(kStringTable);
    const auto* it = std::lower_bound(std::begin(kStringTable), end, id,
                                      [](const StringEntry& e, UINT v) { return e.id < v; });
    if (it == end || it->id != id) {
        text.clear();
        return false;
    }
    text = QString::fromUtf16(it->text);
    return true;
}

bool LoadString(UINT id, QString& text)
{
    if (auto lang = Current()) {
        auto it = lang->strings.find(id);
        // An entry with nothing after its '=' counts as found: it gives an empty text and true,
        // not the built-in text.
        if (it != lang->strings.end()) {
            text = it->second;
            return true;
        }
    }
    return LoadBuiltInString(id, text);
}

QString LoadString(UINT id)
{
    QString text;
    LoadString(id, text);
    return text;
}

bool LoadLanguageFile(const QString& path)
{
    // A language file holds a few thousand short texts; a far larger file is refused rather than read whole.
    constexpr qint64 kMaxLanguageFileBytes = 16 * 1024 * 1024;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxLanguageFileBytes)
        return false;
    // Read by its size: a read of the largest size allowed would first make (and clear) a buffer that large.
    auto parsed = Parse(path, f.read(std::min(f.size(), kMaxLanguageFileBytes)));
    std::lock_guard<std::mutex> lock(g_mutex);
    g_language = std::move(parsed);
    return true;
}

void UnloadLanguageFile()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_language.reset();
}

bool IsLanguageFileLoaded() { return Current() != nullptr; }

QString LanguageFilePath()
{
    auto lang = Current();
    return lang ? lang->path : QString();
}

QString LanguageFileVersionValue(const QString& key)
{
    auto lang = Current();
    if (!lang)
        return QString();
    // Parse stored the keys in lower case, so the wanted key has to be folded the same way.
    auto it = lang->version.find(key.toLower());
    return it == lang->version.end() ? QString() : it->second;
}

QString DefaultLanguageFilePath()
{
    return vx::Places::ExecutableFolder() + u'/' + vx::Places::ExecutableBaseName() + QStringLiteral(".lang");
}

} // namespace vx::res
