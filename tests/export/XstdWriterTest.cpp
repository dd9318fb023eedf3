// The XSTD volume writer: the fixed part of the file byte for byte against the layout's tables, the end patches, the
// names it chooses, the slice turn and 12-bit scaling, failed and cancelled saves leaving nothing, the save of the
// reconstructed-CT object, and the round trip through the reader with its refusals of damaged files.
#include "core/DataPatient.h"
#include "core/DataReconCT.h"
#include "core/DataSystem.h"
#include "core/ExceptionEx.h"
#include "export/formats/XSTDWriter.h"
#include "export/formats/XstdFile.h"
#include "tests/export/ExportTestSupport.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace {

// Builds a fixed reconstructed volume in memory, saves it with CXSTDWriter into a sandbox folder
// and compares the outcome with bytes, names and return codes written out by hand. MakeVolume
// fills a Volume, and Ramp gives it a varying pattern. ChunkHeader and ExpectedHeaderBlock rebuild
// the fixed part without the writer, so their literals must change together with MakeVolume's. The
// later tests pass the saved file, whole or damaged, to the reader. The writer factory and the
// slice fault are process-wide pointers, which the reset hook registered here sets back to null.
const bool kHooks = [] {
    // ReconstructedVolumeSaveWritesTheFile registers a factory and does not take it back, so this
    // callback has to drop it. A fault pointer left set would likewise make saves in later tests
    // fail.
    vx::test::AddResetHook([] {
        SetXSTDWriterFactory(nullptr);
        g_pfnXstdSliceFaultForTest = nullptr;
    });
    // Returning a value lets the registration run as the initialiser of a namespace constant, so
    // no test has to call it.
    return true;
}();

// mkpath makes missing parents too, so names with a slash such as "names/0" give nested folders,
// and an existing folder is no error.
QString Folder(const QString& name = QStringLiteral("xstd"))
{
    const QString folder = vx::test::SandboxRoot() + u'/' + name;
    QDir().mkpath(folder);
    return folder;
}

// The CT object is given the address of the patient beside it, so the three live in one heap
// object that is never copied. Members are destroyed in reverse order, which ends the CT object
// before the patient it was given.
struct Volume {
    CDataPatient patient;
    CDataSystem system;
    CDataReconCT ct;
};

// A fixed reconstructed volume of `slices` slices of `columns` x `rows`; sample(slice, row, column) gives the samples.
template <class Sample>
std::unique_ptr<Volume> MakeVolume(int columns, int rows, int slices, const QString& folder, Sample sample)
{
    auto v = std::make_unique<Volume>();
    v->patient.m_strPatientID = QStringLiteral("P-17");
    // The order is given, middle, family name; the header texts and the file name put the family
    // name first.
    v->patient.m_PatientName.m_SingleByte.SetNames(QStringLiteral("Anna"), QStringLiteral("Maria"),
                                                   QStringLiteral("Jonsdottir"));
    v->patient.m_PatientName.SetCharacterSet(QStringLiteral("ISO_IR 100"));
    v->patient.m_RefPhysicianName.m_SingleByte.SetNames(QStringLiteral("Greg"), QStringLiteral("M"),
                                                        QStringLiteral("House"));
    v->patient.m_strAccessionNumber = QStringLiteral("4711A");
    v->patient.m_strSex = QStringLiteral("F");
    // A leap day, expected back month first as 02/29/1980.
    v->patient.m_dtBirthDate.SetDate(1980, 2, 29);
    v->system.m_strImageRoot = folder;
    // The last letter lies outside ASCII and must come out as the single byte C5 of code page
    // 1252, not as a two-byte UTF-8 sequence.
    v->system.m_strInstitutionName = QStringLiteral("Fjord Clinic \u00c5");
    v->system.m_strSoftwareVersions = QStringLiteral("1.2.3");
    v->system.m_strDeviceSerialNumber = QStringLiteral("00123");
    v->system.m_strUserName = QStringLiteral("op1");
    v->system.m_nOutputFormat = 1;
    // Called once patient and system are filled. The fixed study ID and acquisition time are
    // assigned after it, so nothing it sets can replace them. A test that changes the system or
    // the patient later hands it over again with SetSystem or SetPatient.
    v->ct.PrepareIdentifiers(&v->patient, v->system);
    v->ct.m_strStudyID = QStringLiteral("7.3.12");
    // Single-digit month, day and time parts show the zero padding: 03/05/2024 and 08:09:10.
    v->ct.m_dtAcquisition = COleDateTime(2024, 3, 5, 8, 9, 10);
    v->ct.m_dExposureTime = 11.5;
    v->ct.m_nKVP = 90;
    v->ct.m_nTubeCurrent = 8;
    v->ct.m_dSliceThickness = 0.3;
    v->ct.m_dPixelSpacing[0] = 0.25;
    v->ct.m_dImagerPixelSpacing[0] = 0.127;
    v->ct.m_strSeriesDescription = QStringLiteral("Head");
    v->ct.m_strModelName = QStringLiteral("Vexa 9");
    v->ct.m_nWindowCenter = 400;
    v->ct.m_nWindowWidth = 2000;
    v->ct.m_Frames.m_nFrameWidth = columns;
    v->ct.m_Frames.m_nFrameHeight = rows;
    for (int k = 0; k < slices; ++k) {
        // Samples are stored row by row, so row r, column c is at r * columns + c. The array is
        // handed to m_Frames with Add and is not freed here.
        short* frame = new short[static_cast<std::size_t>(columns) * rows];
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                frame[r * columns + c] = static_cast<short>(sample(k, r, c));
        v->ct.m_Frames.Add(frame);
    }
    return v;
}

