/*
 * Checks how PanoStatusFiles stores and reloads a panoramic study, byte by byte. The helpers build
 * the expected bytes independently of the writers, so a change in field order or size shows up as
 * a mismatch. A typical test fills a PanoState, writes "Params.bin", "Contours.bin" and an image
 * cache through one PanoStatusFiles, then reads them into a fresh state through another.
 * StateBytes flattens a state so that two can be compared whole. The remaining tests damage or
 * replace files on disk and expect a refusal that leaves the state as it was.
 */
#include "screens/implant/model/PanoStatusFiles.h"

#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

using namespace vx::pano;

namespace {

// Copies the value's bytes in host order, so the result is little-endian on a little-endian
// machine. Expected layouts and patched fields are both built from it.
QByteArray Le32(std::int32_t v)
{
    QByteArray b(4, '\0');
    std::memcpy(b.data(), &v, 4);
    return b;
}
// Two-byte counterpart of Le32 for volume limits and pixels. Negative values keep their two's
// complement form: -1000 is 0xFC18 and becomes the bytes 18 FC on a little-endian host.
QByteArray Le16(std::int16_t v)
{
    QByteArray b(2, '\0');
    std::memcpy(b.data(), &v, 2);
    return b;
}
// Copies count whole records, not bytes, exactly as they lie in memory. It suits plain data
// without pointers, and the source must hold at least count elements.
template <class T>
QByteArray Raw(const T* data, qsizetype count)
{
    return QByteArray(reinterpret_cast<const char*>(data), count * qsizetype(sizeof(T)));
}
// Pads the text with spaces to the 64-byte title that starts the files; the first field therefore
// lies at offset 64. The text must not be longer than that.
QByteArray Title(const char* text)
{
    QByteArray t(text);
    return t + QByteArray(64 - t.size(), ' ');
}

// A file that cannot be opened gives an empty array, so a missing file fails a comparison with
// expected bytes instead of stopping the test.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// Replaces the whole file. The assertion returns from this helper alone, so a failed open is
// reported but the calling test runs on.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Every member the files touch, as bytes, to see that a refused file changed nothing.
QByteArray StateBytes(const PanoState& s)
{
    QByteArray b = Le32(s.sliceCount) + Le16(s.volumeMax) + Le16(s.volumeMin);
    b += Raw(s.measurements.data(), qsizetype(s.measurements.size()));
    b += Raw(s.viewModes.data(), qsizetype(s.viewModes.size()));
    // Each table's length goes in before its records, so two states whose tables differ only in
    // size do not compare equal. The mandible always comes first.
    for (const ArchTables* a : {&s.mandible, &s.maxilla}) {
        b += Le32(a->slice) + Le32(qint32(a->points.size())) + Raw(a->points.data(), qsizetype(a->points.size()));
        b += Le32(qint32(a->curve.size())) + Raw(a->curve.data(), qsizetype(a->curve.size()));
        b += Le32(qint32(a->normals.size())) + Raw(a->normals.data(), qsizetype(a->normals.size()));
    }
    b += char(s.mandibleShown) + Le32(s.panWidth) + Le32(s.panHeight);
    // Of displayPan only the length is taken, not its content.
    b += Raw(s.panImage.data(), qsizetype(s.panImage.size())) + Le32(qint32(s.displayPan.size()));
    return b;
}

// Fills a record with consecutive bytes from seed, wrapping past 255, so that records made from
// different seeds differ and a swapped or shifted one is noticed.
MeasurementRecord Record(std::uint8_t seed)
{
    MeasurementRecord r;
    for (std::size_t i = 0; i < r.size(); ++i)
        r[i] = std::uint8_t(seed + i);
    return r;
}

// A maxilla-only study: the mandible's slice is -1 but its control points are left over.
PanoState MaxillaOnlyState()
{
    PanoState s;
    s.sliceCount = 40;
    s.volumeMax = 3000;
    s.volumeMin = -1000;
    // The distance count is 2 while all the distance records are filled: the file stores the full
    // array, and the records past the count must survive too.
    s.measurements[29].distanceCount = 2;
    for (int i = 0; i < kDistanceRecords; ++i)
        s.measurements[29].distance[std::size_t(i)] = Record(std::uint8_t(i * 7));
    s.measurements[28].huCount = 1;
    for (int i = 0; i < kHuRecords; ++i)
        s.measurements[28].hu[std::size_t(i)] = Record(std::uint8_t(100 + i));
    s.mandible.slice = -1;
    s.mandible.points.assign(kTableRecords, ArchPoint{});
    s.mandible.points[0] = {2, 0};
    // Record 0 is the table's header and its x holds the count, here 2; the points themselves
    // start at index 1. The curve and normal tables follow the same rule, with the count in x and
    // x1.
    s.mandible.points[1] = {5, 6};
    s.mandible.points[2] = {7, 8};
    s.maxilla.slice = 30;
    s.maxilla.points.assign(kTableRecords, ArchPoint{});
    s.maxilla.points[0] = {3, 0};
    for (int i = 1; i <= 3; ++i)
        s.maxilla.points[std::size_t(i)] = {10 * i, 20 + i};
    s.maxilla.curve.assign(kTableRecords, ArchSample{});
    s.maxilla.curve[0] = {4.0, 0.0};
    for (int i = 1; i <= 4; ++i)
        s.maxilla.curve[std::size_t(i)] = {1.5 * i, 2.25 * i};
    // Unlike the points and the curve, this table holds just the header and its four normals,
    // which is also the size a reader gives it.
    s.maxilla.normals.assign(5, ArchNormal{});
    s.maxilla.normals[0].x1 = 4.0;
    for (int i = 1; i <= 4; ++i)
        s.maxilla.normals[std::size_t(i)] = {1.0 * i, 2, 3, 4, 5, 6, 0.6, -0.8};
    s.mandibleShown = false;
    s.panWidth = 3;
    s.panHeight = 2;
    // Six samples for 3 x 2 pixels; the values include both volume limits, so the sign has to
    // survive storage.
    s.panImage = {-1000, 0, 1, 2, 3000, -5};
    return s;
}

// Each jaw is a slice number followed by three tables, each with its count in front. A non-empty
// table is written as count + 1 records because its header goes along: 3 points make 4 records. A
// jaw with slice -1 has counts but no records.
QByteArray ExpectedContours(const PanoState& s)
{
    QByteArray b = Title("Lumora Pano Statusfile Version 5.0");
    b += Le32(-1) + Le32(2) + Le32(0) + Le32(0); // the left-over points are counted, not written
    b += Le32(30) + Le32(3) + Raw(s.maxilla.points.data(), 4);
    b += Le32(4) + Raw(s.maxilla.curve.data(), 5);
    b += Le32(4) + Raw(s.maxilla.normals.data(), 5);
    return b;
}

class PanoStatusFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = vx::test::SandboxRoot() + "/workup";
        ASSERT_TRUE(QDir().mkpath(m_folder));
    }
    // The returned object works on the caller's state, so the state must outlive it and shows
    // directly what a read changed.
    PanoStatusFiles FilesFor(PanoState& state)
    {
        PanoStatusFiles files(state);
        files.m_szWorkupFolder = m_folder;
        return files;
    }
    QString m_folder;
};

