/*
 * Gives a Qt dialog the message-driven life of a native Windows one. DoModal builds the window
 * from its template and hands it to RunModal, which calls OnInitDialog and then lets a responder,
 * the unattended answer or Qt's own loop drive it until EndDialog stores a result. Enter, Escape
 * and the close box are turned into messages, so the OnOK and OnCancel overrides decide whether
 * the dialog ends. UpdateData moves values between members and controls through the DDX functions
 * and stops at the first one that fails. The modal depth is a plain counter, touched only on the
 * GUI thread.
 */
#include "platform/ui/Dialog.h"
#include "platform/ui/KeyFilter.h"

#include "platform/UiService.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/GuiThread.h"
#include "resources/Resources.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>

namespace {
// How often a responder is asked before a dialog that never ends is closed with IDCANCEL.
constexpr int kMaxResponderRounds = 50;

// Thrown by CDataExchange::Fail, caught by UpdateData.
struct DataExchangeFailed {};

// Dialogs in their modal run on the GUI thread, outermost first (the main window's own run counts).
int g_modalDepth = 0;
} // namespace

INT_PTR vx::ui::RunDialogOnGuiThread(const std::function<INT_PTR()>& run)
{
    // Stays -1 when the call is dropped, the same value DoModal gives for a missing template.
    INT_PTR result = -1;
    // Without a time limit the call runs before this returns or is dropped, so it may write into `result`.
    vx::ui::CallOnGuiThread([&] { result = run(); });
    return result;
}

void CDataExchange::Fail()
{
    m_bFailed = TRUE;
    // Unwinds out of the DDX function and the DoDataExchange override, so this must run inside
    // UpdateData, which holds the matching catch.
    throw DataExchangeFailed{};
}

CDialog::CDialog(UINT templateId, QWidget* parent) : QDialog(parent), CWndBase(this), m_templateId(templateId) {}

CDialog::~CDialog() = default;

void CDialog::SetTemplateFont(const QString& face, int points)
{
    m_fontFace = face;
    m_fontPoints = points;
}

BOOL CDialog::BuildFromTemplate(QWidget* parent)
{
    const vx::res::DialogTemplate* t = vx::res::FindDialogTemplate(m_templateId);
    if (!t)
        return FALSE;
    ReleaseChildren();   // a dialog run again starts afresh
    // Either the object or its template can make this a pane; a pane gets plain widget flags and
    // no frame of its own.
    const bool child = m_embedded || (t->style & WS_CHILD) != 0;
    const QString caption = t->caption ? QString::fromUtf16(t->caption) : QString();
    if (child) {
        setParent(parent, Qt::Widget);
    } else {
        Qt::WindowFlags flags = Qt::Dialog;
        if (caption.isEmpty() && !(t->style & WS_CAPTION))
            flags |= Qt::FramelessWindowHint;
        setParent(parent, flags);
    }
    // The face set by SetTemplateFont wins over the template's. When both are missing the face
    // stays empty and DialogFont falls back to its default.
    const QString face = m_fontFace.isEmpty() && t->fontFace ? QString::fromUtf16(t->fontFace) : m_fontFace;
    // The font has to be set before the controls are built, because the dialog units that scale
    // their positions are measured from it.
    setFont(vx::ui::DialogFont(face, m_fontPoints > 0 ? m_fontPoints : t->fontPoints));
    const QSize client = vx::ui::BuildControls(this, this, *t, vx::ui::DialogUnitsOf(font()));
    setWindowTitle(caption);
    resize(client);
    m_ended = false;
    m_result = -1;
    SetCreated(true);
    return TRUE;
}

INT_PTR CDialog::DoModal()
{
    // A widget belongs to the thread that made it, so moving only the call to the GUI thread would
    // not help here.
    if (QCoreApplication::instance() && thread() != QCoreApplication::instance()->thread()) {
        qCritical("CDialog::DoModal: dialog %u was made on a worker thread and is not run; make, run and destroy it "
                  "inside vx::ui::RunDialogOnGuiThread",
                  m_templateId);
        return -1;
    }
    if (!vx::ui::IsGuiThread()) {
        INT_PTR result = -1;
        // Calls itself again on the GUI thread, where this test passes. The call is virtual, so an
        // override runs there from its start.
        vx::ui::CallOnGuiThread([&] { result = DoModal(); });
        return result;
    }
    if (!BuildWindow(parentWidget()))
        return -1;
    return RunModal();
}

