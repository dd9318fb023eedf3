// Folders below a root that others write too: no operation goes through a link at any step of a path. A link where a
// folder should be is replaced by a folder of the program's own (its target stays byte for byte) and told; a file of
// the program's own that is written in place is never another's file under its name. The root itself and places
// outside every root are used as named.
#include "platform/RegularFile.h"
#include "platform/ReplaceFile.h"
#include "platform/SharedFolders.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <map>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
// the outside folder stays as it was. A link at a folder of the program's own (LoadStatus and what is inside it) is
// gone and a folder of our own has its name; a link where a folder of the images stands (patient, day, series) is
// their only way to them: it stays, the operation fails, and the link is told as a link once.
TEST_F(SharedFolders, NoOperationGoesThroughALinkAtAnyStep)
{
    const QStringList steps = {QStringLiteral("P"), QStringLiteral("D"), QStringLiteral("S"), QStringLiteral("LoadStatus"),
                               QStringLiteral("Workup000")};
    const QString folder = root + u'/' + steps.join(u'/');
    const QString file = folder + QStringLiteral("/Rot.bin");
    const struct {
        const char* what;
        std::function<bool()> run;   // whether it did what it was asked
    } operations[] = {
        {"make the path", [&] { return vx::MakeFolderPath(folder); }},
        {"make the last folder", [&] { return vx::MakeFolder(folder) != vx::MadeFolder::Failed; }},
        {"write a file", [&] { return vx::ReplaceFileContents(file, "ours"); }},
        {"remove a file", [&] { return vx::RemoveFile(folder + QStringLiteral("/notes.txt")) || errno == ENOENT; }},
        {"remove the files", [&] { return vx::RemoveFolderFiles(folder); }},
        {"remove the folder", [&] { return vx::RemoveFolderTree(folder); }},
        {"remove the empty folder", [&] { return vx::RemoveEmptyFolder(folder) || errno == ENOENT; }},
        {"rename out of it", [&] {
             return vx::RenameEntry(folder + QStringLiteral("/notes.txt"), root + QStringLiteral("/x"), false)
                    || errno == ENOENT;
         }},
        {"rename into it", [&] { return vx::RenameEntry(root + QStringLiteral("/y"), folder + QStringLiteral("/notes.txt"), true); }},
        {"open a file in it", [&] {
             const int fd = vx::OpenFileIn(folder + QStringLiteral("/notes.txt"), O_WRONLY | O_TRUNC);
             if (fd >= 0)
                 ::close(fd);
             return fd >= 0 || errno == ENOENT;
         }},
        {"open a file of our own", [&] {
             const int fd = vx::OpenOwnFile(folder + QStringLiteral("/Workup.lock"));
             if (fd >= 0) {
                 EXPECT_EQ(::ftruncate(fd, 0), 0);
                 ::close(fd);
             }
             return fd >= 0;
         }},
    };
    for (int at = 0; at < steps.size(); ++at) {
        const QString linked = root + u'/' + steps.mid(0, at + 1).join(u'/');
        const bool own = vx::IsOwnFolderName(steps[at]) || (at > 0 && vx::IsOwnFolderName(steps[at - 1]));
        for (const auto& op : operations) {
            SCOPED_TRACE(QStringLiteral("%1 with %2 linked").arg(QLatin1String(op.what), steps[at]).toStdString());
            QDir(root).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(QFileInfo(linked).absolutePath()));
            ASSERT_TRUE(QFile::link(outside, linked));
            Put(root + QStringLiteral("/y"), "moved in");
            g_notices.clear();
            const bool done = op.run();
            EXPECT_EQ(vx::test::FolderContents(outside), before);
            const QFileInfo now(linked);
            if (!own) {
                EXPECT_FALSE(done);
                EXPECT_TRUE(now.isSymLink());
                EXPECT_EQ(now.symLinkTarget(), outside);
                // Told the first time only: a scan that meets it at every pass does not fill the log.
                EXPECT_LE(g_notices.size(), 1) << g_notices.join(u'\n').toStdString();
                for (const QString& notice : std::as_const(g_notices))
                    EXPECT_TRUE(notice.startsWith(vx::LinkNotFollowedText(linked))) << notice.toStdString();
                continue;
            }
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

// A folder held (a study whose lock this workstation holds) is the only one a walk to its path reaches: renamed, with
// another put in its place, every operation there fails and the other folder gets nothing; back in its place, or no
// longer held, the walks go on as before.
TEST_F(SharedFolders, AHeldFolderIsTheOnlyOneItsPathReaches)
{
    const QString study = root + QStringLiteral("/P/D/S");
    const QString aside = root + QStringLiteral("/P/D/S-aside");
    ASSERT_TRUE(QDir().mkpath(study + QStringLiteral("/LoadStatus/Workup000")));
    std::optional<vx::HeldFolder> held;
    {
        const vx::WorkFolder opened(study, vx::WorkFolder::Mode::Look);
        ASSERT_TRUE(opened.IsOpen());
        held.emplace(study, opened.Fd());
    }
    ASSERT_TRUE(held->IsHeld());
    EXPECT_TRUE(held->IsReached());
    const QString file = study + QStringLiteral("/LoadStatus/Workup000/Rot.bin");
    EXPECT_TRUE(vx::ReplaceFileContents(file, "held"));

    // Another's study takes its name.
    ASSERT_TRUE(QDir().rename(study, aside));
    Put(study + QStringLiteral("/LoadStatus/Workup000/Rot.bin"), "another's");
    const auto others = vx::test::FolderContents(study);
    EXPECT_FALSE(held->IsReached());
    EXPECT_FALSE(vx::ReplaceFileContents(file, "written"));
    EXPECT_FALSE(vx::MakeFolderPath(study + QStringLiteral("/LoadStatus/Workup001")));
    EXPECT_FALSE(vx::RemoveFolderFiles(study + QStringLiteral("/LoadStatus/Workup000")));
    const vx::WorkFolder look(study, vx::WorkFolder::Mode::Look);
    EXPECT_FALSE(look.IsOpen());
    EXPECT_EQ(look.Error(), ESTALE);
    EXPECT_EQ(vx::test::FolderContents(study), others);
    EXPECT_EQ(Bytes(aside + QStringLiteral("/LoadStatus/Workup000/Rot.bin")), QByteArray("held"));

    // Back in its place: written again.
    ASSERT_TRUE(QDir().rename(study, root + QStringLiteral("/P/D/other")));
    ASSERT_TRUE(QDir().rename(aside, study));
    EXPECT_TRUE(held->IsReached());
    EXPECT_TRUE(vx::ReplaceFileContents(file, "written"));
    EXPECT_EQ(Bytes(file), QByteArray("written"));

    // No longer held: its path is any folder's again.
    ASSERT_TRUE(QDir().rename(study, aside));
    ASSERT_TRUE(QDir().rename(root + QStringLiteral("/P/D/other"), study));
    EXPECT_FALSE(vx::WorkFolder(study, vx::WorkFolder::Mode::Look).IsOpen());
    held.reset();
    EXPECT_TRUE(vx::ReplaceFileContents(file, "now this one's"));
    EXPECT_EQ(Bytes(file), QByteArray("now this one's"));
    EXPECT_EQ(vx::test::FolderContents(outside), before);
}

// The program's own folders of a study ("LoadStatus" and what lies in it) are made where missing, but never a folder
// of the images above them: a study, day or patient folder moved or deleted meanwhile is not made again at its path
// (nor the root), below the root as in the user's own places.
TEST_F(SharedFolders, MakingTheProgramsOwnFoldersNeverMakesAFolderOfTheImages)
{
    for (const QString& base : {root, outside + QStringLiteral("/Studies")}) {
        const QString study = base + QStringLiteral("/P/D/S");
        const QString workup = study + QStringLiteral("/LoadStatus/Workup001");
        const struct {
            const char* missing;
            QString gone;   // removed before the call
            bool made;
        } cases[] = {
            {"nothing of the images", study + QStringLiteral("/LoadStatus"), true},
            {"the study", study, false},
            {"the day", base + QStringLiteral("/P/D"), false},
            {"the patient", base + QStringLiteral("/P"), false},
            {"the root", base, false},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE((base + u' ' + QLatin1String(c.missing) + QStringLiteral(" missing")).toStdString());
            ASSERT_TRUE(QDir().mkpath(study));
            ASSERT_TRUE(QDir(c.gone).removeRecursively());
            EXPECT_EQ(vx::MakeOwnFolderPath(workup), c.made);
            EXPECT_EQ(QFileInfo(workup).isDir(), c.made);
            EXPECT_EQ(QFileInfo::exists(c.gone), c.made);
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
    ASSERT_TRUE(QFile::link(outside, given + QStringLiteral("/(Export)")));
    EXPECT_EQ(vx::MakeFolder(given + QStringLiteral("/(Export)"), given), vx::MadeFolder::Created);
    EXPECT_FALSE(QFileInfo(given + QStringLiteral("/(Export)")).isSymLink());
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

// --- What is made below the root is for every user who may write the root --------------------------------------------

// An entry's mode bits and group, as it is (a link is not followed).
struct Access {
    mode_t mode = 0;
    gid_t gid = 0;
};
Access AccessOf(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {st.st_mode & 07777, st.st_gid};
}

// Each way the program makes a folder or a file below the root, under a restrictive umask: a world-writable root gives
// world-writable entries, a group-shared one group-writable entries of its group, a private one private entries; the
// sticky bit stays with the root. A file written over keeps what it had and gains the root's access. Outside every
// root the umask still decides.
TEST_F(SharedFolders, WhatIsMadeBelowTheRootCarriesItsGroupAndWriteBitsWhateverTheUmask)
{
    const bool asRoot = ::geteuid() == 0;
    const gid_t shareGroup = asRoot ? 4242 : ::getegid();
    const struct {
        mode_t root;
        mode_t folder;
        mode_t file;
    } cases[] = {
        {01777, 0777, 0666},
        {02770, 02770, 0660},
        {0755, 0755, 0644},
    };
    const QString source = outside + QStringLiteral("/notes.txt");
    const mode_t umaskWas = ::umask(077);
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::number(c.root, 8).toStdString());
        QDir(root).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(root));
        ASSERT_EQ(::chown(QFile::encodeName(root).constData(), static_cast<uid_t>(-1), shareGroup), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(root).constData(), c.root), 0);
        const QString study = root + QStringLiteral("/P/D/S");
        ASSERT_TRUE(vx::MakeFolderPath(study));
        ASSERT_EQ(vx::MakeFolder(study + QStringLiteral("/LoadStatus"), QString(), 0700), vx::MadeFolder::Created);
        const int own = vx::OpenOwnFile(study + QStringLiteral("/Workup.lock"));
        ASSERT_GE(own, 0);
        ::close(own);
        const int message = vx::OpenFileIn(root + QStringLiteral("/P/msg.txt"), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(message, 0);
        ::close(message);
        ASSERT_TRUE(vx::ReplaceFileContents(study + QStringLiteral("/Rot.bin"), "new"));
        QString reason;
        ASSERT_TRUE(vx::CopyRegularFileToNew(source, study + QStringLiteral("/copy.dcm"), reason)) << reason.toStdString();
        // Made by someone else with others allowed to read: replaced, it keeps that and gains the root's access.
        Put(study + QStringLiteral("/kept.bin"), "old");
        ASSERT_EQ(::chmod(QFile::encodeName(study + QStringLiteral("/kept.bin")).constData(), 0604), 0);
        ASSERT_TRUE(vx::ReplaceFileContents(study + QStringLiteral("/kept.bin"), "new"));

        // A root only its group may write gives its group; a world-writable one needs none.
        const gid_t group = (c.root & S_IWGRP) && !(c.root & S_IWOTH) ? shareGroup : ::getegid();
        for (const char* folder : {"/P", "/P/D", "/P/D/S", "/P/D/S/LoadStatus"}) {
            SCOPED_TRACE(folder);
            const Access a = AccessOf(root + QLatin1String(folder));
            EXPECT_EQ(a.mode, c.folder) << std::oct << a.mode;
            EXPECT_EQ(a.gid, group);
        }
        for (const char* file : {"/P/D/S/Workup.lock", "/P/msg.txt", "/P/D/S/Rot.bin", "/P/D/S/copy.dcm"}) {
            SCOPED_TRACE(file);
            const Access a = AccessOf(root + QLatin1String(file));
            EXPECT_EQ(a.mode, c.file) << std::oct << a.mode;
            EXPECT_EQ(a.gid, group);
        }
        EXPECT_EQ(AccessOf(study + QStringLiteral("/kept.bin")).mode, c.file | 0604);
    }
    // The user's own places: as the umask says.
    ASSERT_TRUE(vx::MakeFolderPath(outside + QStringLiteral("/new")));
    ASSERT_TRUE(vx::ReplaceFileContents(outside + QStringLiteral("/new/file"), "mine"));
    ::umask(umaskWas);
    EXPECT_EQ(AccessOf(outside + QStringLiteral("/new")).mode, 0700u);
    EXPECT_EQ(AccessOf(outside + QStringLiteral("/new/file")).mode, 0600u);
}

// Whether a lock is held on the byte far past the content, as the work-up and observer locks take it.
bool LockedByOther(int fd)
{
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0x40000000;
    fl.l_len = 1;
    return ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

// Two OS users on one root (1777): a file of the program's that one user made is written in place by the other. One
// that an earlier version made for its user only is replaced by the other user's own once nobody holds it (and told),
// left as it is while its holder locks it, and left too when the other user may not even read it.
TEST_F(SharedFolders, AnotherUsersFileIsWrittenReplacedOrLeftAsItsHolderAllows)
{
    const QString why = vx::test::WhyOsUsersCannotBeTested();
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ASSERT_EQ(::chmod(QFile::encodeName(vx::test::SandboxHome()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(root).constData(), 01777), 0);
    const vx::test::OsUser a = vx::test::MakeOsUser(61011, 61011);
    const vx::test::OsUser b = vx::test::MakeOsUser(61012, 61012);
    const QString lock = root + QStringLiteral("/P/D/S/Workup.lock");
    struct stat made {};
    // Exit codes: 0 done as expected, else the step that went wrong.
    const auto openAsOwn = [&](bool expectOpened, int expectError, bool expectNotice) {
        return [&, expectOpened, expectError, expectNotice] {
            g_notices.clear();
            const int fd = vx::OpenOwnFile(lock, LockedByOther);
            const int error = errno;
            if ((fd >= 0) != expectOpened)
                return 1;
            if (fd < 0 && error != expectError)
                return 2;
            if (fd >= 0 && (::pwrite(fd, "WS\n", 3, 0) != 3 || ::close(fd) != 0))
                return 3;
            if (g_notices.size() != (expectNotice ? 1 : 0))
                return 4;
            if (expectNotice && !g_notices[0].contains(QStringLiteral("was a file of another user")))
                return 5;
            return 0;
        };
    };
    ASSERT_EQ(vx::test::RunAsOsUser(a, QStringLiteral("WS"),
                                    [&] { return vx::MakeFolderPath(QFileInfo(lock).path()) ? openAsOwn(true, 0, false)() : 9; }),
              0);
    ASSERT_EQ(::stat(QFile::encodeName(lock).constData(), &made), 0);
    EXPECT_EQ(made.st_uid, a.uid);
    EXPECT_EQ(made.st_mode & 07777, 0666u);
    EXPECT_EQ(AccessOf(root + QStringLiteral("/P/D/S")).mode, 0777u);
    // The other user writes it as it is.
    EXPECT_EQ(vx::test::RunAsOsUser(b, QStringLiteral("WS"), openAsOwn(true, 0, false)), 0);
    struct stat now {};
    ASSERT_EQ(::stat(QFile::encodeName(lock).constData(), &now), 0);
    EXPECT_EQ(now.st_ino, made.st_ino);

    // As an earlier version made it: the first user's only. Held by a live process of that user, it stays.
    ASSERT_EQ(::chmod(QFile::encodeName(lock).constData(), 0644), 0);
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        if (!vx::test::BecomeOsUser(a, QStringLiteral("WSA")))
            ::_exit(1);
        const int fd = ::open(QFile::encodeName(lock).constData(), O_RDWR | O_CLOEXEC);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 0x40000000;
        fl.l_len = 1;
        if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &fl) != 0)
            ::_exit(2);
        char c = 'x';
        (void)::write(ready[1], &c, 1);
        (void)::read(release[0], &c, 1);   // until the test closes its end
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(vx::test::RunAsOsUser(b, QStringLiteral("WS"), openAsOwn(false, EBUSY, false)), 0);
    ::close(release[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    EXPECT_EQ(status, 0);
    ::close(ready[0]);
    ASSERT_EQ(::stat(QFile::encodeName(lock).constData(), &now), 0);
    EXPECT_EQ(now.st_ino, made.st_ino);
    EXPECT_EQ(now.st_uid, a.uid);

    // Nobody holds it any more: replaced by a file of the other user's, for both, and told.
    EXPECT_EQ(vx::test::RunAsOsUser(b, QStringLiteral("WS"), openAsOwn(true, 0, true)), 0);
    ASSERT_EQ(::stat(QFile::encodeName(lock).constData(), &now), 0);
    EXPECT_EQ(now.st_uid, b.uid);
    EXPECT_EQ(now.st_mode & 07777, 0666u);

    // One the other user may not even read: nobody can tell whether it is held, so it stays.
    ASSERT_EQ(::chown(QFile::encodeName(lock).constData(), a.uid, a.gid), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(lock).constData(), 0600), 0);
    ASSERT_EQ(::stat(QFile::encodeName(lock).constData(), &made), 0);
    EXPECT_EQ(vx::test::RunAsOsUser(b, QStringLiteral("WS"), openAsOwn(false, EACCES, false)), 0);
    ASSERT_EQ(::stat(QFile::encodeName(lock).constData(), &now), 0);
    EXPECT_EQ(now.st_ino, made.st_ino);
}

} // namespace shared_folders_test
