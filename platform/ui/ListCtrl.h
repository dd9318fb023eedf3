// The list control in report view: columns with titles, alignment and widths, rows of texts with one data value
// each, selection and focus states, optional check boxes, list colours, hit tests.
//
// Notifications to the owner (WM_NOTIFY):
//  - LVN_ITEMCHANGED (NMLISTVIEW) for every item whose state changes, from the user or from code, deselections
//    first; not for rows being deleted.
//  - NM_CLICK / NM_RCLICK / NM_DBLCLK (NMITEMACTIVATE) after the button goes up. With check boxes, a left click on a
//    row's check box toggles it only when the owner answers NM_CLICK with 0 (an answer of 1 refuses the click).
//  - LVN_KEYDOWN (NMLVKEYDOWN); with check boxes, space toggles the focused row's box only when the answer is 0.
//  - HDN_ITEMCLICK (NMHEADER) when a column title is clicked, then LVN_COLUMNCLICK (NMLISTVIEW, iItem -1,
//    iSubItem the column); idFrom is the list control's id. SetSortMark shows the sort direction in a title.
//  - NM_CUSTOMDRAW (NMLVCUSTOMDRAW, dwDrawStage CDDS_ITEMPREPAINT) before a row is drawn: the owner may set the
//    row's clrText and clrTextBk (a selected row keeps the selection colours).
// Points (NM_CLICK's ptAction, HitTest) are in the list control's client coordinates.
#pragma once

#include "platform/ui/Controls.h"

struct LVHITTESTINFO {
    POINT pt;
    UINT flags = 0;
    int iItem = -1;
    int iSubItem = 0;
};

// FindItem: by item data (LVFI_PARAM) or by the first column's text (LVFI_STRING, LVFI_PARTIAL: a prefix), without
// regard to case.
constexpr UINT LVFI_PARAM = 0x0001;
constexpr UINT LVFI_STRING = 0x0002;
constexpr UINT LVFI_PARTIAL = 0x0008;
struct LVFINDINFO {
    UINT flags = 0;
    QString psz;
    LPARAM lParam = 0;
};

// Item rectangles.
constexpr int LVIR_BOUNDS = 0;
constexpr int LVIR_ICON = 1;
constexpr int LVIR_LABEL = 2;
// Sort marks of column titles.
constexpr int HDF_SORTDOWN = 0x0200;
constexpr int HDF_SORTUP = 0x0400;
// Image lists of a list control.
constexpr int LVSIL_NORMAL = 0;
constexpr int LVSIL_SMALL = 1;
constexpr int LVSIL_STATE = 2;

// Custom draw.
constexpr DWORD CDDS_PREPAINT = 0x00000001;
constexpr DWORD CDDS_ITEM = 0x00010000;
constexpr DWORD CDDS_ITEMPREPAINT = CDDS_ITEM | CDDS_PREPAINT;
constexpr LRESULT CDRF_DODEFAULT = 0x00000000;
constexpr LRESULT CDRF_NEWFONT = 0x00000002;
constexpr LRESULT CDRF_NOTIFYITEMDRAW = 0x00000020;
constexpr COLORREF CLR_NONE = 0xFFFFFFFFu;
constexpr COLORREF CLR_DEFAULT = 0xFF000000u;
struct NMCUSTOMDRAW {
    NMHDR hdr;
    DWORD dwDrawStage = 0;
    RECT rc;
    DWORD_PTR dwItemSpec = 0;   // the row
    UINT uItemState = 0;
    LPARAM lItemlParam = 0;     // the row's item data
};
struct NMLVCUSTOMDRAW {
    NMCUSTOMDRAW nmcd;
    COLORREF clrText = CLR_DEFAULT;
    COLORREF clrTextBk = CLR_DEFAULT;
    int iSubItem = 0;
};

// Compares two rows' item data for SortItems: negative, 0 or positive.
using PFNLVCOMPARE = int (*)(LPARAM data1, LPARAM data2, LPARAM sortData);

class CImageList;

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

    // Sorts the rows by their item data with `compare` (a stable sort); selection and focus stay with their rows.
    // Reports no state changes.
    BOOL SortItems(PFNLVCOMPARE compare, DWORD_PTR sortData);
    // The first row after `start` (-1: from the first) that matches; -1 if none.
    int FindItem(const LVFINDINFO* find, int start = -1) const;
    // A row's rectangle in the list's client coordinates (LVIR_BOUNDS: the whole row, LVIR_LABEL: the first
    // column's text, LVIR_ICON: its image); FALSE for a row that does not exist.
    BOOL GetItemRect(int item, RECT* rect, UINT code) const;
    BOOL GetSubItemRect(int item, int subItem, int code, RECT& rect) const;
    // The first visible row and the number of rows that fit in the list fully.
    int GetTopIndex() const;
    int GetCountPerPage() const;
    // FALSE stops drawing (while filling), TRUE draws again.
    void SetRedraw(BOOL redraw = TRUE);
    // Prepares for `count` rows (nothing to do here: rows are added by InsertItem).
    void SetItemCount(int count);
    // Shows HDF_SORTUP or HDF_SORTDOWN in the title of `column` (0 for none; other titles lose theirs).
    BOOL SetSortMark(int column, int mark);
    // The image list of the rows' images (LVSIL_SMALL); the list keeps a pointer, the caller the list. Returns
    // the previous one.
    CImageList* SetImageList(CImageList* images, int kind);
    CImageList* GetImageList(int kind) const;
    // A row with an image of the image list (-1: none).
    int InsertItem(int item, const QString& text, int image);
    BOOL SetItemImage(int item, int image);

private:
    vx::ui::detail::ListViewWidget* L() const;
};
