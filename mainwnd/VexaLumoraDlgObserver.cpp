// The main window's side of the image-root observer: started once at the first paint, told about the study list
// pane and the main window through a link that outlives neither of them, stopped at exit (ContinueExit) and, at the
// latest, when the window object goes.
#include "mainwnd/VexaLumoraDlg.h"

#include "app/SetupDialog.h"
#include "app/VexaLumoraApp.h"
#include "core/KORLog.h"
#include "core/RegistrySettings.h"
#include "database/store/DatabaseMasterPass.h"
#include "database/store/ImageRootObserver.h"
#include "database/ui/StudyListDlg.h"
#include "platform/GuiThread.h"
#include "platform/Places.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"

#include <QMouseEvent>
#include <QPointer>

#include <atomic>
#include <mutex>

namespace {
// The version label of the status strip.
constexpr int kVersionLabelId = 5314;

// Passes a click on the version label to the main window (the label is a static and tells nobody of clicks).
class SummaryClicks : public QObject {
public:
    SummaryClicks(CVexaLumoraDlg* window, QObject* label) : QObject(label), m_window(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton
            && m_window)
            m_window->OnDatabaseSummaryClicked();
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<CVexaLumoraDlg> m_window;
};
} // namespace

// What the observer's thread may reach of the windows. Cut by the window before its pane goes, so an observer that
// outlives a timed-out wait touches nothing that is freed.
struct ObserverWindowLink {
    std::mutex mx;
    CStudyListDlg* pane = nullptr;
    HWND mainWnd = nullptr;
};

void CVexaLumoraDlg::StartObserver()
{
    if (m_pObserverThread)
        return;
    if (theApp.m_szImageRoot.isEmpty()) {
        LogWarning(u"CVexaLumoraDlg::StartObserver() no image root: the study list is not watched");
        return;
    }
    m_pObserverLink = std::make_shared<ObserverWindowLink>();
    m_pObserverLink->pane = m_pStudyListDlg.get();
    m_pObserverLink->mainWnd = GetSafeHwnd();
    const std::shared_ptr<ObserverWindowLink> link = m_pObserverLink;

    ObserveImagerootInputs in;
    in.szImageRoot = theApp.m_szImageRoot;
    in.szComputerName = vx::Places::FullComputerName();
    in.timings = ReadObserverTimings([](const QString& entry, int defaultSeconds) {
        return int(theApp.GetProfileInt(QStringLiteral("Timing"), entry, defaultSeconds));
    });
    in.fnIsFastComputer = [] {
        int fast = 0;
        ReadRegistryInt(HKEY_LOCAL_MACHINE, QString::fromUtf16(kFastComputerKey),
                        QString::fromUtf16(kFastComputerValue), fast);
        return fast != 0;
    };
    in.fnRequestReload = [link] {
        std::lock_guard<std::mutex> lock(link->mx);
        if (link->pane)
            link->pane->m_bReloadDB = 1;
    };
    in.fnPostDatabaseChanged = [link] {
        std::lock_guard<std::mutex> lock(link->mx);
        if (link->mainWnd)
            ::PostMessage(link->mainWnd, WM_DATABASE_CHANGED, 0, 0);
    };
    // The master's pass: the study-state messages, the snapshot and the rescan.
    ImageRootHooks hooks;
    hooks.localRootFallback = [] { return theApp.m_bLocalRootFallback != 0; };
    hooks.reloadStudyList = in.fnRequestReload;
    DatabaseSummaryHooks summary = MakeDatabaseSummaryHooks();
    hooks.notify = std::move(summary.notify);
    hooks.withdraw = std::move(summary.withdraw);
    in.pMasterPass = std::make_shared<CDatabaseMasterPass>(in.szImageRoot, in.szComputerName, hooks);
    auto* observer = new CWorkerthreadObserveImageroot(WorkerThreadProc, in);
    if (!observer->CreateThread(CREATE_SUSPENDED)) {
        LogError(u"CVexaLumoraDlg::StartObserver() cannot create the observer's thread");
        delete observer;
        return;
    }
    m_pObserverThread = observer;
    m_fnObserverBlockingComputer = [observer] { return observer->GetFrozenMaster(); };
    observer->ResumeThread();
}

