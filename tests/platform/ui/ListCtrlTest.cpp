// The report-view list control: rows, data, columns, states, and the notifications a study list depends on.
#include "platform/ui/Dialog.h"
#include "platform/ui/ListCtrl.h"
#include "tests/platform/ui/UiTestSupport.h"

#include <QHeaderView>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

using vx::res::ControlKind;
using vx::res::DialogControl;
using vx::res::DialogTemplate;

constexpr DialogControl kControls9003[] = {
    {5310, ControlKind::ListView, u"", 2, 2, 200, 100, LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS},
};
constexpr DialogTemplate kTemplate9003{9003, u"Studies", 210, 110, u"MS Shell Dlg", 8, WS_POPUP | WS_CAPTION,
                                       kControls9003};

class ListHost : public CDialog {
public:
    ListHost() : CDialog(9003) {}
    CListCtrl list;
    std::vector<NMLISTVIEW> changes;
    std::vector<NMITEMACTIVATE> clicks;
    std::vector<int> headerClicks;
    std::vector<WORD> keys;
    LRESULT clickAnswer = 0;
    LRESULT keyAnswer = 0;
    std::function<void(const NMLISTVIEW&)> onChange;

protected:
    void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, 5310, list); }
    BOOL OnNotify(UINT id, NMHDR* hdr, LRESULT* result) override
    {
        EXPECT_EQ(id, 5310u);
        switch (hdr->code) {
        case LVN_ITEMCHANGED: {
            const auto* nm = reinterpret_cast<NMLISTVIEW*>(hdr);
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
        case HDN_ITEMCLICK: headerClicks.push_back(reinterpret_cast<NMHEADER*>(hdr)->iItem); return TRUE;
        default: return FALSE;
        }
    }
};

struct Fixture : ::testing::Test {
    vx::test::ScopedTemplate templ{kTemplate9003};
    ListHost host;
    QTreeWidget* tree = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(host.Create());
        host.show();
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
        host.changes.clear();
    }
    QPoint RowPoint(int row, int column = 1) const   // in the list's client coordinates
    {
        return tree->visualRect(tree->model()->index(row, column)).center() + tree->viewport()->geometry().topLeft();
    }
    void Click(int row, Qt::MouseButton button = Qt::LeftButton, int column = 1)
    {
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
    EXPECT_FALSE(l.SetItemText(7, 0, QStringLiteral("x")));
    EXPECT_TRUE(l.DeleteItem(0));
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
    l.SetItemState(2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_TRUE(host.changes.empty());
    int nested = 0;
    host.onChange = [&](const NMLISTVIEW& nm) {
        if (nm.iItem == 1 && (nm.uNewState & LVIS_SELECTED) && nested++ == 0)
            l.EnsureVisible(1, FALSE);
    };
    l.SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(l.GetNextItem(-1, LVNI_SELECTED), 1) << "single selection";
    EXPECT_EQ(l.GetNextItem(-1, LVNI_FOCUSED), 1);
    EXPECT_EQ(l.GetSelectedCount(), 1u);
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
    host.changes.clear();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, box);
    EXPECT_TRUE(l.GetCheck(1));
    ASSERT_FALSE(host.changes.empty());
    EXPECT_EQ(host.changes.back().iItem, 1);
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
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, at);
    std::vector<UINT> codes;
    for (const auto& c : host.clicks)
        codes.push_back(c.hdr.code);
    EXPECT_EQ(codes, (std::vector<UINT>{NM_CLICK, NM_DBLCLK}));
}

} // namespace
