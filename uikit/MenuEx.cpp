/*
 * Keeps a menu's QActions paired with item data that the current theme measures and draws from.
 * Each action carries only the address of its data as a property, while the menu's own list owns
 * the object, so the two have to change together. Loading wraps the sub-menus recursively and then
 * converts the items; each opening converts again, which picks up items added or changed by other
 * calls in the meantime. Searches by command descend into the wrapped sub-menus and return the
 * menu that holds the item, because its data lives in that menu's list. Opening a popup raises a
 * count on its parent and closing lowers it, and the menu bar is repainted from that count.
 */
#include "uikit/MenuEx.h"

#include "platform/ui/SystemMetrics.h"
#include "platform/ui/UiConstants.h"
#include "platform/ui/WndBase.h"
#include "uikit/MenuExHook.h"
#include "uikit/MenuExIcons.h"
#include "uikit/MenuExStyle.h"
#include "uikit/MenuTheme.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

#include <algorithm>

namespace {

constexpr const char* kItemDataProperty = "vxMenuExItemData";

// The property holds a bare address without ownership. An action that was never given data yields
// 0 and so null; one whose data is destroyed must have the property cleared first, or this returns
// a dangling pointer.
CMenuExItemData* DataOf(const QAction* a)
{
    return a ? reinterpret_cast<CMenuExItemData*>(a->property(kItemDataProperty).value<qulonglong>()) : nullptr;
}

void SetDataOf(QAction* a, CMenuExItemData* data)
{
    a->setProperty(kItemDataProperty, QVariant::fromValue<qulonglong>(reinterpret_cast<std::uintptr_t>(data)));
}

// The id an item carries in the toolkit's lists: a pop-up item its sub-menu, a separator 0.
UINT_PTR ItemId(const QAction* a)
{
    if (a->menu())
        return reinterpret_cast<UINT_PTR>(a->menu());
    return a->isSeparator() ? 0 : a->data().toUInt();
}

UINT ItemState(const QAction* a)
{
    UINT state = GetMenuItemState(a);
    if (a->property("vxRightOrder").toBool())
        state |= MFT_RIGHTORDER;
    return state;
}

} // namespace

// --- Item data --------------------------------------------------------------------------------------------------

CMenuExItemData::~CMenuExItemData() { SetIconStore(nullptr); }

void CMenuExItemData::SetIconStore(CMenuExIcons* icons)
{
    if (icons == m_pIcons)
        return;
    // The new store is counted before the old one is let go, and the member already points to the
    // new store when the release runs. Passing null only drops the old reference, which is how the
    // destructor uses it.
    if (icons)
        ++icons->m_nRefCount;
    CMenuExIcons* old = m_pIcons;
    m_pIcons = icons;
    if (old)
        ReleaseIconStore(old);
}

void CMenuExItemData::SetString(const QString& text) { m_strText = text; }

QString AcceleratorText(const CAcceleratorTable& table, UINT command)
{
    // Every entry for the command adds one text, in table order. The modifiers come out as Alt,
    // Ctrl, Shift whatever the entry: fVirt 0x0D (FVIRTKEY, FSHIFT and FCONTROL) with the key S
    // gives "Ctrl+Shift+S".
    QStringList texts;
    for (const ACCEL& a : table) {
        if (a.cmd != command)
            continue;
        QString t;
        if (a.fVirt & FALT)
            t += QStringLiteral("Alt+");
        if (a.fVirt & FCONTROL)
            t += QStringLiteral("Ctrl+");
        if (a.fVirt & FSHIFT)
            t += QStringLiteral("Shift+");
        if (a.fVirt & FVIRTKEY)
            t += QKeySequence(a.key).toString(QKeySequence::NativeText).left(128);
        else
            t += QChar(a.key);
        texts << t;
    }
    return texts.join(QStringLiteral(", "));
}

