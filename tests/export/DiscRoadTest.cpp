// The disc road: two generated studies burnt into an image file through the "stdio:" drive equal, extracted again,
// the folder export of the same studies; what is handed to the burning library; each burn's own medium root.
#include "export/formats/DiscRoad.h"
#include "tests/export/ExportTestSupport.h"
#include "platform/Places.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using vx::test::RunTool;
using vx::test::Tool;

// Two generated studies of one patient (one top folder) and one of another; the program folder with a language file.
ExportMediumInputs Inputs(bool withProgram)
{
    // The two patient IDs among these three studies are why both tests expect two directories:
    // studies 0 and 1 share "VX^DISC", study 2 stands alone.
    ExportMediumInputs in;
    const char* patients[] = {"VX^DISC", "VX^DISC", "Other"};
    for (int i = 0; i < 3; ++i) {
        vx::studygen::StudySpec spec;
        spec.phantom.columns = spec.phantom.rows = 16;
        spec.phantom.slices = 2;
        spec.phantom.threads = 1;
        // True for study 0 alone, so one patient's folder mixes a compressed and an uncompressed
        // study.
        spec.compressed = i == 0;
        spec.patientId = QString::fromLatin1(patients[i]);
        spec.deviceSerial = QStringLiteral("SN-%1").arg(i);
        const QString folder = vx::test::WriteGeneratedStudy(spec);
        EXPECT_FALSE(folder.isEmpty());
        in.studies << folder;
    }
    // LumoraQ and the language file are written in either case; withProgram decides just whether
    // Lumora exists.
    const QString bin = vx::test::NewSandboxFolder(QStringLiteral("bin"));
    if (withProgram) {
        vx::test::WriteTestFile(bin + QStringLiteral("/Lumora"), QByteArray(3000, 'P'), true);
    }
    vx::test::WriteTestFile(bin + QStringLiteral("/LumoraQ"), QByteArray(900, 'Q'));
    vx::test::WriteTestFile(bin + QStringLiteral("/Lumora_de.lang"), QByteArray(30, 'd'));
    // This names LumoraQ, which exists even with withProgram false. The second test still expects
    // programMissing then, so that flag follows the absent Lumora and not this path.
    in.programPath = bin + QStringLiteral("/LumoraQ");
    // The start file is written for both values of withProgram, so when it is left off a medium,
    // that is a decision of the staging and not a lack of input.
    in.startFilePath = bin + QStringLiteral("/start/autorun.sh");
    vx::test::WriteTestFile(in.startFilePath, "#!/bin/sh\nexec ./Lumora\n");
    return in;
}

std::unique_ptr<IBurnLibrary> ImageLibrary(const QString& image)
{
    BurnLibraryOptions options;
    // Without a drive scan the tests need no optical drive; the burn goes to the image path set
    // below.
    options.scanDrives = false;
    std::unique_ptr<IBurnLibrary> library = CreateLibburnBurnLibrary(options);
    library->SelectDevice(0);
    library->SetImageFile(image);
    return library;
}

