/*
 * Keeps one process-wide pointer to the current study host and falls back to a built-in default
 * object, so callers get a usable reference before registration and after removal.
 */
#include "volume/study/StudyHost.h"

#include "platform/UiService.h"
#include "resources/StringTable.h"

#include <atomic>

namespace {

CStudyHost g_noHost;
std::atomic<CStudyHost*> g_host{nullptr};

} // namespace

AppInputs CStudyHost::ReadAppInputs() { return AppInputs{}; }

SliceOrderEntry* CStudyHost::GetSliceOrderTable() { return nullptr; }

int CStudyHost::MessageBoxFromIds(QWidget* owner, UINT textId, UINT captionId, UINT style)
{
    return vx::ui::ShowMessageBox(owner, vx::res::LoadString(textId), vx::res::LoadString(captionId), style);
}

int CStudyHost::MessageBoxWithCaptionId(QWidget* owner, const QString& text, UINT captionId, UINT style)
{
    return vx::ui::ShowMessageBox(owner, text, vx::res::LoadString(captionId), style);
}

void SetStudyHost(CStudyHost* host) { g_host.store(host); }

CStudyHost& GetStudyHost()
{
    // Loaded once, so a concurrent SetStudyHost(nullptr) can't slip between the test and the
    // dereference.
    CStudyHost* host = g_host.load();
    return host ? *host : g_noHost;
}
