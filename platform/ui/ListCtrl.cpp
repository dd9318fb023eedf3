#include "platform/ui/ListCtrl.h"

#include "platform/ui/KeyFilter.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeWidget>

#include <vector>

using vx::ui::detail::WindowLink;

namespace vx::ui::detail {

class ListViewWidget : public QTreeWidget {
public:
    explicit ListViewWidget(QWidget* parent, DWORD style) : QTreeWidget(parent)
    {
        setRootIsDecorated(false);
        setIndentation(0);
        setUniformRowHeights(true);
        setAllColumnsShowFocus(true);
        setSortingEnabled(false);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setSelectionBehavior(QAbstractItemView::SelectRows);
        setSelectionMode((style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
        setColumnCount(0);
        header()->setStretchLastSection(false);
        header()->setSectionsClickable(!(style & LVS_NOSORTHEADER));
        header()->setSectionsMovable(false);
        m_singleSel = (style & LVS_SINGLESEL) != 0;
        connect(this, &QTreeWidget::currentItemChanged, this, [this] { StateSignal(); });
    }

    void Connect(const std::shared_ptr<WindowLink>& link, int id)
    {
        m_link = link;
        m_id = id;
        connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { StateSignal(); });
        connect(header(), &QHeaderView::sectionClicked, this, [this](int column) {
            NMHEADER h;
            h.hdr = NMHDR{header(), static_cast<UINT_PTR>(m_id), HDN_ITEMCLICK};
            h.iItem = column;
            SendNotify(m_link, h.hdr);
        });
    }

    // Changes made inside a batch are reported once, when the outermost batch ends.
    struct Batch {
        explicit Batch(ListViewWidget* w) : m_w(w) { ++m_w->m_batch; }
        ~Batch()
        {
            if (--m_w->m_batch == 0 && m_w->m_dirty) {
                m_w->m_dirty = false;
                m_w->Flush();
            }
        }
        ListViewWidget* m_w;
    };
    // Changes made while quiet are not reported (rows being deleted, check boxes switched on or off).
    struct Quiet {
        explicit Quiet(ListViewWidget* w) : m_w(w) { ++m_w->m_quiet; }
        ~Quiet()
        {
            if (--m_w->m_quiet == 0)
                m_w->Snapshot();
        }
        ListViewWidget* m_w;
    };

    UINT StateOf(QTreeWidgetItem* item) const
    {
        UINT s = 0;
        if (item->isSelected())
            s |= LVIS_SELECTED;
        if (item == currentItem())
            s |= LVIS_FOCUSED;
        if (m_checkBoxes)
            s |= INDEXTOSTATEIMAGEMASK(item->checkState(0) == Qt::Checked ? 2 : 1);
        return s;
    }

    void StateSignal()
    {
        if (m_quiet)
            return;
        if (m_batch)
            m_dirty = true;
        else
            Flush();
    }

    void Snapshot()
    {
        for (int i = 0; i < topLevelItemCount(); ++i)
            topLevelItem(i)->setData(0, kStateRole, StateOf(topLevelItem(i)));
    }

    // Reports every item whose state differs from the last one reported: items that lost their state first.
    void Flush()
    {
        if (m_quiet)
            return;
        struct Change {
            int item;
            UINT oldState, newState;
            LPARAM data;
        };
        std::vector<Change> lost, other;
        for (int i = 0; i < topLevelItemCount(); ++i) {
            QTreeWidgetItem* it = topLevelItem(i);
            const UINT now = StateOf(it);
            const UINT before = it->data(0, kStateRole).toUInt();
            if (now == before)
                continue;
            it->setData(0, kStateRole, now);
            const Change c{i, before, now, static_cast<LPARAM>(it->data(0, Qt::UserRole).toULongLong())};
            ((now & ~LVIS_STATEIMAGEMASK) == 0 && (before & ~LVIS_STATEIMAGEMASK) != 0 ? lost : other).push_back(c);
        }
        lost.insert(lost.end(), other.begin(), other.end());
        for (const Change& c : lost) {
            NMLISTVIEW nm;
            nm.hdr = NMHDR{this, static_cast<UINT_PTR>(m_id), LVN_ITEMCHANGED};
            nm.iItem = c.item;
            nm.uOldState = c.oldState;
            nm.uNewState = c.newState;
            nm.uChanged = LVIF_STATE;
            nm.lParam = c.data;
            SendNotify(m_link, nm.hdr);
        }
    }

    QPoint ViewportOffset() const { return viewport()->geometry().topLeft(); }

    QRect CheckRect(const QModelIndex& index) const
    {
        QStyleOptionViewItem opt;
        initViewItemOption(&opt);
        opt.rect = visualRect(index);
        opt.index = index;
        opt.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
        opt.text = index.data().toString();
        return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, this);
    }

