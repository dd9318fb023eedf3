// Controls by kind. Dialog templates (and code) create them as Qt widgets with CreateControl; code works with them
// through handles named as MFC names them (CButton, CEdit, CComboBox...), bound to a control by id:
//
//     CComboBox m_cbCharset;                      // member of the dialog
//     m_cbCharset.Attach(GetDlgItemWidget(6274)); // or DDX_Control(pDX, 6274, m_cbCharset) in DoDataExchange
//     m_cbCharset.AddString(vx::res::LoadString(5618));
//
// Handles are null-safe: bound to nothing (or to a control that has gone) they do nothing and answer 0 / empty / -1.
// Notifications go to the window that owns the control, as WM_COMMAND (buttons BN_CLICKED, edits EN_CHANGE, combo
// boxes CBN_SELCHANGE + CBN_SELENDOK, CBN_EDITCHANGE when the user types in an editable one, CBN_DROPDOWN before
// the list drops down and CBN_CLOSEUP after, list boxes LBN_SELCHANGE / LBN_DBLCLK; only on the user's changes,
// except EN_CHANGE, which also follows SetWindowText) or WM_NOTIFY (list controls, tabs TCN_SELCHANGE, sliders
// NM_RELEASEDCAPTURE).
#pragma once

#include "platform/ui/ResourceTypes.h"
#include "platform/ui/WndBase.h"

class QRect;

namespace vx::ui {

// Makes one control of `kind` in `parent` (the dialog, page or window widget) at `pixels`, registers it as
// control `id` of `owner` and routes its notifications to `owner`. Statics keep '&' as a mnemonic unless SS_NOPREFIX.
QWidget* CreateControl(CWndBase* owner, QWidget* parent, res::ControlKind kind, int id, const QString& text,
                       DWORD style, const QRect& pixels);

namespace detail {
// Delivers a control's WM_COMMAND notification (code in the high word, the control as lParam) to its owner.
void SendCommandNotify(const std::shared_ptr<WindowLink>& link, int id, UINT code, QWidget* from);
// Delivers a WM_NOTIFY record to the control's owner and gives back the owner's answer.
LRESULT SendNotify(const std::shared_ptr<WindowLink>& link, NMHDR& hdr);
} // namespace detail

} // namespace vx::ui

constexpr int CB_ERR = -1;
constexpr int LB_ERR = -1;

class CStatic : public CWndRef {
public:
    using CWndRef::CWndRef;
};

class CButton : public CWndRef {
public:
    using CWndRef::CWndRef;
    // BST_UNCHECKED, BST_CHECKED, BST_INDETERMINATE.
    int GetCheck() const;
    void SetCheck(int check);
};

class CEdit : public CWndRef {
public:
    using CWndRef::CWndRef;
    void SetReadOnly(BOOL readOnly = TRUE);
    void SetLimitText(UINT maxChars);
    // Selects characters start..end-1 (end -1: to the end).
    void SetSel(int start, int end);
    void ReplaceSel(const QString& text);
};

class CComboBox : public CWndRef {
public:
    using CWndRef::CWndRef;
    int AddString(const QString& text);   // sorted place with CBS_SORT
    int InsertString(int index, const QString& text);
    int DeleteString(int index);
    void ResetContent();
    int GetCount() const;
    int GetCurSel() const;
    int SetCurSel(int index);   // -1 clears the selection; no notification
    int GetLBText(int index, QString& text) const;
    QString GetLBText(int index) const;
    int SetItemData(int index, DWORD_PTR data);
    DWORD_PTR GetItemData(int index) const;
    int FindStringExact(int startAfter, const QString& text) const;   // case-insensitive, as the platform compares
    int SelectString(int startAfter, const QString& prefix);
};

class CListBox : public CWndRef {
public:
    using CWndRef::CWndRef;
    int AddString(const QString& text);   // sorted place with LBS_SORT
    int InsertString(int index, const QString& text);
    int DeleteString(int index);
    void ResetContent();
    int GetCount() const;
    int GetCurSel() const;
    int SetCurSel(int index);   // no notification
    int GetText(int index, QString& text) const;
    QString GetText(int index) const;
    int SetItemData(int index, DWORD_PTR data);
    DWORD_PTR GetItemData(int index) const;
    // Several rows (LBS_MULTIPLESEL, LBS_EXTENDEDSEL); LB_ERR for a single-selection list box.
    int GetSelCount() const;
    int GetSelItems(int maxItems, int* items) const;   // the selected rows in order; returns how many
    int SetSel(int index, BOOL select = TRUE);         // index -1: every row; no notification
    int GetSel(int index) const;                       // 1 selected, 0 not
    // A row's rectangle in the list box's client coordinates.
    int GetItemRect(int index, RECT* rect) const;
    int GetTopIndex() const;
    // The row at a point (client coordinates); *outside is TRUE when the point is below the rows.
    int ItemFromPoint(const POINT& pt, BOOL* outside) const;
};

class CProgressCtrl : public CWndRef {
public:
    using CWndRef::CWndRef;
    void SetRange(short lower, short upper) { SetRange32(lower, upper); }
    void SetRange32(int lower, int upper);
    void GetRange(int& lower, int& upper) const;
    int SetPos(int pos);   // returns the previous position
    int GetPos() const;
    int SetStep(int step);
    int StepIt();
    int OffsetPos(int delta);

private:
    int m_step = 10;
};

class CSliderCtrl : public CWndRef {
public:
    using CWndRef::CWndRef;
    void SetRange(int minPos, int maxPos, BOOL redraw = FALSE);
    int GetRangeMin() const;
    int GetRangeMax() const;
    void SetPos(int pos);
    int GetPos() const;
    void SetTicFreq(int freq);
    int SetPageSize(int size);
    int SetLineSize(int size);
};

class CTabCtrl : public CWndRef {
public:
    using CWndRef::CWndRef;
    int InsertItem(int index, const QString& text);
    BOOL DeleteItem(int index);
    BOOL DeleteAllItems();
    int GetItemCount() const;
    int GetCurSel() const;
    int SetCurSel(int index);   // no notification; returns the previous selection
};

class CSpinButtonCtrl : public CWndRef {
public:
    using CWndRef::CWndRef;
    void SetRange32(int lower, int upper);
    void GetRange32(int& lower, int& upper) const;
    int SetPos32(int pos);
    int GetPos32(BOOL* error = nullptr) const;
};
