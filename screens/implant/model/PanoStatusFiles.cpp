/*
 * Stores the panoramic work of one folder and brings it back into a PanoState. Reading has two
 * stages: the parsers fill Stored structures from a file's bytes, and the Apply functions move
 * those into the state only after the parse succeeded. Writing builds the complete content in a
 * BinaryWriter before it goes to SaveStatusFile. The blocks carry counts but no offsets, so each
 * reader must take the fields in the order its writer put them. Images depend on the arches: the
 * shown jaw, which the contours can set, decides which image file is looked up.
 */
#include "screens/implant/model/PanoStatusFiles.h"

#include "core/BinaryFields.h"
#include "database/store/WorkupFolders.h"
#include "platform/RegularFile.h"
#include "platform/SharedFolders.h"
#include "volume/StatusFileHeader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstring>
#include <optional>

namespace vx::pano {
namespace {

constexpr char kParamsTitle[] = "Lumora Pano Statusfile Version 3.0";
constexpr char kContoursTitle[] = "Lumora Pano Statusfile Version 5.0";
// 34 is the full length of both titles, so the comparison reaches the version number, the only
// part in which they differ.
constexpr int kTitleCompare = 34;
// This is also the order of the blocks in the file, which holds no slot numbers. Reordering the
// list would put the measurements of existing files into the wrong panes.
constexpr int kPreviewSlots[] = {29, 27, 26, 28};
constexpr int kMaxDistanceCount = kDistanceRecords - 1; // record 0 is never counted
constexpr int kMaxHuCount = kHuRecords - 1;
constexpr int kMessageWriteFile = 5956;
constexpr int kMessageWriteStatusFile = 5968;

// The caches sit in work-up folders of the shared root: only a regular file within the size of its kind is read.
std::optional<QByteArray> ReadWholeFile(const QString& path)
{
    QByteArray data;
    if (vx::ReadRegularFile(path, vx::workup::MaxWorkupFileBytes(QFileInfo(path).fileName()), data) !=
        vx::RegularFileStatus::Ok)
        return std::nullopt;
    return data;
}

// TRUE when the file opens with `title` (at byte 0 or 4).
bool TitleMatches(const QByteArray& data, const char* title)
{
    // A view's first() must not ask for more bytes than there are, so a file shorter than the
    // header is passed whole.
    return StatusFileHeader::Matches(QByteArrayView(data).first(std::min<qsizetype>(data.size(), StatusFileHeader::kSize)),
                                     title, kTitleCompare);
}

// The view is not range-checked here: WriteParamsFile skips a slot outside the state's array,
// ParseParams refuses the file.
std::vector<int> SlotsOfView(int view)
{
    if (view == kPreviewView)
        return {std::begin(kPreviewSlots), std::end(kPreviewSlots)};
    return {view};
}

// Writes exactly count + 1 records, because the count already stored before the block tells the
// reader how long it is. A count of 5 with a table of 4 records gives those 4 and then 2 zero
// records.
template <class Record>
void WriteRecords(BinaryWriter& out, const std::vector<Record>& table, int count)
{
    // Never past the table, whatever its header says.
    const qsizetype records = std::min<qsizetype>(count + 1, static_cast<qsizetype>(table.size()));
    out.WriteBytes(QByteArrayView(reinterpret_cast<const char*>(table.data()), records * qsizetype(sizeof(Record))));
    for (qsizetype i = records; i < count + 1; ++i)
        out.WriteBytes(QByteArray(sizeof(Record), '\0'));
}

// Record 0 of a table is its header: the count, the rest zero.
void SetHeaderRecord(ArchPoint& r, int count) { r = {count, 0}; }
void SetHeaderRecord(ArchSample& r, int count) { r = {double(count), 0.0}; }
// A normal keeps its count in x1, where NormalCount looks for it; points and samples keep theirs
// in x.
void SetHeaderRecord(ArchNormal& r, int count)
{
    r = ArchNormal{};
    r.x1 = count;
}

// Arch coordinates are volume pixels: numbers, and far inside what the screen's integer arithmetic holds.
bool IsUsableCoordinate(double v) { return std::isfinite(v) && std::fabs(v) <= kMaxArchCoordinate; }
bool IsUsableRecord(const ArchPoint& r) { return IsUsableCoordinate(r.x) && IsUsableCoordinate(r.y); }
bool IsUsableRecord(const ArchSample& r) { return IsUsableCoordinate(r.x) && IsUsableCoordinate(r.y); }
bool IsUsableRecord(const ArchNormal& r)
{
    for (double v : {r.x1, r.y1, r.x2, r.y2, r.cx, r.cy, r.dx, r.dy})
        if (!IsUsableCoordinate(v))
            return false;
    return true;
}

// The stored header record is not trusted: the table's count is the one stored before it. Coordinates must be
// usable numbers.
template <class Record>
bool ReadRecords(BinaryReader& in, std::vector<Record>& table, int count)
{
    // Callers limit the count before the call, so a damaged file cannot ask for a huge table: the
    // largest is 8192 normals of 64 bytes, 512 KB. The records are read as raw memory, which is
    // why the sizes of the record types are asserted in the header.
    table.assign(static_cast<std::size_t>(count) + 1, Record{});
    if (!in.ReadBytes(table.data(), qsizetype(count + 1) * qsizetype(sizeof(Record))))
        return false;
    SetHeaderRecord(table[0], count);
    for (std::size_t i = 1; i < table.size(); ++i)
        if (!IsUsableRecord(table[i]))
            return false;
    return true;
}

} // namespace

// The record arrays are written whole, whatever the count, so a block has just two possible
// lengths. A slot with 3 distances and no HU box takes 4 + 10 * 44 + 4 = 448 bytes, an empty one
// 8.
void WriteMeasurementSlot(BinaryWriter& out, const SlotMeasurements& slot)
{
    out.WriteInt32(slot.distanceCount);
    if (slot.distanceCount > 0)
        for (const MeasurementRecord& r : slot.distance)
            out.WriteBytes(QByteArrayView(reinterpret_cast<const char*>(r.data()), qsizetype(r.size())));
    out.WriteInt32(slot.huCount);
    if (slot.huCount > 0)
        for (const MeasurementRecord& r : slot.hu)
            out.WriteBytes(QByteArrayView(reinterpret_cast<const char*>(r.data()), qsizetype(r.size())));
}

// On failure the slot may be half filled and must be dropped. The two flags tell ApplyParams which
// record arrays really came from the file.
bool ReadMeasurementSlot(BinaryReader& in, StoredSlot& slot)
{
    if (!in.ReadInt32(slot.values.distanceCount) || slot.values.distanceCount < 0
        || slot.values.distanceCount > kMaxDistanceCount)
        return false;
    slot.hasDistance = slot.values.distanceCount > 0;
    if (slot.hasDistance && !in.ReadBytes(slot.values.distance.data(), qsizetype(sizeof(slot.values.distance))))
        return false;
    if (!in.ReadInt32(slot.values.huCount) || slot.values.huCount < 0 || slot.values.huCount > kMaxHuCount)
        return false;
    slot.hasHu = slot.values.huCount > 0;
    return !slot.hasHu || in.ReadBytes(slot.values.hu.data(), qsizetype(sizeof(slot.values.hu)));
}

namespace {

void WriteArch(BinaryWriter& out, const ArchTables& arch)
{
    out.WriteInt32(arch.slice);
    const int n = arch.PointCount();
    out.WriteInt32(n);
    // The point count is stored even when the slice is -1, but the points are not, so a reader
    // needs the slice to know whether records follow. The curve and the normals depend on their
    // counts alone.
    if (arch.slice >= 0 && n > 0)
        WriteRecords(out, arch.points, n);
    const int m = arch.SampleCount();
    out.WriteInt32(m);
    if (m > 0)
        WriteRecords(out, arch.curve, m);
    const int k = arch.NormalCount();
    out.WriteInt32(k);
    if (k > 0)
        WriteRecords(out, arch.normals, k);
}

// One jaw's block as stored: the tables present in the file.
struct StoredArch {
    std::int32_t slice = -1;
    // A missing table differs from an empty one: ApplyArch leaves the state's table untouched when
    // the file had none.
    std::optional<std::vector<ArchPoint>> points;
    std::optional<std::vector<ArchSample>> curve;
    std::optional<std::vector<ArchNormal>> normals;
};

// `sliceInUse` decides whether the control points are stored: the stored slice, or the one the state keeps when the
// slices are not taken from the file.
bool ReadArch(BinaryReader& in, StoredArch& arch, std::optional<int> sliceInUse)
{
    // A point count of -1 is accepted and, like 0, means that no records follow. After a failure
    // the tables read so far stay in `arch`, so the caller must not apply it.
    std::int32_t n = 0, m = 0, k = 0;
    if (!in.ReadInt32(arch.slice) || !in.ReadInt32(n) || n < -1 || n > kMaxStoredPointCount)
        return false;
    if (sliceInUse.value_or(arch.slice) >= 0 && n > 0 && !ReadRecords(in, arch.points.emplace(), n))
        return false;
    if (!in.ReadInt32(m) || m < 0 || m > kMaxTableCount)
        return false;
    if (m > 0 && !ReadRecords(in, arch.curve.emplace(), m))
        return false;
    if (!in.ReadInt32(k) || k < 0 || k > kMaxTableCount)
        return false;
    return k == 0 || ReadRecords(in, arch.normals.emplace(), k);
}

struct StoredContours {
    StoredArch mandible;
    StoredArch maxilla;
};

// The mandible's block has no fixed length, so the maxilla's can only be found by reading the
// first one to its end. Bytes after the second block are ignored.
bool ParseContours(const QByteArray& data, StoredContours& out, std::optional<int> mandibleSlice,
                   std::optional<int> maxillaSlice)
{
    if (!TitleMatches(data, kContoursTitle))
        return false;
    BinaryReader in(data);
    return in.Skip(StatusFileHeader::kSize) && ReadArch(in, out.mandible, mandibleSlice)
           && ReadArch(in, out.maxilla, maxillaSlice);
}

struct StoredParams {
    std::int32_t slices = 0;
    std::int16_t volumeMax = 0;
    std::int16_t volumeMin = 0;
    std::vector<std::pair<int, StoredSlot>> slotValues;
};

// The file does not tell this reader which view it was written for, so `view` must be the one
// given to WriteParamsFile; another would assign the blocks to other slots.
bool ParseParams(const QByteArray& data, int view, StoredParams& out)
{
    if (!TitleMatches(data, kParamsTitle))
        return false;
    BinaryReader in(data);
    if (!in.Skip(StatusFileHeader::kSize) || !in.ReadInt32(out.slices) || !in.ReadInt16(out.volumeMax)
        || !in.ReadInt16(out.volumeMin))
        return false;
    for (int slot : SlotsOfView(view)) {
        if (slot < 0 || slot >= kViewSlots)
            return false;
        StoredSlot stored;
        if (!ReadMeasurementSlot(in, stored))
            return false;
        out.slotValues.emplace_back(slot, stored);
    }
    return true;
}

struct StoredImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    qsizetype pixelOffset = 0;
};

// The image's size, tested against the curve's table and the file's length.
bool ParseImageHeader(const QByteArray& data, StoredImage& out)
{
    BinaryReader in(data);
    if (!in.Skip(StatusFileHeader::kSize) || !in.ReadInt32(out.width) || !in.ReadInt32(out.height))
        return false;
    // The image has one column per curve sample, so its width can never pass the largest sample
    // count.
    if (out.width <= 0 || out.height <= 0 || out.width > kMaxTableCount)
        return false;
    out.pixelOffset = in.Position();
    // The product is made in 64 bits because a damaged height could overflow 32. An image of 600 x
    // 400 needs 480000 bytes after its header; surplus bytes are accepted.
    return qint64(out.width) * out.height * 2 <= in.Remaining();
}

// Points and samples are copied over the start of a full-size table, which keeps its room for more
// records; what lies beyond the stored count is left over and only the count in record 0 marks the
// end. The copy fits, since the parser allows at most kTableRecords records. The normals are moved
// instead, so their table is just count + 1 records long and `stored` is used up.
void ApplyArch(StoredArch& stored, ArchTables& arch, bool withSlices)
{
    if (withSlices)
        arch.slice = stored.slice;
    if (stored.points) {
        if (arch.points.size() < std::size_t(kTableRecords))
            arch.points.resize(kTableRecords);
        std::copy(stored.points->begin(), stored.points->end(), arch.points.begin());
    }
    if (stored.curve) {
        if (arch.curve.size() < std::size_t(kTableRecords))
            arch.curve.resize(kTableRecords);
        std::copy(stored.curve->begin(), stored.curve->end(), arch.curve.begin());
    }
    if (stored.normals)
        arch.normals = std::move(*stored.normals);
}

// The references are the PanoStatusFiles members that mirror the state's slice count and volume
// range; both sets are assigned here so that they agree. A slot's count is always replaced, its
// records only when the file had them: after a count of 0 the old records remain but no longer
// count.
void ApplyParams(StoredParams& stored, PanoState& state, std::int32_t& slices, std::int16_t& volumeMax,
                 std::int16_t& volumeMin)
{
    slices = state.sliceCount = stored.slices;
    volumeMax = state.volumeMax = stored.volumeMax;
    volumeMin = state.volumeMin = stored.volumeMin;
    for (auto& [slot, values] : stored.slotValues) {
        SlotMeasurements& target = state.measurements[std::size_t(slot)];
        target.distanceCount = values.values.distanceCount;
        if (values.hasDistance)
            target.distance = values.values.distance;
        target.huCount = values.values.huCount;
        if (values.hasHu)
            target.hu = values.values.hu;
    }
}

// When both jaws have a slice the mandible is shown; the maxilla is shown only when the mandible
// has none. With neither, with `keepJaw`, or without `withSlices`, the shown jaw stays as it is.
void ApplyContours(StoredContours& stored, PanoState& state, bool withSlices, bool keepJaw)
{
    bool mandiblePresent = false;
    if (withSlices && stored.mandible.slice >= 0) {
        if (!keepJaw)
            state.mandibleShown = true;
        mandiblePresent = true;
    }
    if (withSlices && stored.maxilla.slice >= 0 && !mandiblePresent && !keepJaw)
        state.mandibleShown = false;
    ApplyArch(stored.mandible, state.mandible, withSlices);
    ApplyArch(stored.maxilla, state.maxilla, withSlices);
}

} // namespace