QString CMenuExItemData::GetString(const CAcceleratorTable* table) const
{
    if (!table)
        return m_strText.section(u'\t', 0, 0);
    if ((m_nFlags & MF_POPUP) || m_strText.contains(u'\t'))
        return m_strText;
    // The default table is the main window's when that is a frame window; this program's main window is a dialog,
    // so its menus show no accelerator text.
    if (table == kDefaultAccelerators)
        return m_strText;
    // Only a real table may get this far: kDefaultAccelerators is the address -1, a mere marker,
    // and dereferencing it would crash.
    const QString keys = AcceleratorText(*table, static_cast<UINT>(m_nID));
    return keys.isEmpty() ? m_strText : m_strText + u'\t' + keys;
}

// --- CMenuEx ----------------------------------------------------------------------------------------------------

CMenuEx::CMenuEx(CWndBase* parentWnd) : m_pParentWnd(parentWnd) {}
CMenuEx::CMenuEx(QMenu* parentMenu) : m_hParentMenu(parentMenu) {}

// Runs while the lists still exist, so the actions lose their data pointers before the data itself
// is destroyed.
CMenuEx::~CMenuEx() { DestroyMenu(); }

CMenuEx* CMenuEx::FromMenu(const QMenu* menu) { return dynamic_cast<CMenuEx*>(CMenu::FromHandlePermanent(menu)); }

// FromMenu finds a wrapper only through the permanent map, so the recursive searches and the links
// to a parent menu depend on this having run.
void CMenuEx::Register()
{
    SetPermanent(true);
    if (QMenu* m = GetQMenu())
        AttachMenuExStyle(m);
}

BOOL CMenuEx::CreatePopupMenu()
{
    DestroyMenu();
    if (!CMenu::CreatePopupMenu())
        return FALSE;
    Register();
    return TRUE;
}

BOOL CMenuEx::LoadMenu(UINT id)
{
    DestroyMenu();
    if (!CMenu::LoadMenu(id))
        return FALSE;
    // The menu just loaded is already this object's own, so LoadMenuHandle skips the attaching and
    // only registers, wraps and converts.
    return LoadMenuHandle(GetQMenu());
}

BOOL CMenuEx::LoadMenuHandle(QMenu* menu)
{
    if (!menu)
        return FALSE;
    if (menu != GetQMenu() && !Attach(menu))
        return FALSE;
    Register();
    m_bPopup = FALSE;
    for (QAction* a : menu->actions()) {
        QMenu* sub = a->menu();
        if (!sub)
            continue;
        auto wrapper = std::make_unique<CMenuEx>(menu);
        CMenuEx* w = wrapper.get();
        m_subMenus.push_back(std::move(wrapper));
        w->LoadMenuHandle(sub);
        // Has to come after the recursive call, which sets the flag to FALSE on the wrapper it
        // runs on. Only the outermost menu is thus left as a menu bar.
        w->m_bPopup = TRUE;
    }
    // Comes after the loop because the conversion looks up each sub-menu's wrapper to tell it its
    // parent menu; before the loop there would be none to find.
    ConvertToOwnerDrawn();
    return TRUE;
}

BOOL CMenuEx::DestroyMenu()
{
    GetMenuExHook().ForgetMenu(this);
    while (!m_subMenus.empty())
        m_subMenus.pop_back();
    m_detached.clear();
    // Clears the property only where the data belongs to this menu's list. This must happen before
    // the list is emptied, since the actions may outlive the data.
    if (QMenu* m = GetQMenu())
        for (QAction* a : m->actions())
            if (std::any_of(m_items.begin(), m_items.end(), [a](const auto& d) { return d.get() == DataOf(a); }))
                SetDataOf(a, nullptr);
    while (!m_items.empty())
        m_items.pop_back();
    return CMenu::DestroyMenu();
}

CMenuExItemData* CMenuEx::ItemDataAt(int pos) const
{
    QMenu* m = GetQMenu();
    if (!m || pos < 0 || pos >= m->actions().size())
        return nullptr;
    return DataOf(m->actions()[pos]);
}

