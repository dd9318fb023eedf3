#include "database/store/RefusedFolders.h"

#include "platform/Format.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"

#include <QSet>

#include <mutex>

namespace vx::store {
namespace {

std::mutex g_mutex;
QSet<QString> g_told;
RefusedFolderHook g_hook;

} // namespace

QString RefusalReason(const QString& manufacturer, bool checksumPresent)
{
    if (manufacturer.trimmed().isEmpty())
        return vx::res::LoadString(IDS_REFUSED_NO_IMAGES);
    if (!manufacturer.trimmed().toUpper().startsWith(QStringLiteral("CORVANE")))
        return vx::Format(vx::res::LoadString(IDS_REFUSED_OTHER_MAKER), manufacturer.trimmed());
    return vx::res::LoadString(checksumPresent ? IDS_REFUSED_BAD_CHECKSUM : IDS_REFUSED_NO_CHECKSUM);
}

void ReportRefusedFolder(const QString& folder, const QString& reason)
{
    RefusedFolderHook hook;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_hook || g_told.contains(folder))
            return;
        g_told.insert(folder);
        hook = g_hook;
    }
    hook(folder, reason);
}

void SetRefusedFolderHook(RefusedFolderHook hook)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_hook = std::move(hook);
}

void ForgetRefusedFolders()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_told.clear();
}

} // namespace vx::store