// Steps of 97 per column, 53 per row and 301 per slice differ, so swapped axes or slices change
// the samples. The first sample is -1100, below the -1024 that scales to 0, so the lower clamp is
// met as well; the largest volume used here peaks at 3800, far from the upper one.
std::unique_ptr<Volume> Ramp(int columns, int rows, int slices, const QString& folder)
{
    return MakeVolume(columns, rows, slices, folder,
                      [](int k, int r, int c) { return c * 97 + r * 53 + k * 301 - 1100; });
}

// Hidden and system files are listed too, so a leftover under a dot name cannot go unnoticed.
// Subfolders are not listed.
QStringList FilesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// Little-endian fields of the expected bytes.
struct Bytes {
    QByteArray b;
    // Starts as zeros, so each byte that no Put or Text sets is expected to be zero in the file,
    // gaps and unused text widths included.
    explicit Bytes(int size) : b(size, '\0') {}
    template <class T>
    void Put(int at, T v) { std::memcpy(b.data() + at, &v, sizeof v); }
    // Copies without the terminating zero; neither this nor Put checks bounds, so the offset plus
    // the length must stay inside the size given to the constructor.
    void Text(int at, const char* text) { std::memcpy(b.data() + at, text, std::strlen(text)); }
};

// `length` counts the chunk with its own 64 header bytes, and `position` is the chunk's offset in
// the file. PATI, for example, holds a block of 4096 bytes, so its length is 4160, and the chunk
// after it starts at 64 + 4160 = 4224.
QByteArray ChunkHeader(const char* tag, int index, int length, int position, int field20, int field24)
{
    Bytes c(64);
    c.Text(0, tag);
    c.Put<std::int32_t>(4, index);
    c.Put<std::int32_t>(8, length);
    c.Put<std::int32_t>(12, 64);
    // The stored value is the chunk's offset plus 65: 65 for the first chunk and 129 for PATI at
    // 64.
    c.Put<std::int32_t>(16, position + 65);
    c.Put<std::int32_t>(20, field20);
    c.Put<std::int32_t>(24, field24);
    return c.b;
}