// Hands out each entry once per conversion by marking it taken. Ids may repeat: three separators
// all have id 0, and each gets the next free entry in list order.
CMenuExItemData* CMenuEx::FindUnusedItemData(UINT_PTR id)
{
    for (auto& d : m_items)
        if (d->m_nID == id && !d->m_bInUse) {
            d->m_bInUse = 1;
            return d.get();
        }
    return nullptr;
}

CMenuExItemData* CMenuEx::CreateItemData(QAction* action, UINT flags, UINT_PTR id, const QString& text)
{
    auto data = std::make_unique<CMenuExItemData>();
    data->m_nFlags = flags;
    data->m_nID = id;
    if (!(flags & MF_BITMAP))
        data->m_strText = text;
    if (flags & MF_POPUP)
        if (CMenuEx* sub = FromMenu(action->menu()))
            sub->m_hParentMenu = GetQMenu();
    data->m_bInUse = 1;
    SetDataOf(action, data.get());
    // The raw pointer stays valid when the list grows or is reordered, because the vector moves
    // the owning pointers and not the objects.
    CMenuExItemData* raw = data.get();
    m_items.push_back(std::move(data));
    return raw;
}

void CMenuEx::ConvertToOwnerDrawn()
{
    QMenu* m = GetQMenu();
    if (!m)
        return;
    // The conversion works as mark and sweep: all marks are cleared, each item claims an entry by
    // id or gets a new one, and unclaimed entries are dropped. If the data covers ids 5 and 7 and
    // the menu now holds 7 and 9, entry 7 is reused with its icon, 9 is created and 5 goes.
    for (auto& d : m_items)
        d->m_bInUse = 0;
    std::vector<CMenuExItemData*> order;
    for (QAction* a : m->actions()) {
        UINT state = ItemState(a) & 0xFFFF;
        const UINT_PTR id = ItemId(a);
        CMenuExItemData* data = nullptr;
        if (a->menu()) {
            const QString text = a->text();
            if ((data = FindUnusedItemData(id))) {
                // An empty action text leaves the stored text alone. For a reused sub-menu entry
                // only the text is refreshed, whereas commands and plain separators also take over
                // their current state flags.
                if (!text.isEmpty())
                    data->m_strText = text;
            } else {
                data = CreateItemData(a, (state & ~(MF_SEPARATOR | MF_USECHECKBITMAPS)) | MF_OWNERDRAW | MF_POPUP | MF_BYPOSITION,
                                      id, text);
            }
            if (CMenuEx* sub = FromMenu(a->menu()))
                sub->m_hParentMenu = m;
        } else if (a->isSeparator()) {
            CMenuExItemData* own = DataOf(a);
            // A title is checked before the search by id: its data has id 0 too, so another
            // separator's entry could otherwise be put in its place and the title text lost.
            if (own && (own->m_nStyle & MENU_TITLE) && !own->m_bInUse) {
                own->m_bInUse = 1;   // a title keeps its own data
                data = own;
            } else if ((data = FindUnusedItemData(0)))
                data->m_nFlags = state | MF_OWNERDRAW | MF_BYPOSITION;
            else
                data = CreateItemData(a, state | MF_OWNERDRAW | MF_BYPOSITION, 0, QString());
        } else {
            if ((data = FindUnusedItemData(id))) {
                data->m_nFlags = state | MF_OWNERDRAW | MF_BYPOSITION;
                if (!a->text().isEmpty())
                    data->m_strText = a->text();
            } else {
                data = CreateItemData(a, state | MF_OWNERDRAW | MF_BYPOSITION, id, a->text());
            }
        }
        // Written for reused entries as well, since they are matched by id and the action may be a
        // different one than before.
        SetDataOf(a, data);
        order.push_back(data);
    }
    // Item data no item uses any more goes; the list takes the items' order.
    std::vector<std::unique_ptr<CMenuExItemData>> kept;
    for (CMenuExItemData* d : order)
        for (auto& owned : m_items)
            if (owned.get() == d) {
                // Moving leaves an empty pointer behind in the old list. What is still owned there
                // after the loop is destroyed by the assignment below, and the list then has
                // exactly one entry per action.
                kept.push_back(std::move(owned));
                break;
            }
    m_items = std::move(kept);
    AttachMenuExStyle(m);
}

