/*
 * Implements a report-style list on QTreeWidget, with rows as top-level items and CListCtrl
 * calling into the ListViewWidget that L() finds. Each row keeps its selection flag, item data and
 * last reported state. Changes mark rows as touched; Flush later compares their state with the
 * reported one and sends LVN_ITEMCHANGED for the differences. Selection set by code reaches Qt's
 * selection model afterwards, by timer or before painting and input. Clicks, keys and row colours
 * go to the owner through SendNotify, and handlers hold a QPointer in case the owner destroys the
 * list meanwhile.
 */
#include "platform/ui/ListCtrl.h"

#include "platform/ui/KeyFilter.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeWidget>

#include "platform/ui/ImageList.h"

#include <algorithm>
#include <utility>

#include <vector>

using vx::ui::detail::WindowLink;

namespace vx::ui::detail {

class ListViewWidget;

// One row. Its item data and the state last reported to the owner live in the row itself, so that they move with
// it when rows are inserted, deleted or sorted; texts, check state and selection are Qt's.
class ListItem : public QTreeWidgetItem {
public:
    ListItem() : QTreeWidgetItem(QTreeWidgetItem::UserType) {}
    QVariant data(int column, int role) const override;
    DWORD_PTR itemData = 0;
    UINT reported = 0;   // the state (selection, focus, check image) the owner last heard of
    // Index into the list's small images; a negative value shows none.
    int image = -1;
    bool selected = false;   // the row's selection (see ListViewWidget::SetSelected)
};

// The style draws a check box's frame in a shade of the window colour and fills it with the base colour: on a list
// whose colours are both dark (the study list's black) an unchecked box would not show. The box's frame takes the
// rows' text colour instead.
class CheckBoxDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // The change is made in the option for one cell, so the widget's palette stays as it is
        // and cells without a check box keep their Window colour.
        if (option->features & QStyleOptionViewItem::HasCheckIndicator)
            option->palette.setColor(QPalette::Window, option->palette.color(QPalette::Text));
    }
};

