/*
 * Creates, lists, browses and copies real files and folders below vx::test::SandboxRoot() and
 * checks the outcome on disk with Qt's own classes. Results are Windows error codes with 0 for
 * success: CIBXFile and CIBXDirectory keep theirs for GetErrorCode() and GetErrorText(), while
 * CreateFolderPath, ListFilesInFolder and CopyFolderTree return them. The folder dialog is
 * answered by ScriptedUi, which needs its answer before the browse call. Later steps in a test
 * build on what earlier ones left on disk, so their order matters.
 */
#include "core/IBXFile.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

TEST(IBXFile, CreatesMissingFileAndLeavesExistingOne)
{
    // The path goes down into data and up again, so GetFullPath() has to resolve /data/../new.dcm
    // to /new.dcm.
    QString path = vx::test::SandboxRoot() + QStringLiteral("/data/../new.dcm");
    QDir().mkpath(vx::test::SandboxRoot() + QStringLiteral("/data"));
    CIBXFile f(path);
    EXPECT_EQ(f.GetErrorCode(), 0u);
    EXPECT_EQ(f.GetFullPath(), vx::test::SandboxRoot() + QStringLiteral("/new.dcm"));
    EXPECT_EQ(f.GetNarrowPath(), QFile::encodeName(f.GetFullPath()));
    EXPECT_TRUE(QFileInfo::exists(f.GetFullPath()));
    EXPECT_EQ(QFileInfo(f.GetFullPath()).size(), 0);

    // The file gets three bytes from outside, so a second object that truncated an existing file
    // would show up as size 0 instead of 3.
    QFile w(f.GetFullPath());
    ASSERT_TRUE(w.open(QIODevice::WriteOnly));
    w.write("abc");
    w.close();
    CIBXFile again(f.GetFullPath());
    EXPECT_EQ(again.GetErrorCode(), 0u);
    EXPECT_EQ(QFileInfo(f.GetFullPath()).size(), 3);

    // A name outside any single-byte code page still opens through its narrow (UTF-8) path.
    CIBXFile cyr(vx::test::SandboxRoot() + QStringLiteral("/Иванов.dcm"));
    EXPECT_EQ(cyr.GetErrorCode(), 0u);
    EXPECT_TRUE(QFileInfo::exists(QFile::decodeName(cyr.GetNarrowPath())));

    CIBXFile copy;
    copy = cyr;
    EXPECT_EQ(copy.GetFullPath(), cyr.GetFullPath());
}

