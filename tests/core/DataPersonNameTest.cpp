#include "core/DataPersonName.h"
#include "core/DicomCharacterRepertoire.h"
#include "core/DicomCharsetSettings.h"
#include "core/PersonNameRecord.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <gtest/gtest.h>

namespace {

struct Names {
    QString given, middle, family;
    bool operator==(const Names& o) const { return given == o.given && middle == o.middle && family == o.family; }
};

void PrintTo(const Names& n, std::ostream* os)
{
    *os << "given \"" << n.given.toStdString() << "\", middle \"" << n.middle.toStdString() << "\", family \""
        << n.family.toStdString() << '"';
}

Names Decode(const QString& characterSet, const QString& value)
{
    Names n{QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("x")};
    DecodeDicomPersonName(characterSet, value, n.given, n.middle, n.family);
    return n;
}

const QString kThreeGroups = QStringLiteral("Yamada^Tarou=山田^太郎=やまだ^たろう");

void UsePriorities(int singleByte, int ideographic, int phonetic)
{
    DicomCharsetSettings s;
    s.nPriority[0] = singleByte;
    s.nPriority[1] = ideographic;
    s.nPriority[2] = phonetic;
    SetDicomCharsetSettingsForTest(s);
}

} // namespace

TEST(DataPersonName, DecodeFollowsThePreferenceOrder)
{
    EXPECT_EQ(Decode(QStringLiteral("ISO_IR 100"), QStringLiteral("Doe^John^Paul")),
              (Names{QStringLiteral("John"), QStringLiteral("Paul"), QStringLiteral("Doe")}));
    EXPECT_EQ(Decode(QStringLiteral("ISO_IR 100"), QString()), Names{});

    // Default order: phonetic, ideographic, single-byte.
    EXPECT_EQ(Decode(QStringLiteral("ISO_IR 192"), kThreeGroups),
              (Names{QStringLiteral("たろう"), QString(), QStringLiteral("やまだ")}));
    EXPECT_EQ(Decode(QStringLiteral("ISO_IR 192"), QStringLiteral("Yamada^Tarou=山田^太郎")),
              (Names{QStringLiteral("太郎"), QString(), QStringLiteral("山田")}));
    // Latin-1 has no ideographic group: only the single-byte group reaches the record. A term that no repertoire has
    // is read by the same rules.
    for (const char* term : {"ISO_IR 100", "ISO_IR 144", "GB18030"})
        EXPECT_EQ(Decode(QString::fromLatin1(term), kThreeGroups), (Names{QStringLiteral("Tarou"), QString(), QStringLiteral("Yamada")}))
            << term;
    // The default repertoire reports the ü but keeps it.
    EXPECT_EQ(Decode(QString(), QStringLiteral("Müller^Hans")), (Names{QStringLiteral("Hans"), QString(), QStringLiteral("Müller")}));

    // After the priorities are changed (and the program restarted) the single-byte group comes first.
    UsePriorities(0, 1, 2);
    EXPECT_EQ(Decode(QStringLiteral("ISO_IR 192"), kThreeGroups),
              (Names{QStringLiteral("Tarou"), QString(), QStringLiteral("Yamada")}));
    UsePriorities(1, 0, 2);
    EXPECT_EQ(Decode(QStringLiteral("ISO_IR 192"), kThreeGroups),
              (Names{QStringLiteral("太郎"), QString(), QStringLiteral("山田")}));
}

TEST(DataPersonName, GroupWithOnlyAPrefixIsStillTaken)
{
    CDataPersonName name;
    name.m_SingleByte.m_strFamilyName = QStringLiteral("Doe");
    name.m_Phonetic.m_strPrefix = QStringLiteral("Dr");
    QString given = QStringLiteral("x"), middle = QStringLiteral("x"), family = QStringLiteral("x");
    name.GetNames(given, middle, family);
    EXPECT_EQ(given + middle + family, QString());
    name.Clear();
    name.GetNames(given, middle, family);
    EXPECT_EQ(given + middle + family, QString());
    EXPECT_EQ(name.SelectPNGroup(), nullptr);
}

