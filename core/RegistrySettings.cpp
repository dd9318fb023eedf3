/*
 * Keeps settings as text in the Windows registry, and copies, deletes and searches registry keys.
 * Typed reads are layered: a flag is read as a number, a number as text, and ReadRegistryString
 * does the registry access for both. Typed writes turn their value into text and end in
 * WriteRegistryString. The common-setting functions put a path built from company name and section
 * in front of these and work under HKEY_CURRENT_USER. The ReadRegistry functions report success as
 * 0, the writers and the common-setting functions as TRUE. No key handle outlives the call that
 * opened it.
 */
#include "core/RegistrySettings.h"

#include "core/KORApp.h"
#include "core/KORLog.h"
#include "platform/Format.h"

#include <vector>

namespace {

// Reads of single values go through a buffer of this many bytes: 1023 characters and the terminator.
constexpr DWORD kValueBufferBytes = 2048;

// The company name of the resource module's version block names the common settings key.
QString CompanyName() { return GetVersionCompanyName(); }

// The text of REG_SZ-shaped data: UTF-16 units up to the first NUL, never beyond the data.
QString TextOfData(const BYTE* data, DWORD size)
{
    QString text;
    // The low byte comes first, so the bytes 41 00 42 00 00 00 give "AB". The test on i + 1 drops
    // an odd last byte and makes empty data give an empty text.
    for (DWORD i = 0; i + 1 < size; i += 2) {
        char16_t u = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (u == 0)
            break;
        text += QChar(u);
    }
    return text;
}

QString FlagText(BOOL flag) { return flag == TRUE ? QStringLiteral("1") : QStringLiteral("0"); }

// Copies the values and sub-keys of `source` into `destination`. Returns TRUE when at least one value was written
// directly into `destination`; `complete` is cleared when anything (a value, a sub-key or a part of one) was not
// copied.
BOOL CopyRegistryKeyContents(HKEY source, HKEY destination, bool& complete)
{
    // Sub-keys are copied first, by recursion, then the values of this key. One failure does not
    // end the copy: it clears the shared flag and the loop goes on with the next item.
    DWORD subKeys = 0, values = 0;
    if (RegQueryInfoKey(source, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                        nullptr, nullptr) != ERROR_SUCCESS) {
        complete = false;
        return FALSE;
    }
    for (DWORD i = 0; i < subKeys; ++i) {
        QString name;
        if (RegEnumKeyEx(source, i, name) != ERROR_SUCCESS) {
            complete = false;
            continue;
        }
        HKEY from = nullptr, to = nullptr;
        if (RegOpenKeyEx(source, name, 0, KEY_READ, &from) != ERROR_SUCCESS) {
            complete = false;
            continue;
        }
        if (RegCreateKey(destination, name, &to) == ERROR_SUCCESS) {
            // The nested result is dropped on purpose of the return rule: values written further
            // down do not count as written directly here. Failures below still reach the caller
            // through the shared flag.
            CopyRegistryKeyContents(from, to, complete);
            RegCloseKey(to);
        } else {
            complete = false;
        }
        RegCloseKey(from);
    }
    BOOL written = FALSE;
    for (DWORD i = 0; i < values; ++i) {
        // Each value is read at its own size, so that a long one is carried over too and never lost when the source
        // is deleted afterwards.
        QString name;
        DWORD type = REG_NONE, size = 0;
        std::vector<BYTE> data;
        // With no data buffer this call only measures the value; the second call fetches it.
        bool copied = RegEnumValue(source, i, name, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
        if (copied) {
            // The extra byte keeps the buffer pointer from being null for a value without data,
            // which would turn the second call into another size query. The size passed on stays
            // the measured one, so the extra byte is never written to the destination.
            data.resize(size + 1);
            // The type is carried over with the raw bytes, so binary and numeric values survive
            // the copy unchanged.
            copied = RegEnumValue(source, i, name, nullptr, nullptr, &type, data.data(), &size) == ERROR_SUCCESS &&
                     RegSetValueEx(destination, name, 0, type, data.data(), size) == ERROR_SUCCESS;
        }
        if (copied)
            written = TRUE;
        else
            complete = false;
    }
    return written;
}

QString CommonKey(const QString& section)
{
    QString path;
    GetCommonSettingsKeyPath(section, path);
    return path;
}

} // namespace

int ReadRegistryString(const QString& subKey, const QString& valueName, HKEY root, QString& text)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(root, subKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return 1;
    BYTE buffer[kValueBufferBytes];
    // The size goes in as the buffer's capacity in bytes and comes back as the length of the data.
    // A value that does not fit makes the query fail, and the caller's text is then not assigned.
    DWORD type = REG_NONE, size = sizeof buffer;
    LONG rc = RegQueryValueEx(key, valueName, nullptr, &type, buffer, &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS)
        return 1;
    // The type is not checked, so a REG_DWORD of 5 (bytes 05 00 00 00) becomes a text of the
    // single character U+0005, not "5". Numbers have to be stored as decimal text to be read back.
    text = TextOfData(buffer, size);
    return 0;
}

int ReadRegistryInt(HKEY root, const QString& subKey, const QString& valueName, int& value)
{
    QString text;
    if (ReadRegistryString(subKey, valueName, root, text) != 0)
        return 1;
    value = vx::WtoiC(text);
    return 0;
}

int ReadRegistryBool(HKEY root, const QString& subKey, const QString& valueName, BOOL& flag)
{
    int value = 0;
    if (ReadRegistryInt(root, subKey, valueName, value) != 0)
        return 1;
    // Any number but zero counts as set: "1" and "-3" give TRUE, "0" and a text without digits
    // give FALSE.
    flag = value != 0;
    return 0;
}

BOOL WriteRegistryString(const QString& text, HKEY root, const QString& subKey, const QString& valueName)
{
    HKEY key = nullptr;
    if (RegCreateKeyEx(root, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE | KEY_QUERY_VALUE, nullptr, &key,
                       nullptr) != ERROR_SUCCESS)
        return FALSE;
    LONG rc = vx::RegSetString(key, valueName, text);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

BOOL WriteRegistryInt(HKEY root, const QString& subKey, const QString& valueName, int value)
{
    // Negative numbers keep their sign, so -7 is stored as "-7" and ReadRegistryInt gets -7 back.
    return WriteRegistryString(vx::Format(u"%d", value), root, subKey, valueName);
}

BOOL WriteRegistryBool(BOOL flag, const QString& subKey, const QString& valueName)
{
    return WriteRegistryString(FlagText(flag), HKEY_CURRENT_USER, subKey, valueName);
}

BOOL RegistryKeyExists(HKEY root, const QString& subKey)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(root, subKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return FALSE;
    RegCloseKey(key);
    return TRUE;
}

BOOL CopyRegistryKeyTree(const QString& sourceSubKey, const QString& destinationSubKey, BOOL deleteSource)
{
    HKEY source = nullptr, destination = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, sourceSubKey, 0, KEY_READ, &source) != ERROR_SUCCESS)
        return FALSE;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, destinationSubKey, 0, KEY_READ | KEY_WRITE, &destination) != ERROR_SUCCESS) {
        RegCloseKey(source);
        return FALSE;
    }
    bool complete = true;
    // The result and the flag answer different questions. A source that holds nothing but sub-keys
    // can be copied completely and still give FALSE; one failed value among five gives TRUE with
    // the flag cleared.
    BOOL result = CopyRegistryKeyContents(source, destination, complete);
    // Closed before the deletion, because Windows does not finally remove a deleted key while a
    // handle to it is open.
    RegCloseKey(source);
    // The source is deleted only when every value and sub-key reached the destination: after a partial copy (a failed
    // write, a full disk) it keeps the settings that were not carried over.
    if (deleteSource && complete)
        DeleteRegistryKeyTree(sourceSubKey);
    else if (deleteSource)
        LogError(u"CopyRegistryKeyTree() %s was not copied completely and is kept", sourceSubKey);
    RegCloseKey(destination);
    return result;
}