// The header block of the fixed volume, field by field from the layout's table (texts in code page 1252).
QByteArray ExpectedHeaderBlock(int fileLength, float percent, const QString& folder)
{
    // Offsets here are relative to the block, which starts at 128 in the file, after two chunk
    // headers of 64 bytes. The file length at 5 is therefore at 133 in the file, and the
    // percentage at 235 is at 363.
    Bytes h(4096);
    h.Text(0, "XORAN");
    h.Put<std::int32_t>(5, fileLength);
    h.Put<std::int32_t>(21, 12);
    h.Put<std::int16_t>(25, 4);
    h.Text(27, "03/05/2024");
    h.Text(37, "08:09:10");
    h.Put<double>(45, 332.0);
    h.Put<double>(53, 692.0);
    // Ten consecutive integers from 65 to 104. The first is the slice count and the second the
    // rows; ReaderRefusesDamagedFiles patches these two.
    const std::int32_t ints[] = {2, 16, 16, 2, 8, 8, 9, 9, 0, 1};
    for (int i = 0; i < 10; ++i)
        h.Put<std::int32_t>(65 + 4 * i, ints[i]);
    h.Put<double>(105, 0.3);
    h.Put<double>(113, 0.25);
    h.Put<double>(121, 0.127);
    h.Put<double>(129, 0.127);
    h.Put<double>(161, 1.0);
    h.Put<std::int32_t>(177, 4096);
    h.Put<std::int32_t>(181, 4096);
    h.Put<double>(185, 0.127);
    h.Put<std::int32_t>(193, 5000);
    h.Put<std::int32_t>(201, 32767);
    h.Put<float>(209, 8.0f);
    h.Put<float>(213, 90.0f);
    h.Put<std::int16_t>(233, 1020);
    h.Put<float>(235, percent);
    h.Put<std::int16_t>(1007, 47);
    h.Put<double>(1009, 0.0174);
    h.b[1021] = 1;
    h.b[1022] = 1;
    h.Text(1024, "Head");
    // The study ID "7.3.12" loses its dots and is stored as the number 7312 here and as text at
    // 2152.
    h.Put<std::int32_t>(2048, 7312);
    // The same text names the file, where the slashes of the date become underscores.
    h.Text(2052, "Jonsdottir, Anna 03/05/2024");
    h.Text(2152, "7312");
    // The next field starts at 2458, so this expectation holds only while the sandbox path fits in
    // 250 bytes and has Latin-1 characters only.
    h.Text(2208, folder.toLatin1().constData());
    h.Text(2458, "Fjord Clinic \xc5");
    h.Text(2483, "xx");
    h.Text(2495, "1.2.3");
    // The serial number "00123" loses its leading zeros in the three integer copies, while the
    // text at 2641 keeps them.
    h.Put<std::int32_t>(2505, 123);
    h.Put<std::int32_t>(2509, 123);
    h.Text(2513, "1.2.3");
    h.Put<std::int32_t>(2525, 123);
    h.Put<std::int32_t>(2597, 400);
    h.Put<std::int32_t>(2601, 2000);
    h.Put<std::int32_t>(2605, 32767);
    h.Text(2609, "Vexa 9");
    h.Text(2641, "00123");
    // Only the leading digits of the accession number "4711A" go into the integer; the whole text
    // follows at 3457.
    h.Put<std::int32_t>(3072, 4711);
    h.Text(3076, "Anna");
    h.Text(3111, "Maria");
    h.Text(3146, "Jonsdottir");
    h.Text(3181, "02/29/1980");
    h.Text(3191, "P-17");
    h.Text(3216, "F");
    h.Text(3217, "House, Greg, M");
    h.Text(3257, "op1");
    h.Put<std::int32_t>(3297, 12);
    h.Text(3457, "4711A");
    return h.b;
}

// Copies the bytes because offsets such as 133 are not aligned for a 32-bit read. The caller makes
// sure that four bytes exist at `at`.
std::int32_t Int32At(const QByteArray& bytes, int at)
{
    std::int32_t v = 0;
    std::memcpy(&v, bytes.constData() + at, 4);
    return v;
}

