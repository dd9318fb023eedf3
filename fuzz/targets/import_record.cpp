// The import record of an imported series folder: read by the study reader from the shared image root.
#include "fuzz/FuzzSupport.h"
#include "volume/ImportRecord.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vx::fuzz::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString folder = vx::fuzz::ImageRoot() + QStringLiteral("/P/20240115/1.2");
    vx::fuzz::WriteInput(folder + QStringLiteral("/LoadStatus"), QStringLiteral("ImportRecord.txt"), data, size);
    ImportRecord record;
    if (ReadImportRecord(folder, record)) {
        // What is read is written back unchanged.
        ImportRecord again;
        if (!ParseImportRecord(ImportRecordText(record), again) || !(again == record))
            std::abort();
    }
    return 0;
}
