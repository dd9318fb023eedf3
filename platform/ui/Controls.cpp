/*
 * Builds the Qt widgets that stand for dialog controls and implements the control classes that
 * operate on them. CreateControl makes and places a widget; when there is an owner, it also
 * registers the widget and connects its signals, which then reach the owner as WM_COMMAND or
 * WM_NOTIFY through a shared WindowLink. The control classes cast m_w to the Qt type they expect
 * and return an error or neutral value when that fails. List box and tab methods block signals
 * while they change the widget, so the owner is not notified of changes made by code.
 */
#include "platform/ui/Controls.h"

#include "platform/ui/ControlText.h"
#include "platform/ui/ListCtrl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>

#include <algorithm>
#include <functional>

using vx::res::ControlKind;
using vx::ui::detail::WindowLink;

namespace vx::ui::detail {

// The id travels in the low word and the code in the high word: id 1001 with code 1 gives
// 0x000103E9. Ids are therefore cut to 16 bits. Without a link, or once its target is null, the
// notification is dropped.
void SendCommandNotify(const std::shared_ptr<WindowLink>& link, int id, UINT code, QWidget* from)
{
    if (CWndBase* w = link ? link->target.load() : nullptr)
        w->DeliverMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), static_cast<WORD>(code)),
                          reinterpret_cast<LPARAM>(from));
}

// The header is passed by address and belongs to the caller, so a handler must not keep the
// pointer after it returns. The handler's result comes back to the caller; 0 stands for no window.
LRESULT SendNotify(const std::shared_ptr<WindowLink>& link, NMHDR& hdr)
{
    if (CWndBase* w = link ? link->target.load() : nullptr)
        return w->DeliverMessage(WM_NOTIFY, hdr.idFrom, reinterpret_cast<LPARAM>(&hdr));
    return 0;
}

} // namespace vx::ui::detail

namespace {

// Holds the group number that RadioWidget compares when a click has to uncheck the others.
constexpr const char* kRadioGroupProperty = "vxRadioGroup";
// Set from the sort style at creation and read by AddString; InsertString ignores it.
constexpr const char* kSortedProperty = "vxSorted";

// An automatic radio button: a click always checks it and unchecks the other buttons of its group (the radio
// buttons of the same parent with the same group number). Code may leave a whole group unchecked.
class RadioWidget : public QRadioButton {
public:
    using QRadioButton::QRadioButton;

protected:
    // Qt calls this before it emits clicked, so the owner's BN_CLICKED handler already sees the
    // whole group in its final state.
    void nextCheckState() override
    {
        setChecked(true);
        if (!parentWidget())
            return;
        const QVariant group = property(kRadioGroupProperty);
        for (auto* other : parentWidget()->findChildren<RadioWidget*>(Qt::FindDirectChildrenOnly))
            if (other != this && other->property(kRadioGroupProperty) == group)
                other->setChecked(false);
    }
};

// Counts up by one for each new group, so a number is not shared by groups of different dialogs.
int g_radioGroups = 0;

// A combo box that tells its owner before its list drops down (CBN_DROPDOWN, so the owner may fill it) and after it
// closes (CBN_CLOSEUP).
class ComboWidget : public QComboBox {
public:
    using QComboBox::QComboBox;
    // Empty until Connect fills it, so a combo box made without an owner opens and closes
    // silently.
    std::function<void(UINT)> notify;