QString PanoStatusFiles::PathOf(const char* name) const
{
    return QDir(m_szWorkupFolder).filePath(QString::fromLatin1(name));
}

// Mode 1 selects the radiograph, any other mode the MIP, the same split that
// PanoImageInputs::displayMode makes.
const char* PanoStatusFiles::CachedImageName(bool mandible, int mode)
{
    if (mode == 1)
        return mandible ? "MdRad.bin" : "MxRad.bin";
    return mandible ? "MdMip.bin" : "MxMip.bin";
}

bool PanoStatusFiles::WriteParamsFile(int view)
{
    BinaryWriter out;
    out.WriteBytes(StatusFileHeader::Make(kParamsTitle));
    out.WriteInt32(m_state.sliceCount);
    out.WriteInt16(m_state.volumeMax);
    out.WriteInt16(m_state.volumeMin);
    for (int slot : SlotsOfView(view)) {
        if (slot >= 0 && slot < kViewSlots)
            WriteMeasurementSlot(out, m_state.measurements[std::size_t(slot)]);
    }
    const QString path = PathOf("Params.bin");
    // A success does not reset m_LastWriteFailure, so the return value tells whether this write
    // worked.
    if (!SaveStatusFile(path, out.Data())) {
        m_LastWriteFailure = {kMessageWriteFile, path};
        return false;
    }
    return true;
}

