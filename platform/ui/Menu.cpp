#include "platform/ui/Menu.h"

#include "platform/UiService.h"
#include "resources/Resources.h"
#include "platform/ui/WndBase.h"

#include <QAction>
#include <QMenu>

#include <vector>

namespace {

constexpr UINT kNoItem = 0xFFFFFFFFu;

UINT CommandOf(const QAction* a)
{
    return a && !a->isSeparator() && !a->menu() ? a->data().toUInt() : 0;
}

QAction* FindCommand(QMenu* menu, UINT id, QMenu** owner)
{
    for (QAction* a : menu->actions()) {
        if (a->menu()) {
            if (QAction* found = FindCommand(a->menu(), id, owner))
                return found;
        } else if (!a->isSeparator() && a->data().toUInt() == id) {
            if (owner)
                *owner = menu;
            return a;
        }
    }
    return nullptr;
}

void Describe(const QMenu* menu, const QString& indent, QStringList& out)
{
    for (const QAction* a : menu->actions()) {
        if (a->isSeparator()) {
            out << indent + QStringLiteral("-");
        } else if (a->menu()) {
            out << indent + a->text() + QStringLiteral(" >");
            Describe(a->menu(), indent + QStringLiteral("  "), out);
        } else {
            QString line = indent + QString::number(a->data().toUInt()) + u' ' + a->text();
            if (a->isChecked())
                line += QStringLiteral(" [checked]");
            if (!a->isEnabled())
                line += QStringLiteral(" [grayed]");
            out << line;
        }
    }
}

// A command item's check and enable state from MF_ flags.
void ApplyItemFlags(QAction* a, UINT flags)
{
    a->setCheckable(true);
    a->setChecked((flags & MF_CHECKED) != 0);
    a->setEnabled(!(flags & (MF_GRAYED | MF_DISABLED)));
}

vx::ui::Answer RealTrack(QWidget*, const vx::ui::Interaction& in)
{
    vx::ui::Answer answer;
    answer.code = 0;
    auto* menu = qobject_cast<QMenu*>(in.window);
    const QStringList xy = in.text.split(u',');
    if (!menu || xy.size() != 2)
        return answer;
    if (QAction* chosen = menu->exec(QPoint(xy[0].toInt(), xy[1].toInt())))
        answer.code = static_cast<int>(CommandOf(chosen));
    return answer;
}

} // namespace

CMenu::CMenu() = default;

CMenu::~CMenu() { DestroyMenu(); }

QMenu* CMenu::GetQMenu() const { return m_menu.data(); }

BOOL CMenu::CreatePopupMenu()
{
    DestroyMenu();
    m_menu = new QMenu;
    m_owned = true;
    return TRUE;
}

BOOL CMenu::CreateMenu() { return CreatePopupMenu(); }

BOOL CMenu::DestroyMenu()
{
    m_subMenus.clear();
    if (m_owned && m_menu)
        delete m_menu.data();
    m_menu = nullptr;
    m_owned = false;
    return TRUE;
}

BOOL CMenu::LoadMenu(UINT id)
{
    const vx::res::MenuTemplate* t = vx::res::FindMenuTemplate(id);
    if (!t)
        return FALSE;
    CreatePopupMenu();
    std::vector<QMenu*> levels{m_menu};
    for (const vx::res::MenuItem& item : t->items) {
        if (item.depth < 0 || item.depth >= static_cast<int>(levels.size()))
            continue;   // an item deeper than any open sub-menu has no place
        levels.resize(static_cast<size_t>(item.depth) + 1);
        QMenu* into = levels.back();
        const QString text = item.text ? QString::fromUtf16(item.text) : QString();
        if (item.flags & MF_POPUP) {
            auto* sub = new QMenu(text, into);
            QAction* a = into->addMenu(sub);
            a->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
            levels.push_back(sub);
        } else if (item.flags & MF_SEPARATOR) {
            into->addSeparator();
        } else {
            QAction* a = into->addAction(text);
            a->setData(item.id);
            ApplyItemFlags(a, item.flags);
        }
    }
    return TRUE;
}

CMenu* CMenu::GetSubMenu(int pos) const
{
    if (!m_menu || pos < 0 || pos >= m_menu->actions().size())
        return nullptr;
    QMenu* sub = m_menu->actions()[pos]->menu();
    if (!sub)
        return nullptr;
    std::unique_ptr<CMenu>& wrapper = m_subMenus[sub];
    if (!wrapper) {
        wrapper = std::make_unique<CMenu>();
        wrapper->m_menu = sub;
    }
    return wrapper.get();
}

int CMenu::GetMenuItemCount() const { return m_menu ? static_cast<int>(m_menu->actions().size()) : -1; }

UINT CMenu::GetMenuItemID(int pos) const
{
    if (!m_menu || pos < 0 || pos >= m_menu->actions().size())
        return 0;
    QAction* a = m_menu->actions()[pos];
    return a->menu() ? kNoItem : CommandOf(a);
}

QAction* CMenu::FindItem(UINT idOrPos, UINT flags, QMenu** owner) const
{
    if (!m_menu)
        return nullptr;
    if (flags & MF_BYPOSITION) {
        const auto actions = m_menu->actions();
        if (idOrPos >= static_cast<UINT>(actions.size()))
            return nullptr;
        if (owner)
            *owner = m_menu;
        return actions[static_cast<int>(idOrPos)];
    }
    return FindCommand(m_menu, idOrPos, owner);
}