    void showPopup() override
    {
        // The CBN_DROPDOWN handler runs the owner's code, which may destroy this combo box; the
        // guarded pointer then turns null and the list is not opened.
        QPointer<ComboWidget> self(this);
        if (notify)
            notify(CBN_DROPDOWN);
        if (self)
            QComboBox::showPopup();
    }
    void hidePopup() override
    {
        // The list is closed before the owner is told, so a CBN_CLOSEUP handler does not run under
        // an open list.
        QComboBox::hidePopup();
        if (notify)
            notify(CBN_CLOSEUP);
    }
};

// Static and edit styles both keep their alignment in the two lowest bits, so one function serves
// both. Any value other than 1 or 2 is treated as left.
Qt::Alignment HorizontalAlignment(DWORD style)
{
    switch (style & 0x3) {
    case 1: return Qt::AlignHCenter;   // SS_CENTER / ES_CENTER
    case 2: return Qt::AlignRight;     // SS_RIGHT / ES_RIGHT
    default: return Qt::AlignLeft;
    }
}

// Creates the widget and applies the style bits that have a Qt counterpart. No signal is connected
// yet, so setting the initial text or value here sends nothing to the owner. `previous` matters
// for radio buttons alone.
QWidget* MakeWidget(ControlKind kind, const QString& text, DWORD style, QWidget* parent, QWidget* previous)
{
    switch (kind) {
    case ControlKind::Static: {
        auto* label = new QLabel(parent);
        // Otherwise Qt would guess the format and could render a text containing tags as rich
        // text.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(HorizontalAlignment(style) | ((style & SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop));
        // This style is a value of several bits, so the complete pattern must match; testing for
        // any one bit would also catch other static styles.
        label->setWordWrap((style & SS_LEFTNOWORDWRAP) != SS_LEFTNOWORDWRAP);
        // Must come before SetControlText, which reads this property to decide whether '&' is
        // removed.
        if (style & SS_NOPREFIX)
            label->setProperty(vx::ui::kNoPrefixProperty, true);
        if (style & SS_SUNKEN)
            label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        vx::ui::SetControlText(label, text);
        return label;
    }
    case ControlKind::Frame: {
        auto* frame = new QFrame(parent);
        if (style & SS_SUNKEN)
            frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        return frame;
    }
    case ControlKind::GroupBox: {
        auto* group = new QGroupBox(text, parent);
        group->setFocusPolicy(Qt::NoFocus);
        return group;
    }
    case ControlKind::Edit: {
        // An edit control is one of two unrelated Qt classes depending on this style, which is why
        // Connect and the CEdit methods test for both.
        if (style & ES_MULTILINE) {
            auto* edit = new QPlainTextEdit(parent);
            edit->setReadOnly((style & ES_READONLY) != 0);
            edit->setPlainText(text);
            return edit;
        }
        auto* edit = new QLineEdit(text, parent);
        edit->setReadOnly((style & ES_READONLY) != 0);
        edit->setAlignment(HorizontalAlignment(style) | Qt::AlignVCenter);
        if (style & ES_PASSWORD)
            edit->setEchoMode(QLineEdit::Password);
        if (style & ES_NUMBER)   // digits only, as the platform's number edit accepts
            edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
        return edit;
    }
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: {
        auto* button = new QPushButton(text, parent);
        button->setDefault(kind == ControlKind::DefPushButton);
        return button;
    }
    case ControlKind::CheckBox: {
        auto* check = new QCheckBox(text, parent);
        if (style & BS_LEFTTEXT)
            check->setLayoutDirection(Qt::RightToLeft);
        return check;
    }
    case ControlKind::RadioButton: {
        auto* radio = new RadioWidget(text, parent);
        if (style & BS_LEFTTEXT)
            radio->setLayoutDirection(Qt::RightToLeft);
        // Qt's own exclusivity would join the radio buttons of one parent into a single group and
        // would not let code uncheck the checked one; RadioWidget does the grouping itself.
        radio->setAutoExclusive(false);
        // A group runs on until WS_GROUP or a control of another kind interrupts it. Radio buttons
        // A, B, C, then a check box, then radio button D give groups 1, 1, 1 and 2, even if D
        // lacks WS_GROUP. RadioWidget has no Q_OBJECT, hence dynamic_cast.
        const bool continues = previous && dynamic_cast<RadioWidget*>(previous) && !(style & WS_GROUP);
        radio->setProperty(kRadioGroupProperty, continues ? previous->property(kRadioGroupProperty) : QVariant(++g_radioGroups));
        return radio;
    }
    case ControlKind::ComboBox: {
        auto* combo = new ComboWidget(parent);
        // CBS_DROPDOWNLIST covers two bits, of which CBS_DROPDOWN is one. Masking with it and
        // comparing tells an editable combo box (2) from a fixed list (3).
        combo->setEditable((style & CBS_DROPDOWNLIST) == CBS_DROPDOWN);
        combo->setProperty(kSortedProperty, (style & CBS_SORT) != 0);
        return combo;
    }
    case ControlKind::ListBox: {
        auto* list = new QListWidget(parent);
        list->setProperty(kSortedProperty, (style & LBS_SORT) != 0);
        list->setSelectionMode((style & LBS_EXTENDEDSEL)   ? QAbstractItemView::ExtendedSelection
                                : (style & LBS_MULTIPLESEL) ? QAbstractItemView::MultiSelection
                                                            : QAbstractItemView::SingleSelection);
        return list;
    }
    case ControlKind::ListView: return vx::ui::detail::MakeListView(parent, style);
    case ControlKind::Progress: {
        auto* bar = new QProgressBar(parent);
        bar->setOrientation((style & PBS_VERTICAL) ? Qt::Vertical : Qt::Horizontal);
        bar->setTextVisible(false);
        bar->setRange(0, 100);
        // A new QProgressBar has no valid position yet; this puts it at the start of its range.
        bar->setValue(0);
        return bar;
    }
    case ControlKind::Slider: {
        auto* slider = new QSlider((style & TBS_VERT) ? Qt::Vertical : Qt::Horizontal, parent);
        // Qt's default range ends at 99.
        slider->setRange(0, 100);
        return slider;
    }
    case ControlKind::Tab: return new QTabBar(parent);
    case ControlKind::Spin: {
        auto* spin = new QSpinBox(parent);
        spin->setRange(0, 100);
        return spin;
    }
    }
    // A kind without a case still yields a plain widget, so CreateControl has something to place
    // and register.
    return new QWidget(parent);
}

// Translates the widget's Qt signals into the notifications of its kind. The lambdas hold the
// shared link rather than the window, so a signal that arrives after the window has gone finds a
// null target. With `w` as context, the connections end when the widget is destroyed. The static
// casts rely on MakeWidget having built `w` for the same kind.
void Connect(ControlKind kind, QWidget* w, const std::shared_ptr<WindowLink>& link, int id)
{
    using vx::ui::detail::SendCommandNotify;
    using vx::ui::detail::SendNotify;
    switch (kind) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton:
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
        // clicked, unlike toggled, is not emitted by setChecked, so SetCheck does not send
        // BN_CLICKED.
        QObject::connect(static_cast<QAbstractButton*>(w), &QAbstractButton::clicked, w,
                         [link, id, w] { SendCommandNotify(link, id, BN_CLICKED, w); });
        break;
    case ControlKind::Edit:
        // textChanged fires for changes made by code too, so setting a different text on an edit
        // control also sends EN_CHANGE, possibly from within the handler of another message.
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            QObject::connect(edit, &QLineEdit::textChanged, w, [link, id, w] { SendCommandNotify(link, id, EN_CHANGE, w); });
        else if (auto* multi = qobject_cast<QPlainTextEdit*>(w))
            QObject::connect(multi, &QPlainTextEdit::textChanged, w, [link, id, w] { SendCommandNotify(link, id, EN_CHANGE, w); });
        break;
    case ControlKind::ComboBox: {
        auto* combo = static_cast<ComboWidget*>(w);
        // activated is emitted for a choice by the user, even of the entry already selected, and
        // not for SetCurSel or SelectString.
        QObject::connect(combo, &QComboBox::activated, w, [link, id, w] {
            SendCommandNotify(link, id, CBN_SELCHANGE, w);
            SendCommandNotify(link, id, CBN_SELENDOK, w);
        });
        combo->notify = [link, id, w](UINT code) { SendCommandNotify(link, id, code, w); };
        // lineEdit() is null for a fixed list, so the editable state must be settled before this
        // point, as MakeWidget does.
        if (QLineEdit* edit = combo->lineEdit())   // typing in an editable combo box (not code's changes)
            QObject::connect(edit, &QLineEdit::textEdited, w, [link, id, w] { SendCommandNotify(link, id, CBN_EDITCHANGE, w); });
        break;
    }
    case ControlKind::ListBox: {
        auto* list = static_cast<QListWidget*>(w);
        // After the selection has changed (the current row changes first), so the handler's GetCurSel sees it.
        QObject::connect(list, &QListWidget::itemSelectionChanged, w, [link, id, w] { SendCommandNotify(link, id, LBN_SELCHANGE, w); });
        QObject::connect(list, &QListWidget::itemDoubleClicked, w, [link, id, w] { SendCommandNotify(link, id, LBN_DBLCLK, w); });
        break;
    }
    case ControlKind::Slider:
        // Sent once when the user lets go of the handle, not for each position passed during the
        // drag.
        QObject::connect(static_cast<QSlider*>(w), &QSlider::sliderReleased, w, [link, id, w] {
            NMHDR hdr{w, static_cast<UINT_PTR>(id), NM_RELEASEDCAPTURE};
            SendNotify(link, hdr);
        });
        break;
    case ControlKind::Tab:
        // currentChanged does not tell the user's click from a change by code; the CTabCtrl
        // methods block signals for that reason.
        QObject::connect(static_cast<QTabBar*>(w), &QTabBar::currentChanged, w, [link, id, w] {
            NMHDR hdr{w, static_cast<UINT_PTR>(id), TCN_SELCHANGE};
            SendNotify(link, hdr);
        });
        break;
    case ControlKind::ListView: vx::ui::detail::ConnectListView(w, link, id); break;
    default: break;
    }
}