    // `pt` in the list's client coordinates.
    LVHITTESTINFO HitAt(const QPoint& pt) const
    {
        LVHITTESTINFO info;
        info.pt = POINT{pt.x(), pt.y()};
        const QPoint vp = pt - ViewportOffset();
        const QModelIndex index = viewport()->rect().contains(vp) ? indexAt(vp) : QModelIndex();
        if (!index.isValid()) {
            info.flags = LVHT_NOWHERE;
            return info;
        }
        info.iItem = index.row();
        info.iSubItem = index.column();
        info.flags = LVHT_ONITEMLABEL;
        if (m_checkBoxes) {
            const QModelIndex first = index.siblingAtColumn(0);
            if (CheckRect(first).contains(vp))
                info.flags = LVHT_ONITEMSTATEICON;
        }
        return info;
    }

    void SetCheck(QTreeWidgetItem* item, bool check)
    {
        Batch batch(this);
        item->setCheckState(0, check ? Qt::Checked : Qt::Unchecked);
        StateSignal();
    }

    void SetCheckBoxes(bool on)
    {
        Quiet quiet(this);
        m_checkBoxes = on;
        for (int i = 0; i < topLevelItemCount(); ++i) {
            if (on)
                topLevelItem(i)->setCheckState(0, Qt::Unchecked);
            else
                topLevelItem(i)->setData(0, Qt::CheckStateRole, QVariant());
        }
    }

    QTreeWidgetItem* NewItem(const QString& text)
    {
        auto* item = new QTreeWidgetItem;
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);   // check boxes change only through NM_CLICK
        item->setText(0, text);
        item->setData(0, Qt::TextAlignmentRole, Alignment(0));
        item->setData(0, Qt::UserRole, QVariant::fromValue<qulonglong>(0));
        if (m_checkBoxes)
            item->setCheckState(0, Qt::Unchecked);
        item->setData(0, kStateRole, 0u);
        return item;
    }

    int Alignment(int column) const
    {
        const int fmt = column < static_cast<int>(m_formats.size()) ? m_formats[column] : LVCFMT_LEFT;
        const Qt::Alignment h = fmt == LVCFMT_RIGHT ? Qt::AlignRight : fmt == LVCFMT_CENTER ? Qt::AlignHCenter : Qt::AlignLeft;
        return static_cast<int>(h | Qt::AlignVCenter);
    }

    static constexpr int kStateRole = Qt::UserRole + 1;

