#include "uikit/MenuEx.h"

BOOL CMenuEx::AppendMenuItem(UINT flags, UINT_PTR id, const QString& text, int iconIndex)
{
    (void)iconIndex;
    return AppendMenu(flags, id, text);
}

BOOL CMenuEx::DeleteMenu(UINT idOrPos, UINT flags)
{
    return CMenu::DeleteMenu(idOrPos, flags);
}
