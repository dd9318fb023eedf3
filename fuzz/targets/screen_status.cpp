// A screen's status file: the title, then pane records (pan, zoom, filter mode, window/level pair), read and applied
// by the shared rules over the current values. Whatever the bytes, the applied zoom is finite and at most the limit
// (or fit), the pans stay within their limit, and a stored window below 2 or level below -1000 is never taken.
#include "fuzz/FuzzSupport.h"
#include "screens/pipeline/model/ScreenPipeline.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace pl = vx::pipeline;
    const QByteArray file = vx::fuzz::Bytes(data, size);
    if (!pl::StatusTitleMatches(file, "Lumora Ceph Window Statusfile Version 3.0"))
        return 0;
    qsizetype offset = 64;
    for (int pane = 0; pane < 5; ++pane) {
        pl::PaneRecordRead read;
        offset = pl::ReadPaneRecord(file, offset, read);
        pl::PaneRecord current{QPoint(0, 0), -1.0, 1, {400, 40}};
        pl::ApplyPaneRecord(read, current);
        if (!std::isfinite(current.zoom) || current.zoom > pl::kStatusZoomLimit)
            std::abort();
        if (std::abs(current.pan.x()) > pl::kStatusPanLimit || std::abs(current.pan.y()) > pl::kStatusPanLimit)
            std::abort();
        if (current.pair.sWindow < 2 || current.pair.sLevel < -1000)
            std::abort();
    }
    return 0;
}
