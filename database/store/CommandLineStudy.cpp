#include "database/store/CommandLineStudy.h"

#include <QDir>
#include <QFileInfo>

namespace vx::store {
namespace {

bool IsStudyFolder(const QString& folder)
{
    // File names match without case, as the image root's shares expect.
    const QStringList marker =
        QDir(folder).entryList({QStringLiteral("QuickDir7.bin")}, QDir::Files | QDir::Hidden | QDir::System,
                               QDir::NoSort);
    return !marker.isEmpty();
}

bool IsStudyPath(const QFileInfo& info)
{
    if (info.isDir())
        return IsStudyFolder(info.absoluteFilePath());
    return info.isFile() && info.fileName().endsWith(QStringLiteral(".dcm"), Qt::CaseInsensitive);
}

bool IsBelow(const QString& path, const QString& folder)
{
    const QString root = QDir::cleanPath(folder);
    return !root.isEmpty() && QDir::cleanPath(path).startsWith(root + u'/');
}

} // namespace

UnlistedStudy ClassifyUnlistedStudy(const QString& given, const QString& rebased, const QString& imageRoot)
{
    const QString root = QDir::cleanPath(QFileInfo(imageRoot).absoluteFilePath());
    if (!imageRoot.isEmpty() && QDir::cleanPath(QFileInfo(given).absoluteFilePath()) == root)
        return UnlistedStudy::ImageRoot;
    const QFileInfo at(rebased);
    const QFileInfo named(given);
    if (at.exists())
        return !IsStudyPath(at) ? UnlistedStudy::NotAStudy
               : IsBelow(at.absoluteFilePath(), imageRoot) ? UnlistedStudy::AwaitScan
                                                            : UnlistedStudy::OutsideRoot;
    if (!named.exists())
        return UnlistedStudy::Missing;
    return IsStudyPath(named) ? UnlistedStudy::OutsideRoot : UnlistedStudy::NotAStudy;
}

} // namespace vx::store
