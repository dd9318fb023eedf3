/*
 * Carries out the registry calls on two INI files, reading and writing them through QSettings.
 * Calls that use a key's contents start with a KeyOperation, which takes the global lock, turns
 * the handle into a hive, a stored path and rights, and checks that the key is still there. Reads
 * then find the stored spelling of a name and decode its tagged text into bytes; writes go through
 * PrepareWrite, change the settings and end with Commit. Handles are heap objects listed in
 * g_openKeys until RegCloseKey frees them. The typed shortcuts at the end are built on the public
 * calls.
 */
#include "platform/Registry.h"

#include "platform/Places.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unistd.h>

// Storage: one QSettings INI file per hive. A registry key is a QSettings group, a value a QSettings key. Names are
// escaped so that QSettings never sees its own separators in them ('%' -> %25, '/' -> %2F, '\' -> %5C; the default
// value is "%default"), and every key holds a marker entry "%key" so that an empty key exists too. Neither can be
// produced by escaping a real name. Values are stored as tagged text: "sz:<text>", "expand_sz:<text>",
// "dword:<8 hex digits>" or "hex(<type>):<hex bytes>"; untagged text reads as REG_SZ.

struct HKEY__ {
    // Selects the file: true for the machine's hive, false for the user's. The handle keeps only
    // this and a path, no open file, so a key can be deleted while handles to it exist; their next
    // operation then gets ERROR_KEY_DELETED.
    bool machine = false;
    QStringList path;  // stored (escaped) names from the hive's root, in the case they were created with
    // The rights asked for when the key was opened, compared by KeyOperation with what each call
    // needs. A handle opened with KEY_READ, for example, is refused by RegSetValueEx because
    // KEY_SET_VALUE is not among its bits.
    REGSAM access = 0;
};

namespace {

// Asking for one of these bits makes opening a key check that its hive can be written.
// KEY_ALL_ACCESS contains them, KEY_READ contains none.
constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;
const QString kKeyMarker = QStringLiteral("%key");
const QString kDefaultValue = QStringLiteral("%default");

// Held for the whole of an operation, from looking up the handle to writing the file, and it also
// guards g_openKeys.
std::recursive_mutex g_mutex;
// Handles given out and not closed yet. A handle is dereferenced only after it has been found
// here.
std::set<const HKEY__*> g_openKeys;

// Turns a name into its stored form: "50%/day" becomes "50%25%2Fday". Because '%' itself is
// escaped, a real name "%key" is stored as "%25key" and cannot be taken for the marker.
QString EscapeName(const QString& name)
{
    if (name.isEmpty())
        return kDefaultValue;
    QString out;
    out.reserve(name.size());
    for (QChar c : name) {
        if (c == u'%')
            out += QStringLiteral("%25");
        else if (c == u'/')
            out += QStringLiteral("%2F");
        else if (c == u'\\')
            out += QStringLiteral("%5C");
        else
            out += c;
    }
    return out;
}

// Reverses EscapeName in a single pass from left to right, so an escaped percent sign is not
// decoded twice: "%252F" gives "%2F", not "/". A '%' that starts none of the three codes is kept
// as it is, which lets hand-written names contain one.
QString UnescapeName(const QString& stored)
{
    if (stored == kDefaultValue)
        return QString();
    QString out;
    out.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        // Two more characters must follow the '%', so one at the very end of the name, as in
        // "100%", is copied unchanged.
        if (stored[i] == u'%' && i + 2 < stored.size()) {
            QStringView code = QStringView(stored).mid(i + 1, 2);
            if (code == u"25") { out += u'%'; i += 2; continue; }
            if (code == u"2F") { out += u'/'; i += 2; continue; }
            if (code == u"5C") { out += u'\\'; i += 2; continue; }
        }
        out += stored[i];
    }
    return out;
}

// Empty parts are dropped, so leading, trailing and doubled backslashes make no difference:
// "\A\\B\" gives A and B. An empty path gives an empty list, which Resolve answers with the base
// key itself.
QStringList SplitKeyPath(const QString& subKey)
{
    QStringList parts;
    for (const QString& p : subKey.split(u'\\'))
        if (!p.isEmpty())
            parts << p;
    return parts;
}

