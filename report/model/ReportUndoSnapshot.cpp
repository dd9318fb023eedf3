/*
 * Serialises a container's state into a memory file for the undo store. Both builders write the
 * common head, then the record blocks, into a growing buffer and copy the finished bytes into a
 * CMemFile with one write. The records come in by value, so setting their size fields leaves the
 * caller's copies unchanged.
 */
#include "report/model/ReportUndoSnapshot.h"

#include <algorithm>

namespace vx::report {

namespace {

// Five 4-byte values make up kUndoHeadBytes; another field here needs that constant changed too,
// because the text's room is computed from it.
void WriteHead(vx::BinaryWriter& out, std::int32_t pageIndex, std::int32_t kind, float zoom, std::int32_t action,
               std::int32_t id)
{
    out.WriteInt32(pageIndex);
    out.WriteInt32(kind);
    out.WriteFloat(zoom);
    out.WriteInt32(action);
    out.WriteInt32(id);
}

} // namespace

std::unique_ptr<CMemFile> MakeImageUndoSnapshot(std::int32_t pageIndex, float zoom, std::int32_t action,
                                                std::int32_t id, ReportImageProps props)
{
    props.m_nBlockSize = kImagePropsMemoryBytes;
    vx::BinaryWriter out;
    WriteHead(out, pageIndex, kContainerImage, zoom, action, id);
    WriteImagePropsBlock(out, props);
    auto file = std::make_unique<CMemFile>(kImageUndoGrowBytes);
    file->Write(out.Data());
    return file;
}

std::unique_ptr<CMemFile> MakeTextUndoSnapshot(std::int32_t pageIndex, float zoom, std::int32_t action, std::int32_t id,
                                               ReportTextProperties props, ReportTextFont font, QStringView richText)
{
    props.m_nRecordSize = kTextPropertiesMemoryBytes;
    font.m_nRecordSize = kTextFontMemoryBytes;
    vx::BinaryWriter out;
    WriteHead(out, pageIndex, kContainerText, zoom, action, id);
    WriteTextPropertiesBlock(out, props);
    WriteTextFontBlock(out, font);
    // The first 1024 units of the rich text, zero padded (the snapshot's own width: no terminator is kept).
    constexpr qsizetype kUnits = (kTextUndoSnapshotBytes - kUndoHeadBytes - kTextPropertiesMemoryBytes -
                                  kTextFontMemoryBytes) / 2;
    // A text beyond the room is cut at a whole character.
    qsizetype kept = std::min(richText.size(), kUnits);
    // With 1025 units and a surrogate pair at 1023 and 1024, kept drops from 1024 to 1023, so no
    // lone half is stored.
    if (kept > 0 && kept < richText.size() && richText[kept - 1].isHighSurrogate())
        --kept;
    // Runs over the whole room, so the block takes 2048 bytes whatever the text's length.
    for (qsizetype k = 0; k < kUnits; ++k)
        out.WriteUInt16(k < kept ? richText[k].unicode() : 0);
    auto file = std::make_unique<CMemFile>(kTextUndoGrowBytes);
    file->Write(out.Data());
    return file;
}

} // namespace vx::report
