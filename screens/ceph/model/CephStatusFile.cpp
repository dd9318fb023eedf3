/*
 * Converts the screen's saved state to and from the bytes of its status file, using the pipeline's
 * title and pane record functions for the shared part and adding the airway fields behind it.
 */
#include "screens/ceph/model/CephStatusFile.h"

#include "core/BinaryFields.h"

namespace vx::ceph {

QByteArray EncodeCephStatus(const CephStatusRecord& record)
{
    QByteArray file = pipeline::StatusFileTitle(kCephStatusTitle);
    for (const pipeline::PaneRecord& pane : record.panes)
        pipeline::AppendPaneRecord(file, pane);
    vx::BinaryWriter w;
    w.WriteByte(record.airwaysTagged);
    if (record.airwaysTagged != 0)
        for (int v : record.seed)
            w.WriteInt32(v);
    file += w.Data();
    return file;
}

bool DecodeCephStatus(QByteArrayView file, CephStatusRead& read)
{
    read = CephStatusRead{};
    if (!pipeline::StatusTitleMatches(file, kCephStatusTitle))
        return false;
    qsizetype offset = 64;
    for (pipeline::PaneRecordRead& pane : read.panes)
        offset = pipeline::ReadPaneRecord(file, offset, pane);
    // A file that ends before the airway byte still succeeds with the panes it held; hasAirwayByte
    // stays false. Returning here also keeps sliced() within the file.
    if (file.size() <= kCephAirwayOffset)
        return true;
    vx::BinaryReader r(file.sliced(kCephAirwayOffset));
    std::uint8_t tagged = 0;
    read.hasAirwayByte = r.ReadByte(tagged);
    read.airwaysTagged = tagged;
    if (tagged != 0) {
        std::int32_t v[3] = {0, 0, 0};
        // The seed is taken over only when all three reads succeed, so a cut-off file leaves it at
        // -1, -1, -1.
        if (r.ReadInt32(v[0]) && r.ReadInt32(v[1]) && r.ReadInt32(v[2])) {
            read.hasSeed = true;
            read.seed = {v[0], v[1], v[2]};
        }
    }
    return true;
}

} // namespace vx::ceph
