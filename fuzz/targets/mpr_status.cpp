// The MPR screen's status file "MPRScreen.bin" read against a small volume. Whatever the bytes, an accepted file
// leaves every count within its table, the paths and their windows within their ranges, the positions inside the
// volume, the zooms finite and the indicators' slabs within the largest slab; and the state it leaves writes a file
// that reads back to the same state.
#include "fuzz/FuzzSupport.h"
#include "screens/mpr/model/MPRScreenState.h"
#include "screens/pipeline/model/ScreenPipeline.h"

#include <cmath>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vx::mpr;
    const QByteArray file = vx::fuzz::Bytes(data, size);
    const MPRStatusLimits limits{64, 60, 40, 300};
    auto state = std::make_unique<MPRStatus>();
    for (int w = 0; w < 3; ++w)
        state->windows[std::size_t(w)].hasIndicators = true;
    const MPRStatusRead read = ReadMPRStatus(file, limits, *state);
    if (!read.accepted)
        return 0;
    for (const MPRWindowState& win : state->windows) {
        if (win.measurements.distanceCount < 0 || win.measurements.distanceCount > kMaxDistances
            || win.measurements.huCount < 0 || win.measurements.huCount > kMaxHuBoxes)
            std::abort();
        if (!std::isfinite(win.zoom) || win.zoom > vx::pipeline::kStatusZoomLimit)
            std::abort();
        for (const IndicatorState& s : win.indicators)
            if (s.thickness < 1 || s.thickness > limits.maxSlab || s.mode.nMode < 0 || s.mode.nMode > 1
                || s.mode.nJaw < 0 || s.mode.nJaw > 2)
                std::abort();
    }
    if (state->irregularPath.count < -1 || state->irregularPath.count > kMaxPathPoints
        || state->linePath.count < -1 || state->linePath.count > kMaxLinePoints)
        std::abort();
    if (state->irregularWindow < -1 || state->irregularWindow > 2 || state->lineWindow < -1 || state->lineWindow > 2)
        std::abort();
    if (state->axialPos < 0 || state->axialPos >= limits.slices || state->sagittalPos < 0
        || state->sagittalPos >= limits.columns || state->coronalPos < 0 || state->coronalPos >= limits.rows)
        std::abort();
    const QByteArray written = WriteMPRStatus(*state);
    auto again = std::make_unique<MPRStatus>(*state);
    const MPRStatusRead reread = ReadMPRStatus(written, limits, *again);
    if (!reread.accepted || !reread.complete || WriteMPRStatus(*again) != written)
        std::abort();
    return 0;
}
