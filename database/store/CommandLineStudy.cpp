/*
 * Judges a study path by what lies on disk at the moment of the call, keeping no state and
 * changing nothing. The classification looks at the path moved under the image root first and at
 * the path as named only when nothing exists there. A separate search walks up the parent folders
 * to find which image root a path belongs to.
 */
#include "database/store/CommandLineStudy.h"

#include "volume/WorkerThreadDicomRead.h"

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

bool IsBelow(const QString& path, const QString& folder)
{
    const QString root = QDir::cleanPath(folder);
    // The added slash keeps /img2/a from counting as below /img; the folder itself is not below
    // itself either.
    return !root.isEmpty() && QDir::cleanPath(path).startsWith(root + u'/');
}

// A file where the root's scan finds raw frames: directly in a day folder of a patient folder (root/patient/day/file),
// under a name that the folder's listing takes.
bool IsRawFramesFile(const QFileInfo& info, const QString& imageRoot)
{
    if (!info.isFile() || imageRoot.isEmpty() || !IsBelow(info.absoluteFilePath(), imageRoot))
        return false;
    const QStringList steps =
        QDir(QDir::cleanPath(imageRoot)).relativeFilePath(info.absoluteFilePath()).split(u'/', Qt::SkipEmptyParts);
    // /img/P/D/1.2 under the root /img gives the three steps P, D and 1.2. A file two levels
    // inside "(Import)" has three steps as well, hence the test by name.
    return steps.size() == 3 && steps[0] != QStringLiteral("(ServerStatus)") && steps[0] != QStringLiteral("(Import)")
           && CWorkerThreadDicomRead::IsCandidateFileName(steps[2]);
}

// A study folder, a ".dcm" file, or (below `imageRoot`) a raw-frame file.
bool IsStudyPath(const QFileInfo& info, const QString& imageRoot)
{
    if (info.isDir())
        return IsStudyFolder(info.absoluteFilePath());
    return info.isFile()
           && (info.fileName().endsWith(QStringLiteral(".dcm"), Qt::CaseInsensitive) || IsRawFramesFile(info, imageRoot));
}

} // namespace

UnlistedStudy ClassifyUnlistedStudy(const QString& given, const QString& rebased, const QString& imageRoot)
{
    const QString root = QDir::cleanPath(QFileInfo(imageRoot).absoluteFilePath());
    // Cleaning both sides makes /img/ and /img equal.
    if (!imageRoot.isEmpty() && QDir::cleanPath(QFileInfo(given).absoluteFilePath()) == root)
        return UnlistedStudy::ImageRoot;
    const QFileInfo at(rebased);
    const QFileInfo named(given);
    // Whatever exists at the rebased path decides alone, even when the path as named holds a
    // study.
    if (at.exists())
        return !IsStudyPath(at, imageRoot) ? UnlistedStudy::NotAStudy
               : IsBelow(at.absoluteFilePath(), imageRoot) ? UnlistedStudy::AwaitScan
                                                            : UnlistedStudy::OutsideRoot;
    if (!named.exists())
        return UnlistedStudy::Missing;
    // The empty root switches the raw-frame test off, so here only a finished study folder or a
    // ".dcm" file counts.
    return IsStudyPath(named, QString()) ? UnlistedStudy::OutsideRoot : UnlistedStudy::NotAStudy;
}

QString ImageRootAbove(const QString& path)
{
    QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    for (;;) {
        // The path itself is not tested: for /img/P/D the candidates are /img/P, /img and then /.
        const qsizetype slash = folder.lastIndexOf(u'/');
        if (slash < 0)
            return QString();
        folder = slash == 0 ? QStringLiteral("/") : folder.left(slash);
        if (QFileInfo(QDir(folder).filePath(QStringLiteral("(ServerStatus)"))).isDir())
            return folder;
        // The parent of "/" is again "/", so without this exit the loop would not end.
        if (folder == u"/")
            return QString();
    }
}

} // namespace vx::store
