// Image keys read by position with their clamps and refusals, and the names of saved pictures in the "Output" folder:
// made safe as a whole, cut to the file systems' limit, and taken by creating the file exclusively.
#include "screens/preview/model/ImageKey.h"
#include "screens/preview/model/OutputFileName.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace vx::preview;

TEST(ImageKey, FieldsAreReadByPositionWithTheScaleClampedAndBadKeysRefused)
{
    struct Case {
        const char* key;
        bool ok;
        int slot;
        int window, level;
        double scale;
    } cases[] = {
        {"PCN000-00001-00001-1.00", true, 26, -1, -1, -1.0},
        {"PCY000001200000400" "0.05", true, 26, 1200, 400, 0.1},
        {"PFN000000001-000011.00", true, 27, 1, -1, 1.0},   // 22 characters: "%06i" of 1 and -1
        {"CSN000000800000300" "9.00", true, 34, 800, 300, 8.0},
        {"IcN003-00001-000012.00", true, 30, -1, -1, 2.0},
        {"MxY000-00001-00001-1.00", true, 40, -1, -1, -1.0},
        {"I3N000-00001-00001-1.00", true, 45, -1, -1, -1.0},   // parsed; no screen renders it
        {"PCN000-00001-00001-1.0000000000000", true, 26, -1, -1, -1.0},  // 34 characters
        {"QCN000-00001-00001-1.00", false, 0, 0, 0, 0},                   // screen letter
        {"PQN000-00001-00001-1.00", false, 0, 0, 0, 0},                   // view letter
        {"PCN0a0-00001-00001-1.00", false, 0, 0, 0, 0},                   // index
        {"PCN000-000a1-00001-1.00", false, 0, 0, 0, 0},                   // a letter inside the window
        {"PCN000-00001-0-001-1.00", false, 0, 0, 0, 0},                   // a sign inside the level
        {"PCN000099999-00001-1.00", false, 0, 0, 0, 0},                   // beyond 16 bits
        {"PCN000-00001-00001-1.0x", false, 0, 0, 0, 0},                   // scale
        {"PCN000-00001-00001-", false, 0, 0, 0, 0},                       // too short
        {"PCN000-00001-000011.0", false, 0, 0, 0, 0},                     // 21 characters
        {"PCN000-00001-00001-1.00000000000000", false, 0, 0, 0, 0},       // 35 characters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const std::optional<ImageKey> k = ParseImageKey(QString::fromLatin1(c.key), false);
        ASSERT_EQ(k.has_value(), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(k->viewSlot, c.slot);
        EXPECT_EQ(k->window, c.window);
        EXPECT_EQ(k->level, c.level);
        EXPECT_DOUBLE_EQ(k->scale, c.scale);
    }
    // The overlay flag, the index, and the Zavrin panoramic pane for "P" in Zavrin mode.
    const std::optional<ImageKey> k = ParseImageKey(QStringLiteral("IcY012-00001-00001-1.00"), false);
    ASSERT_TRUE(k);
    EXPECT_TRUE(k->overlays);
    EXPECT_EQ(k->index, 12);
    EXPECT_EQ(ParseImageKey(QStringLiteral("PPN000-00001-00001-1.00"), true)->viewSlot, 46);
    EXPECT_EQ(ParseImageKey(QStringLiteral("PPN000-00001-00001-1.00"), false)->viewSlot, 29);

    // Save as JPEG's key: the screen from the view name, overlays on, the pane's own zoom.
    EXPECT_EQ(MakeImageKey(QStringLiteral("PRE^PAN^X^"), u'P', 0, 2000, 500, -1.0),
              QStringLiteral("PPY000002000000500-1.00"));
    EXPECT_EQ(MakeImageKey(QStringLiteral("CEPH^AP^R^"), u'V', 0, -1, -1, -1.0),
              QStringLiteral("CVY000-00001-00001-1.00"));
    EXPECT_TRUE(MakeImageKey(QStringLiteral("TWOD^PAN"), u'P', 0, 1, 1, -1.0).isEmpty());
    EXPECT_EQ(KeyLetterOfSlot(46), u'H');
    EXPECT_EQ(KeyLetterOfSlot(43), 0);
}

TEST(OutputFileName, WholeNameIsSafeAndFitsTheFileSystemsLimit)
{
    OutputFileNameInputs in;
    in.studyFolder = QStringLiteral("/img/P1/20240115");
    in.viewName = QStringLiteral("PRE^CC^X^");
    in.givenName = QStringLiteral("Mary Ann");
    in.familyName = QStringLiteral("O.Brien");
    in.extension = QStringLiteral("jpg");
    const auto none = [](const QString&) { return false; };
    struct {
        const char16_t* date;
        const char16_t* name;
    } dates[] = {
        {u"01/15/2024", u"PRE^CC^X^Mary_Ann_O_Brien^01_15_2024^000.jpg"},
        {u"15.01.2024 ", u"PRE^CC^X^Mary_Ann_O_Brien^15.01.2024^000.jpg"},
        {u"2024:01\t15*?", u"PRE^CC^X^Mary_Ann_O_Brien^2024_01_15__^000.jpg"},
    };
    for (const auto& d : dates) {
        in.studyDate = QString::fromUtf16(d.date);
        EXPECT_EQ(OutputFileName(in, none), QStringLiteral("/img/P1/20240115/Output/") + QString::fromUtf16(d.name));
    }
    // A view name with a separator stays in the folder.
    in.viewName = QStringLiteral("../x|y");
    in.studyDate = QStringLiteral("2024");
    EXPECT_EQ(QFileInfo(OutputFileName(in, none)).fileName(), QStringLiteral(".._x_yMary_Ann_O_Brien^2024^000.jpg"));

    // A long name of two-byte characters is cut at a character boundary so that the whole name fits 255 bytes.
    in.viewName = QStringLiteral("PRE^PAN");
    in.givenName = QString(200, QChar(0x00E9));
    const QString name = QFileInfo(OutputFileName(in, none)).fileName();
    EXPECT_LE(name.toUtf8().size(), kMaxFileNameBytes);
    EXPECT_GE(name.toUtf8().size(), kMaxFileNameBytes - 1);
    EXPECT_TRUE(name.endsWith(QStringLiteral("^000.jpg")));
    EXPECT_EQ(QString::fromUtf8(name.toUtf8()), name);
}

TEST(OutputFileName, TakesTheNextNumberByCreatingTheFileAndReportsAFolderItCannotMake)
{
    OutputFileNameInputs in;
    in.studyFolder = vx::test::SandboxRoot() + QStringLiteral("/study");
    in.viewName = QStringLiteral("PRE^CC^X^");
    in.givenName = QStringLiteral("Ann");
    in.familyName = QStringLiteral("Lee");
    in.studyDate = QStringLiteral("01/15/2024");
    in.extension = QStringLiteral("jpg");
    QString first, second;
    // The study folder holds the pictures' folder, which is made in it; a study folder gone is not made again.
    EXPECT_EQ(CreateOutputFile(in, first), OutputFileStatus::FolderFailed);
    EXPECT_FALSE(QFileInfo::exists(in.studyFolder));
    ASSERT_TRUE(QDir().mkpath(in.studyFolder));
    ASSERT_EQ(CreateOutputFile(in, first), OutputFileStatus::Created);
    ASSERT_EQ(CreateOutputFile(in, second), OutputFileStatus::Created);
    EXPECT_TRUE(first.endsWith(QStringLiteral("/Output/PRE^CC^X^Ann_Lee^01_15_2024^000.jpg")));
    EXPECT_TRUE(second.endsWith(QStringLiteral("^001.jpg")));
    EXPECT_TRUE(QFileInfo(first).isFile());
    // Another workstation took ^002 meanwhile: the next free one.
    QFile other(in.studyFolder + QStringLiteral("/Output/PRE^CC^X^Ann_Lee^01_15_2024^002.jpg"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    QString third;
    ASSERT_EQ(CreateOutputFile(in, third), OutputFileStatus::Created);
    EXPECT_TRUE(third.endsWith(QStringLiteral("^003.jpg")));

    // A file where the folder should be: the folder is reported.
    in.studyFolder = vx::test::SandboxRoot() + QStringLiteral("/blocked");
    QDir().mkpath(in.studyFolder);
    QFile blocker(in.studyFolder + QStringLiteral("/Output"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString path;
    EXPECT_EQ(CreateOutputFile(in, path), OutputFileStatus::FolderFailed);
    EXPECT_EQ(path, in.studyFolder + QStringLiteral("/Output"));
    in.studyFolder.clear();
    EXPECT_EQ(CreateOutputFile(in, path), OutputFileStatus::NoStudy);
}
