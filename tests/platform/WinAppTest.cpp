/*
 * Checks how the application object registers itself and keeps its profile in the registry.
 * SetRegistryKey has to come first: until then writes fail and reads return the default given.
 * After it, values go to a key made of the company name and the executable's name, with one subkey
 * per section. The test also reads that key through the registry calls, to see how the values are
 * stored.
 */
#include "platform/Places.h"
#include "platform/Registry.h"
#include "platform/WinApp.h"

#include <gtest/gtest.h>

TEST(WinApp, ProfileLivesUnderTheRegistryKeyAndTheExecutableName)
{
    CWinApp app;
    // The object is known to AfxGetApp from its construction, with no further call.
    EXPECT_EQ(&app, AfxGetApp());
    EXPECT_EQ(vx::Places::ExecutableBaseName(), app.m_pszAppName);
    EXPECT_EQ(vx::Places::ExecutableBaseName(), app.m_pszExeName);

    // No profile before the registry key is set.
    EXPECT_FALSE(app.WriteProfileInt(QStringLiteral("Defaults"), QStringLiteral("AXOn"), 1));
    EXPECT_EQ(7u, app.GetProfileInt(QStringLiteral("Defaults"), QStringLiteral("AXOn"), 7));

    app.SetRegistryKey(QStringLiteral("Corvane"));
    app.m_pszAppName = QStringLiteral("VexaLumora");  // renaming later does not move the profile
    const QString key = QStringLiteral("Software\\Corvane\\") + vx::Places::ExecutableBaseName();
    // The path still ends in the executable's name, although m_pszAppName has changed since.
    EXPECT_EQ(key, app.GetProfileKeyPath());

    EXPECT_TRUE(app.WriteProfileInt(QStringLiteral("WL Settings"), QStringLiteral("CCMIPMandWindow"), -400));
    EXPECT_TRUE(app.WriteProfileString(QStringLiteral("Defaults"), QStringLiteral("Image Root Folder"),
                                       QStringLiteral("C:\\ImageRoot")));
    // The profile reads integers as unsigned, so -400 comes back as 4294966896, the same 32 bits;
    // a cast to int restores the sign.
    EXPECT_EQ(static_cast<UINT>(-400),
              app.GetProfileInt(QStringLiteral("WL Settings"), QStringLiteral("CCMIPMandWindow"), 0));
    EXPECT_EQ(QStringLiteral("C:\\ImageRoot"),
              app.GetProfileString(QStringLiteral("Defaults"), QStringLiteral("Image Root Folder")));

    // Stored typed: an integer is REG_DWORD, a text REG_SZ; a value of the other type reads as the default.
    HKEY section = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(HKEY_CURRENT_USER, key + QStringLiteral("\\WL Settings"), 0, KEY_READ, &section));
    DWORD type = 0;
    // With null data and size pointers the call reports the type alone.
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueEx(section, QStringLiteral("CCMIPMandWindow"), nullptr, &type, nullptr, nullptr));
    EXPECT_EQ(static_cast<DWORD>(REG_DWORD), type);
    RegCloseKey(section);
    // The text is not converted to a number: the caller gets its default of 5.
    EXPECT_EQ(5u, app.GetProfileInt(QStringLiteral("Defaults"), QStringLiteral("Image Root Folder"), 5));
    EXPECT_EQ(QStringLiteral("none"),
              app.GetProfileString(QStringLiteral("WL Settings"), QStringLiteral("CCMIPMandWindow"), "none"));
    // A section that does not exist is treated like a missing value.
    EXPECT_EQ(QStringLiteral("none"), app.GetProfileString(QStringLiteral("Missing"), QStringLiteral("X"), "none"));
}

TEST(WinApp, ApplicationObjectIsForgottenWhenDestroyed)
{
    {
        CWinApp app(QStringLiteral("Named"));
        EXPECT_EQ(QStringLiteral("Named"), app.m_pszAppName);
        EXPECT_EQ(&app, AfxGetApp());
    }
    // The block above ends the object's life, and the global pointer must not be left dangling.
    EXPECT_EQ(nullptr, AfxGetApp());
}