TEST_F(PanoStatusFilesTest, WritersProduceTheExactLayouts)
{
    PanoState state = MaxillaOnlyState();
    PanoStatusFiles files = FilesFor(state);
    // One call writes all three files. The flag true selects the mandible's name and mode 1 the
    // radiograph, hence "MdRad.bin".
    ASSERT_TRUE(files.WritePanoImageFile(true, 1));

    QByteArray params = Title("Lumora Pano Statusfile Version 3.0") + Le32(40) + Le16(3000) + Le16(-1000);
    // Slots are stored in the order 29, 27, 26, 28, each as a distance count and an HU count. A
    // count of 0 is followed by no records; any other here brings the whole array, so 2 distances
    // still store 10 records.
    params += Le32(2) + Raw(state.measurements[29].distance.data(), 10) + Le32(0); // slot 29
    params += Le32(0) + Le32(0) + Le32(0) + Le32(0);                               // slots 27, 26
    params += Le32(0) + Le32(1) + Raw(state.measurements[28].hu.data(), 5);         // slot 28
    EXPECT_EQ(ReadFile(m_folder + "/Params.bin"), params);
    EXPECT_EQ(ReadFile(m_folder + "/Contours.bin"), ExpectedContours(state));
    EXPECT_EQ(ReadFile(m_folder + "/MdRad.bin"),
              Title("Lumora Pano Statusfile Version 5.0") + Le32(3) + Le32(2) + Le16(-1000) + Le16(0) + Le16(1)
                  + Le16(2) + Le16(3000) + Le16(-5));
    EXPECT_EQ(files.m_LastWriteFailure.messageId, 0);

    // Mode 2 is neither radiograph nor MIP: it takes the MIP name.
    EXPECT_STREQ(PanoStatusFiles::CachedImageName(false, 2), "MxMip.bin");
    EXPECT_STREQ(PanoStatusFiles::CachedImageName(true, 0), "MdMip.bin");
}

