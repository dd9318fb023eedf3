// The study data objects' reads of their DICOM files: raw CT (with its previews), reconstructed CT, raw and
// reconstructed panoramic images, header and pixel data, private elements included.
#include "core/Data.h"
#include "core/DataRawCT.h"
#include "core/DataRawPAN.h"
#include "core/DataReconCT.h"
#include "core/DataReconPAN.h"
#include "core/ExceptionEx.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vx::fuzz::Start();
    CData::InitDicomToolkit();
    return 0;
}

namespace {

template <class Read>
void Guarded(Read read)
{
    try {
        read();
    } catch (CExceptionEx* e) {
        // The frame accessors report a failure this way; their callers catch it.
        delete e;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = vx::fuzz::WriteInput(vx::fuzz::ImageRoot() + QStringLiteral("/P1/20240101"),
                                              QStringLiteral("0000.dcm"), data, size);
    for (bool previewOnly : {true, false}) {
        Guarded([&] {
            CDataRawCT raw;
            raw.LoadData(path, previewOnly);
        });
        Guarded([&] {
            CDataRawPAN pan;
            pan.LoadData(path, previewOnly);
        });
    }
    Guarded([&] {
        CDataReconCT recon;
        if (recon.LoadData(path))
            recon.GetPixelData(false);
    });
    Guarded([&] {
        CDataReconPAN pan;
        if (pan.LoadData(path))
            pan.GetPixelData(false);
    });
    return 0;
}