// The fixed part of the file and the first frame's chunk header and record, byte for byte; the end patches at 8, 133
// and 363 hold the file length and the compression percentage.
TEST(XstdWriter, FixedPartMatchesTheLayoutByteForByte)
{
    const QString folder = Folder();
    auto v = Ramp(16, 16, 2, folder);
    CXSTDWriter writer;
    ASSERT_EQ(writer.Save(&v->ct, QString()), kXstdWritten);
    const QString path = folder + QStringLiteral("/Jonsdottir, Anna 03_05_2024.xstd");
    EXPECT_EQ(writer.GetFilePath(), path);
    const QByteArray file = vx::test::ReadBytes(path);
    // Fatal, because the reads below rely on the fixed part and two frame overheads being there.
    ASSERT_GT(file.size(), kXstdFirstFrameOffset + 2 * kXstdFrameOverhead);

    const int length = static_cast<int>(file.size());
    EXPECT_EQ(Int32At(file, 8), length);
    EXPECT_EQ(Int32At(file, 133), length);
    // A frame chunk's length includes the 88 bytes of header and record, so taking them off leaves
    // the JPEG size. The second size is what remains of the file, which also means that nothing
    // may follow the last frame.
    const int first = Int32At(file, kXstdFirstFrameOffset + 8) - kXstdFrameOverhead;
    const int second = length - kXstdFirstFrameOffset - 2 * kXstdFrameOverhead - first;
    // JPEG bytes as a percentage of the raw samples: 16 x 16 samples, 2 slices, 2 bytes each, 1024
    // bytes in all. With 512 JPEG bytes it would be 50. The cast to float comes last, since the
    // equality below is exact.
    const float percent = static_cast<float>((first + second) * 100.0 / (16 * 16 * 2 * 2));
    float stored = 0.0f;
    std::memcpy(&stored, file.constData() + 363, 4);
    EXPECT_EQ(stored, percent);
    EXPECT_EQ(writer.GetCompressionPercent(), percent);

    // The first chunk spans the whole file, so its length field is the file length; this is the
    // patch at offset 8.
    QByteArray expected = ChunkHeader("XORN", 0, length, 0, 0, 4);
    expected += ChunkHeader("PATI", 1, 4160, 64, 0, 0);
    expected += ExpectedHeaderBlock(length, percent, folder);
    expected += ChunkHeader("FDSC", 1, 139340, 4224, 0, 0);
    Bytes description(kXstdFrameDescriptionSize);
    description.Put<std::int32_t>(0, 8196);
    description.Put<std::int32_t>(4, 17);
    description.Put<std::int32_t>(8, 2048);
    expected += description.b;
    ASSERT_EQ(expected.size(), kXstdFirstFrameOffset);
    // Compared byte by byte with a fatal check, so a mismatch reports its first offset and not two
    // dumps of the whole fixed part.
    for (int at = 0; at < expected.size(); ++at)
        ASSERT_EQ(file[at], expected[at]) << "first difference at offset " << at;

    Bytes record(24);
    record.Put<double>(0, 2.0);
    record.Put<std::int32_t>(8, 16);
    record.Put<std::int32_t>(12, 16);
    record.Put<std::int32_t>(16, 20);
    // Offset and JPEG size of each frame. The second starts directly behind the first, without
    // padding.
    const int frames[2][2] = {{kXstdFirstFrameOffset, first}, {kXstdFirstFrameOffset + kXstdFrameOverhead + first, second}};
    for (int k = 0; k < 2; ++k) {
        const auto [at, n] = frames[k];
        // Chunk indexes of frames count from 1, and each header holds the frame's own offset, so
        // both differ between the frames.
        EXPECT_EQ(file.mid(at, 64), ChunkHeader("FRAM", k + 1, n + 88, at, 1020, 0)) << "frame " << k;
        EXPECT_EQ(file.mid(at + 64, 24), record.b);
        // FF D8 is the start-of-image marker that opens a JPEG stream.
        EXPECT_EQ(file.mid(at + 88, 2), QByteArray("\xFF\xD8")) << "a JPEG stream follows the record";
    }
}

// Texts are cut at their width with no terminator; a serial number that is not a number is 0 in its integer copies.
TEST(XstdWriter, LongTextsAreCutAndNonNumbersAreZero)
{
    auto v = Ramp(4, 4, 1, Folder());
    // The field runs from 1024 to 2047, so 76 of the 1100 characters must be dropped.
    v->ct.m_strSeriesDescription = QString(1100, u'd');
    v->system.m_strDeviceSerialNumber = QStringLiteral("SN-00123");
    v->ct.SetSystem(v->system);
    CXSTDWriter writer;
    // Builds only the block in memory; no file is written, so the folder text can be anything.
    writer.BuildHeader(v->ct, QStringLiteral("/x"));
    const auto& h = writer.HeaderBlock();
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(h.data() + 1024), 1024), QByteArray(1024, 'd'));
    // 7312 is 0x1C90, so the low byte 0x90 must stand right behind the last 'd'. A terminator or a
    // longer copy would overwrite it.
    EXPECT_EQ(h[2048], 7312 & 0xFF) << "the series description stops at its field";
    for (int at : {2505, 2509, 2525})
        EXPECT_EQ(std::memcmp(h.data() + at, "\0\0\0\0", 4), 0) << at;
    // The text copy keeps the whole serial number; the ninth byte shows that zeros follow it.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(h.data() + 2641), 9), QByteArray("SN-00123\0", 9));
}

