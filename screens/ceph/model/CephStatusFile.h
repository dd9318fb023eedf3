// The Ceph screen's status file "CephScreen.bin" in the work-up folder: the 64-byte title, one 24-byte record per
// image pane 0 ... 4 (pan, zoom, filter mode, window/level pair: the pipeline's pane record), the airway byte at 184
// and, only when that byte is not 0, the airway seed (x, y, z as three int32). 185 bytes untagged, 197 tagged;
// little-endian throughout.
#pragma once

#include "screens/ceph/model/AirwayTagging.h"
#include "screens/pipeline/model/ScreenPipeline.h"

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>

namespace vx::ceph {

inline constexpr char kCephStatusTitle[] = "Lumora Ceph Window Statusfile Version 3.0";
inline constexpr int kCephPanes = 5;
inline constexpr qsizetype kCephAirwayOffset = 64 + kCephPanes * pipeline::kPaneRecordSize;
inline constexpr qsizetype kCephStatusSize = kCephAirwayOffset + 1;
inline constexpr qsizetype kCephStatusTaggedSize = kCephStatusSize + 12;
static_assert(kCephAirwayOffset == 184 && kCephStatusSize == 185 && kCephStatusTaggedSize == 197);

struct CephStatusRecord {
    std::array<pipeline::PaneRecord, kCephPanes> panes{};
    std::uint8_t airwaysTagged = 0;
    Voxel3 seed{-1, -1, -1};
};

QByteArray EncodeCephStatus(const CephStatusRecord& record);

// What a read found: each pane's fields as read (full widths only), the airway byte when present, and the seed when
// that byte is not 0 and all 12 of its bytes are there.
struct CephStatusRead {
    std::array<pipeline::PaneRecordRead, kCephPanes> panes{};
    bool hasAirwayByte = false;
    std::uint8_t airwaysTagged = 0;
    bool hasSeed = false;
    Voxel3 seed{-1, -1, -1};
};
// FALSE (nothing read) when the file's title is not the Ceph screen's.
bool DecodeCephStatus(QByteArrayView file, CephStatusRead& read);

} // namespace vx::ceph
