/*
 * Packs the views' display settings and two flags into bytes, and reads them back over a state
 * that already holds usable values. The fields carry no tags, so encoder and decoder must keep the
 * same order and widths. A stored value outside its range is skipped in favour of the current one,
 * while its bytes are still consumed so that the next field lines up. Once the title matches, a
 * short file is accepted for as far as it goes.
 */
#include "screens/preview/model/PreviewStatusFile.h"

#include "core/BinaryFields.h"
#include "volume/StatusFileHeader.h"

namespace vx::preview {

namespace {

constexpr std::int16_t kMinStoredWindow = 2;
constexpr std::int16_t kMinStoredLevel = -1000;

} // namespace

bool DecodePreviewSlot(BinaryReader& in, PreviewSlotState& slot)
{
    ViewModeRecord mode{};
    if (!in.ReadInt32(mode.nMode) || !in.ReadInt32(mode.nJaw) || !in.ReadInt32(mode.nSlot))
        return false;
    // The three values stand or fall together, so a valid mode is never combined with a slot left
    // over from before.
    if (IsWindowLevelPairIndex(mode.nMode, mode.nJaw) && mode.nSlot >= 0 && mode.nSlot < VIEW_SLOT_COUNT)
        slot.mode = mode;
    std::int32_t filter = 0;
    if (!in.ReadInt32(filter))
        return false;
    slot.filterMode = filter;
    slot.filterRead = true;
    for (int i = 0; i < kStoredPairs; ++i) {
        WindowLevelPair pair{};
        if (!in.ReadInt16(pair.sWindow) || !in.ReadInt16(pair.sLevel))
            return false;
        // Window and level are judged separately: a stored pair of 1 and 40 keeps the current
        // window but takes level 40.
        if (pair.sWindow >= kMinStoredWindow)
            slot.windowLevel.aPairs[i].sWindow = pair.sWindow;
        if (pair.sLevel >= kMinStoredLevel)
            slot.windowLevel.aPairs[i].sLevel = pair.sLevel;
    }
    return true;
}

void EncodePreviewSlot(BinaryWriter& out, const PreviewSlotState& slot)
{
    out.WriteInt32(slot.mode.nMode);
    out.WriteInt32(slot.mode.nJaw);
    out.WriteInt32(slot.mode.nSlot);
    out.WriteInt32(slot.filterMode);
    for (int i = 0; i < kStoredPairs; ++i) {
        out.WriteInt16(slot.windowLevel.aPairs[i].sWindow);
        out.WriteInt16(slot.windowLevel.aPairs[i].sLevel);
    }
}

QByteArray EncodePreviewStatus(const PreviewState& state)
{
    BinaryWriter out;
    out.WriteBytes(StatusFileHeader::Make(kPreviewStatusTitle));
    for (const PreviewSlotState& slot : state.views)
        EncodePreviewSlot(out, slot);
    out.WriteByte(state.scanFieldRemoved);
    out.WriteByte(state.mandible);
    return out.Take();
}

bool DecodePreviewStatus(QByteArrayView bytes, PreviewState& state)
{
    if (!StatusFileHeader::Matches(bytes, kPreviewStatusTitle, kPreviewTitleChars))
        return false;
    BinaryReader in(bytes);
    in.Seek(StatusFileHeader::kSize);
    for (PreviewSlotState& slot : state.views) {
        // Still TRUE, because the title matched and the views read so far have been taken;
        // flagsRead stays as it was.
        if (!DecodePreviewSlot(in, slot))
            return true;
    }
    std::uint8_t scanField = 0;
    std::uint8_t mandible = 0;
    // Both bytes are read into locals first, so a file ending between them changes neither flag.
    if (in.ReadByte(scanField) && in.ReadByte(mandible)) {
        state.scanFieldRemoved = scanField;
        state.mandible = mandible;
        state.flagsRead = true;
    }
    return true;
}

} // namespace vx::preview
