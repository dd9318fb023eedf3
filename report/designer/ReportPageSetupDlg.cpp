/*
 * Edits the paper, margins, grid and colours of a page through public members that the caller
 * fills and reads back. OnInitDialog copies them into the controls, OnCommand passes clicks and
 * selections to their handlers, and OnOK checks the typed texts and closes. Sizes, margins and
 * spacing stay in the edit boxes until OnOK accepts them, while colours, check boxes, grid style
 * and orientation go to the members at once. A cancelled dialog may therefore have changed
 * members, and they count only after IDOK.
 */
#include "report/designer/ReportPageSetupDlg.h"

#include "app/VexaLumoraApp.h"
#include "platform/ui/CommonDialogs.h"
#include "report/designer/ReportFrame.h"
#include "resources/StringTable.h"

using namespace vx::report;

namespace {

constexpr UINT IDD_PAGE_SETUP = 5485;
constexpr UINT IDC_PAPER = 5362;
constexpr UINT IDC_WIDTH = 35114;
constexpr UINT IDC_HEIGHT = 35110;
constexpr UINT IDC_LEFT = 5380;
constexpr UINT IDC_TOP = 5382;
constexpr UINT IDC_RIGHT = 5381;
constexpr UINT IDC_BOTTOM = 5379;
constexpr UINT IDC_MARGIN_COLOUR = 5334;
constexpr UINT IDC_MARGINS_VISIBLE = 5335;
constexpr UINT IDC_PORTRAIT = 5303;
constexpr UINT IDC_LANDSCAPE = 5304;
constexpr UINT IDC_SPACING = 5328;
constexpr UINT IDC_GRID_COLOUR = 5324;
// The three style ids must stay consecutive and in this order: OnInitDialog and OnGridStyle turn a
// style into an id and back by its distance from IDC_SOLID.
constexpr UINT IDC_SOLID = 5325;
constexpr UINT IDC_DASHED = 5326;
constexpr UINT IDC_DOTS = 5327;
constexpr UINT IDC_GRID_VISIBLE = 5329;
constexpr UINT IDC_SNAP = 5339;
constexpr UINT IDC_PAPER_COLOUR = 5403;
constexpr UINT IDC_APPLY_ALL = 5039;

// The paper combo's items, in the order of the paper choices.
constexpr UINT kPaperNames[kPaperChoices] = {5620, 5622, 5685, 6228};

constexpr int kTextLimit = 10;

UINT FieldControl(PageSetupField field)
{
    switch (field) {
    case PageSetupField::Width: return IDC_WIDTH;
    case PageSetupField::Height: return IDC_HEIGHT;
    case PageSetupField::Left: return IDC_LEFT;
    case PageSetupField::Right: return IDC_RIGHT;
    case PageSetupField::Top: return IDC_TOP;
    case PageSetupField::Bottom: return IDC_BOTTOM;
    case PageSetupField::Spacing: return IDC_SPACING;
    case PageSetupField::None: break;
    }
    return 0;
}

}  // namespace

CReportPageSetupDlg::CReportPageSetupDlg(CReportFrame* frame)
    : CDialog(IDD_PAGE_SETUP, frame), m_pFrame(frame)
{
}

void CReportPageSetupDlg::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, IDC_PAPER, m_PaperCombo);
    DDX_Control(pDX, IDC_SPACING, m_GridSpacingEdit);
}

void CReportPageSetupDlg::SetSizeEditable(bool editable)
{
    CEdit(GetDlgItemWidget(IDC_WIDTH)).SetReadOnly(!editable);
    CEdit(GetDlgItemWidget(IDC_HEIGHT)).SetReadOnly(!editable);
}