// The selection exists twice: as a flag in each row, which the code here reads, and in Qt's
// selection model, which painting and input use. User changes flow from the model to the flags,
// code changes from the flags to the model. m_syncing marks changes to the model that must not
// flow back.
class ListViewWidget : public QTreeWidget {
public:
    explicit ListViewWidget(QWidget* parent, DWORD style) : QTreeWidget(parent)
    {
        setItemDelegate(new CheckBoxDelegate(this));
        setRootIsDecorated(false);
        setIndentation(0);
        setUniformRowHeights(true);
        setAllColumnsShowFocus(true);
        // Rows keep the order the owner gave them until SortItems is called; a header click
        // reaches the owner as a notification and moves nothing by itself.
        setSortingEnabled(false);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setSelectionBehavior(QAbstractItemView::SelectRows);
        setSelectionMode((style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
        // QTreeWidget starts with one column; here InsertColumn adds the first.
        setColumnCount(0);
        header()->setStretchLastSection(false);
        header()->setSectionsClickable(!(style & LVS_NOSORTHEADER));
        header()->setSectionsMovable(false);
        m_singleSel = (style & LVS_SINGLESEL) != 0;
        // Focus is not stored in the rows. StateOf compares with currentItem(), so a move of the
        // focus changes two rows and both are touched; either may be null.
        connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* now, QTreeWidgetItem* before) {
            Touch(now);
            Touch(before);
            StateSignal();
        });
        // The user's selections (mouse, keyboard) come through Qt's selection model.
        connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this](const QItemSelection& selected, const QItemSelection& deselected) {
                    // The model is being brought in line with the row flags, or rows are being
                    // removed; neither is a choice by the user.
                    if (m_syncing)
                        return;
                    // Qt's model already holds this selection, so fromCode is false and no sync
                    // back is scheduled.
                    for (const QItemSelection* sel : {&deselected, &selected})
                        for (const QItemSelectionRange& range : *sel)
                            for (int row = range.top(); row <= range.bottom(); ++row)
                                if (ListItem* it = Row(row))
                                    SetSelected(it, sel == &selected, false);
                    StateSignal();
                });
    }

    // The selection is kept in the rows themselves and reported from there; Qt's selection model, which grows slow
    // with many separate selected rows, follows code's changes once, when the list next paints or takes input.
    void SetSelected(ListItem* it, bool on, bool fromCode = true)
    {
        if (it->selected == on)
            return;
        it->selected = on;
        m_selectedCount += on ? 1 : -1;
        Touch(it);
        // One timer serves all changes made before it fires. It is bound to this widget, so it is
        // dropped if the widget goes away first.
        if (fromCode && !m_syncPending) {
            m_syncPending = true;
            QTimer::singleShot(0, this, [this] { SyncSelection(); });
        }
    }

    void SyncSelection()
    {
        // The timer, a paint and an input event all lead here; whichever comes later finds nothing
        // pending and returns.
        if (!m_syncPending)
            return;
        m_syncPending = false;
        QItemSelection selection;
        const int n = topLevelItemCount();
        const int lastColumn = std::max(0, columnCount() - 1);
        for (int row = 0; row < n;) {
            if (!Row(row)->selected) {
                ++row;
                continue;
            }
            int end = row;
            // Neighbouring selected rows are joined into one range to keep the model small: rows
            // 2, 3, 4 and 7 become the ranges 2-4 and 7-7.
            while (end + 1 < n && Row(end + 1)->selected)
                ++end;
            selection.append(QItemSelectionRange(model()->index(row, 0), model()->index(end, lastColumn)));
            row = end + 1;
        }
        // Without this flag the selectionChanged handler would take the update for the user's
        // doing.
        m_syncing = true;
        selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        m_syncing = false;
    }

    void ClearSelected(ListItem* except)
    {
        if (m_selectedCount == 0)
            return;
        // The count ends the scan early: once no selected row but `except` is left, the remaining
        // rows need no look.
        for (int i = 0; i < topLevelItemCount() && m_selectedCount > (except && except->selected ? 1 : 0); ++i)
            if (Row(i) != except)
                SetSelected(Row(i), false);
    }

    // Meant to be called once for a widget: a second call would connect the header again, and a
    // click would be reported twice.
    void Connect(const std::shared_ptr<WindowLink>& link, int id)
    {
        m_link = link;
        m_id = id;
        connect(header(), &QHeaderView::sectionClicked, this, [this](int column) {
            // The owner may destroy the list while it handles the header's notification, so this
            // is checked before the list sends its own.
            QPointer<ListViewWidget> self(this);
            NMHEADER h;
            h.hdr = NMHDR{header(), static_cast<UINT_PTR>(m_id), HDN_ITEMCLICK};
            h.iItem = column;
            SendNotify(m_link, h.hdr);
            if (!self)
                return;
            NMLISTVIEW nm;
            nm.hdr = NMHDR{this, static_cast<UINT_PTR>(m_id), LVN_COLUMNCLICK};
            nm.iItem = -1;
            nm.iSubItem = column;
            SendNotify(m_link, nm.hdr);
        });
    }

    // Changes made inside a batch are reported once, when the outermost batch ends.
    struct Batch {
        explicit Batch(ListViewWidget* w) : m_w(w) { ++m_w->m_batch; }
        ~Batch()
        {
            // The flag goes down before Flush, because handlers called from there can open batches
            // of their own. Nothing touches the widget after Flush, which may have led to its
            // destruction.
            if (--m_w->m_batch == 0 && m_w->m_dirty) {
                m_w->m_dirty = false;
                m_w->Flush();
            }
        }
        ListViewWidget* m_w;
    };
    // Changes made while quiet are not reported (rows being deleted, check boxes switched on or off, sorting).
    struct Quiet {
        explicit Quiet(ListViewWidget* w) : m_w(w) { ++m_w->m_quiet; }
        ~Quiet()
        {
            if (--m_w->m_quiet == 0)
                m_w->Flush();
        }
        ListViewWidget* m_w;
    };

    // The cast relies on rows being created by NewItem; a null item stays null, as Row gives for a
    // number out of range.
    static ListItem* Item(QTreeWidgetItem* it) { return static_cast<ListItem*>(it); }
    ListItem* Row(int row) const { return Item(topLevelItem(row)); }
    int RowOf(QTreeWidgetItem* it) const { return indexFromItem(it).row(); }

    // Computes the state from its sources each time. The state image is 2 for checked and 1 for
    // unchecked, and stays 0 while check boxes are off, so a selected, checked row gives
    // LVIS_SELECTED | INDEXTOSTATEIMAGEMASK(2).
    UINT StateOf(QTreeWidgetItem* item) const
    {
        UINT s = 0;
        if (Item(item)->selected)
            s |= LVIS_SELECTED;
        if (item == currentItem())
            s |= LVIS_FOCUSED;
        if (m_checkBoxes)
            s |= INDEXTOSTATEIMAGEMASK(item->checkState(0) == Qt::Checked ? 2 : 1);
        return s;
    }

    // A row whose state may have changed; only these rows are looked at when changes are reported.
    void Touch(QTreeWidgetItem* item)
    {
        // A persistent index follows its row when others are inserted or deleted, and turns
        // invalid when the row itself goes.
        if (item)
            m_touched.emplace_back(indexFromItem(item));
    }

    void StateSignal()
    {
        // Inside a batch the report is put off; the flag tells the end of the outermost batch that
        // there is something to send.
        if (m_batch)
            m_dirty = true;
        else
            Flush();
    }

    // Reports every touched row whose state differs from the one last reported: rows that lost their state first.
    // While quiet, the new states are taken as reported without a word.
    void Flush()
    {
        if (m_touched.empty())
            return;
        std::vector<QPersistentModelIndex> touched;
        // The list is emptied before any notification goes out, so rows touched by a handler start
        // a new list and are not lost.
        touched.swap(m_touched);
        struct Change {
            int item;
            UINT oldState, newState;
            LPARAM data;
        };
        std::vector<Change> lost, other;
        std::vector<int> rows;
        rows.reserve(touched.size());
        for (const QPersistentModelIndex& index : touched)
            if (index.isValid())
                rows.push_back(index.row());
        // A row touched several times is looked at once, and rows are reported from top to bottom
        // within each group.
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        for (int row : rows) {
            ListItem* it = Row(row);
            if (!it)
                continue;
            const UINT now = StateOf(it);
            const UINT before = it->reported;
            if (now == before)
                continue;
            // Recorded before anything is sent, so a nested Flush started by a handler does not
            // report the same change again.
            it->reported = now;
            if (m_quiet)
                continue;
            // A copy of all that the notification needs, since a handler may change or delete the
            // row; the row number is the one from before any handler ran. A row goes to `lost`
            // when it had selection or focus and now has neither. Moving both from row 5 to row 2
            // therefore reports row 5 first, although row 2 comes first in the sorted list.
            const Change c{row, before, now, static_cast<LPARAM>(it->itemData)};
            ((now & ~LVIS_STATEIMAGEMASK) == 0 && (before & ~LVIS_STATEIMAGEMASK) != 0 ? lost : other).push_back(c);
        }
        lost.insert(lost.end(), other.begin(), other.end());
        QPointer<ListViewWidget> self(this);
        for (const Change& c : lost) {
            NMLISTVIEW nm;
            nm.hdr = NMHDR{this, static_cast<UINT_PTR>(m_id), LVN_ITEMCHANGED};
            nm.iItem = c.item;
            nm.uOldState = c.oldState;
            nm.uNewState = c.newState;
            nm.uChanged = LVIF_STATE;
            nm.lParam = c.data;
            SendNotify(m_link, nm.hdr);
            // The remaining changes are held in local variables, but the link and the id belong to
            // the widget.
            if (!self)
                return;
        }
    }

    // Client coordinates start at the widget's corner, above the header; viewport coordinates
    // start at the rows. With a header 20 pixels high and no frame, client y 30 is viewport y 10.
    QPoint ViewportOffset() const { return viewport()->geometry().topLeft(); }

    // Asks the style where it would place the check box, with the cell's own options, so that the
    // clickable area follows what is drawn. The result is in viewport coordinates.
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
        // Points on the header or the frame lie outside the viewport and count as no row.
        const QModelIndex index = viewport()->rect().contains(vp) ? indexAt(vp) : QModelIndex();
        if (!index.isValid()) {
            info.flags = LVHT_NOWHERE;
            return info;
        }
        info.iItem = index.row();
        info.iSubItem = index.column();
        info.flags = LVHT_ONITEMLABEL;
        if (m_checkBoxes) {
            // The check box belongs to column 0, whichever column was hit.
            const QModelIndex first = index.siblingAtColumn(0);
            if (CheckRect(first).contains(vp))
                info.flags = LVHT_ONITEMSTATEICON;
        }
        return info;
    }

    void SetCheck(QTreeWidgetItem* item, bool check)
    {
        // With no batch open around this call, the change is reported as this one ends; otherwise
        // it waits for the outer batch. The row is touched by hand because no Qt signal for check
        // changes is connected.
        Batch batch(this);
        item->setCheckState(0, check ? Qt::Checked : Qt::Unchecked);
        Touch(item);
        StateSignal();
    }

    void SetCheckBoxes(bool on)
    {
        Quiet quiet(this);
        // Set before the loop, because StateOf reads it for the new reported states.
        m_checkBoxes = on;
        for (int i = 0; i < topLevelItemCount(); ++i) {
            if (on)
                topLevelItem(i)->setCheckState(0, Qt::Unchecked);
            else
                topLevelItem(i)->setData(0, Qt::CheckStateRole, QVariant());
            // The new state image is entered as already reported; otherwise the owner would later
            // hear of a change for the rows merely because boxes appeared or vanished.
            Row(i)->reported = StateOf(topLevelItem(i));
        }
    }

    ListItem* NewItem(const QString& text)
    {
        auto* item = new ListItem;
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);   // check boxes change only through NM_CLICK
        item->setText(0, text);
        if (m_checkBoxes)
            item->setCheckState(0, Qt::Unchecked);
        // Matches the state a new row starts with, so inserting it does not count as a change.
        item->reported = m_checkBoxes ? INDEXTOSTATEIMAGEMASK(1) : 0;
        return item;
    }

    int Alignment(int column) const
    {
        // A column without a stored format is aligned left.
        const int fmt = column < static_cast<int>(m_formats.size()) ? m_formats[column] : LVCFMT_LEFT;
        const Qt::Alignment h = fmt == LVCFMT_RIGHT ? Qt::AlignRight : fmt == LVCFMT_CENTER ? Qt::AlignHCenter : Qt::AlignLeft;
        return static_cast<int>(h | Qt::AlignVCenter);
    }

    // The owner's colours for a row (NM_CUSTOMDRAW); CLR_DEFAULT where it sets none.
    std::pair<COLORREF, COLORREF> RowColours(const ListItem* item, int row, int column) const
    {
        NMLVCUSTOMDRAW cd;
        cd.nmcd.hdr = NMHDR{const_cast<ListViewWidget*>(this), static_cast<UINT_PTR>(m_id), NM_CUSTOMDRAW};
        cd.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
        cd.nmcd.dwItemSpec = static_cast<DWORD_PTR>(row);
        cd.nmcd.uItemState = StateOf(const_cast<ListItem*>(item));
        cd.nmcd.lItemlParam = static_cast<LPARAM>(item->itemData);
        cd.iSubItem = column;
        // Runs while Qt fetches cell data, separately for the text and the background colour of a
        // cell, so the owner's handler is called often and should be quick.
        SendNotify(m_link, cd.nmcd.hdr);
        return {cd.clrText, cd.clrTextBk};
    }

    // Null until Connect is called; ListItem::data asks for no owner colours before that.
    std::shared_ptr<WindowLink> m_link;
    int m_id = 0;
    bool m_singleSel = false;
    bool m_checkBoxes = false;
    DWORD m_exStyle = 0;
    // One format per column, kept in step by InsertColumn and DeleteColumn.
    std::vector<int> m_formats;
    COLORREF m_bk = RGB(255, 255, 255), m_text = RGB(0, 0, 0), m_textBk = CLR_NONE;
    // Not owned: the list neither copies nor deletes it, so it must live as long as it is set
    // here.
    CImageList* m_images = nullptr;
    int m_batch = 0;
    int m_quiet = 0;
    bool m_dirty = false;
    std::vector<QPersistentModelIndex> m_touched;
    // The row under the last press, compared with the row at release to decide whether a check box
    // was clicked.
    int m_pressItem = -1;
    bool m_pressOnCheck = false;
    bool m_afterDoubleClick = false;
    int m_selectedCount = 0;
    bool m_syncPending = false;
    bool m_syncing = false;

