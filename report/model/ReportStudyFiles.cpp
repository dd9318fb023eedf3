/*
 * Lists the DICOM files of a study folder, loads the first one listed and returns two of its
 * texts, decoded with the character repertoire its dataset names; an empty listing or a failed
 * load gives empty texts.
 */
#include "report/model/ReportStudyFiles.h"

#include "core/DicomCharacterRepertoire.h"
#include "platform/dicom/CheckedDicomFile.h"
#include "platform/dicom/DicomValues.h"
#include "volume/WorkerThreadDicomRead.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <QStringList>

namespace vx::report {

ReportStudyFileTexts ReadReportStudyFileTexts(const QString& studyFolder)
{
    ReportStudyFileTexts texts;
    QStringList files;
    if (studyFolder.isEmpty() || CWorkerThreadDicomRead::ListDICOMFiles(studyFolder, true, files) < 1)
        return texts;
    vx::dicom::CheckedDicomFile file;
    if (!CWorkerThreadDicomRead::LoadDicomFile(files.front(), file))
        return texts;
    DcmDataset* dataset = file.getDataset();
    QByteArray term;
    vx::dicom::GetValue(dataset, DCM_SpecificCharacterSet, term);
    const CDicomCharacterRepertoire* repertoire = CDicomCharacterRepertoire::FindByNameA(term.trimmed().toStdString());
    // A term that matches no repertoire gives null. The default must replace it before the lambda
    // below captures the pointer by value and calls Decode through it.
    if (!repertoire)
        repertoire = CDicomCharacterRepertoire::GetDefault();
    const auto decode = [repertoire](const QByteArray& bytes) { return repertoire->Decode(bytes); };
    texts.institution = vx::dicom::GetText(dataset, DCM_InstitutionName, decode).trimmed();
    texts.accessionNumber = vx::dicom::GetText(dataset, DCM_AccessionNumber, decode).trimmed();
    return texts;
}

} // namespace vx::report