BOOL CDialog::BuildWindow(QWidget* parent) { return BuildFromTemplate(parent); }

INT_PTR CDialog::RunModal()
{
    // Set before OnInitDialog, so that a DestroyWindow call made in there already counts as ending
    // a modal run.
    m_inModal = true;
    m_ended = false;
    OnInitDialog();
    // OnInitDialog may have called EndDialog; then no loop starts and its result is returned.
    if (!m_ended) {
        if (vx::ui::Responder* responder = vx::ui::GetResponder()) {
            vx::ui::Interaction in;
            in.kind = vx::ui::Interaction::Kind::Modal;
            in.caption = windowTitle();
            in.text = QString::number(m_templateId);
            in.window = this;
            for (int round = 0; round < kMaxResponderRounds && !m_ended; ++round) {
                const vx::ui::Answer answer = responder->Respond(in);
                // The responder holds the window and may have ended the dialog itself, in which
                // case its answer is not pressed.
                if (!m_ended)
                    DispatchButton(answer.code);
            }
            if (!m_ended)
                EndDialog(IDCANCEL);
        } else if (vx::ui::IsUnattended() && g_modalDepth > 0) {
            // Nobody answers a dialog over the running window in an unattended run: it is cancelled at once.
            vx::ui::Interaction in;
            in.kind = vx::ui::Interaction::Kind::Modal;
            in.caption = windowTitle();
            in.text = QString::number(m_templateId);
            EndDialog(vx::ui::AnswerUnattended(in).code);
        } else {
            // A dialog made modal to its own window only (window modality) keeps it; others block the application.
            if (windowModality() == Qt::NonModal)
                setModal(true);
            if (g_modalDepth == 0)
                vx::ui::SetOutermostModalWindow(this);
            // Counts nested runs: a dialog opened from another takes the depth from 1 to 2 and
            // back, and only the outermost one sets and clears the outermost window.
            ++g_modalDepth;
            QDialog::exec();
            if (--g_modalDepth == 0)
                vx::ui::SetOutermostModalWindow(nullptr);
        }
    }
    m_inModal = false;
    // Copied before the window is torn down, so nothing that runs during DestroyWindow can change
    // what the caller gets.
    const INT_PTR result = m_result;
    DestroyWindow();   // the window ends with its modal run; the object and its members stay
    return result;
}

void CDialog::DispatchButton(int id)
{
    // A disabled button swallows the request; no command is sent in its place.
    if (auto* button = qobject_cast<QAbstractButton*>(GetDlgItemWidget(id))) {
        if (button->isEnabled())
            button->click();
        return;
    }
    DeliverMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), 0);
}

BOOL CDialog::Create(UINT templateId, QWidget* parent)
{
    if (templateId)
        m_templateId = templateId;
    if (!BuildWindow(parent ? parent : parentWidget()))
        return FALSE;
    m_inModal = false;
    OnInitDialog();
    const vx::res::DialogTemplate* t = vx::res::FindDialogTemplate(m_templateId);
    // An OnInitDialog that already ended the dialog must not have it shown again; Create still
    // returns TRUE.
    if (t && (t->style & WS_VISIBLE) && !m_ended)
        show();
    return TRUE;
}

void CDialog::EndDialog(int result)
{
    // Both members are set before done(), whose signals may run code that reads them. RunModal
    // returns m_result, not the value of exec().
    m_result = result;
    m_ended = true;
    QDialog::done(result);   // ends a running modal loop; otherwise only hides
}

BOOL CDialog::DestroyWindow()
{
    if (m_inModal && !m_ended)
        EndDialog(IDCANCEL);
    return CWndBase::DestroyWindow();
}

BOOL CDialog::UpdateData(BOOL saveAndValidate)
{
    CDataExchange dx(this, saveAndValidate);
    try {
        // On failure, members exchanged before the failing field keep their new values and those
        // after it keep their old ones.
        DoDataExchange(&dx);
    } catch (const DataExchangeFailed&) {
        return FALSE;   // the first field that failed has told the user and has the focus
    }
    return dx.m_bFailed ? FALSE : TRUE;
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    // A failed exchange leaves the dialog open for the user to correct the field.
    if (UpdateData(TRUE))
        EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::OnCommand(UINT id, UINT code)
{
    if (code != BN_CLICKED)
        return FALSE;
    if (id == IDOK) {
        OnOK();
        return TRUE;
    }
    if (id == IDCANCEL) {
        OnCancel();
        return TRUE;
    }
    return FALSE;
}

void CDialog::OnClose() { DeliverMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); }