// Place of a new text in a sorted list: after the last entry that is not greater (case-insensitive).
template <class TextFn>
int SortedPlace(int count, TextFn textAt, const QString& text)
{
    // In the list "Apple", "pear", the text "banana" gets place 1 and "PEAR" gets place 2, behind
    // its equal. The scan stops at the first greater entry, so the result keeps the order only if
    // the list was sorted before.
    int i = 0;
    while (i < count && QString::compare(textAt(i), text, Qt::CaseInsensitive) <= 0)
        ++i;
    return i;
}

} // namespace

namespace vx::ui {

// Works in a fixed order: find the preceding control, build, place, set state, then connect.
// Connecting last keeps the set-up from reaching the owner as notifications. Without an owner the
// widget just gets its id property and sends nothing.
QWidget* CreateControl(CWndBase* owner, QWidget* parent, res::ControlKind kind, int id, const QString& text,
                       DWORD style, const QRect& pixels)
{
    // The control made just before in the same parent decides whether a radio button continues its group.
    QWidget* previous = nullptr;
    if (parent) {
        // Later children come later in the list, so the search runs backwards. Children without an
        // id property are not controls of the template and are passed over.
        const auto siblings = parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (auto it = siblings.rbegin(); it != siblings.rend(); ++it)
            if ((*it)->property(kCtrlIdProperty).isValid()) {
                previous = *it;
                break;
            }
    }
    QWidget* w = MakeWidget(kind, text, style, parent, previous);
    QRect r = pixels;
    // A template height of 100 with a size hint of 24 gives 24; a height of 20 is kept.
    if (kind == ControlKind::ComboBox)   // a combo box's height in a template includes its drop-down list
        r.setHeight(std::min(r.height(), w->sizeHint().height()));
    w->setGeometry(r);
    if (style & WS_DISABLED)
        w->setEnabled(false);
    // The explicit show is needed because Qt leaves a child hidden when it is added to a parent
    // that is already visible.
    if (style & NOT_VISIBLE)
        w->hide();
    else
        w->show();
    if (owner) {
        owner->RegisterControl(id, w);
        Connect(kind, w, owner->GetSafeHwnd().Link(), id);
    } else {
        w->setProperty(kCtrlIdProperty, id);
    }
    return w;
}

} // namespace vx::ui