bool PanoStatusFiles::ReadParamsFile(int view)
{
    const std::optional<QByteArray> data = ReadWholeFile(PathOf("Params.bin"));
    StoredParams stored;
    if (!data || !ParseParams(*data, view, stored))
        return false;
    ApplyParams(stored, m_state, m_nSlices, m_sVolumeMax, m_sVolumeMin);
    return true;
}

bool PanoStatusFiles::WriteContoursFile()
{
    BinaryWriter out;
    out.WriteBytes(StatusFileHeader::Make(kContoursTitle));
    WriteArch(out, m_state.mandible);
    WriteArch(out, m_state.maxilla);
    const QString path = PathOf("Contours.bin");
    if (!SaveStatusFile(path, out.Data())) {
        m_LastWriteFailure = {kMessageWriteFile, path};
        return false;
    }
    return true;
}

bool PanoStatusFiles::ReadContoursFile(bool withSlices)
{
    const std::optional<QByteArray> data = ReadWholeFile(PathOf("Contours.bin"));
    StoredContours stored;
    // No value means that the file's own slice decides whether points follow. Without `withSlices`
    // the state keeps its slices and shown jaw, yet still takes the tables.
    const std::optional<int> mandibleSlice = withSlices ? std::nullopt : std::optional<int>(m_state.mandible.slice);
    const std::optional<int> maxillaSlice = withSlices ? std::nullopt : std::optional<int>(m_state.maxilla.slice);
    if (!data || !ParseContours(*data, stored, mandibleSlice, maxillaSlice))
        return false;
    ApplyContours(stored, m_state, withSlices, m_bKeepJaw);
    return true;
}