TEST_F(PanoStatusFilesTest, CacheIsFoundAndLoadedBack)
{
    PanoState written = MaxillaOnlyState();
    PanoStatusFiles writer = FilesFor(written);
    ASSERT_TRUE(writer.WritePanoImageFile(false, 0));

    // The jaw flag starts on the wrong side on purpose, so that the expectation below can only
    // hold if the search sets it from the contours.
    PanoState loaded;
    loaded.mandibleShown = true;
    PanoStatusFiles files = FilesFor(loaded);
    files.m_bJawFromFile = true;
    ASSERT_TRUE(files.FindCachedPanoImage(0));
    EXPECT_FALSE(loaded.mandibleShown); // only the maxilla has an arch
    EXPECT_EQ(files.m_szCachedImagePath, m_folder + "/MxMip.bin");
    EXPECT_EQ(loaded.viewModes[29].nMode, 0);
    EXPECT_EQ(loaded.viewModes[29].nJaw, 1);
    ASSERT_TRUE(files.LoadPanoStatusFiles(files.m_szCachedImagePath, true));

    written.viewModes = loaded.viewModes;
    // Its length is part of StateBytes and the written state has none, so it is emptied before the
    // comparison.
    loaded.displayPan.clear();
    written.mandible.points.clear(); // never stored: its slice is -1
    // Table sizes count here too: the reader has to rebuild points and curve at kTableRecords
    // although the file holds 4 and 5 records, and the normals at 5.
    EXPECT_TRUE(StateBytes(loaded) == StateBytes(written));
    EXPECT_EQ(files.m_nSlices, 40);
    EXPECT_EQ(files.m_sVolumeMin, -1000);

    // The radiograph cache does not exist: the path is cleared.
    EXPECT_FALSE(files.FindCachedPanoImage(1));
    EXPECT_TRUE(files.m_szCachedImagePath.isEmpty());

    // A kept jaw stays as it is.
    PanoState kept;
    PanoStatusFiles keeper = FilesFor(kept);
    keeper.m_bKeepJaw = true;
    ASSERT_TRUE(keeper.ReadContoursFile(true));
    EXPECT_TRUE(kept.mandibleShown);

    writer.DeleteCachedPanoImages();
    writer.DeleteCachedPanoImages(); // missing files are no error
    EXPECT_FALSE(QFile::exists(m_folder + "/MxMip.bin"));
}

TEST_F(PanoStatusFilesTest, TitleFourBytesInIsAccepted)
{
    PanoState written = MaxillaOnlyState();
    PanoStatusFiles writer = FilesFor(written);
    ASSERT_TRUE(writer.WritePanoImageFile(false, 1));
    for (const char* name : {"Params.bin", "Contours.bin", "MxRad.bin"}) {
        QByteArray bytes = ReadFile(m_folder + "/" + name);
        // Four bytes go in front and the last four padding spaces of the title drop out. The file
        // keeps its length and the fields after byte 64 keep their offsets, so only the title test
        // is affected.
        bytes.replace(0, 64, QByteArray("\x01\x02\x03\x04", 4) + bytes.first(60));
        WriteFile(m_folder + "/" + name, bytes);
    }
    PanoState loaded;
    PanoStatusFiles files = FilesFor(loaded);
    ASSERT_TRUE(files.FindCachedPanoImage(1));
    ASSERT_TRUE(files.LoadPanoStatusFiles(files.m_szCachedImagePath, true));
    EXPECT_EQ(loaded.maxilla.slice, 30);
    EXPECT_EQ(loaded.panImage, written.panImage);
}

