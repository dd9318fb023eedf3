// The template dialog's listing: only the templates of one screen, the real file names kept, the save proposal,
// the exact-name check, and Restore of templates with and without a version tag.
#include "report/model/ReportTemplate.h"
#include "report/model/ReportTemplateList.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

namespace {

using namespace vx::report;

// The pages are left at their defaults because only their number matters to the listing.
// ASSERT_TRUE leaves just this helper on failure, so the calling test goes on and fails at its own
// checks.
void WriteTemplateOf(const QString& path, int screen, int pages, const QString& comment)
{
    ReportTemplate t;
    t.screenCode = screen;
    t.comment = comment;
    t.variableNames = DefaultReportVariableNames(kLayoutR14);
    for (int k = 0; k < pages; ++k)
        t.pages.emplace_back();
    ASSERT_TRUE(SaveTemplate(path, t));
}

// 64 zero bytes with the screen code in the first four, little-endian, where a tagged file has its
// "R1." text. Screen 2 starts with 02 00 00 00.
void WriteHeaderless(const QString& path, std::int32_t screen)
{
    QByteArray bytes(64, '\0');
    qToLittleEndian(screen, bytes.data());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QStringList Names(const std::vector<TemplateListRow>& rows, bool shown)
{
    QStringList names;
    for (const TemplateListRow& r : rows)
        names << (shown ? r.shownName : r.fileName);
    return names;
}

TEST(ReportTemplateList, OnlyThisScreensTemplatesUnderTheirRealNames)
{
    QTemporaryDir dir;
    const QString d = dir.path() + QLatin1Char('/');
    // The names overlap on purpose. x.tpl belongs to screen 1 and x.v2.tpl to screen 2, so cutting
    // a name at its first dot would show "x" for the wrong file. Only the last extension may go.
    WriteTemplateOf(d + "a.tpl", 2, 2, "Implant one");
    WriteTemplateOf(d + "x.v2.tpl", 2, 1, "dotted");
    WriteTemplateOf(d + "x.tpl", 1, 1, "preview");
    WriteTemplateOf(d + "b.tpl.bak", 2, 1, "other extension");
    // Leaves an empty file with the right extension; having no header to read, it must not appear
    // in the list.
    QFile(d + "broken.tpl").open(QIODevice::WriteOnly);
    const std::vector<TemplateListRow> rows = ListTemplates(dir.path(), 2);
    EXPECT_EQ(Names(rows, true), (QStringList{"a", "x.v2"}));
    EXPECT_EQ(Names(rows, false), (QStringList{"a.tpl", "x.v2.tpl"}));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].pages, 2);
    EXPECT_EQ(rows[0].comment, QStringLiteral("Implant one"));
    EXPECT_FALSE(rows[0].date.isEmpty());
    EXPECT_EQ(Names(ListTemplates(dir.path(), 1), true), QStringList{"x"});
    EXPECT_TRUE(ListTemplates(dir.path(), 0).empty());

    EXPECT_EQ(ProposedTemplateName(QStringLiteral("Implant"), 3), QStringLiteral("Implant_3"));
    EXPECT_EQ(ProposedTemplateName(QStringLiteral("Preview"), 0), QStringLiteral("Preview_0"));
    EXPECT_TRUE(TemplateExists(QStringLiteral("x.v2.tpl"), dir.path()));
    EXPECT_FALSE(TemplateExists(QStringLiteral("X.v2.tpl"), dir.path()));   // the comparison is exact
}

TEST(ReportTemplateList, RestoreCopiesThisScreensTemplatesWithAndWithoutTag)
{
    QTemporaryDir backup, folder;
    const QString b = backup.path() + QLatin1Char('/');
    WriteTemplateOf(b + "tagged.tpl", 2, 1, "c");
    WriteTemplateOf(b + "other.tpl", 3, 1, "c");
    WriteHeaderless(b + "old.tpl", 2);
    WriteHeaderless(b + "oldother.tpl", 1);
    EXPECT_EQ(TemplateScreenCodeForRestore(b + "old.tpl"), 2);
    EXPECT_EQ(TemplateScreenCodeForRestore(b + "tagged.tpl"), 2);
    // Starts with three pages while the backup's file of the same name has one, so the page count
    // checked later tells which of the two is in the folder.
    WriteTemplateOf(folder.path() + "/tagged.tpl", 2, 3, "to be replaced");
    EXPECT_TRUE(RestoreTemplates(backup.path(), folder.path(), 2).empty());
    // Sorted by name, because the order of a plain directory listing is not fixed. The files of
    // screens 3 and 1 must not have been copied.
    QStringList restored = QDir(folder.path()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(restored, (QStringList{"old.tpl", "tagged.tpl"}));
    EXPECT_EQ(ListTemplates(folder.path(), 2).front().pages, 1);   // the one of the backup
    // A null backup path and a backup folder that does not exist both give an empty result, the
    // same as a restore that went through.
    EXPECT_TRUE(RestoreTemplates(QString(), folder.path(), 2).empty());
    EXPECT_TRUE(RestoreTemplates(backup.path() + "/missing", folder.path(), 2).empty());
}

} // namespace