// --- Handles ------------------------------------------------------------------------------------------------------

namespace {
// Gives null both when the widget has been destroyed, since QPointer clears itself, and when it is
// of another class. The null checks in the methods below cover both cases.
template <class T>
T* As(const QPointer<QWidget>& w)
{
    return qobject_cast<T*>(w.data());
}

// Qt selects the first entry put into an empty combo box; the platform's combo box has no selection (CB_ERR) until
// code or the user makes one.
void InsertKeepingSelection(QComboBox* c, int at, const QString& text)
{
    const bool wasEmpty = c->count() == 0;
    // Read before the insertion, because selecting the first entry overwrites what the user has
    // typed in an editable combo box.
    const QString editText = c->isEditable() ? c->currentText() : QString();
    // Hides the brief selection of the first entry from anything listening to the combo box.
    QSignalBlocker quiet(c);
    c->insertItem(at, text);
    if (wasEmpty) {
        // Clearing the selection also empties the edit field, so the saved text is put back
        // afterwards.
        c->setCurrentIndex(-1);
        if (c->isEditable())
            c->setEditText(editText);
    }
}
} // namespace

int CButton::GetCheck() const { return static_cast<int>(vx::ui::ButtonCheck(m_w)); }
void CButton::SetCheck(int check) { vx::ui::SetButtonCheck(m_w, static_cast<UINT>(check)); }

void CEdit::SetReadOnly(BOOL readOnly)
{
    if (auto* e = As<QLineEdit>(m_w))
        e->setReadOnly(readOnly != FALSE);
    else if (auto* m = As<QPlainTextEdit>(m_w))
        m->setReadOnly(readOnly != FALSE);
}

void CEdit::SetLimitText(UINT maxChars)
{
    // A limit of 0 goes back to 32767, QLineEdit's own default. Larger values are capped to fit an
    // int.
    if (auto* e = As<QLineEdit>(m_w))
        e->setMaxLength(maxChars ? static_cast<int>(std::min<UINT>(maxChars, 0x7FFFFFFF)) : 32767);
}

// Turns a start and end pair into Qt's start and length, both held to the text. With 10
// characters, (0, -1) selects all 10, (3, 5) selects 2 from position 3, and (20, 25) becomes an
// empty selection at 10.
void CEdit::SetSel(int start, int end)
{
    if (auto* e = As<QLineEdit>(m_w)) {
        const int n = static_cast<int>(e->text().size());
        if (start < 0) {   // (-1, ...) removes the selection
            e->deselect();
            return;
        }
        const int last = (end < 0 || end > n) ? n : end;
        e->setSelection(std::min(start, n), last - std::min(start, n));
    }
}

