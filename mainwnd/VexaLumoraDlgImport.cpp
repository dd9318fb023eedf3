// The main window's DICOM import (Tools > Import Study): the import dialog from the folder used last into the image
// root in use; the imported studies reach the study list through their ADD messages.
#include "app/VexaLumoraApp.h"
#include "export/ui/DicomImportDlg.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "platform/Places.h"

namespace {

const QString kDefaults = QStringLiteral("Defaults");
const QString kImportFolderKey = QStringLiteral("DICOM Import Folder");

} // namespace

void CVexaLumoraDlg::OnImportStudy()
{
    const QString source =
        vx::Places::MapWindowsPath(theApp.GetProfileString(kDefaults, kImportFolderKey, QStringLiteral("D:\\")));
    CDicomImportDlg dlg(this);
    dlg.SetFolders(source, theApp.m_szImageRoot);
    if (dlg.DoModal() == IDOK)
        theApp.WriteProfileString(kDefaults, kImportFolderKey, dlg.GetSourceFolder());
}
