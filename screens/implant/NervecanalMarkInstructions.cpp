/*
 * Switches one set of controls between marking and confirming and turns their clicks into calls on
 * the screen. OnInitDialog builds the text boxes, fetches the button references and saves a
 * caption before entering the marking phase, so the phase methods rely on it having run. Each
 * phase method sets m_bConfirmationPhase along with the captions, and OnCommand reads that flag to
 * decide what a shared button means.
 */
#include "screens/implant/NervecanalMarkInstructions.h"

#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "screens/implant/vPanDialog.h"

#include <QEvent>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

constexpr UINT IDS_MARK_FORAMINA = 5988;
constexpr UINT IDS_EDIT_POINTS = 5698;
constexpr UINT IDS_CONFIRM = 5699;
constexpr UINT IDS_CONFIRM_HOW_TO = 5701;
constexpr UINT IDS_DISCLAIMER = 5702;
constexpr UINT IDS_MARK_HOW_TO = 5703;

} // namespace

CNervecanalMarkInstructions::CNervecanalMarkInstructions(CvPanDialog* screen) : CDialog(IDD, screen), m_pScreen(screen)
{
}

// The box is looked up as a child of its frame, so the result is null when the frame is missing or
// OnInitDialog has not yet added the box; callers test for that.
QTextEdit* CNervecanalMarkInstructions::RichEdit(int id) const
{
    QWidget* frame = GetDlgItemWidget(id);
    return frame ? frame->findChild<QTextEdit*>() : nullptr;
}

BOOL CNervecanalMarkInstructions::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The two texts are rich-edit boxes filling their frames.
    for (int id : {IDC_DISCLAIMER, IDC_HOW_TO}) {
        QWidget* frame = GetDlgItemWidget(id);
        // A frame that already holds its box is skipped, so a repeated initialisation adds no
        // second one.
        if (!frame || RichEdit(id))
            continue;
        auto* layout = new QVBoxLayout(frame);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* text = new QTextEdit(frame);
        text->setReadOnly(true);
        layout->addWidget(text);
    }
    if (m_pScreen) {
        if (QWidget* pane = m_pScreen->GetDlgItemWidget(CvPanDialog::IDC_3D_PANE)) {
            const QPoint corner = pane->mapToGlobal(QPoint(0, 0));
            // With SWP_NOSIZE the two zeros are ignored: the window only moves, its corner to that
            // of the 3D pane.
            SetWindowPos(nullptr, corner.x(), corner.y(), 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        }
    }
    SetWindowText(QStringLiteral("[%1]  %2")
                      .arg(vx::res::LoadString(IDS_PRODUCT_TITLE), vx::res::LoadString(IDS_MARK_FORAMINA)));
    if (QTextEdit* disclaimer = RichEdit(IDC_DISCLAIMER))
        disclaimer->setPlainText(vx::res::LoadString(IDS_DISCLAIMER));
    m_btnLeft = GetDlgItem(IDC_LEFT_CANAL);
    m_btnRight = GetDlgItem(IDC_RIGHT_CANAL);
    m_btnBoth = GetDlgItem(IDC_BOTH_CANALS);
    // Must be read before a confirmation phase overwrites the caption; ShowMarkingPhase writes it
    // back from here.
    m_szRemoveLastText = GetDlgItemWidget(IDC_REMOVE_LAST) ? GetDlgItem(IDC_REMOVE_LAST).GetWindowText() : QString();
    ShowMarkingPhase();
    return TRUE;
}

void CNervecanalMarkInstructions::ShowMarkingPhase()
{
    m_bConfirmationPhase = 0;
    if (QTextEdit* howTo = RichEdit(IDC_HOW_TO)) {
        QPalette palette = howTo->palette();
        palette.setColor(QPalette::Base, Qt::white);
        howTo->setPalette(palette);
        howTo->setPlainText(vx::res::LoadString(IDS_MARK_HOW_TO));
    }
    SetDlgItemText(IDC_REMOVE_LAST, m_szRemoveLastText);
    // Only the button that doubles as Confirm is hidden; the other two keep the visibility they
    // had.
    m_btnLeft.ShowWindow(SW_HIDE);
}

void CNervecanalMarkInstructions::ShowConfirmationPhase()
{
    m_bConfirmationPhase = 1;
    if (QTextEdit* howTo = RichEdit(IDC_HOW_TO))
        howTo->setPlainText(vx::res::LoadString(IDS_CONFIRM_HOW_TO));
    SetDlgItemText(IDC_REMOVE_LAST, vx::res::LoadString(IDS_EDIT_POINTS));
    SetDlgItemText(IDC_LEFT_CANAL, vx::res::LoadString(IDS_CONFIRM));
    m_btnLeft.ShowWindow(SW_SHOW);
    // OnCommand does not look at the phase for these two buttons, so they must not be clickable
    // while confirming.
    m_btnRight.ShowWindow(SW_HIDE);
    m_btnBoth.ShowWindow(SW_HIDE);
}

void CNervecanalMarkInstructions::ShowSideButtons(bool left, bool right, bool both)
{
    m_btnLeft.ShowWindow(left ? SW_SHOW : SW_HIDE);
    m_btnRight.ShowWindow(right ? SW_SHOW : SW_HIDE);
    m_btnBoth.ShowWindow(both ? SW_SHOW : SW_HIDE);
}

BOOL CNervecanalMarkInstructions::OnCommand(UINT id, UINT code)
{
    if (code == BN_CLICKED && m_pScreen) {
        switch (id) {
        case IDC_REMOVE_LAST:
            // Editing is posted, so the screen takes it from its message queue after this handler
            // has returned; removing a point is a direct call.
            if (m_bConfirmationPhase)
                m_pScreen->PostMessage(WM_COMMAND, CvPanDialog::ID_EDIT_NERVE_POINTS, 0);
            else
                m_pScreen->RemoveLastNervePoint();
            return TRUE;
        case IDC_LEFT_CANAL:
            if (m_bConfirmationPhase)
                m_pScreen->ConfirmNerveCanal();
            else
                m_pScreen->OnNerveSideButton(1);
            return TRUE;
        // The side buttons pass 1 for left, 2 for right and 0 for both.
        case IDC_RIGHT_CANAL: m_pScreen->OnNerveSideButton(2); return TRUE;
        case IDC_BOTH_CANALS: m_pScreen->OnNerveSideButton(0); return TRUE;
        default: break;
        }
    }
    return CDialog::OnCommand(id, code);
}

void CNervecanalMarkInstructions::OnCancel()
{
    // The base class is not called, so the window does not close itself here; that is left to the
    // screen.
    if (m_pScreen)
        m_pScreen->CancelNerveMarking();
}

bool CNervecanalMarkInstructions::event(QEvent* e)
{
    // The user found the window: it stops flashing.
    switch (e->type()) {
    case QEvent::FocusIn:
    case QEvent::WindowActivate:
    case QEvent::Enter:
    case QEvent::MouseButtonPress:
    case QEvent::NonClientAreaMouseButtonPress:
        if (m_pScreen)
            m_pScreen->BlinkMarkingInstructions(false);
        break;
    default: break;
    }
    return CDialog::event(e);
}