    std::shared_ptr<WindowLink> m_link;
    int m_id = 0;
    bool m_singleSel = false;
    bool m_checkBoxes = false;
    DWORD m_exStyle = 0;
    std::vector<int> m_formats;
    COLORREF m_bk = RGB(255, 255, 255), m_text = RGB(0, 0, 0), m_textBk = RGB(255, 255, 255);
    int m_batch = 0;
    int m_quiet = 0;
    bool m_dirty = false;
    int m_pressItem = -1;
    bool m_pressOnCheck = false;

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        const LVHITTESTINFO hit = HitAt(e->position().toPoint() + ViewportOffset());
        m_pressItem = hit.iItem;
        m_pressOnCheck = e->button() == Qt::LeftButton && (hit.flags & LVHT_ONITEMSTATEICON);
        Batch batch(this);
        QTreeWidget::mousePressEvent(e);
    }

    void mouseReleaseEvent(QMouseEvent* e) override
    {
        {
            Batch batch(this);
            QTreeWidget::mouseReleaseEvent(e);
        }
        const QPoint client = e->position().toPoint() + ViewportOffset();
        const LVHITTESTINFO hit = HitAt(client);
        if (e->button() == Qt::LeftButton || e->button() == Qt::RightButton) {
            NMITEMACTIVATE nm;
            nm.hdr = NMHDR{this, static_cast<UINT_PTR>(m_id), e->button() == Qt::LeftButton ? NM_CLICK : NM_RCLICK};
            nm.iItem = hit.iItem;
            nm.iSubItem = hit.iSubItem;
            nm.ptAction = POINT{client.x(), client.y()};
            const bool onCheck = m_pressOnCheck && hit.iItem == m_pressItem && (hit.flags & LVHT_ONITEMSTATEICON);
            QPointer<ListViewWidget> self(this);
            const LRESULT answer = SendNotify(m_link, nm.hdr);
            if (self && onCheck && answer == 0 && hit.iItem < topLevelItemCount()) {
                QTreeWidgetItem* item = topLevelItem(hit.iItem);
                SetCheck(item, item->checkState(0) != Qt::Checked);
            }
        }
        m_pressItem = -1;
        m_pressOnCheck = false;
    }

    void mouseDoubleClickEvent(QMouseEvent* e) override
    {
        {
            Batch batch(this);
            QTreeWidget::mouseDoubleClickEvent(e);
        }
        if (e->button() != Qt::LeftButton)
            return;
        const QPoint client = e->position().toPoint() + ViewportOffset();
        const LVHITTESTINFO hit = HitAt(client);
        NMITEMACTIVATE nm;
        nm.hdr = NMHDR{this, static_cast<UINT_PTR>(m_id), NM_DBLCLK};
        nm.iItem = hit.iItem;
        nm.iSubItem = hit.iSubItem;
        nm.ptAction = POINT{client.x(), client.y()};
        SendNotify(m_link, nm.hdr);
    }

    void keyPressEvent(QKeyEvent* e) override
    {
        NMLVKEYDOWN nm;
        nm.hdr = NMHDR{this, static_cast<UINT_PTR>(m_id), LVN_KEYDOWN};
        nm.wVKey = static_cast<WORD>(vx::ui::VirtualKeyFromQt(e->key()));
        QPointer<ListViewWidget> self(this);
        const LRESULT answer = SendNotify(m_link, nm.hdr);
        if (!self)
            return;
        if (e->key() == Qt::Key_Space && m_checkBoxes) {
            if (answer == 0 && currentItem())
                SetCheck(currentItem(), currentItem()->checkState(0) != Qt::Checked);
            return;
        }
        Batch batch(this);
        QTreeWidget::keyPressEvent(e);
    }
};

QWidget* MakeListView(QWidget* parent, DWORD style) { return new ListViewWidget(parent, style); }

void ConnectListView(QWidget* list, const std::shared_ptr<WindowLink>& link, int id)
{
    if (auto* l = dynamic_cast<ListViewWidget*>(list))
        l->Connect(link, id);
}

} // namespace vx::ui::detail

using vx::ui::detail::ListViewWidget;

