// The snapshots that the image and text containers push onto the undo store: a 20-byte head (page index, container
// kind, zoom factor, action, container id) and the container's memory blocks, little-endian.
//   image: the 2148-byte properties block, 2168 bytes in all;
//   text:  the 2180-byte properties, the 228-byte font settings and the first 1024 UTF-16 units of the rich text,
//          zero padded, 4476 bytes in all.
// Actions: 1 after a move or resize, 2 when the container is added, pasted, cut or deleted.
#pragma once

#include "report/model/MemFile.h"
#include "report/model/ReportRecords.h"

#include <QStringView>

#include <memory>

namespace vx::report {

inline constexpr int kUndoHeadBytes = 20;
inline constexpr int kImageUndoSnapshotBytes = kUndoHeadBytes + kImagePropsMemoryBytes;
inline constexpr int kTextUndoSnapshotBytes = kUndoHeadBytes + kTextPropertiesMemoryBytes + kTextFontMemoryBytes + 2048;
static_assert(kImageUndoSnapshotBytes == 2168);
static_assert(kTextUndoSnapshotBytes == 4476);
inline constexpr UINT kImageUndoGrowBytes = 2164;
inline constexpr UINT kTextUndoGrowBytes = 4472;

inline constexpr std::int32_t kUndoMoved = 1;
inline constexpr std::int32_t kUndoAddedOrRemoved = 2;

// The properties go in with their size field set to 2148; the caller has put the container's rectangle and visible
// part into them.
std::unique_ptr<CMemFile> MakeImageUndoSnapshot(std::int32_t pageIndex, float zoom, std::int32_t action,
                                                std::int32_t id, ReportImageProps props);
// The size fields are set to 2180 and 228.
std::unique_ptr<CMemFile> MakeTextUndoSnapshot(std::int32_t pageIndex, float zoom, std::int32_t action, std::int32_t id,
                                               ReportTextProperties props, ReportTextFont font, QStringView richText);

} // namespace vx::report
