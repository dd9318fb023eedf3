/*
 * Lets the user pick one of four methods and turns the pick into a command for the parent window.
 * The constructor settles the starting method; OnInitDialog checks its button and either starts it
 * or shows the choice. StartMethod closes the dialog for methods 1 to 3 but keeps it open for
 * method 0, where UpdateControls makes it a progress box. m_bStartAtOnce doubles as the running
 * flag: OnOK sets it before starting, and OnCancel and OnCommand read it to decide what a click
 * means.
 */
#include "screens/preview/PanSelectDlg.h"

#include "app/VexaLumoraApp.h"
#include "platform/ui/UiConstants.h"
#include "resources/StringTable.h"

#include <algorithm>

namespace {

constexpr char kDefaultsSection[] = "Defaults";
constexpr char kPanMethodKey[] = "PanMethod";
constexpr UINT kComputingCaption = 5599;
constexpr UINT kRotatedQuestion = 5602;
constexpr UINT kWarningCaption = 5776;
constexpr int kMethodZavrin = 0;
constexpr int kMethodNone = 3;

} // namespace

int CPanSelectDlg::ClampMethod(int value, BOOL zavrinAvailable)
{
    // The clamp has to come first: a stored -5 becomes 0 and can then still move to 1 when method
    // 0 is not offered.
    value = std::clamp(value, kMethodZavrin, kMethodNone);
    if (!zavrinAvailable && value == kMethodZavrin)
        value = 1;
    return value;
}

CPanSelectDlg::CPanSelectDlg(CWndBase* parent, BOOL startAtOnce, BOOL zavrinAvailable)
    : CDialog(IDD, parent ? parent->Widget() : nullptr), m_bStartAtOnce(startAtOnce),
      m_bZavrinAvailable(zavrinAvailable), m_pParentWnd(parent)
{
    // The profile keeps the value as written; a negative one comes back through the unsigned reading.
    const int stored = static_cast<int>(
        theApp.GetProfileInt(QString::fromLatin1(kDefaultsSection), QString::fromLatin1(kPanMethodKey), 0));
    m_nDefaultMethod = ClampMethod(stored, zavrinAvailable);
    m_nMethod = m_nDefaultMethod;
}

void CPanSelectDlg::PostToParent(UINT command)
{
    // Posting does not wait for the parent, so StartMethod can go on to EndDialog; without a
    // parent nothing is posted.
    if (m_pParentWnd)
        m_pParentWnd->PostMessage(WM_COMMAND, command, 0);
}

int CPanSelectDlg::ReadMethod() const
{
    const int checked = GetCheckedRadioButton(ID_METHOD_ZAVRIN, ID_METHOD_NONE);
    // Button ids and methods run in the same order, so 6292 gives 2.
    return checked >= ID_METHOD_ZAVRIN && checked <= ID_METHOD_NONE ? checked - ID_METHOD_ZAVRIN : m_nMethod;
}

BOOL CPanSelectDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_Progress.Attach(GetDlgItemWidget(ID_PROGRESS));
    m_Progress.SetRange(0, 100);
    m_Progress.SetPos(0);
    GetDlgItem(ID_METHOD_ZAVRIN).EnableWindow(m_bZavrinAvailable);
    m_nMethod = m_nDefaultMethod;
    CheckRadioButton(ID_METHOD_ZAVRIN, ID_METHOD_NONE, ID_METHOD_ZAVRIN + m_nMethod);
    // Without slices no method is started, and the return keeps StartMethod from posting a second
    // command.
    if (!theApp.m_ppSlices.load()) {
        PostToParent(ID_PAN_METHOD_NONE);
        EndDialog(IDOK);
        return TRUE;
    }
    if (m_bStartAtOnce)
        StartMethod();
    else
        UpdateControls();
    return TRUE;
}

void CPanSelectDlg::StartMethod()
{
    // Any answer but Yes closes the dialog before either the reset or a method is requested.
    if (m_nMethod == kMethodZavrin && !m_bZavrinActive && m_bVolumeRotated) {
        const int answer = MessageBoxFromStringIds(this, kRotatedQuestion, kWarningCaption, MB_YESNO | MB_ICONWARNING);
        if (answer != IDYES) {
            EndDialog(IDCANCEL);
            return;
        }
        if (m_pParentWnd)
            m_pParentWnd->SendMessage(WM_COMMAND, ID_RESET_VOLUME_ROTATION, 0);
    }
    switch (m_nMethod) {
    case kMethodZavrin:
        PostToParent(ID_PAN_METHOD_ZCF);
        // OnCommand compares clicks with this value during a run, so choosing the running method
        // again does not restart it. The profile is not written.
        m_nDefaultMethod = m_nMethod;
        UpdateControls();
        return;
    case 1: PostToParent(ID_PAN_METHOD_AUTOMATIC); break;
    case 2: PostToParent(ID_PAN_METHOD_MANUAL); break;
    default: PostToParent(ID_PAN_METHOD_NONE); break;
    }
    EndDialog(IDOK);
}

