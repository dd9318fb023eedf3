// The clinic and patient information files: field widths and cuts, the older names, short files, failed writes.
#include "report/model/ReportInfoFiles.h"
#include "tests/report/ReportTestSupport.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using namespace vx::report;
using vx::report::test::ReadAll;
using vx::report::test::WriteAll;

using Fields = std::array<QString, kInfoFields>;

// Makes the folder under the sandbox root, parents included, and returns its path. mkpath also
// succeeds on a folder that already exists, so a second call with the same name gives the same
// folder with its files still in it.
QString Folder(const char* name)
{
    const QString folder = vx::test::SandboxRoot() + u'/' + QString::fromLatin1(name);
    QDir().mkpath(folder);
    return folder;
}

// Goes both ways: encoded texts are compared byte by byte and decoded again, then hand-built bytes
// give the decoder tails that the encoder would not write.
TEST(ReportInfoFiles, FieldsAreCutAtWholeCharactersAndReadWithinTheirWidth)
{
    const QString a1023(1023, u'a');
    const QString a1024(1024, u'a');
    const QString splitEuro = a1023 + QChar(0x20ac);   // the euro sign would start at byte 1023
    const QString name = QStringLiteral("Praxis Dr. M\u00fcller");
    const QByteArray bytes = EncodeReportInfo({a1023, a1024, splitEuro, name});
    // Four fields of 1024 bytes with nothing between them, so field n starts at n x 1024. An
    // assertion, because the slices below rely on that size.
    ASSERT_EQ(bytes.size(), 4096);
    EXPECT_EQ(bytes.mid(0, 1024), a1023.toUtf8() + QByteArray(1, '\0'));   // 1023 bytes keep a zero byte
    EXPECT_EQ(bytes.mid(1024, 1024), a1024.toUtf8());                     // 1024 bytes fill the field
    EXPECT_EQ(bytes.mid(2048, 1024), a1023.toUtf8() + QByteArray(1, '\0'));  // the euro sign is left out whole
    // The padding is counted from the UTF-8 length, not the characters: the u umlaut takes two
    // bytes, so 17 characters give 18 bytes and 1006 zeros.
    EXPECT_EQ(bytes.mid(3072, 1024), name.toUtf8() + QByteArray(1024 - name.toUtf8().size(), '\0'));

    const ReportInfoTexts texts = DecodeReportInfo(bytes);
    EXPECT_EQ(texts.fieldsHeld, 4);
    // The second field has no zero byte to end it, so this also shows that decoding stops at the
    // field's width and does not run into the third.
    EXPECT_EQ(texts.fields, (Fields{a1023, a1024, a1023, name}));

    // A writer that cut inside a character: the incomplete tail is dropped, a complete one at the end is kept.
    QByteArray foreign(4096, '\0');
    // The first two of the euro sign's three bytes: 1022 + 2 fills the field exactly. Each
    // replacement is 1024 bytes long, so the later fields keep their offsets.
    foreign.replace(0, 1024, QByteArray(1022, 'b') + "\xE2\x82");
    foreign.replace(1024, 1024, QByteArray(1021, 'c') + "\xE2\x82\xAC");
    // 0xF0 opens a four-byte character, so here a lone lead byte has to go.
    foreign.replace(2048, 1024, QByteArray(1023, 'd') + "\xF0");
    const ReportInfoTexts cut = DecodeReportInfo(foreign);
    EXPECT_EQ(cut.fields[0], QString(1022, u'b'));
    EXPECT_EQ(cut.fields[1], QString(1021, u'c') + QChar(0x20ac));
    EXPECT_EQ(cut.fields[2], QString(1023, u'd'));
    EXPECT_EQ(cut.fields[3], QString());
}

TEST(ReportInfoFiles, ShortFilesGiveWhatTheyHold)
{
    const QByteArray full = EncodeReportInfo({QStringLiteral("Name"), QStringLiteral("Street 1\nTown"),
                                              QStringLiteral("+49 30 1234"), QStringLiteral("info@example.org")});
    struct Case {
        qsizetype length;
        // A field counts as held once one byte of it is there: 2 bytes give 1, 1024 still give 1,
        // and 1030 give 2.
        int held;
        Fields fields;
    } cases[] = {
        {0, 0, {}},
        {2, 1, {QStringLiteral("Na")}},
        {1024, 1, {QStringLiteral("Name")}},
        {1024 + 6, 2, {QStringLiteral("Name"), QStringLiteral("Street")}},
        {4096, 4, {QStringLiteral("Name"), QStringLiteral("Street 1\nTown"), QStringLiteral("+49 30 1234"),
                   QStringLiteral("info@example.org")}},
    };
    for (const Case& c : cases) {
        const ReportInfoTexts texts = DecodeReportInfo(full.first(c.length));
        EXPECT_EQ(texts.fieldsHeld, c.held) << c.length;
        // Fields past the cut must come back empty, as the cases leave them default-constructed.
        EXPECT_EQ(texts.fields, c.fields) << c.length;
    }
}

