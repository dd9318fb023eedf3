// The report-view list control: rows, data, columns, states, and the notifications a study list depends on.
#include "platform/ui/Dialog.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/ListCtrl.h"
#include "tests/platform/ui/UiTestSupport.h"

#include <QHeaderView>
#include <QTest>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <map>

namespace {

using vx::res::ControlKind;
using vx::res::DialogControl;
using vx::res::DialogTemplate;

// LVS_SINGLESEL is what makes selecting one row clear the previous one, and the tests below count
// on that. The id 5310 is repeated in DoDataExchange, OnNotify and SetUp, so a change here has to
// be made there too.
constexpr DialogControl kControls9003[] = {
    {5310, ControlKind::ListView, u"", 2, 2, 200, 100, LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS},
};
// The id 9003 has to match the one ListHost passes to CDialog.
constexpr DialogTemplate kTemplate9003{9003, u"Studies", 210, 110, u"MS Shell Dlg", 8, WS_POPUP | WS_CAPTION,
                                       kControls9003};

// Dialog that owns the list under test and acts as its notification parent. OnNotify copies what
// the list reports into vectors, one per kind of event, and hands back the answers a test has set
// beforehand. Tests drive the list through CListCtrl calls or mouse and key events, then compare
// the vectors, clearing them first where only later events should count.
class ListHost : public CDialog {
public:
    ListHost() : CDialog(9003) {}
    CListCtrl list;
    std::vector<NMLISTVIEW> changes;
    std::vector<NMITEMACTIVATE> clicks;
    std::vector<int> headerClicks;
    std::vector<int> columnClicks;
    // Keyed by row index: the first colour is the text, the second the background. Rows without an
    // entry keep the list's own colours.
    std::map<int, std::pair<COLORREF, COLORREF>> rowColours;
    std::vector<WORD> keys;
    // Result given for NM_CLICK only; right and double clicks get 0. A value of 1 keeps a clicked
    // check box from changing.
    LRESULT clickAnswer = 0;
    LRESULT keyAnswer = 0;
    // Optional hook, run from inside the notification, so it can call back into the list while the
    // list is still reporting.
    std::function<void(const NMLISTVIEW&)> onChange;

protected:
    void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, 5310, list); }
    BOOL OnNotify(UINT id, NMHDR* hdr, LRESULT* result) override
    {
        EXPECT_EQ(id, 5310u);
        switch (hdr->code) {
        case LVN_ITEMCHANGED: {
            const auto* nm = reinterpret_cast<NMLISTVIEW*>(hdr);
            // The record is stored before the hook runs, so reports caused by the hook line up
            // behind the one that triggered it.
            changes.push_back(*nm);
            if (onChange)
                onChange(*nm);
            return TRUE;
        }
        case NM_CLICK:
        case NM_RCLICK:
        case NM_DBLCLK:
            clicks.push_back(*reinterpret_cast<NMITEMACTIVATE*>(hdr));
            *result = hdr->code == NM_CLICK ? clickAnswer : 0;
            return TRUE;
        case LVN_KEYDOWN:
            keys.push_back(reinterpret_cast<NMLVKEYDOWN*>(hdr)->wVKey);
            *result = keyAnswer;
            return TRUE;
        // One click on a header section arrives both as this code and as LVN_COLUMNCLICK. They
        // carry the column in different fields, iItem here and iSubItem there, so each has its own
        // vector.
        case HDN_ITEMCLICK: headerClicks.push_back(reinterpret_cast<NMHEADER*>(hdr)->iItem); return TRUE;
        case LVN_COLUMNCLICK: columnClicks.push_back(reinterpret_cast<NMLISTVIEW*>(hdr)->iSubItem); return TRUE;
        case NM_CUSTOMDRAW: {
            auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(hdr);
            // The count() test comes before operator[], which would otherwise insert a
            // black-on-black entry for every row painted.
            if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT && rowColours.count(static_cast<int>(cd->nmcd.dwItemSpec))) {
                cd->clrText = rowColours[static_cast<int>(cd->nmcd.dwItemSpec)].first;
                cd->clrTextBk = rowColours[static_cast<int>(cd->nmcd.dwItemSpec)].second;
            }
            *result = CDRF_DODEFAULT;
            return TRUE;
        }
        // FALSE marks the notification as not handled.
        default: return FALSE;
        }
    }
};

