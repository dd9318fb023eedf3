// Deleting a study folder for good: only below the image root, the emptied patient folder with it but never the root,
// and the delete message only once the folder is gone.
#include "core/KORLog.h"
#include "core/StudyStateItem.h"
#include "database/store/LookOnly.h"
#include "database/store/StudyDelete.h"
#include "database/store/StudyGone.h"
#include "tests/database/ImageRootFixture.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using vx::store::DeleteStudyFolder;
using vx::store::StudyDeleteStatus;

QStringList DeletedPaths() { return vx::test::DeleteMessagePaths(); }

class StudyDeleteTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(vx::test::ServerStatus())); }
    const QString root = vx::test::SandboxImageRoot();
};

TEST_F(StudyDeleteTest, StudyAndEmptiedPatientFolderGoTheRootStays)
{
    const vx::test::TinyWritten only = vx::test::WriteTinyStudy(QStringLiteral("P1"));
    const vx::test::TinyWritten first = vx::test::WriteTinyStudy(QStringLiteral("P2"), QDate(2024, 1, 15));
    const vx::test::TinyWritten second = vx::test::WriteTinyStudy(QStringLiteral("P2"), QDate(2024, 2, 20));
    // The patient folder: the first folder below the root.
    const auto patientOf = [&](const QString& folder) {
        return root + u'/' + folder.mid(root.size() + 1).section(u'/', 0, 0);
    };
    const QString patient1 = patientOf(only.folder);
    const QString patient2 = patientOf(first.folder);
    ASSERT_EQ(patient1, patientOf(patient1 + QStringLiteral("/x")));
    ASSERT_NE(patient1, only.folder);

    // The patient's only study: its folder and the patient folder go.
    auto r = DeleteStudyFolder(only.folder, root);
    EXPECT_EQ(r.status, StudyDeleteStatus::Deleted);
    EXPECT_FALSE(QFileInfo::exists(only.folder));
    EXPECT_FALSE(QFileInfo::exists(patient1));
    EXPECT_EQ(r.removedParents.last(), patient1);
    EXPECT_TRUE(QFileInfo(root).isDir());
    EXPECT_EQ(DeletedPaths(), QStringList{only.path});

    // One of two studies: the patient folder keeps the other; the last one takes the patient folder along.
    vx::test::RemoveMessageFiles();
    r = DeleteStudyFolder(first.folder, root);
    EXPECT_EQ(r.status, StudyDeleteStatus::Deleted);
    EXPECT_FALSE(r.removedParents.contains(patient2));
    EXPECT_TRUE(QFileInfo::exists(patient2));
    EXPECT_TRUE(QFileInfo::exists(second.folder));
    r = DeleteStudyFolder(second.folder, root);
    EXPECT_EQ(r.status, StudyDeleteStatus::Deleted);
    EXPECT_FALSE(QFileInfo::exists(patient2));
    EXPECT_TRUE(QFileInfo(root).isDir());
    EXPECT_EQ(DeletedPaths().size(), 2);
}

TEST_F(StudyDeleteTest, FolderStillThereWritesNoMessage)
{
    const vx::test::TinyWritten study = vx::test::WriteTinyStudy(QStringLiteral("P3"));
    // A removal that leaves a file behind (as a file in use or without permission does).
    const auto partial = [](const QString& folder) {
        const QStringList files = QDir(folder).entryList(QDir::Files);
        for (int i = 1; i < files.size(); ++i)
            QFile::remove(folder + u'/' + files[i]);
        return false;
    };
    const auto r = DeleteStudyFolder(study.folder, root, partial);
    EXPECT_EQ(r.status, StudyDeleteStatus::NotRemoved);
    EXPECT_TRUE(QFileInfo::exists(study.folder));
    EXPECT_TRUE(DeletedPaths().isEmpty());
}

