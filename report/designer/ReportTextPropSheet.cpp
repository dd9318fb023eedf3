/*
 * Edits the settings of a text container on three property pages: what is attached to it, its
 * font, and its border and place. Each page fills its controls from its members in OnInitDialog
 * and takes the user's choices into the members in OnCommand; only the sizes and positions in
 * inches wait for OnApply. The pages leave the container itself unchanged, but a renamed variable
 * goes to the frame at once. Row 0 of the variable list stands for free text and excludes the
 * variables in the rows below it.
 */
#include "report/designer/ReportTextPropSheet.h"

#include "platform/ui/CommonDialogs.h"
#include "report/designer/ReportDoc.h"
#include "report/designer/ReportFrame.h"
#include "report/designer/ReportTextWin.h"
#include "resources/StringTable.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>

#include <algorithm>

using namespace vx::report;

namespace {

constexpr UINT IDC_ATTACHED = 5012;
constexpr UINT IDC_VARIABLES = 5282;
constexpr UINT IDC_SHOW_TITLE = 5153;
constexpr UINT IDC_BACKGROUND = 5435;
constexpr UINT IDC_TRANSPARENT = 5383;
// Left, center and right must stay consecutive, as alignment 1 to 3 is computed from the distance
// to IDC_LEFT.
constexpr UINT IDC_LEFT = 5007;
constexpr UINT IDC_CENTER = 5008;
constexpr UINT IDC_RIGHT = 5009;
constexpr UINT IDC_RESET = 5348;
constexpr UINT IDC_FACE = 5283;
constexpr UINT IDC_SIZE = 5284;
constexpr UINT IDC_TEXT_COLOUR = 5399;
constexpr UINT IDC_BOLD = 5436;
constexpr UINT IDC_ITALIC = 5437;
constexpr UINT IDC_UNDERLINE = 5438;
constexpr UINT IDC_BORDER_COLOUR = 5340;
constexpr UINT IDC_STYLE = 5341;
constexpr UINT IDC_WIDTH = 5342;
constexpr UINT IDC_HEIGHT_IN = 5343;
constexpr UINT IDC_LEFT_IN = 5344;
constexpr UINT IDC_TOP_IN = 5345;
constexpr UINT IDC_WIDTH_IN = 5346;

bool SelectionOnly(CReportTextWin* c) { return c && c->m_bSelectionOnly; }

}  // namespace

// ---- Text ----------------------------------------------------------------------------------------------------------

CReportTextPropPageFirst::CReportTextPropPageFirst(CReportTextWin* container)
    : CPropertyPage(5487), m_pContainer(container)
{
}

void CReportTextPropPageFirst::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, IDC_VARIABLES, m_List);
    DDX_Control(pDX, IDC_ATTACHED, m_Edit);
}

// The position of a name is the variable's index, with TEXT at 0. Without a container, page or
// frame the list still has TEXT, so index 0 stays valid.
QStringList CReportTextPropPageFirst::Names() const
{
    CReportDoc* page = m_pContainer ? m_pContainer->Page() : nullptr;
    return page && page->m_pFrame ? page->m_pFrame->Variables().names : QStringList{QStringLiteral("TEXT")};
}

void CReportTextPropPageFirst::ShowAttachedNames()
{
    const QStringList names = Names();
    QString text;
    // Index 0 is the free text and is skipped: with names TEXT, A, B and the indices 1 and 2 the
    // box shows A;B;. The clamp keeps a stored count from reading past the array.
    for (int k = 0; k < std::clamp(m_nVariableCount, 0, kMaxTextVariables); ++k)
        if (m_nVariables[k] > 0 && m_nVariables[k] < names.size())
            text += names[m_nVariables[k]] + QLatin1Char(';');
    m_Edit.SetWindowText(text);
}

