// The string table and the language file that overrides it.
#include "resources/StringTable.h"
#include "tests/support/Sandbox.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Checks how texts are found by number: in the built-in table, with a language file laid over it,
// and again after that file is unloaded. WriteFile puts small hand-written files into the sandbox
// and returns the path that LoadLanguageFile takes. A loaded file is state shared by the whole
// process, so the tests that load one also hold an UnloadAfter; without it the replaced texts
// could leak into a later test.
QString WriteFile(const QString& name, const QByteArray& bytes)
{
    const QString path = vx::test::SandboxRoot() + u'/' + name;
    QFile f(path);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return a path.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    // The file closes when f leaves scope, so its bytes are written out before the caller loads
    // it.
    return path;
}

// As a destructor, the unload also runs when a failed ASSERT leaves the test early.
struct UnloadAfter {
    ~UnloadAfter() { vx::res::UnloadLanguageFile(); }
};

TEST(StringTable, BuiltInTexts)
{
    EXPECT_EQ(vx::res::LoadString(5783), QStringLiteral("Only one instance of this application can run at a time."));
    // Escapes: \n and \t are line break and tab, other backslashes stay.
    EXPECT_EQ(vx::res::LoadString(5635).left(27), QStringLiteral("The network drive \n\t%s\ncann"));
    EXPECT_TRUE(vx::res::LoadString(5773).contains(QStringLiteral("C:\\VexaLumora\\VexaLumora Root.\n\n")));
    EXPECT_EQ(vx::res::LoadString(5673), QStringLiteral("Select Tools from the menu, then \"Show Study List\""));
    EXPECT_EQ(vx::res::LoadString(10447), QStringLiteral("%.1f mGy*cm²"));
    EXPECT_EQ(vx::res::LoadString(6166), QStringLiteral(" Flat D=")) << "leading and trailing blanks are kept";
    EXPECT_EQ(vx::res::LoadString(5641), QStringLiteral("C"));
    // Starts with old content to show that a failed lookup empties the output and doesn't leave
    // the caller with a previous text.
    QString text = QStringLiteral("stale");
    EXPECT_FALSE(vx::res::LoadString(35180, text)) << "a command id is not a string";
    EXPECT_TRUE(text.isEmpty());
    EXPECT_FALSE(vx::res::LoadString(5841, text)) << "a text the program does not have";
}

TEST(StringTable, LanguageFileOverridesTextsAndCarriesItsVersion)
{
    UnloadAfter unload;
    // Mixes a byte order mark, a comment, CRLF line ends, blanks around a key and lines that
    // aren't valid entries; none of them may stop the entries after them from loading.
    const QString path = WriteFile(QStringLiteral("Lumora.lang"),
                                   "\xEF\xBB\xBF; translated texts\r\n"
                                   "[Version]\r\n"
                                   "ProductVersion = 1,9,3,2 \r\n"
                                   "[Strings]\r\n"
                                   "5783=Nur eine Instanz dieser Anwendung kann laufen.\r\n"
                                   " 5605 =Bitte w\xC3\xA4hlen Sie \\n eine Gruppe. \r\n"
                                   "5764=Pfad C:\\Daten\\tab\r\n"
                                   "not a line\r\n"
                                   "abc=ignored\r\n"
                                   "[Other]\r\n"
                                   "5780=not a string section\r\n");
    ASSERT_TRUE(vx::res::LoadLanguageFile(path));
    EXPECT_TRUE(vx::res::IsLanguageFileLoaded());
    EXPECT_EQ(vx::res::LanguageFilePath(), path);
    // The key is found regardless of case and its value loses the trailing blank, whereas text
    // 5605 keeps its own.
    EXPECT_EQ(vx::res::LanguageFileVersionValue(QStringLiteral("productversion")), QStringLiteral("1,9,3,2"));
    EXPECT_EQ(vx::res::LoadString(5783), QStringLiteral("Nur eine Instanz dieser Anwendung kann laufen."));
    EXPECT_EQ(vx::res::LoadString(5605), QStringLiteral("Bitte wählen Sie \n eine Gruppe. "));
    EXPECT_EQ(vx::res::LoadString(5764), QStringLiteral("Pfad C:\\Daten\tab")) << "\\t is a tab, \\D stays";
    EXPECT_EQ(vx::res::LoadString(5780), QStringLiteral("VexaLumora")) << "other sections do not override";
    EXPECT_EQ(vx::res::LoadString(5782), QStringLiteral("Error")) << "texts the file lacks come from the program";
    QString own;
    // Reads past the override while the file is still loaded, which gives the text expected again
    // after unloading.
    ASSERT_TRUE(vx::res::LoadBuiltInString(5783, own));
    EXPECT_EQ(own, QStringLiteral("Only one instance of this application can run at a time."));

    vx::res::UnloadLanguageFile();
    EXPECT_FALSE(vx::res::IsLanguageFileLoaded());
    EXPECT_EQ(vx::res::LoadString(5783), own);
    EXPECT_TRUE(vx::res::LanguageFileVersionValue(QStringLiteral("ProductVersion")).isEmpty());
}

TEST(StringTable, MissingLanguageFileChangesNothing)
{
    UnloadAfter unload;
    // Has neither a byte order mark nor CRLF line ends, so the plain form is covered too.
    const QString path = WriteFile(QStringLiteral("first.lang"), "[Strings]\n5782=Fehler\n");
    ASSERT_TRUE(vx::res::LoadLanguageFile(path));
    EXPECT_FALSE(vx::res::LoadLanguageFile(vx::test::SandboxRoot() + QStringLiteral("/absent.lang")));
    EXPECT_EQ(vx::res::LoadString(5782), QStringLiteral("Fehler")) << "a failed load keeps the loaded file";
    EXPECT_TRUE(vx::res::DefaultLanguageFilePath().endsWith(QStringLiteral(".lang")));
}

} // namespace