void CPanSelectDlg::UpdateControls()
{
    m_nMethod = ReadMethod();
    const int choosing = m_bStartAtOnce ? SW_HIDE : SW_SHOW;
    for (int id = ID_METHOD_ZAVRIN; id <= ID_METHOD_NONE; ++id)
        GetDlgItem(id).ShowWindow(choosing);
    GetDlgItem(IDOK).ShowWindow(choosing);
    GetDlgItem(ID_SET_AS_DEFAULT).ShowWindow(choosing);
    m_Progress.ShowWindow(m_bStartAtOnce ? SW_SHOW : SW_HIDE);

    GetDlgItem(IDCANCEL).EnableWindow(!(m_bStartAtOnce && m_nMethod != kMethodZavrin));
    m_Progress.EnableWindow(m_nMethod == kMethodZavrin);
    GetDlgItem(IDOK).EnableWindow(!m_bStartAtOnce);
    GetDlgItem(ID_SET_AS_DEFAULT).EnableWindow(!m_bStartAtOnce && m_nMethod != m_nDefaultMethod);

    if (m_bStartAtOnce && m_nMethod == kMethodZavrin && !m_bProgressLayout) {
        // A progress box: Cancel moves up so that its gap below the bar equals the bar's distance from the top, and
        // the dialog shrinks by the same amount (and moves down by half of it when already shown).
        m_bProgressLayout = true;
        SetWindowText(vx::res::LoadString(kComputingCaption));
        CWndRef cancel = GetDlgItem(IDCANCEL);
        CRect bar, button, dialog;
        m_Progress.GetWindowRect(&bar);
        cancel.GetWindowRect(&button);
        ScreenToClient(&bar);
        ScreenToClient(&button);
        // With the bar from 20 to 40 and Cancel at 150, the shift is 150 - 20 - 40 = 90, which
        // puts Cancel at 60, 20 below the bar.
        const int shift = button.top - bar.top - bar.bottom;
        if (shift > 0) {
            cancel.MoveWindow(button.left, button.top - shift, button.Width(), button.Height());
            GetWindowRect(&dialog);
            // Moving down by half the lost height keeps the dialog's vertical centre in place.
            const int down = IsWindowVisible() ? shift / 2 : 0;
            MoveWindow(dialog.left, dialog.top + down, dialog.Width(), dialog.Height() - shift);
        }
    }
}

void CPanSelectDlg::OnOK()
{
    m_nMethod = ReadMethod();
    m_bStartAtOnce = TRUE;
    StartMethod();
}

void CPanSelectDlg::OnCancel()
{
    // Cancelling a run posts the command that started it once more. Leaving the choice posts
    // nothing, unless an earlier run was cancelled.
    if (m_bStartAtOnce && m_nMethod == kMethodZavrin)
        PostToParent(ID_PAN_METHOD_ZCF);
    else if (m_bZavrinCancelled)
        PostToParent(ID_PAN_METHOD_NONE);
    EndDialog(IDCANCEL);
}

void CPanSelectDlg::OnSetAsDefault()
{
    m_nMethod = ReadMethod();
    theApp.WriteProfileInt(QString::fromLatin1(kDefaultsSection), QString::fromLatin1(kPanMethodKey), m_nMethod);
    m_nDefaultMethod = m_nMethod;
    // Comes after the new default is set, because Set As Default is enabled only while the choice
    // differs from it.
    UpdateControls();
}

BOOL CPanSelectDlg::OnCommand(UINT id, UINT code)
{
    if (id == static_cast<UINT>(ID_SET_AS_DEFAULT)) {
        OnSetAsDefault();
        return TRUE;
    }
    if (id >= static_cast<UINT>(ID_METHOD_ZAVRIN) && id <= static_cast<UINT>(ID_METHOD_NONE)) {
        if (!m_bStartAtOnce) {
            UpdateControls();
        } else {
            const int chosen = ReadMethod();
            if (chosen != m_nDefaultMethod) {
                m_nMethod = chosen;
                StartMethod();
            }
        }
        return TRUE;
    }
    return CDialog::OnCommand(id, code);
}

LRESULT CPanSelectDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_ZAVRIN_PROGRESS) {
        // wParam is unsigned, so it is read back as signed: -1 gives 0, and 130 gives 100.
        m_Progress.SetPos(std::clamp(static_cast<int>(static_cast<INT_PTR>(wParam)), 0, 100));
        return 0;
    }
    return CDialog::OnMessage(message, wParam, lParam);
}