// The turn of a 3 x 2 slice and the 12-bit scaling, with the ends of the 16-bit range.
TEST(XstdWriter, SliceTurnAndScaling)
{
    // 2 rows of 3 columns: a b c / d e f turned clockwise is d a / e b / f c.
    const short slice[] = {1, 2, 3, 4, 5, 6};
    short turned[6] = {};
    // The arguments are rows, then columns. The sample at row r, column c moves to row c, column
    // rows - 1 - r: the 1 at (0, 0) goes to (0, 1), index 1 of a result that is 2 wide.
    RotateSliceClockwise(slice, turned, 2, 3);
    EXPECT_EQ(std::vector<short>(turned, turned + 6), (std::vector<short>{4, 1, 5, 2, 6, 3}));

    const short in[] = {-1024, 7166, 31744, -32768, 32767, -1025, -1023, 0, 7165, 2000};
    // The values follow (sample + 1024) / 2, cut to 0..4095: 2000 gives 1512, 7165 gives 4094 with
    // the half dropped, and 7166 is the first to reach 4095. For 32767 the sum is 33791, which no
    // longer fits 16 bits, so the arithmetic has to be wider than the sample.
    const unsigned short expected[] = {0, 4095, 4095, 0, 4095, 0, 0, 512, 4094, 1512};
    unsigned short out[10] = {};
    ScaleSliceTo12Bit(in, out, 10, 2);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(out[i], expected[i]) << "sample " << in[i];
}

// Saves of the same patient and date never replace a file: "_1", then "_2"; a ".part" left by another save takes its
// name out of the running as well.
TEST(XstdWriter, LaterSavesGetTheNextFreeName)
{
    const QString folder = Folder();
    auto v = Ramp(8, 8, 1, folder);
    const QString base = folder + QStringLiteral("/Jonsdottir, Anna 03_05_2024");
    QStringList names;
    for (int k = 0; k < 3; ++k) {
        CXSTDWriter writer;
        ASSERT_EQ(writer.Save(&v->ct, QString()), kXstdWritten);
        names << writer.GetFilePath();
    }
    EXPECT_EQ(names, (QStringList{base + QStringLiteral(".xstd"), base + QStringLiteral("_1.xstd"),
                                  base + QStringLiteral("_2.xstd")}));
    // Only the ".part" exists, not "_3.xstd" itself, so a check of finished files alone would
    // choose "_3" and collide with the other save.
    QFile part(base + QStringLiteral("_3.xstd.part"));
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    part.close();
    CXSTDWriter writer;
    ASSERT_EQ(writer.Save(&v->ct, QString()), kXstdWritten);
    EXPECT_EQ(writer.GetFilePath(), base + QStringLiteral("_4.xstd"));
    EXPECT_EQ(QFileInfo(part.fileName()).size(), 0) << "another save's part is left alone";

    // A given path that exists is not replaced either.
    CXSTDWriter again;
    // An explicit path gets no number added: the save fails, and its own ".part" must be gone
    // afterwards.
    EXPECT_EQ(again.Save(&v->ct, names[0]), kXstdWriteFailed);
    EXPECT_FALSE(QFileInfo::exists(names[0] + QStringLiteral(".part")));
}

