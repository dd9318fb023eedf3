/*
 * Keeps one process-wide DICOM UID root behind a mutex. The setter tidies and checks a candidate
 * before taking the lock, and stores an empty text to mean the built-in root, which the getter
 * resolves on each call.
 */
#include "core/DicomUidRoot.h"

#include "core/KORLog.h"

#include <QRegularExpression>

#include <mutex>

namespace {

std::mutex g_rootLock;
QString g_root;   // empty: the default

// Components of digits without leading zeros, separated by single dots.
bool IsUidRoot(const QString& root)
{
    static const QRegularExpression pattern(QStringLiteral("^(0|[1-9][0-9]*)(\\.(0|[1-9][0-9]*))*\\.$"));
    return pattern.match(root).hasMatch();
}

} // namespace

QString GetDicomUidRoot()
{
    std::lock_guard<std::mutex> guard(g_rootLock);
    return g_root.isEmpty() ? QString::fromUtf16(csDicomUidRoot) : g_root;
}

void SetDicomUidRoot(const QString& root)
{
    QString kept = root.trimmed();
    if (!kept.isEmpty() && !kept.endsWith(u'.'))
        kept += u'.';
    // Checked after the dot is added, so the limit of 64 - 1 - 22 = 41 characters includes it.
    if (!kept.isEmpty() && (!IsUidRoot(kept) || kept.size() > kMaxDicomUidRootLength)) {
        LogError(u"The DICOM UID root \"%s\" is not a valid root of at most %d characters; the built-in root %s is used",
                 root.left(200), kMaxDicomUidRootLength, QString::fromUtf16(csDicomUidRoot));
        kept.clear();
    }
    std::lock_guard<std::mutex> guard(g_rootLock);
    g_root = kept;
}