// Gives each test a shown dialog with two columns, 80 and 60 wide, and three rows. Row i holds "CT
// i", "0.i" and item data 100 + i, so row 2 reads "CT 2", "0.2", 102. Members are destroyed in
// reverse order, so the template outlives the host that was created from it.
struct Fixture : ::testing::Test {
    vx::test::ScopedTemplate templ{kTemplate9003};
    ListHost host;
    QTreeWidget* tree = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(host.Create());
        host.show();
        // The Qt widget behind the same control; tests need it for geometry, synthetic input and
        // screenshots. The fatal assertion after it keeps a test body from running with a null
        // tree.
        tree = dynamic_cast<QTreeWidget*>(host.GetDlgItemWidget(5310));
        ASSERT_NE(tree, nullptr);
        CListCtrl& l = host.list;
        EXPECT_EQ(l.InsertColumn(0, QStringLiteral("File Type"), LVCFMT_CENTER, 80), 0);
        EXPECT_EQ(l.InsertColumn(1, QStringLiteral("Res"), LVCFMT_RIGHT, 60), 1);
        for (int i = 0; i < 3; ++i) {
            const int row = l.InsertItem(i, QStringLiteral("CT %1").arg(i));
            l.SetItemText(row, 1, QStringLiteral("0.%1").arg(i));
            l.SetItemData(row, 100 + i);
        }
        // Drops anything reported during the set-up, so tests count changes from zero.
        host.changes.clear();
    }
    // visualRect() answers in viewport coordinates, while the list's client area also includes the
    // header above the viewport; adding the viewport's origin converts one to the other. Column 1
    // is the default because check boxes sit in column 0.
    QPoint RowPoint(int row, int column = 1) const   // in the list's client coordinates
    {
        return tree->visualRect(tree->model()->index(row, column)).center() + tree->viewport()->geometry().topLeft();
    }
    void Click(int row, Qt::MouseButton button = Qt::LeftButton, int column = 1)
    {
        // The event goes to the viewport, so the offset RowPoint added is taken off again.
        QTest::mouseClick(tree->viewport(), button, {}, RowPoint(row, column) - tree->viewport()->geometry().topLeft());
    }
};

using ListCtrl = Fixture;

TEST_F(ListCtrl, RowsColumnsAndData)
{
    CListCtrl& l = host.list;
    EXPECT_EQ(l.GetItemCount(), 3);
    EXPECT_EQ(l.GetColumnCount(), 2);
    EXPECT_EQ(l.GetColumnWidth(0), 80);
    EXPECT_EQ(l.GetItemText(2, 1), QStringLiteral("0.2"));
    EXPECT_EQ(l.GetItemData(1), 101u);
    EXPECT_EQ(l.InsertItem(99, QStringLiteral("DX")), 3) << "beyond the end appends";
    EXPECT_EQ(l.InsertColumn(1, QStringLiteral("Date"), LVCFMT_LEFT, 50), 1);
    EXPECT_EQ(l.GetItemText(2, 2), QStringLiteral("0.2")) << "later columns move right";
    EXPECT_TRUE(l.GetItemText(2, 1).isEmpty());
    EXPECT_EQ(tree->headerItem()->text(2), QStringLiteral("Res"));
    // Only rows 0 to 3 exist at this point, so row 7 is refused rather than created.
    EXPECT_FALSE(l.SetItemText(7, 0, QStringLiteral("x")));
    EXPECT_TRUE(l.DeleteItem(0));
    // The row that was at index 1 has moved up to 0 and brought its data along.
    EXPECT_EQ(l.GetItemData(0), 101u);
    EXPECT_TRUE(l.DeleteAllItems());
    EXPECT_EQ(l.GetItemCount(), 0);
    EXPECT_TRUE(host.changes.empty()) << "deleting rows reports no state changes";

    l.SetBkColor(RGB(0, 0, 0));
    l.SetTextColor(RGB(128, 128, 0));
    EXPECT_EQ(l.GetBkColor(), RGB(0, 0, 0));
    EXPECT_EQ(tree->palette().color(QPalette::Text), QColor(128, 128, 0));
}