// Names made of patient data stay one file in the output folder, whatever the names hold.
TEST(XstdWriter, PatientNamesBecomeSafeFileNames)
{
    struct Case {
        const char16_t* family;
        const char16_t* given;
        const char16_t* file;
    };
    // Separators, wildcards, quotes and control characters each become one underscore, and so do
    // leading dots, while inner dots stay: "../../etc" turns into "___.._etc". An empty given name
    // leaves two spaces before the date.
    const Case cases[] = {
        {u"../../etc", u"x/y", u"___.._etc, x_y 03_05_2024.xstd"},
        {u"..", u"", u"__,  03_05_2024.xstd"},
        {u"a:b*c?", u"<d>|\"e\"\\", u"a_b_c_, _d___e__ 03_05_2024.xstd"},
        {u".hidden", u"line\nbreak\t", u"_hidden, line_break_ 03_05_2024.xstd"},
    };
    for (const Case& c : cases) {
        // The case's index gives each one its own folder, so the listing below must hold exactly
        // one file. The loop variable has to stay a reference for the pointer difference to work.
        const QString folder = Folder(QStringLiteral("names/") + QString::number(&c - cases));
        auto v = Ramp(4, 4, 1, folder);
        v->patient.m_PatientName.m_SingleByte.SetNames(QString::fromUtf16(c.given), QString(),
                                                       QString::fromUtf16(c.family));
        v->ct.SetPatient(&v->patient);
        CXSTDWriter writer;
        ASSERT_EQ(writer.Save(&v->ct, QString()), kXstdWritten) << QString::fromUtf16(c.family).toStdString();
        EXPECT_EQ(FilesIn(folder), QStringList{QString::fromUtf16(c.file)});
    }
    // A very long name still fits a file name.
    const QString folder = Folder(QStringLiteral("names/long"));
    auto v = Ramp(4, 4, 1, folder);
    // Common file systems allow 255 bytes per name, and this accented letter takes two bytes in
    // UTF-8, so a limit counted in characters would not be enough.
    v->patient.m_PatientName.m_SingleByte.SetNames(QString(300, u'\u00e9'), QString(), QString(300, u'f'));
    v->ct.SetPatient(&v->patient);
    CXSTDWriter writer;
    ASSERT_EQ(writer.Save(&v->ct, QString()), kXstdWritten);
    EXPECT_EQ(FilesIn(folder).size(), 1);
}

// Slice at which CancelAt asks to stop; -1 matches no slice. It is a global because the progress
// hook is a plain function without a context argument.
int g_cancelAt = -1;
// A non-zero return cancels the save. The count is fixed at 3, so the hook suits volumes of three
// slices only.
int CancelAt(int slice, int count)
{
    EXPECT_EQ(count, 3);
    return slice == g_cancelAt ? 1 : 0;
}

// Every failure and the cancel leave nothing in the folder.
TEST(XstdWriter, FailedAndCancelledSavesLeaveNothing)
{
    struct Case {
        const char* what;
        int expected;
        int faultSlice;
        int fault;
        int cancelAt;
    };
    const Case cases[] = {
        {"empty slice", kXstdEmptySlice, 1, kXstdEmptySlice, -1},
        {"out of memory", kXstdOutOfMemory, 2, kXstdOutOfMemory, -1},
        {"cancelled", kXstdCancelled, -1, 0, 1},
    };
    for (const Case& c : cases) {
        const QString folder = Folder(QStringLiteral("fail/") + QString::fromLatin1(c.what));
        auto v = Ramp(8, 6, 3, folder);
        // Static, because a lambda that becomes a plain function pointer cannot capture locals.
        // Each case assigns both before the hook is installed.
        static int s_faultSlice, s_fault;
        s_faultSlice = c.faultSlice;
        s_fault = c.fault;
        g_pfnXstdSliceFaultForTest = [](int slice) { return slice == s_faultSlice ? s_fault : 0; };
        g_cancelAt = c.cancelAt;
        CXSTDWriter writer;
        writer.SetProgressHook(&CancelAt);
        EXPECT_EQ(writer.Save(&v->ct, QString()), c.expected) << c.what;
        // The listing includes hidden files and any ".part", so an unfinished file counts as a
        // failure too.
        EXPECT_TRUE(FilesIn(folder).isEmpty()) << c.what << ": " << FilesIn(folder).join(u' ').toStdString();
        // Cleared in each round, so that the saves after the loop fail for their own reasons.
        g_pfnXstdSliceFaultForTest = nullptr;
    }

    // No output folder; output folders that cannot be written into.
    auto v = Ramp(8, 6, 1, QString());
    CXSTDWriter writer;
    // An empty image root and a null CT object give the same code, and both are decided without a
    // folder to write into.
    EXPECT_EQ(writer.Save(&v->ct, QString()), kXstdNoHeader);
    EXPECT_EQ(writer.Save(nullptr, QString()), kXstdNoHeader);
    QFile plain(Folder() + QStringLiteral("/plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString locked = Folder(QStringLiteral("locked"));
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0500), 0);
    // Root may write despite mode 0500, so the locked case is left out when the permission does
    // not hold.
    const bool lockHolds = ::access(QFile::encodeName(locked).constData(), W_OK) != 0;   // not for root
    for (const QString& folder : {plain.fileName(), Folder() + QStringLiteral("/missing"), locked}) {
        if (folder == locked && !lockHolds)
            continue;
        v->system.m_strImageRoot = folder;
        v->ct.SetSystem(v->system);
        EXPECT_EQ(writer.Save(&v->ct, QString()), kXstdWriteFailed) << folder.toStdString();
    }
    ::chmod(QFile::encodeName(locked).constData(), 0700);
    EXPECT_TRUE(FilesIn(locked).isEmpty());
}

