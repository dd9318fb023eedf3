// Writing into a folder that others write too: whatever stands at the target's name (a link to a file outside, a
// dangling link, a pipe, a second hard link) is replaced by the new file and never written through; a write that
// fails leaves the target as it was.
#include "platform/ReplaceFile.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray Bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void Put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QStringList g_notices;
void Collect(const QString& text) { g_notices << text; }

TEST(ReplaceFile, WhatStandsAtTheNameIsReplacedNeverFollowed)
{
    const QString outside = vx::test::SandboxRoot() + QStringLiteral("/outside");
    const QString root = vx::test::SandboxRoot() + QStringLiteral("/root");
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(QDir().mkpath(root));
    const QString notes = outside + QStringLiteral("/notes.txt");
    Put(notes, "the user's own notes");
    const auto at = [&](const char* name) { return root + u'/' + QLatin1String(name); };

    ASSERT_TRUE(QFile::link(notes, at("link")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/missing.txt"), at("dangling")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), at("device")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(at("fifo")).constData(), 0600), 0);
    ASSERT_EQ(::link(QFile::encodeName(notes).constData(), QFile::encodeName(at("hardlink")).constData()), 0);
    Put(at("regular"), "older contents");
    ASSERT_EQ(::chmod(QFile::encodeName(at("regular")).constData(), 0640), 0);

    const struct {
        const char* name;
        bool told;   // named in the log as not a regular file
    } cases[] = {
        {"link", true}, {"dangling", true}, {"device", true}, {"fifo", true},
        {"hardlink", false}, {"regular", false}, {"new", false},
    };
    vx::SetFileNoticeSink(&Collect);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_notices.clear();
        ASSERT_TRUE(vx::ReplaceFileContents(at(c.name), "the program's record"));
        const QFileInfo info(at(c.name));
        EXPECT_FALSE(info.isSymLink());
        EXPECT_TRUE(info.isFile());
        EXPECT_EQ(Bytes(at(c.name)), QByteArray("the program's record"));
        EXPECT_EQ(g_notices.size(), c.told ? 1 : 0);
        if (c.told && !g_notices.isEmpty()) {
            EXPECT_TRUE(g_notices[0].contains(at(c.name))) << g_notices[0].toStdString();
        }
    }
    vx::SetFileNoticeSink(nullptr);
    EXPECT_EQ(Bytes(notes), QByteArray("the user's own notes"));
    EXPECT_FALSE(QFileInfo::exists(outside + QStringLiteral("/missing.txt")));
    // A file replaced keeps the access it had.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(at("regular")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // No temporary file is left behind.
    EXPECT_EQ(QDir(root).entryList(QDir::Files | QDir::System | QDir::Hidden).size(), qsizetype(std::size(cases)));
}

TEST(ReplaceFile, AFailedOrCancelledWriteLeavesTheTargetAsItWas)
{
    const QString root = vx::test::SandboxRoot() + QStringLiteral("/root");
    ASSERT_TRUE(QDir().mkpath(root));
    const QString path = root + QStringLiteral("/status.bin");
    Put(path, "complete");
    {
        vx::ReplacingFile file(path);
        ASSERT_TRUE(file.Open());
        ASSERT_TRUE(file.Write("half"));
        file.SetFailed();
        EXPECT_FALSE(file.Write("more"));
        EXPECT_FALSE(file.Commit());
    }
    {
        vx::ReplacingFile file(path);
        ASSERT_TRUE(file.Open());
        ASSERT_TRUE(file.Write("half"));
    }   // dropped without a commit
    EXPECT_EQ(Bytes(path), QByteArray("complete"));
    EXPECT_EQ(QDir(root).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("status.bin")});
    // A folder at the name is not replaced, and a missing folder gives no file.
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/folder/inner")));
    EXPECT_FALSE(vx::ReplaceFileContents(root + QStringLiteral("/folder"), "x"));
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/folder/inner")).isDir());
    EXPECT_FALSE(vx::ReplaceFileContents(root + QStringLiteral("/none/status.bin"), "x"));
    EXPECT_EQ(QDir(root).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("status.bin")});
}

} // namespace
