// The study reader's header decoding of one file (the file is also scanned as a one-file study folder).
#include "fuzz/FuzzSupport.h"
#include "volume/WorkerThreadDicomRead.h"

#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vx::fuzz::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString folder = vx::fuzz::ImageRoot() + QStringLiteral("/study");
    const QString path = vx::fuzz::WriteInput(folder, QStringLiteral("0000.dcm"), data, size);
    {
        CWorkerThreadDicomRead reader;
        std::vector<CRawDataInfo> list;
        reader.IsValidDICOMFileAndFillInfo(path, list);
    }
    {
        CWorkerThreadDicomRead reader;
        CStudyInfo info;
        reader.m_szStudyFolder = folder;
        reader.m_szCurrentFile = path;
        reader.LoadDICOMHeaders(&info, false, true);
    }
    return 0;
}
