// The main window's way into the report designer: Create Report makes the designer's frame with a new report's
// first page, and "--report" asks for it once the study is shown.
#include "mainwnd/VexaLumoraDlg.h"

#include "app/ScreenRegistry.h"
#include "app/VexaLumoraApp.h"
#include "report/designer/ReportFrame.h"
#include "report/designer/ReportIds.h"
#include "screens/preview/model/MainMenuState.h"

#include <QCoreApplication>
#include <QTimer>

void CVexaLumoraDlg::OnCreateReport()
{
    auto* frame = dynamic_cast<CReportFrame*>(m_pReportFrame.data());
    if (frame && frame->IsWindow()) {
        frame->raise();
        frame->activateWindow();
        return;
    }
    if (frame)
        frame->deleteLater();   // closed: a new one takes its place
    // A top-level window owned by the main window, which frees it at the latest when it goes.
    frame = new CReportFrame(this);
    m_pReportFrame = frame;
    if (!frame->LoadFrame(vx::report::IDR_REPORT_MENU, WS_OVERLAPPEDWINDOW | WS_MAXIMIZE | WS_VSCROLL)) {
        frame->deleteLater();
        return;
    }
    frame->OnCreateNewReport();
}

void CVexaLumoraDlg::ArmReportRequest()
{
    if (!QCoreApplication::arguments().contains(QStringLiteral("--report")))
        return;
    auto* poll = new QTimer(QCoreApplication::instance());
    poll->setInterval(250);
    QObject::connect(poll, &QTimer::timeout, poll, [poll] {
        auto* main = dynamic_cast<CVexaLumoraDlg*>(theApp.GetMainWindowDialog());
        if (!main || !main->isVisible() || theApp.GetVolumeState() != VOLUME_STATE_LOADED || theApp.IsPanoramicPending())
            return;
        const QString screenName = RequestedScreen(QCoreApplication::arguments());
        if (!screenName.isEmpty()) {
            const ScreenEntry* entry = FindScreen(screenName);
            CWndBase* screen = entry && entry->firstPaintWindow ? entry->firstPaintWindow() : nullptr;
            if (!screen || !screen->Widget()->isVisible())
                return;
        }
        poll->stop();
        poll->deleteLater();
        main->PostMessage(WM_COMMAND, vx::menu::ID_CREATE_REPORT, 0);
    });
    poll->start();
}
