// "QuickDir7.bin": the study reader's use of the summary cache, header only and whole.
#include "fuzz/FuzzSupport.h"
#include "volume/QuickDirCache.h"
#include "volume/WorkerThreadDicomRead.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vx::fuzz::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString folder = vx::fuzz::ImageRoot() + QStringLiteral("/study");
    vx::fuzz::WriteInput(folder, kQuickDirFileName, data, size);
    for (bool headerOnly : {true, false}) {
        CWorkerThreadDicomRead reader;
        reader.m_szStudyFolder = folder;
        reader.ReadQuickDir(headerOnly);
    }
    return 0;
}
