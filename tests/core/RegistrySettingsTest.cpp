/*
 * Pins down how the settings helpers write, read, copy, find and delete registry values. A typical
 * test writes through a helper, then looks at the result either through the matching reader or
 * through Stored, which goes around the readers and shows the raw type and text. The first writes
 * to a key also create it, so checks that a key or section is absent have to come before them. The
 * test of the read-only machine hive needs a second process, whose exit code carries the outcome
 * back.
 */
#include "core/RegistrySettings.h"
#include "platform/Places.h"
#include "platform/Registry.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/Sandbox.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <climits>

namespace {

// Several tests share this key and leave their values in it, so a new test should use value names
// of its own.
const QString kKey = QStringLiteral("Software\\Corvane\\Test");

// The raw stored form of a value: its type and its text.
std::pair<DWORD, QString> Stored(const QString& subKey, const QString& name)
{
    // Reads through the registry calls and not through ReadRegistryString, which refuses long
    // texts: the copy test compares a value of 1100 characters with this.
    HKEY key = nullptr;
    // The placeholder text differs from the values the tests expect, so a missing key shows up as
    // a readable mismatch.
    if (RegOpenKeyEx(HKEY_CURRENT_USER, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {REG_NONE, QStringLiteral("<no key>")};
    // The type is asked for without a data buffer, so the length of the value plays no part in it.
    DWORD type = REG_NONE;
    RegQueryValueEx(key, name, nullptr, &type, nullptr, nullptr);
    QString text;
    vx::RegQueryString(key, name, text);
    RegCloseKey(key);
    return {type, text};
}

// Asks for read access and closes the handle at once. RegistryKeyExists would not do here, as it
// also counts a key that cannot be written as absent.
bool KeyOpens(const QString& subKey)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

} // namespace

// From a process that is not root, with the machine hive read-only: the key reads, counts as absent and refuses writes.
VEXA_TEST_HELPER(common_readonly_machine)
{
    // 64 lies outside the sum of the four check bits (at most 15), so a failed set-up cannot be
    // taken for a failed check.
    if (!vx::test::DropRootPrivileges())
        return 64;
    // Each check that fails sets its own bit and the rest still run: an exit code of 6 is 2 + 4,
    // the key counted as present and the write accepted.
    int failed = 0;
    const QString key = QStringLiteral("Software\\Corvane\\Lumora");
    BOOL fast = FALSE;
    // The flag starts as FALSE, so TRUE can come only from the stored "1".
    if (ReadRegistryBool(HKEY_LOCAL_MACHINE, key, QStringLiteral("FastComputer"), fast) != 0 || !fast)
        failed |= 1;
    if (RegistryKeyExists(HKEY_LOCAL_MACHINE, key))
        failed |= 2;
    // Writes the opposite of the stored "1", so that a write that got through despite its result
    // would show in the read below.
    if (WriteRegistryString(QStringLiteral("0"), HKEY_LOCAL_MACHINE, key, QStringLiteral("FastComputer")))
        failed |= 4;
    if (ReadRegistryBool(HKEY_LOCAL_MACHINE, key, QStringLiteral("FastComputer"), fast) != 0 || !fast)
        failed |= 8;
    return failed;
}

TEST(RegistrySettings, NumbersAreStoredAsTextAndReadByTheirLeadingNumber)
{
    // The number goes in as the text "-5" of type REG_SZ, not as a REG_DWORD; code that reads the
    // raw value must expect text.
    ASSERT_TRUE(WriteRegistryInt(HKEY_CURRENT_USER, kKey, QStringLiteral("Minus"), -5));
    EXPECT_EQ(std::make_pair(static_cast<DWORD>(REG_SZ), QStringLiteral("-5")), Stored(kKey, QStringLiteral("Minus")));

    struct Case {
        const char* text;
        int value;
    };
    // Leading blanks and a sign are accepted and reading stops at the first character that is no
    // digit: " 12abc" gives 12, "0x10" stops at the x and gives 0, "3.9" gives 3. Text without a
    // number gives 0, and numbers beyond the range of int stop at INT_MAX or INT_MIN instead of
    // wrapping.
    const Case cases[] = {{"-5", -5}, {" 12abc", 12}, {"\t+7", 7}, {"abc", 0}, {"", 0}, {"99999999999", INT_MAX},
                          {"-99999999999", INT_MIN}, {"0x10", 0}, {"3.9", 3}};
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteRegistryString(QString::fromLatin1(c.text), HKEY_CURRENT_USER, kKey, QStringLiteral("V")));
        // A start value that no case expects, so that the 0 for "abc" is known to be written by
        // the read.
        int value = 12345;
        // Written as "V" and read as "v": value names match whatever their case.
        EXPECT_EQ(0, ReadRegistryInt(HKEY_CURRENT_USER, kKey, QStringLiteral("v"), value)) << c.text;
        EXPECT_EQ(c.value, value) << c.text;
    }
    // A missing value and a missing key both return 1 and leave the output alone, so a caller can
    // put its default there beforehand.
    int untouched = 12345;
    EXPECT_EQ(1, ReadRegistryInt(HKEY_CURRENT_USER, kKey, QStringLiteral("Missing"), untouched));
    EXPECT_EQ(1, ReadRegistryInt(HKEY_CURRENT_USER, QStringLiteral("Software\\Nowhere"), QStringLiteral("V"), untouched));
    EXPECT_EQ(12345, untouched);
}

