// The program's dialog templates: id, caption, client size in dialog units, font, style and controls (id, kind, text,
// rectangle in dialog units, style). Compiled into the platform layer, which builds dialogs from them by id.
// Add a template as a constant below and list it in kDialogTemplates.
#pragma once

#include "platform/ui/ResourceTypes.h"
#include "platform/ui/UiConstants.h"

namespace vx::res {

// 5445: the about box and start-up splash; a pop-up with caption and system menu and no controls (it paints itself).
inline constexpr DialogTemplate kDialog5445{5445, u"About ...", 547, 285, u"MS Shell Dlg", 8,
                                            WS_POPUP | WS_CAPTION | WS_SYSMENU, {}};

// 5496: the "Loading..." preview of a study load; a pop-up with a caption and no controls (it paints the slice it is
// given and is sized by its owner to half the slice size).
inline constexpr DialogTemplate kDialog5496{5496, u"Loading...", 160, 120, u"MS Shell Dlg", 8, WS_POPUP | WS_CAPTION,
                                            {}};

inline constexpr const DialogTemplate* kDialogTemplates[] = {
    &kDialog5445,
    &kDialog5496,
};

} // namespace vx::res