namespace {
QColor Colour(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
} // namespace

ListViewWidget* CListCtrl::L() const { return dynamic_cast<ListViewWidget*>(m_w.data()); }

int CListCtrl::InsertColumn(int column, const QString& heading, int format, int width)
{
    ListViewWidget* l = L();
    if (!l || column < 0)
        return -1;
    const int n = l->columnCount();
    const int at = std::min(column, n);
    l->setColumnCount(n + 1);
    l->m_formats.insert(l->m_formats.begin() + std::min<size_t>(at, l->m_formats.size()), format);
    QTreeWidgetItem* head = l->headerItem();
    for (int c = n; c > at; --c) {   // shift the later columns one place to the right
        head->setText(c, head->text(c - 1));
        l->setColumnWidth(c, l->columnWidth(c - 1));
        for (int i = 0; i < l->topLevelItemCount(); ++i)
            l->topLevelItem(i)->setText(c, l->topLevelItem(i)->text(c - 1));
    }
    head->setText(at, heading);
    head->setData(at, Qt::TextAlignmentRole, l->Alignment(at));
    for (int i = 0; i < l->topLevelItemCount(); ++i) {
        l->topLevelItem(i)->setText(at, QString());
        l->topLevelItem(i)->setData(at, Qt::TextAlignmentRole, l->Alignment(at));
    }
    if (width >= 0)
        l->setColumnWidth(at, width);
    return at;
}

BOOL CListCtrl::DeleteColumn(int column)
{
    ListViewWidget* l = L();
    if (!l || column < 0 || column >= l->columnCount())
        return FALSE;
    const int n = l->columnCount();
    QTreeWidgetItem* head = l->headerItem();
    for (int c = column; c + 1 < n; ++c) {
        head->setText(c, head->text(c + 1));
        l->setColumnWidth(c, l->columnWidth(c + 1));
        for (int i = 0; i < l->topLevelItemCount(); ++i)
            l->topLevelItem(i)->setText(c, l->topLevelItem(i)->text(c + 1));
    }
    if (column < static_cast<int>(l->m_formats.size()))
        l->m_formats.erase(l->m_formats.begin() + column);
    l->setColumnCount(n - 1);
    return TRUE;
}

int CListCtrl::GetColumnCount() const { ListViewWidget* l = L(); return l ? l->columnCount() : 0; }

int CListCtrl::GetColumnWidth(int column) const
{
    ListViewWidget* l = L();
    return l && column >= 0 && column < l->columnCount() ? l->columnWidth(column) : 0;
}

BOOL CListCtrl::SetColumnWidth(int column, int width)
{
    ListViewWidget* l = L();
    if (!l || column < 0 || column >= l->columnCount())
        return FALSE;
    l->setColumnWidth(column, width);
    return TRUE;
}

int CListCtrl::InsertItem(int item, const QString& text)
{
    ListViewWidget* l = L();
    if (!l)
        return -1;
    const int at = std::clamp(item, 0, l->topLevelItemCount());
    ListViewWidget::Quiet quiet(l);
    l->insertTopLevelItem(at, l->NewItem(text));
    return at;
}

BOOL CListCtrl::SetItemText(int item, int subItem, const QString& text)
{
    ListViewWidget* l = L();
    if (!l || item < 0 || item >= l->topLevelItemCount() || subItem < 0 || subItem >= std::max(1, l->columnCount()))
        return FALSE;
    QTreeWidgetItem* it = l->topLevelItem(item);
    it->setText(subItem, text);
    it->setData(subItem, Qt::TextAlignmentRole, l->Alignment(subItem));
    return TRUE;
}

QString CListCtrl::GetItemText(int item, int subItem) const
{
    ListViewWidget* l = L();
    if (!l || item < 0 || item >= l->topLevelItemCount())
        return QString();
    return l->topLevelItem(item)->text(subItem);
}

BOOL CListCtrl::SetItemData(int item, DWORD_PTR data)
{
    ListViewWidget* l = L();
    if (!l || item < 0 || item >= l->topLevelItemCount())
        return FALSE;
    l->topLevelItem(item)->setData(0, Qt::UserRole, QVariant::fromValue<qulonglong>(data));
    return TRUE;
}

DWORD_PTR CListCtrl::GetItemData(int item) const
{
    ListViewWidget* l = L();
    if (!l || item < 0 || item >= l->topLevelItemCount())
        return 0;
    return static_cast<DWORD_PTR>(l->topLevelItem(item)->data(0, Qt::UserRole).toULongLong());
}

BOOL CListCtrl::DeleteItem(int item)
{
    ListViewWidget* l = L();
    if (!l || item < 0 || item >= l->topLevelItemCount())
        return FALSE;
    ListViewWidget::Quiet quiet(l);
    delete l->takeTopLevelItem(item);
    return TRUE;
}

BOOL CListCtrl::DeleteAllItems()
{
    ListViewWidget* l = L();
    if (!l)
        return FALSE;
    ListViewWidget::Quiet quiet(l);
    l->clear();
    return TRUE;
}

int CListCtrl::GetItemCount() const { ListViewWidget* l = L(); return l ? l->topLevelItemCount() : 0; }

int CListCtrl::GetNextItem(int start, UINT flags) const
{
    ListViewWidget* l = L();
    if (!l)
        return -1;
    for (int i = std::max(start + 1, 0); i < l->topLevelItemCount(); ++i) {
        QTreeWidgetItem* it = l->topLevelItem(i);
        if ((flags & LVNI_SELECTED) && !it->isSelected())
            continue;
        if ((flags & LVNI_FOCUSED) && it != l->currentItem())
            continue;
        return i;
    }
    return -1;
}

UINT CListCtrl::GetSelectedCount() const
{
    ListViewWidget* l = L();
    return l ? static_cast<UINT>(l->selectedItems().size()) : 0;
}

BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask)
{
    ListViewWidget* l = L();
    if (!l || item >= l->topLevelItemCount())
        return FALSE;
    ListViewWidget::Batch batch(l);
    const int first = item < 0 ? 0 : item;
    const int last = item < 0 ? l->topLevelItemCount() - 1 : item;
    for (int i = first; i <= last; ++i) {
        QTreeWidgetItem* it = l->topLevelItem(i);
        if (mask & LVIS_SELECTED) {
            const bool select = (state & LVIS_SELECTED) != 0;
            if (select && l->m_singleSel)
                l->clearSelection();
            it->setSelected(select);
        }
        if (mask & LVIS_FOCUSED) {
            if (state & LVIS_FOCUSED)
                l->setCurrentItem(it, 0, QItemSelectionModel::NoUpdate);
            else if (l->currentItem() == it)
                l->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        }
        if ((mask & LVIS_STATEIMAGEMASK) && l->m_checkBoxes)
            l->SetCheck(it, (state & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2));
    }
    l->StateSignal();
    return TRUE;
}

