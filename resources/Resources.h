// Lookup of the compiled-in dialog templates and menus by id (resources/DialogTemplates.h, resources/Menus.h).
// Templates and menus made at run time (tests) can be registered; they take precedence over compiled-in ones with
// the same id.
#pragma once

#include "platform/ui/ResourceTypes.h"

namespace vx::res {

const DialogTemplate* FindDialogTemplate(UINT id);
const MenuTemplate* FindMenuTemplate(UINT id);

// The registered object must stay valid until it is unregistered.
void RegisterDialogTemplate(const DialogTemplate* t);
void UnregisterDialogTemplate(UINT id);
void RegisterMenuTemplate(const MenuTemplate* m);
void UnregisterMenuTemplate(UINT id);

} // namespace vx::res
