/*
 * Saves the screen's status record as a fixed sequence of binary fields and restores it in two
 * phases. Reading first parses everything into local staging structs, and any failed check returns
 * before the caller's state is touched. Only then are measurements copied and, unless the caller
 * wants measurements alone, the view fields applied with their limits. The format carries no field
 * tags, so each Read helper must consume exactly the fields, order and widths its Write partner
 * produces.
 */
#include "screens/implant/model/ImplantStatusFile.h"

#include "core/BinaryFields.h"
#include "screens/implant/model/ArchEdit.h"
#include "volume/StatusFileHeader.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <optional>

namespace vx::implant {
namespace {

// Record 0 of each table is scratch, so the largest valid count is one below the table size: 5
// section distance records allow a count of 4.
constexpr int kMaxPaneDistances = vx::pano::kDistanceRecords - 1;
constexpr int kMaxPaneHu = vx::pano::kHuRecords - 1;
constexpr int kMaxSectionDistances = kSectionDistanceRecords - 1;
constexpr int kMaxSectionHu = kSectionHuRecords - 1;
// The smallest section entry: index, distance count and HU count.
constexpr int kMinSectionEntryBytes = 12;
constexpr int kMinWindow = 2;
constexpr int kMinLevel = -1000;
// The largest zoom a stored view may come back with.
constexpr double kMaxStoredZoom = 16.0;
// The finest voxel a study has here: the panoramic layer drag reaches 40 mm of such voxels at most.
constexpr double kFinestVoxelMm = 0.05;

void WriteRecord(BinaryWriter& out, const MeasurementRecord& r)
{
    out.WriteBytes(QByteArrayView(reinterpret_cast<const char*>(r.data()), qsizetype(r.size())));
}

// The whole table is written whatever the count, scratch record included, so a block with one
// section distance still takes 5 x 44 = 220 bytes.
template <std::size_t N>
void WriteRecords(BinaryWriter& out, const std::array<MeasurementRecord, N>& records)
{
    for (const MeasurementRecord& r : records)
        WriteRecord(out, r);
}

// One bulk read matches the record-by-record write because the records lie back to back in the
// array.
template <std::size_t N>
bool ReadRecords(BinaryReader& in, std::array<MeasurementRecord, N>& records)
{
    return in.ReadBytes(records.data(), qsizetype(N * sizeof(MeasurementRecord)));
}

// A count of zero is followed by no records at all, so the reader has to decide from the count
// whether a table comes next.
void WritePaneBlock(BinaryWriter& out, const SlotMeasurements& slot)
{
    out.WriteInt32(slot.distanceCount);
    if (slot.distanceCount > 0)
        WriteRecords(out, slot.distance);
    out.WriteInt32(slot.huCount);
    if (slot.huCount > 0)
        WriteRecords(out, slot.hu);
}

// A stored block's records are taken only when their count says they were written.
struct StoredPane {
    SlotMeasurements values;
};

// Each count is checked before its table is read, which keeps later indexing by count inside the
// arrays. With a zero count the records keep their zero defaults.
bool ReadPaneBlock(BinaryReader& in, StoredPane& stored)
{
    SlotMeasurements& v = stored.values;
    if (!in.ReadInt32(v.distanceCount) || v.distanceCount < 0 || v.distanceCount > kMaxPaneDistances)
        return false;
    if (v.distanceCount > 0 && !ReadRecords(in, v.distance))
        return false;
    if (!in.ReadInt32(v.huCount) || v.huCount < 0 || v.huCount > kMaxPaneHu)
        return false;
    return v.huCount == 0 || ReadRecords(in, v.hu);
}

// The leading number is the highest section index, not the number of entries: 3 is followed by the
// four entries 0 to 3. Below 1 nothing follows it.
void WriteSectionBlock(BinaryWriter& out, const ImplantStatus& s)
{
    const int n = s.sectionCount;
    out.WriteInt32(n);
    if (n < 1)
        return;
    for (int k = 0; k <= n; ++k) {
        // An index beyond the vector is written as an empty entry, so the indices stay consecutive
        // as ReadSectionBlock expects.
        const SectionMeasurements none;
        const SectionMeasurements& m = k < int(s.sections.size()) ? s.sections[std::size_t(k)] : none;
        out.WriteInt32(k);
        out.WriteInt32(m.distanceCount);
        if (m.distanceCount > 0)
            WriteRecords(out, m.distance);
        out.WriteInt32(m.huCount);
        if (m.huCount > 0)
            WriteRecords(out, m.hu);
    }
}

struct StoredSections {
    // Highest index as stored; a complete block has count + 1 entries.
    std::int32_t count = 0;
    // The entries read in sequence (an entry whose index is out of sequence ends the block).
    std::vector<SectionMeasurements> entries;
    // Set when the block ended early. The read position is then no longer at the view blocks, so
    // the caller must not go on reading.
    bool outOfSequence = false;
};

bool ReadSectionBlock(BinaryReader& in, StoredSections& stored)
{
    if (!in.ReadInt32(stored.count))
        return false;
    // Without sections the block is just this number. Otherwise the table limit is tested first,
    // which also keeps count + 1 from overflowing. A count of 3 then needs at least 4 x 12 = 48
    // bytes left, so a huge count is refused before entries are collected.
    if (stored.count < 1)
        return true;
    // The highest index must fit the section table, and every entry takes at least 12 bytes of what is left.
    if (stored.count >= kMaxSections || qint64(stored.count + 1) * kMinSectionEntryBytes > in.Remaining())
        return false;
    for (int k = 0; k <= stored.count; ++k) {
        std::int32_t index = 0;
        if (!in.ReadInt32(index))
            return false;
        // Returning true here only means that the bytes could be read; ReadImplantStatus refuses
        // the file because of the flag.
        if (index != k) {
            stored.outOfSequence = true;
            return true;
        }
        SectionMeasurements m;
        if (!in.ReadInt32(m.distanceCount) || m.distanceCount < 0 || m.distanceCount > kMaxSectionDistances)
            return false;
        if (m.distanceCount > 0 && !ReadRecords(in, m.distance))
            return false;
        if (!in.ReadInt32(m.huCount) || m.huCount < 0 || m.huCount > kMaxSectionHu)
            return false;
        if (m.huCount > 0 && !ReadRecords(in, m.hu))
            return false;
        // Since index equals k, an entry's place in the vector is its section index.
        stored.entries.push_back(m);
    }
    return true;
}

// The six pairs are stored without a count, width before level, as 24 bytes. Changing the array
// size would shift everything behind them.
void WriteWindowLevels(BinaryWriter& out, const StoredWindowLevels& pairs)
{
    for (const WindowLevelPair& p : pairs) {
        out.WriteInt16(p.sWindow);
        out.WriteInt16(p.sLevel);
    }
}

bool ReadWindowLevels(BinaryReader& in, StoredWindowLevels& pairs)
{
    for (WindowLevelPair& p : pairs)
        if (!in.ReadInt16(p.sWindow) || !in.ReadInt16(p.sLevel))
            return false;
    return true;
}

// Fields go out one at a time so that struct padding stays out of the file: five doubles and
// integers mixed as declared make 56 bytes.
void WriteControl(BinaryWriter& out, const SliceControlState& c)
{
    out.WriteInt32(c.displayMode);
    out.WriteInt32(c.displayJaw);
    out.WriteInt32(c.displaySlot);
    out.WriteInt32(c.position);
    out.WriteDouble(c.thicknessMm);
    out.WriteInt32(c.thicknessPixels);
    out.WriteDouble(c.spacingMm);
    out.WriteInt32(c.spacingPixels);
    out.WriteDouble(c.zoom);
    out.WriteInt32(c.offsetX);
    out.WriteInt32(c.offsetY);
}

// The && chain runs left to right and stops at the first failed read, so its order is the file
// order and must mirror WriteControl.
bool ReadControl(BinaryReader& in, SliceControlState& c)
{
    return in.ReadInt32(c.displayMode) && in.ReadInt32(c.displayJaw) && in.ReadInt32(c.displaySlot)
           && in.ReadInt32(c.position) && in.ReadDouble(c.thicknessMm) && in.ReadInt32(c.thicknessPixels)
           && in.ReadDouble(c.spacingMm) && in.ReadInt32(c.spacingPixels) && in.ReadDouble(c.zoom)
           && in.ReadInt32(c.offsetX) && in.ReadInt32(c.offsetY);
}

// The two jaw thicknesses sit in the middle, between thicknessPixels and spacingMm, so this block
// cannot be handled as a SliceControlState with extra fields at the end.
void WriteLayer(BinaryWriter& out, const LayerControlState& c)
{
    out.WriteInt32(c.displayMode);
    out.WriteInt32(c.displayJaw);
    out.WriteInt32(c.displaySlot);
    out.WriteInt32(c.position);
    out.WriteDouble(c.thicknessMm);
    out.WriteInt32(c.thicknessPixels);
    out.WriteInt32(c.layerThicknessMand);
    out.WriteInt32(c.layerThicknessMax);
    out.WriteDouble(c.spacingMm);
    out.WriteInt32(c.spacingPixels);
    out.WriteDouble(c.zoom);
    out.WriteInt32(c.offsetX);
    out.WriteInt32(c.offsetY);
}

bool ReadLayer(BinaryReader& in, LayerControlState& c)
{
    return in.ReadInt32(c.displayMode) && in.ReadInt32(c.displayJaw) && in.ReadInt32(c.displaySlot)
           && in.ReadInt32(c.position) && in.ReadDouble(c.thicknessMm) && in.ReadInt32(c.thicknessPixels)
           && in.ReadInt32(c.layerThicknessMand) && in.ReadInt32(c.layerThicknessMax) && in.ReadDouble(c.spacingMm)
           && in.ReadInt32(c.spacingPixels) && in.ReadDouble(c.zoom) && in.ReadInt32(c.offsetX)
           && in.ReadInt32(c.offsetY);
}

// The three view blocks as stored.
struct StoredViews {
    // Staging copy of the view fields: a read that fails halfway leaves its partial values here
    // and not in the screen's state.
    std::int32_t panoPanX = 0, panoPanY = 0;
    double panoZoom = 0.0;
    std::int32_t panoFilter = 0;
    StoredWindowLevels panoWl{};
    // These three controls belong to the panoramic block and precede the axial pane's fields in
    // the file.
    SliceControlState section, axial;
    LayerControlState layer;
    std::int32_t axialPanX = 0, axialPanY = 0;
    double axialZoom = 0.0;
    std::int32_t axialFilter = 0;
    StoredWindowLevels axialWl{};
    std::int32_t sectionPanX = 0, sectionPanY = 0;
    double sectionZoom = 0.0;
    std::int32_t sectionFilter = 0;
    std::uint8_t l3x1 = 0, l5x2 = 0, l7x3 = 0;
    StoredWindowLevels sectionWl{};
};

// The order must match the part of WriteImplantStatus after the section block, pane by pane.
bool ReadViews(BinaryReader& in, StoredViews& v)
{
    return in.ReadInt32(v.panoPanX) && in.ReadInt32(v.panoPanY) && in.ReadDouble(v.panoZoom)
           && in.ReadInt32(v.panoFilter) && ReadWindowLevels(in, v.panoWl) && ReadControl(in, v.section)
           && ReadControl(in, v.axial) && ReadLayer(in, v.layer) && in.ReadInt32(v.axialPanX)
           && in.ReadInt32(v.axialPanY) && in.ReadDouble(v.axialZoom) && in.ReadInt32(v.axialFilter)
           && ReadWindowLevels(in, v.axialWl) && in.ReadInt32(v.sectionPanX) && in.ReadInt32(v.sectionPanY)
           && in.ReadDouble(v.sectionZoom) && in.ReadInt32(v.sectionFilter) && in.ReadByte(v.l3x1)
           && in.ReadByte(v.l5x2) && in.ReadByte(v.l7x3) && ReadWindowLevels(in, v.sectionWl);
}

// A stored pair replaces the current one only where it is usable.
void ApplyWindowLevels(const StoredWindowLevels& stored, StoredWindowLevels& current)
{
    // Width and level are judged separately: a stored pair of 0 and 40 keeps the current width but
    // takes level 40, while 400 and -1024 takes only the width.
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (stored[i].sWindow >= kMinWindow)
            current[i].sWindow = stored[i].sWindow;
        if (stored[i].sLevel >= kMinLevel)
            current[i].sLevel = stored[i].sLevel;
    }
}

// A zoom that is not a number, or so large that the zoomed pictures could not be made, is shown as "fit".
double UsableZoom(double zoom)
{
    // The -1 returned here lies below kFitZoomBelow, which is what makes it mean fit. Stored
    // negative zooms pass through unchanged and mean the same.
    return std::isfinite(zoom) && zoom <= kMaxStoredZoom ? zoom : -1.0;
}

// Nothing here can fail, so it must run only after the whole file has been accepted. Values with a
// limit are corrected or skipped one by one and do not cause a refusal.
void ApplyViews(const StoredViews& v, ImplantStatus& s)
{
    s.panoPanX = v.panoPanX;
    s.panoPanY = v.panoPanY;
    s.panoZoom = UsableZoom(v.panoZoom);
    s.panoFilter = v.panoFilter;
    ApplyWindowLevels(v.panoWl, s.panoWindowLevels);
    // The display states stay as the screen has them.
    auto applyControl = [](const SliceControlState& from, SliceControlState& to) {
        // The whole struct is copied and the three display fields are put back, so a field added
        // to the struct is restored by default unless it is saved here as well.
        const int mode = to.displayMode, jaw = to.displayJaw, slot = to.displaySlot;
        to = from;
        to.displayMode = mode;
        to.displayJaw = jaw;
        to.displaySlot = slot;
        to.zoom = UsableZoom(from.zoom);
    };
    applyControl(v.section, s.sectionControl);
    applyControl(v.axial, s.axialControl);
    // The section placement steps by the spacing: neither it nor the slab may be empty.
    // Slabs and spacings come back within what their drags reach.
    s.sectionControl.spacingPixels = SectionThicknessDrag(0, s.sectionControl.spacingPixels);
    s.sectionControl.thicknessPixels = SectionThicknessDrag(0, s.sectionControl.thicknessPixels);
    s.axialControl.thicknessPixels = AxialThicknessDrag(0, s.axialControl.thicknessPixels);
    {
        // Same save, copy and put back as in applyControl, repeated because the layer control is a
        // different type.
        const int mode = s.layerControl.displayMode, jaw = s.layerControl.displayJaw,
                  slot = s.layerControl.displaySlot;
        s.layerControl = v.layer;
        s.layerControl.displayMode = mode;
        s.layerControl.displayJaw = jaw;
        s.layerControl.displaySlot = slot;
        s.layerControl.zoom = UsableZoom(v.layer.zoom);
        // The panoramic slab of either jaw is at least one sample thick.
        s.layerControl.layerThicknessMand = LayerThicknessDrag(0, s.layerControl.layerThicknessMand, kFinestVoxelMm);
        // The reader is not given the study's voxel size, so the limit is taken for the finest
        // voxel: 40 mm / 0.05 mm = 800 samples.
        s.layerControl.layerThicknessMax = LayerThicknessDrag(0, s.layerControl.layerThicknessMax, kFinestVoxelMm);
        s.layerControl.thicknessPixels = LayerThicknessDrag(0, s.layerControl.thicknessPixels, kFinestVoxelMm);
    }
    s.axialPanX = v.axialPanX;
    s.axialPanY = v.axialPanY;
    s.axialZoom = UsableZoom(v.axialZoom);
    s.axialFilter = v.axialFilter;
    ApplyWindowLevels(v.axialWl, s.axialWindowLevels);
    // The zoom test that follows uses comparisons that NaN fails, so NaN keeps the current zoom
    // just as 0 or 20 does; a stored 2.0 replaces it.
    s.sectionPanX = v.sectionPanX;
    s.sectionPanY = v.sectionPanY;
    // The cross-sections have no "fit": an unusable zoom keeps the current one.
    if (v.sectionZoom > 0.0 && v.sectionZoom <= kMaxStoredZoom)
        s.sectionZoom = v.sectionZoom;
    s.sectionFilter = v.sectionFilter;
    s.layout3x1 = v.l3x1;
    s.layout5x2 = v.l5x2;
    s.layout7x3 = v.l7x3;
    ApplyWindowLevels(v.sectionWl, s.sectionWindowLevels);
}

} // namespace