TEST_F(ListCtrl, SelectionChangesAreReportedOncePerItemDeselectionFirst)
{
    CListCtrl& l = host.list;
    Click(0);
    ASSERT_EQ(host.changes.size(), 1u);
    EXPECT_EQ(host.changes[0].iItem, 0);
    EXPECT_EQ(host.changes[0].uOldState, 0u);
    EXPECT_EQ(host.changes[0].uNewState, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(host.changes[0].lParam, 100);
    ASSERT_EQ(host.clicks.size(), 1u);
    EXPECT_EQ(host.clicks[0].hdr.code, NM_CLICK);
    EXPECT_EQ(host.clicks[0].iItem, 0);
    EXPECT_EQ(host.clicks[0].iSubItem, 1);

    host.changes.clear();
    Click(2);
    ASSERT_EQ(host.changes.size(), 2u);
    EXPECT_EQ(host.changes[0].iItem, 0);
    EXPECT_EQ(host.changes[0].uNewState, 0u) << "the old row loses selection and focus in one report";
    EXPECT_EQ(host.changes[1].iItem, 2);
    EXPECT_EQ(host.changes[1].uNewState, LVIS_SELECTED | LVIS_FOCUSED);

    // Code changes are reported too, but only real changes; a handler may change the list again.
    host.changes.clear();
    // Row 2 already has both states from the click, so nothing differs and nothing is reported.
    l.SetItemState(2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_TRUE(host.changes.empty());
    int nested = 0;
    // Re-enters the list in the middle of its own report. The counter is raised only when row 1
    // gains selection, which limits the nested call to one.
    host.onChange = [&](const NMLISTVIEW& nm) {
        if (nm.iItem == 1 && (nm.uNewState & LVIS_SELECTED) && nested++ == 0)
            l.EnsureVisible(1, FALSE);
    };
    l.SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(l.GetNextItem(-1, LVNI_SELECTED), 1) << "single selection";
    EXPECT_EQ(l.GetNextItem(-1, LVNI_FOCUSED), 1);
    EXPECT_EQ(l.GetSelectedCount(), 1u);
    // Exactly two: row 2 losing its state, then row 1 gaining it. The nested EnsureVisible adds
    // none.
    ASSERT_EQ(host.changes.size(), 2u);
    EXPECT_EQ(host.changes[0].iItem, 2);
    EXPECT_EQ(host.changes[1].iItem, 1);

    // Right click and double click; a click beside the rows has item -1.
    host.clicks.clear();
    Click(0, Qt::RightButton);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, RowPoint(1) - tree->viewport()->geometry().topLeft());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(5, tree->viewport()->height() - 3));
    std::vector<UINT> codes;
    for (const auto& c : host.clicks)
        codes.push_back(c.hdr.code);
    EXPECT_NE(std::find(codes.begin(), codes.end(), NM_RCLICK), codes.end());
    EXPECT_NE(std::find(codes.begin(), codes.end(), NM_DBLCLK), codes.end());
    EXPECT_EQ(host.clicks.back().iItem, -1);
}

