/*
 * Each profile read or write opens its section's key through OpenSection, moves one value and
 * closes the key again, so no handle outlives a call. SetRegistryKey has to run first: until then
 * the profile path is empty and OpenSection gives null. AfxGetApp reads an atomic pointer that the
 * constructor sets and the destructor clears.
 */
#include "platform/WinApp.h"

#include "platform/Places.h"

#include <atomic>

namespace {
std::atomic<CWinApp*> g_app{nullptr};
}

CWinApp* AfxGetApp() { return g_app.load(); }

CWinApp::CWinApp(const QString& appName)
    : m_pszAppName(appName), m_pszExeName(vx::Places::ExecutableBaseName())
{
    if (m_pszAppName.isEmpty())
        m_pszAppName = m_pszExeName;
    g_app.store(this);
}

CWinApp::~CWinApp()
{
    // Cleared only while it still names this object: with A built before B, destroying A leaves B
    // registered.
    CWinApp* self = this;
    g_app.compare_exchange_strong(self, nullptr);
}

void CWinApp::SetRegistryKey(const QString& registryKey)
{
    m_pszRegistryKey = registryKey;
    // Copied at this moment, so a later change of m_pszAppName does not move the profile.
    m_pszProfileName = m_pszAppName;
}

QString CWinApp::GetProfileKeyPath() const
{
    if (m_pszRegistryKey.isEmpty() || m_pszProfileName.isEmpty())
        return QString();
    return QStringLiteral("Software\\") + m_pszRegistryKey + u'\\' + m_pszProfileName;
}

HKEY CWinApp::OpenSection(const QString& section, bool create)
{
    QString path = GetProfileKeyPath();
    if (path.isEmpty() || section.isEmpty())
        return nullptr;
    path += u'\\' + section;
    HKEY key = nullptr;
    // Only writers create a missing section; a read leaves the registry as it was and asks for no
    // write access.
    LONG rc = create ? RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                      KEY_READ | KEY_WRITE, nullptr, &key, nullptr)
                     : RegOpenKeyEx(HKEY_CURRENT_USER, path, 0, KEY_READ, &key);
    return rc == ERROR_SUCCESS ? key : nullptr;
}

UINT CWinApp::GetProfileInt(const QString& section, const QString& entry, int nDefault)
{
    HKEY key = OpenSection(section, false);
    if (!key)
        return static_cast<UINT>(nDefault);
    DWORD value = 0;
    LONG rc = vx::RegQueryDword(key, entry, value);
    RegCloseKey(key);
    // Negative numbers come back as their unsigned bits: a stored or default -1 is returned as
    // 0xFFFFFFFF, and the caller casts it to int.
    return rc == ERROR_SUCCESS ? value : static_cast<UINT>(nDefault);
}

QString CWinApp::GetProfileString(const QString& section, const QString& entry, const QString& defaultValue)
{
    HKEY key = OpenSection(section, false);
    if (!key)
        return defaultValue;
    QString value;
    LONG rc = vx::RegQueryString(key, entry, value);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? value : defaultValue;
}

BOOL CWinApp::WriteProfileInt(const QString& section, const QString& entry, int nValue)
{
    HKEY key = OpenSection(section, true);
    if (!key)
        return FALSE;
    LONG rc = vx::RegSetDword(key, entry, static_cast<DWORD>(nValue));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

BOOL CWinApp::WriteProfileString(const QString& section, const QString& entry, const QString& value)
{
    HKEY key = OpenSection(section, true);
    if (!key)
        return FALSE;
    LONG rc = vx::RegSetString(key, entry, value);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}
