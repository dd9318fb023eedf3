// What the report takes from the loaded study's own files rather than from its records: the institution and the
// accession number its DICOM files name.
#pragma once

#include <QString>

namespace vx::report {

struct ReportStudyFileTexts {
    QString institution;       // Institution Name (0008,0080), in the file's specific character set
    QString accessionNumber;   // Accession Number (0008,0050)
};

// The texts of the first DICOM file of the study folder; empty when the folder holds none that loads.
ReportStudyFileTexts ReadReportStudyFileTexts(const QString& studyFolder);

} // namespace vx::report
