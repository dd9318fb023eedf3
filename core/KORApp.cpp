/*
 * Supplies the program's names and versions from two sources: the executable's own version block,
 * and the language file's values when one is loaded. At start the language file is loaded first,
 * then the application name is taken from the resources, and last the two product versions are
 * compared; a mismatch ends in an exception. Without a language file the executable stands in for
 * the resource module, so the same functions work in both cases.
 */
#include "core/KORApp.h"

#include "platform/Places.h"
#include "platform/VersionInfo.h"
#include "resources/StringTable.h"

#include <QFileInfo>

namespace {

// Returns true in every case so that it can follow a validity test in one && expression.
bool ToVersion(const std::array<std::uint16_t, 4>& v, CVersionNumber& out)
{
    out = CVersionNumber(v[0], v[1], v[2], v[3]);
    return true;
}

// The language file's [Version] values in the shape of a version block.
vx::VersionBlock LanguageFileBlock()
{
    // Returned as constructed when no language file is loaded.
    vx::VersionBlock b;
    if (!vx::res::IsLanguageFileLoaded())
        return b;
    QString text;
    const char16_t* keys[] = {u"CompanyName", u"ProductName", u"FileDescription", u"ProductVersion", u"FileVersion"};
    for (const char16_t* key : keys) {
        QString value = vx::res::LanguageFileVersionValue(QString::fromUtf16(key));
        // Keys without a value are left out; the others are joined as key=value; pairs, so the
        // parser for version block texts can be used here too.
        if (!value.isEmpty())
            text += QString::fromUtf16(key) + u'=' + value + u';';
    }
    return vx::ParseVersionBlockText(text);
}

BOOL BlockVersion(const vx::VersionBlock& b, int productOrFile, CVersionNumber& version)
{
    // 1 selects the product version and any other number the file version. For an invalid block
    // the && stops early and the caller's version is not touched.
    return b.valid && ToVersion(productOrFile == 1 ? b.productVersion : b.fileVersion, version);
}

vx::VersionBlock ResourceModuleBlock()
{
    // With no language file both sides of the version comparison read the executable's own block,
    // so they agree whenever that block is valid.
    return vx::res::IsLanguageFileLoaded() ? LanguageFileBlock() : vx::OwnVersionBlock();
}

QString BlockValue(const vx::VersionBlock& b, const QString& key)
{
    // An invalid block and an unknown key both give an empty string, so callers cannot tell them
    // apart.
    if (!b.valid)
        return QString();
    if (key == u"CompanyName")
        return b.companyName;
    if (key == u"ProductName")
        return b.productName;
    if (key == u"FileDescription")
        return b.fileDescription;
    if (key == u"ProductVersion")
        return vx::VersionText(b.productVersion);
    if (key == u"FileVersion")
        return vx::VersionText(b.fileVersion);
    return QString();
}

} // namespace

CKORApp::CKORApp() = default;
CKORApp::~CKORApp() = default;

// Returns FALSE only when the framework's own start fails; a version mismatch is thrown, so the
// caller needs a handler for CIncompatibleLanguageDLLEx.
BOOL CKORApp::InitAndCheckLanguageDll(BOOL freeOnMismatch)
{
    // The framework's own start: the language file, when one is beside the executable, becomes the resource module.
    if (!CWinApp::InitInstance())
        return FALSE;
    // A path set beforehand wins over the default one. A missing file is no error: the built-in
    // resources then serve.
    const QString langPath = m_strLanguageFilePath.isEmpty() ? vx::res::DefaultLanguageFilePath() : m_strLanguageFilePath;
    if (QFileInfo(langPath).isFile())
        vx::res::LoadLanguageFile(langPath);

    SetRegistryKey(QStringLiteral("Corvane"));
    // Must come after the language file is loaded, because the product name may come from it.
    // GetAppProductName reads the application's current name before this assignment replaces it.
    m_pszAppName = GetAppProductName();

    QString appVersion, libVersion;
    if (CompareLanguageDllVersion(&appVersion, &libVersion))
        return TRUE;
    // The names for the exception are collected before the language file is released; afterwards
    // GetResourceModuleFileName would give the executable's name.
    const QString appName = m_pszAppName;
    QString libName;
    GetResourceModuleFileName(libName);
    if (freeOnMismatch)
        FreeLanguageDll();
    throw CIncompatibleLanguageDLLEx(appName, appVersion, libName, libVersion);
}

void CKORApp::FreeLanguageDll()
{
    vx::res::UnloadLanguageFile();
}

QString GetModuleVersionString(const QString& modulePath, const QString& key)
{
    return BlockValue(vx::ReadVersionBlockOfFile(modulePath), key);
}

