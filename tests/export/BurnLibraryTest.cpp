// The burning library on its image file device (libburn's "stdio:" pseudo-drive): the written image as isoinfo and
// xorriso read it, extracted again and compared with its source tree; failed burns that leave no image; the device
// list and the checks of the image device.
#include "export/formats/BurnLibrary.h"
#include "tests/export/ExportTestSupport.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

using vx::test::RunTool;
using vx::test::Tool;

// A small medium: a start script, a program, a language file and a study tree of mixed-case names, one link.
struct Medium {
    QString root;
    QStringList entries;  // what goes into the disc's root
};
// Builds the source tree in a new sandbox folder, so no test sees another's files. The two large
// files hold 70000 + 40000 bytes, about 107 KB; the failing burn with its limit of 100 KB relies
// on the tree being larger than that.
Medium MakeMedium()
{
    Medium medium;
    medium.root = vx::test::NewSandboxFolder(QStringLiteral("medium"));
    vx::test::WriteTestFile(medium.root + QStringLiteral("/autorun.sh"), "#!/bin/sh\nexec ./Lumora \"$@\"\n", true);
    vx::test::WriteTestFile(medium.root + QStringLiteral("/Lumora"), QByteArray(70000, '\x7f'), true);
    vx::test::WriteTestFile(medium.root + QStringLiteral("/Lumora_de.qm"), "language");
    // Neither 40000 nor the program's 70000 is a multiple of the 2048-byte sector (40000 / 2048 =
    // 19.5), so both files end inside a sector and the later comparison also covers their exact
    // lengths.
    QByteArray slice(40000, '\0');
    // The cast keeps the low byte: i = 37 gives 259, stored as 3. As 7 is odd, each run of 256
    // bytes holds every byte value once, zero and line ends included.
    for (int i = 0; i < slice.size(); ++i)
        slice[i] = static_cast<char>(i * 7);
    vx::test::WriteTestFile(medium.root + QStringLiteral("/Case One/20240102/1.2.3/Slice0001.dcm"), slice);
    vx::test::WriteTestFile(medium.root + QStringLiteral("/Case One/20240102/1.2.3/LoadStatus/StudyStatus.bin"), "status");
    ::symlink("/etc/hostname", QFile::encodeName(medium.root + QStringLiteral("/Case One/outside")).constData());
    // Top-level names only, which Burn joins to the root. The link is not listed because it lies
    // inside "Case One" and comes along with that folder.
    medium.entries = {QStringLiteral("autorun.sh"), QStringLiteral("Lumora"), QStringLiteral("Lumora_de.qm"),
                      QStringLiteral("Case One")};
    return medium;
}

// With the drive scan off the image device is the only one, so index 0 selects it whatever
// hardware the machine has. The default of -1 is what the burns expected to succeed use; a value
// from 0 up makes the write fail after that many KB.
std::unique_ptr<IBurnLibrary> ImageLibrary(const QString& image, std::int64_t failAfterKB = -1)
{
    BurnLibraryOptions options;
    options.scanDrives = false;
    options.failAfterKB = failAfterKB;
    std::unique_ptr<IBurnLibrary> library = CreateLibburnBurnLibrary(options);
    // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and do not
    // compile in a function that returns one.
    EXPECT_EQ(library->GetDeviceCount(), 1);
    EXPECT_EQ(library->SelectDevice(0), 1);
    library->SetImageFile(image);
    return library;
}

// Queues the medium's entries, names the volume and burns, passing on BurnData's result: the tests
// expect 1 for success and 0 for failure. Each progress report is appended to calls when it is
// given, in the order received, and must outlive only this call.
int Burn(IBurnLibrary& library, const Medium& medium, std::vector<std::pair<double, double>>* calls = nullptr)
{
    for (const QString& entry : medium.entries) {
        const QString path = medium.root + QLatin1Char('/') + entry;
        if (QFileInfo(path).isDir())
            library.InsertDir(path);
        else
            library.InsertFile(path);
    }
    // The volume descriptor check looks for this same text, so the two must change together.
    library.SetVolumeID(QStringLiteral("VexaLumora Data CD"));
    return library.BurnData([calls](double written, double total) {
        if (calls)
            calls->emplace_back(written, total);
        return 0;
    });
}

