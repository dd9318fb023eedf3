// The framework's application object, as far as the application profile goes: the profile lives in the per-user
// registry under "Software\<registry key>\<profile name>\<section>", where SetRegistryKey sets the registry key
// ("Corvane") and takes the profile name from the application name of that moment, which starts as the executable's
// base name. Integers are REG_DWORD values, texts REG_SZ values.
//
// Before SetRegistryKey there is no profile here: reads give their defaults and writes fail.
#pragma once

#include "platform/Registry.h"
#include "platform/WinTypes.h"

#include <QString>

class CWinApp {
public:
    // With no name the application is named after the executable's base name.
    explicit CWinApp(const QString& appName = QString());
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;
    virtual ~CWinApp();

    virtual BOOL InitInstance() { return TRUE; }
    virtual int ExitInstance() { return 0; }

    void SetRegistryKey(const QString& registryKey);

    // The profile value, or the default when it is missing or of another type.
    UINT GetProfileInt(const QString& section, const QString& entry, int nDefault);
    QString GetProfileString(const QString& section, const QString& entry, const QString& defaultValue = QString());
    // TRUE when the value reached the registry.
    BOOL WriteProfileInt(const QString& section, const QString& entry, int nValue);
    BOOL WriteProfileString(const QString& section, const QString& entry, const QString& value);

    // "Software\<registry key>\<profile name>", or an empty text before SetRegistryKey.
    QString GetProfileKeyPath() const;

    QString m_pszAppName;      // the application's name
    QString m_pszExeName;      // the executable's base name
    QString m_pszRegistryKey;  // set by SetRegistryKey
    QString m_pszProfileName;  // set by SetRegistryKey from m_pszAppName

private:
    HKEY OpenSection(const QString& section, bool create);
};

// The one application object (the last one constructed), or null.
CWinApp* AfxGetApp();
