/*
 * Checks the registry calls against a user hive and a machine hive that are kept as files in
 * places named by vx::Places. Most tests create keys, close them and open them again, so that what
 * they read has gone through a fresh handle. Two helpers act as a second process: one writes into
 * the user hive while a test holds a key open, the other tries a read-only machine hive without
 * root rights. Helpers report only through their exit code, where 0 means that everything held.
 */
#include "platform/Places.h"
#include "platform/Registry.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Returns the key open with full access, and the caller must close it. A failure is recorded but
// does not stop the test; the result is then whatever the call left in key, which starts as null.
HKEY Create(HKEY root, const QString& path, DWORD* disposition = nullptr)
{
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyEx(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                            &key, disposition));
    return key;
}

// Opens and closes the key on every call, so the answer does not depend on a handle the test
// already holds. Failures come back as marker text, which makes a failed comparison show whether
// the key or the value was the problem.
QString QueryString(HKEY root, const QString& path, const QString& name)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return QStringLiteral("<no key>");
    QString text;
    LONG rc = vx::RegQueryString(key, name, text);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? text : QStringLiteral("<error %1>").arg(rc);
}

// Counts the index up until a call does not succeed. Any error ends the list, not just the end of
// the keys, so callers compare the result with the names they expect. The key stays open and
// belongs to the caller.
std::vector<QString> SubKeys(HKEY key)
{
    std::vector<QString> names;
    QString name;
    for (DWORD i = 0; RegEnumKeyEx(key, i, name) == ERROR_SUCCESS; ++i)
        names.push_back(name);
    return names;
}

// Fills the machine hive through the registry itself, then makes its file and folder read-only for this user.
void PrepareReadOnlyMachineHive()
{
    // The ASSERT below leaves only this function, not the test that called it; it also needs the
    // function to return void.
    HKEY key = Create(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Corvane\\Lumora"));
    ASSERT_EQ(ERROR_SUCCESS, vx::RegSetString(key, QStringLiteral("FastComputer"), QStringLiteral("1")));
    RegCloseKey(key);
    vx::test::MakeReadOnlyForHelpers(vx::Places::MachineRegistryFile());
}

} // namespace

// Checks of a read-only machine hive from a process that is not root; each failed check sets a bit of the exit code.
VEXA_TEST_HELPER(registry_readonly_machine)
{
    // Root may write regardless of the file's mode, so the refusals below would prove nothing. 64
    // lies outside the check bits 1 to 32, and a result of 20, for example, means that checks 4
    // and 16 failed.
    if (!vx::test::DropRootPrivileges())
        return 64;
    int failed = 0;
    const QString path = QStringLiteral("Software\\Corvane\\Lumora");
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        failed |= 1;
    QString text;
    // Skipped when the key did not open, so that one failure does not set two bits.
    if (key && (vx::RegQueryString(key, QStringLiteral("FastComputer"), text) != ERROR_SUCCESS || text != "1"))
        failed |= 2;
    if (key)
        RegCloseKey(key);
    HKEY all = nullptr;
    // Asking for write access has to fail at the open itself, before any value is touched.
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path, 0, KEY_ALL_ACCESS, &all) != ERROR_ACCESS_DENIED)
        failed |= 4;
    // The predefined root needs no open, so this reaches the write without an earlier access check
    // having refused it.
    if (RegSetValueEx(HKEY_LOCAL_MACHINE, QStringLiteral("Direct"), 0, REG_SZ, nullptr, 0) != ERROR_ACCESS_DENIED)
        failed |= 8;
    HKEY created = nullptr;
    // Only read access is asked for, so the refusal must come from having to create the key.
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\New"), 0, nullptr, 0, KEY_READ, nullptr, &created,
                       nullptr) != ERROR_ACCESS_DENIED)
        failed |= 16;
    // A failed write must not show up in later reads of this process.
    HKEY stillThere = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\New"), 0, KEY_READ, &stillThere) != ERROR_FILE_NOT_FOUND)
        failed |= 32;
    return failed;
}

