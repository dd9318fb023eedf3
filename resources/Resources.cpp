/*
 * Finds dialog and menu templates by id. A lookup tries the run-time registrations first, under
 * g_mutex, then the compiled table, so a registration hides a built-in template of the same id
 * until it is unregistered. The maps hold bare pointers, so a registered template must outlive its
 * entry and any use of a pointer already returned.
 */
#include "resources/Resources.h"

#include "resources/DialogTemplates.h"
#include "resources/Menus.h"

#include <map>
#include <mutex>

namespace vx::res {
namespace {

std::mutex g_mutex;
std::map<UINT, const DialogTemplate*> g_dialogs;
std::map<UINT, const MenuTemplate*> g_menus;

template <class T, std::size_t N>
const T* FindIn(const T* const (&table)[N], UINT id)
{
    for (const T* t : table)
        if (t && t->id == id)
            return t;
    return nullptr;
}

} // namespace

const DialogTemplate* FindDialogTemplate(UINT id)
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_dialogs.find(id);
        if (it != g_dialogs.end())
            return it->second;
    }
    // The compiled table is constant, so it is searched after the lock is released.
    return FindIn(kDialogTemplates, id);
}

const MenuTemplate* FindMenuTemplate(UINT id)
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_menus.find(id);
        if (it != g_menus.end())
            return it->second;
    }
    return FindIn(kMenuTemplates, id);
}

void RegisterDialogTemplate(const DialogTemplate* t)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (t)
        g_dialogs[t->id] = t;
}

void UnregisterDialogTemplate(UINT id)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_dialogs.erase(id);
}

// Registering an id again replaces the earlier entry; null is ignored.
void RegisterMenuTemplate(const MenuTemplate* m)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (m)
        g_menus[m->id] = m;
}

void UnregisterMenuTemplate(UINT id)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_menus.erase(id);
}

} // namespace vx::res
