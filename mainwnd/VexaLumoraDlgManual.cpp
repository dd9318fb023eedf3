// The main window's Help > View Quickstart Manual: the manual the program carries is written to the private temporary
// folder and handed to the desktop's program for PDF files.
#include "mainwnd/VexaLumoraDlg.h"

#include "app/VexaLumoraApp.h"
#include "core/KORLog.h"
#include "export/formats/EmbeddedFileExtractor.h"
#include "platform/Process.h"
#include "platform/Sync.h"
#include "resources/StringIds.h"

#include <QFile>

void CVexaLumoraDlg::OnViewQuickstartManual()
{
    // The extraction has said what failed.
    const QString path = ExtractResourceFile(QStringLiteral("Help"));
    if (path.isEmpty())
        return;
    // The desktop's opener, with the file as its one argument (never through a shell); it returns at once.
    HANDLE process = vx::StartProcess(QStringLiteral("xdg-open"), {path});
    if (!process) {
        LogError(u"CVexaLumoraDlg::OnViewQuickstartManual, xdg-open cannot be started for %s", path);
        theApp.MessageBoxFromIds(this, IDS_NO_PDF_READER, IDS_ERROR_CAPTION, MB_OK);
        QFile::remove(path);
        return;
    }
    CloseHandle(process);
}