BOOL CReportPageSetupDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    const std::pair<UINT, const QString*> texts[] = {
        {IDC_WIDTH, &m_strWidth}, {IDC_HEIGHT, &m_strHeight}, {IDC_LEFT, &m_strLeft},         {IDC_RIGHT, &m_strRight},
        {IDC_TOP, &m_strTop},     {IDC_BOTTOM, &m_strBottom}, {IDC_SPACING, &m_strGridSpacing},
    };
    // The stored text is cut to the limit as well, so a value of more than ten characters comes
    // back shortened after OK: 12.3456789012 is shown and returned as 12.3456789.
    for (const auto& [id, text] : texts) {
        CEdit edit(GetDlgItemWidget(id));
        edit.SetLimitText(kTextLimit);
        SetDlgItemText(id, text->left(kTextLimit));
    }
    SetSizeEditable(false);

    for (UINT name : kPaperNames)
        m_PaperCombo.AddString(vx::res::LoadString(name));
    CheckRadioButton(IDC_PORTRAIT, IDC_LANDSCAPE, m_bPortrait ? IDC_PORTRAIT : IDC_LANDSCAPE);
    // A page marked as custom stays User Defined even when its size matches a standard paper; only
    // otherwise is the paper recognised from its sides and orientation.
    int choice = kPaperUserDefined;
    if (!m_bCustomPaper)
        choice = RecognisePaper(ReadInchText(m_strWidth), ReadInchText(m_strHeight), m_bPortrait);
    m_PaperCombo.SetCurSel(choice);
    if (choice == kPaperUserDefined)
        SetSizeEditable(true);

    // Style 2 gives 5325 + 2 - 1 = 5326, the dashed button. A style outside 1 to 3 checks none
    // here.
    if (m_nGridStyle >= 1 && m_nGridStyle <= 3)
        CheckRadioButton(IDC_SOLID, IDC_DOTS, IDC_SOLID + static_cast<UINT>(m_nGridStyle) - 1);

    // Applying to every page is the first offer; a report without pages has nothing else to apply to.
    CheckDlgButton(IDC_APPLY_ALL, BST_CHECKED);
    // The disabled box stays checked, so OnOK still sets m_bApplyToAll for a report without pages.
    if (m_pFrame && m_pFrame->GetPageCount() == 0)
        GetDlgItem(IDC_APPLY_ALL).EnableWindow(FALSE);

    CheckDlgButton(IDC_MARGINS_VISIBLE, m_bMarginsVisible ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_GRID_VISIBLE, m_bGridVisible ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_SNAP, m_bSnapToGrid ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}

// Clears the custom flag first, so that only the User Defined choice sets it again. A standard
// paper overwrites both sizes, turned to the current orientation, and locks them; User Defined
// keeps the sizes shown as a start for typing.
void CReportPageSetupDlg::OnPaperSelected()
{
    m_bCustomPaper = false;
    const int choice = m_PaperCombo.GetCurSel();
    if (choice >= kPaperA4 && choice <= kPaperLetter) {
        const StandardPaper paper = OrientedPaper(choice, m_bPortrait);
        SetDlgItemText(IDC_WIDTH, InchText(paper.width));
        SetDlgItemText(IDC_HEIGHT, InchText(paper.height));
        SetSizeEditable(false);
    } else if (choice == kPaperUserDefined) {
        SetSizeEditable(true);
        m_bCustomPaper = true;
    }
}

void CReportPageSetupDlg::OnPortrait() { SetOrientation(true); }

void CReportPageSetupDlg::OnLandscape() { SetOrientation(false); }

// Swaps only when the orientation really changes: 8.5 by 11 becomes 11 by 8.5 on the first click
// on Landscape, and a second click leaves it. m_bPortrait is set last because the test needs its
// old value.
void CReportPageSetupDlg::SetOrientation(bool portrait)
{
    CheckRadioButton(IDC_PORTRAIT, IDC_LANDSCAPE, portrait ? IDC_PORTRAIT : IDC_LANDSCAPE);
    // Turning the paper swaps its sides.
    if (portrait != m_bPortrait) {
        const QString width = GetDlgItemText(IDC_WIDTH);
        SetDlgItemText(IDC_WIDTH, GetDlgItemText(IDC_HEIGHT));
        SetDlgItemText(IDC_HEIGHT, width);
    }
    m_bPortrait = portrait;
}

