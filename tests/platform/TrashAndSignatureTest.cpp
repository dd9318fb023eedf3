// The user's trash (entries moved with their ".trashinfo" files, links moved as links, names kept apart), the
// private work folders (links, other owners and wider modes refused), and detached Ed25519 signatures.
#include "platform/Places.h"
#include "platform/Signature.h"
#include "platform/Trash.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ASSERT_TRUE leaves just this helper when the file does not open. The failure is recorded, but
// the calling test goes on.
void WriteFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// A missing file and an empty one both read as no bytes, so the tests compare against contents
// that are not empty.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(Trash, InfoTextEncodesThePathAndTheTime)
{
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    // The space becomes %20 and the percent sign %25, so "Lumora%1" turns into "Lumora%251", while
    // the slashes stay. The time is written without a zone, each part padded to two digits.
    EXPECT_EQ(vx::TrashInfoText(QStringLiteral("/tmp/a b/Lumora%1"), when),
              QStringLiteral("[Trash Info]\nPath=/tmp/a%20b/Lumora%251\nDeletionDate=2026-03-04T05:06:07\n"));
}

TEST(Trash, EmptyingMovesEntriesWithInfoAndNeverFollowsLinks)
{
    const QString work = vx::Places::TempFolder() + QStringLiteral("/work");
    ASSERT_TRUE(vx::OpenPrivateFolder(work));
    // The link in the work folder points here; if emptying followed it, keep.txt would be moved or
    // lost.
    const QString outside = vx::test::SandboxRoot() + QStringLiteral("/outside");
    QDir().mkpath(outside);
    WriteFile(outside + QStringLiteral("/keep.txt"), "keep");
    QDir().mkpath(work + QStringLiteral("/sub"));
    WriteFile(work + QStringLiteral("/sub/inner.txt"), "inner");
    WriteFile(work + QStringLiteral("/Lumora"), "program");
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(work + QStringLiteral("/link")).constData()), 0);
    // An entry of the same name already in the trash keeps its place.
    const QString trash = vx::TrashFolder();
    QDir().mkpath(trash + QStringLiteral("/files"));
    // Takes the name "Lumora" in advance, so the entry that arrives later has to become
    // "Lumora.2".
    WriteFile(trash + QStringLiteral("/files/Lumora"), "older");

    EXPECT_TRUE(vx::EmptyPrivateFolderToTrash(work));
    // Hidden and System are included because an ordinary listing leaves out dot files and broken
    // links, and a leftover of that kind would pass unnoticed.
    EXPECT_TRUE(QDir(work).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
    EXPECT_EQ(ReadFile(outside + QStringLiteral("/keep.txt")), QByteArray("keep")) << "the link was not followed";
    EXPECT_EQ(ReadFile(trash + QStringLiteral("/files/Lumora")), QByteArray("older"));
    EXPECT_EQ(ReadFile(trash + QStringLiteral("/files/Lumora.2")), QByteArray("program"));
    EXPECT_EQ(ReadFile(trash + QStringLiteral("/files/sub/inner.txt")), QByteArray("inner"));
    EXPECT_TRUE(QFileInfo(trash + QStringLiteral("/files/link")).isSymLink());
    // The info file is named after the entry in the trash, "Lumora.2", while its Path line keeps
    // the original name, "Lumora".
    const QString info = QString::fromUtf8(ReadFile(trash + QStringLiteral("/info/Lumora.2.trashinfo")));
    // Compared up to the date, which depends on the moment of the run. The work path is inserted
    // unencoded, so the sandbox path must hold no character that the encoding would change.
    EXPECT_TRUE(info.startsWith(QStringLiteral("[Trash Info]\nPath=") + work + QStringLiteral("/Lumora\nDeletionDate=")))
        << info.toStdString();
}

TEST(Trash, PrivateFolderRefusesLinksOtherOwnersAndWiderModes)
{
    const QString base = vx::Places::TempFolder();
    const QString target = vx::test::SandboxRoot() + QStringLiteral("/elsewhere");
    QDir().mkpath(target);
    WriteFile(target + QStringLiteral("/victim.txt"), "victim");
    ::chmod(QFile::encodeName(target).constData(), 0700);
    // The target is a folder of this user with mode 0700, so the link itself is the one reason
    // left for a refusal.
    const QString link = base + QStringLiteral("/linked");
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    EXPECT_FALSE(vx::OpenPrivateFolder(link));
    EXPECT_FALSE(vx::EmptyPrivateFolderToTrash(link));
    EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/victim.txt")));

    // Mode 0770 opens the folder to its group. It is set after the creation, where the process's
    // mask cannot narrow it.
    const QString wide = base + QStringLiteral("/wide");
    QDir().mkdir(wide);
    ::chmod(QFile::encodeName(wide).constData(), 0770);
    EXPECT_FALSE(vx::OpenPrivateFolder(wide));

    const QString file = base + QStringLiteral("/file");
    WriteFile(file, "x");
    EXPECT_FALSE(vx::OpenPrivateFolder(file));

    // Giving a folder to another user takes root rights, so other users skip this part. The mode
    // is 0700 here, which leaves the owner as the reason to refuse.
    if (::geteuid() == 0) {
        const QString foreign = base + QStringLiteral("/foreign");
        QDir().mkdir(foreign);
        ::chmod(QFile::encodeName(foreign).constData(), 0700);
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        EXPECT_FALSE(vx::OpenPrivateFolder(foreign));
    }
    const QString fresh = base + QStringLiteral("/fresh");
    EXPECT_TRUE(vx::OpenPrivateFolder(fresh));
    // Qt's permission flags use one hexadecimal digit per class: 0x0070 is the group and 0x0007
    // everyone else. The mask is therefore hexadecimal and not an octal file mode.
    EXPECT_EQ(QFileInfo(fresh).permissions() & 0x0077, 0);
}

TEST(Signature, DetachedEd25519)
{
    // Returns 0 the first time and 1 when the library is already set up; a negative value alone
    // means failure.
    ASSERT_GE(sodium_init(), 0);
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    const QByteArray message("#!/bin/sh\necho newer\n");
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.constData()),
                         static_cast<unsigned long long>(message.size()), sk);
    // The key is handed over as base64 text of the raw public key bytes.
    const QString key = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(pk), sizeof pk).toBase64());
    QByteArray tampered = message;
    // Writing to the copy detaches it, so the signed message itself stays as it was.
    tampered[2] = 'X';
    using vx::SignatureCheck;
    EXPECT_EQ(vx::VerifyDetachedSignature(message, signature, key), SignatureCheck::Valid);
    EXPECT_EQ(vx::VerifyDetachedSignature(tampered, signature, key), SignatureCheck::BadSignature);
    // One byte short of the 64 that an Ed25519 signature has; it counts as a bad signature, not as
    // a missing one.
    EXPECT_EQ(vx::VerifyDetachedSignature(message, signature.left(63), key), SignatureCheck::BadSignature);
    EXPECT_EQ(vx::VerifyDetachedSignature(message, QByteArray(), key), SignatureCheck::NoSignature);
    EXPECT_EQ(vx::VerifyDetachedSignature(message, signature, QString()), SignatureCheck::NoKey);
    // Eight base64 characters hold at most 6 bytes, and an Ed25519 public key needs 32.
    EXPECT_EQ(vx::VerifyDetachedSignature(message, signature, QStringLiteral("c2hvcnQ=")), SignatureCheck::BadKey);
}

} // namespace