BOOL CReportTextPropPageFirst::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    const QStringList names = Names();
    for (int k = 0; k < names.size(); ++k)
        m_List.InsertString(k, names[k]);
    // Alignment 2 gives 5007 + 2 - 1 = 5008, the center button; a value outside 1 to 3 passes 0,
    // which is no button of the group.
    CheckRadioButton(IDC_LEFT, IDC_RIGHT,
                     m_nAlignment >= 1 && m_nAlignment <= 3 ? IDC_LEFT + static_cast<UINT>(m_nAlignment) - 1 : 0);
    if (m_nVariableMode == 1) {
        // Indices outside the names are left out.
        for (int k = 0; k < std::clamp(m_nVariableCount, 0, kMaxTextVariables); ++k)
            if (m_nVariables[k] >= 0 && m_nVariables[k] < names.size())
                m_List.SetSel(m_nVariables[k], TRUE);
        ShowAttachedNames();
        CheckDlgButton(IDC_SHOW_TITLE, m_bShowTitle ? BST_CHECKED : BST_UNCHECKED);
    } else if (m_nVariableCount > 0) {
        // Outside mode 1 a count above 0 means free text: only then is the box filled from
        // m_strText, and the title choice is locked.
        m_List.SetSel(0, TRUE);
        m_Edit.SetWindowText(m_strText);
        GetDlgItem(IDC_SHOW_TITLE).EnableWindow(FALSE);
    }
    // A selection-only container keeps what it has attached; alignment and background can still be
    // changed.
    if (SelectionOnly(m_pContainer))
        for (UINT id : {IDC_ATTACHED, IDC_VARIABLES, IDC_RESET, IDC_SHOW_TITLE})
            GetDlgItem(id).EnableWindow(FALSE);
    CheckDlgButton(IDC_TRANSPARENT, m_bTransparent ? BST_CHECKED : BST_UNCHECKED);
    GetDlgItem(IDC_BACKGROUND).EnableWindow(!m_bTransparent);
    return TRUE;
}

// The current row tells which row was acted on. A row below TEXT attaches the selected variables
// and drops TEXT; TEXT detaches itself if attached and otherwise replaces all variables. For
// example, with TEXT attached, selecting row 3 leaves the index 3 alone, count 1 and mode 1.
// Without a current row the attachment stays as it is.
void CReportTextPropPageFirst::OnVariableSelChange()
{
    // An open rename is committed before the row and the selection are read, because it replaces
    // its row in the list.
    CommitRename();
    auto* list = qobject_cast<QListWidget*>(m_List.HandleWidget());
    const int caret = list ? list->currentRow() : -1;
    const bool textAttached = m_nVariableCount > 0 && m_nVariables[0] == 0;
    if (caret > 0) {
        if (textAttached) {
            m_List.SetSel(0, FALSE);
            GetDlgItem(IDC_SHOW_TITLE).EnableWindow(TRUE);
        }
        int items[256];
        const int n = m_List.GetSelItems(256, items);
        // At most 20 variables: a selection beyond them is not kept.
        m_nVariableCount = 0;
        for (int k = 0; k < n; ++k) {
            if (items[k] <= 0)
                continue;
            if (m_nVariableCount < kMaxTextVariables)
                m_nVariables[m_nVariableCount++] = items[k];
            else
                m_List.SetSel(items[k], FALSE);
        }
        m_nVariableMode = 1;
        ShowAttachedNames();
        // Every change among the variables switches the title on again, even if the user had
        // switched it off.
        CheckDlgButton(IDC_SHOW_TITLE, BST_CHECKED);
        m_bShowTitle = true;
    } else if (caret == 0 && textAttached) {
        m_nVariableCount = 0;
        m_nVariables[0] = -1;
        m_Edit.SetWindowText(QString());
        CheckDlgButton(IDC_SHOW_TITLE, BST_CHECKED);
        m_bShowTitle = true;
        GetDlgItem(IDC_SHOW_TITLE).EnableWindow(TRUE);
    } else if (caret == 0) {
        // Row -1 addresses every row, so all variables are deselected before TEXT is selected
        // alone.
        m_List.SetSel(-1, FALSE);
        m_List.SetSel(0, TRUE);
        m_nVariableCount = 1;
        m_nVariableMode = 0;
        m_nVariables[0] = 0;
        m_Edit.SetWindowText(QString());
        CheckDlgButton(IDC_SHOW_TITLE, BST_UNCHECKED);
        m_bShowTitle = false;
        GetDlgItem(IDC_SHOW_TITLE).EnableWindow(FALSE);
    }
}

