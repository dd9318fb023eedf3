/*
 * Writes and reads the saved results of a panoramic run: the job with its view settings, the
 * image, the measurements and the surface contour. Each reader checks the title, then sizes and
 * counts, and gathers the contents in local storage, replacing the caller's data only when nothing
 * more can fail. The image and contour are measured against the job, so the job must be restored
 * first. ZcfSurfaceLevels ties them together, limiting the image height and fixing the number of
 * contour lists.
 */
#include "screens/preview/model/ZcfStatusFiles.h"

#include "detection/zcf/ZCFPointList.h"
#include "volume/StatusFileHeader.h"

#include <cmath>
#include <cstring>
#include <new>

namespace vx::preview {
namespace {

constexpr char kZcfPreviewTitle[] = "Lumora Preview Window ZCF Status File Version 1.0";
constexpr int kZcfPreviewTitleChars = 49;
constexpr char kZcfImageTitle[] = "Lumora ZCF Statusfile Version 1.0";
constexpr int kZcfImageTitleChars = 33;
constexpr char kZcfMeasTitle[] = "Lumora ZCFMeas Statusfile Version 1.0";
constexpr int kZcfMeasTitleChars = 37;
constexpr char kZcfContourTitle[] = "Lumora ZCFContours Statusfile Version 1.0";
constexpr int kZcfContourTitleChars = 41;
constexpr std::int64_t kRayRecordBytes = 88;
constexpr int kPointBytes = 20;

bool HasTitle(QByteArrayView bytes, const char* title, int chars)
{
    // The size test has to come first, as first() requires that many bytes to be there.
    return bytes.size() >= StatusFileHeader::kSize
           && StatusFileHeader::Matches(bytes.first(StatusFileHeader::kSize), title, chars);
}

BinaryReader AfterHeader(QByteArrayView bytes)
{
    BinaryReader in(bytes);
    in.Seek(StatusFileHeader::kSize);
    return in;
}

} // namespace

const char* ZcfImageFileName(int mode)
{
    return mode == 1 ? "ZCFRad.bin" : "ZCFMip.bin";
}

int ZcfSurfaceLevels(const CZCFJob& job)
{
    // Both ends count: levels 10 to 14 make 5.
    const int levels = job.m_sJawTop - job.m_sFirstLevel + 1;
    return levels > 0 ? levels : 0;
}

std::int64_t ZcfRayRecordBytes(int slices, int rays)
{
    if (slices < 0 || rays < 0)
        return -1;
    // Widening before the multiplication matters: 4000 slices and 6800 rays need 4001 x 6801 x 88
    // = 2,394,550,488 bytes, more than a 32-bit int holds.
    return (std::int64_t(slices) + 1) * (std::int64_t(rays) + 1) * kRayRecordBytes;
}

bool IsZcfJobUsable(const CZCFJob& job, const ZcfStudySize& study)
{
    if (job.m_nColumns != study.columns || job.m_nRows != study.rows || job.m_nSlices != study.slices
        || study.columns <= 0 || study.rows <= 0 || study.slices <= 0)
        return false;
    if (job.m_nRayCount < 1 || job.m_nRayCount > kZcfMaxRays)
        return false;
    // Levels count from 1 and may reach the slice count itself. Past this test the surface has at
    // least one level, which the height limit below relies on.
    if (job.m_sFirstLevel < 1 || job.m_sJawTop > study.slices || job.m_sJawTop < job.m_sFirstLevel)
        return false;
    if (job.m_nPanoWidth < 0 || job.m_nPanoWidth > kZcfMaxArchRecords || job.m_nPanoHeight < 0
        || job.m_nPanoHeight > ZcfSurfaceLevels(job))
        return false;
    // An image has both sizes or neither.
    return (job.m_nPanoWidth == 0) == (job.m_nPanoHeight == 0);
}

QByteArray EncodeZcfPreviewStatus(const ZcfPreviewState& state)
{
    BinaryWriter out;
    out.WriteBytes(StatusFileHeader::Make(kZcfPreviewTitle));
    out.WriteBytes(state.job.ToRecord());
    out.WriteByte(state.zcfMode);
    for (const PreviewSlotState& slot : state.views)
        EncodePreviewSlot(out, slot);
    out.WriteByte(state.scanFieldRemoved);
    out.WriteByte(state.mandible);
    return out.Take();
}

bool DecodeZcfPreviewStatus(QByteArrayView bytes, const ZcfStudySize& study, ZcfPreviewState& state)
{
    if (!HasTitle(bytes, kZcfPreviewTitle, kZcfPreviewTitleChars) || bytes.size() < kZcfPreviewBytes)
        return false;
    // Reading goes into a copy, so a job that is refused after being decoded leaves the caller's
    // state alone.
    ZcfPreviewState next = state;
    if (!next.job.FromRecord(bytes.sliced(StatusFileHeader::kSize, kZCFJobRecordSize))
        || !IsZcfJobUsable(next.job, study))
        return false;
    BinaryReader in(bytes);
    in.Seek(StatusFileHeader::kSize + kZCFJobRecordSize);
    in.ReadByte(next.zcfMode);
    for (PreviewSlotState& slot : next.views)
        DecodePreviewSlot(in, slot);
    in.ReadByte(next.scanFieldRemoved);
    in.ReadByte(next.mandible);
    // The results of the reads above are not looked at one by one; this single test must come
    // before the state is replaced.
    if (!in.Ok())
        return false;
    state = next;
    return true;
}

QByteArray EncodeZcfImage(const std::int16_t* samples, int width, int height)
{
    BinaryWriter out;
    out.WriteBytes(StatusFileHeader::Make(kZcfImageTitle));
    out.WriteInt32(width);
    out.WriteInt32(height);
    // Without samples or with a size of zero or less, only the header and the two sizes are
    // written. The product is formed in 64 bits.
    const std::int64_t count = width > 0 && height > 0 && samples ? std::int64_t(width) * height : 0;
    for (std::int64_t i = 0; i < count; ++i)
        out.WriteInt16(samples[i]);
    return out.Take();
}

ZcfImageRead DecodeZcfImage(QByteArrayView bytes, int width, int height, std::vector<std::int16_t>& samples)
{
    if (!HasTitle(bytes, kZcfImageTitle, kZcfImageTitleChars))
        return ZcfImageRead::Unreadable;
    BinaryReader in = AfterHeader(bytes);
    std::int32_t w = 0, h = 0;
    if (!in.ReadInt32(w) || !in.ReadInt32(h))
        return ZcfImageRead::Unreadable;
    // Compared before the sample count is used, so a file cannot ask for more memory than the
    // caller's own size implies. The separate result lets the caller tell a differing image from a
    // damaged one.
    if (w != width || h != height)
        return ZcfImageRead::OtherSize;
    const std::int64_t count = std::int64_t(w) * h;
    // Each sample takes two bytes. A size of zero is unreadable even when the caller passed the
    // same zero.
    if (w <= 0 || h <= 0 || in.Remaining() < count * 2)
        return ZcfImageRead::Unreadable;
    std::vector<std::int16_t> read(static_cast<std::size_t>(count));
    for (std::int16_t& v : read)
        in.ReadInt16(v);
    samples = std::move(read);
    return ZcfImageRead::Ok;
}

QByteArray EncodeZcfMeas(const ZcfMeasurements& measurements)
{
    BinaryWriter out;
    out.WriteBytes(StatusFileHeader::Make(kZcfMeasTitle));
    for (int slot : kZcfMeasSlots)
        vx::pano::WriteMeasurementSlot(out, measurements[std::size_t(slot)]);
    return out.Take();
}

bool DecodeZcfMeas(QByteArrayView bytes, ZcfMeasurements& measurements)
{
    if (!HasTitle(bytes, kZcfMeasTitle, kZcfMeasTitleChars))
        return false;
    BinaryReader in = AfterHeader(bytes);
    // All four slots are read here first, since a failure in the last one must not leave the
    // earlier ones replaced.
    std::array<vx::pano::StoredSlot, kZcfMeasSlots.size()> read{};
    for (vx::pano::StoredSlot& slot : read)
        if (!vx::pano::ReadMeasurementSlot(in, slot))
            return false;
    for (std::size_t i = 0; i < read.size(); ++i) {
        vx::pano::SlotMeasurements& target = measurements[std::size_t(kZcfMeasSlots[i])];
        // The counts are taken in every case, but the values only when the file held some;
        // otherwise the target's existing values stay beneath the new count.
        target.distanceCount = read[i].values.distanceCount;
        if (read[i].hasDistance)
            target.distance = read[i].values.distance;
        target.huCount = read[i].values.huCount;
        if (read[i].hasHu)
            target.hu = read[i].values.hu;
    }
    return true;
}

QByteArray EncodeZcfContour(const CZCFJob& job, const CZCFPointListArray& lists)
{
    if (!job.m_pArchRecords || lists.m_nCount <= 0 || !lists.m_pLists)
        return {};
    // The count lives in the table's first record as a double. Writing the test as a negated range
    // also turns away NaN, which fails every comparison.
    const double n = job.m_pArchRecords[0].d[0];
    if (!(n >= 1.0 && n <= kZcfMaxArchRecords))
        return {};
    BinaryWriter out;
    out.WriteBytes(StatusFileHeader::Make(kZcfContourTitle));
    out.WriteDouble(n);
    // One more than N, because record 0 is the header: N = 300 writes 301 records. N therefore
    // appears twice, once ahead of the table and once at its start.
    const int records = static_cast<int>(n) + 1;
    for (int r = 0; r < records; ++r)
        for (double d : job.m_pArchRecords[r].d)
            out.WriteDouble(d);
    out.WriteInt32(lists.m_nCount);
    for (int l = 0; l < lists.m_nCount; ++l) {
        const CZCFPointList& list = lists.m_pLists[l];
        out.WriteInt32(list.m_nCount);
        for (int k = 0; k < list.m_nCount; ++k) {
            const ZCFPoint& p = list.m_pPoints[k];
            out.WriteFloat(p.x);
            out.WriteFloat(p.y);
            out.WriteFloat(p.z);
            out.WriteFloat(p.nx);
            out.WriteFloat(p.ny);
        }
    }
    return out.Take();
}

bool DecodeZcfContour(QByteArrayView bytes, CZCFJob& job, CZCFPointListArray& lists)
{
    if (!HasTitle(bytes, kZcfContourTitle, kZcfContourTitleChars))
        return false;
    BinaryReader in = AfterHeader(bytes);
    double n = 0.0;
    // NaN, infinity and large values must be refused before the conversion to int below, which is
    // undefined for values an int cannot hold.
    if (!in.ReadDouble(n) || !std::isfinite(n) || n < 1.0 || n >= kZcfMaxArchRecords + 1.0)
        return false;
    const int count = static_cast<int>(n);
    // With an image, the table needs one record per column. A job without an image accepts any N
    // in range.
    if (job.m_nPanoWidth > 0 && count != job.m_nPanoWidth)
        return false;
    // Checked before the table is allocated; 300 records and the header need 301 x 64 = 19,264
    // bytes.
    const qsizetype tableBytes = qsizetype(count + 1) * qsizetype(sizeof(ZCFArchRecord));
    if (in.Remaining() < tableBytes)
        return false;
    std::vector<ZCFArchRecord> table(static_cast<std::size_t>(count) + 1);
    for (ZCFArchRecord& r : table)
        for (double& d : r.d)
            in.ReadDouble(d);
    // The first record is the table's header and holds its record count: whoever writes the table back, or walks it,
    // goes by that count.
    if (!(table[0].d[0] == n))
        return false;
    const int levels = ZcfSurfaceLevels(job);
    std::int32_t listCount = 0;
    // The list count must equal the job's levels, so the vector below is sized from the job and
    // not from the file alone.
    if (!in.ReadInt32(listCount) || listCount != levels || levels < 1)
        return false;
    // Room for each list: N = 300 allows 299 points, and N = 1 allows only empty lists.
    const int reserve = count - 1;
    std::vector<std::vector<ZCFPoint>> points(static_cast<std::size_t>(levels));
    for (std::vector<ZCFPoint>& list : points) {
        std::int32_t k = 0;
        // Both limits are tested before the resize, so a wrong count cannot cause a large
        // allocation. A full list of 299 points needs 5,980 bytes.
        if (!in.ReadInt32(k) || k < 0 || k > reserve || in.Remaining() < qsizetype(k) * kPointBytes)
            return false;
        list.resize(static_cast<std::size_t>(k));
        for (ZCFPoint& p : list) {
            in.ReadFloat(p.x);
            in.ReadFloat(p.y);
            in.ReadFloat(p.z);
            in.ReadFloat(p.nx);
            in.ReadFloat(p.ny);
        }
    }
    if (!in.Ok())
        return false;

    // Everything checked: build the new table and lists aside, then take them.
    CZCFPointListArray built;
    if (!built.Allocate(reserve, levels))
        return false;
    // Each list was held to the reserve above, so appending stays within the room just requested.
    for (int l = 0; l < levels; ++l)
        for (const ZCFPoint& p : points[std::size_t(l)])
            built.m_pLists[l].Append(p);
    // The same spare room as the arch fitting gives its table.
    auto* records = new (std::nothrow) ZCFArchRecord[std::size_t(count) + 10];
    // The last point of failure: the job and the lists are still untouched here, and nothrow makes
    // a failed allocation an ordinary FALSE.
    if (!records)
        return false;
    std::copy(table.begin(), table.end(), records);
    // Pointers a caller kept into the old table are invalid from here on. The job's table must
    // come from new[] to match this delete[].
    delete[] job.m_pArchRecords;
    job.m_pArchRecords = records;
    // Swapping hands over the new lists without copying points and leaves the old ones in the
    // local object, which goes out of scope on return.
    std::swap(lists.m_pLists, built.m_pLists);
    std::swap(lists.m_nCount, built.m_nCount);
    return true;
}

} // namespace vx::preview