QString GroupOf(const QStringList& storedPath) { return storedPath.join(u'/'); }

// The hive's root is the empty group. Its children must be named without a leading '/', hence the
// special case.
QString Child(const QString& group, const QString& stored)
{
    return group.isEmpty() ? stored : group + u'/' + stored;
}

QString HiveFile(bool machine)
{
    return machine ? vx::Places::MachineRegistryFile() : vx::Places::UserRegistryFile();
}

// The hive may be written when its file (if any) and the folder that holds it are writable for this user; a missing
// folder must be creatable from its nearest existing parent.
bool HiveWritable(bool machine)
{
    QFileInfo fi(HiveFile(machine));
    QString folder = fi.absolutePath();
    if (fi.exists() && ::access(QFile::encodeName(fi.absoluteFilePath()).constData(), W_OK) != 0)
        return false;
    // Climbs from the missing folder to the nearest one that exists. The file system's root is its
    // own parent, which is what ends the climb if nothing was found.
    while (!QFileInfo(folder).isDir()) {
        if (QFileInfo::exists(folder))
            return false;  // a file where a folder should be
        QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            return false;
        folder = parent;
    }
    // Creating an entry in a folder takes both write and search permission on it.
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

// Atomic because FailRegistryWriteForTest sets it without taking g_mutex.
std::atomic<int> g_failWriteIn{-1};   // writes left before one injected failure; -1: none

// One hive's settings, made anew for each operation by KeyOperation. Paths and groups passed in
// are made of stored (escaped) names counted from the hive's root; Match, Follow, Resolve and
// FindValue take the names to look for as the caller spelt them.
class Hive {
public:
    explicit Hive(bool machine) : m_machine(machine), m_settings(HiveFile(machine), QSettings::IniFormat) {}

    QSettings& settings() { return m_settings; }

    // The current group is a state of the QSettings object, so beginGroup and endGroup must stay
    // paired: the other members pass full paths and would otherwise read below the wrong group.
    QStringList ChildGroups(const QString& group)
    {
        m_settings.beginGroup(group);
        QStringList g = m_settings.childGroups();
        m_settings.endGroup();
        return g;
    }

    QStringList ChildValues(const QString& group)
    {
        m_settings.beginGroup(group);
        QStringList k = m_settings.childKeys();
        m_settings.endGroup();
        // The marker is bookkeeping and must not appear as a value in enumerations, counts or name
        // searches.
        k.removeAll(kKeyMarker);
        return k;
    }

    // The stored name among `candidates` that equals `name` ignoring case.
    static std::optional<QString> Match(const QStringList& candidates, const QString& name)
    {
        // The candidates are stored forms while `name` is plain, so they are unescaped first; an
        // empty name thereby matches "%default". If several differ only in case, the first one
        // listed wins.
        for (const QString& c : candidates)
            if (UnescapeName(c).compare(name, Qt::CaseInsensitive) == 0)
                return c;
        return std::nullopt;
    }

    // The root always exists, and a key with a marker is found by one lookup. The walk that
    // follows is for keys without one, such as sections typed into the file by hand, and compares
    // exactly because the path already holds stored names.
    bool KeyExists(const QStringList& storedPath)
    {
        if (storedPath.isEmpty() || HasMarker(GroupOf(storedPath)))
            return true;
        QString group;
        for (const QString& part : storedPath) {
            if (!ChildGroups(group).contains(part))
                return false;
            group = Child(group, part);
        }
        return true;
    }

    // Follows `names` below `base` as far as the keys exist; `found` is how many were found. A name spelt as stored is
    // found directly, any other spelling by comparing the names of the sub-keys.
    QStringList Follow(const QStringList& base, const QStringList& names, qsizetype& found)
    {
        QStringList path = base;
        // The output parameter is the loop counter, so leaving early reports how many names were
        // matched. With Software/Foo stored and the names software, foo, New, the result is the
        // path Software/Foo with `found` = 2, and the caller can create what remains.
        for (found = 0; found < names.size(); ++found) {
            QString group = GroupOf(path);
            QString exact = EscapeName(names[found]);
            if (HasMarker(Child(group, exact))) {
                path << exact;
                continue;
            }
            auto m = Match(ChildGroups(group), names[found]);
            if (!m)
                break;
            path << *m;
        }
        return path;
    }

    // All or nothing: a path that is found only in part gives nullopt. With no names, 0 of 0 are
    // found and the result is `base`.
    std::optional<QStringList> Resolve(const QStringList& base, const QStringList& names)
    {
        qsizetype found = 0;
        QStringList path = Follow(base, names, found);
        return found == names.size() ? std::optional<QStringList>(path) : std::nullopt;
    }

    // Returns the name as stored, which callers need to read, overwrite or remove the entry. The
    // exact spelling is tried first, so it wins over another value that differs only in case.
    std::optional<QString> FindValue(const QStringList& path, const QString& name)
    {
        QString group = GroupOf(path);
        QString exact = EscapeName(name);
        if (m_settings.contains(Child(group, exact)))
            return exact;
        return Match(ChildValues(group), name);
    }

    // Writes what was set and reports whether it reached the file.
    LONG Commit()
    {
        // setValue and remove change only the copy in memory. The status says something about the
        // file only after sync has tried to write it.
        m_settings.sync();
        return m_settings.status() == QSettings::NoError ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
    }

    // Must succeed before the first setValue or remove of an operation, so that a refused write
    // leaves the settings unchanged. It is called once per writing operation, however many entries
    // that operation changes.
    LONG PrepareWrite()
    {
        // With the counter at 2, two calls pass (2 to 1, 1 to 0), the third fails and leaves -1,
        // which turns the injection off again.
        if (g_failWriteIn >= 0 && g_failWriteIn-- == 0)
            return ERROR_DISK_FULL;
        if (!HiveWritable(m_machine))
            return ERROR_ACCESS_DENIED;
        // HiveWritable accepts a folder that does not exist yet, so it is created here before the
        // file is written.
        QDir().mkpath(QFileInfo(HiveFile(m_machine)).absolutePath());
        return ERROR_SUCCESS;
    }

private:
    bool HasMarker(const QString& group) { return m_settings.contains(Child(group, kKeyMarker)); }

    bool m_machine;
    QSettings m_settings;
};

// A copy of what a handle stands for, so that the two predefined roots, which have no HKEY__
// object, are treated like opened keys.
struct Resolved {
    bool machine = false;
    QStringList path;
    REGSAM access = 0;
};

// The hive, path and rights of a handle; nullopt for an unknown handle.
std::optional<Resolved> Lookup(HKEY key)
{
    // The predefined handles are plain numbers cast to pointers. They must be recognised by
    // comparison before anything is dereferenced.
    if (key == HKEY_CURRENT_USER)
        return Resolved{false, {}, KEY_ALL_ACCESS};
    if (key == HKEY_LOCAL_MACHINE)
        return Resolved{true, {}, KEY_ALL_ACCESS};
    if (!key || !g_openKeys.count(key))
        return std::nullopt;
    return Resolved{key->machine, key->path, key->access};
}

// The caller must hold g_mutex, as it does while its KeyOperation lives. The object belongs to the
// handle's user until RegCloseKey deletes it.
HKEY NewHandle(bool machine, const QStringList& path, REGSAM sam)
{
    auto* h = new HKEY__{machine, path, sam};
    g_openKeys.insert(h);
    return h;
}

// Value data in the platform's byte order: a REG_DWORD is 4 bytes little-endian, REG_SZ text UTF-16 little-endian.
DWORD DwordFromBytes(const void* data) { return qFromLittleEndian<quint32>(data); }

QByteArray DwordBytes(DWORD value)
{
    QByteArray out(4, '\0');
    qToLittleEndian<quint32>(value, out.data());
    return out;
}

// The text of `count` UTF-16 code units.
QString TextFromBytes(const void* data, qsizetype count)
{
    QString text(count, Qt::Uninitialized);
    qFromLittleEndian<quint16>(data, count, text.data());
    return text;
}

// The text's bytes with the terminating NUL.
QByteArray TextBytes(const QString& text)
{
    // One unit more than the text is allocated and zero-filled; the copy leaves that last unit
    // alone, and it is the terminator. "AB" gives the 6 bytes 41 00 42 00 00 00.
    QByteArray out((text.size() + 1) * 2, '\0');
    qToLittleEndian<quint16>(text.utf16(), text.size(), out.data());
    return out;
}

// Value data <-> stored text.
QString EncodeData(DWORD type, const BYTE* data, DWORD cb)
{
    // Text is stored readably only if it is whole UTF-16 units ending in a NUL, because decoding
    // adds that NUL back. Other string data keeps its exact bytes as hex: REG_SZ data 41 00
    // without a terminator becomes "hex(1):4100". The length test comes first since the last two
    // bytes are indexed after it.
    if ((type == REG_SZ || type == REG_EXPAND_SZ) && cb >= 2 && cb % 2 == 0 && data[cb - 1] == 0 && data[cb - 2] == 0) {
        const QString text = TextFromBytes(data, (cb - 2) / 2);
        return (type == REG_SZ ? QStringLiteral("sz:") : QStringLiteral("expand_sz:")) + text;
    }
    // The value 1 is stored as "dword:00000001". A REG_DWORD of another length falls through to
    // the hex form, which keeps its length.
    if (type == REG_DWORD && cb == 4)
        return QStringLiteral("dword:%1").arg(DwordFromBytes(data), 8, 16, QLatin1Char('0'));
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(cb));
    return QStringLiteral("hex(%1):").arg(type) + QString::fromLatin1(bytes.toHex());
}

