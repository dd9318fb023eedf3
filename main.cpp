// Lumora: the application object's start-up runs the main window; its exit gives the process's exit code.
#include "app/ScreenRegistry.h"
#include "app/StartupScreenshot.h"
#include "app/VexaLumoraApp.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "platform/LargeBlock.h"

#include <QApplication>

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    vx::KeepPictureMemoryWarm();
    QApplication application(argc, argv);
    CVexaLumoraDlg::RegisterWithApp();
    // A screen asked for by a name that no screen has is a mistake on the command line: said at once, before any
    // window opens.
    if (const QString unknown = UnknownScreenMessage(QApplication::arguments()); !unknown.isEmpty()) {
        std::fprintf(stderr, "%s\n", unknown.toLocal8Bit().constData());
        return 2;
    }
    std::unique_ptr<CStartupScreenshot> screenshot;
    const QString screenshotPath = CStartupScreenshot::PathFromArguments(QApplication::arguments());
    if (!screenshotPath.isEmpty())
        screenshot = std::make_unique<CStartupScreenshot>(screenshotPath, RequestedScreen(QApplication::arguments()));
    CVexaLumoraDlg::ArmReportRequest();
    theApp.InitInstance();   // always FALSE: the program's life is inside it
    return theApp.ExitInstance();
}
