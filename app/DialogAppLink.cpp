/*
 * Keeps a few application-wide values in one shared object that the getters and setters reach
 * through Values(). GetApp and MessageBoxFromIds hold no state and pass on to the framework and
 * the message box service.
 */
#include "app/DialogAppLink.h"

#include "app/AcquisitionLinkRecord.h"
#include "platform/UiService.h"
#include "platform/WinApp.h"
#include "platform/ui/StringTable.h"

#include <QApplication>

namespace {

struct AppValues {
    QString imageRoot;
    BOOL rotatedVolumeNewStudy = FALSE;
    BOOL tempImageRoot = FALSE;
    AcquisitionLinkRecord acquisitionRecord;
};

AppValues& Values()
{
    // Built on the first call, so callers do not depend on the order in which static objects of
    // different source files are initialised.
    static AppValues values;
    return values;
}

} // namespace

namespace DialogAppLink {

QString GetImageRoot() { return Values().imageRoot; }
void SetImageRoot(const QString& imageRoot) { Values().imageRoot = imageRoot; }
BOOL GetRotatedVolumeNewStudy() { return Values().rotatedVolumeNewStudy; }
void SetRotatedVolumeNewStudy(BOOL newStudy) { Values().rotatedVolumeNewStudy = newStudy; }
BOOL IsTempImageRoot() { return Values().tempImageRoot; }
void SetTempImageRoot(BOOL temporary) { Values().tempImageRoot = temporary; }
CWinApp* GetApp() { return AfxGetApp(); }

int MessageBoxFromIds(QWidget* owner, UINT textId, UINT captionId, UINT style)
{
    // Without an owner the active window takes its place; that can also be null when no window of
    // the program has the focus.
    return vx::ui::ShowMessageBox(owner ? owner : QApplication::activeWindow(), vx::res::LoadString(textId),
                                  vx::res::LoadString(captionId), style);
}

// Hands out the shared record itself, so a caller's writes are seen by every later reader.
AcquisitionLinkRecord& GetAcquisitionLinkRecord() { return Values().acquisitionRecord; }

void ResetForTest()
{
    Values().imageRoot.clear();
    Values().rotatedVolumeNewStudy = FALSE;
    Values().tempImageRoot = FALSE;
    // Cleared in place, so references obtained earlier stay valid.
    Values().acquisitionRecord.Clear();
}

} // namespace DialogAppLink