BOOL CMenuEx::SetMenuTitle(const QString& title, int style)
{
    QMenu* m = GetQMenu();
    if (!m)
        return FALSE;
    CMenuExItemDataTitle* data = nullptr;
    // The cast succeeds only for title data, so an ordinary first item or separator is kept and
    // the title is inserted in front of it.
    if (!m->actions().isEmpty())
        data = dynamic_cast<CMenuExItemDataTitle*>(DataOf(m->actions().front()));
    if (!data) {
        auto* a = new QAction(m);
        a->setSeparator(true);
        m->insertAction(m->actions().isEmpty() ? nullptr : m->actions().front(), a);
        auto made = std::make_unique<CMenuExItemDataTitle>();
        made->m_nFlags = MF_SEPARATOR | MF_OWNERDRAW | MF_BYPOSITION;
        data = made.get();
        SetDataOf(a, data);
        // Goes to the front of the list as the action went to the front of the menu, which keeps
        // both in the same order.
        m_items.insert(m_items.begin(), std::move(made));
    }
    data->m_strText = title;
    data->m_nStyle = style | MENU_TITLE;
    AttachMenuExStyle(m);
    return TRUE;
}

BOOL CMenuEx::AppendMenuItem(UINT flags, UINT_PTR id, const QString& text, int iconIndex)
{
    return AppendOwnerDrawnItem(text, flags, id, nullptr, iconIndex);
}

BOOL CMenuEx::AppendMenuItem(const QString& text, UINT flags, UINT_PTR id, int iconIndex)
{
    return AppendOwnerDrawnItem(text, flags, id, nullptr, iconIndex);
}

BOOL CMenuEx::AppendOwnerDrawnItem(const QString& text, UINT flags, UINT_PTR id, CMenuExIcons* icons, int iconIndex)
{
    QMenu* m = GetQMenu();
    if (!m)
        return FALSE;
    // An id of 0 makes a separator even without MF_SEPARATOR. Of the caller's flags only
    // MF_BYPOSITION survives in that case.
    if (id == 0 || (flags & MF_SEPARATOR))
        flags = (flags & MF_BYPOSITION) | MF_SEPARATOR | MF_OWNERDRAW;
    else
        flags |= MF_OWNERDRAW;
    BOOL ok = FALSE;
    if (flags & MF_SEPARATOR)
        ok = CMenu::AppendMenu(MF_SEPARATOR);
    else
        ok = CMenu::AppendMenu(flags & ~(MF_OWNERDRAW | MF_POPUP), id, text);
    if (!ok)
        return FALSE;
    QAction* a = m->actions().back();
    CMenuExItemData* data = CreateItemData(a, flags, (flags & MF_SEPARATOR) ? 0 : id, text);
    data->m_bInUse = 0;
    if (icons && iconIndex >= 0) {
        data->SetIconStore(icons);
        data->m_nIconIndex = iconIndex;
        const CSize size = icons->GetIconSize();
        // The icon size only grows here: from 16 x 15, a store of 24 x 24 icons makes it 24 x 24,
        // and a smaller store added later leaves it there.
        SetIconSize(std::max(m_nIconWidth, size.cx), std::max(m_nIconHeight, size.cy));
    }
    AttachMenuExStyle(m);
    return TRUE;
}

// Does nothing when the action's data is null or belongs to another menu's list. The property is
// cleared before the erase frees the object.
void CMenuEx::TakeItemDataOf(QAction* action, bool)
{
    CMenuExItemData* data = DataOf(action);
    auto it = std::find_if(m_items.begin(), m_items.end(), [data](const auto& d) { return d.get() == data; });
    if (it != m_items.end()) {
        SetDataOf(action, nullptr);
        m_items.erase(it);
    }
}