TEST(RegistrySettings, ValuesLongerThanTheReadBufferFailToRead)
{
    // Lengths around the limit: 1023 characters and the closing NUL make 1024 and fit, while 1024
    // characters need one place more and fail.
    for (int length : {1023, 1024, 1100}) {
        ASSERT_TRUE(WriteRegistryString(QString(length, u'x'), HKEY_CURRENT_USER, kKey, QStringLiteral("Long")));
        // Set anew for each length, to show that a failed read neither clears the text nor leaves
        // a shortened one.
        QString text = QStringLiteral("kept");
        int rc = ReadRegistryString(kKey, QStringLiteral("Long"), HKEY_CURRENT_USER, text);
        if (length == 1023) {
            EXPECT_EQ(0, rc);
            EXPECT_EQ(1023, text.size());
        } else {
            EXPECT_EQ(1, rc) << length;
            EXPECT_EQ(QStringLiteral("kept"), text);
        }
    }
}

TEST(RegistrySettings, TextIsTheDataUpToTheFirstNulWhateverTheType)
{
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKey(HKEY_CURRENT_USER, kKey, &key));
    // UTF-16 with the low byte first: "a", NUL, "b", NUL. Reading ends at the first NUL, so "b" is
    // dropped although the size covers it.
    const BYTE twoTexts[] = {'a', 0, 0, 0, 'b', 0, 0, 0};
    // Five bytes without a NUL: "h", "i" and half a character. The odd last byte is left out and
    // the text ends with the data.
    const BYTE unterminated[] = {'h', 0, 'i', 0, '!'};
    RegSetValueEx(key, QStringLiteral("Two"), 0, REG_MULTI_SZ, twoTexts, sizeof twoTexts);
    RegSetValueEx(key, QStringLiteral("Open"), 0, REG_SZ, unterminated, sizeof unterminated);
    // A value without data exists all the same: it reads with result 0 and an empty text, whereas
    // a missing value returns 1.
    RegSetValueEx(key, QStringLiteral("Nothing"), 0, REG_SZ, nullptr, 0);
    RegCloseKey(key);
    QString text;
    EXPECT_EQ(0, ReadRegistryString(kKey, QStringLiteral("Two"), HKEY_CURRENT_USER, text));
    EXPECT_EQ(QStringLiteral("a"), text);
    EXPECT_EQ(0, ReadRegistryString(kKey, QStringLiteral("Open"), HKEY_CURRENT_USER, text));
    EXPECT_EQ(QStringLiteral("hi"), text);
    // The text still holds "hi" from the read before, so an empty result proves that the output
    // was overwritten.
    EXPECT_EQ(0, ReadRegistryString(kKey, QStringLiteral("Nothing"), HKEY_CURRENT_USER, text));
    EXPECT_EQ(QString(), text);
}

