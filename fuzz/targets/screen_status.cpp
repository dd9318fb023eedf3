// A screen's status file: the title, then pane records (pan, zoom, filter mode, window/level pair), read and applied
// by the shared rules over the current values. Whatever the bytes, the applied zoom is finite and at most the limit
// (or fit), the pans stay within their limit, and a stored window below 2 or level below -1000 is never taken.
// The same bytes read whole, as a screen reads its file: pane records, then a count of points and their indices into
// a table, checked before use; a file that fails a check changes nothing, an accepted one never indexes past the
// table.
#include "fuzz/FuzzSupport.h"
#include "screens/pipeline/model/ScreenPipeline.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

namespace pl = vx::pipeline;

constexpr char kTitle[] = "Lumora Ceph Window Statusfile Version 3.0";

void CheckPane(const pl::PaneRecord& current)
{
    if (!std::isfinite(current.zoom) || current.zoom > pl::kStatusZoomLimit)
        std::abort();
    if (std::abs(current.pan.x()) > pl::kStatusPanLimit || std::abs(current.pan.y()) > pl::kStatusPanLimit)
        std::abort();
    if (current.pair.sWindow < 2 || current.pair.sLevel < -1000)
        std::abort();
}

struct ScreenState {
    std::array<pl::PaneRecord, 5> panes;
    std::vector<int> marks{0};
};

void ReadWhole(const QByteArray& file)
{
    constexpr int kTable = 16;
    ScreenState state;
    state.panes.fill({QPoint(0, 0), -1.0, 1, {400, 40}});
    const ScreenState before = state;
    pl::StatusFileReader r(file, kTitle);
    ScreenState staged = state;
    for (pl::PaneRecord& pane : staged.panes)
        pl::ApplyPaneRecord(r.ReadPane(), pane);
    std::int32_t count = 0;
    if (r.ReadInt32(count) && r.CheckRange(count, 0, kTable)) {
        staged.marks.clear();
        std::int32_t index = 0;
        for (int i = 0; i < count && r.ReadInt32(index); ++i)
            if (r.CheckRange(index, 0, kTable - 1))
                staged.marks.push_back(index);
    }
    if (r.Accepted())
        state = staged;
    else if (state.marks != before.marks || state.panes[0].pan != before.panes[0].pan)
        std::abort();
    if (r.Accepted() && !r.TitleMatches())
        std::abort();
    for (const pl::PaneRecord& pane : state.panes)
        CheckPane(pane);
    int table[kTable] = {};
    for (int index : state.marks)
        if (index < 0 || index >= kTable || ++table[index] < 0)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray file = vx::fuzz::Bytes(data, size);
    ReadWhole(file);
    if (!pl::StatusTitleMatches(file, kTitle))
        return 0;
    qsizetype offset = 64;
    for (int pane = 0; pane < 5; ++pane) {
        pl::PaneRecordRead read;
        offset = pl::ReadPaneRecord(file, offset, read);
        pl::PaneRecord current{QPoint(0, 0), -1.0, 1, {400, 40}};
        pl::ApplyPaneRecord(read, current);
        CheckPane(current);
    }
    return 0;
}
