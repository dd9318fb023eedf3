/*
 * Rewrites outside text into one folder name, and tests whether a path lies under a root by
 * comparing them as text, then again with links resolved.
 */
#include "core/StudyFolderSafety.h"

#include <QDir>
#include <QFileInfo>

QString MakeSafeFolderComponent(const QString& text)
{
    QString safe = text;
    bool onlyDots = !safe.isEmpty();
    for (QChar& c : safe) {
        const char16_t u = c.unicode();
        if (u == u'/' || u == u'\\' || u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0))
            c = u'_';
        // Tests the character after replacement, so "./" becomes "._" and keeps its dot.
        if (c != u'.')
            onlyDots = false;
    }
    if (onlyDots)
        safe.fill(u'_');
    return safe;
}

namespace {

bool TextBelow(const QString& path, const QString& root)
{
    // The closing slash keeps "/img2" from passing as below "/img".
    QString base = root;
    if (!base.endsWith(u'/'))
        base += u'/';
    return path.size() > base.size() && path.startsWith(base);
}

// The path with its longest existing leading part resolved through its symbolic links.
QString ResolveExisting(const QString& cleanPath)
{
    QString head = cleanPath;
    QString tail;
    while (!head.isEmpty()) {
        const QFileInfo info(head);
        if (info.exists()) {
            const QString canonical = info.canonicalFilePath();
            return canonical.isEmpty() ? cleanPath : QDir::cleanPath(canonical + tail);
        }
        const int slash = head.lastIndexOf(u'/');
        if (slash <= 0)
            break;
        // If "/img/a" links to "/data" and "/img/a/new" does not exist, "/new" moves to the tail
        // and the result is "/data/new".
        tail = head.mid(slash) + tail;
        head.truncate(slash);
    }
    return cleanPath;
}

} // namespace

bool IsPathBelowRoot(const QString& path, const QString& root)
{
    if (root.isEmpty() || path.isEmpty())
        return false;
    const QString cleanRoot = QDir::cleanPath(QDir(root).absolutePath());
    // A relative path counts from the root, not the working directory.
    const QString cleanPath = QDir::cleanPath(QDir(cleanRoot).absoluteFilePath(path));
    if (!TextBelow(cleanPath, cleanRoot))
        return false;
    // Both sides are resolved, so a root reached through a link still matches.
    return TextBelow(ResolveExisting(cleanPath), ResolveExisting(cleanRoot));
}