void DecodeData(const QVariant& stored, DWORD& type, QByteArray& bytes)
{
    // QSettings hands back an INI value with unquoted commas as a list, so its parts are joined
    // into one text again.
    QString s = stored.typeId() == QMetaType::QStringList ? stored.toStringList().join(QStringLiteral(", "))
                                                          : stored.toString();
    // Written strings carry this tag, so their content is not mistaken for another type: the text
    // "dword:1" is stored as "sz:dword:1" and returns as text.
    if (s.startsWith(QStringLiteral("sz:"))) {
        type = REG_SZ;
        bytes = TextBytes(s.mid(3));
        return;
    }
    if (s.startsWith(QStringLiteral("expand_sz:"))) {
        type = REG_EXPAND_SZ;
        bytes = TextBytes(s.mid(10));
        return;
    }
    // A tag whose number cannot be parsed is no error: "dword:xyz" falls through to the end and
    // reads as REG_SZ with the whole text.
    if (s.startsWith(QStringLiteral("dword:"))) {
        bool ok = false;
        DWORD v = s.mid(6).toUInt(&ok, 16);
        if (ok) {
            type = REG_DWORD;
            bytes = DwordBytes(v);
            return;
        }
    }
    if (s.startsWith(QStringLiteral("hex("))) {
        qsizetype close = s.indexOf(QStringLiteral("):"));
        bool ok = false;
        // The type number lies between "hex(" (4 characters) and "):". In "hex(7):4100" the
        // closing position is 5, so one character, "7", is parsed and the bytes start at 7.
        // "hex():" has position 4 and a missing "):" gives -1; both leave `ok` false and the value
        // reads as text.
        DWORD t = close > 4 ? s.mid(4, close - 4).toUInt(&ok) : 0;
        if (ok) {
            type = t;
            bytes = QByteArray::fromHex(s.mid(close + 2).toLatin1());
            return;
        }
    }
    type = REG_SZ;
    bytes = TextBytes(s);
}

