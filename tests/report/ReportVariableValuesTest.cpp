// The report variables from a study with known values (both layouts), the clinic and patient texts in their slots,
// the Implant context's default range, and the information texts as the Fields dialog shows and stores them.
#include "report/model/ReportInfoFiles.h"
#include "report/model/ReportVariableValues.h"

#include "core/DateNumberText.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using namespace vx::report;

ReportStudyInputs KnownStudy()
{
    ReportStudyInputs in;
    in.patientName = QStringLiteral("Doe^Jane^Q");
    in.characterSet = QStringLiteral("ISO_IR 100");
    in.studyDate = QStringLiteral("20240312");
    in.birthDate = QStringLiteral("19800105");
    in.patientId = QStringLiteral("P-77");
    in.slices = 301;
    in.spacing[0] = 0.25;
    in.spacing[1] = 0.25;
    in.spacing[2] = 0.4;
    in.columns = 534;
    in.rows = 530;
    in.institution = QStringLiteral("Clinic North");
    in.manufacturer = QStringLiteral("Maker");
    in.exposure = QStringLiteral("12.5");
    in.kv = 89.6;
    in.ma = 5.0;
    in.sex = QStringLiteral("F");
    in.accessionNumber = QStringLiteral("A1");
    in.acquisitionTime = QStringLiteral("093015");
    in.now = COleDateTime(2025, 7, 4, 14, 5, 59);
    in.info = {"Name", "Addr", "Phone", "Mail", "Dr X", "Find", "Rem", "Note"};
    return in;
}

TEST(ReportVariableValues, BothLayoutsFromAKnownStudy)
{
    const QStringList v = CollectStudyVariables(KnownStudy());
    ASSERT_EQ(v.size(), 100);
    const QString examDate = DicomDateToText(QStringLiteral("20240312"), 1, FALSE);
    const QString examTime = DicomTimeToText(QStringLiteral("093015"), 2, FALSE);
    ASSERT_FALSE(examDate.isEmpty());
    ASSERT_TRUE(examDate.contains(QStringLiteral("12")) && examDate.contains(QStringLiteral("24"))) << examDate.toStdString();
    ASSERT_TRUE(examTime.contains(QStringLiteral("30")) && !examTime.contains(QStringLiteral("15")));
    const std::pair<int, QString> r13[] = {
        {0, " "},          {1, "Jane Doe"},        {4, "P-77"},      {5, "301"},        {6, "534 x 530"},
        {7, "0.2"},        {8, "0.2"},             {9, "0.4"},       {10, "Clinic North"}, {11, "Maker"},
        {12, "Name"},      {19, "Note"},           {20, "12.5 sec"}, {21, "90 kV"},     {22, "5 mA"},
        {23, ""},          {24, ""},               {27, "A1"},       {2, examDate},     {28, examTime},
        {26, FormatDateText(COleDateTime(2025, 7, 4, 0, 0, 0), 1, FALSE)},
    };
    for (const auto& [slot, value] : r13)
        EXPECT_EQ(v[slot], value) << "slot " << slot;
    EXPECT_FALSE(v[25].contains(QStringLiteral("59"))) << v[25].toStdString();   // no seconds
    // R1.4: copies of R1.3 values, the gender, the field of view and the clinic texts.
    const std::pair<int, QString> r14[] = {
        {50, ""},     {51, "Jane Doe"}, {52, "P-77"},   {53, "Female"}, {55, examDate}, {56, examTime},
        {57, "A1"},   {60, "Maker"},    {61, "301"},    {62, "534 x 530"}, {63, "0.2"},
        {64, "13cm x 12cm"},            {65, "90 kV"},  {66, "5 mA"},   {67, "12.5 sec"}, {68, "Clinic North"},
        {69, "Name"}, {76, "Note"},     {77, ""},
    };
    for (const auto& [slot, value] : r14)
        EXPECT_EQ(v[slot], value) << "slot " << slot;
}

