// The panoramic worker's files in the work-up folder: the same bytes are read as "Params.bin", "Contours.bin" and the
// cached image "MdRad.bin", by each reader of them.
#include "fuzz/FuzzSupport.h"
#include "screens/implant/model/PanoStatusFiles.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vx::fuzz::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vx::pano;
    const QString workup = vx::fuzz::Folder() + QStringLiteral("/Study/LoadStatus/000");
    for (const auto* name : {u"Params.bin", u"Contours.bin", u"MdRad.bin"})
        vx::fuzz::WriteInput(workup, QString::fromUtf16(name), data, size);

    for (bool withSlices : {true, false}) {
        auto state = std::make_unique<PanoState>();
        state->mandible.slice = withSlices ? -1 : 3;
        state->maxilla.slice = withSlices ? 5 : -1;
        PanoStatusFiles files(*state);
        files.m_szWorkupFolder = workup;
        files.m_bJawFromFile = true;
        files.ReadParamsFile(kPreviewView);
        files.ReadParamsFile(kPanoramicSlot);
        files.ReadContoursFile(withSlices);
        files.CheckContoursFile();
        files.CheckPanoImageFile(files.PathOf("MdRad.bin"));
        files.FindCachedPanoImage(1);
        files.LoadPanoStatusFiles(files.PathOf("MdRad.bin"), withSlices);
    }
    return 0;
}