// Copies stored data into the caller's buffer with the platform's size rules.
LONG CopyOut(const QByteArray& bytes, BYTE* data, DWORD* cbData)
{
    // Three ways to call: without both pointers only success is reported, with `cbData` alone the
    // size is given, with both the data is copied. A 6-byte value and a buffer of 4 give
    // ERROR_MORE_DATA, *cbData = 6 and an untouched buffer.
    DWORD size = static_cast<DWORD>(bytes.size());
    if (data && !cbData)
        return ERROR_INVALID_PARAMETER;
    if (!cbData)
        return ERROR_SUCCESS;
    if (data) {
        if (*cbData < size) {
            *cbData = size;
            return ERROR_MORE_DATA;
        }
        if (size)
            std::memcpy(data, bytes.constData(), size);
    }
    *cbData = size;
    return ERROR_SUCCESS;
}

// The room on entry counts a terminator, the length returned does not: "Font" needs 5 and reports
// 4. That also holds for ERROR_MORE_DATA, so a caller who retries must offer one more than the
// reported length. `name` is left unchanged in that case.
LONG CopyName(const QString& source, QString& name, DWORD* cchName)
{
    if (cchName) {
        if (static_cast<DWORD>(source.size()) + 1 > *cchName) {
            *cchName = static_cast<DWORD>(source.size());
            return ERROR_MORE_DATA;
        }
        *cchName = static_cast<DWORD>(source.size());
    }
    name = source;
    return ERROR_SUCCESS;
}

