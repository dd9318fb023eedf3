/*
 * Checks four binary status files (preview state, ray image, measurements, contours) by encoding
 * known data, comparing bytes at fixed offsets and decoding them again. FinishedJob and Surface
 * supply the data; Le, Title and PointBytes build expected bytes, and At picks fields out of the
 * encoded ones. Damaged files are mostly made by patching or cutting a good one. A decoder must
 * refuse them and leave its target as it was, so the targets are filled with marker values first.
 */
#include "screens/preview/model/ZcfStatusFiles.h"

#include "detection/zcf/ZCFPointList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

using namespace vx::preview;

namespace {

// Copies the host's own representation, so the bytes are little-endian on a little-endian machine.
// The type of the argument sets the field's width, which is why callers cast to std::int32_t or
// std::int16_t explicitly.
template <class T>
QByteArray Le(T v)
{
    QByteArray b(sizeof(T), '\0');
    std::memcpy(b.data(), &v, sizeof(T));
    return b;
}
// Pads with blanks to the 64 bytes that precede the data in each file. The text must not be longer
// than 64 characters, or the offsets after it no longer hold.
QByteArray Title(const char* text)
{
    QByteArray t(text);
    return t + QByteArray(64 - t.size(), ' ');
}
// Goes through memcpy because fields such as the one at 225 are not aligned for their type. The
// offset is not checked here, so tests assert the size of the array first.
template <class T>
T At(const QByteArray& b, int offset)
{
    T v{};
    std::memcpy(&v, b.constData() + offset, sizeof(T));
    return v;
}

// Has the same columns, rows and slices as FinishedJob; the preview decoder refuses a file whose
// job disagrees with it.
constexpr ZcfStudySize kStudy{64, 48, 30};

// A job of a finished run on the 64 x 48 x 30 study: 5 arch records, levels 3..6, a 5 x 4 image.
CZCFJob FinishedJob()
{
    CZCFJob job;
    job.m_nPanoMode = 1;
    job.m_nColumns = 64;
    job.m_nRows = 48;
    job.m_nSlices = 30;
    job.m_dVoxelSizeX = 0.5;
    job.m_dVoxelSizeY = 0.5;
    job.m_dSliceThickness = 1.0;
    job.m_sFillValue = -1000;
    job.m_nCenterX = 32;
    job.m_nCenterY = 38;
    job.m_nPanoWidth = 5;
    // Must equal the number of levels, both ends included: 6 - 3 + 1 = 4. The width of 5 set
    // before it must likewise equal N of the arch table.
    job.m_nPanoHeight = 4;
    job.m_nReferenceSlice = 5;
    job.m_sFirstLevel = 3;
    job.m_sJawBottom = 4;
    job.m_sJawTop = 6;
    // Addresses that must never reach a file.
    job.m_ppSlices = reinterpret_cast<std::int16_t**>(0x1234);
    job.m_pRotation = reinterpret_cast<CVolumeRotation*>(0x5678);
    return job;
}

// The arch table (N = 5) and four lists of up to 4 points of the job above.
struct Surface {
    // Records 0 to 5 are what the file stores; the rest of the 15 stay zero and must not add to
    // its size.
    std::vector<ZCFArchRecord> table = std::vector<ZCFArchRecord>(15);
    CZCFPointListArray lists;
    Surface()
    {
        // Record 0 carries the record count N as a double; the arch data itself starts at record
        // 1.
        table[0].d[0] = 5.0;
        // Each value names its own place, so a wrong offset shows at once: record 5, element 7
        // holds 5 * 10 + 7 = 57.
        for (int r = 1; r <= 5; ++r)
            for (int i = 0; i < 8; ++i)
                table[std::size_t(r)].d[i] = r * 10 + i;
        lists.Allocate(4, 4);
        // One list per level, with z = 3 + l running over levels 3 to 6. List 2 gets 3 points
        // instead of 4, which proves that each list is stored with its own count; the total is 15
        // points.
        for (int l = 0; l < 4; ++l)
            for (int k = 0; k < 4 - (l == 2 ? 1 : 0); ++k)
                lists.m_pLists[l].Append({float(k), float(l), float(3 + l), 0.5f, -0.5f});
    }
};

// Five floats, 20 bytes, in the order in which a contour file stores a point.
QByteArray PointBytes(const ZCFPoint& p)
{
    return Le(p.x) + Le(p.y) + Le(p.z) + Le(p.nx) + Le(p.ny);
}

} // namespace