UINT CListCtrl::GetItemState(int item, UINT mask) const
{
    ListViewWidget* l = L();
    if (!l || item < 0 || item >= l->topLevelItemCount())
        return 0;
    return l->StateOf(l->topLevelItem(item)) & mask;
}

BOOL CListCtrl::EnsureVisible(int item, BOOL)
{
    ListViewWidget* l = L();
    if (!l || item < 0 || item >= l->topLevelItemCount())
        return FALSE;
    l->scrollToItem(l->topLevelItem(item));
    return TRUE;
}

BOOL CListCtrl::SetCheck(int item, BOOL check)
{
    ListViewWidget* l = L();
    if (!l || !l->m_checkBoxes || item < 0 || item >= l->topLevelItemCount())
        return FALSE;
    l->SetCheck(l->topLevelItem(item), check != FALSE);
    return TRUE;
}

BOOL CListCtrl::GetCheck(int item) const
{
    ListViewWidget* l = L();
    if (!l || !l->m_checkBoxes || item < 0 || item >= l->topLevelItemCount())
        return FALSE;
    return l->topLevelItem(item)->checkState(0) == Qt::Checked ? TRUE : FALSE;
}

DWORD CListCtrl::SetExtendedStyle(DWORD exStyle)
{
    ListViewWidget* l = L();
    if (!l)
        return 0;
    const DWORD old = l->m_exStyle;
    l->m_exStyle = exStyle;
    const bool boxes = (exStyle & LVS_EX_CHECKBOXES) != 0;
    if (boxes != l->m_checkBoxes)
        l->SetCheckBoxes(boxes);
    return old;
}

DWORD CListCtrl::GetExtendedStyle() const { ListViewWidget* l = L(); return l ? l->m_exStyle : 0; }

BOOL CListCtrl::SetBkColor(COLORREF colour)
{
    ListViewWidget* l = L();
    if (!l)
        return FALSE;
    l->m_bk = colour;
    QPalette p = l->palette();
    p.setColor(QPalette::Base, Colour(colour));
    p.setColor(QPalette::Window, Colour(colour));
    p.setColor(QPalette::AlternateBase, Colour(colour));
    l->setPalette(p);
    return TRUE;
}

BOOL CListCtrl::SetTextColor(COLORREF colour)
{
    ListViewWidget* l = L();
    if (!l)
        return FALSE;
    l->m_text = colour;
    QPalette p = l->palette();
    p.setColor(QPalette::Text, Colour(colour));
    l->setPalette(p);
    return TRUE;
}

BOOL CListCtrl::SetTextBkColor(COLORREF colour)
{
    ListViewWidget* l = L();
    if (!l)
        return FALSE;
    l->m_textBk = colour;   // rows are drawn on the list's background; the text background follows it
    return TRUE;
}

COLORREF CListCtrl::GetBkColor() const { ListViewWidget* l = L(); return l ? l->m_bk : 0; }
COLORREF CListCtrl::GetTextColor() const { ListViewWidget* l = L(); return l ? l->m_text : 0; }
COLORREF CListCtrl::GetTextBkColor() const { ListViewWidget* l = L(); return l ? l->m_textBk : 0; }

int CListCtrl::HitTest(LVHITTESTINFO* info) const
{
    ListViewWidget* l = L();
    if (!info)
        return -1;
    if (!l) {
        info->flags = LVHT_NOWHERE;
        info->iItem = -1;
        return -1;
    }
    const POINT pt = info->pt;
    *info = l->HitAt(QPoint(pt.x, pt.y));
    return info->iItem;
}

int CListCtrl::HitTest(const POINT& pt, UINT* flags) const
{
    LVHITTESTINFO info;
    info.pt = pt;
    const int item = HitTest(&info);
    if (flags)
        *flags = info.flags;
    return item;
}
