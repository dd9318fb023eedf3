// The application base class of the maker's programs: loads the language file (the translated texts), puts the
// settings under the maker's registry key, names the application after the product and refuses a language file whose
// product version does not match the program's. With it, the routines that read version blocks and the program's own
// string table.
#pragma once

#include "core/VersionNumber.h"
#include "platform/Format.h"
#include "platform/WinApp.h"

#include <QString>

class CIncompatibleLanguageDLLEx {
public:
    CIncompatibleLanguageDLLEx() = default;
    CIncompatibleLanguageDLLEx(const QString& applicationName, const QString& applicationVersion,
                               const QString& languageDllName, const QString& languageDllVersion)
        : m_strApplicationName(applicationName), m_strApplicationVersion(applicationVersion),
          m_strLanguageDllName(languageDllName), m_strLanguageDllVersion(languageDllVersion)
    {
    }
    const QString& GetApplicationName() const { return m_strApplicationName; }
    const QString& GetApplicationVersion() const { return m_strApplicationVersion; }
    const QString& GetLanguageDllName() const { return m_strLanguageDllName; }
    const QString& GetLanguageDllVersion() const { return m_strLanguageDllVersion; }
    void SetApplicationName(const QString& t) { m_strApplicationName = t; }
    void SetApplicationVersion(const QString& t) { m_strApplicationVersion = t; }
    void SetLanguageDllName(const QString& t) { m_strLanguageDllName = t; }
    void SetLanguageDllVersion(const QString& t) { m_strLanguageDllVersion = t; }

private:
    QString m_strApplicationName;
    QString m_strApplicationVersion;
    QString m_strLanguageDllName;
    QString m_strLanguageDllVersion;
};

class CKORApp : public CWinApp {
public:
    CKORApp();
    ~CKORApp() override;

    // Loads the language file beside the executable when there is one, sets the registry key "Corvane", renames the
    // application after the product and checks the language file's version. FALSE when the framework's start failed;
    // throws CIncompatibleLanguageDLLEx on a version mismatch (the library is freed first when `freeOnMismatch`).
    virtual BOOL InitAndCheckLanguageDll(BOOL freeOnMismatch);
    // Unloads the language file: the program's own texts serve again.
    void FreeLanguageDll();

    // Where the language file is looked for; empty means the default beside the executable.
    QString m_strLanguageFilePath;
};

// Version block texts of a module ("CompanyName", "ProductName"...); empty when anything fails.
QString GetModuleVersionString(const QString& modulePath, const QString& key);
QString GetResourceModuleVersionString(const QString& key);
QString GetAppModuleVersionString(const QString& key);
QString GetVersionCompanyName();
QString GetVersionProductName();
QString GetVersionProductNameQ();
QString GetAppProductName();

// Version numbers; TRUE when read. Selector 1: product version, 0: file version.
BOOL GetFileVersionNumber(const QString& path, int productOrFile, CVersionNumber& version);
BOOL GetModuleVersionNumber(CVersionNumber& version, const QString& modulePath, int productOrFile);
BOOL GetFileVersionOfPath(const QString& path, CVersionNumber& version);
BOOL GetAppProductVersion(CVersionNumber& version);
BOOL GetResourceProductVersion(CVersionNumber& version);
BOOL GetAppFileVersion(CVersionNumber& version);
BOOL GetResourceFileVersion(CVersionNumber& version);

// TRUE when the program's and the resource module's product versions agree in their first three parts; the texts
// receive both versions as "%d,%d,%d,%d" (null pointers are allowed).
BOOL CompareLanguageDllVersion(QString* applicationVersion, QString* languageDllVersion);
void GetResourceModuleFileName(QString& name);
BOOL IsLanguageDllLoaded();

// Texts of the program's own string table, never of the language file.
BOOL LoadAppString(UINT id, QString& text);
void LoadFormattedStringV(QString& text, UINT id, vx::FmtArgs args);
template <class... A>
void LoadFormattedString(QString& text, UINT id, const A&... args)
{
    LoadFormattedStringV(text, id, {vx::FmtArg(args)...});
}