void CReportTextPropPageFirst::OpenRename(int index)
{
    CommitRename();
    // "TEXT" is not renamed, nor a variable the frame would not take.
    if (index < 1 || index >= kMaxTextVariables || index >= m_List.GetCount())
        return;
    auto* list = qobject_cast<QListWidget*>(m_List.HandleWidget());
    if (!list)
        return;
    list->setFocus();
    RECT r{};
    m_List.GetItemRect(index, &r);
    m_pRename = new QLineEdit(list->viewport());
    m_pRename->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    m_pRename->setFont(list->font());
    m_pRename->setText(m_List.GetText(index));
    m_pRename->selectAll();
    // The filter lets eventFilter see Return and Escape before the line edit does.
    m_pRename->installEventFilter(this);
    m_pRename->show();
    m_pRename->setFocus();
    m_nRenameIndex = index;
}

// Does nothing without an open editor, so it can be called before any step that needs the list
// settled.
void CReportTextPropPageFirst::CommitRename()
{
    if (!m_pRename)
        return;
    const QString name = m_pRename->text();
    const int index = m_nRenameIndex;
    const QString old = m_List.GetText(index);
    // Deleting the row loses its selection, so it is noted first and restored on the new row.
    const bool selected = m_List.GetSel(index) == 1;
    m_List.DeleteString(index);
    m_List.InsertString(index, name);
    m_List.SetSel(index, selected ? TRUE : FALSE);
    CReportDoc* page = m_pContainer ? m_pContainer->Page() : nullptr;
    if (page && page->m_pFrame)
        page->m_pFrame->SetVariableName(index, name);
    if (name != old)
        m_bTitleChanged = true;
    CancelRename();
    // Reads the names from the frame, so it must come after SetVariableName to show the new one.
    ShowAttachedNames();
}

void CReportTextPropPageFirst::CancelRename()
{
    // The deletion is deferred because Return and Escape lead here from the editor's own event
    // filter, while its key event is still being handled. The pointer is cleared at once, so a
    // second call finds no editor.
    if (m_pRename)
        m_pRename->deleteLater();
    m_pRename = nullptr;
    m_nRenameIndex = -1;
}

// Returning true consumes the key; otherwise it would go on to the line edit and, if ignored
// there, to its parents.
bool CReportTextPropPageFirst::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pRename && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            CommitRename();
            return true;
        }
        if (key == Qt::Key_Escape) {
            CancelRename();
            return true;
        }
    }
    return CPropertyPage::eventFilter(watched, event);
}

BOOL CReportTextPropPageFirst::OnCommand(UINT id, UINT code)
{
    switch (id) {
    case IDC_VARIABLES:
        if (code == LBN_SELCHANGE)
            OnVariableSelChange();
        else if (code == LBN_DBLCLK)
            if (auto* list = qobject_cast<QListWidget*>(m_List.HandleWidget()))
                OpenRename(list->currentRow());
        return TRUE;
    case IDC_ATTACHED:
        if (code == EN_CHANGE)
            m_strText = m_Edit.GetWindowText();
        return TRUE;
    case IDC_SHOW_TITLE:
        m_bShowTitle = !m_bShowTitle;
        CheckDlgButton(IDC_SHOW_TITLE, m_bShowTitle ? BST_CHECKED : BST_UNCHECKED);
        return TRUE;
    case IDC_TRANSPARENT:
        m_bTransparent = !m_bTransparent;
        CheckDlgButton(IDC_TRANSPARENT, m_bTransparent ? BST_CHECKED : BST_UNCHECKED);
        GetDlgItem(IDC_BACKGROUND).EnableWindow(!m_bTransparent);
        return TRUE;
    case IDC_BACKGROUND: {
        CColorDialog dialog(m_crBackground, CC_FULLOPEN, this);
        if (dialog.DoModal() == IDOK)
            m_crBackground = dialog.GetColor();
        return TRUE;
    }
    case IDC_LEFT:
    case IDC_CENTER:
    case IDC_RIGHT:
        CheckRadioButton(IDC_LEFT, IDC_RIGHT, id);
        m_nAlignment = static_cast<int>(id - IDC_LEFT) + 1;
        return TRUE;
    case IDC_RESET:
        m_List.SetSel(-1, FALSE);
        // The entries are cleared before the count, which bounds this loop.
        for (int k = 0; k < std::clamp(m_nVariableCount, 0, kMaxTextVariables); ++k)
            m_nVariables[k] = -1;
        m_Edit.SetWindowText(QString());
        m_nVariableCount = 0;
        return TRUE;
    default: return CPropertyPage::OnCommand(id, code);
    }
}