// The reconstructed-CT object's save through the registered writer: output format 1 writes only the XSTD file and
// says so; 2 writes the DICOM slices and the XSTD file.
TEST(XstdWriter, ReconstructedVolumeSaveWritesTheFile)
{
    // The CT object's save reaches the writer through the registered factory, so this must come
    // before SaveDICOMAndXSTD.
    RegisterXSTDWriter();
    for (int format : {1, 2}) {
        const QString folder = Folder(QStringLiteral("save/%1").arg(format));
        auto v = Ramp(16, 12, 2, folder);
        v->system.m_nOutputFormat = format;
        // The format is changed after MakeVolume handed the system over, so it is handed over
        // again.
        v->ct.SetSystem(v->system);
        vx::test::ScriptedUi ui;
        if (format == 1)
            ui.Answer(IDOK);
        try {
            EXPECT_TRUE(v->ct.SaveDICOMAndXSTD());
        } catch (CExceptionEx* e) {
            ADD_FAILURE() << e->GetMessage().toStdString();
            // The exception is thrown as a pointer, and whoever catches it frees it.
            delete e;
        }
        const QStringList xstd = QDir(folder).entryList({QStringLiteral("*.xstd")}, QDir::Files);
        ASSERT_EQ(xstd, QStringList{QStringLiteral("Jonsdottir, Anna 03_05_2024.xstd")}) << "format " << format;
        XstdFile file;
        QString error;
        EXPECT_EQ(ReadXstdFile(folder + u'/' + xstd[0], file, &error), 0) << error.toStdString();
        EXPECT_EQ(file.frames.size(), 2u);
        if (format == 1) {
            ASSERT_EQ(ui.Count(), 1u);
            EXPECT_EQ(ui.Last().text, QStringLiteral("Only XSTD file was saved"));
        } else {
            EXPECT_EQ(ui.Count(), 0u);
            // Format 2 puts the slices into the CT object's own folder, not beside the XSTD file,
            // so they are looked for there.
            EXPECT_FALSE(v->ct.m_strFolder.isEmpty());
            EXPECT_FALSE(QDir(v->ct.m_strFolder).entryList({QStringLiteral("*.dcm")}, QDir::Files).isEmpty());
        }
    }
}

