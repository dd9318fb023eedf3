#include "database/store/PrivateWorkingCopy.h"

#include "database/store/WorkupFolders.h"
#include "platform/Places.h"

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace vx::workup {

namespace {

constexpr char kPrefix[] = "workup-";

} // namespace

QString MakePrivateWorkingCopy(const QString& from)
{
    const QString base = vx::Places::TempFolder();
    if (base.isEmpty())
        return QString();
    QByteArray pattern = QFile::encodeName(base + u'/' + QLatin1String(kPrefix) + QStringLiteral("XXXXXX"));
    const char* made = ::mkdtemp(pattern.data());   // mode 0700, a name nobody else has
    if (!made)
        return QString();
    const QString folder = QFile::decodeName(made);
    if (!from.isEmpty() && !CopyWorkupFiles(from, folder, false)) {
        RemovePrivateWorkingCopy(folder);
        return QString();
    }
    return folder;
}

bool IsPrivateWorkingCopy(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    const QString base = QDir::cleanPath(vx::Places::TempFolder());
    const QString clean = QDir::cleanPath(folder);
    const int slash = clean.lastIndexOf(u'/');
    return slash > 0 && clean.left(slash) == base && clean.mid(slash + 1).startsWith(QLatin1String(kPrefix));
}

void RemovePrivateWorkingCopy(const QString& folder)
{
    if (!IsPrivateWorkingCopy(folder))
        return;
    std::error_code ignored;   // what cannot be removed goes with the temporary folder at the program's end
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(folder).toStdString()), ignored);
}

} // namespace vx::workup
