/*
 * Counts separators back from the end of a path to find the trailing folders that name a study,
 * and puts those under the given root.
 */
#include "database/store/StudyPathRebase.h"

#include <QStringList>

namespace vx::store {

namespace {

QString WithoutTrailingSlash(QString text)
{
    while (text.size() > 1 && text.endsWith(u'/'))
        text.chop(1);
    return text;
}

} // namespace

QString RebaseStudyPathOnImageRoot(const QString& path, const QString& imageRoot)
{
    const QString copy = WithoutTrailingSlash(path);
    if (copy.isEmpty() || copy.split(u'/').contains(QStringLiteral("..")))
        return path;
    const QString root = WithoutTrailingSlash(imageRoot);
    const bool absolute = copy.startsWith(u'/');
    int keep = absolute ? 3 : 2;
    if (copy.endsWith(QStringLiteral(".dcm"), Qt::CaseInsensitive))
        ++keep;
    if (copy.count(u'/') < keep)
        return path;
    if (!absolute)
        return root + u'/' + copy;
    // The count check above ensures each step finds a separator. "/old/p/d/s/x.dcm" keeps 4, so
    // `cut` ends at 4, between "/old" and "/p/d/s/x.dcm".
    qsizetype cut = copy.size();
    for (int i = 0; i < keep; ++i)
        cut = copy.lastIndexOf(u'/', cut - 1);
    if (copy.left(cut) == root)
        return path;
    return root + copy.mid(cut);
}

} // namespace vx::store
