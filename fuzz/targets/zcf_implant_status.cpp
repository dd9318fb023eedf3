// The Implant screen's status file "ZCFImplantScreen.bin": every read form (whole, measurements only) on a state with and
// without a cross-section set, then the view geometry the accepted zooms and pans lead to.
#include "fuzz/FuzzSupport.h"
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
            const ImplantStatusRead read = ReadImplantStatus(bytes, true, measurementsOnly, 100, *state);
            if (!read.accepted)
                continue;
            for (double zoom : {state->panoZoom, state->axialZoom, state->sectionZoom})
                if (!IsFitZoom(zoom))
                    PlaceImage(800, 400, 300, 100, zoom, state->panoPanX, state->panoPanY, 25, false);
            WriteImplantStatus(*state, true);
        }
    }
    return 0;
}