// Sorts by the names callers see, not their escaped forms. Names equal but for case are ordered by
// their stored form, so the order is the same on each call and an enumeration index keeps its
// meaning while the key does not change.
QStringList SortedByName(QStringList stored)
{
    std::sort(stored.begin(), stored.end(), [](const QString& a, const QString& b) {
        int c = UnescapeName(a).compare(UnescapeName(b), Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return stored;
}

// The common start of an operation on an open key: the registry's lock, the handle's hive and path, the rights the
// operation needs, and the key still being there.
class KeyOperation {
public:
    KeyOperation(HKEY key, REGSAM rights) : m_lock(g_mutex)
    {
        auto k = Lookup(key);
        if (!k) {
            m_error = ERROR_INVALID_HANDLE;
            return;
        }
        m_key = *k;
        // All the bits in `rights` must have been granted. Passing 0 asks for nothing but a valid
        // handle and an existing key.
        if ((m_key.access & rights) != rights) {
            m_error = ERROR_ACCESS_DENIED;
            return;
        }
        m_hive.emplace(m_key.machine);
        if (!m_hive->KeyExists(m_key.path))
            m_error = ERROR_KEY_DELETED;
    }

    LONG Error() const { return m_error; }
    // Call this, Below and Stored only after Error() has returned ERROR_SUCCESS: with an invalid
    // handle or missing rights no Hive was made.
    Hive& hive() { return *m_hive; }
    const Resolved& key() const { return m_key; }
    QString Group() const { return GroupOf(m_key.path); }
    // The stored path of a key below this one (found ignoring case), or nullopt when it is missing.
    std::optional<QStringList> Below(const QString& subKey) { return m_hive->Resolve(m_key.path, SplitKeyPath(subKey)); }
    QVariant Stored(const QString& storedName) { return m_hive->settings().value(Child(Group(), storedName)); }

private:
    // Declared first so that it is taken before the handle is looked up and released last, after
    // the hive's QSettings has been destroyed.
    std::lock_guard<std::recursive_mutex> m_lock;
    LONG m_error = ERROR_SUCCESS;
    Resolved m_key;
    std::optional<Hive> m_hive;
};

// The type is given even when the buffer turns out too small, so one call with no buffer yields
// both type and size.
LONG DecodeInto(const QVariant& stored, DWORD* type, BYTE* data, DWORD* cbData)
{
    DWORD t = REG_NONE;
    QByteArray bytes;
    DecodeData(stored, t, bytes);
    if (type)
        *type = t;
    return CopyOut(bytes, data, cbData);
}

// Serves both delete calls. The rights the handle was opened with play no part; whether the hive
// can be written decides. The refusals come before PrepareWrite, so nothing has been changed when
// they are returned.
LONG DeleteKey(HKEY key, const QString& subKey, bool tree)
{
    KeyOperation op(key, 0);
    if (op.Error())
        return op.Error();
    auto path = op.Below(subKey);
    if (!path)
        return ERROR_FILE_NOT_FOUND;
    QString group = GroupOf(*path);
    // An empty path means two things: RegDeleteTree empties the key and keeps it, while
    // RegDeleteKey removes the key itself.
    bool onlyBelow = tree && subKey.isEmpty();
    if (group.isEmpty() && !onlyBelow)
        return ERROR_ACCESS_DENIED;  // a hive's root cannot be deleted
    Hive& hive = op.hive();
    if (!tree && !hive.ChildGroups(group).isEmpty())
        return ERROR_ACCESS_DENIED;  // a key with sub-keys is not deleted by the plain call
    if (LONG rc = hive.PrepareWrite())
        return rc;
    // ChildValues leaves out the marker, so the marker of the emptied key is not removed with its
    // values. The lists are copies and may be walked while entries are removed.
    if (onlyBelow) {
        for (const QString& g : hive.ChildGroups(group))
            hive.settings().remove(Child(group, g));
        for (const QString& v : hive.ChildValues(group))
            hive.settings().remove(Child(group, v));
    } else {
        // Removing a group in QSettings takes everything below it as well, sub-keys, values and
        // markers.
        hive.settings().remove(group);
    }
    return hive.Commit();
}

} // namespace

LONG RegOpenKeyEx(HKEY key, const QString& subKey, DWORD, REGSAM sam, PHKEY result)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    // No right is asked of `key`: the new handle gets the rights in `sam`, whatever those of the
    // handle it starts from.
    KeyOperation op(key, 0);
    auto path = op.Error() ? std::nullopt : op.Below(subKey);
    if (!path)
        return op.Error() ? op.Error() : ERROR_FILE_NOT_FOUND;
    // Checked at opening so that the caller learns of a read-only hive here and not at the first
    // write.
    if ((sam & kWriteRights) && !HiveWritable(op.key().machine))
        return ERROR_ACCESS_DENIED;
    *result = NewHandle(op.key().machine, *path, sam);
    return ERROR_SUCCESS;
}

LONG RegCreateKeyEx(HKEY key, const QString& subKey, DWORD, const void*, DWORD, REGSAM sam, LPSECURITY_ATTRIBUTES,
                    PHKEY result, DWORD* disposition)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    KeyOperation op(key, 0);
    if (op.Error())
        return op.Error();
    Hive& hive = op.hive();
    const QStringList names = SplitKeyPath(subKey);
    qsizetype found = 0;
    // For "A\B\C" with only A present, `path` is A and `missing` holds B and C. If all are found,
    // `missing` is empty and the call amounts to an open.
    QStringList path = hive.Follow(op.key().path, names, found);
    const QStringList missing = names.mid(found);
    if (!missing.isEmpty()) {
        // The right to create is needed only if something has to be created; existing keys open
        // without it.
        if (!(op.key().access & KEY_CREATE_SUB_KEY))
            return ERROR_ACCESS_DENIED;
        if (LONG rc = hive.PrepareWrite())
            return rc;
        // Each new level gets its own marker, so that the keys in between exist by themselves and
        // remain when the one below them is deleted.
        for (const QString& name : missing) {
            path << EscapeName(name);
            hive.settings().setValue(Child(GroupOf(path), kKeyMarker), QString());
        }
        // No handle is made unless the new keys have reached the file.
        if (LONG rc = hive.Commit())
            return rc;
    } else if ((sam & kWriteRights) && !HiveWritable(op.key().machine)) {
        return ERROR_ACCESS_DENIED;
    }
    if (disposition)
        *disposition = missing.isEmpty() ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    *result = NewHandle(op.key().machine, path, sam);
    return ERROR_SUCCESS;
}

