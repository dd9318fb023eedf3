// The panoramic worker's files in the work-up folder: the same bytes are read as "Params.bin", "Contours.bin" and the
// cached image "MdRad.bin", by each reader of them. What the readers accept is then taken by the Implant screen's
// model as the screen takes it: the set of cross-sections, the arch front, the layer move, the sections and the
// panoramic image computed on a small volume.
#include "fuzz/FuzzSupport.h"
#include "screens/implant/model/ArchEdit.h"
#include "screens/implant/model/CrossSections.h"
#include "screens/implant/model/PanoImage.h"
#include "screens/implant/model/PanoStatusFiles.h"

#include <algorithm>
#include <vector>

namespace {

// A small volume: 16 x 16 pixels, 8 slices.
struct SmallVolume {
    std::vector<std::vector<short>> planes = std::vector<std::vector<short>>(8, std::vector<short>(16 * 16, 100));
    std::vector<short*> slices;
    SmallVolume()
    {
        for (auto& plane : planes)
            slices.push_back(plane.data());
    }
};

void OpenScreenModel(vx::pano::ArchTables& jaw)
{
    using namespace vx::implant;
    static SmallVolume volume;
    const int samples = jaw.SampleCount();
    const SectionSet set = PlaceSections(samples, samples / 2, 5, 5, 5);
    NearestSection(set.positions, set.count, samples / 3);
    ArchFrontSample(jaw.curve, 8);
    std::vector<vx::pano::ArchPoint> base;
    SaveLayerBase(jaw.points, base);
    std::vector<vx::pano::ArchPoint> moved = jaw.points;
    OffsetArchLayer(base, jaw.curve, 3, moved);
    IsArchCurveReversed(jaw.points);

    const int normals = jaw.NormalCount();
    if (normals > 0) {
        BoundsD bounds;
        SectionRangeBounds(jaw.normals, 1, normals, 4.0, 1.0, 2.0, bounds);
        SectionImageInputs in;
        in.slices = volume.slices.data();
        in.columns = 16;
        in.rows = 16;
        in.sliceCount = 8;
        in.normals = &jaw.normals;
        in.width = 16;
        in.height = 8;
        in.thickness = 3;
        for (int p : {1, normals / 2 + 1, normals}) {
            struCrossSection section;
            section.m_nPosition = std::clamp(p, 1, normals);
            ComputeSectionImage(in, section);
        }
    }
    if (samples >= vx::pano::kMinPanoSamples && samples <= 512) {
        vx::pano::PanoImageInputs in;
        in.slices = volume.slices.data();
        in.columns = 16;
        in.rows = 16;
        in.sliceCount = 8;
        in.voxelSize = 0.5;
        in.slabMm = 4.0;
        vx::pano::PanoImageResult out;
        vx::pano::ComputePanoImage(jaw.curve, in, -1000, out);
    }
}

} // namespace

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
        if (files.ReadContoursFile(withSlices)) {
            OpenScreenModel(state->mandible);
            OpenScreenModel(state->maxilla);
        }
        files.CheckContoursFile();
        files.CheckPanoImageFile(files.PathOf("MdRad.bin"));
        files.FindCachedPanoImage(1);
        files.LoadPanoStatusFiles(files.PathOf("MdRad.bin"), withSlices);
    }
    return 0;
}
