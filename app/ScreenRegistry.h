// The viewing screens that can be asked for by name on the command line ("--screen=NAME"): each screen registers its
// name, the command that the main window posts to itself once the loaded study is ready for it, and the window whose
// first paint a start-up screenshot waits for. The pipeline screens also register the Preview pane that opens them,
// their menu-target bit and how they are made.
#pragma once

#include "platform/WinTypes.h"

#include <QString>
#include <QStringList>

#include <functional>

class CScreenDialog;
class CWndBase;
class QWidget;

struct ScreenEntry {
    QString name;                                  // lower case, as given after "--screen="
    UINT command = 0;                              // posted to the main window once `ready` holds
    std::function<bool()> ready;                   // the loaded study can show the screen (null: always)
    std::function<CWndBase*()> firstPaintWindow;   // the open screen's window, or null
    int viewSlot = -1;                             // the Preview pane that opens it; -1 none
    unsigned menuTarget = 0;                       // the main menu's target bit of the screen
    std::function<CScreenDialog*(QWidget* mainWindow)> create;   // a pipeline screen: makes it (not yet shown)
};

// Adds `entry`, or replaces the entry of the same name.
void RegisterScreen(const ScreenEntry& entry);
// Removes the entry of `name` (tests).
void UnregisterScreen(const QString& name);
const ScreenEntry* FindScreen(const QString& name);
// The pipeline screen that a Preview pane opens, null when none is registered for it.
const ScreenEntry* FindScreenOfSlot(int viewSlot);
QStringList ScreenNames();
unsigned RegisteredMenuTargets();

// NAME of the first "--screen=NAME" among the arguments (lower case); empty when there is none.
QString RequestedScreen(const QStringList& arguments);
// The message for a requested screen that no screen registered (empty when the name is known or none was asked for).
QString UnknownScreenMessage(const QStringList& arguments);
