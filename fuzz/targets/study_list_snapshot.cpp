// "(ServerStatus)/QuickDB7.bin": the study list's snapshot of an image root, read whole. Every study the reader keeps
// must name a folder under the root.
#include "database/store/StudyListSnapshot.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vx::fuzz::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString root = vx::fuzz::ImageRoot();
    vx::fuzz::WriteInput(root + QStringLiteral("/(ServerStatus)"), GetSnapshotFileName(), data, size);
    CStudyListSnapshot snapshot(root);
    CPatientListArray patients;
    CStudyListArray studies;
    snapshot.Load(&patients, &studies);
    snapshot.Close();
    for (const CStudyListItem& study : studies) {
        if (!QDir::cleanPath(study.m_szFolder).startsWith(root + u'/'))
            std::abort();
    }
    return 0;
}
