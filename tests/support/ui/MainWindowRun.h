// The main window as the user works it: run modally with its first paint, the study list pane's rows clicked with
// the mouse, and menu commands chosen on a window's menu bar.
#pragma once

#include "platform/UiService.h"
#include "platform/WinTypes.h"

#include <QList>
#include <QString>

#include <functional>

class CStudyListDlg;
class CVexaLumoraDlg;
class QAction;
class QWidget;

namespace vx::test {

// Runs the window's own event loop (its timers, posted messages) until `done` or `seconds` have passed; false then.
bool PumpWindowUntil(const std::function<bool()>& done, int seconds = 90);

// Runs a main window modally; `body` works it once after its first paint (which starts the image-root observer),
// then the window is asked to exit. `setup` answers the Setup dialog's rounds and every other modal interaction (the
// button to press; without it, OK). Returns DoModal's result.
INT_PTR RunMainWindow(const std::function<void(CVexaLumoraDlg&)>& body,
                      const std::function<int(const vx::ui::Interaction&)>& setup = {});

// Whether the pane shows the patient of that ID: in its arrays and in a patient row the user sees.
bool PaneShowsPatient(const CStudyListDlg& pane, const QString& patientId);
// Clicks row `row` of one of the pane's two lists with the mouse (the patients 5310, the studies 5430).
void ClickPaneRow(CStudyListDlg& pane, int id, int row);
// Opens the first study of the patient of that ID as the user does: a click on the patient's row, then on the
// study's row once it is listed. False (with the test's failure) when either row is not there.
bool ClickStudyOfPatient(CStudyListDlg& pane, const QString& patientId);

// The path of menus from `actions` to the item of `id` (the top menu first), empty when no menu holds it.
QList<QAction*> MenuPath(const QList<QAction*>& actions, UINT id);
// Chooses a menu command as the user does: its title clicked on the window's menu bar, each sub-menu opened, the
// item clicked once the window's command states have enabled it (before or as its menu opens), and the command it
// posts delivered. False (the menus closed) when the window's menus have no such item or it stays grey.
bool ChooseMenuCommand(QWidget& window, UINT id);

} // namespace vx::test