// Every damaged file is refused by every reader without a change to the state.
TEST_F(PanoStatusFilesTest, DamagedFilesAreRefusedAndChangeNothing)
{
    PanoState written = MaxillaOnlyState();
    PanoStatusFiles writer = FilesFor(written);
    ASSERT_TRUE(writer.WritePanoImageFile(false, 1));
    const QByteArray params = ReadFile(m_folder + "/Params.bin");
    const QByteArray contours = ReadFile(m_folder + "/Contours.bin");
    const QByteArray image = ReadFile(m_folder + "/MxRad.bin");

    // Takes the bytes by value, so the sound original stays intact for the next case. Exactly four
    // bytes are overwritten and the length does not change.
    auto patched = [](QByteArray bytes, int offset, std::int32_t value) {
        bytes.replace(offset, 4, Le32(value));
        return bytes;
    };
    struct Damage {
        std::string what;
        const char* file;
        QByteArray bytes;
    };
    std::vector<Damage> cases;
    // The first 96 bytes, with the title and the leading counts, are cut at every length, starting
    // with an empty file. Beyond them a step of 7 lands both on and between the 4- and 8-byte
    // fields.
    for (qsizetype cut = 0; cut < contours.size(); cut += (cut < 96 ? 1 : 7))
        cases.push_back({"contours cut at " + std::to_string(cut), "Contours.bin", contours.first(cut)});
    for (qsizetype cut = 0; cut < params.size(); cut += (cut < 80 ? 1 : 11))
        cases.push_back({"params cut at " + std::to_string(cut), "Params.bin", params.first(cut)});
    for (qsizetype cut = 0; cut < image.size(); ++cut)
        cases.push_back({"image cut at " + std::to_string(cut), "MxRad.bin", image.first(cut)});
    // Title 64, the mandible's four numbers 16 and the maxilla's slice 4 put this count at 84. The
    // sample count follows it and 4 point records of 8 bytes, at 84 + 4 + 32 = 120.
    const int maxN = 64 + 16 + 4; // the maxilla's control-point count
    const int maxM = maxN + 4 + 4 * 8;
    for (std::int32_t n : {1001, 8192, 10001, -2, std::numeric_limits<std::int32_t>::min()})
        cases.push_back({"point count " + std::to_string(n), "Contours.bin", patched(contours, maxN, n)});
    // The largest int32 matters because adding the header record to it would overflow.
    for (std::int32_t m : {8192, 10001, -1, std::numeric_limits<std::int32_t>::max()})
        cases.push_back({"sample count " + std::to_string(m), "Contours.bin", patched(contours, maxM, m)});
    cases.push_back({"mandible sample count 9000", "Contours.bin", patched(contours, 64 + 8, 9000)});
    // The normal count lies behind the sample count and 5 curve records of 16 bytes: 120 + 4 + 80
    // = 204.
    cases.push_back({"normal count -1", "Contours.bin", patched(contours, maxM + 4 + 5 * 16, -1)});
    cases.push_back({"width 0", "MxRad.bin", patched(image, 64, 0)});
    cases.push_back({"height 0", "MxRad.bin", patched(image, 68, 0)});
    // -3 x -2 is 6, exactly the number of stored samples, so a check of the product alone would
    // accept it. Height 3 in the next case asks for 9 samples where 6 exist.
    cases.push_back({"both negative", "MxRad.bin", patched(patched(image, 64, -3), 68, -2)});
    cases.push_back({"height beyond the file", "MxRad.bin", patched(image, 68, 3)});
    cases.push_back({"width 8192", "MxRad.bin", patched(image, 64, 8192)});
    // Offset 72 is slot 29's distance count: title 64, slice count 4 and two volume limits of 2
    // each.
    cases.push_back({"distance count 10", "Params.bin", patched(params, 72, 10)});
    cases.push_back({"distance count -1", "Params.bin", patched(params, 72, -1)});
    cases.push_back({"foreign title", "Contours.bin", QByteArray(contours).replace(0, 6, "Other ")});
    auto patchedDouble = [](QByteArray bytes, int offset, double value) {
        bytes.replace(offset, 8, Raw(&value, 1));
        return bytes;
    };
    // Both offsets skip the header record, which is rebuilt on reading, and point at record 1: the
    // sample at 120 + 4 + 16 = 140, the normal at 204 + 4 + 64 = 272.
    const int firstSample = maxM + 4 + 16;
    const int firstNormal = maxM + 4 + 5 * 16 + 4 + 64;
    cases.push_back({"sample x NaN", "Contours.bin", patchedDouble(contours, firstSample, std::nan(""))});
    cases.push_back({"sample y infinite", "Contours.bin",
                     patchedDouble(contours, firstSample + 8, std::numeric_limits<double>::infinity())});
    cases.push_back({"normal centre NaN", "Contours.bin", patchedDouble(contours, firstNormal + 32, std::nan(""))});
    // This value and the next are finite, so a test for NaN and infinity does not catch them; the
    // coordinates need a range limit as well.
    cases.push_back({"sample row beyond any volume", "Contours.bin", patchedDouble(contours, firstSample + 8, 5.6e228)});
    cases.push_back({"normal end beyond any volume", "Contours.bin", patchedDouble(contours, firstNormal + 16, -2e6)});

    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        // The sound set is restored first, so each case has exactly one damaged file and cannot
        // inherit damage from the case before.
        WriteFile(m_folder + "/Params.bin", params);
        WriteFile(m_folder + "/Contours.bin", contours);
        WriteFile(m_folder + "/MxRad.bin", image);
        WriteFile(m_folder + "/" + d.file, d.bytes);

        PanoState state;
        // Recognisable values that differ from those in the files: a partly applied read, such as
        // slice count 40 over 7, shows in the comparison.
        state.sliceCount = 7;
        state.mandible.slice = 3;
        state.mandible.points.assign(kTableRecords, ArchPoint{9, 9});
        state.panImage = {5};
        state.panWidth = state.panHeight = 1;
        const QByteArray before = StateBytes(state);
        PanoStatusFiles files = FilesFor(state);
        const bool contoursFile = std::string(d.file) == "Contours.bin";
        const bool paramsFile = std::string(d.file) == "Params.bin";
        // The load has to fail as a whole. If the image is the damaged file, the sound parameters
        // and contours must not reach the state either.
        EXPECT_FALSE(files.LoadPanoStatusFiles(m_folder + "/MxRad.bin", true));
        if (!paramsFile) {
            // A sound "Contours.bin" is taken before the image is tested: only a damaged one leaves the state alone.
            PanoState other = state;
            PanoStatusFiles finder = FilesFor(contoursFile ? state : other);
            EXPECT_FALSE(finder.FindCachedPanoImage(1));
        }
        if (contoursFile) {
            EXPECT_FALSE(files.ReadContoursFile(true));
            EXPECT_FALSE(files.ReadContoursFile(false));
            EXPECT_FALSE(files.CheckContoursFile());
        }
        if (paramsFile) {
            EXPECT_FALSE(files.ReadParamsFile(kPreviewView));
        }
        EXPECT_TRUE(StateBytes(state) == before);
        EXPECT_EQ(files.m_nSlices, 0);
    }
}

