// The DICOM import's reading of one file of a medium (any DICOM file), the account of a file it cannot read, and the
// target path built from the header.
#include "export/formats/DicomImport.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vx::fuzz::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString root = vx::fuzz::ImageRoot();
    const QString path = vx::fuzz::WriteInput(vx::fuzz::Folder() + QStringLiteral("/medium"), QStringLiteral("IM1"), data, size);
    ImportHeader header;
    ReadImportHeader(path, header);
    // The walk that tells where a file runs past its end, over every input (it runs for the unreadable ones above).
    DescribeUnreadableFile(path, QString());
    for (int kind : {IMPORT_ENTRY_FOLDER, IMPORT_ENTRY_FILE, IMPORT_ENTRY_SERIES}) {
        QString target, reason;
        if (BuildImportTargetPath(root, header, kind, target, reason) && !target.startsWith(root + u'/'))
            std::abort();
    }
    ImportEntry entry;
    entry.kind = IMPORT_ENTRY_SERIES;
    entry.path = path;
    entry.files = {path, path};
    entry.headers = {header, header};
    CheckImportSeries(entry);
    return 0;
}
