// "ZCFPreviewScreen.bin": the arch detection's job record, from a file and from bytes. Loading never sets a pointer.
#include "detection/zcf/ZCFJob.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vx::fuzz::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = vx::fuzz::WriteInput(vx::fuzz::InputFolder(), QString::fromLatin1(kZCFJobFileName), data, size);
    // The same bytes go in by both ways, but the two jobs are not compared, and a failed file load
    // does not end the run.
    CZCFJob fromFile;
    fromFile.LoadFromFile(path);
    CZCFJob fromBytes;
    if (fromBytes.FromRecord(vx::fuzz::Bytes(data, size))) {
        // A pointer kept in a record would mean nothing in this process, so each one listed must
        // still be null before the job is written out again.
        if (fromBytes.m_ppSlices || fromBytes.m_ppRayRecords || fromBytes.m_pBitVolume || fromBytes.m_pArchRecords ||
            fromBytes.m_pDisplayMatrix || fromBytes.m_psPanorama || fromBytes.m_pProgressSink ||
            fromBytes.m_pPointLists || fromBytes.m_pRotation)
            std::abort();
        fromBytes.ToRecord();
    }
    return 0;
}