BOOL CMenuEx::RemoveByPosition(int pos, bool deleteSubMenu)
{
    QMenu* m = GetQMenu();
    if (!m || pos < 0 || pos >= m->actions().size())
        return FALSE;
    QAction* a = m->actions()[pos];
    if (QMenu* sub = a->menu()) {
        auto it = std::find_if(m_subMenus.begin(), m_subMenus.end(), [sub](const auto& w) { return w->GetQMenu() == sub; });
        if (it != m_subMenus.end()) {
            if (!deleteSubMenu)   // the sub-menu and its wrapper stay alive for whoever holds them
                m_detached.push_back(std::move(*it));
            m_subMenus.erase(it);
        }
    }
    TakeItemDataOf(a, deleteSubMenu);
    return deleteSubMenu ? CMenu::DeleteMenu(static_cast<UINT>(pos), MF_BYPOSITION)
                         : CMenu::RemoveMenu(static_cast<UINT>(pos), MF_BYPOSITION);
}

BOOL CMenuEx::RemoveMenu(UINT idOrPos, UINT flags)
{
    if (flags & MF_BYPOSITION)
        return RemoveByPosition(static_cast<int>(idOrPos), false);
    int pos = -1;
    // The item may sit in a sub-menu, and its data is in that menu's list, so the removal runs on
    // the holder and not on this menu.
    if (CMenuEx* holder = FindCommand(idOrPos, &pos))
        return holder->RemoveByPosition(pos, false);
    return CMenu::RemoveMenu(idOrPos, flags);
}

BOOL CMenuEx::DeleteMenu(UINT idOrPos, UINT flags)
{
    if (flags & MF_BYPOSITION)
        return RemoveByPosition(static_cast<int>(idOrPos), true);
    int pos = -1;
    if (CMenuEx* holder = FindCommand(idOrPos, &pos))
        return holder->RemoveByPosition(pos, true);
    return CMenu::DeleteMenu(idOrPos, flags);
}

BOOL CMenuEx::ModifyMenu(UINT idOrPos, UINT flags, UINT_PTR newId, const QString& text)
{
    CMenuEx* holder = this;
    int pos = static_cast<int>(idOrPos);
    if (!(flags & MF_BYPOSITION)) {
        holder = FindCommand(idOrPos, &pos);
        if (!holder)
            return FALSE;
    }
    QMenu* m = holder->GetQMenu();
    if (!m || pos < 0 || pos >= m->actions().size())
        return FALSE;
    QAction* a = m->actions()[pos];
    CMenuExItemData* data = DataOf(a);
    // The qualified call is essential: ModifyMenu is virtual, and an unqualified call would come
    // back here without end. The position is passed because the search has already turned a
    // command id into one.
    const BOOL ok = holder->CMenu::ModifyMenu(static_cast<UINT>(pos), flags | MF_BYPOSITION, newId, text);
    if (ok && data) {
        data->m_nID = (flags & MF_SEPARATOR) ? 0 : newId;
        // The text is read back from the changed action, so the data matches what the item now
        // holds. Icon and style are not touched.
        data->m_strText = a->isSeparator() ? QString() : a->text();
        data->m_nFlags = (flags & ~MF_BYCOMMAND) | MF_OWNERDRAW;
    }
    if (ok && (flags & MF_POPUP))
        if (CMenuEx* sub = FromMenu(a->menu()))
            sub->m_hParentMenu = m;
    return ok;
}

