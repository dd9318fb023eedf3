// What the Setup dialog, the about box, the filter sheet and the acquisition-program link read and write of the
// application object (theApp). The application object belongs to the start-up code; these functions are the one
// place where the dialogs reach it. Until it exists they keep the values here; wiring them means replacing each body
// by the theApp member named beside it.
#pragma once

#include "platform/WinTypes.h"

#include <QString>

class CWinApp;
class QWidget;
struct AcquisitionLinkRecord;

namespace DialogAppLink {

// The image root in use: theApp.m_szImageRoot.
QString GetImageRoot();
void SetImageRoot(const QString& imageRoot);
// A rotated-volume export is stored as a new study: theApp.m_bRotatedVolumeNewStudy.
BOOL GetRotatedVolumeNewStudy();
void SetRotatedVolumeNewStudy(BOOL newStudy);
// The program runs on a temporary image root (studies from a medium): theApp.m_bTempImageRoot.
BOOL IsTempImageRoot();
void SetTempImageRoot(BOOL temporary);
// The application object with its profile: &theApp (the framework's application object meanwhile).
CWinApp* GetApp();
// A message box whose text and caption come from the string table: theApp.MessageBoxFromIds.
int MessageBoxFromIds(QWidget* owner, UINT textId, UINT captionId, UINT style);
// The acquisition-program link record: theApp.m_AcquisitionLinkRecord.
AcquisitionLinkRecord& GetAcquisitionLinkRecord();

// Test isolation: back to the values of a fresh application object.
void ResetForTest();

} // namespace DialogAppLink
