// The list control in report view: columns with titles, alignment and widths, rows of texts with one data value
// each, selection and focus states, optional check boxes, list colours, hit tests.
//
// Notifications to the owner (WM_NOTIFY):
//  - LVN_ITEMCHANGED (NMLISTVIEW) for every item whose state changes, from the user or from code, deselections
//    first; not for rows being deleted.
//  - NM_CLICK / NM_RCLICK / NM_DBLCLK (NMITEMACTIVATE) after the button goes up. With check boxes, a left click on a
//    row's check box toggles it only when the owner answers NM_CLICK with 0 (an answer of 1 refuses the click).
//  - LVN_KEYDOWN (NMLVKEYDOWN); with check boxes, space toggles the focused row's box only when the answer is 0.
//  - HDN_ITEMCLICK (NMHEADER) when a column title is clicked; idFrom is the list control's id.
// Points (NM_CLICK's ptAction, HitTest) are in the list control's client coordinates.
#pragma once

#include "platform/ui/Controls.h"

struct LVHITTESTINFO {
    POINT pt;
    UINT flags = 0;
    int iItem = -1;
    int iSubItem = 0;
};

namespace vx::ui::detail {
class ListViewWidget;
QWidget* MakeListView(QWidget* parent, DWORD style);
void ConnectListView(QWidget* list, const std::shared_ptr<WindowLink>& link, int id);
} // namespace vx::ui::detail

class CListCtrl : public CWndRef {
public:
    using CWndRef::CWndRef;

    int InsertColumn(int column, const QString& heading, int format = LVCFMT_LEFT, int width = -1);
    BOOL DeleteColumn(int column);
    int GetColumnCount() const;
    int GetColumnWidth(int column) const;
    BOOL SetColumnWidth(int column, int width);

    // Inserts a row at `item` (at the end when beyond); returns its index, -1 on failure.
    int InsertItem(int item, const QString& text);
    BOOL SetItemText(int item, int subItem, const QString& text);
    QString GetItemText(int item, int subItem) const;
    BOOL SetItemData(int item, DWORD_PTR data);
    DWORD_PTR GetItemData(int item) const;
    BOOL DeleteItem(int item);
    BOOL DeleteAllItems();
    int GetItemCount() const;

    // The next row after `start` (-1: from the first) with LVNI_SELECTED, LVNI_FOCUSED or any (LVNI_ALL); -1 if none.
    int GetNextItem(int start, UINT flags) const;
    UINT GetSelectedCount() const;
    // LVIS_SELECTED, LVIS_FOCUSED and the state image (INDEXTOSTATEIMAGEMASK(1) unchecked, (2) checked) within
    // `mask`; item -1 means every row.
    BOOL SetItemState(int item, UINT state, UINT mask);
    UINT GetItemState(int item, UINT mask) const;
    BOOL EnsureVisible(int item, BOOL partialOK);
    BOOL SetCheck(int item, BOOL check = TRUE);
    BOOL GetCheck(int item) const;

    // LVS_EX_CHECKBOXES, LVS_EX_FULLROWSELECT (rows are always selected whole), LVS_EX_GRIDLINES; returns the old.
    DWORD SetExtendedStyle(DWORD exStyle);
    DWORD GetExtendedStyle() const;
    BOOL SetBkColor(COLORREF colour);
    BOOL SetTextColor(COLORREF colour);
    BOOL SetTextBkColor(COLORREF colour);
    COLORREF GetBkColor() const;
    COLORREF GetTextColor() const;
    COLORREF GetTextBkColor() const;

    int HitTest(LVHITTESTINFO* info) const;
    int HitTest(const POINT& pt, UINT* flags = nullptr) const;

private:
    vx::ui::detail::ListViewWidget* L() const;
};