// Both Qt calls replace the selected text, or insert at the cursor when nothing is selected.
void CEdit::ReplaceSel(const QString& text)
{
    if (auto* e = As<QLineEdit>(m_w))
        e->insert(text);
    else if (auto* m = As<QPlainTextEdit>(m_w))
        m->insertPlainText(text);
}

// Combo box.
int CComboBox::AddString(const QString& text)
{
    auto* c = As<QComboBox>(m_w);
    if (!c)
        return CB_ERR;
    int at = c->count();
    // In a sorted combo box the entry may land anywhere, so callers must use the returned index,
    // not the count, for a following SetItemData.
    if (c->property(kSortedProperty).toBool())
        at = SortedPlace(c->count(), [c](int i) { return c->itemText(i); }, text);
    InsertKeepingSelection(c, at, text);
    return at;
}

int CComboBox::InsertString(int index, const QString& text)
{
    auto* c = As<QComboBox>(m_w);
    // An index equal to the count is allowed and appends, as does a negative one; with 3 entries,
    // 3 is accepted and 4 refused.
    if (!c || index > c->count())
        return CB_ERR;
    const int at = index < 0 ? c->count() : index;
    InsertKeepingSelection(c, at, text);
    return at;
}

int CComboBox::DeleteString(int index)
{
    auto* c = As<QComboBox>(m_w);
    if (!c || index < 0 || index >= c->count())
        return CB_ERR;
    c->removeItem(index);
    return c->count();
}

void CComboBox::ResetContent()
{
    if (auto* c = As<QComboBox>(m_w))
        c->clear();
}

int CComboBox::GetCount() const
{
    auto* c = As<QComboBox>(m_w);
    return c ? c->count() : CB_ERR;
}

// Qt reports -1 when nothing is selected, which is also the value of CB_ERR.
int CComboBox::GetCurSel() const
{
    auto* c = As<QComboBox>(m_w);
    return c ? c->currentIndex() : CB_ERR;
}

int CComboBox::SetCurSel(int index)
{
    auto* c = As<QComboBox>(m_w);
    if (!c)
        return CB_ERR;
    // An index outside the list clears the selection and reports CB_ERR, so SetCurSel(-1) returns
    // CB_ERR although it did what was asked.
    if (index < 0 || index >= c->count()) {
        c->setCurrentIndex(-1);
        return CB_ERR;
    }
    c->setCurrentIndex(index);
    return index;
}

// On failure `text` keeps its former content; on success the result is its length, which is 0 for
// an empty entry.
int CComboBox::GetLBText(int index, QString& text) const
{
    auto* c = As<QComboBox>(m_w);
    if (!c || index < 0 || index >= c->count())
        return CB_ERR;
    text = c->itemText(index);
    return static_cast<int>(text.size());
}

// Gives an empty string for a bad index, so it cannot be told from an empty entry; the other
// overload can.
QString CComboBox::GetLBText(int index) const
{
    QString t;
    GetLBText(index, t);
    return t;
}

int CComboBox::SetItemData(int index, DWORD_PTR data)
{
    auto* c = As<QComboBox>(m_w);
    if (!c || index < 0 || index >= c->count())
        return CB_ERR;
    // Stored as a 64-bit number so that a pointer-sized value survives the trip through QVariant.
    c->setItemData(index, QVariant::fromValue<qulonglong>(data));
    return 0;
}

DWORD_PTR CComboBox::GetItemData(int index) const
{
    auto* c = As<QComboBox>(m_w);
    if (!c || index < 0 || index >= c->count())
        return static_cast<DWORD_PTR>(CB_ERR);
    // An entry that was never given data reads as 0.
    return static_cast<DWORD_PTR>(c->itemData(index).toULongLong());
}

int CComboBox::FindStringExact(int startAfter, const QString& text) const
{
    auto* c = As<QComboBox>(m_w);
    if (!c)
        return CB_ERR;
    const int n = c->count();
    // With 5 entries and startAfter 2 the order is 3, 4, 0, 1, 2, so the entry at startAfter is
    // tried last; -1 starts at entry 0. Adding n keeps the dividend from being negative for -1,
    // and an empty list skips the loop and with it the division by zero.
    for (int k = 1; k <= n; ++k) {
        const int i = (startAfter + k + n) % n;   // searches the whole list, from the entry after startAfter
        if (QString::compare(c->itemText(i), text, Qt::CaseInsensitive) == 0)
            return i;
    }
    return CB_ERR;
}