// ---- Font ----------------------------------------------------------------------------------------------------------

CReportTextPropPageSecond::CReportTextPropPageSecond() : CPropertyPage(5488) {}

void CReportTextPropPageSecond::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, IDC_FACE, m_Face);
    DDX_Control(pDX, IDC_SIZE, m_Size);
}

BOOL CReportTextPropPageSecond::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    m_bShown = true;
    // The font database's faces; a stored face it does not list (resolved to a metric-compatible face when drawn)
    // is listed as written, so that it stays selected.
    QStringList faces = QFontDatabase::families();
    // Case is ignored, so a stored arial adds no second entry beside Arial.
    if (!m_strFace.isEmpty() && !faces.contains(m_strFace, Qt::CaseInsensitive))
        faces << m_strFace;
    for (const QString& face : faces)
        m_Face.AddString(face);
    for (int size = 4; size <= 40; ++size)
        m_Size.InsertString(-1, QString::number(size));
    CheckDlgButton(IDC_BOLD, m_nBold == 1 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_ITALIC, m_nItalic == 1 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_UNDERLINE, m_nUnderline == 1 ? BST_CHECKED : BST_UNCHECKED);
    // The list runs from 4 to 40. m_nSize changes only on a pick, so a stored 48 survives as long
    // as the user picks no size.
    m_Size.SelectString(-1, QString::number(m_nSize));
    m_Face.SelectString(-1, m_strFace);
    return TRUE;
}

BOOL CReportTextPropPageSecond::OnCommand(UINT id, UINT code)
{
    switch (id) {
    case IDC_FACE:
        if (code == CBN_SELENDOK && m_Face.GetCurSel() >= 0)
            m_strFace = m_Face.GetLBText(m_Face.GetCurSel());
        return TRUE;
    case IDC_SIZE:
        // Read from the text, not the index: the first item has index 0 but size 4.
        if (code == CBN_SELENDOK && m_Size.GetCurSel() >= 0)
            m_nSize = m_Size.GetLBText(m_Size.GetCurSel()).toInt();
        return TRUE;
    case IDC_TEXT_COLOUR: {
        CColorDialog dialog(m_crText, CC_FULLOPEN, this);
        if (dialog.DoModal() == IDOK)
            m_crText = dialog.GetColor();
        return TRUE;
    }
    // These three read the state from the box, whereas the first page flips its members and sets
    // the box from them.
    case IDC_BOLD: m_nBold = IsDlgButtonChecked(IDC_BOLD) == BST_CHECKED ? 1 : 0; return TRUE;
    case IDC_ITALIC: m_nItalic = IsDlgButtonChecked(IDC_ITALIC) == BST_CHECKED ? 1 : 0; return TRUE;
    case IDC_UNDERLINE: m_nUnderline = IsDlgButtonChecked(IDC_UNDERLINE) == BST_CHECKED ? 1 : 0; return TRUE;
    default: return CPropertyPage::OnCommand(id, code);
    }
}

// ---- Border && Location --------------------------------------------------------------------------------------------

CReportTextPropPageThird::CReportTextPropPageThird(CReportTextWin* container)
    : CPropertyPage(5489), m_pContainer(container)
{
}

