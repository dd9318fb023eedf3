// Folders below a root that others write too: no operation goes through a link at any step of a path. A link where a
// folder should be is replaced by a folder of the program's own (its target stays byte for byte) and told; a file of
// the program's own that is written in place is never another's file under its name. The root itself and places
// outside every root are used as named.
#include "platform/ReplaceFile.h"
#include "platform/SharedFolders.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace shared_folders_test {

QStringList g_notices;
void Collect(const QString& text) { g_notices << text; }

void Put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray Bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

class SharedFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = vx::test::SandboxImageRoot();
        outside = vx::test::SandboxHome() + QStringLiteral("/Documents");
        Put(outside + QStringLiteral("/notes.txt"), "the user's own notes");
        Put(outside + QStringLiteral("/Workup.lock"), "a file of the user's named like one of ours");
        Put(outside + QStringLiteral("/sub/kept.txt"), "kept");
        before = vx::test::FolderContents(outside);
        g_notices.clear();
        vx::SetFileNoticeSink(&Collect);
    }
    void TearDown() override { vx::SetFileNoticeSink(nullptr); }

    QString root, outside;
    std::map<QString, QByteArray> before;
};

// A link to the outside folder at each step of "P/D/S/LoadStatus/Workup000" in turn, and each operation on that path:
// the outside folder stays as it was, the link is gone and a folder of our own has its name.
TEST_F(SharedFolders, NoOperationGoesThroughALinkAtAnyStep)
{
    const QStringList steps = {QStringLiteral("P"), QStringLiteral("D"), QStringLiteral("S"), QStringLiteral("LoadStatus"),
                               QStringLiteral("Workup000")};
    const QString folder = root + u'/' + steps.join(u'/');
    const QString file = folder + QStringLiteral("/Rot.bin");
    const struct {
        const char* what;
        std::function<void()> run;
    } operations[] = {
        {"make the path", [&] { EXPECT_TRUE(vx::MakeFolderPath(folder)); }},
        {"make the last folder", [&] { vx::MakeFolder(folder); }},
        {"write a file", [&] { vx::ReplaceFileContents(file, "ours"); }},
        {"remove a file", [&] { vx::RemoveFile(folder + QStringLiteral("/notes.txt")); }},
        {"remove the files", [&] { vx::RemoveFolderFiles(folder); }},
        {"remove the folder", [&] { vx::RemoveFolderTree(folder); }},
        {"remove the empty folder", [&] { vx::RemoveEmptyFolder(folder); }},
        {"rename out of it", [&] { vx::RenameEntry(folder + QStringLiteral("/notes.txt"), root + QStringLiteral("/x"), false); }},
        {"rename into it", [&] { vx::RenameEntry(root + QStringLiteral("/y"), folder + QStringLiteral("/notes.txt"), true); }},
        {"open a file in it", [&] {
             const int fd = vx::OpenFileIn(folder + QStringLiteral("/notes.txt"), O_WRONLY | O_TRUNC);
             if (fd >= 0)
                 ::close(fd);
         }},
        {"open a file of our own", [&] {
             const int fd = vx::OpenOwnFile(folder + QStringLiteral("/Workup.lock"));
             if (fd >= 0) {
                 EXPECT_EQ(::ftruncate(fd, 0), 0);
                 ::close(fd);
             }
         }},
    };
    for (int at = 0; at < steps.size(); ++at) {
        const QString linked = root + u'/' + steps.mid(0, at + 1).join(u'/');
        for (const auto& op : operations) {
            SCOPED_TRACE(QStringLiteral("%1 with %2 linked").arg(QLatin1String(op.what), steps[at]).toStdString());
            QDir(root).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(QFileInfo(linked).absolutePath()));
            ASSERT_TRUE(QFile::link(outside, linked));
            Put(root + QStringLiteral("/y"), "moved in");
            g_notices.clear();
            op.run();
            EXPECT_EQ(vx::test::FolderContents(outside), before);
            const QFileInfo now(linked);
            EXPECT_FALSE(now.isSymLink());
            // The link went; where the operation needed the folder, one of our own has its name.
            if (now.exists()) {
                EXPECT_TRUE(now.isDir());
                ASSERT_EQ(g_notices.size(), 1) << g_notices.join(u'\n').toStdString();
                EXPECT_TRUE(g_notices[0].contains(linked)) << g_notices[0].toStdString();
                EXPECT_TRUE(g_notices[0].contains(QStringLiteral("link"))) << g_notices[0].toStdString();
            }
        }
    }
}