TEST(RegistrySettings, CommonSettingsLiveUnderTheCompanyKey)
{
    QString path;
    GetCommonSettingsKeyPath(QStringLiteral("DICOM"), path);
    EXPECT_EQ(QStringLiteral("Software\\Corvane\\Common\\DICOM"), path);

    // Has to come before the first write, which creates the section.
    EXPECT_FALSE(CommonSettingsSectionExists(QStringLiteral("DICOM")));
    ASSERT_TRUE(WriteCommonSetting(QStringLiteral("DICOM"), QStringLiteral("Character Repertoire"),
                                   QStringLiteral("ISO_IR 192")));
    EXPECT_TRUE(CommonSettingsSectionExists(QStringLiteral("DICOM")));
    // Numbers in the common settings are stored as REG_SZ text too, like those of
    // WriteRegistryInt.
    ASSERT_TRUE(WriteCommonSettingInt(QStringLiteral("DICOM"), QStringLiteral("PN Phonetic Priority"), 2));
    EXPECT_EQ(std::make_pair(static_cast<DWORD>(REG_SZ), QStringLiteral("2")),
              Stored(path, QStringLiteral("PN Phonetic Priority")));

    // A flag is "1" only when it is exactly TRUE; any number but 0 reads as TRUE.
    const std::pair<BOOL, const char*> flags[] = {{TRUE, "1"}, {FALSE, "0"}, {2, "0"}, {-1, "0"}};
    for (const auto& [flag, stored] : flags) {
        // So a flag of 2 is stored as "0" and would read back as FALSE; callers with a nonzero
        // value other than 1 must turn it into TRUE first.
        ASSERT_TRUE(WriteCommonSettingBool(QStringLiteral("DICOM"), QStringLiteral("Flag"), flag));
        EXPECT_EQ(QString::fromLatin1(stored), Stored(path, QStringLiteral("Flag")).second) << flag;
    }
    // Written as text, because the flag writer cannot store a "2".
    ASSERT_TRUE(WriteCommonSetting(QStringLiteral("DICOM"), QStringLiteral("Flag"), QStringLiteral("2")));
    BOOL flag = FALSE;
    EXPECT_TRUE(ReadCommonSettingBool(QStringLiteral("DICOM"), QStringLiteral("Flag"), flag));
    EXPECT_TRUE(flag);
    // The general flag writer keeps the same rule. It takes no hive, and the value lands under the
    // current user, where Stored looks.
    ASSERT_TRUE(WriteRegistryBool(2, path, QStringLiteral("Other")));
    EXPECT_EQ(QStringLiteral("0"), Stored(path, QStringLiteral("Other")).second);

    // A missing setting returns FALSE and keeps the default the caller put in.
    QString text = QStringLiteral("default");
    EXPECT_FALSE(ReadCommonSetting(QStringLiteral("DICOM"), QStringLiteral("Missing"), text));
    EXPECT_EQ(QStringLiteral("default"), text);
    EXPECT_TRUE(ReadCommonSetting(QStringLiteral("DICOM"), QStringLiteral("character repertoire"), text));
    EXPECT_EQ(QStringLiteral("ISO_IR 192"), text);
}

TEST(RegistrySettings, ReadOrCreateWritesTheDefaultOnlyWithoutTheSection)
{
    // The value serves as both input and output: it holds the default for a new section and the
    // result afterwards.
    int value = 7;
    EXPECT_TRUE(ReadOrCreateCommonSettingInt(QStringLiteral("New"), QStringLiteral("N"), value));
    EXPECT_EQ(7, value);
    // Starts at 0, so the 7 must come from the registry and not from the variable passed above.
    int stored = 0;
    EXPECT_TRUE(ReadCommonSettingInt(QStringLiteral("New"), QStringLiteral("N"), stored));
    EXPECT_EQ(7, stored);
    // The section exists now: a missing value reads as not present and is not written.
    BOOL flag = TRUE;
    EXPECT_FALSE(ReadOrCreateCommonSettingBool(QStringLiteral("New"), QStringLiteral("F"), flag));
    EXPECT_TRUE(flag);
    // A second, plain read confirms that the call above did not store its default.
    EXPECT_FALSE(ReadCommonSettingBool(QStringLiteral("New"), QStringLiteral("F"), flag));
}

TEST(RegistrySettings, CopyTreeIntoAnExistingKey)
{
    for (BOOL deleteSource : {FALSE, TRUE}) {
        SCOPED_TRACE(deleteSource);
        const QString source = QStringLiteral("Software\\Corvane\\VexaLumora");
        const QString destination = QStringLiteral("Software\\Corvane\\Lumora");
        // The first round leaves both trees behind, so each round clears them. The results are not
        // checked, since there may be nothing to delete yet.
        RegDeleteTree(HKEY_CURRENT_USER, source);
        RegDeleteTree(HKEY_CURRENT_USER, destination);
        ASSERT_TRUE(WriteRegistryString(QStringLiteral("a"), HKEY_CURRENT_USER, source, QStringLiteral("A")));
        ASSERT_TRUE(WriteRegistryString(QStringLiteral("b"), HKEY_CURRENT_USER, source, QStringLiteral("B")));
        ASSERT_TRUE(WriteRegistryString(QStringLiteral("c"), HKEY_CURRENT_USER, source + QStringLiteral("\\S"),
                                        QStringLiteral("C")));
        // A value longer than the read buffer is carried over too.
        ASSERT_TRUE(WriteRegistryString(QString(1100, u'l'), HKEY_CURRENT_USER, source, QStringLiteral("Long")));
        HKEY dest = nullptr;
        // The copy does not create its destination, so the key must exist beforehand, even if
        // empty.
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKey(HKEY_CURRENT_USER, destination, &dest));
        RegCloseKey(dest);

        EXPECT_TRUE(CopyRegistryKeyTree(source, destination, deleteSource));
        EXPECT_EQ(QStringLiteral("a"), Stored(destination, QStringLiteral("A")).second);
        EXPECT_EQ(QStringLiteral("b"), Stored(destination, QStringLiteral("B")).second);
        EXPECT_EQ(QStringLiteral("c"), Stored(destination + QStringLiteral("\\S"), QStringLiteral("C")).second);
        EXPECT_EQ(QString(1100, u'l'), Stored(destination, QStringLiteral("Long")).second);
        // The source goes away only in the round with the delete flag.
        EXPECT_EQ(!deleteSource, KeyOpens(source));
    }
}

