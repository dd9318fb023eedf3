// The Implant screen's status file "ImplantScreen.bin": every read form (whole, measurements only) on a state with and
// without a cross-section set, then the view geometry the accepted zooms and pans lead to and the set of cross-sections
// and the slabs the accepted spacings and thicknesses make.
#include "fuzz/FuzzSupport.h"
#include "screens/implant/model/CrossSections.h"

#include <cstdlib>
#include "screens/implant/model/ImplantPanes.h"
#include "screens/implant/model/ImplantStatusFile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vx::fuzz::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vx::implant;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (int sections : {0, 3}) {
        for (bool measurementsOnly : {false, true}) {
            auto state = std::make_unique<ImplantStatus>();
            state->sectionCount = sections;
            state->sections.resize(std::size_t(sections) + 1);
            const ImplantStatusRead read = ReadImplantStatus(bytes, false, measurementsOnly, 100, *state);
            if (!read.accepted)
                continue;
            for (double zoom : {state->panoZoom, state->axialZoom, state->sectionZoom})
                if (!IsFitZoom(zoom))
                    PlaceImage(800, 400, 300, 100, zoom, state->panoPanX, state->panoPanY, 25, false);
            // The screen places its sections on a curve of up to the table's length with the stored spacing and
            // thickness, and walks the slabs sample by sample.
            const SectionSet set = PlaceSections(vx::pano::kMaxTableCount, state->sectionControl.position,
                                                 state->sectionControl.spacingPixels,
                                                 state->sectionControl.thicknessPixels, 5);
            NearestSection(set.positions, set.count, state->sectionControl.position);
            // The slabs the screen walks sample by sample stay within what its drags reach.
            if (read.viewBlocksRead) {
                const auto within = [](int v, int most) { return v >= 1 && v <= most; };
                if (!within(state->sectionControl.thicknessPixels, 50) || !within(state->sectionControl.spacingPixels, 50)
                    || !within(state->axialControl.thicknessPixels, 100)
                    || !within(state->layerControl.thicknessPixels, 800)
                    || !within(state->layerControl.layerThicknessMand, 800)
                    || !within(state->layerControl.layerThicknessMax, 800))
                    std::abort();
            }
            WriteImplantStatus(*state, false);
        }
    }
    return 0;
}
