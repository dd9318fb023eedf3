// The embedded-file extractor: every key's file or message pair, the files as other programs see them, the files
// always written anew in the private folder and never through a planted link, and a folder that cannot take them.
#include "export/formats/EmbeddedFileExtractor.h"
#include "platform/Places.h"
#include "resources/StringTable.h"
#include "tests/export/ExportTestSupport.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using vx::test::ReadBytes;

struct Expected {
    const char16_t* key;
    const char* file;   // the written file's name, or null
    UINT text;          // the message pair of a key without a file
    UINT caption;
};

const Expected kTable[] = {
    {u"Autorun", "autorun.sh", 0, 0},
    {u"Help", "manual.pdf", 0, 0},
    {u"DLL", nullptr, 5897, 5898},
    {u"Runthis", nullptr, 5912, 5898},
    {u"IPL1", nullptr, 5927, 5928},
    {u"IPL2", nullptr, 5927, 5939},
    {u"dll", nullptr, 0, 0},      // keys match exactly: unknown, no message
    {u"help", nullptr, 0, 0},
    {u"", nullptr, 0, 0},
};

mode_t ModeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

// Every key: its file in the private folder, or its message pair shown once, or nothing at all for an unknown key.
TEST(EmbeddedFileExtractor, EveryKeyGivesItsFileOrItsMessage)
{
    const QString folder = vx::Places::TempFolder();
    for (const Expected& e : kTable) {
        const QString key = QString::fromUtf16(e.key);
        vx::test::ScriptedUi ui;
        ui.SetDefault(IDOK);
        const QString path = ExtractResourceFile(key);
        if (e.file) {
            EXPECT_EQ(path, folder + u'/' + QString::fromLatin1(e.file)) << key.toStdString();
            EXPECT_EQ(ui.Count(), 0u) << key.toStdString();
            continue;
        }
        EXPECT_TRUE(path.isEmpty()) << key.toStdString();
        if (!e.text) {
            EXPECT_EQ(ui.Count(), 0u) << key.toStdString();
            continue;
        }
        ASSERT_EQ(ui.Count(), 1u) << key.toStdString();
        EXPECT_EQ(ui.Last().text, vx::res::LoadString(e.text)) << key.toStdString();
        EXPECT_EQ(ui.Last().caption, vx::res::LoadString(e.caption)) << key.toStdString();
        EXPECT_EQ(ui.Last().flags, static_cast<UINT>(MB_OK));
    }

    // The autostart file is the reviewed script, executable by its owner; nothing in the folder is open to others.
    const QString autorun = folder + QStringLiteral("/autorun.sh");
    EXPECT_EQ(ReadBytes(autorun), ReadBytes(vx::test::SourceDir() + QStringLiteral("/tests/export/golden/autorun.sh")));
    EXPECT_EQ(ModeOf(autorun) & 0777, 0700u);
    EXPECT_EQ(ModeOf(folder + QStringLiteral("/manual.pdf")) & 0777, 0600u);
    EXPECT_EQ(ModeOf(folder) & 0077, 0u);
}

// The manual is a PDF that other programs read, with its title on the first page.
TEST(EmbeddedFileExtractor, ManualIsAReadablePdf)
{
    vx::test::ScriptedUi ui;
    const QString path = ExtractResourceFile(QStringLiteral("Help"));
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(ReadBytes(path).startsWith("%PDF-"));
    const QString pdfinfo = vx::test::Tool("pdfinfo"), pdftotext = vx::test::Tool("pdftotext");
    if (pdfinfo.isEmpty() || pdftotext.isEmpty())
        GTEST_SKIP() << "pdfinfo/pdftotext (poppler-utils) are not installed: the manual is not checked";
    QByteArray info, text;
    ASSERT_EQ(vx::test::RunTool(pdfinfo, {path}, &info), 0) << info.toStdString();
    EXPECT_TRUE(info.contains("Title:           VexaLumora Quick-Start Manual")) << info.toStdString();
    ASSERT_EQ(vx::test::RunTool(pdftotext, {QStringLiteral("-l"), QStringLiteral("1"), path, QStringLiteral("-")}, &text), 0);
    EXPECT_TRUE(text.startsWith("VexaLumora Quick-Start Manual")) << text.left(200).toStdString();
    EXPECT_TRUE(text.contains("View Quickstart Manual") || text.contains("Implant Screen")) << text.toStdString();
}

