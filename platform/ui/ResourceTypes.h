// The shapes of the program's compiled-in resources (resources/): string-table entries, dialog templates and menus.
// The data itself lives in resources/ and is compiled into the platform layer, which looks it up by id.
#pragma once

#include "platform/WinTypes.h"

#include <span>

namespace vx::res {

struct StringEntry {
    UINT id;
    const char16_t* text;
};

// What a template control is; the kind decides which style flags apply (ES_*, SS_*, LVS_*...).
enum class ControlKind {
    Static,         // text label (SS_LEFT/SS_CENTER/SS_RIGHT, SS_SUNKEN for the static edge)
    Frame,          // empty static used as a drawing pane (SS_SUNKEN for the edge)
    GroupBox,       // frame with a title
    Edit,           // ES_READONLY, ES_NUMBER, ES_MULTILINE, ES_PASSWORD, ES_CENTER/ES_RIGHT
    PushButton,
    DefPushButton,  // the dialog's default button
    CheckBox,       // automatic check box
    RadioButton,    // automatic radio button; WS_GROUP starts a new group
    ComboBox,       // CBS_DROPDOWNLIST (or CBS_DROPDOWN: editable), CBS_SORT
    ListBox,        // LBS_SORT
    ListView,       // report view: LVS_SINGLESEL, LVS_SHOWSELALWAYS, LVS_NOSORTHEADER
    Progress,       // PBS_VERTICAL
    Slider,         // TBS_VERT
    Tab,
    Spin,
};

// One control of a dialog template; the rectangle is in dialog units.
struct DialogControl {
    int id;              // -1 for controls the code never addresses (labels, frames)
    ControlKind kind;
    const char16_t* text;
    short x, y, cx, cy;
    DWORD style;         // WS_DISABLED, NOT_VISIBLE, WS_GROUP and the kind's own flags
};

struct DialogTemplate {
    UINT id;
    const char16_t* caption;
    short cx, cy;                    // client size in dialog units
    const char16_t* fontFace;        // "MS Shell Dlg", "MS Sans Serif"...: mapped to an installed face
    short fontPoints;
    DWORD style;                     // WS_CHILD for panes and property pages; WS_POPUP, WS_CAPTION, WS_SYSMENU...
    std::span<const DialogControl> controls;
};

// One menu item. Items are listed in order; an item with MF_POPUP opens a sub-menu that holds the following items
// of the next depth.
struct MenuItem {
    int depth;            // 0 for the menu's own items
    UINT flags;           // MF_POPUP, MF_SEPARATOR, MF_GRAYED, MF_CHECKED
    UINT id;              // command id (0 for pop-ups and separators)
    const char16_t* text;
};

struct MenuTemplate {
    UINT id;
    std::span<const MenuItem> items;
};

// Compile-time check that a table is sorted by id with no id twice (lookups use binary search).
template <class T, std::size_t N>
constexpr bool IsSortedById(const T (&table)[N])
{
    for (std::size_t i = 1; i < N; ++i)
        if (!(table[i - 1].id < table[i].id))
            return false;
    return true;
}

} // namespace vx::res