// Looking at a folder (is it there, reached without a link?) changes nothing: a link at any step fails and stays the
// link it was, a missing step is not made, and nothing is told.
TEST_F(SharedFolders, LookingAtAFolderNeitherReplacesALinkNorMakesAFolder)
{
    const QStringList steps = {QStringLiteral("P"), QStringLiteral("D"), QStringLiteral("S")};
    const QString folder = root + u'/' + steps.join(u'/');
    for (int at = 0; at < steps.size(); ++at) {
        const QString linked = root + u'/' + steps.mid(0, at + 1).join(u'/');
        SCOPED_TRACE(linked.toStdString());
        QDir(root).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QDir(linked).removeRecursively());
        ASSERT_TRUE(QFile::link(outside, linked));
        const vx::WorkFolder look(folder, vx::WorkFolder::Mode::Look);
        EXPECT_FALSE(look.IsOpen());
        EXPECT_EQ(look.Error(), ELOOP);
        EXPECT_TRUE(QFileInfo(linked).isSymLink());
    }
    QDir(root).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/P")));
    const vx::WorkFolder missing(folder, vx::WorkFolder::Mode::Look);
    EXPECT_EQ(missing.Error(), ENOENT);
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/P/D")));
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(vx::WorkFolder(folder, vx::WorkFolder::Mode::Look).IsOpen());
    EXPECT_TRUE(g_notices.isEmpty()) << g_notices.join(u'\n').toStdString();
    EXPECT_EQ(vx::test::FolderContents(outside), before);
}

// A link, a file, a pipe or ".." on the way: refused or replaced, never followed; the root itself may be a link (the
// user's share), and places outside every root are used as named.
TEST_F(SharedFolders, TheRootIsUsedAsNamedAndOnlyFoldersAreWalkedBelowIt)
{
    // The root as a link to the real folder.
    const QString real = vx::test::SandboxRoot() + QStringLiteral("/share");
    ASSERT_TRUE(QDir().mkpath(real));
    QDir(root).removeRecursively();
    ASSERT_TRUE(QFile::link(real, root));
    EXPECT_TRUE(vx::MakeFolderPath(root + QStringLiteral("/P/D")));
    EXPECT_TRUE(QFileInfo(real + QStringLiteral("/P/D")).isDir());
    EXPECT_TRUE(QFileInfo(root).isSymLink());
    EXPECT_EQ(vx::MakeFolder(root), vx::MadeFolder::Existed);
    EXPECT_TRUE(QFileInfo(root).isSymLink());
    EXPECT_FALSE(vx::RemoveEmptyFolder(root));
    EXPECT_TRUE(QFileInfo(root).isSymLink());

    // Below the root: a file or a pipe where a folder should be is not a folder, and ".." never leaves it.
    Put(real + QStringLiteral("/P/file"), "a file");
    ASSERT_EQ(::mkfifo(QFile::encodeName(real + QStringLiteral("/P/pipe")).constData(), 0600), 0);
    for (const char* path : {"/P/file/x", "/P/pipe/x", "/P/../../Documents", "/P/D/../.."}) {
        SCOPED_TRACE(path);
        const vx::WorkFolder folder(root + QLatin1String(path), vx::WorkFolder::Mode::Create);
        EXPECT_FALSE(folder.IsOpen());
        EXPECT_FALSE(vx::ReplaceFileContents(root + QLatin1String(path) + QStringLiteral("/f"), "x"));
    }
    EXPECT_EQ(Bytes(real + QStringLiteral("/P/file")), QByteArray("a file"));
    EXPECT_EQ(vx::test::FolderContents(outside), before);

    // Outside every root a link is the user's own: followed as before.
    const QString mine = vx::test::SandboxHome() + QStringLiteral("/Mine");
    ASSERT_TRUE(QFile::link(outside, mine));
    EXPECT_EQ(vx::MakeFolder(mine), vx::MadeFolder::Existed);
    EXPECT_TRUE(vx::ReplaceFileContents(mine + QStringLiteral("/new.txt"), "written"));
    EXPECT_EQ(Bytes(outside + QStringLiteral("/new.txt")), QByteArray("written"));
    EXPECT_TRUE(QFileInfo(mine).isSymLink());
    QFile::remove(outside + QStringLiteral("/new.txt"));
    EXPECT_TRUE(g_notices.isEmpty()) << g_notices.join(u'\n').toStdString();

    // A root that holds the user's home folder never makes the user's own places shared.
    vx::AddSharedRoot(vx::test::SandboxHome());
    vx::AddSharedRoot(QStringLiteral("/"));
    EXPECT_EQ(vx::SharedRootOf(mine + QStringLiteral("/new.txt")), QString());

    // The innermost registered root counts; a given root overrides the registry.
    vx::AddSharedRoot(mine + QStringLiteral("/inner"));
    EXPECT_EQ(vx::SharedRootOf(mine + QStringLiteral("/inner/a/b")), mine + QStringLiteral("/inner"));
    EXPECT_EQ(vx::SharedRootOf(root + QStringLiteral("/a")), root);
    EXPECT_EQ(vx::SharedRootOf(root + QStringLiteral("x/a")), QString());
    const QString given = vx::test::SandboxHome() + QStringLiteral("/Exports");
    ASSERT_TRUE(QDir().mkpath(given));
    ASSERT_TRUE(QFile::link(outside, given + QStringLiteral("/(DICOM Export)")));
    EXPECT_EQ(vx::MakeFolder(given + QStringLiteral("/(DICOM Export)"), given), vx::MadeFolder::Created);
    EXPECT_FALSE(QFileInfo(given + QStringLiteral("/(DICOM Export)")).isSymLink());
    EXPECT_EQ(vx::test::FolderContents(outside), before);
}