TEST(DataPersonName, RecordConversionAndDefaults)
{
    CDataPersonName name;
    EXPECT_EQ(name.GetElementName(), QStringLiteral("PatientName"));
    EXPECT_EQ(name.GetCharacterSet(), QStringLiteral("?"));
    EXPECT_EQ(name.m_Ideographic.GetElementName(), QStringLiteral("Ideographic"));

    // A family name over 128 characters is cut, and the group's suffix (set after the family name) is not copied.
    name.m_SingleByte.SetAll(QStringLiteral("Dr"), QStringLiteral("John"), QStringLiteral("Q"), QString(200, u'F'),
                             QStringLiteral("Jr"));
    name.m_Phonetic.m_strFamilyName = QStringLiteral("ドウ");
    CPersonNameRecord record;
    name.ToPersonNameRecord(&record);
    EXPECT_EQ(record.GetComponent(0, CPersonNameGroupRecord::Family), QString(128, u'F'));
    EXPECT_EQ(record.GetComponent(0, CPersonNameGroupRecord::Suffix), QString());
    EXPECT_EQ(record.GetComponent(0, CPersonNameGroupRecord::Prefix), QStringLiteral("Dr"));
    EXPECT_EQ(record.GetComponent(2, CPersonNameGroupRecord::Family), QStringLiteral("ドウ"));

    CDataPersonName fromRecord(record);
    EXPECT_EQ(fromRecord.GetElementName(), QString());
    EXPECT_EQ(fromRecord.GetCharacterSet(), QStringLiteral("?"));
    EXPECT_EQ(fromRecord.m_SingleByte.m_strGivenName, QStringLiteral("John"));
    EXPECT_EQ(fromRecord.m_Phonetic.m_strFamilyName, QStringLiteral("ドウ"));

    name.SetCharacterSet(QStringLiteral("ISO_IR 192"));
    CDataPersonName copy(name);
    EXPECT_TRUE(copy == name);
    EXPECT_EQ(copy.GetElementName(), QStringLiteral("PatientName"));
    copy.Clear();
    EXPECT_TRUE(copy.IsEmpty());
    EXPECT_EQ(copy.GetCharacterSet(), QStringLiteral("?"));
    copy.ResolveCharacterSet();
    EXPECT_EQ(copy.GetCharacterSet(), QStringLiteral("ISO_IR 100"));

    // Normalising to Latin-1 replaces what the repertoire cannot hold.
    CDataPersonName odd;
    odd.SetCharacterSet(QStringLiteral("ISO_IR 144"));
    odd.m_SingleByte.m_strFamilyName = QStringLiteral("Jo^e");
    odd.m_Ideographic.m_strFamilyName = QStringLiteral("山田");
    EXPECT_FALSE(odd.NormalizeToRepertoire());
    EXPECT_EQ(odd.GetCharacterSet(), QStringLiteral("ISO_IR 100"));
    EXPECT_EQ(odd.m_SingleByte.m_strFamilyName, QStringLiteral("Jo#e"));
    EXPECT_TRUE(odd.m_Ideographic.IsEmpty());
}