BOOL DeleteRegistryKey(HKEY root, const QString& subKey)
{
    if (!RegistryKeyExists(root, subKey))
        return FALSE;
    HKEY key = nullptr;
    if (RegOpenKeyEx(root, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return FALSE;
    RegCloseKey(key);
    return RegDeleteKey(root, subKey) == ERROR_SUCCESS;
}

BOOL DeleteRegistryKeyTree(const QString& subKey)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return FALSE;
    DWORD subKeys = 0;
    RegQueryInfoKey(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr);
    // Counting down matters because a deletion moves the later sub-keys up by one. With three
    // sub-keys the indexes run 2, 1, 0; counting up would skip the one that moves into the freed
    // place. A count of 0, also left by a failed query, skips the loop.
    for (DWORD i = subKeys; i-- > 0;) {
        QString name;
        if (RegEnumKeyEx(key, i, name) == ERROR_SUCCESS)
            RegDeleteKey(key, name);
    }
    RegCloseKey(key);
    // Failures in the loop show up here, since Windows refuses to delete a key that still has
    // sub-keys.
    return RegDeleteKey(HKEY_CURRENT_USER, subKey) == ERROR_SUCCESS;
}

BOOL FindRegistryKeyWithValue(const QString& path, const QString& matchName, const QString& matchText,
                              const QString& wantedName, QString& keyPath, QString& wantedText, DWORD& subKeyCount)
{
    HKEY key = nullptr;
    // A key that does not open ends the search of its own branch only; the calling level goes on
    // with the next sibling.
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return FALSE;
    QString match, wanted;
    // The open key serves as the root with an empty sub-key name, so the value is read from this
    // key itself. The texts must be equal in case too, and a value that cannot be read does not
    // match.
    bool matches = matchName.isEmpty() ||
                   (ReadRegistryString(QString(), matchName, key, match) == 0 && match == matchText);
    // A key that matches but lacks the wanted value is no hit, and its sub-keys are still
    // searched.
    if (matches && ReadRegistryString(QString(), wantedName, key, wanted) == 0 && !wanted.isEmpty()) {
        DWORD count = 0;
        RegQueryInfoKey(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr);
        RegCloseKey(key);
        // The three results are assigned only on a hit, so they keep their contents when the
        // search gives FALSE.
        keyPath = path;
        wantedText = wanted;
        subKeyCount = count;
        return TRUE;
    }
    QString name;
    for (DWORD i = 0; RegEnumKeyEx(key, i, name) == ERROR_SUCCESS; ++i) {
        // The full path is passed down because each level opens its key from HKEY_LOCAL_MACHINE
        // again. This key stays open meanwhile, so one handle is held per level of depth.
        if (FindRegistryKeyWithValue(vx::Format(u"%s\\%s", path, name), matchName, matchText, wantedName, keyPath,
                                     wantedText, subKeyCount)) {
            RegCloseKey(key);
            return TRUE;
        }
    }
    RegCloseKey(key);
    return FALSE;
}

void GetCommonSettingsKeyPath(const QString& section, QString& path)
{
    // Common reads, writes and the section test all take their path from here, so a different
    // company name would make them look in another place.
    path = QStringLiteral("Software\\") + CompanyName() + QStringLiteral("\\Common\\") + section;
}

BOOL ReadCommonSetting(const QString& section, const QString& name, QString& text)
{
    // Turns the reader's 0 for success into TRUE.
    return ReadRegistryString(CommonKey(section), name, HKEY_CURRENT_USER, text) == 0;
}

BOOL ReadCommonSettingInt(const QString& section, const QString& name, int& value)
{
    return ReadRegistryInt(HKEY_CURRENT_USER, CommonKey(section), name, value) == 0;
}

BOOL ReadCommonSettingBool(const QString& section, const QString& name, BOOL& flag)
{
    return ReadRegistryBool(HKEY_CURRENT_USER, CommonKey(section), name, flag) == 0;
}

BOOL WriteCommonSetting(const QString& section, const QString& name, const QString& text)
{
    return WriteRegistryString(text, HKEY_CURRENT_USER, CommonKey(section), name);
}

BOOL WriteCommonSettingInt(const QString& section, const QString& name, int value)
{
    return WriteRegistryInt(HKEY_CURRENT_USER, CommonKey(section), name, value);
}

BOOL WriteCommonSettingBool(const QString& section, const QString& name, BOOL flag)
{
    return WriteRegistryString(FlagText(flag), HKEY_CURRENT_USER, CommonKey(section), name);
}

BOOL CommonSettingsSectionExists(const QString& section)
{
    return RegistryKeyExists(HKEY_CURRENT_USER, CommonKey(section));
}

BOOL ReadOrCreateCommonSetting(const QString& section, const QString& name, QString& text)
{
    // The section decides, not the value: when the section exists without this value, the result
    // is FALSE, the argument stays as it was and no default is written.
    if (CommonSettingsSectionExists(section))
        return ReadCommonSetting(section, name, text);
    // Writing creates the section, so a later call takes the reading branch.
    return WriteCommonSetting(section, name, text);
}

BOOL ReadOrCreateCommonSettingInt(const QString& section, const QString& name, int& value)
{
    if (CommonSettingsSectionExists(section))
        return ReadCommonSettingInt(section, name, value);
    return WriteCommonSettingInt(section, name, value);
}

BOOL ReadOrCreateCommonSettingBool(const QString& section, const QString& name, BOOL& flag)
{
    if (CommonSettingsSectionExists(section))
        return ReadCommonSettingBool(section, name, flag);
    // The default is stored as "1" or "0", and the argument itself is not changed by the write.
    return WriteCommonSettingBool(section, name, flag);
}