QString GetResourceModuleVersionString(const QString& key) { return BlockValue(ResourceModuleBlock(), key); }
QString GetAppModuleVersionString(const QString& key) { return BlockValue(vx::OwnVersionBlock(), key); }
namespace {

// A company or product name names the log folder and the settings key: one that a language file leaves out, or one
// that is no plain single name (a path separator, a control character, "." or ".."), gives the built-in name.
QString UsableName(const QString& fromResources, const QString& builtIn)
{
    const QString name = fromResources.trimmed();
    // Checked on the trimmed text, so a name made only of spaces counts as empty and gives the
    // built-in one.
    bool plain = !name.isEmpty() && name != u"." && name != u"..";
    for (QChar c : name)
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7F)
            plain = false;
    return plain ? fromResources : builtIn;
}

} // namespace

QString GetVersionCompanyName()
{
    return UsableName(GetResourceModuleVersionString(QStringLiteral("CompanyName")), vx::OwnVersionBlock().companyName);
}

QString GetVersionProductName()
{
    return UsableName(GetResourceModuleVersionString(QStringLiteral("ProductName")), vx::OwnVersionBlock().productName);
}
QString GetVersionProductNameQ() { return GetVersionProductName() + u'Q'; }

QString GetAppProductName()
{
    CWinApp* app = AfxGetApp();
    // Compared in upper case, so the spelling of the running application's name does not matter.
    // There may be no application object, and then the plain product name is used.
    if (app && app->m_pszAppName.toUpper() == u"LUMORAQ")
        return GetVersionProductNameQ();
    return GetVersionProductName();
}

BOOL GetFileVersionNumber(const QString& path, int productOrFile, CVersionNumber& version)
{
    return BlockVersion(vx::ReadVersionBlockOfFile(path), productOrFile, version);
}

BOOL GetModuleVersionNumber(CVersionNumber& version, const QString& modulePath, int productOrFile)
{
    return GetFileVersionNumber(modulePath, productOrFile, version);
}

BOOL GetFileVersionOfPath(const QString& path, CVersionNumber& version)
{
    // The 0 asks for the file version, not the product version.
    return GetFileVersionNumber(path, 0, version);
}

BOOL GetAppProductVersion(CVersionNumber& version) { return BlockVersion(vx::OwnVersionBlock(), 1, version); }
BOOL GetResourceProductVersion(CVersionNumber& version) { return BlockVersion(ResourceModuleBlock(), 1, version); }
BOOL GetAppFileVersion(CVersionNumber& version) { return BlockVersion(vx::OwnVersionBlock(), 0, version); }
BOOL GetResourceFileVersion(CVersionNumber& version) { return BlockVersion(ResourceModuleBlock(), 0, version); }

// Only the first three numbers have to agree: 3,2,1,7 matches 3,2,1,9 but not 3,2,2,7. FALSE also
// means that a version could not be read, and then the text for that side stays as the caller
// passed it.
BOOL CompareLanguageDllVersion(QString* applicationVersion, QString* languageDllVersion)
{
    CVersionNumber app, lib;
    if (!GetAppProductVersion(app))
        return FALSE;
    // Filled before the library's version is read, so a message can still name the application's
    // version when the other one is unavailable.
    if (applicationVersion)
        *applicationVersion = vx::Format(u"%d,%d,%d,%d", app.m_dwMajor, app.m_dwMinor, app.m_dwThird, app.m_dwFourth);
    if (!GetResourceProductVersion(lib))
        return FALSE;
    if (languageDllVersion)
        *languageDllVersion = vx::Format(u"%d,%d,%d,%d", lib.m_dwMajor, lib.m_dwMinor, lib.m_dwThird, lib.m_dwFourth);
    return app.m_dwMajor == lib.m_dwMajor && app.m_dwMinor == lib.m_dwMinor && app.m_dwThird == lib.m_dwThird;
}

void GetResourceModuleFileName(QString& name)
{
    const QString path = vx::res::IsLanguageFileLoaded() ? vx::res::LanguageFilePath() : vx::Places::ExecutablePath();
    name = QFileInfo(path).fileName();
}

BOOL IsLanguageDllLoaded() { return vx::res::IsLanguageFileLoaded() ? TRUE : FALSE; }

BOOL LoadAppString(UINT id, QString& text) { return vx::res::LoadBuiltInString(id, text) ? TRUE : FALSE; }

void LoadFormattedStringV(QString& text, UINT id, vx::FmtArgs args)
{
    QString format;
    if (!vx::res::LoadBuiltInString(id, format)) {
        // Cleared so that the caller does not go on with an older text when the id is unknown.
        text.clear();
        return;
    }
    text = vx::FormatV(format, args);
}
