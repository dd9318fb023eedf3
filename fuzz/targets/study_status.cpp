// "LoadStatus/StudyStatus.bin", the study's information cache.
#include "fuzz/FuzzSupport.h"
#include "volume/StudyStatusFile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vx::fuzz::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    StudyStatusContents contents;
    if (DecodeStudyStatus(vx::fuzz::Bytes(data, size), contents)) {
        // Every row the reader copies out must be there.
        if (contents.rowNames.size() != static_cast<qsizetype>(contents.rowPositions.size()))
            __builtin_trap();
        // The check of the cached patient against the study's files: a file that names someone never passes for a
        // study whose files name no one.
        if (!contents.summary.m_csPatientName.isEmpty() && StudyStatusNamesPatient(contents.summary, QString()))
            __builtin_trap();
    }
    return 0;
}
