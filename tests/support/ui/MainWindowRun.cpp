/*
 * Runs the main window modally with a test's body inside its loop, and works its study pane and
 * menus by simulated mouse clicks instead of calling their handlers. RunMainWindow hosts the body,
 * which can use the other functions: PumpWindowUntil to keep events flowing while it waits,
 * PaneShowsPatient to look, and the click functions to act. The pane's arrays are read under its
 * lock, its list controls without it.
 */
#include "tests/support/ui/MainWindowRun.h"

#include "database/ui/StudyListDlg.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "platform/Sync.h"
#include "tests/support/ScriptedUi.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vx::test {

// The condition is tested before the time, so one that already holds succeeds at once. The limit
// is checked between rounds, so a slow event handler can overrun it.
bool PumpWindowUntil(const std::function<bool()>& done, int seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // Gives worker threads time to get on, and keeps the loop from spinning when no events are
        // waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

INT_PTR RunMainWindow(const std::function<void(CVexaLumoraDlg&)>& body,
                      const std::function<int(const vx::ui::Interaction&)>& setup)
{
    bool done = false;
    CVexaLumoraDlg dlg;
    ScriptedUi ui([&](const vx::ui::Interaction& in) {
        vx::ui::Answer a;
        if (in.kind == vx::ui::Interaction::Kind::Modal && in.window == &dlg) {
            if (!done) {
                // Set first, so a repeated interaction for the same window, even one raised by the
                // body, gets Cancel without running the body again.
                done = true;
                dlg.OnFirstPaint();
                body(dlg);
                EXPECT_TRUE(dlg.RequestExit());
            }
            a.code = IDCANCEL;
            return a;
        }
        // Other modal windows are left to setup when one was given; without it, and for
        // interactions of other kinds, the answer is OK.
        a.code = (in.kind == vx::ui::Interaction::Kind::Modal && setup) ? setup(in) : IDOK;
        return a;
    });
    return dlg.DoModal();
}

bool PaneShowsPatient(const CStudyListDlg& pane, const QString& patientId)
{
    {
        // The inner block ends the lock before the controls are read. The patient must be in the
        // arrays and in a visible list row, so a pane that has one but not yet the other gives
        // false.
        CSingleLock lock(&pane.m_csLists, TRUE);
        bool inArrays = false;
        for (const CPatientListItem& p : pane.m_aPatients)
            inArrays = inArrays || p.m_szPatientID == patientId;
        if (!inArrays)
            return false;
    }
    const CListCtrl& rows = pane.m_lcPatients;
    for (int row = 0; row < rows.GetItemCount(); ++row)
        for (int column = 0; column < kPatientColumns; ++column)
            if (rows.GetItemText(row, column) == patientId)
                return true;
    return false;
}

void ClickPaneRow(CStudyListDlg& pane, int id, int row)
{
    auto* list = qobject_cast<QTreeWidget*>(pane.GetDlgItemWidget(id));
    ASSERT_NE(list, nullptr);
    ASSERT_LT(row, list->topLevelItemCount());
    // Scrolled into view first, because the click goes to a position in the viewport, and a row
    // outside it could not be hit.
    list->scrollToItem(list->topLevelItem(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 1)).center());
    QCoreApplication::processEvents();
}

bool ClickStudyOfPatient(CStudyListDlg& pane, const QString& patientId)
{
    const CListCtrl& patients = pane.m_lcPatients;
    int row = -1;
    // The row test in the loop's condition ends the search at the first row that has the ID in
    // some column.
    for (int r = 0; r < patients.GetItemCount() && row < 0; ++r)
        for (int column = 0; column < kPatientColumns; ++column)
            if (patients.GetItemText(r, column) == patientId)
                row = r;
    if (row < 0) {
        ADD_FAILURE() << "no patient row of " << patientId.toStdString();
        return false;
    }
    QString key;
    {
        CSingleLock lock(&pane.m_csLists, TRUE);
        for (const CPatientListItem& p : pane.m_aPatients)
            if (p.m_szPatientID == patientId)
                key = p.m_szKey;
    }
    ClickPaneRow(pane, CStudyListDlg::kPatientListId, row);
    // The key is compared as well as the count, since study rows left from the patient selected
    // before could satisfy the count alone.
    if (!PumpWindowUntil([&] { return pane.m_szSelectedPatientKey == key && pane.m_lcStudies.GetItemCount() >= 1; })) {
        ADD_FAILURE() << "no study row of " << patientId.toStdString();
        return false;
    }
    ClickPaneRow(pane, CStudyListDlg::kStudyListId, 0);
    return true;
}

// Searches depth first and returns the actions to click, outermost first: a command inside a
// submenu gives the bar's entry, the submenu's entry, then the command. An entry that opens a menu
// is not matched itself. An action without a number reads as 0, so id should not be 0.
QList<QAction*> MenuPath(const QList<QAction*>& actions, UINT id)
{
    for (QAction* a : actions) {
        if (a->menu()) {
            QList<QAction*> below = MenuPath(a->menu()->actions(), id);
            if (!below.isEmpty()) {
                below.prepend(a);
                return below;
            }
        } else if (!a->isSeparator() && a->data().toUInt() == id) {
            return {a};
        }
    }
    return {};
}

bool ChooseMenuCommand(QWidget& window, UINT id)
{
    auto* bar = window.findChild<QMenuBar*>();
    if (!bar)
        return false;
    const QList<QAction*> path = MenuPath(bar->actions(), id);
    if (path.isEmpty())
        return false;
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(path.front()).center());
    // Each step waits for the menu opened by the one before, then clicks the next entry in it. For
    // a path of three, the bar is clicked first, then one entry in each of two menus.
    for (int depth = 1; depth < path.size(); ++depth) {
        QMenu* const open = path[depth - 1]->menu();
        // A window may set its items' states as their menu opens.
        if (!QTest::qWaitFor([&] { return QApplication::activePopupWidget() == open; }, 5000)
            || !QTest::qWaitFor([&] { return path[depth]->isEnabled(); }, 5000)) {
            // An open popup would take the mouse clicks that follow, so it is closed before giving
            // up.
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
            return false;
        }
        QTest::mouseClick(open, Qt::LeftButton, {}, open->actionGeometry(path[depth]).center());
    }
    QApplication::processEvents();   // the posted command
    // A popup still open here means the choice did not end cleanly, and counts as a failure.
    return QApplication::activePopupWidget() == nullptr;
}

} // namespace vx::test
