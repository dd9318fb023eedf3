/*
 * Carries values between callers' public members and dialog controls. Where OnInitDialog is
 * overridden, the base call comes first, because its data exchange binds the controls that the
 * next lines fill. Two dialogs copy their results out in their own OnOK; the work-up name travels
 * through the exchange alone.
 */
#include "app/SmallDialogs.h"

// --- Contour lines ------------------------------------------------------------------------------------------------

CAskContourlinesDialog::CAskContourlinesDialog(QWidget* parent) : CDialog(5446, parent) {}

void CAskContourlinesDialog::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, 5159, m_btnMandible);
    DDX_Control(pDX, 5160, m_btnMaxilla);
}

BOOL CAskContourlinesDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_btnMandible.SetCheck(m_bMandibleStart ? BST_CHECKED : BST_UNCHECKED);
    m_btnMaxilla.SetCheck(m_bMaxillaStart ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}

// Results are written only here, so after Cancel they keep their earlier values (false by
// default), not the start states; callers must check for IDOK before reading them.
void CAskContourlinesDialog::OnOK()
{
    m_bMandible = m_btnMandible.GetCheck() == BST_CHECKED;
    m_bMaxilla = m_btnMaxilla.GetCheck() == BST_CHECKED;
    EndDialog(IDOK);
}

// --- Work-up name -------------------------------------------------------------------------------------------------

CAskWorkupNameDialog::CAskWorkupNameDialog(QWidget* parent) : CDialog(5447, parent) {}

// Runs in both directions: the caller's name fills the edit at the start, and the base class's OK
// handling reads the edited text back.
void CAskWorkupNameDialog::DoDataExchange(CDataExchange* pDX) { DDX_Text(pDX, 5184, m_szWorkupName); }

BOOL CAskWorkupNameDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetWindowText(m_szCaption);
    return TRUE;
}

// --- Playback speed -----------------------------------------------------------------------------------------------

CExploreViewPlaybackSpeed::CExploreViewPlaybackSpeed(QWidget* parent) : CDialog(5456, parent) {}

void CExploreViewPlaybackSpeed::DoDataExchange(CDataExchange* pDX) { DDX_Control(pDX, 5296, m_editSpeed); }

BOOL CExploreViewPlaybackSpeed::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_editSpeed.SetWindowText(m_szSpeed);
    return TRUE;
}

void CExploreViewPlaybackSpeed::OnOK()
{
    // Keeps the first 1023 characters, so 1030 typed lose the last 7. Nothing checks for a number:
    // empty or non-numeric text reaches the caller as typed.
    m_szSpeed = m_editSpeed.GetWindowText().left(kMaxSpeedText);
    EndDialog(IDOK);
}

// --- Wait box -----------------------------------------------------------------------------------------------------

CProgressCtrlWaitLoadReadyDialog::CProgressCtrlWaitLoadReadyDialog(QWidget* parent) : CDialog(5501, parent) {}

void CProgressCtrlWaitLoadReadyDialog::DoDataExchange(CDataExchange* pDX) { DDX_Control(pDX, 5441, m_Progress); }

BOOL CProgressCtrlWaitLoadReadyDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Positions set later by the owner count as per cent of this range.
    m_Progress.SetRange(0, 100);
    m_Progress.SetPos(0);
    return TRUE;
}

// --- Copy note ----------------------------------------------------------------------------------------------------

CBePatientDialog::CBePatientDialog(QWidget* parent) : CDialog(5451, parent) {}