// Changes every item with this id in the menu and its wrapped sub-menus, not just the first. The
// result stays TRUE when no item matches, so it does not tell whether the command exists. A null
// text keeps the current one, and null icons remove the icon.
BOOL CMenuEx::ModifyItemIcon(const QString* text, UINT id, CMenuExIcons* icons, int index)
{
    QMenu* m = GetQMenu();
    if (!m)
        return FALSE;
    BOOL ok = TRUE;
    for (QAction* a : m->actions()) {
        if (QMenu* sub = a->menu()) {
            if (CMenuEx* w = FromMenu(sub))
                ok = w->ModifyItemIcon(text, id, icons, index) && ok;
            continue;
        }
        if (a->isSeparator() || a->data().toUInt() != id)
            continue;
        CMenuExItemData* data = DataOf(a);
        if (!data)
            data = CreateItemData(a, ItemState(a) | MF_OWNERDRAW, id, a->text());
        if (text && *text != data->m_strText) {
            data->m_strText = *text;
            a->setText(*text);
        }
        data->SetIconStore(icons);
        data->m_nIconIndex = icons ? index : -1;
        if (icons) {
            const CSize size = icons->GetIconSize();
            SetIconSize(std::max(m_nIconWidth, size.cx), std::max(m_nIconHeight, size.cy));
        }
        data->m_nFlags = (data->m_nFlags | MF_OWNERDRAW) & ~MF_BYPOSITION;
        m->update();
    }
    return ok;
}

CMenuExIcons* CMenuEx::FindToolBarIcons(UINT toolbarId)
{
    // Stores are shared by toolbar resource among all menus. A store found here keeps the mask
    // colour of the menu that first loaded it, whatever this menu's own setting is.
    for (CMenuExIcons* store : GetMenuExHook().IconStores())
        if (store->IsSameResource(toolbarId))
            return store;
    auto store = std::make_unique<CMenuExIcons>();
    store->m_clrMask = m_clrTransparent;
    if (!store->LoadToolBar(toolbarId))
        return nullptr;
    GetMenuExHook().IconStores().push_back(store.get());
    // The hook's list holds plain pointers, so ownership is given up only after the store was
    // loaded and listed. On a failed load the unique pointer still frees it.
    return store.release();
}

BOOL CMenuEx::ApplyIconStore(CMenuExIcons* icons)
{
    if (!icons)
        return FALSE;
    const std::vector<UINT>& ids = icons->GetIds();
    BOOL ok = TRUE;
    // Commands take every third image index: entries 0, 1, 2 get 0, 3, 6. Running backwards lets
    // the first entry win for a repeated command: with ids 10, 20, 10 the command 10 gets index 6
    // first and then 0.
    for (int p = static_cast<int>(ids.size()) - 1; p >= 0; --p)
        ok = ModifyItemIcon(nullptr, ids[static_cast<size_t>(p)], icons, 3 * p) && ok;
    return ok;
}

BOOL CMenuEx::LoadToolBar(UINT toolbarId)
{
    CMenuExIcons* icons = FindToolBarIcons(toolbarId);
    if (!icons)
        return FALSE;
    ApplyIconStore(icons);
    return TRUE;
}

CMenuEx* CMenuEx::FindCommand(UINT_PTR id, int* position)
{
    QMenu* m = GetQMenu();
    if (position)
        *position = -1;
    if (!m)
        return nullptr;
    const auto actions = m->actions();
    for (int i = 0; i < actions.size(); ++i) {
        QAction* a = actions[i];
        // A sub-menu is searched before the item that opens it is compared, and only if it has a
        // CMenuEx wrapper. For a command at position 0 of the first sub-menu, the result is that
        // sub-menu's wrapper with position 0, not the outer menu.
        if (CMenuEx* sub = FromMenu(a->menu()))
            if (CMenuEx* found = sub->FindCommand(id, position))
                return found;
        // A sub-menu can be looked for too, by its pointer as the id. Separators are left out
        // because their id 0 would match a search for 0.
        if (ItemId(a) == id && !a->isSeparator()) {
            if (position)
                *position = i;
            return this;
        }
    }
    return nullptr;
}

CMenuExItemData* CMenuEx::FindItemData(UINT_PTR id)
{
    for (auto& d : m_items)
        if (d->m_nID == id)
            return d.get();
    int pos = -1;
    CMenuEx* holder = FindCommand(id, &pos);
    // If the holder is this menu, its list was already searched without success, so the item has
    // no entry with this id and the answer is null.
    return holder && holder != this ? holder->ItemDataAt(pos) : nullptr;
}