TEST(BurnLibrary, ImageDeviceIsAlwaysLastAndCannotBeErased)
{
    std::unique_ptr<IBurnLibrary> library = CreateLibburnBurnLibrary();
    // The count depends on the drives present, so the image device is addressed as count - 1, and
    // count itself serves as the first invalid index.
    const int count = library->GetDeviceCount();
    ASSERT_GE(count, 1);
    EXPECT_EQ(library->GetDeviceName(count - 1), QStringLiteral("ISO image file"));
    EXPECT_TRUE(library->GetDeviceName(count).isEmpty());
    EXPECT_EQ(library->SelectDevice(count), 0);
    ASSERT_EQ(library->SelectDevice(count - 1), 1);
    EXPECT_TRUE(library->IsImageDevice());
    EXPECT_EQ(library->IsBurner(), 1);
    EXPECT_EQ(library->IsErasable(), 0);
    EXPECT_EQ(library->EraseDisc(1), 0);
    EXPECT_EQ(library->GetMaxSpeed(), 0);  // libburn reports no speed for a file
    EXPECT_FALSE(library->GetVer().isEmpty());

    // The medium of the image device is the folder of its file.
    library->SetImageFile(vx::test::NewSandboxFolder(QStringLiteral("free")) + QStringLiteral("/disc.iso"));
    std::int64_t freeKB = 0, capacityKB = 0;
    library->GetFreeSpace_(&freeKB, &capacityKB);
    EXPECT_GT(freeKB, 0);
    EXPECT_GE(capacityKB, freeKB);
    EXPECT_EQ(library->TestUntRready(), 1);
    // The parent folder is never created, so the device must report not ready and name the path in
    // its error text.
    library->SetImageFile(vx::test::SandboxRoot() + QStringLiteral("/no such folder/disc.iso"));
    EXPECT_EQ(library->TestUntRready(), 0);
    EXPECT_NE(library->GetErrCode(), 0);
    EXPECT_TRUE(library->GetErrDecription().contains(QStringLiteral("no such folder")));
}

