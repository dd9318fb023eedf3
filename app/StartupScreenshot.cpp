#include "app/StartupScreenshot.h"

#include "app/ScreenRegistry.h"
#include "app/VexaLumoraApp.h"
#include "platform/UiService.h"
#include "platform/ui/UiConstants.h"
#include "report/designer/ReportDlg.h"
#include "report/designer/ReportDoc.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <cstdio>

namespace {

const QString kOption = QStringLiteral("--screenshot=");
// Time for the window's children to paint after the window's own first paint, and for the status line's first
// round (500 ms after the first paint) to show the memory gauge and the status text.
constexpr int kSettleMs = 1200;
// How long the picture waits for a requested screen after the main window's first paint.
constexpr int kScreenWaitMs = 90000;
// A study given on the command line is waited for (see CommandLineStudyPending) at most this long, and then the
// picture is taken a little later.
constexpr int kStudyWaitMs = 120000;
constexpr int kStudyPollMs = 250;
// The main window's command that closes the open screen (nothing when none is open).
constexpr UINT kLeaveScreenCommand = 35180;

// TRUE while a study named on the command line is on its way to the screen: the root's scan has still to list it, or
// its folder is in the status strip (the load has begun) and its volume, its patient name or its panoramic is not
// there yet. Nothing is awaited when no load began and none is to come (a study the list does not have) or after a
// failed load (the strip's folder is emptied then).
bool CommandLineStudyPending()
{
    if (theApp.m_szCommandLinePath.isEmpty() || !theApp.m_pPatientNameText || !theApp.m_pFolderText)
        return false;
    // A 2D image has no volume to wait for: its window's first paint shows it.
    if (theApp.m_bTwoDStudyOpen)
        return false;
    // Not listed yet: its load begins once the root's scan lists it.
    if (theApp.m_bCommandLineStudyAwaited)
        return true;
    const QString folder = theApp.m_pFolderText.GetWindowText();
    if (folder.isEmpty() || folder == vx::res::LoadString(IDS_FOLDER_TEXT))
        return false;
    return theApp.GetVolumeState() != VOLUME_STATE_LOADED ||
           theApp.m_pPatientNameText.GetWindowText() == vx::res::LoadString(IDS_PATIENT_NAME) ||
           theApp.IsPanoramicPending();
}

} // namespace

CStartupScreenshot::CStartupScreenshot(const QString& path, const QString& screen)
    : m_szPath(QFileInfo(path).absoluteFilePath()), m_szScreen(screen)
{
    if (qApp) {
        qApp->installEventFilter(this);
        m_bReport = QApplication::arguments().contains(QStringLiteral("--report"));
    }
    // Nobody is at the screen: a question or a dialog on the way takes its default or is cancelled at once.
    vx::ui::SetUnattended(true);
}

CStartupScreenshot::~CStartupScreenshot()
{
    vx::ui::SetUnattended(false);
    if (qApp)
        qApp->removeEventFilter(this);
}

QString CStartupScreenshot::PathFromArguments(const QStringList& arguments)
{
    for (const QString& argument : arguments) {
        if (argument.startsWith(kOption) && argument.size() > kOption.size())
            return argument.mid(kOption.size());
    }
    return QString();
}

bool CStartupScreenshot::eventFilter(QObject* watched, QEvent* event)
{
    const bool waitForScreen = !m_szScreen.isEmpty() || m_bReport;
    if (waitForScreen && !m_bFallbackArmed && event->type() == QEvent::Paint) {
        CDialog* window = theApp.GetMainWindowDialog();
        if (window && watched == window && window->isVisible()) {
            // A study that never gets its screen (none loaded, no panoramic) still ends the run.
            m_bFallbackArmed = true;
            QTimer::singleShot(kScreenWaitMs, this, [this] {
                if (m_bScheduled)
                    return;
                std::fprintf(stderr, "Lumora: the screen \"%s\" was not shown within %d s\n",
                             m_szScreen.toLocal8Bit().constData(), kScreenWaitMs / 1000);
                m_bScheduled = true;
                Capture();
            });
        }
    }
    if (!m_bScheduled && event->type() == QEvent::Paint) {
        QWidget* main = theApp.GetMainWindowDialog();
        if (m_bReport) {
            auto* page = dynamic_cast<CReportDoc*>(watched);
            main = page ? static_cast<QWidget*>(page) : nullptr;
        } else if (waitForScreen) {
            const ScreenEntry* entry = FindScreen(m_szScreen);
            CWndBase* screen = entry && entry->firstPaintWindow ? entry->firstPaintWindow() : nullptr;
            main = screen ? screen->Widget() : nullptr;
        }
        if (main && watched == main && main->isVisible()) {
            m_bScheduled = true;
            QTimer::singleShot(kSettleMs, this, &CStartupScreenshot::Capture);
        }
    }
    return QObject::eventFilter(watched, event);
}

void CStartupScreenshot::Capture()
{
    CDialog* main = theApp.GetMainWindowDialog();
    if (!main)
        return;
    // A dialog of the load (such as the panoramic step's progress box) finishes first: the close posted after the
    // picture could not end the main window while another modal dialog runs over it.
    QWidget* modal = QApplication::activeModalWidget();
    // The report launcher stays open beside the report it made: it is what "--report" shows, not a step to wait for.
    const bool otherModal =
        modal && modal != static_cast<QWidget*>(main) && !(m_bReport && dynamic_cast<CReportDlg*>(modal));
    if ((CommandLineStudyPending() || otherModal) && m_nWaitedMs < kStudyWaitMs) {
        m_nWaitedMs += kStudyPollMs;
        m_bStudyWaited = true;
        QTimer::singleShot(kStudyPollMs, this, &CStartupScreenshot::Capture);
        return;
    }
    if (m_bStudyWaited) {
        // Once more after the panes have had their time to draw the study.
        m_bStudyWaited = false;
        QTimer::singleShot(kSettleMs, this, &CStartupScreenshot::Capture);
        return;
    }
    // The whole screen where there is one to grab; the window alone on the platform without a screen.
    QPixmap shot;
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        if (QScreen* screen = main->screen())
            shot = screen->grabWindow(0);
    }
    if (shot.isNull())
        shot = main->grab();
    QDir().mkpath(QFileInfo(m_szPath).absolutePath());
    m_bSaved = !shot.isNull() && shot.save(m_szPath, "PNG");
    if (m_bSaved)
        std::printf("Lumora: screenshot saved to %s\n", QDir::toNativeSeparators(m_szPath).toLocal8Bit().constData());
    else
        std::fprintf(stderr, "Lumora: could not save the screenshot to %s\n", m_szPath.toLocal8Bit().constData());
    std::fflush(stdout);
    // An unattended run has no work of its own to keep: the working copy that opening a study starts is not offered
    // for saving, so the close does not wait for an answer no one gives. An open screen is closed first (its
    // close writes its status file into the work-up), and the window is closed at once after the flag is cleared, so
    // no step that ends in between (a panoramic run writing its files) marks the work-up again.
    main->SendMessage(WM_COMMAND, kLeaveScreenCommand, 0);
    theApp.m_abWorkupModified[0] = 0;
    // A dialog still open (a question nobody answers) is cancelled first, so the close is not held up behind it.
    for (int i = 0; i < 8; ++i) {
        auto* modal = dynamic_cast<CDialog*>(QApplication::activeModalWidget());
        if (!modal || modal == main)
            break;
        modal->EndDialog(IDCANCEL);
        QCoreApplication::processEvents();
    }
    theApp.m_abWorkupModified[0] = 0;
    main->SendMessage(WM_CLOSE);
}
