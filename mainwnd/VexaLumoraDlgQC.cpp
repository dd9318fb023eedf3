// The main window's side of the QC frame view: "QC Frames" (5019) opens it over the study-information pane,
// replacing one that is open, and removes it again when the study has no QC frames; its Cancel deletes it.
#include "mainwnd/VexaLumoraDlg.h"

#include "app/ScreenRegistry.h"
#include "app/VexaLumoraApp.h"
#include "platform/ui/Feedback.h"
#include "screens/qc/QCDialog.h"

namespace {

constexpr UINT ID_QC_FRAMES = 5019;

} // namespace

CQCDialog* CVexaLumoraDlg::QCView() const
{
    return dynamic_cast<CQCDialog*>(m_pQCDialog);
}

// The QC Frames button lies in the corner of the study-information pane where the open view has its own buttons: it
// is hidden while the view is open, so the view's Cancel can be reached.
static void ShowQCFramesButton(CVexaLumoraDlg& dlg, bool shown)
{
    if (QWidget* button = dlg.GetDlgItemWidget(ID_QC_FRAMES))
        button->setVisible(shown);
}

void CVexaLumoraDlg::CloseQCView()
{
    ShowQCFramesButton(*this, true);
    if (CWndBase* view = m_pQCDialog) {
        m_pQCDialog = nullptr;
        view->DestroyWindow();
        delete view;
    }
}

void CVexaLumoraDlg::ResetQCFramesCheck()
{
    // The button is decided again for the next study; until then, and for a study without raw frames, it is not
    // usable.
    theApp.m_szQCFramesFile.clear();
    m_bCheckQCFrames = 1;
    if (QWidget* button = GetDlgItemWidget(ID_QC_FRAMES)) {
        button->setEnabled(false);
        button->update();
    }
}

void CVexaLumoraDlg::OnQCFrames()
{
    CloseQCView();
    auto* view = new CQCDialog(m_InfoPanel.GetSafeHwnd(), &m_TitleStudyInfo);
    view->m_pLookupTable = m_pLookupTable;
    if (theApp.m_nDisplayBytesPerPixel == 3 || theApp.m_nDisplayBytesPerPixel == 4)
        view->m_nDisplayBytesPerPixel = theApp.m_nDisplayBytesPerPixel;
    view->m_onCancel = [this, view] {
        if (m_pQCDialog != view)
            return;
        m_pQCDialog = nullptr;
        ShowQCFramesButton(*this, true);
        view->DestroyWindow();
        view->deleteLater();   // Cancel runs inside the view's own command
    };
    if (!view->Create(CQCDialog::IDD, m_InfoPanel.GetSafeHwnd())) {
        delete view;
        return;
    }
    m_pQCDialog = view;
    CWaitCursor wait;
    view->show();
    view->raise();
    ShowQCFramesButton(*this, false);
    view->UpdateWindow();   // the picture area, black until the frames are read
    if (!view->LoadQCFrames())
        CloseQCView();
}

BOOL CVexaLumoraDlg::HandleQCCommand(UINT id)
{
    if (id != ID_QC_FRAMES)
        return FALSE;
    OnQCFrames();
    return TRUE;
}

void CVexaLumoraDlg::RegisterQCView()
{
    ScreenEntry qc;
    qc.name = QStringLiteral("qc");
    qc.command = ID_QC_FRAMES;
    qc.ready = [] {
        auto* main = dynamic_cast<CVexaLumoraDlg*>(theApp.GetMainWindowDialog());
        QWidget* button = main ? main->GetDlgItemWidget(ID_QC_FRAMES) : nullptr;
        return main && !main->m_pQCDialog && button && button->isEnabled();
    };
    qc.firstPaintWindow = []() -> CWndBase* {
        auto* main = dynamic_cast<CVexaLumoraDlg*>(theApp.GetMainWindowDialog());
        return main ? main->m_pQCDialog : nullptr;
    };
    qc.menuTarget = vx::menu::TARGET_QC_FRAMES;
    RegisterScreen(qc);
}
