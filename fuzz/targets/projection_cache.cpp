// The work-up's rotation file "Rot.bin" and its projection caches "VOI_<view>_<mode>.bin": the same bytes are read
// as each of them.
#include "fuzz/FuzzSupport.h"
#include "volume/PreviewProjections.h"
#include "volume/WorkerThreadRotateVolume.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vx::fuzz::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString workup = vx::fuzz::Folder() + QStringLiteral("/Study/LoadStatus/000");
    vx::fuzz::WriteInput(workup, QStringLiteral("Rot.bin"), data, size);
    vx::fuzz::WriteInput(workup, QStringLiteral("VOI_AP_MIP.bin"), data, size);
    CPreviewProjections owner;
    CWorkerThreadRotateVolume engine;
    engine.m_App.szWorkupFolder = workup;
    engine.m_pOwner = &owner;
    double angles[3] = {0, 0, 0};
    engine.LoadRotationFile(angles);
    int sizes[2] = {0, 0};
    engine.LoadVOIFile(27, 0, true, sizes);
    engine.LoadVOIFile(27, 0, false, sizes);
    return 0;
}