TEST_F(ListCtrl, CheckBoxClicksCanBeRefused)
{
    CListCtrl& l = host.list;
    l.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES);
    EXPECT_TRUE(host.changes.empty()) << "switching check boxes on reports nothing";
    EXPECT_FALSE(l.GetCheck(1));

    // Hit-test the check box of row 1.
    const QRect rowRect = tree->visualRect(tree->model()->index(1, 0));
    QPoint box;
    LVHITTESTINFO hit;
    // Walks along the middle of row 1 until the hit test names the check box. HitTest gets client
    // coordinates, but box keeps viewport ones because the clicks below go to the viewport. Row
    // 1's centre has a y above 0, so a found point can't be mistaken for a null QPoint.
    for (int x = rowRect.left(); x < rowRect.right() && box.isNull(); ++x) {
        hit.pt = POINT{x + tree->viewport()->x(), rowRect.center().y() + tree->viewport()->y()};
        if (l.HitTest(&hit) == 1 && hit.flags == LVHT_ONITEMSTATEICON)
            box = QPoint(x, rowRect.center().y());
    }
    ASSERT_FALSE(box.isNull()) << "the row shows a check box";
    hit.pt = POINT{RowPoint(1).x(), RowPoint(1).y()};
    EXPECT_EQ(l.HitTest(&hit), 1);
    EXPECT_EQ(hit.flags, LVHT_ONITEMLABEL);
    EXPECT_EQ(l.HitTest(POINT{2, tree->height() - 2}), -1);

    host.clickAnswer = 1;   // refused
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, box);
    EXPECT_FALSE(l.GetCheck(1));
    host.clickAnswer = 0;
    // Cleared after the refused click, so the report checked below comes from the accepted one.
    host.changes.clear();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, box);
    EXPECT_TRUE(l.GetCheck(1));
    ASSERT_FALSE(host.changes.empty());
    EXPECT_EQ(host.changes.back().iItem, 1);
    // State image 1 stands for unchecked and 2 for checked, stored in the bits that
    // LVIS_STATEIMAGEMASK covers.
    EXPECT_EQ(host.changes.back().uNewState & LVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(2));

    // Space toggles the focused row's box unless LVN_KEYDOWN answers 1.
    host.keyAnswer = 1;
    QTest::keyClick(tree, Qt::Key_Space);
    EXPECT_TRUE(l.GetCheck(1));
    host.keyAnswer = 0;
    QTest::keyClick(tree, Qt::Key_Space);
    EXPECT_FALSE(l.GetCheck(1));
    EXPECT_EQ(host.keys.back(), VK_SPACE);

    l.SetCheck(2, TRUE);
    EXPECT_TRUE(l.GetCheck(2));
    l.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    EXPECT_FALSE(l.GetCheck(2)) << "without check boxes nothing is checked";
}

TEST_F(ListCtrl, HeaderClicksNameTheColumn)
{
    QHeaderView* header = tree->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(1) + 5, header->height() / 2));
    ASSERT_EQ(host.headerClicks.size(), 1u);
    EXPECT_EQ(host.headerClicks[0], 1);
}

TEST_F(ListCtrl, DoubleClickGivesOneClickThenTheDoubleClick)
{
    host.clicks.clear();
    // A double click arrives as press, release, press, double click, release; the platform reports NM_CLICK,
    // NM_DBLCLK.
    const QPoint at = RowPoint(1) - tree->viewport()->geometry().topLeft();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
    // This closing release must not count as a second NM_CLICK.
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, at);
    std::vector<UINT> codes;
    for (const auto& c : host.clicks)
        codes.push_back(c.hdr.code);
    EXPECT_EQ(codes, (std::vector<UINT>{NM_CLICK, NM_DBLCLK}));
}

// Receives the two rows' item data, not their indexes. A negative answer puts a first, so larger
// values come first: 9999 before 9998. The third argument is the value given to SortItems, passed
// through unchanged.
int CALLBACK_ByDataDescending(LPARAM a, LPARAM b, LPARAM sortData)
{
    EXPECT_EQ(sortData, 35);
    return a > b ? -1 : a < b ? 1 : 0;
}