BOOL CMenuEx::SetItemId(UINT_PTR oldId, UINT_PTR newId)
{
    int pos = -1;
    CMenuEx* holder = FindCommand(oldId, &pos);
    if (!holder)
        return FALSE;
    QAction* a = holder->GetQMenu()->actions()[pos];
    // Both places must change together: FindCommand reads the id from the action, while
    // FindItemData and the conversion match on the stored one.
    if (CMenuExItemData* data = DataOf(a))
        data->m_nID = newId;
    a->setData(static_cast<UINT>(newId));
    return TRUE;
}

BOOL CMenuEx::SetPopup(BOOL popup)
{
    const BOOL old = m_bPopup;
    m_bPopup = popup;
    return old;
}

void CMenuEx::SetIconSize(int cx, int cy)
{
    m_nIconWidth = cx;
    m_nIconHeight = cy;
}

const CAcceleratorTable* CMenuEx::SetAccelerators(const CAcceleratorTable* table)
{
    const CAcceleratorTable* old = m_hAccel;
    m_hAccel = table;
    return old;
}

COLORREF CMenuEx::SetMaskColor(COLORREF colour)
{
    const COLORREF old = m_clrTransparent;
    m_clrTransparent = colour;
    return old;
}

// The value 0xFF000000 means that no colour was set; it is resolved at each call, so the result
// follows a change of the button face colour.
COLORREF CMenuEx::GetMaskColor() const { return m_clrTransparent == 0xFF000000 ? GetSysColor(COLOR_BTNFACE) : m_clrTransparent; }

BOOL CMenuEx::IsMenuBarItem(UINT_PTR id)
{
    if (FindItemData(id))
        return !m_hParentMenu && !m_bPopup;
    if (!m_hParentMenu)
        return !m_bPopup;
    // The id is unknown here and this menu has a parent, so the item can only be on the bar if
    // that parent is itself the bar: no popup and without a parent of its own.
    CMenuEx* parent = FromMenu(m_hParentMenu);
    return parent && !parent->m_bPopup && !parent->m_hParentMenu;
}

void CMenuEx::MeasureItem(MEASUREITEMSTRUCT* measure)
{
    CMenuTheme* theme = GetCurrentMenuTheme();
    if (!theme || !measure)
        return;
    // The item's own data tells where it is (an item opening a sub-menu has no command id to look for).
    auto* data = reinterpret_cast<CMenuExItemData*>(measure->itemData);
    // The pointer is only compared with the owned entries and never dereferenced here, so data of
    // another menu does no harm. Such an item, unless it counts as a bar item, is measured by the
    // parent's wrapper where there is one.
    const bool mine = data ? std::any_of(m_items.begin(), m_items.end(), [data](const auto& d) { return d.get() == data; })
                           : FindItemData(measure->itemID) != nullptr;
    const BOOL bar = mine ? (!m_hParentMenu && !m_bPopup) : IsMenuBarItem(measure->itemID);
    CMenuEx* on = this;
    if (m_hParentMenu && !bar && !mine)
        if (CMenuEx* parent = FromMenu(m_hParentMenu))
            on = parent;
    theme->m_pfnMeasureItem(*on, measure, bar);
}

void CMenuEx::DrawItem(DRAWITEMSTRUCT* draw)
{
    CMenuTheme* theme = GetCurrentMenuTheme();
    if (!theme || !draw)
        return;
    const BOOL bar = m_hParentMenu ? FALSE : !m_bPopup;
    theme->m_pfnDrawItem(*this, draw, bar);
}

void CMenuEx::DrawTitle(DRAWITEMSTRUCT* draw, BOOL menuBar)
{
    if (CMenuTheme* theme = GetCurrentMenuTheme())
        theme->m_pfnDrawTitle(*this, draw, menuBar);
}

BOOL CMenuEx::OnBeforePopup()
{
    m_bPopup = TRUE;
    ConvertToOwnerDrawn();
    if (GetOsVersionClass() == 7) {
        // The three ids are moved up by one while the popup is open and put back in OnAfterPopup.
        // IsSysCommandId ignores the low four bits, so the drawing still recognises 0xF121 as
        // 0xF120.
        SetItemId(SC_RESTORE, SC_RESTORE + 1);
        SetItemId(SC_CLOSE, SC_CLOSE + 1);
        SetItemId(SC_MINIMIZE, SC_MINIMIZE + 1);
    }
    return TRUE;
}

