// The Ceph screen's status file: whatever the bytes, the read never reaches past them, a seed is taken only with a
// set airway byte and all of its bytes, and the applied pane fields keep to the shared limits.
#include "fuzz/FuzzSupport.h"
#include "screens/ceph/model/CephStatusFile.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace pl = vx::pipeline;
    const QByteArray file = vx::fuzz::Bytes(data, size);
    vx::ceph::CephStatusRead read;
    if (!vx::ceph::DecodeCephStatus(file, read))
        return 0;
    if (read.hasSeed && (read.airwaysTagged == 0 || file.size() < vx::ceph::kCephStatusTaggedSize))
        std::abort();
    if (read.hasAirwayByte != (file.size() > vx::ceph::kCephAirwayOffset))
        std::abort();
    for (const pl::PaneRecordRead& pane : read.panes) {
        pl::PaneRecord current{QPoint(0, 0), -1.0, 1, {400, 40}};
        pl::ApplyPaneRecord(pane, current);
        if (!std::isfinite(current.zoom) || current.zoom > pl::kStatusZoomLimit)
            std::abort();
        if (current.pair.sWindow < 2 || current.pair.sLevel < -1000)
            std::abort();
    }
    // A written record reads back to what was written.
    vx::ceph::CephStatusRecord record;
    for (int k = 0; k < vx::ceph::kCephPanes; ++k)
        record.panes[std::size_t(k)] = read.panes[std::size_t(k)].values;
    record.airwaysTagged = read.airwaysTagged;
    record.seed = read.seed;
    vx::ceph::CephStatusRead again;
    if (!vx::ceph::DecodeCephStatus(vx::ceph::EncodeCephStatus(record), again) || again.airwaysTagged != read.airwaysTagged
        || (read.airwaysTagged != 0 && again.seed != read.seed))
        std::abort();
    return 0;
}