// Writes a value into the user hive from another process.
VEXA_TEST_HELPER(registry_write_user)
{
    HKEY key = nullptr;
    // Opens the key if it exists and creates it otherwise. Exit code 1 stands for a failure here
    // and 2 for a failed write.
    if (RegCreateKey(HKEY_CURRENT_USER, QString::fromLocal8Bit(argv[1]), &key) != ERROR_SUCCESS)
        return 1;
    LONG rc = vx::RegSetString(key, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? 0 : 2;
}

TEST(Registry, NamesWithSeparatorsSpacesAndPunctuationRoundTrip)
{
    // Names that a text file could confuse: a slash that must not split the key, brackets, equals
    // signs, semicolons and quotes that mean something in an ini file, and "%25" next to "100%",
    // which would be damaged if percent escapes were decoded once too often.
    const std::vector<QString> keyNames = {QStringLiteral("Image Root Folder"), QStringLiteral("(ServerStatus)"),
                                           QStringLiteral("a/b"), QStringLiteral("100%"), QStringLiteral("%25"),
                                           QStringLiteral("[x]=;,\"'#"), QStringLiteral("General"),
                                           QStringLiteral("Ünïcödé ключ")};
    // A backslash separates keys but is an ordinary character in a value name. The empty name is
    // the key's default value and must stay apart from the values literally called "%default" and
    // "%key"; outer spaces must survive too.
    const std::vector<QString> valueNames = {QStringLiteral("Image Root Folder"), QStringLiteral("back\\slash"),
                                             QStringLiteral("a/b"), QStringLiteral("%default"), QString(),
                                             QStringLiteral("%key"), QStringLiteral(" lead and trail ")};
    HKEY base = Create(HKEY_CURRENT_USER, QStringLiteral("Software\\Corvane\\Test"));
    for (const QString& k : keyNames) {
        HKEY key = Create(base, k);
        // Each text holds its own key and value name, such as "a/b|%key", so a value stored under
        // the wrong name is noticed when read back.
        for (const QString& v : valueNames)
            EXPECT_EQ(ERROR_SUCCESS, vx::RegSetString(key, v, k + u'|' + v));
        RegCloseKey(key);
    }
    RegCloseKey(base);

    HKEY reopened = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(HKEY_CURRENT_USER, QStringLiteral("Software\\Corvane\\Test"), 0, KEY_READ,
                                          &reopened));
    std::vector<QString> found = SubKeys(reopened);
    // The lookups below find missing names; the count also catches extra ones, such as a name
    // split or stored twice.
    EXPECT_EQ(keyNames.size(), found.size());
    for (const QString& k : keyNames) {
        EXPECT_NE(found.end(), std::find(found.begin(), found.end(), k)) << qPrintable(k);
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(reopened, k, 0, KEY_READ, &key)) << qPrintable(k);
        DWORD values = 0;
        // Only the number of values is wanted; the other results are declined with null.
        RegQueryInfoKey(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                        nullptr);
        EXPECT_EQ(valueNames.size(), values) << qPrintable(k);  // the key marker is not a value
        for (const QString& v : valueNames) {
            QString text;
            EXPECT_EQ(ERROR_SUCCESS, vx::RegQueryString(key, v, text)) << qPrintable(k) << " " << qPrintable(v);
            EXPECT_EQ(k + u'|' + v, text);
        }
        RegCloseKey(key);
    }
    RegCloseKey(reopened);
}