protected:
    void paintEvent(QPaintEvent* e) override
    {
        // Selection set by code must reach Qt's model before the rows are drawn, or the frame
        // would show the old one.
        SyncSelection();
        QTreeWidget::paintEvent(e);
    }

    void mousePressEvent(QMouseEvent* e) override
    {
        // Qt works out the new selection from its own model, so pending changes by code must be in
        // there before it handles the click.
        SyncSelection();
        const LVHITTESTINFO hit = HitAt(e->position().toPoint() + ViewportOffset());
        m_pressItem = hit.iItem;
        m_pressOnCheck = e->button() == Qt::LeftButton && (hit.flags & LVHT_ONITEMSTATEICON);
        m_afterDoubleClick = false;   // a new click
        // A press can move both the focus and the selection; the batch merges them, so a row gets
        // one notification with its final state.
        Batch batch(this);
        QTreeWidget::mousePressEvent(e);
    }

    void mouseReleaseEvent(QMouseEvent* e) override
    {
        QPointer<ListViewWidget> self(this);
        {
            // This scope ends the batch early on purpose: state changes are reported before the
            // click is, and the owner sees the new selection when it handles NM_CLICK.
            Batch batch(this);
            QTreeWidget::mouseReleaseEvent(e);
        }
        if (!self)
            return;
        // The release that ends a double click clicks nothing more: the platform reports NM_CLICK, NM_DBLCLK.
        const bool afterDouble = std::exchange(m_afterDoubleClick, false);
        const QPoint client = e->position().toPoint() + ViewportOffset();
        const LVHITTESTINFO hit = HitAt(client);
        if (!afterDouble && (e->button() == Qt::LeftButton || e->button() == Qt::RightButton)) {
            NMITEMACTIVATE nm;
            nm.hdr = NMHDR{this, static_cast<UINT_PTR>(m_id), e->button() == Qt::LeftButton ? NM_CLICK : NM_RCLICK};
            nm.iItem = hit.iItem;
            nm.iSubItem = hit.iSubItem;
            nm.ptAction = POINT{client.x(), client.y()};
            // A box is clicked only when press and release both fall on the check box of the same
            // row; dragging off it cancels. Worked out before the owner is called, since the
            // handler may change the list.
            const bool onCheck = m_pressOnCheck && hit.iItem == m_pressItem && (hit.flags & LVHT_ONITEMSTATEICON);
            const LRESULT answer = SendNotify(m_link, nm.hdr);
            // A nonzero answer from the owner leaves the box as it is. The row count is tested
            // again because the handler may have deleted rows.
            if (self && onCheck && answer == 0 && hit.iItem < topLevelItemCount()) {
                QTreeWidgetItem* item = topLevelItem(hit.iItem);
                SetCheck(item, item->checkState(0) != Qt::Checked);
            }
        }
        // Toggling the box sends a notification too, after which the list may be gone.
        if (!self)
            return;
        m_pressItem = -1;
        m_pressOnCheck = false;
    }

    void mouseDoubleClickEvent(QMouseEvent* e) override
    {
        SyncSelection();
        QPointer<ListViewWidget> self(this);
        {
            Batch batch(this);
            QTreeWidget::mouseDoubleClickEvent(e);
        }
        if (!self || e->button() != Qt::LeftButton)
            return;
        // Qt sends press, release, double click, release. The first release has given NM_CLICK,
        // and this flag silences the second; a new press clears it.
        m_afterDoubleClick = true;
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
        SyncSelection();
        NMLVKEYDOWN nm;
        nm.hdr = NMHDR{this, static_cast<UINT_PTR>(m_id), LVN_KEYDOWN};
        nm.wVKey = static_cast<WORD>(vx::ui::VirtualKeyFromQt(e->key()));
        QPointer<ListViewWidget> self(this);
        // The owner hears of the key before it takes effect, and may close the window in response.
        const LRESULT answer = SendNotify(m_link, nm.hdr);
        if (!self)
            return;
        // With check boxes on, Space toggles the focused row unless the owner answers nonzero, and
        // is not passed to Qt in either case. For other keys the answer is not used.
        if (e->key() == Qt::Key_Space && m_checkBoxes) {
            if (answer == 0 && currentItem())
                SetCheck(currentItem(), currentItem()->checkState(0) != Qt::Checked);
            return;
        }
        Batch batch(this);
        QTreeWidget::keyPressEvent(e);
    }
};