// Parses both arches completely into a structure that is then dropped, so the state is not
// touched.
bool PanoStatusFiles::CheckContoursFile() const
{
    const std::optional<QByteArray> data = ReadWholeFile(PathOf("Contours.bin"));
    StoredContours stored;
    return data && ParseContours(*data, stored, std::nullopt, std::nullopt);
}

bool PanoStatusFiles::WritePanoImageFile(bool mandible, int mode)
{
    const qsizetype pixels = qsizetype(m_state.panWidth) * m_state.panHeight;
    BinaryWriter out;
    out.WriteBytes(StatusFileHeader::Make(kContoursTitle));
    out.WriteInt32(m_state.panWidth);
    out.WriteInt32(m_state.panHeight);
    for (qsizetype i = 0; i < pixels && i < qsizetype(m_state.panImage.size()); ++i)
        out.WriteInt16(m_state.panImage[std::size_t(i)]);
    const QString path = PathOf(CachedImageName(mandible, mode));
    // The sizes are tested before the save, so an image with too few pixels never replaces the
    // cached file; the loop above merely stops at its end.
    if (pixels <= 0 || qsizetype(m_state.panImage.size()) < pixels || !SaveStatusFile(path, out.Data())) {
        m_LastWriteFailure = {kMessageWriteStatusFile, path};
        return false;
    }
    // Both results are taken before they are combined, so the contours are written even when the
    // parameters fail. If both fail, m_LastWriteFailure names "Contours.bin", the later one.
    const bool params = WriteParamsFile(kPreviewView);
    const bool contours = WriteContoursFile();
    return params && contours;
}

