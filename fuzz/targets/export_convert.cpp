// The conversion of an exported study's copy on one file: the input as a one-file study folder, converted into one of
// the forms the user can choose (a single-frame file is merged, a multi-frame file split, either re-coded). The
// free memory the conversion sees is held at 64 MiB, so that headers claiming huge images are refused as on a small
// machine.
#include "export/formats/ExportConversion.h"
#include "fuzz/FuzzSupport.h"
#include "platform/dicom/DicomCodecs.h"

#include <QFileInfo>

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vx::fuzz::Start();
    vx::fuzz::AnswerMessagesWithOk();
    vx::dicom::RegisterDicomCodecs();
    g_nExportFreeMemoryForTest = std::int64_t{64} << 20;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString folder = vx::fuzz::ImageRoot() + QStringLiteral("/export");
    QDir(folder).removeRecursively();
    vx::fuzz::WriteInput(folder, QStringLiteral("0000.dcm"), data, size);
    // The form follows the input's size, so that every seed meets more than one.
    const unsigned form = static_cast<unsigned>(size % 5);
    ExportConversionInputs in;
    in.studyFolder = folder;
    in.fromDicomExport = (size & 8) != 0;
    in.singleFile = form & 1;
    in.compressed = form >= 2;
    in.useLossy = form >= 4;
    in.windowWidth = 4000;
    in.windowCentre = 1000;
    const ExportConversionResult result = ConvertExportedStudy(in);
    // A conversion that names no failure has its files.
    if (result.Succeeded()) {
        for (const QString& f : result.files) {
            if (!QFileInfo::exists(f))
                __builtin_trap();
        }
    }
    return 0;
}