TEST(IBXFile, ErrorTextNamesTheOperation)
{
    // The parent folder is absent and is not created on the way, which gives code 3, the number
    // repeated in the text.
    CIBXFile inMissingFolder(vx::test::SandboxRoot() + QStringLiteral("/missing/x.dcm"));
    EXPECT_EQ(inMissingFolder.GetErrorCode(), ERROR_PATH_NOT_FOUND);
    EXPECT_TRUE(inMissingFolder.GetErrorText().startsWith(QStringLiteral("CreateFile() failed with error 3: ")))
        << inMissingFolder.GetErrorText().toStdString();
    // The text ends in a line break, as Windows system messages do, so code that joins or displays
    // it has to allow for that.
    EXPECT_TRUE(inMissingFolder.GetErrorText().endsWith(QStringLiteral("\r\n")));

    // A folder at the name counts as access denied (5), not as an existing file to be left alone.
    CIBXFile onFolder(vx::test::SandboxRoot());
    EXPECT_EQ(onFolder.GetErrorCode(), ERROR_ACCESS_DENIED);

    // A link at the name is never followed, not even one that leads nowhere yet: nothing is made where it points.
    const QString pointed = vx::test::SandboxRoot() + QStringLiteral("/made-through-the-link");
    ASSERT_TRUE(QFile::link(pointed, vx::test::SandboxRoot() + QStringLiteral("/dangling.dcm")));
    CIBXFile dangling(vx::test::SandboxRoot() + QStringLiteral("/dangling.dcm"));
    EXPECT_EQ(dangling.GetErrorCode(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(QFileInfo::exists(pointed));

    // Root ignores permission bits and could create the file anyway, so this part runs for
    // ordinary users only.
    if (::geteuid() != 0) {
        QString locked = vx::test::SandboxRoot() + QStringLiteral("/locked");
        QDir().mkpath(locked);
        ::chmod(QFile::encodeName(locked).constData(), 0500);
        // Mode 0500 lets the owner enter and list the folder but not add entries. The checks are
        // EXPECT, not ASSERT, so that the chmod back to 0700 runs even when one of them fails.
        CIBXFile denied(locked + QStringLiteral("/x"));
        EXPECT_EQ(denied.GetErrorCode(), ERROR_ACCESS_DENIED);
        EXPECT_TRUE(denied.GetErrorText().startsWith(QStringLiteral("CreateFile() failed with error 5: ")));
        ::chmod(QFile::encodeName(locked).constData(), 0700);
    }
    // A later success clears the error.
    inMissingFolder.Create(vx::test::SandboxRoot() + QStringLiteral("/ok.dcm"));
    EXPECT_EQ(inMissingFolder.GetErrorCode(), 0u);
    EXPECT_TRUE(inMissingFolder.GetErrorText().isEmpty());
}

TEST(IBXDirectory, CreatesThreeLevelsAndEndsWithSeparator)
{
    QString deep = vx::test::SandboxRoot() + QStringLiteral("/a/b/c");
    CIBXDirectory d(deep);
    EXPECT_EQ(d.GetErrorCode(), 0u);
    EXPECT_TRUE(QFileInfo(deep).isDir());
    EXPECT_TRUE(d.GetFullPath().endsWith(u'/'));
    // An existing folder is a success, and a separator already at the end of the path does no
    // harm.
    CIBXDirectory again(deep + u'/');
    EXPECT_EQ(again.GetErrorCode(), 0u);

    // A regular file stands where a parent folder is needed. The exact code is left open, so the
    // text is compared only up to its number.
    QFile blocker(vx::test::SandboxRoot() + QStringLiteral("/file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    CIBXDirectory underFile(vx::test::SandboxRoot() + QStringLiteral("/file/sub"));
    EXPECT_NE(underFile.GetErrorCode(), 0u);
    EXPECT_TRUE(underFile.GetErrorText().startsWith(QStringLiteral("CreateDirectory() failed with error ")));
}

TEST(FolderHelpers, CreateFolderPathAndListing)
{
    QString root = vx::test::SandboxRoot() + QStringLiteral("/x/y/z");
    EXPECT_EQ(CreateFolderPath(root), 0u);
    EXPECT_TRUE(QFileInfo(root).isDir());
    EXPECT_EQ(CreateFolderPath(root), 0u);

    // The list starts with one entry to show that failed listings leave it untouched and that a
    // successful one appends.
    QStringList list{QStringLiteral("kept")};
    EXPECT_EQ(ListFilesInFolder(list, root + QStringLiteral("/*.log")), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(list, QStringList{QStringLiteral("kept")});
    // A missing folder is told apart from an existing one without a match, which gave
    // ERROR_FILE_NOT_FOUND above.
    EXPECT_EQ(ListFilesInFolder(list, root + QStringLiteral("/nope/*.log")), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(list.size(), 1);

    QDir().mkpath(root + QStringLiteral("/sub.log"));
    // The extension is in upper case while the pattern below says .log, so matching has to ignore
    // case.
    QFile f(root + QStringLiteral("/KORApplication_01022011-000000.LOG"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_EQ(ListFilesInFolder(list, root + QStringLiteral("/KORApplication_*.log")), 0u);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[1], f.fileName());
}

TEST(FolderHelpers, BrowseStartsAtNearestExistingFolder)
{
    QString base = vx::test::SandboxRoot();
    // Both missing levels are dropped, and the result has no separator at its end. An absolute
    // path falls back to the root at worst, a relative one to an empty string.
    EXPECT_EQ(BrowseInitialFolder(base + QStringLiteral("/no/such/")), base);
    EXPECT_EQ(BrowseInitialFolder(QStringLiteral("/definitely-missing-root-folder/x")), QStringLiteral("/"));
    EXPECT_EQ(BrowseInitialFolder(QStringLiteral("relative-missing")), QString());

    vx::test::ScriptedUi ui;
    ui.AnswerPath(base + QStringLiteral("/chosen"));
    QString path = base + QStringLiteral("/no/such");
    EXPECT_TRUE(BrowseForFolderWithSelection(path, QStringLiteral("Pick"), nullptr));
    EXPECT_EQ(path, base + QStringLiteral("/chosen"));
    // The dialog was opened on the nearest existing folder, not on the missing one passed in.
    EXPECT_EQ(ui.Last().text, base);
    // Cancelling returns false and must keep the path from the previous choice.
    ui.Answer(IDCANCEL);
    EXPECT_FALSE(BrowseForFolderWithSelection(path, QStringLiteral("Pick"), nullptr));
    EXPECT_EQ(path, base + QStringLiteral("/chosen"));
}

TEST(FolderHelpers, CopyFolderTree)
{
    QString src = vx::test::SandboxRoot() + QStringLiteral("/src");
    QDir().mkpath(src + QStringLiteral("/a/b"));
    for (const char* name : {"/one.txt", "/a/two.txt", "/a/b/three.txt"}) {
        QFile f(src + QString::fromLatin1(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Each file holds its own relative name, so reading a copy back shows that the right
        // content reached the right place.
        f.write(name);
    }
    // A target inside the source is refused before anything is created; otherwise the copy could
    // run into its own output.
    EXPECT_EQ(CopyFolderTree(src, src + QStringLiteral("/a/inside"), TRUE), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(QFileInfo::exists(src + QStringLiteral("/a/inside")));

    QString dst = vx::test::SandboxRoot() + QStringLiteral("/dst");
    EXPECT_EQ(CopyFolderTree(src, dst, TRUE), 0u);
    QFile three(dst + QStringLiteral("/a/b/three.txt"));
    ASSERT_TRUE(three.open(QIODevice::ReadOnly));
    EXPECT_EQ(three.readAll(), QByteArray("/a/b/three.txt"));
    // "src2" starts with "src" but is not inside it.
    EXPECT_EQ(CopyFolderTree(src, src + QStringLiteral("2"), TRUE), 0u);
}