TEST_F(ListCtrl, TenThousandRowsSortByItemDataKeepingTheSelection)
{
    CListCtrl& l = host.list;
    l.DeleteAllItems();
    l.SetRedraw(FALSE);
    l.SetItemCount(10000);
    for (int i = 0; i < 10000; ++i) {
        const int row = l.InsertItem(i, QStringLiteral("Study %1").arg(i));
        l.SetItemText(row, 1, QString::number(i % 7));
        // 7919 shares no factor with 10000, so the products modulo 10000 hit each value from 0 to
        // 9999 once. Row 1234 gets 9772046 % 10000 = 2046, which the descending sort moves to row
        // 9999 - 2046 = 7953.
        l.SetItemData(row, static_cast<DWORD_PTR>((i * 7919) % 10000));   // every value once, shuffled
    }
    l.SetRedraw(TRUE);
    const DWORD_PTR chosen = l.GetItemData(1234);
    l.SetItemState(1234, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    host.changes.clear();
    ASSERT_TRUE(l.SortItems(&CALLBACK_ByDataDescending, 35));
    EXPECT_TRUE(host.changes.empty()) << "sorting reports no state changes";
    for (int i = 0; i < 10000; ++i)
        ASSERT_EQ(l.GetItemData(i), static_cast<DWORD_PTR>(9999 - i)) << i;
    const int now = l.GetNextItem(-1, LVNI_SELECTED);
    EXPECT_EQ(l.GetItemData(now), chosen) << "the selection stays with its row";
    EXPECT_EQ(l.GetNextItem(-1, LVNI_FOCUSED), now);
    EXPECT_EQ(l.GetSelectedCount(), 1u);
    EXPECT_EQ(l.GetItemText(now, 1), QString::number(1234 % 7)) << "the texts go with the row";

    LVFINDINFO find;
    find.flags = LVFI_PARAM;
    find.lParam = static_cast<LPARAM>(chosen);
    EXPECT_EQ(l.FindItem(&find), now);
    // The search starts behind the given row, and the data value is unique, so no second match is
    // left.
    EXPECT_EQ(l.FindItem(&find, now), -1) << "searching after the row";
    // A prefix match that ignores case: "study 123" fits "Study 123" and "Study 1230" to "Study
    // 1239". Which one comes first depends on the sort, so only the prefix is checked.
    find.flags = LVFI_STRING | LVFI_PARTIAL;
    find.psz = QStringLiteral("study 123");
    EXPECT_GE(l.FindItem(&find), 0);
    EXPECT_TRUE(l.GetItemText(l.FindItem(&find), 0).startsWith(QStringLiteral("Study 123")));

    // The user's click after the sort selects the clicked row only.
    l.EnsureVisible(0, FALSE);
    host.changes.clear();
    // Row 0 had to be scrolled into view first, since a click aimed at a row outside the viewport
    // would miss it.
    Click(0);
    EXPECT_EQ(l.GetSelectedCount(), 1u);
    EXPECT_EQ(l.GetNextItem(-1, LVNI_SELECTED), 0);
}

TEST_F(ListCtrl, RectanglesPagesAndColumnClicks)
{
    CListCtrl& l = host.list;
    CRect row, label, sub;
    ASSERT_TRUE(l.GetItemRect(1, &row, LVIR_BOUNDS));
    ASSERT_TRUE(l.GetSubItemRect(1, 1, LVIR_LABEL, sub));
    EXPECT_FALSE(l.GetItemRect(99, &row, LVIR_BOUNDS));
    // Read again, because the failed call for row 99 was handed the same rectangle.
    ASSERT_TRUE(l.GetItemRect(1, &row, LVIR_BOUNDS));
    EXPECT_EQ(row.left, sub.left - 80) << "column 0 is 80 wide";
    EXPECT_EQ(row.Width(), 140) << "the row spans both columns";
    EXPECT_EQ(l.HitTest(row.CenterPoint()), 1) << "the rectangle is in the list's client coordinates";
    EXPECT_EQ(l.GetTopIndex(), 0);
    const int perPage = l.GetCountPerPage();
    EXPECT_GE(perPage, 2);
    // Only rows that fit completely count towards a page.
    EXPECT_LE(perPage * row.Height(), tree->viewport()->height());
    for (int i = 3; i < 60; ++i)
        l.InsertItem(i, QStringLiteral("CT %1").arg(i));
    l.EnsureVisible(59, FALSE);
    EXPECT_GT(l.GetTopIndex(), 0);

    QHeaderView* header = tree->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(1) + 5, header->height() / 2));
    EXPECT_EQ(host.columnClicks, std::vector<int>{1});
    EXPECT_TRUE(l.SetSortMark(1, HDF_SORTDOWN));
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    // A mark of 0 removes the arrow.
    l.SetSortMark(1, 0);
    EXPECT_FALSE(header->isSortIndicatorShown());
}