// The size adds up as 64 title + 160 job record + 1 mode + 4 views of 40 + 2 flags = 387. A view
// is 12 bytes of mode, 4 of filter mode and 6 pairs of 16-bit values, 24 bytes.
TEST(ZcfStatusFiles, PreviewScreenFileIs387BytesWithEveryPointerSlotZero)
{
    ZcfPreviewState state;
    state.job = FinishedJob();
    state.zcfMode = 1;
    for (int i = 0; i < 4; ++i) {
        // Slot number, filter mode and the second value of each pair differ from view to view, so
        // views stored in the wrong order would be noticed.
        state.views[std::size_t(i)].mode = {1, 0, kZcfPreviewSlots[std::size_t(i)]};
        state.views[std::size_t(i)].filterMode = 2 + i;
        for (int p = 0; p < 6; ++p)
            state.views[std::size_t(i)].windowLevel.aPairs[std::size_t(p)] = {std::int16_t(1000 + p), std::int16_t(i)};
    }
    // The two flags get opposite values because they are neighbouring bytes, 385 and 386; equal
    // values would hide a swap.
    state.scanFieldRemoved = 1;
    state.mandible = 0;
    const QByteArray bytes = EncodeZcfPreviewStatus(state);
    ASSERT_EQ(bytes.size(), 387);
    EXPECT_EQ(bytes.first(64), Title("Lumora Preview Window ZCF Status File Version 1.0"));
    // The job record at 64.
    EXPECT_EQ(At<std::int32_t>(bytes, 64 + 0), 1);
    EXPECT_EQ(At<std::int32_t>(bytes, 64 + 8), 64);
    EXPECT_EQ(At<std::int32_t>(bytes, 64 + 12), 48);
    EXPECT_EQ(At<std::int32_t>(bytes, 64 + 16), 30);
    EXPECT_EQ(At<double>(bytes, 64 + 24), 0.5);
    EXPECT_EQ(At<double>(bytes, 64 + 40), 1.0);
    EXPECT_EQ(At<std::int16_t>(bytes, 64 + 48), -1000);
    EXPECT_EQ(At<std::int32_t>(bytes, 64 + 60), 32);
    EXPECT_EQ(At<std::int32_t>(bytes, 64 + 64), 38);
    // FinishedJob sets neither 340.0 nor the 6800 rays nor the 14.0 at 128, so these have to come
    // from CZCFJob itself or from the encoding.
    EXPECT_EQ(At<double>(bytes, 64 + 72), 340.0);
    EXPECT_EQ(At<std::int32_t>(bytes, 64 + 80), 6800);
    EXPECT_EQ(At<std::int32_t>(bytes, 64 + 120), 5);
    EXPECT_EQ(At<std::int32_t>(bytes, 64 + 124), 4);
    EXPECT_EQ(At<double>(bytes, 64 + 128), 14.0);
    EXPECT_EQ(At<std::int16_t>(bytes, 64 + 144), 3);
    EXPECT_EQ(At<std::int16_t>(bytes, 64 + 148), 6);
    // The job holds two non-null pointers at this point, yet these fields must read zero.
    for (int offset : {4, 52, 56, 104, 108, 112, 116, 136, 152, 156})
        EXPECT_EQ(At<std::int32_t>(bytes, 64 + offset), 0) << offset;
    EXPECT_EQ(At<std::uint8_t>(bytes, 224), 1);
    // Slot 46's record, then 28's...
    EXPECT_EQ(At<std::int32_t>(bytes, 225), 1);
    EXPECT_EQ(At<std::int32_t>(bytes, 225 + 8), 46);
    EXPECT_EQ(At<std::int32_t>(bytes, 225 + 12), 2);
    EXPECT_EQ(At<std::int16_t>(bytes, 225 + 16), 1000);
    EXPECT_EQ(At<std::int32_t>(bytes, 265 + 8), 28);
    EXPECT_EQ(At<std::int32_t>(bytes, 345 + 8), 26);
    EXPECT_EQ(At<std::uint8_t>(bytes, 385), 1);
    EXPECT_EQ(At<std::uint8_t>(bytes, 386), 0);

    // Read back over a fresh state; the reader keeps the state's own pointers.
    ZcfPreviewState read;
    // A marker address that is compared but not dereferenced. It must survive the decoding, just
    // as m_pRotation must stay null although the encoded job had one.
    read.job.m_ppSlices = reinterpret_cast<std::int16_t**>(0x99);
    ASSERT_TRUE(DecodeZcfPreviewStatus(bytes, kStudy, read));
    EXPECT_EQ(read.job.m_ppSlices, reinterpret_cast<std::int16_t**>(0x99));
    EXPECT_EQ(read.job.m_pRotation, nullptr);
    EXPECT_EQ(read.job.ToRecord(), state.job.ToRecord());
    EXPECT_EQ(read.zcfMode, 1);
    EXPECT_EQ(read.views[3].mode.nSlot, 26);
    EXPECT_EQ(read.views[1].filterMode, 3);
    EXPECT_EQ(read.mandible, 0);
    EXPECT_EQ(read.scanFieldRemoved, 1);

    // The title 4 bytes into the header is accepted.
    QByteArray shifted = bytes;
    // Four zero bytes plus 60 bytes of title are again 64, so the job record stays at 64. The text
    // has 49 characters, so the four bytes dropped at the end are blanks.
    shifted.replace(0, 64, QByteArray(4, '\0') + Title("Lumora Preview Window ZCF Status File Version 1.0").first(60));
    ZcfPreviewState again;
    EXPECT_TRUE(DecodeZcfPreviewStatus(shifted, kStudy, again));
}

