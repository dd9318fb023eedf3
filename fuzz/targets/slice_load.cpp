// The slice loader on one file: the input as a one-file study folder, scanned, then its pixel data (one slice, or the
// frames of a multi-frame file) loaded into the application's volume with the value pass. Every message the load
// shows is answered with OK.
#include "app/VexaLumoraApp.h"
#include "fuzz/FuzzSupport.h"
#include "volume/WorkerThreadDicomRead.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmjpeg/djdecode.h>

#include <algorithm>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vx::fuzz::Start();
    vx::fuzz::AnswerMessagesWithOk();
    DJDecoderRegistration::registerCodecs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A folder of its own for every input: nothing the scan of an earlier input wrote there is read again.
    const QString folder = vx::fuzz::ImageRoot() + QStringLiteral("/slices");
    QDir(folder).removeRecursively();
    const QString path = vx::fuzz::WriteInput(folder, QStringLiteral("0000.dcm"), data, size);
    {
        CWorkerThreadDicomRead reader;
        CStudyInfo info;
        reader.m_szStudyFolder = folder;
        reader.m_szCurrentFile = path;
        reader.m_bShowLoadPreview = false;
        reader.LoadDICOMHeaders(&info, false, false);
        // Headers may claim volumes of many gigabytes, which the loader would really fill: the run keeps to 64 MiB.
        const std::int64_t bytes = std::int64_t{2} * reader.m_nColumns * reader.m_nRows
                                   * std::max({1, reader.m_nSliceCount, info.m_nNumSlices});
        if (reader.m_nSliceCount > 0 && bytes <= (std::int64_t{64} << 20))
            reader.LoadSlices(false);
    }
    theApp.FreeVolumeSlices();
    theApp.ClearFatalExitRequest();
    return 0;
}
