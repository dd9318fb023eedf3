// The 2D window's "2DScreen.bin": the title, then the 40-byte record of one image type, taken over by the window's
// rules. Whatever the bytes, the applied zoom is finite and within the zoom drag's range (or fit), the pan stays
// within its limit, the window is 2..32766 and the level at or above the image's minimum, and the stored frame lies
// within the image's frames; a re-encoded record reads back the same.
#include "fuzz/FuzzSupport.h"
#include "screens/twod/model/TwoDImageState.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace td = vx::twod;
    const QByteArray file = vx::fuzz::Bytes(data, size);
    td::TwoDImageState state;
    if (!td::DecodeStatusFile(file, state))
        return 0;
    td::TwoDImageState again;
    if (!td::DecodeStatusFile(td::EncodeStatusFile(state), again)
        || td::EncodeImageState(again) != td::EncodeImageState(state))
        std::abort();
    const short imageMinimum = -700;
    td::TwoDViewState view{false, 0.6, QPoint(0, 0), {32000, 1700}};
    td::ApplyStoredState(state, imageMinimum, view);
    const bool fit = view.zoom == -1.0;
    if (!std::isfinite(view.zoom) || (!fit && (view.zoom < td::kMinStoredZoom || view.zoom > td::kMaxStoredZoom)))
        std::abort();
    if (std::abs(view.pan.x()) > td::kMaxStoredPan || std::abs(view.pan.y()) > td::kMaxStoredPan)
        std::abort();
    if (view.pair.sWindow < 2 || view.pair.sWindow > td::kMaxWindow || view.pair.sLevel < imageMinimum)
        std::abort();
    for (int frames : {1, 10}) {
        const int frame = td::StoredFrame(state, state.nImageType, frames);
        if (frame < 0 || frame >= frames)
            std::abort();
    }
    return 0;
}