void CReportPageSetupDlg::ChooseColour(COLORREF& colour)
{
    CColorDialog dialog(colour, CC_FULLOPEN, this);
    if (dialog.DoModal() == IDOK)
        colour = dialog.GetColor();
}

// Flips the member and then sets the box from it, so the two agree whatever the box did on the
// click itself.
void CReportPageSetupDlg::OnToggleCheck(UINT id)
{
    bool* flag = id == IDC_MARGINS_VISIBLE ? &m_bMarginsVisible
                 : id == IDC_GRID_VISIBLE  ? &m_bGridVisible
                 : id == IDC_SNAP          ? &m_bSnapToGrid
                                           : nullptr;
    if (!flag)
        return;
    *flag = !*flag;
    CheckDlgButton(id, *flag ? BST_CHECKED : BST_UNCHECKED);
}

void CReportPageSetupDlg::OnGridStyle(UINT id)
{
    m_nGridStyle = static_cast<int>(id - IDC_SOLID) + 1;
    CheckRadioButton(IDC_SOLID, IDC_DOTS, id);
}

PageSetupTexts CReportPageSetupDlg::Texts() const
{
    // The texts are matched by position, so this order must be that of the fields of
    // PageSetupTexts; the compiler would not notice two strings swapped.
    return {GetDlgItemText(IDC_WIDTH), GetDlgItemText(IDC_HEIGHT), GetDlgItemText(IDC_LEFT),
            GetDlgItemText(IDC_RIGHT), GetDlgItemText(IDC_TOP),    GetDlgItemText(IDC_BOTTOM),
            GetDlgItemText(IDC_SPACING)};
}

// A refused check shows its message, moves the focus to the box it names and returns before any
// member is written or the dialog closes, so the user can correct the text. The check and the
// members use the same texts, read once at the start.
void CReportPageSetupDlg::OnOK()
{
    const PageSetupTexts texts = Texts();
    const PageSetupCheck check = CheckPageSetup(texts);
    if (!check.accepted) {
        theApp.MessageBoxWithCaptionId(this, check.text, check.captionId, MB_OK);
        if (const UINT focus = FieldControl(check.focus))
            GetDlgItem(static_cast<int>(focus)).SetFocus();
        return;
    }
    m_strWidth = texts.width;
    m_strHeight = texts.height;
    m_strLeft = texts.left;
    m_strRight = texts.right;
    m_strTop = texts.top;
    m_strBottom = texts.bottom;
    m_strGridSpacing = texts.spacing;
    m_bApplyToAll = IsDlgButtonChecked(IDC_APPLY_ALL) == BST_CHECKED;
    EndDialog(IDOK);
}

// Ids handled here return TRUE for every code, so their other notifications do not reach CDialog.
BOOL CReportPageSetupDlg::OnCommand(UINT id, UINT code)
{
    switch (id) {
    case IDC_PAPER:
        if (code == CBN_SELENDOK)
            OnPaperSelected();
        return TRUE;
    case IDC_PORTRAIT:
        if (code == BN_CLICKED)
            OnPortrait();
        return TRUE;
    case IDC_LANDSCAPE:
        if (code == BN_CLICKED)
            OnLandscape();
        return TRUE;
    case IDC_MARGIN_COLOUR:
        if (code == BN_CLICKED)
            ChooseColour(m_crMargin);
        return TRUE;
    case IDC_GRID_COLOUR:
        if (code == BN_CLICKED)
            ChooseColour(m_crGrid);
        return TRUE;
    case IDC_PAPER_COLOUR:
        if (code == BN_CLICKED)
            ChooseColour(m_crPaper);
        return TRUE;
    case IDC_MARGINS_VISIBLE:
    case IDC_GRID_VISIBLE:
    case IDC_SNAP:
        if (code == BN_CLICKED)
            OnToggleCheck(id);
        return TRUE;
    case IDC_SOLID:
    case IDC_DASHED:
    case IDC_DOTS:
        if (code == BN_CLICKED)
            OnGridStyle(id);
        return TRUE;
    default: return CDialog::OnCommand(id, code);
    }
}