// Searches in the same circular order as FindStringExact, but accepts a matching beginning. When
// nothing matches, the current selection stays.
int CComboBox::SelectString(int startAfter, const QString& prefix)
{
    auto* c = As<QComboBox>(m_w);
    if (!c)
        return CB_ERR;
    const int n = c->count();
    for (int k = 1; k <= n; ++k) {
        const int i = (startAfter + k + n) % n;
        if (c->itemText(i).startsWith(prefix, Qt::CaseInsensitive)) {
            c->setCurrentIndex(i);
            return i;
        }
    }
    return CB_ERR;
}

// List box.
int CListBox::AddString(const QString& text)
{
    auto* l = As<QListWidget>(m_w);
    if (!l)
        return LB_ERR;
    int at = l->count();
    if (l->property(kSortedProperty).toBool())
        at = SortedPlace(l->count(), [l](int i) { return l->item(i)->text(); }, text);
    // Without this, an insertion that disturbs the selection could send LBN_SELCHANGE for a change
    // the user did not make.
    QSignalBlocker quiet(l);
    l->insertItem(at, text);
    return at;
}

int CListBox::InsertString(int index, const QString& text)
{
    auto* l = As<QListWidget>(m_w);
    if (!l || index > l->count())
        return LB_ERR;
    const int at = index < 0 ? l->count() : index;
    QSignalBlocker quiet(l);
    l->insertItem(at, text);
    return at;
}

int CListBox::DeleteString(int index)
{
    auto* l = As<QListWidget>(m_w);
    if (!l || index < 0 || index >= l->count())
        return LB_ERR;
    QSignalBlocker quiet(l);
    // takeItem hands ownership of the item to the caller, so it has to be deleted here.
    delete l->takeItem(index);
    return l->count();
}

void CListBox::ResetContent()
{
    if (auto* l = As<QListWidget>(m_w)) {
        QSignalBlocker quiet(l);
        l->clear();
    }
}

int CListBox::GetCount() const
{
    auto* l = As<QListWidget>(m_w);
    return l ? l->count() : LB_ERR;
}

int CListBox::GetCurSel() const
{
    auto* l = As<QListWidget>(m_w);
    if (!l)
        return LB_ERR;
    // Goes by the selection, not by Qt's current row, because a row can be current without being
    // selected. With several rows selected, the one returned need not be the topmost.
    const auto selected = l->selectedItems();
    return selected.isEmpty() ? LB_ERR : l->row(selected.front());
}

int CListBox::SetCurSel(int index)
{
    auto* l = As<QListWidget>(m_w);
    if (!l)
        return LB_ERR;
    QSignalBlocker quiet(l);
    if (index < 0 || index >= l->count()) {
        l->clearSelection();
        // The current row is reset along with the selection, so no row keeps the focus mark.
        l->setCurrentRow(-1);
        return LB_ERR;
    }
    l->setCurrentRow(index);
    // Whether setCurrentRow also selects the row depends on the selection mode, so it is selected
    // explicitly.
    l->item(index)->setSelected(true);
    return index;
}

int CListBox::GetText(int index, QString& text) const
{
    auto* l = As<QListWidget>(m_w);
    if (!l || index < 0 || index >= l->count())
        return LB_ERR;
    text = l->item(index)->text();
    return static_cast<int>(text.size());
}

QString CListBox::GetText(int index) const
{
    QString t;
    GetText(index, t);
    return t;
}

int CListBox::SetItemData(int index, DWORD_PTR data)
{
    auto* l = As<QListWidget>(m_w);
    if (!l || index < 0 || index >= l->count())
        return LB_ERR;
    l->item(index)->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(data));
    return 0;
}

DWORD_PTR CListBox::GetItemData(int index) const
{
    auto* l = As<QListWidget>(m_w);
    if (!l || index < 0 || index >= l->count())
        return static_cast<DWORD_PTR>(LB_ERR);
    // Reads the role SetItemData writes; a row without data gives 0.
    return static_cast<DWORD_PTR>(l->item(index)->data(Qt::UserRole).toULongLong());
}

// Progress bar.
void CProgressCtrl::SetRange32(int lower, int upper)
{
    if (auto* p = As<QProgressBar>(m_w))
        p->setRange(lower, upper);
}

void CProgressCtrl::GetRange(int& lower, int& upper) const
{
    auto* p = As<QProgressBar>(m_w);
    lower = p ? p->minimum() : 0;
    upper = p ? p->maximum() : 0;
}

int CProgressCtrl::SetPos(int pos)
{
    auto* p = As<QProgressBar>(m_w);
    if (!p)
        return 0;
    const int old = GetPos();
    // QProgressBar ignores a value outside its range instead of limiting it, so without the clamp
    // the bar would stay where it was.
    p->setValue(std::clamp(pos, p->minimum(), p->maximum()));
    return old;
}

