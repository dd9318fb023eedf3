/*
 * Finds a toolbar by id, first among those registered at run time and then in the constant table
 * below. The mutex guards the registered map; the constant table never changes and is read without
 * it.
 */
#include "resources/Toolbars.h"

#include <map>
#include <mutex>

namespace vx::res {
namespace {

// 5606: the report designer's toolbar, 17 x 15 buttons.
constexpr WORD kToolbar5606[] = {35111, 35112, 35159, 35158, 35160, 0,     35025, 35093, 35179, 0,     35181,
                                 0,     35137, 35136, 0,     35140, 35141, 35142, 35138, 35139, 35134, 35135};

constexpr ToolbarResource kToolbars[] = {
    {5606, 17, 15, kToolbar5606},
};

std::mutex g_mutex;
// Holds borrowed pointers: nothing here copies or deletes a toolbar, and registering an id again
// replaces the earlier pointer.
std::map<UINT, const ToolbarResource*> g_registered;

} // namespace

void RegisterToolbar(const ToolbarResource* toolbar)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (toolbar)
        g_registered[toolbar->id] = toolbar;
}

void UnregisterToolbar(UINT id)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_registered.erase(id);
}

const ToolbarResource* FindToolbar(UINT id)
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (auto it = g_registered.find(id); it != g_registered.end())
            return it->second;
    }
    for (const ToolbarResource& t : kToolbars)
        if (t.id == id)
            return &t;
    return nullptr;
}

} // namespace vx::res