TEST(ZcfStatusFiles, PreviewScreenFileNotFittingTheStudyIsRefusedWhole)
{
    ZcfPreviewState state;
    state.job = FinishedJob();
    state.zcfMode = 1;
    const QByteArray good = EncodeZcfPreviewStatus(state);
    // Offsets count from the start of the job record, hence the added 64. The value's type decides
    // how many bytes are replaced, so it must match the field or the file changes its length.
    const auto patched = [&](int offset, auto value) {
        QByteArray b = good;
        b.replace(64 + offset, int(sizeof(value)), Le(value));
        return b;
    };
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // Several cases sit one step past a limit: 31 slices for 30, 6801 rays for 6800, 5 image rows
    // for 4 levels, last level 31. Levels count from 1, so 0 is refused too. The cuts at 164 and
    // 300 bytes end inside the job record and inside the views.
    const Case cases[] = {
        {"cut record", good.first(64 + 100)},
        {"cut slots", good.first(300)},
        {"foreign title", Title("Lumora ZCF Statusfile Version 1.0") + good.mid(64)},
        {"columns not the study's", patched(8, std::int32_t(512))},
        {"slices not the study's", patched(16, std::int32_t(31))},
        {"no rays", patched(80, std::int32_t(0))},
        {"too many rays", patched(80, std::int32_t(6801))},
        {"huge rays", patched(80, std::numeric_limits<std::int32_t>::max())},
        {"image too wide", patched(120, std::int32_t(4096))},
        {"negative image", patched(120, std::int32_t(-5))},
        {"image higher than the levels", patched(124, std::int32_t(5))},
        {"last level beyond the slices", patched(148, std::int16_t(31))},
        {"first level 0", patched(144, std::int16_t(0))},
        {"levels reversed", patched(144, std::int16_t(7))},
        {"voxel size NaN", patched(24, std::numeric_limits<double>::quiet_NaN())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZcfPreviewState read;
        // Both markers must survive a refusal, so the decoder may not fill the state until the
        // whole file has passed.
        read.zcfMode = 7;
        read.job.m_nColumns = 3;
        EXPECT_FALSE(DecodeZcfPreviewStatus(c.bytes, kStudy, read));
        EXPECT_EQ(read.zcfMode, 7);
        EXPECT_EQ(read.job.m_nColumns, 3);
    }
    // Each dimension counts one more than its argument: 401 * 6801 * 88 = 239993688 bytes. A
    // negative argument gives -1 instead of a size.
    EXPECT_EQ(ZcfRayRecordBytes(400, 6800), std::int64_t(401) * 6801 * 88);
    EXPECT_EQ(ZcfRayRecordBytes(-1, 6800), -1);
}

TEST(ZcfStatusFiles, ImageFileByModeAndSizeComparedFirst)
{
    EXPECT_STREQ(ZcfImageFileName(1), "ZCFRad.bin");
    EXPECT_STREQ(ZcfImageFileName(0), "ZCFMip.bin");
    EXPECT_STREQ(ZcfImageFileName(2), "ZCFMip.bin");
    // Negative values, both ends of the 16-bit range and 300, which needs two bytes, would expose
    // a lost sign or swapped bytes.
    const std::int16_t samples[6] = {1, -2, 3, 300, -32768, 32767};
    const QByteArray bytes = EncodeZcfImage(samples, 3, 2);
    QByteArray expected = Title("Lumora ZCF Statusfile Version 1.0") + Le(std::int32_t(3)) + Le(std::int32_t(2));
    for (std::int16_t s : samples)
        expected += Le(s);
    EXPECT_EQ(bytes, expected);

    std::vector<std::int16_t> read{9};
    EXPECT_EQ(DecodeZcfImage(bytes, 3, 2, read), ZcfImageRead::Ok);
    EXPECT_EQ(read, std::vector<std::int16_t>(std::begin(samples), std::end(samples)));
    read = {9};
    // 2 x 3 has the same six samples as 3 x 2, so width and height must be compared one by one,
    // not by their product.
    EXPECT_EQ(DecodeZcfImage(bytes, 2, 3, read), ZcfImageRead::OtherSize);
    EXPECT_EQ(DecodeZcfImage(bytes.first(bytes.size() - 1), 3, 2, read), ZcfImageRead::Unreadable);
    // 70 bytes end inside the height field, which occupies bytes 68 to 71.
    EXPECT_EQ(DecodeZcfImage(bytes.first(70), 3, 2, read), ZcfImageRead::Unreadable);
    // A stored size of 2^31 - 1 squared is compared, never allocated.
    QByteArray huge = Title("Lumora ZCF Statusfile Version 1.0") + Le(std::numeric_limits<std::int32_t>::max())
                      + Le(std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(DecodeZcfImage(huge, 3, 2, read), ZcfImageRead::OtherSize);
    // Here the stored size equals the requested one, so the comparison passes and the missing
    // samples must be noticed instead. They would take about 9.2e18 bytes, far beyond what 32-bit
    // arithmetic can hold.
    EXPECT_EQ(DecodeZcfImage(huge, std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max(),
                             read),
              ZcfImageRead::Unreadable);
    EXPECT_EQ(read, std::vector<std::int16_t>{9});
}

TEST(ZcfStatusFiles, MeasurementsStoreAllTenRecordsOfAnyUsedSlot)
{
    ZcfMeasurements m{};
    // A count of 3 still makes the encoder write all ten records of 44 bytes; a count of 0 writes
    // none.
    m[46].distanceCount = 3;
    for (int r = 0; r < 10; ++r)
        m[46].distance[std::size_t(r)].fill(std::uint8_t(r + 1));
    m[26].huCount = 1;
    // Lies beyond the count of 1, in the last of the five HU records, so it reaches the file only
    // if the whole array is stored.
    m[26].hu[4].fill(0xAB);
    m[29].distanceCount = 5;   // not a slot of this file
    const QByteArray bytes = EncodeZcfMeas(m);
    // 46: 4 + 440 + 4; 27: 4 + 4; 26: 4 + 4 + 220; 28: 4 + 4.
    ASSERT_EQ(bytes.size(), 64 + 448 + 8 + 228 + 8);
    EXPECT_EQ(bytes.first(64), Title("Lumora ZCFMeas Statusfile Version 1.0"));
    EXPECT_EQ(At<std::int32_t>(bytes, 64), 3);
    EXPECT_EQ(At<std::uint8_t>(bytes, 68), 1);            // record 0 is stored too
    EXPECT_EQ(At<std::uint8_t>(bytes, 68 + 9 * 44), 10);  // and record 9
    EXPECT_EQ(At<std::int32_t>(bytes, 64 + 444), 0);      // 46's HU count
    EXPECT_EQ(At<std::int32_t>(bytes, 64 + 456), 0);      // 26's distance count
    EXPECT_EQ(At<std::int32_t>(bytes, 64 + 460), 1);      // 26's HU count
    EXPECT_EQ(At<std::uint8_t>(bytes, 64 + 464 + 4 * 44), 0xAB);

    ZcfMeasurements read{};
    // A leftover count that the file's 0 for slot 28 must overwrite.
    read[28].distanceCount = 2;
    ASSERT_TRUE(DecodeZcfMeas(bytes, read));
    EXPECT_EQ(read[46].distanceCount, 3);
    EXPECT_EQ(read[46].distance[9], m[46].distance[9]);
    EXPECT_EQ(read[26].hu[4], m[26].hu[4]);
    EXPECT_EQ(read[28].distanceCount, 0);
    EXPECT_EQ(read[29].distanceCount, 0);

    // Counts beyond a slot's room (10 distances, -1, 5 HU boxes) and cut files change nothing.
    const auto withCount = [&](int offset, std::int32_t v) {
        QByteArray b = bytes;
        b.replace(offset, 4, Le(v));
        return b;
    };
    for (const QByteArray& bad : {withCount(64, 10), withCount(64, -1), withCount(64 + 460, 5), bytes.first(64 + 100),
                                  bytes.first(bytes.size() - 1), Title("Lumora ZCFMeas Statusfile Version 2.0")}) {
        // The bad HU count belongs to slot 26, which follows slot 46 in the file. Slot 46 must
        // keep its 7 even though its own part was readable.
        ZcfMeasurements kept{};
        kept[46].distanceCount = 7;
        EXPECT_FALSE(DecodeZcfMeas(bad, kept));
        EXPECT_EQ(kept[46].distanceCount, 7);
    }
}

TEST(ZcfStatusFiles, ContourFileHoldsTheTableAndListsAndMustFitTheJob)
{
    Surface surface;
    CZCFJob job = FinishedJob();
    job.m_pArchRecords = surface.table.data();
    const QByteArray bytes = EncodeZcfContour(job, surface.lists);
    // Drops the vector's memory before the decoder puts its own table here, since that one is
    // released with delete[] below.
    job.m_pArchRecords = nullptr;
    // title, N, 6 records, L, then 4 lists of 4, 4, 3, 4 points.
    ASSERT_EQ(bytes.size(), 64 + 8 + 6 * 64 + 4 + 4 * 4 + 15 * 20);
    EXPECT_EQ(bytes.first(64), Title("Lumora ZCFContours Statusfile Version 1.0"));
    EXPECT_EQ(At<double>(bytes, 64), 5.0);
    EXPECT_EQ(At<double>(bytes, 72), 5.0);           // record 0 again
    EXPECT_EQ(At<double>(bytes, 72 + 64 * 5 + 56), 57.0);
    // The list section starts at 72 + 384 = 456 with the number of lists; each list is then its
    // count followed by its points.
    const int lists = 72 + 6 * 64;
    EXPECT_EQ(At<std::int32_t>(bytes, lists), 4);
    EXPECT_EQ(At<std::int32_t>(bytes, lists + 4), 4);
    EXPECT_EQ(bytes.mid(lists + 8, 20), PointBytes({0.0f, 0.0f, 3.0f, 0.5f, -0.5f}));

    CZCFPointListArray read;
    ASSERT_TRUE(DecodeZcfContour(bytes, job, read));
    ASSERT_NE(job.m_pArchRecords, nullptr);
    EXPECT_EQ(job.m_pArchRecords[3].d[2], 32.0);
    ASSERT_EQ(read.m_nCount, 4);
    // The file holds no capacity, so the decoder has to derive the room of 4 from the job or the
    // table.
    EXPECT_EQ(read.m_pLists[0].m_nCapacity, 4);
    EXPECT_EQ(read.m_pLists[2].m_nCount, 3);
    EXPECT_EQ(read.m_pLists[3].m_pPoints[3].x, 3.0f);
    // The decoded table belongs to the caller, who frees it as an array.
    delete[] job.m_pArchRecords;
    job.m_pArchRecords = nullptr;

    // A table of damaged files: nothing taken, nothing allocated from their counts.
    const auto withDouble = [&](double n) {
        QByteArray b = bytes;
        b.replace(64, 8, Le(n));
        return b;
    };
    const auto withInt = [&](int offset, std::int32_t v) {
        QByteArray b = bytes;
        b.replace(offset, 4, Le(v));
        return b;
    };
    QByteArray offset4 = bytes;
    offset4.replace(0, 64, QByteArray(4, '\0') + Title("Lumora ZCFContours Statusfile Version 1.0").first(60));
    struct Case {
        const char* what;
        QByteArray bytes;
        bool accepted;
    };
    // N is a double, so NaN, infinity and 1e300 must be refused before any conversion to an
    // integer, which would be undefined for them. An N of 4 is plausible by itself but contradicts
    // the image width of 5.
    const Case cases[] = {
        {"title at offset 4", offset4, true},
        {"N NaN", withDouble(std::numeric_limits<double>::quiet_NaN()), false},
        {"N infinite", withDouble(std::numeric_limits<double>::infinity()), false},
        {"N huge", withDouble(1e300), false},
        {"N 4096", withDouble(4096.0), false},
        {"N 0", withDouble(0.0), false},
        {"N negative", withDouble(-3.0), false},
        {"N not the image width", withDouble(4.0), false},
        {"list count not the levels", withInt(lists, 3), false},
        {"list over its room", withInt(lists + 4, 5), false},
        {"list count negative", withInt(lists + 4, -1), false},
        {"list count huge", withInt(lists + 4, std::numeric_limits<std::int32_t>::max()), false},
        {"cut in the table", bytes.first(72 + 200), false},
        {"cut in a point", bytes.first(bytes.size() - 3), false},
        {"foreign title", Title("Lumora ZCF Statusfile Version 1.0") + bytes.mid(64), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CZCFJob target = FinishedJob();
        // Allocated with new[] because the target may come back with a different table, and
        // whichever it holds is freed with delete[] at the end of the loop.
        ZCFArchRecord* kept = new ZCFArchRecord[3];
        kept[0].d[0] = 2.0;
        target.m_pArchRecords = kept;
        CZCFPointListArray keptLists;
        keptLists.Allocate(1, 1);
        EXPECT_EQ(DecodeZcfContour(c.bytes, target, keptLists), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(target.m_pArchRecords, kept);
            EXPECT_EQ(keptLists.m_nCount, 1);
        }
        delete[] target.m_pArchRecords;
    }

    // Nothing to store without a table or lists.
    CZCFPointListArray none;
    CZCFJob bare = FinishedJob();
    // The result is an empty array rather than a file with just a title; the second call has the
    // table but no lists.
    EXPECT_TRUE(EncodeZcfContour(bare, surface.lists).isEmpty());
    bare.m_pArchRecords = surface.table.data();
    EXPECT_TRUE(EncodeZcfContour(bare, none).isEmpty());
}