CVexaLumoraDlg::DatabaseSummaryHooks CVexaLumoraDlg::MakeDatabaseSummaryHooks()
{
    // The summary in the strip, if any: shared by both hooks, which run on the observer's and the rescan's threads.
    struct Shown {
        std::mutex mx;
        QString text;
        bool any = false;
    };
    const auto shown = std::make_shared<Shown>();
    const QPointer<QWidget> window(this);
    // The window may be gone when the call comes round: the pointer tells, on the window's own thread. Posts keep
    // their order, so a withdrawal never hides a summary shown after it.
    const auto show = [window](const DatabaseNotice& notice) {
        vx::ui::PostToGuiThread([window, notice] {
            if (QWidget* w = window.data())
                static_cast<CVexaLumoraDlg*>(w)->ShowDatabaseSummary(notice);
        });
    };
    DatabaseSummaryHooks hooks;
    hooks.notify = [shown, show](const DatabaseNotice& notice) {
        LogWarning(u"Image database: %s", notice.text);
        std::lock_guard<std::mutex> lock(shown->mx);
        if (shown->any)
            return;
        shown->any = true;
        shown->text = notice.text;
        show(notice);
    };
    hooks.withdraw = [shown, show](const QString& text) {
        LogInfo(u"Image database: no longer so: %s", text);
        std::lock_guard<std::mutex> lock(shown->mx);
        if (!shown->any || shown->text != text)
            return;
        shown->any = false;
        shown->text.clear();
        show(DatabaseNotice{});
    };
    return hooks;
}

void CVexaLumoraDlg::ShowDatabaseSummary(const DatabaseNotice& notice)
{
    const QString version = vx::res::LoadString(IDS_VERSION) + u' ' + theApp.m_szVersionText;
    const QString strip = notice.StripText();
    m_szDatabaseSummary = notice.text;
    QWidget* label = GetDlgItemWidget(kVersionLabelId);
    if (!label) {
        SetDlgItemText(kVersionLabelId, strip.isEmpty() ? version : version + QStringLiteral("   ") + strip);
        return;
    }
    // Beside the version where the strip has room for both, else alone: the summary is what the user must read.
    const QString beside = version + QStringLiteral("   ") + strip;
    const bool roomForBoth = label->fontMetrics().horizontalAdvance(beside) <= label->contentsRect().width();
    SetDlgItemText(kVersionLabelId, strip.isEmpty() ? version : roomForBoth ? beside : strip);
    label->setToolTip(notice.text);
    if (notice.text.isEmpty()) {
        label->unsetCursor();
        return;
    }
    label->setCursor(Qt::PointingHandCursor);
    if (!label->findChild<SummaryClicks*>(QString(), Qt::FindDirectChildrenOnly))
        label->installEventFilter(new SummaryClicks(this, label));
}

void CVexaLumoraDlg::OnDatabaseSummaryClicked()
{
    if (!m_szDatabaseSummary.isEmpty())
        theApp.MessageBoxWithCaptionId(this, m_szDatabaseSummary, IDS_WARNING_CAPTION, MB_OK | MB_ICONWARNING);
}

void CVexaLumoraDlg::StopObserverWithWindow()
{
    if (m_pObserverThread) {
        m_pObserverThread->SetThreadPriority(THREAD_PRIORITY_ABOVE_NORMAL);
        if (WaitForSingleObject(m_pObserverThread->m_hThread, m_dwObserverStopTimeout) == WAIT_TIMEOUT)
            LogError(u"CVexaLumoraDlg::ContinueExit timeout on waiting for WTObserveImageroot to finish");
        else
            vx::DeleteWhenEnded(m_pObserverThread);
        m_pObserverThread = nullptr;
    }
    m_fnObserverBlockingComputer = nullptr;
    if (m_pObserverLink) {
        std::lock_guard<std::mutex> lock(m_pObserverLink->mx);
        m_pObserverLink->pane = nullptr;
        m_pObserverLink->mainWnd = nullptr;
    }
}
