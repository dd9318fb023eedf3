/*
 * Checks the program's version and names, and how a language file changes them. A test sets
 * m_strLanguageFilePath, then InitAndCheckLanguageDll() loads that file, compares its version with
 * the program's and sets the application name. The loaded file is state outside the CKORApp
 * object, so it has to be unloaded before another case relies on the built-in strings.
 */
#include "core/KORApp.h"
#include "core/RegistrySettings.h"
#include "resources/StringTable.h"
#include "tests/support/Sandbox.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// The comma expression registers the hook during static initialization and then yields true; the
// constant exists only to make that call happen.
const bool kUnloadLanguage = (vx::test::AddResetHook([] { vx::res::UnloadLanguageFile(); }), true);

// Each call overwrites the same file. QFile closes it on return, so the content is on disk before
// a caller loads it.
QString WriteLanguageFile(const QString& version, const QString& company = QStringLiteral("Corvane"))
{
    QString path = vx::test::SandboxRoot() + QStringLiteral("/Lumora.lang");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("[Version]\nProductVersion=%1\nProductName=VexaLumora\nCompanyName=%2\n[Strings]\n"
                           "5783=Nur eine Instanz dieses Programms kann laufen.\n")
                .arg(version, company)
                .toUtf8());
    return path;
}

} // namespace

TEST(KORApp, ProgramVersionAndNames)
{
    CVersionNumber v;
    ASSERT_TRUE(GetAppProductVersion(v));
    EXPECT_EQ(v, CVersionNumber(1, 9, 3, 13));
    EXPECT_EQ(GetVersionCompanyName(), QStringLiteral("Corvane"));
    EXPECT_EQ(GetVersionProductName(), QStringLiteral("VexaLumora"));
    QString app, lib;
    EXPECT_TRUE(CompareLanguageDllVersion(&app, &lib));
    // This test loads no language file, and the library version then equals the program's own.
    EXPECT_EQ(app, QStringLiteral("1,9,3,13"));
    EXPECT_EQ(lib, app);

    CVersionNumber fileVersion;
    EXPECT_TRUE(GetFileVersionOfPath(vx::test::SelfPath(), fileVersion));
    EXPECT_EQ(fileVersion, CVersionNumber(1, 9, 3, 13));
    EXPECT_FALSE(GetFileVersionOfPath(QStringLiteral("/etc/hostname"), fileVersion));
}

TEST(KORApp, LanguageFileVersionCheck)
{
    {
        CKORApp app;
        // Only the last number differs from 1,9,3,13, and such a file is still accepted.
        app.m_strLanguageFilePath = WriteLanguageFile(QStringLiteral("1,9,3,2"));
        EXPECT_TRUE(app.InitAndCheckLanguageDll(FALSE));
        EXPECT_TRUE(IsLanguageDllLoaded());
        EXPECT_EQ(vx::res::LoadString(5783), QStringLiteral("Nur eine Instanz dieses Programms kann laufen."));
        EXPECT_EQ(app.m_pszAppName, QStringLiteral("VexaLumora"));
        EXPECT_TRUE(app.GetProfileKeyPath().startsWith(QStringLiteral("Software\\Corvane\\")));
        // LoadAppString() passes over the loaded file and gives the English text, while
        // LoadString() above gives the German one.
        QString builtIn;
        EXPECT_TRUE(LoadAppString(5783, builtIn));
        EXPECT_EQ(builtIn, QStringLiteral("Only one instance of this application can run at a time."));
        app.FreeLanguageDll();
    }
    {
        CKORApp app;
        // Here the third number differs, 2 against 3, and that is refused although the last one
        // matches. The dots are accepted too and come back as commas in the exception.
        app.m_strLanguageFilePath = WriteLanguageFile(QStringLiteral("1.9.2.13"));
        try {
            app.InitAndCheckLanguageDll(FALSE);
            ADD_FAILURE() << "an incompatible language file was accepted";
        } catch (const CIncompatibleLanguageDLLEx& e) {
            EXPECT_EQ(e.GetApplicationVersion(), QStringLiteral("1,9,3,13"));
            EXPECT_EQ(e.GetLanguageDllVersion(), QStringLiteral("1,9,2,13"));
            EXPECT_EQ(e.GetLanguageDllName(), QStringLiteral("Lumora.lang"));
        }
        // Without free-on-mismatch the file stays loaded until the caller frees it.
        EXPECT_TRUE(IsLanguageDllLoaded());
        app.FreeLanguageDll();
        EXPECT_EQ(vx::res::LoadString(5783), QStringLiteral("Only one instance of this application can run at a time."));
    }
    {
        CKORApp app;
        app.m_strLanguageFilePath = vx::test::SandboxRoot() + QStringLiteral("/none.lang");
        // A missing language file is no error: the call succeeds with nothing loaded.
        EXPECT_TRUE(app.InitAndCheckLanguageDll(TRUE));
        EXPECT_FALSE(IsLanguageDllLoaded());
    }
}

TEST(KORApp, QuickViewerNameGetsTheQ)
{
    CKORApp app;
    // The name has to be set before the call, which replaces it with the product name plus Q. The
    // profile key still ends in the lower-case name given here.
    app.m_pszAppName = QStringLiteral("lumoraq");
    app.m_strLanguageFilePath = vx::test::SandboxRoot() + QStringLiteral("/none.lang");
    ASSERT_TRUE(app.InitAndCheckLanguageDll(FALSE));
    EXPECT_EQ(app.m_pszAppName, QStringLiteral("VexaLumoraQ"));
    EXPECT_TRUE(app.GetProfileKeyPath().endsWith(QStringLiteral("\\lumoraq")));
}

// A language file without the company or product name, or with one that is no plain name, leaves the built-in
// names for the log folder and the settings keys.
TEST(KORApp, LanguageFileWithoutUsableNamesKeepsTheBuiltInOnes)
{
    const QString path = vx::test::SandboxRoot() + QStringLiteral("/Lumora.lang");
    // The cases are absent keys, empty or blank values, and values containing path separators,
    // which would lead to another folder or key level.
    for (const char* names : {"", "CompanyName=\nProductName= \n", "CompanyName=../../tmp\nProductName=a\\b\n"}) {
        SCOPED_TRACE(names);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The names go in before [Strings] so that they belong to the [Version] section.
        f.write(QByteArray("[Version]\nProductVersion=1,9,3,2\n") + names + "[Strings]\n5783=x\n");
        f.close();
        ASSERT_TRUE(vx::res::LoadLanguageFile(path));
        EXPECT_EQ(GetVersionCompanyName(), QStringLiteral("Corvane"));
        EXPECT_EQ(GetVersionProductName(), QStringLiteral("VexaLumora"));
        QString key;
        GetCommonSettingsKeyPath(QStringLiteral("Logging"), key);
        EXPECT_TRUE(key.startsWith(QStringLiteral("Software\\Corvane\\"))) << key.toStdString();
        // Unloading ends the round, so the next file starts from the built-in state.
        vx::res::UnloadLanguageFile();
    }
}