TEST(ReportInfoFiles, OlderNamesAreReadButNeverWritten)
{
    const QString root = Folder("ImageRoot");
    ReportInfoTexts texts;
    // Neither name exists in the folder yet, so there is nothing to fall back on.
    EXPECT_FALSE(ReadReportInfoFile(root, ReportInfoKind::Clinic, texts));

    const QByteArray older = EncodeReportInfo({QStringLiteral("Old clinic"), {}, {}, {}});
    ASSERT_TRUE(WriteAll(root + QStringLiteral("/ClinicInfo.npr"), older));
    ASSERT_TRUE(ReadReportInfoFile(root, ReportInfoKind::Clinic, texts));
    EXPECT_EQ(texts.fields[0], QStringLiteral("Old clinic"));

    ASSERT_TRUE(WriteReportInfoFile(root, ReportInfoKind::Clinic, {QStringLiteral("New clinic"), {}, {}, {}}));
    // The write goes to the newer name and leaves the older file byte for byte as it was.
    EXPECT_EQ(ReadAll(root + QStringLiteral("/ClinicInfo.npr")), older);
    EXPECT_EQ(ReadAll(root + QStringLiteral("/ClinicInfo2.npr")).size(), 4096);
    // Both files are there now, and the newer name wins.
    ASSERT_TRUE(ReadReportInfoFile(root, ReportInfoKind::Clinic, texts));
    EXPECT_EQ(texts.fields[0], QStringLiteral("New clinic"));

    // The patient file has its own names, and a file longer than four fields is read for its first 4096 bytes.
    const QString study = Folder("ImageRoot/PAT1/20240301");
    ASSERT_TRUE(WriteAll(study + QStringLiteral("/PatientInfo.npr"),
                         EncodeReportInfo({QStringLiteral("Dr. Weiss"), {}, {}, QStringLiteral("notes")}) + "tail"));
    ASSERT_TRUE(ReadReportInfoFile(study, ReportInfoKind::Patient, texts));
    EXPECT_EQ(texts.fields[0], QStringLiteral("Dr. Weiss"));
    EXPECT_EQ(texts.fields[3], QStringLiteral("notes"));
    ASSERT_TRUE(WriteReportInfoFile(study, ReportInfoKind::Patient, texts.fields));
    EXPECT_TRUE(QFile::exists(study + QStringLiteral("/PatientInfo2.npr")));
    // The study lies below the root, so this catches a write that lands in the parent folder.
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/PatientInfo2.npr")));
    // A folder under the name is no file.
    ASSERT_TRUE(QDir().mkpath(Folder("Other") + QStringLiteral("/ClinicInfo2.npr")));
    EXPECT_FALSE(ReadReportInfoFile(Folder("Other"), ReportInfoKind::Clinic, texts));
}

// In a helper that is an ordinary user: writing into the read-only folder fails.
VEXA_TEST_HELPER(report_info_readonly)
{
    // Root is not held back by permission bits, so the write would succeed and prove nothing. The
    // code 10 keeps this case apart from the two results below.
    if (!vx::test::DropRootPrivileges())
        return 10;
    // Exits with 0 when the write is reported as failed and 1 when it went through.
    return WriteReportInfoFile(QString::fromLocal8Bit(argv[1]), ReportInfoKind::Clinic, {QStringLiteral("x"), {}, {}, {}})
               ? 1
               : 0;
}

TEST(ReportInfoFiles, AFailedWriteIsReportedAndKeepsTheOldFile)
{
    // The folder does not exist, and writing must fail rather than create it.
    EXPECT_FALSE(WriteReportInfoFile(vx::test::SandboxRoot() + QStringLiteral("/missing"), ReportInfoKind::Patient,
                                     {QStringLiteral("x"), {}, {}, {}}));
    const QString root = Folder("Locked");
    const QString path = root + QStringLiteral("/ClinicInfo2.npr");
    ASSERT_TRUE(WriteAll(path, "old clinic file"));
    vx::test::MakeReadOnlyForHelpers(path);
    // Only 0 passes, so a helper that could not drop its privileges fails the test too.
    EXPECT_EQ(vx::test::RunHelper(QStringLiteral("report_info_readonly"), {root}), 0);
    // A write that emptied or partly overwrote the file before failing would show up here.
    EXPECT_EQ(ReadAll(path), QByteArray("old clinic file"));
}

} // namespace