TEST(ReportVariableValues, SexExposureAndFieldOfViewEdges)
{
    struct Case {
        QString sex;
        QString gender;
    };
    for (const Case& c : {Case{"M", "Male"}, Case{"F", "Female"}, Case{"O", "Unspecified"}, Case{"", "Unspecified"},
                          Case{"m", "Unspecified"}}) {
        ReportStudyInputs in = KnownStudy();
        in.sex = c.sex;
        EXPECT_EQ(CollectStudyVariables(in)[53], c.gender) << c.sex.toStdString();
    }
    ReportStudyInputs in = KnownStudy();
    in.exposure.clear();
    // 0.5 cm rounds up, just below it down.
    in.columns = 100;
    in.spacing[0] = 0.45;   // 4.5 cm
    in.slices = 10;
    in.spacing[2] = 4.49;   // 4.49 cm
    const QStringList v = CollectStudyVariables(in);
    EXPECT_EQ(v[20], QString());
    EXPECT_EQ(v[67], QString());
    EXPECT_EQ(v[64], QStringLiteral("5cm x 4cm"));
    EXPECT_EQ(VoltageUnit(), QStringLiteral("kV"));
    EXPECT_EQ(CurrentUnit(), QStringLiteral("mA"));
    EXPECT_EQ(SecondsUnit(), QStringLiteral("sec"));
}

TEST(ReportVariableValues, InfoTextsGoToBothLayoutsSlots)
{
    QStringList values(100, QStringLiteral("-"));
    SetInfoVariables(values, {"a", "b", "c", "d", "e", "f", "g", "h", "beyond"}, 8);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(values[12 + k], QString(QChar(u'a' + k)));
        EXPECT_EQ(values[69 + k], QString(QChar(u'a' + k)));
    }
    EXPECT_EQ(values[20], QStringLiteral("-"));
    EXPECT_EQ(values[77], QStringLiteral("-"));
    SetInfoVariables(values, {"x", "y"}, 8);   // fewer texts than the count
    EXPECT_EQ(values[13], QStringLiteral("y"));
    EXPECT_EQ(values[14], QStringLiteral("c"));
}

TEST(ReportVariableValues, ImplantContextDefaultRange)
{
    ImplantScreenInputs in;
    in.sectionPositions.resize(60);
    in.centreSection = 30;
    in.archFrontSection = 28;
    in.spacingMm = 1.0;
    struct Case {
        int n, first, last;
    };
    // first = centre - trunc((n + 0.5) x 0.5)
    for (const Case& c : {Case{10, 25, 34}, Case{21, 20, 40}, Case{3, 29, 31}}) {
        in.layoutCount = c.n;
        const ImplantReportContext ctx = BuildImplantReportContext(in, 0.25);
        EXPECT_EQ(ctx.n, c.n);
        EXPECT_EQ(ctx.first, c.first) << c.n;
        EXPECT_EQ(ctx.last, c.last) << c.n;
        EXPECT_EQ(ctx.firstRelative, c.first - 28);
        EXPECT_EQ(ctx.archFrontIndex, 28);
        EXPECT_EQ(ctx.spacingSamples, 4);
    }
    // A range that would leave the curve moves inside it by whole steps; a spacing below one sample moves by one
    // (and ends).
    in.layoutCount = 21;
    in.archFrontSection = 2;
    in.spacingMm = 0.1;
    ImplantReportContext ctx = BuildImplantReportContext(in, 0.25);
    EXPECT_EQ(ctx.spacingSamples, 0);
    EXPECT_EQ(ctx.rangeStart, 0);
    EXPECT_EQ(ctx.rangeEnd, 20);
    in.archFrontSection = 58;
    in.spacingMm = 0.75;   // 3 samples
    ctx = BuildImplantReportContext(in, 0.25);
    EXPECT_GE(ctx.rangeStart, 0);
    EXPECT_LE(ctx.rangeEnd, 59);
    EXPECT_EQ((58 - 10 - ctx.rangeStart) % 3, 0);
}

