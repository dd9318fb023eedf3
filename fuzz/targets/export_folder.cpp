// The files of a folder that the DICOM export and the rotated export write into: which of them belong to an earlier
// export of a study, and which are DICOM files of others. The input is one file of that folder, and the study whose
// export is looked for is the one the input itself names.
#include "export/formats/DicomExport.h"
#include "export/formats/ExportMedium.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vx::fuzz::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString folder = vx::fuzz::Folder() + QStringLiteral("/exports");
    QDir(folder).removeRecursively();
    const QString path = vx::fuzz::WriteInput(folder, QStringLiteral("0000.dcm"), data, size);
    ExportStudyIdentity identity;
    const bool named = ReadExportStudyIdentity(path, identity);
    const QStringList earlier = EarlierExports({path}, folder, ExportLayout::Files);
    // A file whose study can be named is an export of that study; one that names none is no one's.
    if (named != (earlier == QStringList{QStringLiteral("0000.dcm")}))
        std::abort();
    // The file counts as another's only when it is no export of the study.
    if (DicomExportForeignFiles(folder, earlier).contains(QStringLiteral("0000.dcm")) == named)
        std::abort();
    return 0;
}