// Patient's Name and Specific Character Set read with DCMTK from real files, decoded the way the study reader does:
// the first value of Specific Character Set chooses the repertoire of the bytes ("ISO_IR 100" when no repertoire has
// it), and the same term goes to DecodeDicomPersonName.
TEST(DataPersonName, RealFilesDecodeToTheirNames)
{
    const QString data = vx::test::SharedData(QStringLiteral("pydicom-odd"));
    if (vx::test::SharedDataMissing(data))
        GTEST_SKIP() << "the shared DICOM files (pydicom-odd) are not present";
    const QString folder = data + QStringLiteral("/charset_files");

    auto decodeFile = [&](const QString& file, bool* loaded) {
        Names n;
        DcmFileFormat ff;
        *loaded = ff.loadFile(QFile::encodeName(folder + u'/' + file).constData(), EXS_Unknown, EGL_noChange, 4096).good();
        if (!*loaded)
            return n;
        DcmDataset* ds = ff.getDataset();
        OFString term, raw;
        ds->findAndGetOFString(DCM_SpecificCharacterSet, term, 0);
        ds->findAndGetOFStringArray(DCM_PatientName, raw);
        const QString characterSet = QString::fromLatin1(term.c_str());
        const CDicomCharacterRepertoire* rep = FindRepertoireOrLatin1(characterSet);
        const QString value = rep->Decode(QByteArray(raw.c_str(), static_cast<qsizetype>(raw.length())));
        DecodeDicomPersonName(characterSet, value, n.given, n.middle, n.family);
        return n;
    };

    struct Case {
        const char* file;
        Names expected;
    };
    const QString esc = QStringLiteral("\x1b");
    const Names kJisName{QStringLiteral("$@") + esc + QStringLiteral("(B"), esc + QStringLiteral("$B$?$m$&") + esc + QStringLiteral("(B"),
                         esc + QStringLiteral("$B$d$")};
    const Case cases[] = {
        // The character sets the program supports.
        {"chrFren.dcm", {QStringLiteral("Jérôme"), {}, QStringLiteral("Buc")}},
        {"chrFrenMulti.dcm", {QStringLiteral("Jérôme"), {}, QStringLiteral("Buc")}},
        {"chrGerm.dcm", {QStringLiteral("Rüdiger"), {}, QStringLiteral("Äneas")}},
        {"chrX1.dcm", {QStringLiteral("小東"), {}, QStringLiteral("王")}},  // ideographic before single-byte
        // An empty first term is the default repertoire: the ISO 2022 groups are dropped, the alphabetic one stays.
        {"chrH31.dcm", {QStringLiteral("Tarou"), {}, QStringLiteral("Yamada")}},
        {"chrI2.dcm", {QStringLiteral("Gildong"), {}, QStringLiteral("Hong")}},
        // Here the name itself is ISO 2022 text: its JIS bytes include 0x5E, which the default rules read as '^'.
        {"chrJapMulti.dcm", kJisName},
        // Other character sets fall back to Latin-1: the bytes come through one for one, other groups are dropped.
        {"chrX2.dcm", {QStringLiteral("XiaoDong"), {}, QStringLiteral("Wang")}},
        {"chrH32.dcm", {QStringLiteral("ÀÛ³"), {}, QStringLiteral("ÔÏÀÞ")}},
        {"chrJapMultiExplicitIR6.dcm", kJisName},
        {"chrRuss.dcm", {{}, {}, QString::fromLatin1("\xbb\xee\xda" "ce\xdc\xd1yp\xd3")}},
        {"chrGreek.dcm", {{}, {}, QString::fromLatin1("\xc4\xe9\xef\xed\xf5\xf3\xe9\xef\xf2")}},
        {"chrHbrw.dcm", {QString::fromLatin1("\xe3\xe1\xe5\xf8\xe4"), {}, QString::fromLatin1("\xf9\xf8\xe5\xef")}},
        {"chrArab.dcm", {QString::fromLatin1("\xe4\xe6\xd2\xc7\xd1"), {}, QString::fromLatin1("\xe2\xc8\xc7\xe6\xea")}},
        // The name lies only inside a sequence item: no name at the top level.
        {"chrSQEncoding.dcm", {}},
    };
    for (const Case& c : cases) {
        bool loaded = false;
        EXPECT_EQ(decodeFile(QString::fromLatin1(c.file), &loaded), c.expected) << c.file;
        EXPECT_TRUE(loaded) << c.file;
    }

    // Every file of the folder decodes without a crash.
    for (const QString& file : QDir(folder).entryList({QStringLiteral("*.dcm")}, QDir::Files)) {
        bool loaded = false;
        decodeFile(file, &loaded);
        EXPECT_TRUE(loaded) << file.toStdString();
    }
}