// Supplies alignment, image and colours on request instead of storing them per cell, so a change
// of column format or list colour needs no pass over the rows. Other roles fall through to the
// data Qt keeps.
QVariant ListItem::data(int column, int role) const
{
    // Null while the row is in no list, for example before insertion or while it is taken out for
    // sorting.
    auto* list = static_cast<const ListViewWidget*>(treeWidget());
    switch (role) {
    case Qt::TextAlignmentRole: return list ? list->Alignment(column) : QVariant();
    case Qt::DecorationRole:
        if (column == 0 && list && list->m_images && image >= 0)
            return list->m_images->GetImage(image);
        break;
    case Qt::ForegroundRole:
    case Qt::BackgroundRole: {
        if (!list || selected)
            break;   // a selected row has the selection colours
        const int row = list->RowOf(const_cast<ListItem*>(this));
        // The owner's colour comes first, then the list's own; before Connect there is no owner to
        // ask.
        const auto [text, back] = list->m_link ? list->RowColours(this, row, column)
                                                : std::pair<COLORREF, COLORREF>{CLR_DEFAULT, CLR_DEFAULT};
        const COLORREF c = role == Qt::ForegroundRole ? (text != CLR_DEFAULT ? text : list->m_text)
                                                      : (back != CLR_DEFAULT ? back : list->m_textBk);
        // With no brush returned the palette applies, so a row background of CLR_NONE lets the
        // list's background show.
        if (c == CLR_NONE || c == CLR_DEFAULT)
            break;
        return QBrush(QColor(GetRValue(c), GetGValue(c), GetBValue(c)));
    }
    default: break;
    }
    return QTreeWidgetItem::data(column, role);
}

