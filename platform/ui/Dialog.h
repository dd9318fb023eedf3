// Dialogs built from templates: modal (DoModal), modeless (Create) or as a child pane (a template with WS_CHILD).
//
//     class CAskNameDialog : public CDialog {
//     public:
//         explicit CAskNameDialog(QWidget* parent = nullptr) : CDialog(5447, parent) {}
//         QString m_szName;
//     protected:
//         BOOL OnInitDialog() override { CDialog::OnInitDialog(); SetWindowText(m_szCaption); return TRUE; }
//         void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, 5184, m_szName); }
//         BOOL OnCommand(UINT id, UINT code) override {
//             if (id == 5028 && code == BN_CLICKED) { OnBrowse(); return TRUE; }
//             return CDialog::OnCommand(id, code);   // IDOK -> OnOK, IDCANCEL -> OnCancel
//         }
//     };
//     CAskNameDialog dlg; if (dlg.DoModal() == IDOK) use(dlg.m_szName);
//
// DoModal goes through the UI service: with a responder installed (tests) the dialog is built and initialised but
// not shown; the responder sees it (Interaction::window) and answers with the id of the button to press (IDOK,
// IDCANCEL or any command id); it is asked again while the dialog stays open. Without a responder the dialog runs
// its own modal loop on the GUI thread. Enter presses the focused or default button (else IDOK), Escape and the close
// box give IDCANCEL (through WM_CLOSE), so OnOK and OnCancel decide whether the dialog ends.
#pragma once

#include "platform/UiService.h"
#include "platform/ui/WndBase.h"

#include <QDialog>

#include <functional>

class CDataExchange;

class CDialog : public QDialog, public CWndBase {
public:
    explicit CDialog(UINT templateId = 0, QWidget* parent = nullptr);
    ~CDialog() override;

    // Builds the dialog, runs OnInitDialog and the modal loop; returns the EndDialog result, -1 when the template
    // does not exist. Callable from any thread (the dialog runs on the GUI thread) for a dialog object made on the
    // GUI thread; a dialog object made on a worker is refused (-1, with a diagnostic): a worker makes, runs and
    // destroys its dialog inside vx::ui::RunDialogOnGuiThread.
    virtual INT_PTR DoModal();
    // Builds the dialog modeless (shown when the template has WS_VISIBLE, else by ShowWindow); FALSE when the
    // template does not exist. A WS_CHILD template becomes a pane inside `parent`.
    BOOL Create(UINT templateId = 0, QWidget* parent = nullptr);
    // Ends a modal dialog with `result` (a modeless one is hidden).
    void EndDialog(int result);
    // Takes the data from the controls (TRUE) or puts it into them (FALSE) through DoDataExchange.
    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    // Replaces the template's font for the next creation (dialogs shown in the system's message font).
    void SetTemplateFont(const QString& face, int points);
    UINT GetTemplateId() const { return m_templateId; }
    BOOL IsModalRunning() const { return m_inModal ? TRUE : FALSE; }

    // The default DestroyWindow also ends a running modal loop (with IDCANCEL).
    BOOL DestroyWindow() override;

protected:
    // After the controls exist; the default puts the members into the controls (UpdateData(FALSE)). TRUE lets the
    // platform set the focus.
    virtual BOOL OnInitDialog();
    // The default takes the data from the controls and, when that succeeds, ends with IDOK.
    virtual void OnOK();
    // The default ends with IDCANCEL.
    virtual void OnCancel();
    virtual void DoDataExchange(CDataExchange* pDX);

    // IDOK -> OnOK, IDCANCEL -> OnCancel; everything else is not handled here.
    BOOL OnCommand(UINT id, UINT code) override;
    // WM_CLOSE gives IDCANCEL.
    void OnClose() override;

    // Builds the window and its controls into `parent` (the default: from the template); FALSE when it cannot.
    virtual BOOL BuildWindow(QWidget* parent);
    BOOL BuildFromTemplate(QWidget* parent);
    // Builds the next window as a pane inside its parent whatever the template says (property pages).
    void SetEmbedded(bool embedded) { m_embedded = embedded; }
    // OnInitDialog, then the modal loop (or the responder); returns the result.
    INT_PTR RunModal();
    // Presses button `id` as the user would (nothing when it is disabled); an id without a button is sent as a
    // command.
    void DispatchButton(int id);

    // Qt's routes into the dialog: size, mouse and show events as messages, keys, the close box, accept/reject.
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void accept() override;
    void reject() override;

private:
    UINT m_templateId = 0;
    bool m_embedded = false;
    QString m_fontFace;
    int m_fontPoints = 0;
    bool m_inModal = false;
    bool m_ended = false;
    int m_result = -1;
};

namespace vx::ui {
// Runs `run` on the GUI thread and waits for its result; from a worker, the way to show a dialog of its own:
//     const INT_PTR r = vx::ui::RunDialogOnGuiThread([&] { CAskNameDialog dlg; const INT_PTR r = dlg.DoModal();
//                                                         name = dlg.m_szName; return r; });
// On the GUI thread it runs at once. -1 when there is no GUI thread to run it any more.
INT_PTR RunDialogOnGuiThread(const std::function<INT_PTR()>& run);
} // namespace vx::ui

// Data exchange between a dialog's members and its controls.
class CDataExchange {
public:
    CDataExchange(CWndBase* wnd, BOOL saveAndValidate) : m_pDlgWnd(wnd), m_bSaveAndValidate(saveAndValidate) {}
    // Ends the exchange as failed (a value that does not validate): nothing after it in DoDataExchange runs, and
    // UpdateData returns FALSE. Only valid inside UpdateData.
    [[noreturn]] void Fail();
    CWndBase* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
    BOOL m_bFailed = FALSE;
};

void DDX_Text(CDataExchange* pDX, int id, QString& value);
// Whole numbers; a text that is not one fails the exchange after telling the user (and focuses the control).
void DDX_Text(CDataExchange* pDX, int id, int& value);
void DDX_Check(CDataExchange* pDX, int id, int& value);
// The selected index of a combo box (-1: none).
void DDX_CBIndex(CDataExchange* pDX, int id, int& index);
// Binds a control handle (CButton, CEdit, CListCtrl...) to control `id`.
void DDX_Control(CDataExchange* pDX, int id, CWndRef& control);
