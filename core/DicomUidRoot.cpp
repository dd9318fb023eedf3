#include "core/DicomUidRoot.h"

#include <mutex>

namespace {

std::mutex g_rootLock;
QString g_root;   // empty: the default

} // namespace

QString GetDicomUidRoot()
{
    std::lock_guard<std::mutex> guard(g_rootLock);
    return g_root.isEmpty() ? QString::fromUtf16(csDicomUidRoot) : g_root;
}

void SetDicomUidRoot(const QString& root)
{
    QString kept;
    for (QChar c : root)
        if ((c >= u'0' && c <= u'9') || c == u'.')
            kept += c;
    if (!kept.isEmpty() && !kept.endsWith(u'.'))
        kept += u'.';
    std::lock_guard<std::mutex> guard(g_rootLock);
    g_root = kept;
}