TEST(Registry, ValuesKeepTheirTypeAndSize)
{
    HKEY key = Create(HKEY_CURRENT_USER, QStringLiteral("Software\\Types"));
    // The zero at the start and the 0xFF would be lost or changed if the bytes were handled as
    // text.
    const BYTE binary[] = {0, 1, 2, 0xFF};
    const BYTE unterminated[] = {'A', 0, 'B'};  // odd size, no NUL
    // Stored as four bytes with the lowest first, so 0xFFFFFFFB is expected below as FB FF FF FF.
    ASSERT_EQ(ERROR_SUCCESS, vx::RegSetDword(key, QStringLiteral("Number"), 0xFFFFFFFBu));
    ASSERT_EQ(ERROR_SUCCESS, vx::RegSetString(key, QStringLiteral("Text"), QStringLiteral("12, \"x\" \n\t@y")));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueEx(key, QStringLiteral("Bytes"), 0, REG_BINARY, binary, sizeof binary));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueEx(key, QStringLiteral("Odd"), 0, REG_SZ, unterminated, sizeof unterminated));
    // A string of no bytes at all is allowed and must come back with size 0, without a terminator
    // added.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueEx(key, QStringLiteral("Empty"), 0, REG_SZ, nullptr, 0));
    RegCloseKey(key);

    // The path is spelled in another case on purpose: key lookup ignores case.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(HKEY_CURRENT_USER, QStringLiteral("software\\TYPES"), 0, KEY_READ, &key));
    struct Case {
        const char* name;
        DWORD type;
        QByteArray data;
    };
    // The lengths are given because some of the data contains zero bytes, where a plain C string
    // would end.
    const Case cases[] = {
        {"Number", REG_DWORD, QByteArray("\xFB\xFF\xFF\xFF", 4)},
        {"Text", REG_SZ, QByteArray()},  // checked as text below
        {"Bytes", REG_BINARY, QByteArray("\x00\x01\x02\xFF", 4)},
        {"Odd", REG_SZ, QByteArray("A\0B", 3)},
        {"Empty", REG_SZ, QByteArray()},
    };
    for (const Case& c : cases) {
        DWORD type = 0, size = 0;
        // Without a buffer the call reports only the type and the size, which then sets the length
        // of the buffer for the second call.
        ASSERT_EQ(ERROR_SUCCESS, RegQueryValueEx(key, QString::fromLatin1(c.name), nullptr, &type, nullptr, &size));
        EXPECT_EQ(c.type, type) << c.name;
        if (QByteArray(c.name) == "Text")
            continue;
        EXPECT_EQ(static_cast<DWORD>(c.data.size()), size) << c.name;
        // The filler byte occurs in none of the expected data, so a byte the call did not write
        // shows up in the comparison.
        QByteArray data(size, '\x55');
        ASSERT_EQ(ERROR_SUCCESS, RegQueryValueEx(key, QString::fromLatin1(c.name), nullptr, &type,
                                                 reinterpret_cast<BYTE*>(data.data()), &size));
        EXPECT_EQ(c.data, data) << c.name;
    }
    QString text;
    // Value names ignore case as well: "text" finds "Text".
    EXPECT_EQ(ERROR_SUCCESS, vx::RegQueryString(key, QStringLiteral("text"), text));
    EXPECT_EQ(QStringLiteral("12, \"x\" \n\t@y"), text);
    DWORD number = 0;
    // The typed readers refuse a value of another type and do not convert it, in either direction.
    EXPECT_EQ(ERROR_INVALID_DATA, vx::RegQueryDword(key, QStringLiteral("Text"), number));
    EXPECT_EQ(ERROR_INVALID_DATA, vx::RegQueryString(key, QStringLiteral("Number"), text));
    RegCloseKey(key);
}

TEST(Registry, QueryFollowsThePlatformSizeRules)
{
    HKEY key = Create(HKEY_CURRENT_USER, QStringLiteral("Software\\Sizes"));
    ASSERT_EQ(ERROR_SUCCESS, vx::RegSetString(key, QStringLiteral("V"), QStringLiteral("abcd")));
    DWORD type = 0, size = 0;
    // Sizes are in bytes of 16-bit characters and include the terminator.
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueEx(key, QStringLiteral("V"), nullptr, &type, nullptr, &size));
    EXPECT_EQ(10u, size);  // (4 + 1) x 2
    BYTE small[4];
    // The size goes in as the room available, 4 bytes, and comes back as the room needed, 10, even
    // though the call fails.
    size = sizeof small;
    EXPECT_EQ(ERROR_MORE_DATA, RegQueryValueEx(key, QStringLiteral("V"), nullptr, &type, small, &size));
    EXPECT_EQ(10u, size);
    // A buffer without a size is refused, as the call could not know how much fits.
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegQueryValueEx(key, QStringLiteral("V"), nullptr, &type, small, nullptr));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueEx(key, QStringLiteral("W"), nullptr, &type, nullptr, &size));

    QString name;
    DWORD room = 1;  // room for the terminator only
    EXPECT_EQ(ERROR_MORE_DATA, RegEnumValue(key, 0, name, &room, nullptr, nullptr, nullptr, nullptr));
    room = 2;
    // The count includes the terminator on the way in but not on the way out: "V" needs room for 2
    // and reports 1.
    EXPECT_EQ(ERROR_SUCCESS, RegEnumValue(key, 0, name, &room, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(QStringLiteral("V"), name);
    EXPECT_EQ(1u, room);
    ASSERT_EQ(ERROR_SUCCESS, vx::RegSetString(key, QStringLiteral("LongerName"), QString()));
    // The key now has two values, at indexes 0 and 1, so 2 is the first index past the end. The
    // name length may be left out.
    EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumValue(key, 2, name, nullptr, nullptr, nullptr, nullptr, nullptr));

    HKEY readOnly = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(HKEY_CURRENT_USER, QStringLiteral("Software\\Sizes"), 0, KEY_READ, &readOnly));
    // The refusal comes from the access this handle was opened with; the same value was written
    // through the other handle above.
    EXPECT_EQ(ERROR_ACCESS_DENIED, vx::RegSetString(readOnly, QStringLiteral("V"), QStringLiteral("x")));
    RegCloseKey(readOnly);
    RegCloseKey(key);
    // A closed handle must be recognised as such, so closing it twice is an error and not a silent
    // success.
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(key));
}

