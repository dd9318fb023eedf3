// Lumora: the application object's start-up runs the main window; its exit gives the process's exit code.
#include "app/StartupScreenshot.h"
#include "app/VexaLumoraApp.h"
#include "mainwnd/VexaLumoraDlg.h"

#include <QApplication>

#include <memory>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    std::unique_ptr<CStartupScreenshot> screenshot;
    const QString screenshotPath = CStartupScreenshot::PathFromArguments(QApplication::arguments());
    if (!screenshotPath.isEmpty())
        screenshot = std::make_unique<CStartupScreenshot>(
            screenshotPath, CStartupScreenshot::ImplantScreenRequested(QApplication::arguments()));
    CVexaLumoraDlg::RegisterWithApp();
    theApp.InitInstance();   // always FALSE: the program's life is inside it
    return theApp.ExitInstance();
}