// A file is always written anew; a link planted under a fixed name is refused (and what it points to left alone),
// as is anything but a plain file there.
TEST(EmbeddedFileExtractor, FilesAreRewrittenButNeverThroughALink)
{
    const QString folder = vx::Places::TempFolder();
    const QString manual = folder + QStringLiteral("/manual.pdf");
    {
        QFile old(manual);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older manual");
    }
    vx::test::ScriptedUi ui;
    ui.SetDefault(IDOK);
    ASSERT_EQ(ExtractResourceFile(QStringLiteral("Help")), manual);
    EXPECT_TRUE(ReadBytes(manual).startsWith("%PDF-"));

    const QString target = vx::test::SandboxRoot() + QStringLiteral("/victim");
    {
        QFile victim(target);
        ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
        victim.write("keep");
    }
    const QString autorun = folder + QStringLiteral("/autorun.sh");
    QFile::remove(autorun);
    ASSERT_TRUE(QFile::link(target, autorun));
    EXPECT_TRUE(ExtractResourceFile(QStringLiteral("Autorun")).isEmpty());
    ASSERT_EQ(ui.Count(), 1u);
    EXPECT_EQ(ui.Last().text, QStringLiteral("Cannot create Autorun resource"));
    EXPECT_EQ(ui.Last().caption, QStringLiteral("CD Write Error (FC)"));
    EXPECT_EQ(ReadBytes(target), QByteArray("keep"));
    EXPECT_TRUE(QFileInfo(autorun).isSymLink());
    QFile::remove(autorun);

    QFile::remove(manual);
    ASSERT_TRUE(QDir().mkdir(manual));
    EXPECT_TRUE(ExtractResourceFile(QStringLiteral("Help")).isEmpty());
    EXPECT_EQ(ui.Last().text, QStringLiteral("Cannot create Help resource. Is manual already open?"));
    QDir(manual).removeRecursively();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".write-")), QStringList());

    // A unique library name, and names that are no plain file name.
    const QString dll = WriteTempFile("MZ", QStringLiteral(".dll"));
    EXPECT_TRUE(dll.startsWith(folder + QStringLiteral("/_dll")) && dll.endsWith(QStringLiteral(".dll"))) << dll.toStdString();
    EXPECT_NE(WriteTempFile("MZ", QStringLiteral(".dll")), dll);
    for (const QString& bad : {QString(), QStringLiteral("../x"), QStringLiteral(".."), QStringLiteral("a/b")})
        EXPECT_TRUE(WriteTempFile("x", bad).isEmpty()) << bad.toStdString();
}

// A private folder that cannot take the files (not writable, or open to others) ends each carried file's key with
// its message of the file not created.
TEST(EmbeddedFileExtractor, FolderThatCannotTakeTheFiles)
{
    const QByteArray folder = QFile::encodeName(vx::Places::TempFolder());
    const bool root = ::geteuid() == 0;   // root writes into any folder: only the open folder is tried
    for (const mode_t mode : {mode_t(0500), mode_t(0755)}) {
        if (mode == 0500 && root)
            continue;
        ASSERT_EQ(::chmod(folder.constData(), mode), 0);
        struct Case {
            const char* key;
            const char* text;
            const char* caption;
        };
        for (const Case& c : {Case{"Autorun", "Cannot create Autorun resource", "CD Write Error (FC)"},
                              Case{"Help", "Cannot create Help resource. Is manual already open?",
                                   "Help Resource Error (FC)"}}) {
            vx::test::ScriptedUi ui;
            ui.SetDefault(IDOK);
            EXPECT_TRUE(ExtractResourceFile(QString::fromLatin1(c.key)).isEmpty()) << c.key;
            ASSERT_EQ(ui.Count(), 1u);
            EXPECT_EQ(ui.Last().text, QString::fromLatin1(c.text));
            EXPECT_EQ(ui.Last().caption, QString::fromLatin1(c.caption));
        }
        ASSERT_EQ(::chmod(folder.constData(), 0700), 0);
    }
    // Nothing but the folder's own lock file, held while the process runs.
    EXPECT_EQ(QDir(QFile::decodeName(folder)).entryList(QDir::Files | QDir::Hidden),
              QStringList{QString::fromLatin1(vx::Places::kTempFolderOwnerLock)});
}

} // namespace