LONG RegCreateKey(HKEY key, const QString& subKey, PHKEY result)
{
    // Since every right is asked for, this fails on a read-only hive even when the key exists.
    return RegCreateKeyEx(key, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, result, nullptr);
}

LONG RegCloseKey(HKEY key)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // The predefined handles were not allocated, so closing them succeeds without freeing
    // anything.
    if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE)
        return ERROR_SUCCESS;
    auto it = g_openKeys.find(key);
    if (it == g_openKeys.end())
        return ERROR_INVALID_HANDLE;
    g_openKeys.erase(it);
    delete key;
    return ERROR_SUCCESS;
}

LONG RegQueryValueEx(HKEY key, const QString& valueName, DWORD*, DWORD* type, BYTE* data, DWORD* cbData)
{
    KeyOperation op(key, KEY_QUERY_VALUE);
    if (op.Error())
        return op.Error();
    auto stored = op.hive().FindValue(op.key().path, valueName);
    if (!stored)
        return ERROR_FILE_NOT_FOUND;
    return DecodeInto(op.Stored(*stored), type, data, cbData);
}

LONG RegSetValueEx(HKEY key, const QString& valueName, DWORD, DWORD type, const BYTE* data, DWORD cbData)
{
    // A null pointer is accepted only with length 0, which stores an empty value.
    if (!data && cbData)
        return ERROR_INVALID_PARAMETER;
    KeyOperation op(key, KEY_SET_VALUE);
    if (op.Error())
        return op.Error();
    Hive& hive = op.hive();
    if (LONG rc = hive.PrepareWrite())
        return rc;
    // Overwriting keeps the spelling in the file: setting "width" where "Width" exists changes
    // "Width" and adds no second value.
    QString stored = hive.FindValue(op.key().path, valueName).value_or(EscapeName(valueName));
    // Gives EncodeData a valid address when there is no data; with length 0 it is not read.
    static const BYTE none = 0;
    hive.settings().setValue(Child(op.Group(), stored), EncodeData(type, data ? data : &none, cbData));
    return hive.Commit();
}