// A study that another workstation has open is refused, naming that workstation; once it has closed (or died) the
// study can be deleted.
TEST_F(StudyDeleteTest, StudyOpenElsewhereIsNotDeleted)
{
    const vx::test::TinyWritten study = vx::test::WriteTinyStudy(QStringLiteral("P4"));
    const QString marker = vx::test::SandboxRoot() + QStringLiteral("/held-for-delete");
    DWORD pid = 0;
    HANDLE helper = vx::test::StartHelper(QStringLiteral("hold_workup_lock"),
                                          {study.folder, QStringLiteral("WS-READING"), marker}, &pid);
    ASSERT_NE(helper, nullptr);
    ASSERT_TRUE(vx::test::WaitForFile(marker));

    auto r = DeleteStudyFolder(study.folder, root);
    EXPECT_EQ(r.status, StudyDeleteStatus::InUse);
    EXPECT_EQ(r.holder, QStringLiteral("WS-READING"));
    EXPECT_FALSE(QDir(study.folder).isEmpty());
    EXPECT_TRUE(DeletedPaths().isEmpty());

    // A live holder that gives no name is named in the log as it is to the user: by its lock file's owner and mode.
    vx::test::KillHelper(helper, pid);
    ASSERT_TRUE(QFile::resize(vx::workup::WorkupLockPath(study.folder), 0));   // as a study closed in order
    helper = vx::test::StartHelper(QStringLiteral("hold_workup_lock"), {study.folder, QStringLiteral(" "), marker + u'2'}, &pid);
    ASSERT_NE(helper, nullptr);
    ASSERT_TRUE(vx::test::WaitForFile(marker + u'2'));
    r = DeleteStudyFolder(study.folder, root);
    EXPECT_EQ(r.status, StudyDeleteStatus::InUse);
    EXPECT_TRUE(r.holder.isEmpty());
    QFile log(CKORLog::GetInstance()->GetFolder() + QStringLiteral("/KORApplication.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(logged.contains(QStringLiteral("it is open on ") + vx::workup::UnnamedHolderText(r.lock)))
        << logged.toStdString();
    EXPECT_FALSE(logged.contains(QStringLiteral("it is open on ?"))) << logged.toStdString();

    vx::test::KillHelper(helper, pid);
    r = DeleteStudyFolder(study.folder, root);
    EXPECT_EQ(r.status, StudyDeleteStatus::Deleted);
    EXPECT_FALSE(QFileInfo::exists(study.folder));
}

TEST_F(StudyDeleteTest, NothingOutsideTheImageRootOrTheRootItselfIsTouched)
{
    const QString outside = vx::test::SandboxRoot() + QStringLiteral("/elsewhere/P9/20240115");
    ASSERT_TRUE(QDir().mkpath(outside));
    QFile marker(outside + QStringLiteral("/0001.dcm"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    const QString link = root + QStringLiteral("/Linked");
    ASSERT_TRUE(QFile::link(vx::test::SandboxRoot() + QStringLiteral("/elsewhere/P9"), link));

    const QString refused[] = {
        outside,                                         // beside the root
        root,                                            // the root itself
        root + QStringLiteral("/"),                      // the root, written with a separator
        root + QStringLiteral("/../elsewhere/P9"),      // leaving the root by ".."
        link + QStringLiteral("/20240115"),             // through a link inside the root to a folder outside
        link,                                            // the link itself
        QString(),
    };
    for (const QString& path : refused) {
        const auto r = DeleteStudyFolder(path, root);
        EXPECT_EQ(r.status, StudyDeleteStatus::OutsideImageRoot) << path.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/0001.dcm")));
    EXPECT_TRUE(QFileInfo(root).isDir());
    EXPECT_TRUE(DeletedPaths().isEmpty());
}

// A study found gone at an open or a save is announced as deleted only when nothing at all is at its path while the
// root is there: a folder, a file or a link still there, a root that cannot be reached, or a path outside the root
// leave every list as it is.
TEST_F(StudyDeleteTest, OnlyAStudyFoundGoneBelowAReachableRootIsAnnounced)
{
    using vx::store::StudyGoneStatus;
    const vx::test::TinyWritten folder = vx::test::WriteTinyStudy(QStringLiteral("G1"));
    const vx::test::TinyWritten file = vx::test::WriteTinyStudy(QStringLiteral("G2"), QDate(2024, 1, 15), true);
    const vx::test::TinyWritten kept = vx::test::WriteTinyStudy(QStringLiteral("G3"));
    const vx::test::TinyWritten linked = vx::test::WriteTinyStudy(QStringLiteral("G4"));
    const vx::test::TinyWritten dated = vx::test::WriteTinyStudy(QStringLiteral("G5"), QDate(2024, 1, 16));
    const QString dateFolder = QFileInfo(dated.folder).absolutePath();
    ASSERT_TRUE(QDir(dateFolder).removeRecursively());
    ASSERT_TRUE(QFile::link(vx::test::SandboxRoot() + QStringLiteral("/nowhere"), dateFolder));
    ASSERT_TRUE(QDir(folder.folder).removeRecursively());
    ASSERT_TRUE(QFile::remove(file.folder));
    ASSERT_TRUE(QDir(linked.folder).removeRecursively());
    ASSERT_TRUE(QFile::link(vx::test::SandboxRoot() + QStringLiteral("/nowhere"), linked.folder));
    const QString outside = vx::test::SandboxRoot() + QStringLiteral("/elsewhere/P/20240115");

    struct Case {
        const char* what;
        QString path;
        QString root;
        StudyGoneStatus status;
    };
    const Case cases[] = {
        {"a study folder deleted on disk", folder.folder, root, StudyGoneStatus::Announced},
        {"the one file of a one-file study deleted", file.folder, root, StudyGoneStatus::Announced},
        {"a folder still there", kept.folder, root, StudyGoneStatus::Present},
        {"a link in the folder's place, even one to nothing", linked.folder, root, StudyGoneStatus::Present},
        {"a link in the date folder's place that leads nowhere", dated.folder, root, StudyGoneStatus::Present},
        {"the root cannot be reached", folder.folder, vx::test::SandboxRoot() + QStringLiteral("/unmounted"),
         StudyGoneStatus::RootUnreachable},
        {"a path outside the root", outside, root, StudyGoneStatus::OutsideImageRoot},
        {"no path", QString(), root, StudyGoneStatus::Present},
    };
    for (const Case& c : cases) {
        vx::test::RemoveMessageFiles();
        EXPECT_EQ(vx::store::AnnounceStudyIfGone(c.path, c.root), c.status) << c.what;
        const QStringList expected = c.status == StudyGoneStatus::Announced
                                         ? QStringList{MakeStudyStatePath(c.path, root)}
                                         : QStringList{};
        EXPECT_EQ(DeletedPaths(), expected) << c.what;
    }

    // A server-status folder that cannot be written: the study is gone, but nothing announces it.
    vx::test::RemoveMessageFiles();
    ASSERT_TRUE(QDir(vx::test::ServerStatus()).removeRecursively());
    {
        QFile blocker(vx::test::ServerStatus());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(vx::store::AnnounceStudyIfGone(folder.folder, root), StudyGoneStatus::MessageNotWritten);
}

TEST(StudyDelete, SelectedFileStandsForItsFolder)
{
    struct Case {
        const char* selected;
        const char* folder;
    };
    for (const Case c : {Case{"/r/P/20240115/PAN.dcm", "/r/P/20240115"}, Case{"/r/P/20240115/0001.DCM", "/r/P/20240115"},
                         Case{"/r/P/20240115", "/r/P/20240115"}, Case{"/r/P/x.dcmx", "/r/P/x.dcmx"}})
        EXPECT_EQ(vx::store::StudyFolderOfSelection(QString::fromLatin1(c.selected)), QString::fromLatin1(c.folder))
            << c.selected;
}

} // namespace