TEST(Registry, KeysExistEmptyAndDeleteLikeThePlatform)
{
    DWORD disposition = 0;
    HKEY key = Create(HKEY_CURRENT_USER, QStringLiteral("Software\\Corvane\\Empty"), &disposition);
    EXPECT_EQ(static_cast<DWORD>(REG_CREATED_NEW_KEY), disposition);
    RegCloseKey(key);
    // Differs from the first path only in case, so it must open the existing key and not make a
    // second one.
    key = Create(HKEY_CURRENT_USER, QStringLiteral("SOFTWARE\\corvane\\empty"), &disposition);
    EXPECT_EQ(static_cast<DWORD>(REG_OPENED_EXISTING_KEY), disposition);

    // The key stays when its last value goes.
    ASSERT_EQ(ERROR_SUCCESS, vx::RegSetDword(key, QStringLiteral("X"), 1));
    // Deleting ignores case too, and the second attempt shows that the value is really gone.
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteValue(key, QStringLiteral("x")));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteValue(key, QStringLiteral("x")));
    HKEY again = nullptr;
    EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyEx(HKEY_CURRENT_USER, QStringLiteral("Software\\Corvane\\Empty"), 0, KEY_READ,
                                          &again));
    RegCloseKey(again);

    // Creating the longer path makes "Child" on the way. The handle is closed at once, as only the
    // keys are needed.
    HKEY child = Create(key, QStringLiteral("Child\\Grandchild"));
    RegCloseKey(child);
    // A key that still has subkeys cannot be deleted alone, so the order is from the inside out:
    // the grandchild first, then the child.
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKey(key, QStringLiteral("Child")));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKey(key, QStringLiteral("Child\\Grandchild")));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKey(key, QStringLiteral("Child")));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteKey(key, QStringLiteral("Child")));

    child = Create(key, QStringLiteral("A\\B\\C"));
    RegCloseKey(child);
    // The whole tree goes while key is still open on its top. That handle stays closable, but a
    // write through it reports the deletion and must not bring the key back.
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteTree(HKEY_CURRENT_USER, QStringLiteral("Software\\Corvane\\Empty")));
    EXPECT_EQ(ERROR_KEY_DELETED, vx::RegSetDword(key, QStringLiteral("Y"), 1));
    RegCloseKey(key);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyEx(HKEY_CURRENT_USER, QStringLiteral("Software\\Corvane\\Empty"), 0,
                                                 KEY_READ, &again));
    // An empty path means the root itself, which cannot be deleted.
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKey(HKEY_CURRENT_USER, QString()));
}