LONG RegDeleteValue(HKEY key, const QString& valueName)
{
    KeyOperation op(key, KEY_SET_VALUE);
    if (op.Error())
        return op.Error();
    Hive& hive = op.hive();
    // Looked up before the hive is prepared for writing, so a missing value gives
    // ERROR_FILE_NOT_FOUND on a read-only hive too.
    auto stored = hive.FindValue(op.key().path, valueName);
    if (!stored)
        return ERROR_FILE_NOT_FOUND;
    if (LONG rc = hive.PrepareWrite())
        return rc;
    // QSettings knows a group only through its entries, so a hand-written section without a marker
    // would vanish with its last value. The root exists regardless and gets no marker.
    QString group = op.Group();
    if (!group.isEmpty())
        hive.settings().setValue(Child(group, kKeyMarker), QString());  // the key outlives its last value
    hive.settings().remove(Child(group, *stored));
    return hive.Commit();
}

LONG RegEnumKeyEx(HKEY key, DWORD index, QString& name, DWORD* cchName)
{
    KeyOperation op(key, KEY_ENUMERATE_SUB_KEYS);
    if (op.Error())
        return op.Error();
    // The list is read afresh on each call, so indexes shift when keys come or go: after deleting
    // sub-key 0, the former number 1 is number 0. A loop that deletes as it goes should keep
    // asking for index 0 or count downwards.
    QStringList children = SortedByName(op.hive().ChildGroups(op.Group()));
    if (index >= static_cast<DWORD>(children.size()))
        return ERROR_NO_MORE_ITEMS;
    return CopyName(UnescapeName(children[static_cast<qsizetype>(index)]), name, cchName);
}

LONG RegEnumValue(HKEY key, DWORD index, QString& name, DWORD* cchName, DWORD*, DWORD* type, BYTE* data,
                  DWORD* cbData)
{
    KeyOperation op(key, KEY_QUERY_VALUE);
    if (op.Error())
        return op.Error();
    QStringList values = SortedByName(op.hive().ChildValues(op.Group()));
    if (index >= static_cast<DWORD>(values.size()))
        return ERROR_NO_MORE_ITEMS;
    const QString& stored = values[static_cast<qsizetype>(index)];
    // If the name does not fit, type and data are not touched. If only the data does not fit, the
    // name and type have already been given.
    if (LONG rc = CopyName(UnescapeName(stored), name, cchName))
        return rc;
    return DecodeInto(op.Stored(stored), type, data, cbData);
}

