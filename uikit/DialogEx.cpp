#include "uikit/DialogEx.h"

#include "platform/ui/UiConstants.h"

BOOL CDialogEx::IsCommandHandled(UINT id) const
{
    return id == IDOK || id == IDCANCEL;
}

void CDialogEx::UpdatePopupItems(CMenu* popup, BOOL systemMenu)
{
    if (!popup || systemMenu)
        return;
    const int count = popup->GetMenuItemCount();
    for (int pos = 0; pos < count; ++pos) {
        if (CMenu* sub = popup->GetSubMenu(pos)) {
            UpdatePopupItems(sub, FALSE);
            continue;
        }
        const UINT id = popup->GetMenuItemID(pos);
        if (id == 0 || id == static_cast<UINT>(-1))
            continue;   // separators
        popup->EnableMenuItem(id, MF_BYCOMMAND | (IsCommandHandled(id) ? MF_ENABLED : MF_GRAYED));
    }
}

void CDialogEx::OnInitMenuPopup(CMenu* popup, UINT index, BOOL sysMenu)
{
    UpdatePopupItems(popup, sysMenu);
    OnMenuExInitPopup(this, popup, index, sysMenu);
}

BOOL CDialogEx::OnInitDialog()
{
    // The menu bar and the system menu are attached to the window when it has them; the toolkit's look takes them
    // over then.
    return CDialog::OnInitDialog();
}