// A copy that fails part way (a full disk) keeps the source, so that the settings not carried over are not lost.
TEST(RegistrySettings, CopyTreeKeepsTheSourceAfterAFailedWrite)
{
    const QString source = QStringLiteral("Software\\Corvane\\VexaLumora");
    const QString destination = QStringLiteral("Software\\Corvane\\Lumora");
    ASSERT_TRUE(WriteRegistryString(QStringLiteral("a"), HKEY_CURRENT_USER, source, QStringLiteral("A")));
    ASSERT_TRUE(WriteRegistryString(QStringLiteral("b"), HKEY_CURRENT_USER, source, QStringLiteral("B")));
    ASSERT_TRUE(WriteRegistryString(QStringLiteral("c"), HKEY_CURRENT_USER, source + QStringLiteral("\\S"),
                                    QStringLiteral("C")));
    HKEY dest = nullptr;
    // Creating the sub-key creates the destination above it as well, so both levels exist before
    // the first copy.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKey(HKEY_CURRENT_USER, destination + QStringLiteral("\\S"), &dest));
    RegCloseKey(dest);
    for (int failing : {0, 1, 2}) {   // the writes of C (the sub-key comes first), A and B
        SCOPED_TRACE(failing);
        // The number picks the write that fails, counted from 0: with 1, C is carried over and A
        // fails.
        vx::FailRegistryWriteForTest(failing);
        CopyRegistryKeyTree(source, destination, TRUE);
        // Turned off before the checks, so that the last copy of the test runs without a failure.
        vx::FailRegistryWriteForTest(-1);
        // The source must hold all three values after each round, also because the next round
        // copies from it again.
        EXPECT_EQ(QStringLiteral("a"), Stored(source, QStringLiteral("A")).second);
        EXPECT_EQ(QStringLiteral("b"), Stored(source, QStringLiteral("B")).second);
        EXPECT_EQ(QStringLiteral("c"), Stored(source + QStringLiteral("\\S"), QStringLiteral("C")).second);
    }
    // Once every write succeeds the migration completes.
    EXPECT_TRUE(CopyRegistryKeyTree(source, destination, TRUE));
    EXPECT_FALSE(KeyOpens(source));
    EXPECT_EQ(QStringLiteral("c"), Stored(destination + QStringLiteral("\\S"), QStringLiteral("C")).second);
}

TEST(RegistrySettings, CopyTreeNeedsBothKeys)
{
    const QString source = QStringLiteral("Software\\Corvane\\PyxaLumora");
    const QString destination = QStringLiteral("Software\\Corvane\\Lumora");
    ASSERT_TRUE(WriteRegistryString(QStringLiteral("a"), HKEY_CURRENT_USER, source, QStringLiteral("A")));
    // A missing destination: nothing copied, the source stays even with the delete flag.
    EXPECT_FALSE(CopyRegistryKeyTree(source, destination, TRUE));
    // The refused copy must not leave a new, empty destination behind.
    EXPECT_FALSE(KeyOpens(destination));
    EXPECT_EQ(QStringLiteral("a"), Stored(source, QStringLiteral("A")).second);
    // A missing source: nothing copied.
    HKEY dest = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKey(HKEY_CURRENT_USER, destination, &dest));
    RegCloseKey(dest);
    EXPECT_FALSE(CopyRegistryKeyTree(QStringLiteral("Software\\Corvane\\Missing"), destination, TRUE));
    // Both counts start at 1, so the zeros below must come from the query.
    DWORD values = 1, subKeys = 1;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(HKEY_CURRENT_USER, destination, 0, KEY_READ, &dest));
    RegQueryInfoKey(dest, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                    nullptr);
    RegCloseKey(dest);
    EXPECT_EQ(0u, values);
    EXPECT_EQ(0u, subKeys);
}