void CReportTextPropPageThird::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, IDC_WIDTH, m_Width);
    DDX_Control(pDX, IDC_STYLE, m_Style);
}

BOOL CReportTextPropPageThird::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    m_bShown = true;
    // The member holds the index and the box shows one more: a stored 2 appears as 3.
    for (int k = 1; k <= 5; ++k)
        m_Width.InsertString(-1, QString::number(k));
    // The string ids follow the style values: 6112 is style 2.
    for (UINT s = 6110; s <= 6114; ++s)
        m_Style.InsertString(-1, vx::res::LoadString(s));
    m_Width.SetCurSel(std::clamp(m_nBorderWidth, 0, 4));
    m_Style.SetCurSel(std::clamp(m_nBorderStyle, 0, 4));
    m_Width.EnableWindow(m_nBorderStyle != 0);
    SetDlgItemText(IDC_WIDTH_IN, QString::asprintf("%2.2f", m_dWidthIn));
    SetDlgItemText(IDC_HEIGHT_IN, QString::asprintf("%2.2f", m_dHeightIn));
    SetDlgItemText(IDC_LEFT_IN, QString::asprintf("%2.2f", m_dLeftIn));
    SetDlgItemText(IDC_TOP_IN, QString::asprintf("%2.2f", m_dTopIn));
    // Must follow the EnableWindow for m_Width above, which could otherwise unlock the width
    // again.
    if (SelectionOnly(m_pContainer))
        for (UINT id : {IDC_STYLE, IDC_WIDTH, IDC_BORDER_COLOUR})
            GetDlgItem(id).EnableWindow(FALSE);
    return TRUE;
}

BOOL CReportTextPropPageThird::OnCommand(UINT id, UINT code)
{
    switch (id) {
    case IDC_WIDTH:
        if (code == CBN_SELENDOK && m_Width.GetCurSel() >= 0)
            m_nBorderWidth = m_Width.GetCurSel();
        return TRUE;
    case IDC_STYLE:
        if ((code == CBN_SELCHANGE || code == CBN_SELENDOK) && m_Style.GetCurSel() >= 0) {
            m_nBorderStyle = m_Style.GetCurSel();
            m_Width.EnableWindow(m_nBorderStyle != 0);
        }
        return TRUE;
    case IDC_BORDER_COLOUR: {
        CColorDialog dialog(m_crBorder, CC_FULLOPEN, this);
        if (dialog.DoModal() == IDOK)
            m_crBorder = dialog.GetColor();
        return TRUE;
    }
    default: return CPropertyPage::OnCommand(id, code);
    }
}

// The texts were filled with two decimals, so a width of 1.234 comes back as 1.23 even if it was
// not touched. Only a point is read as the decimal sign: 1,5 gives 0.
BOOL CReportTextPropPageThird::OnApply()
{
    // Values as typed; text that is no number reads as 0.
    m_dWidthIn = GetDlgItemText(IDC_WIDTH_IN).left(19).toDouble();
    m_dHeightIn = GetDlgItemText(IDC_HEIGHT_IN).left(19).toDouble();
    m_dLeftIn = GetDlgItemText(IDC_LEFT_IN).left(19).toDouble();
    m_dTopIn = GetDlgItemText(IDC_TOP_IN).left(19).toDouble();
    return CPropertyPage::OnApply();
}

// ---- the sheet -----------------------------------------------------------------------------------------------------

CReportTextPropSheet::CReportTextPropSheet(const QString& caption, CReportTextWin* container, UINT startPage)
    : CPropertySheet(caption, container ? container->window() : nullptr, startPage), m_First(container),
      m_Third(container)
{
    // Takes the Apply and Help buttons off the sheet, and has to happen before it is shown.
    m_psh.dwFlags |= PSH_NOAPPLYNOW;
    m_psh.dwFlags &= ~PSH_HASHELP;
    // The sheet is given the addresses of its own members, so the pages live as long as it does;
    // the order of the calls is the order of the tabs.
    AddPage(&m_First);
    AddPage(&m_Second);
    AddPage(&m_Third);
}
