/*
 * Lets the user set the sketch pen, the visibility of the sketch and the removal of strokes.
 * RunSketchSettings copies the record into the dialog, runs it and copies the members back after
 * OK. The handlers change only the dialog's members, so nothing reaches the record before that. No
 * stroke is removed here: the two removal flags are only requests to the caller.
 */
#include "report/designer/ReportSketchSettingsDlg.h"

#include "platform/ui/CommonDialogs.h"

#include <algorithm>

using namespace vx::report;

namespace {

constexpr UINT IDD_SKETCH_SETTINGS = 5490;
constexpr UINT IDC_SIZE = 5388;
constexpr UINT IDC_COLOUR = 5384;
constexpr UINT IDC_REMOVE_ALL = 5385;
constexpr UINT IDC_REMOVE_LAST = 5386;
constexpr UINT IDC_SHOW = 5387;
constexpr UINT IDC_TRANSPARENT = 5389;

}  // namespace

CReportSketchSettingsDlg::CReportSketchSettingsDlg(QWidget* parent) : CDialog(IDD_SKETCH_SETTINGS, parent) {}

void CReportSketchSettingsDlg::DoDataExchange(CDataExchange* pDX) { DDX_Control(pDX, IDC_SIZE, m_SizeCombo); }

BOOL CReportSketchSettingsDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    for (int size = kMinSketchPen; size <= kMaxSketchPen; ++size)
        m_SizeCombo.AddString(QString::asprintf("%d", size));
    // Clamping the member itself means a size out of range comes back corrected after OK even if
    // the user leaves the combo alone.
    m_nPenSize = std::clamp(m_nPenSize, kMinSketchPen, kMaxSketchPen);
    // Index and size differ by 1, which holds only while kMinSketchPen is 1; OnSizeSelected adds
    // the 1 again.
    m_SizeCombo.SetCurSel(m_nPenSize - 1);
    CheckDlgButton(IDC_SHOW, m_bShow ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_TRANSPARENT, m_bMakeTransparent ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_REMOVE_LAST, m_bRemoveLast ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_REMOVE_ALL, m_bRemoveAll ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}

void CReportSketchSettingsDlg::OnSizeSelected()
{
    // With no selection the index is negative and the size stays.
    const int selection = m_SizeCombo.GetCurSel();
    if (selection >= 0)
        m_nPenSize = selection + 1;
}

void CReportSketchSettingsDlg::OnChooseColor()
{
    CColorDialog dialog(m_crPen, CC_FULLOPEN, this);
    if (dialog.DoModal() == IDOK)
        m_crPen = dialog.GetColor();
}

// The member is flipped and the box then set from it, so both agree after each click.
void CReportSketchSettingsDlg::OnToggleCheck(UINT id)
{
    bool* flag = id == IDC_SHOW          ? &m_bShow
                 : id == IDC_TRANSPARENT ? &m_bMakeTransparent
                 : id == IDC_REMOVE_LAST ? &m_bRemoveLast
                 : id == IDC_REMOVE_ALL  ? &m_bRemoveAll
                                         : nullptr;
    if (!flag)
        return;
    *flag = !*flag;
    CheckDlgButton(id, *flag ? BST_CHECKED : BST_UNCHECKED);
}

BOOL CReportSketchSettingsDlg::OnCommand(UINT id, UINT code)
{
    switch (id) {
    case IDC_SIZE:
        if (code == CBN_SELENDOK)
            OnSizeSelected();
        return TRUE;
    case IDC_COLOUR:
        if (code == BN_CLICKED)
            OnChooseColor();
        return TRUE;
    case IDC_SHOW:
    case IDC_TRANSPARENT:
    case IDC_REMOVE_LAST:
    case IDC_REMOVE_ALL:
        if (code == BN_CLICKED)
            OnToggleCheck(id);
        return TRUE;
    default: return CDialog::OnCommand(id, code);
    }
}

bool RunSketchSettings(QWidget* parent, ReportSketchSettings& settings)
{
    CReportSketchSettingsDlg dialog(parent);
    dialog.m_nPenSize = settings.penSize;
    dialog.m_crPen = settings.penColour;
    dialog.m_bShow = settings.show;
    dialog.m_bMakeTransparent = settings.transparent;
    if (dialog.DoModal() != IDOK)
        return false;
    settings.penSize = dialog.m_nPenSize;
    settings.penColour = dialog.m_crPen;
    settings.show = dialog.m_bShow;
    settings.transparent = dialog.m_bMakeTransparent;
    // Both removals are written even when off, so OK replaces what the record asked for before.
    settings.removeLast = dialog.m_bRemoveLast;
    settings.removeAll = dialog.m_bRemoveAll;
    return true;
}
