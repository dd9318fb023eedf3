// The TMJ screen's status file: whatever the bytes, the read never reaches past them, a refused file changes nothing,
// and what an accepted one applies keeps to the limits: lines inside the image, zooms in range, sizes of a pixel or
// more.
#include "fuzz/FuzzSupport.h"
#include "screens/tmj/model/TMJScreenState.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace tmj = vx::tmj;
    const QByteArray file = vx::fuzz::Bytes(data, size);
    const tmj::TMJStatusLimits limits{64, 64, 40};
    tmj::TMJStatus status;
    status.lines = tmj::DefaultCondyleLines(limits.columns);
    const QByteArray before = tmj::WriteTMJStatus(status);
    const tmj::TMJStatusRead read = tmj::ReadTMJStatus(file, limits, status);
    const QByteArray after = tmj::WriteTMJStatus(status);
    if (!read.accepted && after != before)
        std::abort();
    if (after.size() != tmj::kTMJStatusSize)
        std::abort();
    if (!tmj::CondyleLinesUsable(status.lines, limits.columns, limits.rows))
        std::abort();
    for (double zoom : {status.axialZoom, status.crossSectionZoom})
        if (!(zoom >= tmj::kMinViewZoom && zoom <= tmj::kMaxViewZoom))
            std::abort();
    for (const tmj::SliceControlBlock& c : status.controls)
        if (c.thickness < 1 || c.spacing < 1)
            std::abort();
    // What was applied writes and reads back to itself.
    tmj::TMJStatus again = status;
    if (!tmj::ReadTMJStatus(after, limits, again).accepted || tmj::WriteTMJStatus(again) != after)
        std::abort();
    return 0;
}
