// Where the export's windows meet the conversion of a study's copy (export/formats/ExportConversion.h): the inputs
// read from the application (the Preview's first pane's window pair, read once; the DICOM character repertoire; the
// program's version) and the messages of a result shown over the caller's window. The export medium's dialog and the
// DICOM export dialog call these with their choices.
#pragma once

#include "export/formats/ExportConversion.h"

#include <QString>

class CButton;
class CDialog;
class QWidget;

// The output form the user chose in an export dialog.
struct ExportChoices {
    bool singleFile = false;
    bool compressed = false;
    bool useLossy = false;
    int lossyQuality = 25;
};

// The inputs of a conversion of `studyFolder` (the medium's copy, or the DICOM export's destination when
// `fromDicomExport`).
ExportConversionInputs ReadExportConversionInputs(const QString& studyFolder, bool fromDicomExport,
                                                  const ExportChoices& choices);

// Converts and shows the result's messages over `owner` (null: the active window); the result tells the caller
// whether to say the export is done.
ExportConversionResult RunExportConversion(QWidget* owner, const ExportConversionInputs& inputs);

// The control ids of an export dialog's two pairs of check boxes, which act as radio buttons.
struct ExportChoiceIds {
    int singleFile;
    int multiFile;
    int compressed;
    int uncompressed;
};

// Shows the choices in the pairs and the lossy box, which is enabled only while compressed and keeps its check.
void ShowExportChoices(CDialog& dlg, const ExportChoiceIds& ids, bool singleFile, bool compressed, CButton& lossyBox,
                       bool useLossy);