// An image counts as cached only together with readable contours. "Params.bin" is not looked at,
// so LoadPanoStatusFiles can still refuse an image that passed here.
bool PanoStatusFiles::CheckPanoImageFile(const QString& path) const
{
    const std::optional<QByteArray> data = ReadWholeFile(path);
    StoredImage image;
    return data && TitleMatches(*data, kContoursTitle) && ParseImageHeader(*data, image) && CheckContoursFile();
}

// The contours must be read first, since they can change mandibleShown, which picks the file name.
// The lookup therefore alters the arches in the state even when no image is found.
bool PanoStatusFiles::FindCachedPanoImage(int mode)
{
    if (!ReadContoursFile(true))
        return false;
    const char* name = CachedImageName(m_state.mandibleShown, mode);
    const QString path = PathOf(name);
    if (!CheckPanoImageFile(path)) {
        m_szCachedImagePath.clear();
        return false;
    }
    m_szCachedImagePath = path;
    // The view record follows the image found: nJaw is 0 for the mandible and 1 for the maxilla,
    // and a mode such as 2 becomes 0, because it shares the MIP file.
    if (m_bJawFromFile) {
        ViewModeRecord& record = m_state.viewModes[kPanoramicSlot];
        record.nMode = mode == 1 ? 1 : 0;
        record.nJaw = m_state.mandibleShown ? 0 : 1;
    }
    return true;
}

bool PanoStatusFiles::LoadPanoStatusFiles(const QString& path, bool withSlices)
{
    // Everything is read and checked before anything is taken.
    const std::optional<QByteArray> imageData = ReadWholeFile(path);
    StoredImage image;
    if (!imageData || !ParseImageHeader(*imageData, image))
        return false;
    const std::optional<QByteArray> paramsData = ReadWholeFile(PathOf("Params.bin"));
    StoredParams params;
    if (!paramsData || !ParseParams(*paramsData, kPreviewView, params))
        return false;
    const std::optional<QByteArray> contoursData = ReadWholeFile(PathOf("Contours.bin"));
    StoredContours contours;
    if (!contoursData
        || !ParseContours(*contoursData, contours, withSlices ? std::nullopt : std::optional<int>(m_state.mandible.slice),
                          withSlices ? std::nullopt : std::optional<int>(m_state.maxilla.slice)))
        return false;

    const qsizetype pixels = qsizetype(image.width) * image.height;
    std::vector<std::int16_t> panImage(static_cast<std::size_t>(pixels));
    BinaryReader in(*imageData);
    // The reads need no test of their own: ParseImageHeader has made sure that width * height
    // values follow this offset.
    in.Seek(image.pixelOffset);
    for (std::int16_t& value : panImage)
        in.ReadInt16(value);
    // The state changes from here on, after the last check that can refuse the load.
    m_state.panImage = std::move(panImage);
    m_state.panWidth = image.width;
    m_state.panHeight = image.height;
    // The display buffer gets a new size to match the image and starts at zero: 600 x 400 pixels
    // at 4 bytes make 960000. A pixel size below 1 counts as 1.
    m_state.displayPan.assign(static_cast<std::size_t>(pixels * std::max(m_state.displayBytesPerPixel, 1)), 0);
    ApplyParams(params, m_state, m_nSlices, m_sVolumeMax, m_sVolumeMin);
    ApplyContours(contours, m_state, withSlices, m_bKeepJaw);
    return true;
}

// Removes the images of both jaws and both modes, since new arches would outdate them all;
// "Params.bin" and "Contours.bin" stay.
void PanoStatusFiles::DeleteCachedPanoImages()
{
    for (const char* name : {"MdRad.bin", "MxRad.bin", "MdMip.bin", "MxMip.bin"})
        vx::RemoveFile(PathOf(name));
}

} // namespace vx::pano