TEST(BurnLibrary, ImageFileHoldsTheTreeWithJolietAndRockRidge)
{
    const QString isoinfo = Tool("isoinfo");
    const QString xorriso = Tool("xorriso");
    if (isoinfo.isEmpty() || xorriso.isEmpty())
        GTEST_SKIP() << "isoinfo (genisoimage) or xorriso is not installed";
    const Medium medium = MakeMedium();
    const QString image = vx::test::NewSandboxFolder(QStringLiteral("out")) + QStringLiteral("/disc.iso");
    std::unique_ptr<IBurnLibrary> library = ImageLibrary(image);
    std::vector<std::pair<double, double>> calls;
    ASSERT_EQ(Burn(*library, medium, &calls), 1) << library->GetErrDecription().toStdString();
    EXPECT_TRUE(QFileInfo::exists(image));
    EXPECT_FALSE(QFileInfo::exists(image + QStringLiteral(".part")));

    // Preparing first, then KB written of the total, finalising, success last.
    ASSERT_GE(calls.size(), 3u);
    // The stage codes arrive in the first argument, in place of the KB written, so they are
    // compared with the pair's first value.
    EXPECT_EQ(calls.front().first, kBurnPreparing);
    EXPECT_EQ(calls.back().first, kBurnSucceeded);
    EXPECT_EQ(calls[calls.size() - 2].first, kBurnFinalizing);
    const double total = calls.back().second;
    // The total is in units of 1024 bytes and may differ from the file's size by 64 KB, or 32
    // sectors: a 300 KB image passes with totals from 236 to 364.
    EXPECT_NEAR(total, QFileInfo(image).size() / 1024.0, 64.0);
    // Skips the first report and the last two, which carry stage codes. With five calls it checks
    // 1 and 2; adding 2 to i avoids subtracting from an unsigned size.
    for (std::size_t i = 1; i + 2 < calls.size(); ++i) {
        EXPECT_GE(calls[i].first, 0);
        EXPECT_LE(calls[i].first, calls[i].second);
    }

    QByteArray out;
    ASSERT_EQ(RunTool(isoinfo, {QStringLiteral("-d"), QStringLiteral("-i"), image}, &out), 0);
    EXPECT_TRUE(out.contains("Volume id: VexaLumora Data CD")) << out.constData();
    EXPECT_TRUE(out.contains("Joliet with UCS level")) << out.constData();
    EXPECT_TRUE(out.contains("Rock Ridge signatures version")) << out.constData();

    // The -J listing reads the Joliet names, so a mixed-case name found here was kept in that
    // tree. Files are listed under their directory, hence bare names rather than paths.
    ASSERT_EQ(RunTool(isoinfo, {QStringLiteral("-J"), QStringLiteral("-l"), QStringLiteral("-i"), image}, &out), 0);
    for (const char* name : {"autorun.sh", "Lumora", "Lumora_de.qm", "Case One", "Slice0001.dcm", "StudyStatus.bin"})
        EXPECT_TRUE(out.contains(name)) << name << "\n" << out.constData();

    ASSERT_EQ(RunTool(xorriso, {QStringLiteral("-indev"), QStringLiteral("stdio:") + image, QStringLiteral("-find"),
                                QStringLiteral("/")},
                      &out),
              0);
    EXPECT_TRUE(out.contains("'/Case One/20240102/1.2.3/LoadStatus/StudyStatus.bin'")) << out.constData();

    // Extracted again, the tree equals its source: names, bytes, the programs' execute bits, the link kept a link.
    const QString extracted = vx::test::NewSandboxFolder(QStringLiteral("extracted")) + QStringLiteral("/x");
    ASSERT_EQ(vx::test::ExtractIsoImage(xorriso, image, extracted, &out), 0) << out.constData();
    const QString diff = Tool("diff");
    if (!diff.isEmpty()) {
        // Without --no-dereference diff would follow the link and compare its target's contents.
        // It returns 0 only when it finds no difference, but ignores permissions, so the execute
        // bits are checked separately below.
        EXPECT_EQ(RunTool(diff, {QStringLiteral("-r"), QStringLiteral("--no-dereference"), medium.root, extracted},
                          &out),
                  0)
            << out.constData();
    }
    EXPECT_TRUE(QFileInfo(extracted + QStringLiteral("/Lumora")).isExecutable());
    EXPECT_TRUE(QFileInfo(extracted + QStringLiteral("/autorun.sh")).isExecutable());
    EXPECT_TRUE(QFileInfo(extracted + QStringLiteral("/Case One/outside")).isSymLink());
}

TEST(BurnLibrary, FailedBurnsLeaveNoImage)
{
    const Medium medium = MakeMedium();
    const QString folder = vx::test::NewSandboxFolder(QStringLiteral("failed"));
    const QString image = folder + QStringLiteral("/disc.iso");

    // A write that fails part-way, an earlier image file of the same name left alone.
    vx::test::WriteTestFile(image, "earlier");
    // The limit of 100 KB lies below the 107 KB of file data, so the write fails before the tree
    // is complete.
    std::unique_ptr<IBurnLibrary> library = ImageLibrary(image, 100);
    std::vector<std::pair<double, double>> calls;
    EXPECT_EQ(Burn(*library, medium, &calls), 0);
    EXPECT_FALSE(QFileInfo::exists(image + QStringLiteral(".part")));
    // Seven bytes is the length of "earlier": the failed burn has not replaced or truncated the
    // existing file.
    EXPECT_EQ(QFile(image).size(), 7);
    EXPECT_NE(library->GetErrCode(), 0);
    EXPECT_TRUE(library->GetErrDecription().contains(image)) << library->GetErrDecription().toStdString();
    ASSERT_FALSE(calls.empty());
    EXPECT_NE(calls.back().first, kBurnSucceeded);

    // A path that vanished before the burn, and a burn of nothing.
    QFile::remove(image);
    // A new library without the write limit, so the missing folder is the reason for the failure.
    // The old image was removed first, or the checks for no image at the end would find it.
    library = ImageLibrary(image);
    library->InsertDir(folder + QStringLiteral("/gone"));
    EXPECT_EQ(library->BurnData({}), 0);
    EXPECT_TRUE(library->GetErrDecription().contains(QStringLiteral("gone")));
    EXPECT_EQ(library->BurnData({}), 0);  // the insertions were forgotten
    EXPECT_FALSE(QFileInfo::exists(image));
    EXPECT_FALSE(QFileInfo::exists(image + QStringLiteral(".part")));
}

} // namespace