QByteArray WriteImplantStatus(const ImplantStatus& s, bool zcf)
{
    BinaryWriter out;
    out.WriteBytes(StatusFileHeader::Make(zcf ? kZcfImplantStatusTitle : kImplantStatusTitle));
    // These 9 bytes exist in the ZCF file only, so reader and writer must be called with the same
    // flag. The differing titles make ReadImplantStatus refuse a file opened with the wrong one.
    if (zcf) {
        out.WriteInt32(s.zcfSliceMand);
        out.WriteInt32(s.zcfSliceMax);
        out.WriteByte(s.mandible);
    }
    const int panoSlot = zcf ? kZcfSlot : kPanoSlot;
    WritePaneBlock(out, s.panes[std::size_t(panoSlot)]);
    // Both kinds of file carry the axial slot, so reading either one replaces the axial
    // measurements.
    WritePaneBlock(out, s.panes[std::size_t(kAxialSlot)]);
    WriteSectionBlock(out, s);

    out.WriteInt32(s.panoPanX);
    out.WriteInt32(s.panoPanY);
    out.WriteDouble(s.panoZoom);
    out.WriteInt32(s.panoFilter);
    WriteWindowLevels(out, s.panoWindowLevels);
    WriteControl(out, s.sectionControl);
    WriteControl(out, s.axialControl);
    WriteLayer(out, s.layerControl);

    out.WriteInt32(s.axialPanX);
    out.WriteInt32(s.axialPanY);
    out.WriteDouble(s.axialZoom);
    out.WriteInt32(s.axialFilter);
    WriteWindowLevels(out, s.axialWindowLevels);

    out.WriteInt32(s.sectionPanX);
    out.WriteInt32(s.sectionPanY);
    out.WriteDouble(s.sectionZoom);
    out.WriteInt32(s.sectionFilter);
    out.WriteByte(s.layout3x1);
    out.WriteByte(s.layout5x2);
    out.WriteByte(s.layout7x3);
    WriteWindowLevels(out, s.sectionWindowLevels);
    return out.Data();
}

