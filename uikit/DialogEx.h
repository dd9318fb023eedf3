// The frame and dialog bases of the toolkit: CNewFrame<T> adds a menu bar and a system menu (both CMenuEx) and the
// menu-loop state to a window class; CDialogEx is the dialog form, the base of the main window. When a popup of a
// CDialogEx opens, its command items without a handler in the window are disabled (UpdatePopupItems).
#pragma once

#include "platform/ui/Dialog.h"
#include "uikit/MenuEx.h"

template <class T>
class CNewFrame : public T {
public:
    using T::T;
    ~CNewFrame() override = default;

protected:
    // Members in the order the frames keep them; the system menu goes first at destruction.
    CMenuEx m_MenuBar;
    CMenuEx m_SystemMenu;
    int m_nMenuLoop = 0;
    int m_nHoverTimer = 0;
    int m_nHotItem = -1;
};

class CDialogEx : public CNewFrame<CDialog> {
public:
    explicit CDialogEx(UINT templateId = 0, QWidget* parent = nullptr) : CNewFrame<CDialog>(templateId, parent) {}

    // Whether the window handles the command (a menu item with a handler stays enabled).
    virtual BOOL IsCommandHandled(UINT id) const;
    // The popup update rule: every command item of `popup` (and its submenus) without a handler is disabled; a
    // system menu is left alone.
    void UpdatePopupItems(CMenu* popup, BOOL systemMenu);

protected:
    BOOL OnInitDialog() override;
    // A pop-up of the window's menu bar (or of a menu tracked for it) opens: the update rule above.
    void OnInitMenuPopup(CMenu* popup, UINT index, BOOL sysMenu) override;
};