UINT CMenu::CheckMenuItem(UINT idOrPos, UINT flags)
{
    QAction* a = FindItem(idOrPos, flags);
    if (!a)
        return kNoItem;
    const UINT before = a->isChecked() ? MF_CHECKED : MF_UNCHECKED;
    a->setCheckable(true);
    a->setChecked((flags & MF_CHECKED) != 0);
    return before;
}

UINT CMenu::EnableMenuItem(UINT idOrPos, UINT flags)
{
    QAction* a = FindItem(idOrPos, flags);
    if (!a)
        return kNoItem;
    const UINT before = a->isEnabled() ? MF_ENABLED : MF_GRAYED;
    a->setEnabled(!(flags & (MF_GRAYED | MF_DISABLED)));
    return before;
}

UINT CMenu::GetMenuState(UINT idOrPos, UINT flags) const
{
    QAction* a = FindItem(idOrPos, flags);
    if (!a)
        return kNoItem;
    UINT state = 0;
    if (a->isSeparator())
        state |= MF_SEPARATOR;
    if (a->menu())
        state |= MF_POPUP;
    if (a->isChecked())
        state |= MF_CHECKED;
    if (!a->isEnabled())
        state |= MF_GRAYED;
    return state;
}

int CMenu::GetMenuString(UINT idOrPos, QString& text, UINT flags) const
{
    QAction* a = FindItem(idOrPos, flags);
    text = a ? a->text() : QString();
    return static_cast<int>(text.size());
}

BOOL CMenu::ModifyMenu(UINT idOrPos, UINT flags, UINT_PTR newId, const QString& text)
{
    QAction* a = FindItem(idOrPos, flags);
    if (!a)
        return FALSE;
    if (flags & MF_SEPARATOR) {
        a->setSeparator(true);
        return TRUE;
    }
    a->setText(text);
    if (!a->menu())
        a->setData(static_cast<UINT>(newId));
    ApplyItemFlags(a, flags);
    return TRUE;
}

BOOL CMenu::RemoveMenu(UINT idOrPos, UINT flags) { return TakeItem(idOrPos, flags, false); }
BOOL CMenu::DeleteMenu(UINT idOrPos, UINT flags) { return TakeItem(idOrPos, flags, true); }

BOOL CMenu::TakeItem(UINT idOrPos, UINT flags, bool destroySubMenu)
{
    QMenu* owner = nullptr;
    QAction* a = FindItem(idOrPos, flags, &owner);
    if (!a || !owner)
        return FALSE;
    owner->removeAction(a);
    if (QMenu* sub = a->menu()) {   // a sub-menu's item belongs to the sub-menu itself
        if (destroySubMenu) {
            m_subMenus.erase(sub);
            delete sub;
        }
    } else if (a->parent() == owner) {
        delete a;
    }
    return TRUE;
}

QAction* CMenu::MakeItem(UINT flags, UINT_PTR id, const QString& text)
{
    auto* a = new QAction(text, m_menu);
    if (flags & MF_SEPARATOR) {
        a->setSeparator(true);
        return a;
    }
    a->setData(static_cast<UINT>(id));
    ApplyItemFlags(a, flags);
    return a;
}

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, const QString& text)
{
    if (!m_menu)
        return FALSE;
    m_menu->addAction(MakeItem(flags, id, text));
    return TRUE;
}

BOOL CMenu::AppendMenu(UINT flags, CMenu* popup, const QString& text)
{
    if (!m_menu || !popup || !popup->m_menu || !(flags & MF_POPUP))
        return FALSE;
    QMenu* sub = popup->m_menu;
    sub->setParent(m_menu, sub->windowFlags());
    sub->setTitle(text);
    m_menu->addMenu(sub);
    popup->m_owned = false;   // this menu owns it now
    return TRUE;
}

BOOL CMenu::InsertMenu(UINT pos, UINT flags, UINT_PTR id, const QString& text)
{
    if (!m_menu)
        return FALSE;
    QMenu* owner = m_menu;
    QAction* before = FindItem(pos, flags, &owner);
    if (!before && (flags & MF_BYPOSITION) == 0)
        return FALSE;
    QAction* a = MakeItem(flags, id, text);
    a->setParent(owner);
    owner->insertAction(before, a);   // no item at that position: at the end
    return TRUE;
}

QStringList CMenu::DescribeItems() const
{
    QStringList out;
    if (m_menu)
        Describe(m_menu, QString(), out);
    return out;
}

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWndBase* owner, const RECT*)
{
    if (!m_menu)
        return FALSE;
    vx::ui::Interaction in;
    in.kind = vx::ui::Interaction::Kind::PopupMenu;
    in.text = QStringLiteral("%1,%2").arg(x).arg(y);
    in.window = m_menu;
    in.items = DescribeItems();
    const vx::ui::Answer answer = vx::ui::Run(in, &RealTrack, owner ? owner->Widget() : nullptr);
    // Only an enabled command of this menu can be chosen.
    UINT chosen = answer.code > 0 ? static_cast<UINT>(answer.code) : 0;
    if (chosen) {
        QAction* a = FindItem(chosen, MF_BYCOMMAND);
        for (QObject* p = a; a && p; p = p->parent())
            if (auto* m = qobject_cast<QMenu*>(p); m && !m->menuAction()->isEnabled() && m != m_menu)
                a = nullptr;   // inside a greyed sub-menu
        if (!a || !a->isEnabled())
            chosen = 0;
    }
    if (flags & TPM_RETURNCMD)
        return static_cast<BOOL>(chosen);
    if (!chosen)
        return FALSE;
    if (owner)
        owner->PostMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(chosen), 0), 0);
    return TRUE;
}