QWidget* MakeListView(QWidget* parent, DWORD style) { return new ListViewWidget(parent, style); }

void ConnectListView(QWidget* list, const std::shared_ptr<WindowLink>& link, int id)
{
    // A widget of another kind is left alone.
    if (auto* l = dynamic_cast<ListViewWidget*>(list))
        l->Connect(link, id);
}

} // namespace vx::ui::detail

using vx::ui::detail::ListViewWidget;

namespace {
QColor Colour(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
} // namespace

// Null when no list widget stands behind the control, so callers must test the result before using
// it.
ListViewWidget* CListCtrl::L() const { return dynamic_cast<ListViewWidget*>(m_w.data()); }

int CListCtrl::InsertColumn(int column, const QString& heading, int format, int width)
{
    ListViewWidget* l = L();
    if (!l || column < 0)
        return -1;
    const int n = l->columnCount();
    // A position past the end appends; the caller gets the position really used.
    const int at = std::min(column, n);
    // Qt's count grows at the right end, so the new column appears there and the texts and widths
    // are moved. Inserting at 1 into three columns copies 2 to 3, then 1 to 2, and column 1 is
    // then free.
    l->setColumnCount(n + 1);
    // Must come before the header's alignment is set below, as Alignment reads this vector.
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
    // A column put in the middle still holds the texts that were copied to its right; an appended
    // one has none to clear.
    for (int i = 0; i < l->topLevelItemCount() && at < n; ++i)
        l->topLevelItem(i)->setText(at, QString());
    // A negative width leaves the column at the width it has.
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
    // Works from left to right, so that each column is read before it is overwritten; the last
    // one, now a duplicate, is cut off below.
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
    // A negative position inserts at the top, one past the end appends, so the returned row can
    // differ from the one asked for.
    const int at = std::clamp(item, 0, l->topLevelItemCount());
    ListViewWidget::Quiet quiet(l);
    l->insertTopLevelItem(at, l->NewItem(text));
    return at;
}

BOOL CListCtrl::SetItemText(int item, int subItem, const QString& text)
{
    ListViewWidget* l = L();
    // Column 0 is accepted even before any column exists, since a row has its first text from
    // insertion on.
    if (!l || item < 0 || item >= l->topLevelItemCount() || subItem < 0 || subItem >= std::max(1, l->columnCount()))
        return FALSE;
    l->topLevelItem(item)->setText(subItem, text);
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
    // A plain number to the list: nothing it may point to is freed with the row.
    l->Row(item)->itemData = data;
    return TRUE;
}

DWORD_PTR CListCtrl::GetItemData(int item) const
{
    ListViewWidget* l = L();
    if (!l || item < 0 || item >= l->topLevelItemCount())
        return 0;
    return l->Row(item)->itemData;
}

BOOL CListCtrl::DeleteItem(int item)
{
    ListViewWidget* l = L();
    if (!l || item < 0 || item >= l->topLevelItemCount())
        return FALSE;
    ListViewWidget::Quiet quiet(l);
    // Deselecting first keeps m_selectedCount right. No sync is scheduled, because Qt's model
    // drops the row by itself on removal.
    l->SetSelected(l->Row(item), false, false);
    // takeTopLevelItem hands the row over to the caller, so it has to be deleted here.
    delete l->takeTopLevelItem(item);
    return TRUE;
}

BOOL CListCtrl::DeleteAllItems()
{
    ListViewWidget* l = L();
    if (!l)
        return FALSE;
    ListViewWidget::Quiet quiet(l);
    // Keeps the selection handler away from rows that are being destroyed.
    l->m_syncing = true;
    l->clear();
    l->m_syncing = false;
    l->m_touched.clear();
    // The flags vanished with their rows, without passing through SetSelected, so the count is
    // reset by hand. Clearing the pending flag as well lets a timer already started find nothing
    // to do.
    l->m_selectedCount = 0;
    l->m_syncPending = false;
    return TRUE;
}

int CListCtrl::GetItemCount() const { ListViewWidget* l = L(); return l ? l->topLevelItemCount() : 0; }

int CListCtrl::GetNextItem(int start, UINT flags) const
{
    ListViewWidget* l = L();
    if (!l)
        return -1;
    // The search begins after `start`, so -1 covers the whole list and passing back the last
    // result continues from there. With both flags set a row must be selected and focused.
    for (int i = std::max(start + 1, 0); i < l->topLevelItemCount(); ++i) {
        QTreeWidgetItem* it = l->topLevelItem(i);
        if ((flags & LVNI_SELECTED) && !ListViewWidget::Item(it)->selected)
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
    return l ? static_cast<UINT>(l->m_selectedCount) : 0;
}

BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask)
{
    ListViewWidget* l = L();
    if (!l || item >= l->topLevelItemCount())
        return FALSE;
    ListViewWidget::Batch batch(l);
    // A negative row number means all rows; on an empty list `last` is -1 and the loop does
    // nothing.
    const int first = item < 0 ? 0 : item;
    const int last = item < 0 ? l->topLevelItemCount() - 1 : item;
    for (int i = first; i <= last; ++i) {
        QTreeWidgetItem* it = l->topLevelItem(i);
        if (mask & LVIS_SELECTED) {
            const bool select = (state & LVIS_SELECTED) != 0;
            // The other rows are cleared first, so at most one stays selected; selecting all rows
            // of a single-selection list leaves the last one selected.
            if (select && l->m_singleSel)
                l->ClearSelected(ListViewWidget::Item(it));
            l->SetSelected(ListViewWidget::Item(it), select);
        }
        if (mask & LVIS_FOCUSED) {
            // NoUpdate moves the focus without touching Qt's selection, since the two are separate
            // bits here.
            if (state & LVIS_FOCUSED)
                l->setCurrentItem(it, 0, QItemSelectionModel::NoUpdate);
            else if (l->currentItem() == it)
                l->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        }
        // State image 2 checks the box and any other value unchecks it; without check boxes these
        // bits are ignored.
        if ((mask & LVIS_STATEIMAGEMASK) && l->m_checkBoxes)
            l->SetCheck(it, (state & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2));
    }
    // SetSelected only touches rows. This call marks the batch as having something to report when
    // it ends.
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
    // Only a change of this bit rebuilds the boxes, as that unchecks the rows; the other style
    // bits are merely stored and given back.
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
    // Rows take this value through ListItem::data; the palette entry serves the check box frame,
    // which CheckBoxDelegate draws in the text colour.
    l->m_text = colour;
    QPalette p = l->palette();
    p.setColor(QPalette::Text, Colour(colour));
    l->setPalette(p);
    l->viewport()->update();
    return TRUE;
}

BOOL CListCtrl::SetTextBkColor(COLORREF colour)
{
    ListViewWidget* l = L();
    if (!l)
        return FALSE;
    l->m_textBk = colour;   // the rows' background (CLR_NONE: the list's background shows)
    l->viewport()->update();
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

BOOL CListCtrl::SortItems(PFNLVCOMPARE compare, DWORD_PTR sortData)
{
    ListViewWidget* l = L();
    if (!l || !compare)
        return FALSE;
    ListViewWidget::Quiet quiet(l);
    QTreeWidgetItem* current = l->currentItem();
    // Settles a pending sync now; the selection built from the row flags below then takes its
    // place.
    l->SyncSelection();
    // Rows are remembered by pointer, because their numbers change in the sort while the objects
    // stay the same.
    std::vector<QTreeWidgetItem*> selected;
    for (int i = 0; i < l->topLevelItemCount(); ++i)
        if (l->Row(i)->selected)
            selected.push_back(l->topLevelItem(i));
    const bool updates = l->updatesEnabled();
    l->setUpdatesEnabled(false);
    l->m_syncing = true;   // taking the rows out and back changes no row's selection
    QList<QTreeWidgetItem*> rows = l->invisibleRootItem()->takeChildren();
    // The callback gets the two rows' item data, not their numbers or texts; a negative result
    // puts the first one ahead. The sort is stable, so rows that compare equal keep their order.
    std::stable_sort(rows.begin(), rows.end(), [&](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        return compare(static_cast<LPARAM>(ListViewWidget::Item(a)->itemData),
                       static_cast<LPARAM>(ListViewWidget::Item(b)->itemData), static_cast<LPARAM>(sortData)) < 0;
    });
    l->addTopLevelItems(rows);
    // The selection goes back as runs of neighbouring rows, the focus to its row.
    std::vector<int> at;
    at.reserve(selected.size());
    for (QTreeWidgetItem* it : selected)
        at.push_back(l->RowOf(it));
    // The numbers come in the old order and must ascend for runs to be found: 4, 1, 2 becomes 1,
    // 2, 4 and gives the ranges 1-2 and 4-4.
    std::sort(at.begin(), at.end());
    QItemSelection selection;
    for (size_t i = 0; i < at.size();) {
        size_t j = i;
        while (j + 1 < at.size() && at[j + 1] == at[j] + 1)
            ++j;
        selection.select(l->model()->index(at[i], 0), l->model()->index(at[j], std::max(0, l->columnCount() - 1)));
        i = j + 1;
    }
    if (current) {
        l->selectionModel()->setCurrentIndex(l->model()->index(l->RowOf(current), 0), QItemSelectionModel::NoUpdate);
        l->Touch(current);   // the focus kept its row; only quiet bookkeeping
    }
    l->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    l->m_syncing = false;
    // Puts back the earlier setting, so a caller that had switched redrawing off still has it off.
    l->setUpdatesEnabled(updates);
    return TRUE;
}

int CListCtrl::FindItem(const LVFINDINFO* find, int start) const
{
    ListViewWidget* l = L();
    if (!l || !find)
        return -1;
    for (int i = std::max(start + 1, 0); i < l->topLevelItemCount(); ++i) {
        // A search by item data takes precedence over text. With none of the three flags set, no
        // row matches.
        if (find->flags & LVFI_PARAM) {
            if (static_cast<LPARAM>(l->Row(i)->itemData) == find->lParam)
                return i;
        } else if (find->flags & (LVFI_STRING | LVFI_PARTIAL)) {
            // Only the first column is searched, ignoring case; a partial search matches the
            // beginning, so "ab" finds "Abc".
            const QString text = l->topLevelItem(i)->text(0);
            if ((find->flags & LVFI_PARTIAL) ? text.startsWith(find->psz, Qt::CaseInsensitive)
                                             : QString::compare(text, find->psz, Qt::CaseInsensitive) == 0)
                return i;
        }
    }
    return -1;
}

BOOL CListCtrl::GetSubItemRect(int item, int subItem, int code, RECT& rect) const
{
    ListViewWidget* l = L();
    if (!l || item < 0 || item >= l->topLevelItemCount() || subItem < 0 || subItem >= std::max(1, l->columnCount()))
        return FALSE;
    const QModelIndex index = l->model()->index(item, subItem);
    QRect r = l->visualRect(index);
    // Bounds of column 0 mean the row from its first to its last column; for other columns they
    // are the single cell.
    if (code == LVIR_BOUNDS && subItem == 0) {   // the whole row
        const QRect last = l->visualRect(l->model()->index(item, std::max(0, l->columnCount() - 1)));
        r = r.united(last);
    } else if (code == LVIR_ICON || code == LVIR_LABEL) {
        // Stays 0 without images and for the other columns, so the icon part is then empty and the
        // label fills the cell. With images 16 wide, a cell from 0 to 100 splits into 0-16 and
        // 16-100.
        int icon = 0;
        if (subItem == 0 && l->m_images)
            l->m_images->GetIconSize(&icon, nullptr);
        if (code == LVIR_ICON)
            r.setWidth(icon);
        else
            r.setLeft(r.left() + icon);
    }
    r.translate(l->ViewportOffset());
    // QRect::right() is the last pixel inside, one less than RECT wants, so the edges are computed
    // from width and height.
    rect = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    return TRUE;
}

BOOL CListCtrl::GetItemRect(int item, RECT* rect, UINT code) const
{
    return rect ? GetSubItemRect(item, 0, static_cast<int>(code), *rect) : FALSE;
}

int CListCtrl::GetTopIndex() const
{
    ListViewWidget* l = L();
    if (!l || l->topLevelItemCount() == 0)
        return 0;
    // Takes the row under a point just inside the viewport's corner; 0 when no row is there.
    const QModelIndex top = l->indexAt(QPoint(1, 1));
    return top.isValid() ? top.row() : 0;
}

int CListCtrl::GetCountPerPage() const
{
    ListViewWidget* l = L();
    if (!l)
        return 0;
    int rowHeight = l->topLevelItemCount() ? l->visualRect(l->model()->index(0, 0)).height() : 0;
    // An empty list has no row to measure, so the height is estimated from the font. Whole rows
    // are counted: a viewport 205 high with rows of 20 holds 10.
    if (rowHeight <= 0)
        rowHeight = l->fontMetrics().height() + 2;
    return std::max(0, l->viewport()->height() / rowHeight);
}

void CListCtrl::SetRedraw(BOOL redraw)
{
    if (ListViewWidget* l = L()) {
        l->setUpdatesEnabled(redraw != FALSE);
        if (redraw)
            l->viewport()->update();
    }
}

void CListCtrl::SetItemCount(int) {}

BOOL CListCtrl::SetSortMark(int column, int mark)
{
    ListViewWidget* l = L();
    if (!l || column < 0 || column >= l->columnCount())
        return FALSE;
    QHeaderView* h = l->header();
    // Changes the arrow in the header and does not sort. If both bits are set, up wins.
    if (mark & (HDF_SORTUP | HDF_SORTDOWN)) {
        h->setSortIndicatorShown(true);
        h->setSortIndicator(column, (mark & HDF_SORTUP) ? Qt::AscendingOrder : Qt::DescendingOrder);
    } else if (h->sortIndicatorSection() == column) {
        h->setSortIndicatorShown(false);
    }
    return TRUE;
}

CImageList* CListCtrl::SetImageList(CImageList* images, int kind)
{
    ListViewWidget* l = L();
    if (!l || kind != LVSIL_SMALL)
        return nullptr;
    // The earlier list goes back to the caller, who remains responsible for both.
    CImageList* old = std::exchange(l->m_images, images);
    if (images) {
        int cx = 0, cy = 0;
        images->GetIconSize(&cx, &cy);
        l->setIconSize(QSize(cx, cy));
    }
    l->viewport()->update();
    return old;
}

CImageList* CListCtrl::GetImageList(int kind) const
{
    ListViewWidget* l = L();
    return l && kind == LVSIL_SMALL ? l->m_images : nullptr;
}

int CListCtrl::InsertItem(int item, const QString& text, int image)
{
    const int at = InsertItem(item, text);
    // The text version may have moved the row into range, so the image is set at the position it
    // returned.
    if (at >= 0)
        SetItemImage(at, image);
    return at;
}

BOOL CListCtrl::SetItemImage(int item, int image)
{
    ListViewWidget* l = L();
    if (!l || item < 0 || item >= l->topLevelItemCount())
        return FALSE;
    l->Row(item)->image = image;
    return TRUE;
}