TEST(RegistrySettings, DeleteTreeRemovesAKeyWithItsSectionsOnly)
{
    // The key itself gets no value; it comes into being as the parent of its two sections.
    const QString profile = QStringLiteral("Software\\Corvane\\Old");
    ASSERT_TRUE(WriteRegistryInt(HKEY_CURRENT_USER, profile + QStringLiteral("\\Defaults"), QStringLiteral("X"), 1));
    ASSERT_TRUE(WriteRegistryInt(HKEY_CURRENT_USER, profile + QStringLiteral("\\Timing"), QStringLiteral("Y"), 2));
    EXPECT_TRUE(DeleteRegistryKeyTree(profile));
    EXPECT_FALSE(KeyOpens(profile));

    // Three levels: the deeper sub-key stays, and with it the key.
    ASSERT_TRUE(WriteRegistryInt(HKEY_CURRENT_USER, profile + QStringLiteral("\\A\\B"), QStringLiteral("Z"), 3));
    // A sub-key without children beside the deeper one, to show what a partial deletion does.
    ASSERT_TRUE(WriteRegistryInt(HKEY_CURRENT_USER, profile + QStringLiteral("\\C"), QStringLiteral("Z"), 3));
    // FALSE does not mean that nothing changed: C is gone by then, while A with its B and the key
    // itself remain.
    EXPECT_FALSE(DeleteRegistryKeyTree(profile));
    EXPECT_TRUE(KeyOpens(profile + QStringLiteral("\\A\\B")));
    EXPECT_FALSE(KeyOpens(profile + QStringLiteral("\\C")));

    // Deletes a key that has no sub-keys. The second call finds nothing and returns FALSE.
    EXPECT_TRUE(DeleteRegistryKey(HKEY_CURRENT_USER, profile + QStringLiteral("\\A\\B")));
    EXPECT_FALSE(DeleteRegistryKey(HKEY_CURRENT_USER, profile + QStringLiteral("\\A\\B")));
}

TEST(RegistrySettings, FindKeyWithValueSearchesTheMachineHiveDepthFirst)
{
    const QString start = QStringLiteral("Software\\Apps");
    // This key has a Path but the wrong Name, so the search must go on past it.
    ASSERT_TRUE(WriteRegistryString(QStringLiteral("Other"), HKEY_LOCAL_MACHINE, start + "\\One", "Name"));
    ASSERT_TRUE(WriteRegistryString(QStringLiteral("/opt/one"), HKEY_LOCAL_MACHINE, start + "\\One", "Path"));
    // Two has no values of its own; the match lies one level further down, which the search has to
    // reach.
    ASSERT_TRUE(WriteRegistryString(QStringLiteral("Kiro"), HKEY_LOCAL_MACHINE, start + "\\Two\\Inner", "Name"));
    ASSERT_TRUE(WriteRegistryString(QStringLiteral("/opt/kiro"), HKEY_LOCAL_MACHINE, start + "\\Two\\Inner", "Path"));
    QString path, wanted;
    // Starts at 99 so that the 0 is known to be set by the call; the key found has no sub-keys.
    DWORD subKeys = 99;
    EXPECT_TRUE(FindRegistryKeyWithValue(start, "Name", "Kiro", "Path", path, wanted, subKeys));
    EXPECT_EQ(start + QStringLiteral("\\Two\\Inner"), path);
    EXPECT_EQ(QStringLiteral("/opt/kiro"), wanted);
    EXPECT_EQ(0u, subKeys);
    EXPECT_FALSE(FindRegistryKeyWithValue(start, "Name", "Nobody", "Path", path, wanted, subKeys));
}

TEST(RegistrySettings, ReadOnlyMachineKeyReadsButCountsAsAbsent)
{
    const QString key = QStringLiteral("Software\\Corvane\\Lumora");
    // The value must be stored while the hive can still be written, before its file is made
    // read-only.
    ASSERT_TRUE(WriteRegistryString(QStringLiteral("1"), HKEY_LOCAL_MACHINE, key, QStringLiteral("FastComputer")));
    EXPECT_TRUE(RegistryKeyExists(HKEY_LOCAL_MACHINE, key));  // writable here
    vx::test::MakeReadOnlyForHelpers(vx::Places::MachineRegistryFile());
    // Giving up root happens in the helper, so this process keeps its own rights. An exit code of
    // 0 means that none of the four checks failed.
    EXPECT_EQ(0, vx::test::RunHelper(QStringLiteral("common_readonly_machine")));
}