bool CDialog::event(QEvent* e)
{
    if (vx::ui::detail::TranslateEvent(this, e))
        return true;
    return QDialog::event(e);
}

void CDialog::keyPressEvent(QKeyEvent* e)
{
    // The keypad modifier is not in this mask, so Enter on the keypad still works as Enter.
    if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        QWidget::keyPressEvent(e);
        return;
    }
    // A property page leaves Enter and Escape to its sheet (its default button, Cancel).
    if (m_embedded && (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        e->ignore();
        return;
    }
    switch (e->key()) {
    case Qt::Key_Escape:
        e->accept();
        DeliverMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        e->accept();
        // The default button when there is one and it may be pressed, else the OK command.
        for (QPushButton* b : findChildren<QPushButton*>())
            if (b->isDefault() && b->isVisible() && CWndBase::FromWidget(b) == this) {
                // A disabled default button still ends the search, so Enter does nothing rather
                // than falling through to IDOK.
                if (b->isEnabled())
                    b->click();
                return;
            }
        DeliverMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return;
    }
    default: QWidget::keyPressEvent(e); return;
    }
}

void CDialog::closeEvent(QCloseEvent* e)
{
    // Once the window is destroyed there is nobody left to ask, so Qt may close the widget.
    if (!IsWindow()) {
        e->accept();
        return;
    }
    e->ignore();   // WM_CLOSE decides (OnCancel for a dialog)
    DeliverMessage(WM_CLOSE, 0, 0);
}

// Goes through the button, so a disabled OK also blocks accept(). EndDialog calls QDialog::done
// directly and does not come back through here.
void CDialog::accept() { DispatchButton(IDOK); }
void CDialog::reject() { DeliverMessage(WM_CLOSE, 0, 0); }

// --- Data exchange ------------------------------------------------------------------------------------------------

void DDX_Text(CDataExchange* pDX, int id, QString& value)
{
    if (pDX->m_bSaveAndValidate)
        value = pDX->m_pDlgWnd->GetDlgItemText(id);
    else
        pDX->m_pDlgWnd->SetDlgItemText(id, value);
}

void DDX_Text(CDataExchange* pDX, int id, int& value)
{
    if (!pDX->m_bSaveAndValidate) {
        pDX->m_pDlgWnd->SetDlgItemText(id, QString::number(value));
        return;
    }
    bool ok = false;
    // Spaces around the number are allowed: " 42 " gives 42. An empty text, "4.5" or 3000000000
    // (too large for int) fails, and `value` keeps its old number.
    const int v = pDX->m_pDlgWnd->GetDlgItemText(id).trimmed().toInt(&ok, 10);
    if (ok) {
        value = v;
        return;
    }
    vx::ui::ShowMessageBox(pDX->m_pDlgWnd->Widget(), QStringLiteral("Please enter an integer."),
                           qApp ? QApplication::applicationName() : QString(), MB_OK | MB_ICONEXCLAMATION);
    // Focus is set after the message box has closed, and before Fail, which does not return.
    pDX->m_pDlgWnd->GetDlgItem(id)->SetFocus();
    pDX->Fail();
}

void DDX_Check(CDataExchange* pDX, int id, int& value)
{
    if (pDX->m_bSaveAndValidate)
        value = static_cast<int>(pDX->m_pDlgWnd->IsDlgButtonChecked(id));
    else
        pDX->m_pDlgWnd->CheckDlgButton(id, static_cast<UINT>(value));
}

void DDX_CBIndex(CDataExchange* pDX, int id, int& index)
{
    auto* combo = qobject_cast<QComboBox*>(pDX->m_pDlgWnd->GetDlgItemWidget(id));
    // Without a combo box under this id the exchange goes on and `index` is left alone.
    if (!combo)
        return;
    // An index outside the list selects nothing: with 3 entries, 2 picks the last and 3 becomes
    // -1.
    if (pDX->m_bSaveAndValidate)
        index = combo->currentIndex();
    else
        combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

void DDX_Control(CDataExchange* pDX, int id, CWndRef& control)
{
    // Binds in both directions. The handle is first bound by the UpdateData(FALSE) in
    // CDialog::OnInitDialog, so an override should call the base before using it.
    control.Attach(pDX->m_pDlgWnd->GetDlgItemWidget(id));
}