ImplantStatusRead ReadImplantStatus(const QByteArray& bytes, bool zcf, bool measurementsOnly, int slices,
                                    ImplantStatus& state)
{
    ImplantStatusRead result;
    const char* title = zcf ? kZcfImplantStatusTitle : kImplantStatusTitle;
    // The view is cut to the bytes present because first() must not be asked for more than the
    // array holds; a short or empty file then goes to the title check as it is.
    const QByteArrayView header = QByteArrayView(bytes).first(std::min<qsizetype>(bytes.size(), StatusFileHeader::kSize));
    if (!StatusFileHeader::Matches(header, title, int(std::strlen(title))))
        return result;
    BinaryReader in(bytes);
    in.Skip(StatusFileHeader::kSize);

    std::int32_t sliceMand = -1, sliceMax = -1;
    std::uint8_t mandible = 1;
    if (zcf) {
        if (!in.ReadInt32(sliceMand) || !in.ReadInt32(sliceMax) || !in.ReadByte(mandible))
            return result;
        // -1 is the state's own default and is accepted; with 400 slices the valid values are -1
        // to 399.
        for (int slice : {sliceMand, sliceMax})
            if (slice < -1 || slice >= slices)
                return result;
    }
    StoredPane pano, axial;
    StoredSections sections;
    if (!ReadPaneBlock(in, pano) || !ReadPaneBlock(in, axial) || !ReadSectionBlock(in, sections))
        return result;
    // The view blocks follow only an intact section block; a damaged file is refused as a whole.
    StoredViews views;
    // The view blocks are parsed even for a measurements-only read, so a file cut off inside them
    // is refused in that mode too.
    if (sections.outOfSequence || !ReadViews(in, views))
        return result;

    // Everything checked: apply.
    result.accepted = true;
    if (zcf) {
        state.zcfSliceMand = sliceMand;
        state.zcfSliceMax = sliceMax;
        state.mandible = mandible;
    }
    state.panes[std::size_t(zcf ? kZcfSlot : kPanoSlot)] = pano.values;
    state.panes[std::size_t(kAxialSlot)] = axial.values;
    // Sections of the current set take the stored measurements; stored sections beyond the set are dropped and
    // sections of the set beyond the stored ones keep theirs.
    const int current = std::min<int>(state.sectionCount, int(state.sections.size()) - 1);
    // If the set's highest index is 5 and the file holds entries 0 to 3, sections 4 and 5 keep
    // their measurements. An empty vector makes current -1 and the loop does nothing. The state's
    // sectionCount stays as it was, because the file does not define the set.
    for (int k = 0; k < int(sections.entries.size()) && k <= current; ++k)
        state.sections[std::size_t(k)] = sections.entries[std::size_t(k)];
    // The result is already accepted here, while viewBlocksRead stays false and sectionJaw -1,
    // which tells the caller that positions and zooms are unchanged.
    if (measurementsOnly)
        return result;
    ApplyViews(views, state);
    result.viewBlocksRead = true;
    // Taken from the staging copy because ApplyViews keeps the screen's own displayJaw while
    // replacing the position, so the state no longer shows which jaw that position was stored for.
    result.sectionJaw = views.section.displayJaw;
    return result;
}

} // namespace vx::implant