void WriteRaw(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(ReportVariableValues, FieldsDialogTextsFromTheFiles)
{
    QTemporaryDir root, study;
    // No files: the clinic half empty, the patient half from the study.
    ReportInfoEight shown = InfoTextsForEdit(root.path(), study.path(), QStringLiteral("ISO_IR 100"),
                                             QStringLiteral("Smith^John"), QStringLiteral("check"));
    EXPECT_EQ(shown[0], QString());
    EXPECT_EQ(shown[4], QStringLiteral("John  Smith"));
    EXPECT_EQ(shown[5], QString());
    EXPECT_EQ(shown[6], QStringLiteral("check"));
    EXPECT_EQ(InfoTextsAsStored(root.path(), study.path())[4], QString());   // Cancel: no defaults

    // The program's own files are shown as stored: a colon in the text stays.
    ASSERT_TRUE(WriteReportInfoFile(root.path(), ReportInfoKind::Clinic,
                                    {"Dental One", "Main St 1", "Mon-Fri 9:00-17:00", "a@b"}));
    shown = InfoTextsForEdit(root.path(), QString(), {}, {}, {});
    EXPECT_EQ(shown[2], QStringLiteral("Mon-Fri 9:00-17:00"));
    EXPECT_EQ(shown[4], QString());   // no study folder: no defaults
    // An older file written with labels: only the part after the last colon; a short file's missing fields blank.
    QTemporaryDir older;
    QByteArray bytes = EncodeReportInfo({"Name: Dental Two", "Street: A: B", "no colon", ""});
    WriteRaw(older.path() + QStringLiteral("/ClinicInfo.npr"), bytes.left(2 * kInfoFieldBytes + 3));
    shown = InfoTextsForEdit(older.path(), QString(), {}, {}, {});
    EXPECT_EQ(shown[0], QStringLiteral(" Dental Two"));
    EXPECT_EQ(shown[1], QStringLiteral(" B"));
    EXPECT_EQ(shown[2], QStringLiteral("no "));
    EXPECT_EQ(shown[3], QStringLiteral(" "));
    EXPECT_EQ(InfoTextsAsStored(older.path(), QString())[0], QStringLiteral("Name: Dental Two"));

    // OK writes the files with "2" only; the older file stays as it was.
    EXPECT_TRUE(WriteInfoTexts(older.path(), study.path(), shown).isEmpty());
    EXPECT_TRUE(QFile::exists(older.path() + QStringLiteral("/ClinicInfo2.npr")));
    EXPECT_TRUE(QFile::exists(study.path() + QStringLiteral("/PatientInfo2.npr")));
    EXPECT_EQ(QFileInfo(older.path() + QStringLiteral("/ClinicInfo.npr")).size(), 2 * kInfoFieldBytes + 3);
    ReportInfoEight read;
    EXPECT_TRUE(ReadInfoTextsForReport(older.path(), study.path(), read));
    EXPECT_EQ(read[1], QStringLiteral(" B"));
    EXPECT_FALSE(ReadInfoTextsForReport(older.path(), root.path() + QStringLiteral("/none"), read));
}

TEST(ReportVariableValues, AnUnwritableInfoFileIsNamed)
{
    // A folder in the place of the clinic file: it cannot be written, whoever runs the test.
    QTemporaryDir root, study;
    ASSERT_TRUE(QDir().mkpath(root.path() + QStringLiteral("/ClinicInfo2.npr")));
    ReportInfoEight texts;
    texts[0] = QStringLiteral("Name");
    texts[4] = QStringLiteral("Dr");
    const QStringList failed = WriteInfoTexts(root.path(), study.path(), texts);
    EXPECT_EQ(failed, QStringList{root.path() + QStringLiteral("/ClinicInfo2.npr")});
    EXPECT_TRUE(QFile::exists(study.path() + QStringLiteral("/PatientInfo2.npr")));
}

TEST(ReportVariableValues, KeepTextAfterLastColonAndRounding)
{
    EXPECT_EQ(KeepTextAfterLastColon(QStringLiteral("a: b")), QStringLiteral(" b"));
    EXPECT_EQ(KeepTextAfterLastColon(QStringLiteral("a:b:c")), QStringLiteral("c"));
    EXPECT_EQ(KeepTextAfterLastColon(QStringLiteral("abc")), QStringLiteral("abc"));
    EXPECT_EQ(RoundToNearest(2.5), 3);
    EXPECT_EQ(RoundToNearest(-2.5), -3);
    EXPECT_EQ(RoundToNearest(2.49), 2);
}

} // namespace