BOOL CMenuEx::OnAfterPopup()
{
    if (GetOsVersionClass() == 7) {
        SetItemId(SC_MINIMIZE + 1, SC_MINIMIZE);
        SetItemId(SC_RESTORE + 1, SC_RESTORE);
        if (SetItemId(SC_CLOSE + 1, SC_CLOSE) && m_hOwner)
            m_hOwner->update();
    }
    CMenuEx* parent = FromMenu(m_hParentMenu);
    if (!parent)
        return FALSE;
    // Balances the increment made in OnMenuExInitPopup; the check keeps the count from going below
    // zero when a close arrives without a counted opening.
    if (parent->m_nOpenPopups > 0)
        --parent->m_nOpenPopups;
    if (parent->m_bPopup)
        return FALSE;
    // Reached only when the parent is the menu bar. The count is forced to 0 before the repaint so
    // that no bar item counts as open any more.
    parent->m_nOpenPopups = 0;
    RepaintMenuBarsOf(parent);
    return TRUE;
}

LRESULT CMenuEx::FindMnemonic(QChar typed, UINT, QMenu*)
{
    QMenu* m = GetQMenu();
    if (!m)
        return MNC_IGNORE;
    const QString wanted = (QStringLiteral("&") + typed).toLower();
    // A different count means items were added or removed without the toolkit, so the data is
    // brought in step first; otherwise new items would have none and be passed over.
    if (static_cast<int>(m_items.size()) != m->actions().size())
        ConvertToOwnerDrawn();
    const auto actions = m->actions();
    for (int pos = 0; pos < actions.size(); ++pos) {
        const CMenuExItemData* data = DataOf(actions[pos]);
        // Both sides are lower case: typing O looks for "&o" and finds it in "&Open". The position
        // goes into the low word and MNC_EXECUTE into the high word, so position 3 gives 0x20003.
        if (data && data->GetString(m_hAccel).toLower().contains(wanted))
            return static_cast<LRESULT>(static_cast<DWORD>(pos) | (static_cast<DWORD>(MNC_EXECUTE) << 16));
    }
    return MNC_IGNORE;
}

void OnMenuExInitPopup(CWndBase* owner, CMenu* menu, UINT, BOOL)
{
    if (!menu || !menu->GetQMenu())
        return;
    QMenu* qmenu = menu->GetQMenu();
    CMenuExHook& hook = GetMenuExHook();
    hook.m_hMenuAboutToOpen = qmenu;
    CMenuEx* ex = CMenuEx::FromMenu(qmenu);
    if (ex) {
        ex->m_hOwner = owner ? owner->Widget() : nullptr;
        // Must run before the parent is asked for below, and before the window is taken over, so
        // that the menu is sized with up-to-date item data.
        ex->OnBeforePopup();
        if (CMenuEx* parent = CMenuEx::FromMenu(ex->GetParentMenu())) {
            // Only the first popup opened from the bar triggers the repaint; nested popups count
            // on their own parent, which is a popup itself.
            if (++parent->m_nOpenPopups == 1 && !parent->IsPopup()) {
                // The bar item is drawn open now; its place is known before the popup paints its border.
                StoreMenuBarItemRect(parent, qmenu);
                RepaintMenuBarsOf(parent);
            }
        }
    }
    // The menu window is the menu itself: it is taken over now, before Qt sizes it.
    hook.SubclassMenuWindow(qmenu, false);
}

bool IsSysCommandId(UINT_PTR id)
{
    // Clearing the low four bits makes a whole block of ids count as one command: 0xF15F becomes
    // 0xF150 and passes, while 0xF160 is outside the range.
    const UINT_PTR masked = id & 0xFFF0;
    return masked >= 0xF000 && masked <= 0xF150;
}