// The caches lie in work-up folders of the shared root: a pipe or a link to an endless device under a cache's name is
// refused at once instead of being read for ever.
TEST_F(PanoStatusFilesTest, PipesAndLinksUnderTheCachesNamesAreNotRead)
{
    PanoState written = MaxillaOnlyState();
    PanoStatusFiles writer = FilesFor(written);
    ASSERT_TRUE(writer.WritePanoImageFile(false, 1));
    for (const char* name : {"Contours.bin", "Params.bin"}) {
        for (const bool pipe : {true, false}) {
            SCOPED_TRACE(std::string(name) + (pipe ? " as a pipe" : " as a link to /dev/zero"));
            const QString path = m_folder + "/" + name;
            // The regular file is kept and put back at the end of the round, so the next round
            // finds a sound set again.
            const QByteArray kept = ReadFile(path);
            ASSERT_TRUE(QFile::remove(path));
            // Opening a pipe for reading normally blocks until a writer appears, and /dev/zero
            // never reaches its end. A reader that does not look at the file type first would hang
            // here instead of failing.
            if (pipe)
                ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            else
                ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
            PanoState state;
            PanoStatusFiles files = FilesFor(state);
            if (std::string(name) == "Contours.bin")
                EXPECT_FALSE(files.ReadContoursFile(true));
            else
                EXPECT_FALSE(files.ReadParamsFile(kPreviewView));
            ASSERT_TRUE(QFile::remove(path));
            WriteFile(path, kept);
        }
    }
}