int CProgressCtrl::GetPos() const
{
    auto* p = As<QProgressBar>(m_w);
    // After a reset, such as a range change that excludes the current value, Qt reports a value
    // below the minimum; this raises it to the minimum.
    return p ? std::max(p->value(), p->minimum()) : 0;
}

int CProgressCtrl::SetStep(int step)
{
    // The step is kept in m_step and not in the widget, so it can be set even when there is no
    // progress bar.
    const int old = m_step;
    m_step = step;
    return old;
}

int CProgressCtrl::StepIt()
{
    auto* p = As<QProgressBar>(m_w);
    if (!p)
        return 0;
    // In the range 0 to 100, position 95 with step 10 reaches 105 and continues at 5. The call
    // returns the old position, 95.
    int next = GetPos() + m_step;
    if (next > p->maximum())   // stepping past the end starts over, as the platform's bar does
        next = p->minimum() + (next - p->maximum());
    return SetPos(next);
}

// Stops at the ends of the range through the clamp in SetPos, where StepIt wraps round.
int CProgressCtrl::OffsetPos(int delta) { return SetPos(GetPos() + delta); }

// Slider.
void CSliderCtrl::SetRange(int minPos, int maxPos, BOOL)
{
    if (auto* s = As<QSlider>(m_w))
        s->setRange(minPos, maxPos);
}
int CSliderCtrl::GetRangeMin() const { auto* s = As<QSlider>(m_w); return s ? s->minimum() : 0; }
int CSliderCtrl::GetRangeMax() const { auto* s = As<QSlider>(m_w); return s ? s->maximum() : 0; }

void CSliderCtrl::SetPos(int pos)
{
    if (auto* s = As<QSlider>(m_w)) {
        QSignalBlocker quiet(s);
        s->setValue(pos);
    }
}

int CSliderCtrl::GetPos() const { auto* s = As<QSlider>(m_w); return s ? s->value() : 0; }

void CSliderCtrl::SetTicFreq(int freq)
{
    if (auto* s = As<QSlider>(m_w)) {
        s->setTickInterval(freq);
        // A frequency of 0 or less removes the tick marks.
        s->setTickPosition(freq > 0 ? QSlider::TicksBelow : QSlider::NoTicks);
    }
}

// Returns the former size, so that a caller can restore it.
int CSliderCtrl::SetPageSize(int size)
{
    auto* s = As<QSlider>(m_w);
    if (!s)
        return 0;
    const int old = s->pageStep();
    s->setPageStep(size);
    return old;
}

int CSliderCtrl::SetLineSize(int size)
{
    auto* s = As<QSlider>(m_w);
    if (!s)
        return 0;
    const int old = s->singleStep();
    s->setSingleStep(size);
    return old;
}

// Tab control.
int CTabCtrl::InsertItem(int index, const QString& text)
{
    auto* t = As<QTabBar>(m_w);
    if (!t)
        return -1;
    // The first tab put into an empty bar becomes current, which would otherwise send
    // TCN_SELCHANGE.
    QSignalBlocker quiet(t);
    // Out-of-range places are limited, not refused: a negative index inserts at the front, unlike
    // in the list and combo boxes, where it appends.
    return t->insertTab(std::clamp(index, 0, t->count()), text);
}

BOOL CTabCtrl::DeleteItem(int index)
{
    auto* t = As<QTabBar>(m_w);
    if (!t || index < 0 || index >= t->count())
        return FALSE;
    // Removing the current tab makes Qt choose another one silently here, so the caller has to
    // update its page by itself.
    QSignalBlocker quiet(t);
    t->removeTab(index);
    return TRUE;
}

BOOL CTabCtrl::DeleteAllItems()
{
    auto* t = As<QTabBar>(m_w);
    if (!t)
        return FALSE;
    QSignalBlocker quiet(t);
    while (t->count())
        t->removeTab(0);
    return TRUE;
}

int CTabCtrl::GetItemCount() const { auto* t = As<QTabBar>(m_w); return t ? t->count() : 0; }
int CTabCtrl::GetCurSel() const { auto* t = As<QTabBar>(m_w); return t ? t->currentIndex() : -1; }

// Returns the tab that was current before, or -1 on a bad index, which leaves the current tab
// alone.
int CTabCtrl::SetCurSel(int index)
{
    auto* t = As<QTabBar>(m_w);
    if (!t || index < 0 || index >= t->count())
        return -1;
    const int old = t->currentIndex();
    QSignalBlocker quiet(t);
    t->setCurrentIndex(index);
    return old;
}