TEST(Registry, SubKeysEnumerateInNameOrderIgnoringCase)
{
    HKEY key = Create(HKEY_CURRENT_USER, QStringLiteral("Software\\Order"));
    // Made out of order and in mixed case, so that neither the order of creation nor a plain
    // character sort passes. The latter would give Alpha, Delta, beta, gamma.
    for (const char* n : {"beta", "Alpha", "gamma", "Delta"})
        RegCloseKey(Create(key, QString::fromLatin1(n)));
    EXPECT_EQ((std::vector<QString>{"Alpha", "beta", "Delta", "gamma"}), SubKeys(key));
    DWORD subKeys = 0, longest = 0;
    // The longest name is counted in characters without the terminator: "Alpha", "Delta" and
    // "gamma" have 5.
    RegQueryInfoKey(key, nullptr, nullptr, nullptr, &subKeys, &longest, nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr);
    EXPECT_EQ(4u, subKeys);
    EXPECT_EQ(5u, longest);
    RegCloseKey(key);
}

TEST(Registry, ChangesOfAnotherProcessAreSeen)
{
    const QString path = QStringLiteral("Software\\Corvane\\Shared");
    // This handle stays open while the other process writes, and the read below happens before
    // that write. The test thus covers a process that has already used the hive and must notice
    // that it changed.
    HKEY key = Create(HKEY_CURRENT_USER, path);
    ASSERT_EQ(ERROR_SUCCESS, vx::RegSetString(key, QStringLiteral("Mine"), QStringLiteral("before")));
    EXPECT_EQ(QStringLiteral("before"), QueryString(HKEY_CURRENT_USER, path, QStringLiteral("Mine")));

    // The helper's exit code is 0 only if both the key and the value were written.
    ASSERT_EQ(0, vx::test::RunHelper(QStringLiteral("registry_write_user"), {path, QStringLiteral("Theirs"),
                                                                             QStringLiteral("from the other process")}));
    EXPECT_EQ(QStringLiteral("from the other process"), QueryString(HKEY_CURRENT_USER, path, QStringLiteral("Theirs")));
    EXPECT_EQ(QStringLiteral("before"), QueryString(HKEY_CURRENT_USER, path, QStringLiteral("Mine")));
    // And our next write keeps theirs.
    ASSERT_EQ(ERROR_SUCCESS, vx::RegSetString(key, QStringLiteral("Mine"), QStringLiteral("after")));
    RegCloseKey(key);
    // Looks into the file itself, since reading through the registry could not show that both
    // values reached the disk.
    QFile file(vx::Places::UserRegistryFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray content = file.readAll();
    EXPECT_TRUE(content.contains("from the other process")) << content.constData();
    EXPECT_TRUE(content.contains("after")) << content.constData();
}

TEST(Registry, HandWrittenValuesReadAsText)
{
    // Writes the file without the registry, so its folder may not exist yet.
    QString file = vx::Places::MachineRegistryFile();
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The first part of the key path is the section; the rest of the path and the value name are
    // joined by backslashes before the equals sign. The value carries no type and has to be read
    // as text.
    f.write("[Software]\nCorvane\\Lumora\\FastComputer=1\n");
    // Closing writes out the buffered text before the registry reads the file.
    f.close();
    EXPECT_EQ(QStringLiteral("1"),
              QueryString(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Corvane\\Lumora"), QStringLiteral("FastComputer")));
}

TEST(Registry, MissingMachineHiveReadsAsAbsent)
{
    ::setenv("VEXA_MACHINE_REGISTRY", QFile::encodeName(vx::test::SandboxRoot() + "/none/registry.ini").constData(), 1);
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyEx(HKEY_LOCAL_MACHINE, QStringLiteral("Software"), 0, KEY_READ, &key));
    // Starts at 1 so that the 0 expected below must come from the call.
    DWORD subKeys = 1;
    // The root can still be queried without its file and counts as an empty key.
    EXPECT_EQ(ERROR_SUCCESS, RegQueryInfoKey(HKEY_LOCAL_MACHINE, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(0u, subKeys);
}

TEST(Registry, ReadOnlyMachineHiveIsReadableButNotWritable)
{
    PrepareReadOnlyMachineHive();
    QFile file(vx::Places::MachineRegistryFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Taken before the helper runs and compared afterwards, to show that the refused writes left
    // every byte as it was.
    QByteArray before = file.readAll();
    file.close();
    // The checks need a process of their own because it gives up root rights, which the test
    // process must keep.
    EXPECT_EQ(0, vx::test::RunHelper(QStringLiteral("registry_readonly_machine")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(before, file.readAll());
}