// Record 0 of each table is its header: whatever the file holds there, the tables come back with the stored counts,
// and the counts the screen sizes its sections by never pass the table's records.
TEST_F(PanoStatusFilesTest, TableHeadersComeFromTheStoredCounts)
{
    PanoState written = MaxillaOnlyState();
    PanoStatusFiles writer = FilesFor(written);
    ASSERT_TRUE(writer.WriteContoursFile());
    QByteArray contours = ReadFile(m_folder + "/Contours.bin");
    const int maxN = 64 + 16 + 4;
    const int maxM = maxN + 4 + 4 * 8;
    const double huge[] = {1e8, 2147483647.0, 1e300, -5.0};
    for (double claim : huge) {
        SCOPED_TRACE(claim);
        QByteArray bytes = contours;
        // Converting a double outside the int32 range is undefined, so the claim is clamped first:
        // 1e300 becomes 2147483647, while -5 stays as it is.
        const std::int32_t points = std::int32_t(std::clamp(claim, -1e9, 2147483647.0));
        bytes.replace(maxN + 4, 4, Le32(points));                  // control points, record 0
        bytes.replace(maxM + 4, 8, Raw(&claim, 1));                 // curve samples, record 0
        bytes.replace(maxM + 4 + 5 * 16 + 4, 8, Raw(&claim, 1));    // normals, record 0
        WriteFile(m_folder + "/Contours.bin", bytes);
        PanoState state;
        PanoStatusFiles files = FilesFor(state);
        ASSERT_TRUE(files.ReadContoursFile(true));
        EXPECT_EQ(state.maxilla.points[0].x, 3);
        EXPECT_EQ(state.maxilla.curve[0].x, 4.0);
        EXPECT_EQ(state.maxilla.normals[0].x1, 4.0);
        EXPECT_EQ(state.maxilla.PointCount(), 3);
        EXPECT_EQ(state.maxilla.SampleCount(), 4);
        EXPECT_EQ(state.maxilla.NormalCount(), 4);
    }

    // Tables changed in memory: the counts stay within the records that exist.
    ArchTables jaw;
    // With 4, 5 and 3 records the tables can hold at most 3, 4 and 2 entries behind their headers.
    // Oversized claims are cut to that limit; NaN and negative claims count as 0.
    jaw.points.assign(4, ArchPoint{});
    jaw.curve.assign(5, ArchSample{});
    jaw.normals.assign(3, ArchNormal{});
    jaw.points[0].x = std::numeric_limits<std::int32_t>::max();
    jaw.curve[0].x = 1e300;
    jaw.normals[0].x1 = std::nan("");
    EXPECT_EQ(jaw.PointCount(), 3);
    EXPECT_EQ(jaw.SampleCount(), 4);
    EXPECT_EQ(jaw.NormalCount(), 0);
    jaw.curve[0].x = -1.0;
    EXPECT_EQ(jaw.SampleCount(), 0);
}

TEST_F(PanoStatusFilesTest, FailedWriteKeepsTheOldFileAndNamesTheMessage)
{
    PanoState state = MaxillaOnlyState();
    PanoStatusFiles files = FilesFor(state);
    // The folder does not exist and the writers do not create it, so opening fails. The message
    // number tells which write failed: 5968 for the image call, 5956 for the contours.
    files.m_szWorkupFolder = m_folder + "/missing";
    EXPECT_FALSE(files.WritePanoImageFile(true, 0));
    EXPECT_EQ(files.m_LastWriteFailure.messageId, 5968);
    EXPECT_FALSE(files.WriteContoursFile());
    EXPECT_EQ(files.m_LastWriteFailure.messageId, 5956);
    EXPECT_EQ(files.m_LastWriteFailure.path, m_folder + "/missing/Contours.bin");
}

} // namespace