LONG RegQueryInfoKey(HKEY key, void*, DWORD* cchClass, DWORD*, DWORD* subKeys, DWORD* maxSubKeyLen,
                     DWORD* maxClassLen, DWORD* values, DWORD* maxValueNameLen, DWORD* maxValueLen,
                     DWORD* securityDescriptor, void*)
{
    // KEY_QUERY_VALUE is enough here, although sub-keys are counted too.
    KeyOperation op(key, KEY_QUERY_VALUE);
    if (op.Error())
        return op.Error();
    QStringList groups = op.hive().ChildGroups(op.Group());
    QStringList names = op.hive().ChildValues(op.Group());
    DWORD longestKey = 0, longestName = 0, longestData = 0;
    for (const QString& g : groups)
        longestKey = std::max<DWORD>(longestKey, static_cast<DWORD>(UnescapeName(g).size()));
    for (const QString& v : names) {
        longestName = std::max<DWORD>(longestName, static_cast<DWORD>(UnescapeName(v).size()));
        // With no buffer, DecodeInto yields the decoded size, not that of the stored text: "sz:AB"
        // counts as 6 bytes. The name lengths leave out the terminator, so a buffer sized for
        // RegEnumKeyEx or RegEnumValue needs one character more.
        DWORD size = 0;
        DecodeInto(op.Stored(v), nullptr, nullptr, &size);
        longestData = std::max(longestData, size);
    }
    for (DWORD* unused : {cchClass, maxClassLen, securityDescriptor})
        if (unused)
            *unused = 0;
    const std::pair<DWORD*, DWORD> outputs[] = {{subKeys, static_cast<DWORD>(groups.size())},
                                                {maxSubKeyLen, longestKey},
                                                {values, static_cast<DWORD>(names.size())},
                                                {maxValueNameLen, longestName},
                                                {maxValueLen, longestData}};
    for (const auto& [out, value] : outputs)
        if (out)
            *out = value;
    return ERROR_SUCCESS;
}

LONG RegDeleteKey(HKEY key, const QString& subKey) { return DeleteKey(key, subKey, false); }
LONG RegDeleteTree(HKEY key, const QString& subKey) { return DeleteKey(key, subKey, true); }

namespace vx {

LONG RegQueryString(HKEY key, const QString& valueName, QString& text)
{
    // Asks for type and size first, then for the data. The lock is released in between, so a value
    // that grew meanwhile makes the second call return ERROR_MORE_DATA. `text` is set only on
    // success.
    DWORD type = REG_NONE, size = 0;
    LONG rc = RegQueryValueEx(key, valueName, nullptr, &type, nullptr, &size);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return ERROR_INVALID_DATA;
    QByteArray bytes(static_cast<qsizetype>(size), '\0');
    rc = RegQueryValueEx(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(bytes.data()), &size);
    if (rc != ERROR_SUCCESS)
        return rc;
    // The second call has set `size` to the bytes really copied. Data stored as hex may lack a
    // terminator or have an odd length; halving drops the odd byte, and the text is cut only if a
    // NUL is found.
    QString out = TextFromBytes(bytes.constData(), size / 2);
    const qsizetype nul = out.indexOf(QChar(u'\0'));
    if (nul >= 0)
        out.truncate(nul);
    text = out;
    return ERROR_SUCCESS;
}

LONG RegQueryDword(HKEY key, const QString& valueName, DWORD& value)
{
    DWORD type = REG_NONE;
    // Data longer than these 8 bytes cannot be a DWORD, so ERROR_MORE_DATA is reported as the
    // wrong kind of data.
    BYTE data[8] = {};
    DWORD size = sizeof data;
    LONG rc = RegQueryValueEx(key, valueName, nullptr, &type, data, &size);
    if (rc == ERROR_MORE_DATA)
        return ERROR_INVALID_DATA;
    if (rc != ERROR_SUCCESS)
        return rc;
    // The size is tested as well because a REG_DWORD may have been stored with another length, as
    // "hex(4):" and its bytes.
    if (type != REG_DWORD || size != 4)
        return ERROR_INVALID_DATA;
    value = DwordFromBytes(data);
    return ERROR_SUCCESS;
}

LONG RegSetString(HKEY key, const QString& valueName, const QString& text)
{
    // The terminator is part of the bytes, which is what makes EncodeData store them as readable
    // "sz:" text.
    QByteArray bytes = TextBytes(text);
    return RegSetValueEx(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(bytes.constData()),
                         static_cast<DWORD>(bytes.size()));
}

LONG RegSetDword(HKEY key, const QString& valueName, DWORD value)
{
    const QByteArray bytes = DwordBytes(value);
    return RegSetValueEx(key, valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(bytes.constData()), 4);
}

// The counter is shared by both hives and all threads, so writes made elsewhere in the process
// count too.
void FailRegistryWriteForTest(int writesFromNow) { g_failWriteIn = writesFromNow; }

} // namespace vx
