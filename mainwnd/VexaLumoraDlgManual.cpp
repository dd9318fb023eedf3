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

#include <atomic>
#include <list>
#include <mutex>
#include <thread>

namespace {

// How long the opener is watched for an early failure: without a desktop of its own it tries one program after the
// other and may take seconds to give up.
constexpr DWORD kOpenerWatchMs = 30000;
constexpr DWORD kOpenerWatchStepMs = 100;

void ManualNotOpened(const QString& path)
{
    QFile::remove(path);
}

// The threads that watch openers. They end when their opener ends, when the time is up, or when the program ends (the
// watchers are stopped and waited for before the program's services go).
class OpenerWatchers {
public:
    ~OpenerWatchers()
    {
        m_stop = true;
        std::lock_guard<std::mutex> lock(m_mutex);
        for (std::thread& t : m_threads)
            t.join();
    }
    void Watch(HANDLE process, const QString& path)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_threads.emplace_back([this, process, path] { Run(process, path); });
    }

private:
    void Run(HANDLE process, const QString& path)
    {
        DWORD waited = 0;
        DWORD state = WAIT_TIMEOUT;
        while (!m_stop && waited < kOpenerWatchMs
               && (state = WaitForSingleObject(process, kOpenerWatchStepMs)) == WAIT_TIMEOUT)
            waited += kOpenerWatchStepMs;
        DWORD code = 0;
        if (!m_stop && state == WAIT_OBJECT_0 && GetExitCodeProcess(process, &code) && code != 0) {
            LogError(u"CVexaLumoraDlg::OnViewQuickstartManual, xdg-open ended with %d for %s", static_cast<int>(code),
                     path);
            ManualNotOpened(path);
            vx::ui::ShowMessageBox(nullptr, vx::res::LoadString(IDS_NO_PDF_READER),
                                   vx::res::LoadString(IDS_ERROR_CAPTION), MB_OK);
        }
        CloseHandle(process);
    }

    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::list<std::thread> m_threads;
};

OpenerWatchers& Watchers()
{
    static OpenerWatchers watchers;
    return watchers;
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
    // The opener ends soon with a non-zero status when the desktop has no program for PDF files: that is the same as
    // no opener at all. It is watched off this thread; an opener still running after a while has found one.
    Watchers().Watch(process, path);
}