// Spin.
void CSpinButtonCtrl::SetRange32(int lower, int upper)
{
    // Bounds given in reverse are put in order: after SetRange32(100, 0), GetRange32 returns 0 and
    // 100.
    if (auto* s = As<QSpinBox>(m_w))
        s->setRange(std::min(lower, upper), std::max(lower, upper));
}

void CSpinButtonCtrl::GetRange32(int& lower, int& upper) const
{
    auto* s = As<QSpinBox>(m_w);
    lower = s ? s->minimum() : 0;
    upper = s ? s->maximum() : 0;
}

int CSpinButtonCtrl::SetPos32(int pos)
{
    auto* s = As<QSpinBox>(m_w);
    if (!s)
        return 0;
    const int old = s->value();
    // QSpinBox limits the value to its range, so GetPos32 may return something other than `pos`.
    s->setValue(pos);
    return old;
}

int CSpinButtonCtrl::GetPos32(BOOL* error) const
{
    auto* s = As<QSpinBox>(m_w);
    // The flag tells a missing spin box from a genuine position of 0.
    if (error)
        *error = s ? FALSE : TRUE;
    return s ? s->value() : 0;
}

// Counts for multiple-selection lists; a single-selection list answers LB_ERR, and GetCurSel is
// the call to use there.
int CListBox::GetSelCount() const
{
    auto* l = As<QListWidget>(m_w);
    if (!l || l->selectionMode() == QAbstractItemView::SingleSelection)
        return LB_ERR;
    return static_cast<int>(l->selectedItems().size());
}

int CListBox::GetSelItems(int maxItems, int* items) const
{
    auto* l = As<QListWidget>(m_w);
    if (!l || !items || l->selectionMode() == QAbstractItemView::SingleSelection)
        return LB_ERR;
    std::vector<int> rows;
    for (QListWidgetItem* it : l->selectedItems())
        rows.push_back(l->row(it));
    // Qt promises no order for the selected items, so the rows are sorted. Selected rows 7, 2 and
    // 5 with room for 2 give 2 and 5, and the result is the number copied, not the number
    // selected.
    std::sort(rows.begin(), rows.end());
    const int n = std::min(maxItems, static_cast<int>(rows.size()));
    std::copy(rows.begin(), rows.begin() + n, items);
    return n;
}

int CListBox::SetSel(int index, BOOL select)
{
    auto* l = As<QListWidget>(m_w);
    if (!l || l->selectionMode() == QAbstractItemView::SingleSelection || index >= l->count())
        return LB_ERR;
    QSignalBlocker quiet(l);
    if (index < 0) {   // every row
        if (select)
            l->selectAll();
        else
            l->clearSelection();
        return 0;
    }
    // Changes this one row and leaves the selection of the others as it was.
    l->item(index)->setSelected(select != FALSE);
    return 0;
}

int CListBox::GetSel(int index) const
{
    auto* l = As<QListWidget>(m_w);
    if (!l || index < 0 || index >= l->count())
        return LB_ERR;
    return l->item(index)->isSelected() ? 1 : 0;
}

int CListBox::GetItemRect(int index, RECT* rect) const
{
    auto* l = As<QListWidget>(m_w);
    if (!l || !rect || index < 0 || index >= l->count())
        return LB_ERR;
    // Qt gives the rectangle relative to the viewport; adding the viewport's position makes it
    // relative to the control, frame included. Right and bottom are computed from the width and
    // height because RECT excludes its last edge, while QRect::right() is one less.
    const QRect r = l->visualItemRect(l->item(index)).translated(l->viewport()->geometry().topLeft());
    *rect = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    return 0;
}

int CListBox::GetTopIndex() const
{
    auto* l = As<QListWidget>(m_w);
    if (!l || l->count() == 0)
        return 0;
    // Takes the row under a point just inside the viewport's corner, so a partly scrolled row
    // counts as the top one.
    QListWidgetItem* top = l->itemAt(QPoint(1, 1));
    return top ? l->row(top) : 0;
}

int CListBox::ItemFromPoint(const POINT& pt, BOOL* outside) const
{
    auto* l = As<QListWidget>(m_w);
    // Set before the widget check, so the flag holds TRUE on the error return as well.
    if (outside)
        *outside = TRUE;
    if (!l)
        return LB_ERR;
    // The inverse of the shift in GetItemRect: from control to viewport coordinates.
    QListWidgetItem* it = l->itemAt(QPoint(pt.x, pt.y) - l->viewport()->geometry().topLeft());
    if (outside)
        *outside = it ? FALSE : TRUE;
    // A point that hits no row gives the last row with `outside` TRUE; in an empty list that is
    // -1.
    return it ? l->row(it) : l->count() - 1;
}