TEST(DiscRoad, BurntImageEqualsTheFolderExport)
{
    // The tools are looked up before any study is generated, so a skipped run does no work.
    const QString isoinfo = Tool("isoinfo");
    const QString xorriso = Tool("xorriso");
    const QString diff = Tool("diff");
    if (isoinfo.isEmpty() || xorriso.isEmpty() || diff.isEmpty())
        GTEST_SKIP() << "isoinfo (genisoimage), xorriso or diff is not installed";
    const ExportMediumInputs in = Inputs(true);

    // A copy that differs in its destination alone, so both exports start from the same studies
    // and program files and the folder can serve as the reference for the diff.
    ExportMediumInputs toFolder = in;
    toFolder.destination = vx::test::NewSandboxFolder(QStringLiteral("folder-export"));
    ASSERT_EQ(ExportMediumToFolder(toFolder).status, ExportMediumStatus::Done);

    QString failure;
    std::unique_ptr<CDiscMediumRoot> root = CDiscMediumRoot::Create(failure);
    ASSERT_TRUE(root) << failure.toStdString();
    // The appended slash demands a path inside the temp folder; a sibling whose name merely begins
    // the same would not match.
    EXPECT_TRUE(root->Path().startsWith(vx::Places::TempFolder() + u'/'));
    EXPECT_EQ(QFileInfo(root->Path()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    const QString image = vx::test::NewSandboxFolder(QStringLiteral("disc")) + QStringLiteral("/VexaLumora.iso");
    std::unique_ptr<IBurnLibrary> library = ImageLibrary(image);
    DiscInsertions insertions;
    // Staging comes first: it fills the medium root and hands the entries to the library, which
    // the burn below then writes out.
    const ExportMediumResult built = StageDiscMedium(*library, *root, in, &insertions);
    ASSERT_EQ(built.status, ExportMediumStatus::Done) << built.failure.toStdString();
    EXPECT_EQ(insertions.dirs.size(), 2);   // one per top folder
    const DiscBurnOutcome outcome = BurnDiscMedium(*library, QStringLiteral("VexaLumora Data CD"), {});
    ASSERT_TRUE(outcome.succeeded) << outcome.errorText.toStdString();

    QByteArray out;
    ASSERT_EQ(RunTool(isoinfo, {QStringLiteral("-d"), QStringLiteral("-i"), image}, &out), 0);
    EXPECT_TRUE(out.contains("Volume id: VexaLumora Data CD")) << out.constData();
    ASSERT_EQ(RunTool(isoinfo, {QStringLiteral("-J"), QStringLiteral("-l"), QStringLiteral("-i"), image}, &out), 0);
    // A name counts as found in either form: as written, or as the decimal number MediumNameSum
    // gives for it.
    for (const char* name : {"autorun.sh", "Lumora", "Lumora_de.lang", "VX^DISC", "Other"})
        EXPECT_TRUE(out.contains(name) || out.contains(QByteArray::number(MediumNameSum(QString::fromLatin1(name)))))
            << name;

    const QString extracted = vx::test::NewSandboxFolder(QStringLiteral("extracted")) + QStringLiteral("/x");
    ASSERT_EQ(vx::test::ExtractIsoImage(xorriso, image, extracted, &out), 0) << out.constData();
    // diff -r exits with 0 only if both trees hold the same names and contents. It does not
    // compare permissions, so the executable bits are checked separately below.
    EXPECT_EQ(RunTool(diff, {QStringLiteral("-r"), toFolder.destination, extracted}, &out), 0) << out.constData();
    EXPECT_TRUE(QFileInfo(extracted + QStringLiteral("/Lumora")).isExecutable());
    EXPECT_TRUE(QFileInfo(extracted + QStringLiteral("/autorun.sh")).isExecutable());

    // The medium root is the burn's own and goes with it.
    const QString path = root->Path();
    EXPECT_TRUE(root->Remove());
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(DiscRoad, StartFileGoesOnlyWithTheProgram)
{
    const ExportMediumInputs in = Inputs(false);
    QString failure;
    std::unique_ptr<CDiscMediumRoot> root = CDiscMediumRoot::Create(failure);
    ASSERT_TRUE(root);
    // Staging needs a library to hand entries to, but this test never burns, so the image path is
    // just a placeholder.
    std::unique_ptr<IBurnLibrary> library = ImageLibrary(vx::test::SandboxRoot() + QStringLiteral("/unused.iso"));
    DiscInsertions insertions;
    const ExportMediumResult built = StageDiscMedium(*library, *root, in, &insertions);
    // A missing program does not fail the export: the status stays Done and programMissing reports
    // it.
    ASSERT_EQ(built.status, ExportMediumStatus::Done);
    EXPECT_TRUE(built.programMissing);
    // Comparing the whole list also proves that neither autorun.sh nor LumoraQ was handed over,
    // and that the language file is taken from the medium root, not from the program folder.
    EXPECT_EQ(insertions.files, QStringList{root->Path() + QStringLiteral("/Lumora_de.lang")});
    EXPECT_EQ(insertions.dirs.size(), 2);

    // Two medium roots never share a folder; the destructor removes its tree.
    std::unique_ptr<CDiscMediumRoot> second = CDiscMediumRoot::Create(failure);
    ASSERT_TRUE(second);
    EXPECT_NE(second->Path(), root->Path());
    // The path is copied first because the object is gone after reset(). The second root must
    // outlive the first one's cleanup.
    const QString path = root->Path();
    root.reset();
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(QFileInfo::exists(second->Path()));
}

} // namespace
