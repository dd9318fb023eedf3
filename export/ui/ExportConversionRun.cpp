/*
 * Gathers the settings of a study conversion, runs it and reports its problems to the user.
 * ReadExportConversionInputs copies what it needs out of theApp and the settings into a plain
 * value, so the conversion can later run from that value alone. RunExportConversion takes such a
 * value, converts on the calling thread and shows the resulting messages before it returns.
 * ShowExportChoices stands apart from that path and paints an export dialog's choices into its
 * controls.
 */
#include "export/ui/ExportConversionRun.h"

#include "app/VexaLumoraApp.h"
#include "core/DicomCharacterRepertoire.h"
#include "core/RegistrySettings.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"

ExportConversionInputs ReadExportConversionInputs(const QString& studyFolder, bool fromDicomExport,
                                                  const ExportChoices& choices)
{
    ExportConversionInputs in;
    in.studyFolder = studyFolder;
    in.fromDicomExport = fromDicomExport;
    in.singleFile = choices.singleFile;
    in.compressed = choices.compressed;
    in.useLossy = choices.useLossy;
    in.lossyQuality = choices.lossyQuality;
    QString repertoire;
    // When the setting cannot be read, the repertoire keeps the default that
    // ExportConversionInputs starts with.
    if (ReadCommonSetting(QStringLiteral("DICOM"), QStringLiteral("Character Repertoire"), repertoire))
        in.repertoire = CDicomCharacterRepertoire::FindByName(repertoire);
    // The Preview's first pane: its mode and jaw pick one of the slot's nine pairs.
    const ViewModeRecord& mode = theApp.m_aViewMode[VS_CC];
    // Mode and jaw are tested as a pair: if the combination is no valid index, both fall back
    // together, so Pair is not asked for a mix of one real and one fallback value.
    const int viewMode = IsWindowLevelPairIndex(mode.nMode, mode.nJaw) ? mode.nMode : VIEW_MODE_NONE;
    const int jaw = IsWindowLevelPairIndex(mode.nMode, mode.nJaw) ? mode.nJaw : VIEW_JAW_BOTH;
    const WindowLevelPair& pair = theApp.m_aWindowLevel[VS_CC].Pair(viewMode, jaw);
    in.windowWidth = pair.sWindow;
    in.windowCentre = pair.sLevel;
    in.versionText = theApp.m_szVersionText;
    return in;
}

ExportConversionResult RunExportConversion(QWidget* owner, const ExportConversionInputs& inputs)
{
    const ExportConversionResult result = ConvertExportedStudy(inputs);
    // The messages are shown one box after another; the result goes back unchanged, so the caller
    // can still ask Succeeded().
    for (const ExportConversionMessage& message : ExportConversionMessages(result, inputs.studyFolder))
        theApp.MessageBoxWithCaptionId(owner, message.text, message.captionId, MB_OK | MB_ICONERROR);
    return result;
}

void ShowExportChoices(CDialog& dlg, const ExportChoiceIds& ids, bool singleFile, bool compressed, CButton& lossyBox,
                       bool useLossy)
{
    dlg.CheckDlgButton(ids.singleFile, singleFile ? BST_CHECKED : BST_UNCHECKED);
    dlg.CheckDlgButton(ids.multiFile, singleFile ? BST_UNCHECKED : BST_CHECKED);
    dlg.CheckDlgButton(ids.compressed, compressed ? BST_CHECKED : BST_UNCHECKED);
    dlg.CheckDlgButton(ids.uncompressed, compressed ? BST_UNCHECKED : BST_CHECKED);
    lossyBox.EnableWindow(compressed ? TRUE : FALSE);
    lossyBox.SetCheck(useLossy ? BST_CHECKED : BST_UNCHECKED);
    dlg.UpdateData(FALSE);
}
