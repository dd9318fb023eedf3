/*
 * Decides whether the status folder can be used by trying it, and looks at what stands at its name
 * only after that failed, to word the reason. The root is opened first, then the folder, which is
 * made if missing and tested for writing on request. The error of the step that failed ends the
 * sentence.
 */
#include "database/store/ServerStatusFolder.h"

#include "platform/Format.h"
#include "platform/SharedFolders.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx::store {
namespace {

// What a link names, as it may be shown: printable, and not longer than a path needs to be told.
QString LinkTarget(const QString& path)
{
    char buffer[4096];
    // readlink adds no closing null and cuts a longer target without an error, so only the n bytes
    // it counted are text.
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    if (n <= 0)
        return QString();
    QString text = QFile::decodeName(QByteArray(buffer, static_cast<int>(n)));
    for (QChar& c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u'?';
    }
    return text.size() > 200 ? text.left(200) + QStringLiteral("...") : text;
}

} // namespace

QString ServerStatusFolderPath(const QString& imageRoot)
{
    QString root = imageRoot;
    // "/data//" becomes "/data"; the size test keeps a root of "/" from being emptied.
    while (root.size() > 1 && root.endsWith(u'/'))
        root.chop(1);
    return root + QStringLiteral("/(ServerStatus)");
}

QString ServerStatusFolderProblem(const QString& imageRoot, bool write)
{
    const QString folder = ServerStatusFolderPath(imageRoot);
    const QString root = folder.left(folder.lastIndexOf(u'/'));
    if (!vx::WorkFolder(root.isEmpty() ? QStringLiteral("/") : root, vx::WorkFolder::Mode::Existing, root).IsOpen())
        return QString();
    // Opened as every use of it opens it: never through a link, a link that this user may replace replaced; made
    // when missing, as the program's start makes it.
    vx::WorkFolder opened(folder, vx::WorkFolder::Mode::Existing, root);
    // Only a missing name is made; with any other error the first opening's reason stands.
    if (!opened.IsOpen() && opened.Error() == ENOENT && vx::MakeFolder(folder, root) != vx::MadeFolder::Failed)
        opened = vx::WorkFolder(folder, vx::WorkFolder::Mode::Existing, root);
    int error = opened.Error();
    if (opened.IsOpen()) {
        // Asked of the opened descriptor, so a name exchanged meanwhile cannot change the answer,
        // and for the effective user.
        if (!write || ::faccessat(opened.Fd(), ".", W_OK, AT_EACCESS) == 0)
            return QString();
        // Taken at once, before a later call overwrites errno.
        error = errno;
    }
    // An opened folder gets here only by failing the write test, hence "write" or "open" in the
    // last branch. lstat does not follow a link, so a link is told as one.
    QString what;
    struct stat st{};
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0)
        what = QStringLiteral("is missing");
    else if (S_ISLNK(st.st_mode))
        what = vx::Format(u"is a link to %s (owned by %s) that this user may not replace by a folder", LinkTarget(folder),
                          vx::UserText(st.st_uid));
    else if (S_ISREG(st.st_mode))
        what = QStringLiteral("is a file, not a folder");
    else if (!S_ISDIR(st.st_mode))
        what = vx::Format(u"is %s, not a folder", vx::FileKindText(st.st_mode, st.st_nlink));
    else
        what = vx::Format(u"is a folder (owned by %s, mode %s) that this user may not %s", vx::UserText(st.st_uid),
                          vx::ModeText(st.st_mode), opened.IsOpen() ? QStringLiteral("write") : QStringLiteral("open"));
    return vx::Format(u"The image root's status folder %s %s (%s): the study list cannot be kept up to date here until "
                      u"it is mended, as a folder that every workstation of the image root may write.",
                      QDir::toNativeSeparators(folder), what, vx::SystemErrorText(error));
}

} // namespace vx::store