// Each frame decodes to the turned, scaled slice: a constant slice within 1, the ramp within the error of quality
// 20; non-square slices come back rows wide and columns high.
TEST(XstdWriter, RoundTripThroughTheReader)
{
    struct Case {
        int columns, rows;
        bool constant;
        int tolerance;
    };
    // The ramp's error at quality 20, as measured: a larger one means the slices are coded worse than they were.
    const Case cases[] = {{16, 16, true, 1}, {20, 12, true, 1}, {32, 24, false, 14}, {24, 40, false, 14}};
    for (const Case& c : cases) {
        const QString folder = Folder(QStringLiteral("trip/%1x%2").arg(c.columns).arg(c.rows));
        // The constant slices hold 1000 and 1300, which scale to 1012 and 1162. JPEG codes flat
        // areas almost without loss, hence the tolerance of 1.
        auto v = c.constant ? MakeVolume(c.columns, c.rows, 2, folder, [](int k, int, int) { return 1000 + 300 * k; })
                            : Ramp(c.columns, c.rows, 3, folder);
        CXSTDWriter writer;
        ASSERT_EQ(writer.Save(&v->ct, QString()), kXstdWritten);
        XstdFile file;
        QString error;
        ASSERT_EQ(ReadXstdFile(writer.GetFilePath(), file, &error), 0) << error.toStdString();
        ASSERT_EQ(file.frames.size(), static_cast<std::size_t>(v->ct.m_Frames.GetSize()));
        // The file keeps the volume's rows and columns as they were before the turn; only the
        // frames have them swapped.
        EXPECT_EQ(file.rows, c.rows);
        EXPECT_EQ(file.columns, c.columns);
        const std::size_t count = static_cast<std::size_t>(c.rows) * c.columns;
        int worst = 0;
        for (std::size_t k = 0; k < file.frames.size(); ++k) {
            const XstdFrame& f = file.frames[k];
            EXPECT_EQ(f.width, c.rows);
            EXPECT_EQ(f.height, c.columns);
            std::vector<short> turned(count);
            std::vector<unsigned short> scaled(count);
            // The expected samples come from the writer's own turn and scaling, so the difference
            // measures the JPEG loss. The two functions are checked against fixed numbers in
            // SliceTurnAndScaling.
            RotateSliceClockwise(v->ct.m_Frames.GetFrame(static_cast<int>(k)), turned.data(), c.rows, c.columns);
            ScaleSliceTo12Bit(turned.data(), scaled.data(), count, 2);
            for (std::size_t i = 0; i < count; ++i)
                worst = std::max(worst, std::abs(static_cast<int>(f.samples[i]) - scaled[i]));
        }
        EXPECT_LE(worst, c.tolerance) << c.columns << " x " << c.rows;
    }
}

// Damaged files are refused with a reason: cut anywhere, or with lengths and counts that point outside the file.
TEST(XstdWriter, ReaderRefusesDamagedFiles)
{
    auto v = Ramp(12, 8, 2, Folder());
    CXSTDWriter writer;
    ASSERT_EQ(writer.Save(&v->ct, QString()), kXstdWritten);
    const QByteArray good = vx::test::ReadBytes(writer.GetFilePath());
    XstdFile file;
    // The undamaged bytes must be accepted first; otherwise the refusals below would prove
    // nothing.
    ASSERT_EQ(ReadXstdBytes(good, file), 0);
    // The chunk length spans header, record and JPEG data, so adding it to the first frame's
    // offset gives the second frame's.
    const int frame2 = kXstdFirstFrameOffset + Int32At(good, kXstdFirstFrameOffset + 8);

    // Returns a copy with four bytes replaced, so the damage of one case never reaches another.
    auto patched = [&](int at, std::int32_t value) {
        QByteArray b = good;
        std::memcpy(b.data() + at, &value, 4);
        return b;
    };
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // Each case harms one thing. Offsets written as 128 + n lie in the header block, which starts
    // at 128. A cut 100 bytes into a frame leaves the 88 bytes of overhead and 12 of JPEG data; a
    // length of 10 is shorter than the chunk header itself; and zeroing byte 89 breaks the marker
    // FF D8.
    const Case cases[] = {
        {"empty", QByteArray()},
        {"cut in the header block", good.left(1000)},
        {"cut before the frames", good.left(kXstdFirstFrameOffset)},
        {"cut in the first frame", good.left(kXstdFirstFrameOffset + 100)},
        {"cut in the last frame", good.left(good.size() - 3)},
        {"extra bytes", good + QByteArray(4, 'x')},
        {"frame length past the end", patched(frame2 + 8, 0x7ffffff0)},
        {"negative frame length", patched(kXstdFirstFrameOffset + 8, -88)},
        {"frame length inside its header", patched(kXstdFirstFrameOffset + 8, 10)},
        {"huge slice count", patched(128 + 65, 0x7fffffff)},
        {"negative slice count", patched(128 + 65, -1)},
        {"huge rows", patched(128 + 69, 100000)},
        {"wrong file length", patched(8, good.size() - 1)},
        {"frame index out of order", patched(frame2 + 4, 1)},
        {"JPEG data damaged", [&] { QByteArray b = good; b[kXstdFirstFrameOffset + 88 + 1] = 0; return b; }()},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_EQ(ReadXstdBytes(c.bytes, file, &error), -1) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
}

} // namespace
