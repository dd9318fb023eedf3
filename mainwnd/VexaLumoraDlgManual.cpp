// The main window's Help > View Quickstart Manual: the manual the program carries is written to the private temporary
// folder and handed to the desktop's program for PDF files.
#include "mainwnd/VexaLumoraDlg.h"

#include "app/VexaLumoraApp.h"
#include "core/KORLog.h"
#include "export/formats/EmbeddedFileExtractor.h"
#include "platform/Process.h"
#include "platform/Sync.h"
#include "platform/UiService.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"

#include <QFile>

#include <thread>

namespace {

// How long the opener is watched for an early failure.
constexpr DWORD kOpenerWatchMs = 3000;

void ManualNotOpened(const QString& path)
{
    QFile::remove(path);
}

} // namespace

void CVexaLumoraDlg::OnViewQuickstartManual()
{
    // The extraction has said what failed.
    const QString path = ExtractResourceFile(QStringLiteral("Help"));
    if (path.isEmpty())
        return;
    // The desktop's opener, with the file as its one argument (never through a shell).
    HANDLE process = vx::StartProcess(QStringLiteral("xdg-open"), {path});
    if (!process) {
        LogError(u"CVexaLumoraDlg::OnViewQuickstartManual, xdg-open cannot be started for %s", path);
        theApp.MessageBoxFromIds(this, IDS_NO_PDF_READER, IDS_ERROR_CAPTION, MB_OK);
        ManualNotOpened(path);
        return;
    }
    // The opener ends at once with a non-zero status when the desktop has no program for PDF files: that is the same
    // as no opener at all. It is watched off this thread for a moment; an opener still running then has found one.
    std::thread([process, path] {
        DWORD code = 0;
        if (WaitForSingleObject(process, kOpenerWatchMs) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &code)
            && code != 0) {
            LogError(u"CVexaLumoraDlg::OnViewQuickstartManual, xdg-open ended with %d for %s", static_cast<int>(code),
                     path);
            ManualNotOpened(path);
            vx::ui::ShowMessageBox(nullptr, vx::res::LoadString(IDS_NO_PDF_READER),
                                   vx::res::LoadString(IDS_ERROR_CAPTION), MB_OK);
        }
        CloseHandle(process);
    }).detach();
}