TEST_F(ListCtrl, RowColoursImagesAndTheSelection)
{
    CListCtrl& l = host.list;
    l.SetBkColor(RGB(255, 255, 255));
    l.SetTextBkColor(RGB(255, 255, 255));
    host.rowColours[1] = {RGB(255, 255, 255), RGB(200, 0, 0)};   // row 1: white on red, from custom draw
    CImageList images;
    ASSERT_TRUE(images.Create(8, 8, ILC_COLOR32 | ILC_MASK, 2, 0));
    // 16 by 8 pixels are cut into two 8 by 8 images, so Add returns 0 for the first and the count
    // becomes 2. The mask colour, magenta, doesn't occur in the blue strip, so nothing turns
    // transparent.
    QImage strip(16, 8, QImage::Format_RGB32);
    strip.fill(qRgb(0, 0, 255));
    EXPECT_EQ(images.Add(strip, RGB(255, 0, 255)), 0);
    EXPECT_EQ(images.GetImageCount(), 2);
    EXPECT_EQ(l.SetImageList(&images, LVSIL_SMALL), nullptr);
    EXPECT_TRUE(l.SetItemImage(0, 1));
    l.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    host.rowColours[2] = {RGB(0, 0, 0), RGB(0, 200, 0)};   // asked for, but a selected row shows the selection

    const QImage shot = tree->viewport()->grab().toImage();
    // Samples x pixels in from the left edge of column 1. That column is right-aligned, so an x of
    // 2 meets background and not text.
    auto at = [&](int row, int x) {
        const QRect r = tree->visualRect(tree->model()->index(row, 1));
        return QColor(shot.pixel(r.left() + x, r.center().y()));
    };
    EXPECT_EQ(at(1, 2), QColor(200, 0, 0)) << "custom-draw background";
    EXPECT_EQ(at(0, 2), QColor(255, 255, 255));
    EXPECT_NE(at(2, 2), QColor(0, 200, 0)) << "the selected row";
    const QRect first = tree->visualRect(tree->model()->index(0, 0));
    int blue = 0;
    for (int x = first.left(); x < first.right(); ++x)
        blue += QColor(shot.pixel(x, first.center().y())) == QColor(0, 0, 255);
    // The image is 8 pixels wide; asking for 6 leaves a little slack at its edges.
    EXPECT_GE(blue, 6) << "row 0 shows image 1";
}

// On a dark list (the study list's black rows, light text) a check box shows unchecked as well as checked.
TEST_F(ListCtrl, CheckBoxesShowOnADarkList)
{
    CListCtrl& l = host.list;
    l.SetBkColor(RGB(0, 0, 0));
    l.SetTextBkColor(RGB(0, 0, 0));
    l.SetTextColor(RGB(220, 220, 220));
    l.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES);
    l.SetCheck(1, TRUE);
    QStyleOptionViewItem option;
    option.initFrom(tree);
    // Without this feature flag the style has no check box to place and the rectangle below would
    // be empty.
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QImage shot = tree->viewport()->grab().toImage();
    for (int row : {0, 1}) {
        SCOPED_TRACE(row);
        option.rect = tree->visualRect(tree->model()->index(row, 0));
        const QRect box = tree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, tree);
        ASSERT_FALSE(box.isEmpty());
        // Counts pixels brighter than grey 60; the black background gives 0. One box width of them
        // is about one side of the frame, so the unchecked row 0 passes without a tick, as does
        // the checked row 1.
        int drawn = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                drawn += qGray(shot.pixel(x, y)) > 60;
        EXPECT_GE(drawn, box.width()) << "the box's frame shows";
    }
}

} // namespace