// A file written in place is written only when it is a regular file of one name. Whatever else has its name is
// removed and made anew (and told), its target unchanged, unless what uses it claims it.
TEST_F(SharedFolders, AFileWrittenInPlaceIsNeverAnothersFile)
{
    const QString folder = root + QStringLiteral("/P/D/S");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString name = folder + QStringLiteral("/Workup.lock");
    const QString target = outside + QStringLiteral("/notes.txt");
    const struct {
        const char* what;
        std::function<void()> plant;
        bool replaced;
    } cases[] = {
        {"missing", [] {}, false},
        {"our own file", [&] { Put(name, "WS1\n"); }, false},
        {"a link to a file", [&] { ASSERT_TRUE(QFile::link(target, name)); }, true},
        {"a dangling link", [&] { ASSERT_TRUE(QFile::link(outside + QStringLiteral("/none"), name)); }, true},
        {"a second name of another file",
         [&] { ASSERT_EQ(::link(QFile::encodeName(target).constData(), QFile::encodeName(name).constData()), 0); }, true},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(name).constData(), 0600), 0); }, true},
        {"a link to a device", [&] { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), name)); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(name);
        c.plant();
        g_notices.clear();
        struct stat was {};
        const bool existed = ::lstat(QFile::encodeName(name).constData(), &was) == 0;
        const int fd = vx::OpenOwnFile(name);
        ASSERT_GE(fd, 0);
        struct stat st {};
        ASSERT_EQ(::fstat(fd, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_EQ(::pwrite(fd, "WS2\n", 4, 0), 4);
        ::close(fd);
        if (existed && !c.replaced) {
            EXPECT_EQ(st.st_ino, was.st_ino);   // the file of our own is kept
        }
        EXPECT_EQ(g_notices.size(), c.replaced ? 1 : 0) << g_notices.join(u'\n').toStdString();
        EXPECT_FALSE(QFileInfo(name).isSymLink());
        EXPECT_EQ(vx::test::FolderContents(outside), before);
    }

    // A second name of a file that something uses (a live holder's lock) is left as it is.
    QFile::remove(name);
    ASSERT_EQ(::link(QFile::encodeName(target).constData(), QFile::encodeName(name).constData()), 0);
    g_notices.clear();
    EXPECT_EQ(vx::OpenOwnFile(name, [](int) { return true; }), -1);
    EXPECT_EQ(errno, EBUSY);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(name).constData(), &st), 0);
    EXPECT_EQ(st.st_nlink, 2u);
    EXPECT_TRUE(g_notices.isEmpty());
    // A folder of that name is nobody's file: not removed.
    QFile::remove(name);
    ASSERT_TRUE(QDir().mkpath(name + QStringLiteral("/inside")));
    EXPECT_EQ(vx::OpenOwnFile(name), -1);
    EXPECT_TRUE(QFileInfo(name + QStringLiteral("/inside")).isDir());
    EXPECT_EQ(vx::test::FolderContents(outside), before);
}

} // namespace shared_folders_test
