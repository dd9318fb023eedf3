// The export medium: the capacity gauge, where studies land on the medium, the folder road (golden tree, the
// toolkit's verdict on the written files, bare status names), failures and a killed export that leave the destination
// as it was, and the refusals of the tree deletion.
#include "export/formats/DicomImport.h"
#include "export/formats/ExportMedium.h"
#include "platform/DateTime.h"
#include "tests/export/ExportTestSupport.h"
#include "tests/support/GeneratedStudy.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/Sandbox.h"
#include "volume/ImportRecord.h"
#include "volume/StudyStatusFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using vx::test::ReadBytes;

// Missing folders on the way are made, and an existing file is replaced. When the file cannot be
// opened the ASSERT leaves only this helper: the test is marked as failed but its next lines still
// run.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// Every entry below `folder` as "<relative path> <size>" (folders end with "/"), sorted, with the names replaced.
QStringList Tree(const QString& folder, const std::vector<std::pair<QString, QString>>& names = {})
{
    // The replacements are applied in the order of `names`, each to the result of the one before.
    // Of two texts where one contains the other, the longer one has to come first.
    QStringList lines;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        QString relative = QDir(folder).relativeFilePath(info.filePath());
        for (const auto& [from, to] : names)
            relative.replace(from, to);
        // A link to a folder is listed without the closing slash, and the iterator does not go
        // into it. Sizes stand in for contents: two trees with the same names and sizes are equal
        // here, so tests that care about the bytes read them separately.
        lines << (info.isDir() && !info.isSymLink() ? relative + u'/' : relative + u' ' + QString::number(info.size()));
    }
    lines.sort();
    return lines;
}

// A program folder with the program's editions and language files, and the written start file.
struct ProgramFiles {
    QString program;     // the running program, "LumoraQ"
    QString startFile;
};

// Each file gets its own size, so a line of the tree tells which one was copied: 1000 bytes is
// "Lumora", 900 would be the running "LumoraQ". Two of the language files are decoys that the
// export has to leave out. With `withProgram` false only "Lumora" is missing; the running program
// is still there.
ProgramFiles MakeProgramFiles(bool withProgram = true)
{
    const QString folder = vx::test::SandboxRoot() + QStringLiteral("/bin");
    if (withProgram)
        WriteFile(folder + QStringLiteral("/Lumora"), QByteArray(1000, 'P'));
    WriteFile(folder + QStringLiteral("/LumoraQ"), QByteArray(900, 'Q'));
    WriteFile(folder + QStringLiteral("/Lumora_de.lang"), QByteArray(30, 'd'));
    WriteFile(folder + QStringLiteral("/Lumora_fr.lang"), QByteArray(40, 'f'));
    WriteFile(folder + QStringLiteral("/LumoraQ_de.lang"), QByteArray(50, 'q'));
    WriteFile(folder + QStringLiteral("/Lumora_aq.lang"), QByteArray(60, 'q'));
    const QString start = vx::test::SandboxRoot() + QStringLiteral("/tmp-start/autorun.sh");
    WriteFile(start, QByteArray("#!/bin/sh\nexec ./Lumora\n"));
    return {folder + QStringLiteral("/LumoraQ"), start};
}

TEST(ExportMedium, GaugeTable)
{
    struct Case {
        double mb;
        std::int64_t freeKB;
        const char* text;
        bool red, createCD, toFolder;
        int rangeMax, position;
    };
    // A selection that is not empty counts 10 MB on top of the studies: 650 shows as 660.00 and
    // 1.5 as 11.50, while 0 stays 0. Free space is cut to whole megabytes, so 660 * 1024 - 1 KB
    // gives 659 and the same 660 MB no longer fit. The position is cut as well, 11.5 to 11, and is
    // not held within the range. Export to a folder only needs a selection, not free space.
    const Case cases[] = {
        {0.0, 660 * 1024, "(0.00 / 660) ", false, false, false, 660, 0},
        {650.0, 660 * 1024, "(660.00 / 660) ", false, true, true, 660, 660},
        {650.0, 659 * 1024, "(660.00 / 659) ", true, false, true, 659, 660},
        {650.0, 660 * 1024 - 1, "(660.00 / 659) ", true, false, true, 659, 660},   // KB truncated toward zero
        {1.5, 0, "(11.50 / 0) ", true, false, true, 0, 11},                        // no medium
        {0.0, 0, "(0.00 / 0) ", false, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const MediumGauge g = ComputeMediumGauge(c.mb, c.freeKB);
        EXPECT_EQ(g.valueText, QString::fromLatin1(c.text));
        EXPECT_EQ(g.red, c.red);
        EXPECT_EQ(g.createCDEnabled, c.createCD);
        EXPECT_EQ(g.outputToFolderEnabled, c.toFolder);
        EXPECT_EQ(g.rangeMax, c.rangeMax);
        EXPECT_EQ(g.position, c.position);
    }
}

TEST(ExportMedium, LayoutTable)
{
    const QString root = vx::test::SandboxRoot() + QStringLiteral("/Images");
    // Both helpers create what they name, since a path that does not exist is one of the failing
    // cases. They return the absolute path the export would be given.
    auto folder = [&](const QString& relative) {
        QDir().mkpath(root + u'/' + relative);
        return root + u'/' + relative;
    };
    auto file = [&](const QString& relative) {
        WriteFile(root + u'/' + relative, "x");
        return root + u'/' + relative;
    };
    struct Case {
        QString path;
        QString relative;   // empty: fails
        // True for a file that goes onto the medium by itself, such as the raw panoramic, which
        // lands in its folder's place. A path to 0000.dcm is not such a case: it stands for the
        // whole series folder around it.
        bool singleFile;
    };
    // One medium: the names are assigned in this order.
    const Case cases[] = {
        {folder(QStringLiteral("Case^One/Day1/3")), QStringLiteral("764/Day1/3"), false},
        {folder(QStringLiteral("Br\u00fccke/D/S")), QStringLiteral("739/D/S"), false},
        {folder(QStringLiteral("Ana^Li/D/S")), QStringLiteral("547/D/S"), false},
        {folder(QStringLiteral("Li^Ana/D/S")), QStringLiteral("547_2/D/S"), false},
        {folder(QStringLiteral("Ana^Li/D/T")), QStringLiteral("547/D/T"), false},   // the same patient's top
        {file(QStringLiteral("P1/20240115/RAWPAN_1.2.3")), QStringLiteral("P1/20240115"), true},
        {file(QStringLiteral("P1/20240115/1.2.5/0000.dcm")), QStringLiteral("P1/20240115/1.2.5"), false},
        {file(QStringLiteral("P1/20240115/other.raw")), QStringLiteral("P1/20240115"), true},
        {folder(QStringLiteral("P 2.a-b_c/D/S")), QStringLiteral("P 2.a-b_c/D/S"), false},
        {QStringLiteral("/Top"), QString(), false},           // too few folders
        {root + QStringLiteral("/missing/D/S"), QString(), false},
    };
    // One object serves all cases, as on one medium, because it remembers which patient folder got
    // which name. "Ana^Li" and "Li^Ana" have the same letters and so the same sum, 547; the second
    // becomes "547_2". When "Ana^Li" comes again it gets its first name back. Changing the order
    // of the cases would change the expected names.
    CMediumTopNames names;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const MediumPlace place = MediumPlaceOf(c.path, names);
        EXPECT_EQ(place.relative, c.relative);
        // A place and a failure text exclude each other: exactly the cases without an expected
        // path have to give a reason.
        EXPECT_EQ(place.failure.isEmpty(), !c.relative.isEmpty());
        if (!c.relative.isEmpty()) {
            EXPECT_EQ(place.singleFile, c.singleFile);
            EXPECT_EQ(place.top, c.relative.section(u'/', 0, 0));
        }
    }
    // The sum adds the character codes: 66 + 114 + 252 + 99 + 107 + 101 = 739. The letter with the
    // umlaut counts once with its code 252, not as the two bytes it takes in UTF-8.
    EXPECT_EQ(MediumNameSum(QStringLiteral("Br\u00fccke")), 739);

    const ProgramFiles program = MakeProgramFiles();
    const QString bin = QFileInfo(program.program).absolutePath();
    // The medium gets the edition "Lumora" from the running program's folder, even when "LumoraQ"
    // is the one that runs. Of the language files only those for "Lumora" itself are taken,
    // without "LumoraQ_de.lang" and "Lumora_aq.lang".
    EXPECT_EQ(MediumProgramSource(program.program), bin + QStringLiteral("/Lumora"));
    EXPECT_EQ(MediumProgramSource(bin + QStringLiteral("/Lumora")), bin + QStringLiteral("/Lumora"));
    EXPECT_EQ(MediumLanguageFiles(bin),
              (QStringList{bin + QStringLiteral("/Lumora_de.lang"), bin + QStringLiteral("/Lumora_fr.lang")}));
}

// Two generated studies (one of them with a raw panoramic file) of the sandbox's image root.
struct Studies {
    // Three entries on success: the first study's folder, the second's, and at index 2 the raw
    // panoramic file of the second. Tests use that index directly.
    QStringList paths;
    std::vector<std::pair<QString, QString>> names;   // UIDs -> placeholders
    QStringList sources;                               // the study folders, for the read-back
};

Studies MakeStudies()
{
    // The generated UIDs follow the clock, and the UIDs the standard form derives from them are decimal numbers of
    // varying length: the clock is fixed, so that the written files have the golden sizes.
    vx::Clock::SetNowForTest(QDateTime(QDate(2024, 3, 1), QTime(8, 0, 0)));
    Studies s;
    for (int i = 0; i < 2; ++i) {
        // The two patient IDs take both ways through the naming. "VX^A" holds a character that is
        // not kept, so its folder is the sum 86 + 88 + 94 + 65 = 333, while "VXB" stays as it is.
        vx::studygen::StudySpec spec =
            vx::test::SmallStudySpec(i == 0 ? QStringLiteral("VX^A") : QStringLiteral("VXB"), i == 0);
        spec.rescaleIntercept = -1024;
        spec.deviceSerial = QStringLiteral("SN-%1").arg(i + 1);
        spec.rawPanoramic = i == 1;
        vx::studygen::WrittenStudy written;
        const QString folder = vx::test::WriteGeneratedStudy(spec, &written);
        // The empty result makes the callers' check for three paths fail, so a study that could
        // not be written ends the test there.
        if (folder.isEmpty())
            return {};
        s.paths << folder;
        s.sources << folder;
        if (!written.rawPanoramicFile.isEmpty())
            s.paths << written.rawPanoramicFile;
        const QString n = QString::number(i + 1);
        s.names.emplace_back(written.seriesUid, QStringLiteral("<series") + n + u'>');
        s.names.emplace_back(written.studyUid, QStringLiteral("<study") + n + u'>');
    }
    // The first study's status file, rewritten by the merge.
    StudyStatusContents status;
    // This file is written into the study folder of the image root, beside the slices it
    // describes. The second study gets none, which is why the exported tree holds exactly one
    // status file.
    status.summary.m_nNumSlices = 3;
    status.rowNames = {QStringLiteral("0000.dcm"), QStringLiteral("0001.dcm"), QStringLiteral("0002.dcm")};
    status.rowPositions = {100.0, 99.5, 99.0};
    WriteFile(s.paths[0] + QStringLiteral("/LoadStatus/StudyStatus.bin"), EncodeStudyStatus(status));
    return s;
}

ExportMediumInputs Inputs(const Studies& studies, const QString& destination, const ProgramFiles& program)
{
    ExportMediumInputs in;
    in.studies = studies.paths;
    in.destination = destination;
    in.programPath = program.program;
    in.startFilePath = program.startFile;
    // The export calls this with the folder of a study, and the result decides whether it goes on.
    // Tests that need another form or a failure replace the function after calling Inputs.
    in.convert = [](const QString& folder) {
        ExportConversionInputs c;
        c.studyFolder = folder;
        c.singleFile = true;   // the one-file form: merges the first study
        c.compressed = false;
        c.versionText = QStringLiteral("1.0");
        return ConvertExportedStudy(c);
    };
    return in;
}

TEST(ExportMedium, FolderRoadWritesTheGoldenTree)
{
    const Studies studies = MakeStudies();
    ASSERT_EQ(studies.paths.size(), 3);
    const ProgramFiles program = MakeProgramFiles();
    const QString destination = vx::test::SandboxRoot() + QStringLiteral("/out");
    QDir().mkpath(destination);
    // A file that has nothing to do with the export has to survive it. The old "Lumora" is the
    // other case, a name that the export writes itself.
    WriteFile(destination + QStringLiteral("/keep.txt"), "kept");
    WriteFile(destination + QStringLiteral("/Lumora"), "old");   // replaced

    QStringList seen;
    ExportMediumInputs in = Inputs(studies, destination, program);
    in.status = [&](const QString&, const QString& file) { seen << file; };
    const ExportMediumResult result = ExportMediumToFolder(in);
    ASSERT_EQ(result.status, ExportMediumStatus::Done) << result.failure.toStdString();
    EXPECT_FALSE(result.programMissing);
    EXPECT_EQ(result.tops, (QStringList{QStringLiteral("333"), QStringLiteral("VXB")}));
    EXPECT_TRUE(seen.contains(QStringLiteral("Lumora")));

    // The sizes hold only because MakeStudies fixes the clock and `names` swaps the UIDs for
    // placeholders. The first study's three slices appear as a single 0000.dcm, the raw panoramic
    // lies beside the series folder and not in it, and neither "LumoraQ" nor the decoy language
    // files are there. A change to what the conversion writes into the headers will move the two
    // DICOM sizes.
    const QStringList golden = {
        QStringLiteral("333/"),
        QStringLiteral("333/20240115/"),
        QStringLiteral("333/20240115/<series1>/"),
        QStringLiteral("333/20240115/<series1>/0000.dcm 3562"),
        QStringLiteral("333/20240115/<series1>/LoadStatus/"),
        QStringLiteral("333/20240115/<series1>/LoadStatus/StudyStatus.bin 159"),
        QStringLiteral("Lumora 1000"),
        QStringLiteral("Lumora_de.lang 30"),
        QStringLiteral("Lumora_fr.lang 40"),
        QStringLiteral("VXB/"),
        QStringLiteral("VXB/20240115/"),
        QStringLiteral("VXB/20240115/<series2>/"),
        QStringLiteral("VXB/20240115/<series2>/0000.dcm 3534"),
        QStringLiteral("VXB/20240115/RAWPAN_<study2> 12332"),
        QStringLiteral("autorun.sh 24"),
        QStringLiteral("keep.txt 4"),
    };
    EXPECT_EQ(Tree(destination, studies.names), golden);
    EXPECT_EQ(ReadBytes(destination + QStringLiteral("/Lumora")), QByteArray(1000, 'P'));
    // WriteFile sets no execute permission on the source, so the permission has to come from the
    // export.
    EXPECT_TRUE(QFileInfo(destination + QStringLiteral("/Lumora")).isExecutable());

    // Status files hold bare names.
    QDirIterator statusFiles(destination, {QStringLiteral("StudyStatus.bin")}, QDir::Files, QDirIterator::Subdirectories);
    // The count guards the loop: without it a medium that has no status file at all would pass, as
    // no name would be looked at.
    int statusCount = 0;
    while (statusFiles.hasNext()) {
        StudyStatusContents read;
        ASSERT_TRUE(DecodeStudyStatus(ReadBytes(statusFiles.next()), read));
        for (const QString& name : read.rowNames)
            EXPECT_FALSE(name.contains(u'/')) << name.toStdString();
        ++statusCount;
    }
    EXPECT_EQ(statusCount, 1);

    // Every DICOM file passes the toolkit's checker.
    if (vx::test::Tool("dciodvfy").isEmpty()) {
        // Skipping ends the test at this point, so it has to stay below the checks that need no
        // tool; those have run by now.
        GTEST_SKIP() << "dciodvfy is not installed: the written files are not checked";
    }
    // The studies' files are written by the conversion; the raw panoramic file is the acquisition's, copied as it is.
    QDirIterator dicom(destination, QDir::Files, QDirIterator::Subdirectories);
    int checked = 0;
    while (dicom.hasNext()) {
        const QString file = dicom.next();
        DcmFileFormat format;
        // Programs, language files and the like do not load as DICOM and are passed over. The
        // count after the loop makes sure that the two converted files were not passed over with
        // them.
        if (format.loadFile(QFile::encodeName(file).constData()).bad())
            continue;
        if (QFileInfo(file).fileName().startsWith(QStringLiteral("RAWPAN_"))) {
            EXPECT_EQ(ReadBytes(file), ReadBytes(studies.paths[2]));
            continue;
        }
        EXPECT_EQ(vx::test::DciodvfyErrors(file), QByteArray()) << file.toStdString();
        ++checked;
    }
    EXPECT_EQ(checked, 2);
}

// When "Lumora" is not there, the start file that would run it is left off too, while the language
// files and the studies still go and the status is Done. No conversion is set here, so the study's
// file arrives with the 13 bytes it was written with, although it is no DICOM file.
TEST(ExportMedium, MissingProgramLeavesProgramAndStartFileOff)
{
    const QString root = vx::test::SandboxRoot() + QStringLiteral("/Images");
    QDir().mkpath(root + QStringLiteral("/P/D/S"));
    WriteFile(root + QStringLiteral("/P/D/S/0000.dcm"), "not converted");
    const ProgramFiles program = MakeProgramFiles(false);
    const QString destination = vx::test::SandboxRoot() + QStringLiteral("/out");
    QDir().mkpath(destination);
    ExportMediumInputs in;
    in.studies = {root + QStringLiteral("/P/D/S")};
    in.destination = destination;
    in.programPath = program.program;
    in.startFilePath = program.startFile;
    const ExportMediumResult result = ExportMediumToFolder(in);
    EXPECT_EQ(result.status, ExportMediumStatus::Done);
    EXPECT_TRUE(result.programMissing);
    EXPECT_EQ(Tree(destination), (QStringList{QStringLiteral("Lumora_de.lang 30"), QStringLiteral("Lumora_fr.lang 40"),
                                              QStringLiteral("P/"), QStringLiteral("P/D/"), QStringLiteral("P/D/S/"),
                                              QStringLiteral("P/D/S/0000.dcm 13")}));

    // The same inputs are used again with one thing wrong at a time: first no study, then a
    // program path that is not absolute. Each gets a status of its own, not a general copy
    // failure.
    in.studies.clear();
    EXPECT_EQ(ExportMediumToFolder(in).status, ExportMediumStatus::NothingSelected);
    in.studies = {root + QStringLiteral("/P/D/S")};
    in.programPath = QStringLiteral("Lumora");
    EXPECT_EQ(ExportMediumToFolder(in).status, ExportMediumStatus::ProgramPathBad);
}

// The hook receives the source path and nothing else, so the name that should fail is handed over
// in this global. It has to be set before the hook is installed.
QString g_failingName;
// True means that the copy fails. This is the reverse of the conversion's save hook, where false
// is the failure. Only the bare name is compared, so a file of that name fails in whichever folder
// it lies.
bool FailNamedCopy(const QString& source) { return QFileInfo(source).fileName() == g_failingName; }

// The conversion reads the study's files from the image root and writes them into the medium: no file of the medium
// shares its data with the image root, whose files stay as they were; a file the conversion leaves alone is copied.
TEST(ExportMedium, StudyFilesAreWrittenAsFilesOfTheirOwn)
{
    const QString study = vx::test::WriteGeneratedStudy(vx::test::SmallStudySpec(QStringLiteral("VXC"), true));
    ASSERT_FALSE(study.isEmpty());
    // A file that is no image shows the other road: the conversion leaves it alone, so it has to
    // arrive as an exact copy.
    WriteFile(study + QStringLiteral("/notes.doc"), "no image");
    std::map<QString, QByteArray> before;
    for (const QFileInfo& f : QDir(study).entryInfoList(QDir::Files))
        before[f.fileName()] = ReadBytes(f.filePath());
    // A count of 1 means that no second directory entry shares the file's data. With a hard link
    // both names would count 2, and writing through one would change the other. The value -1
    // stands for a file that cannot be examined and fails the comparison as well.
    const auto links = [](const QString& path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? static_cast<int>(st.st_nlink) : -1;
    };

    const ProgramFiles program = MakeProgramFiles();
    const QString destination = vx::test::SandboxRoot() + QStringLiteral("/out");
    QDir().mkpath(destination);
    Studies studies;
    studies.paths = {study};
    ExportMediumInputs in = Inputs(studies, destination, program);
    // This replaces the merging conversion that Inputs sets. The files keep their form and number,
    // so each of them can be compared with the source file of the same name.
    in.convert = [](const QString& folder) {
        ExportConversionInputs c;
        c.studyFolder = folder;
        c.compressed = true;   // the study's own form: only stamped
        c.windowWidth = 4000;
        c.windowCentre = 1000;
        return ConvertExportedStudy(c);
    };
    const ExportMediumResult result = ExportMediumToFolder(in);
    ASSERT_EQ(result.status, ExportMediumStatus::Done) << result.failure.toStdString();

    for (const auto& [name, bytes] : before) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(ReadBytes(study + u'/' + name), bytes);
        EXPECT_EQ(links(study + u'/' + name), 1);
    }
    int stamped = 0;
    QDirIterator it(destination, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        SCOPED_TRACE(file.toStdString());
        EXPECT_EQ(links(file), 1);
        const QString name = QFileInfo(file).fileName();
        if (name == QStringLiteral("notes.doc"))
            EXPECT_EQ(ReadBytes(file), before[name]);
        else if (name.endsWith(QStringLiteral(".dcm")) && ReadBytes(file) != before[name])
            ++stamped;
    }
    EXPECT_EQ(stamped, 3);
}

// A failed copy anywhere (the program, a language file, the start file, a study's file) or a path with too few
// folders ends the export naming the file, and the destination stays as it was.
TEST(ExportMedium, FailureLeavesTheDestinationAsItWas)
{
    const Studies studies = MakeStudies();
    ASSERT_EQ(studies.paths.size(), 3);
    const ProgramFiles program = MakeProgramFiles();
    const QString destination = vx::test::SandboxRoot() + QStringLiteral("/out");
    // The destination already holds a folder that the export would write into, VXB/20240115, and a
    // program file it would replace. An export that merged or replaced anything before it failed
    // would show here.
    WriteFile(destination + QStringLiteral("/VXB/20240115/old.txt"), "old");
    WriteFile(destination + QStringLiteral("/Lumora"), "old");
    const QStringList before = Tree(destination);
    const QString rawPan = QFileInfo(studies.paths[2]).fileName();
    // The names cover each kind of source in turn. "0001.dcm" belongs to a study, and the raw
    // panoramic is the last of the paths, so the failure also strikes when much has been copied
    // already.
    for (const QString& failing : {QStringLiteral("Lumora"), QStringLiteral("Lumora_fr.lang"),
                                   QStringLiteral("autorun.sh"), QStringLiteral("0001.dcm"), rawPan}) {
        SCOPED_TRACE(failing.toStdString());
        g_failingName = failing;
        g_pfnImportCopyHook = &FailNamedCopy;
        const ExportMediumResult result = ExportMediumToFolder(Inputs(studies, destination, program));
        // The hook is removed before the checks, so that no later export in this process meets it.
        g_pfnImportCopyHook = nullptr;
        EXPECT_EQ(result.status, ExportMediumStatus::CopyFailed);
        EXPECT_TRUE(result.failure.contains(failing)) << result.failure.toStdString();
        EXPECT_EQ(Tree(destination), before);
    }
    ExportMediumInputs shortPath = Inputs(studies, destination, program);
    // The path with too few folders is added behind three good ones. It still has to end the whole
    // export, with nothing of the good studies left in the destination.
    shortPath.studies << QDir::rootPath() + QStringLiteral("tmp");
    const ExportMediumResult result = ExportMediumToFolder(shortPath);
    EXPECT_EQ(result.status, ExportMediumStatus::CopyFailed);
    EXPECT_TRUE(result.failure.contains(QStringLiteral("/tmp"))) << result.failure.toStdString();
    EXPECT_EQ(Tree(destination), before);

    // A failing conversion, and a cancel.
    ExportMediumInputs failing = Inputs(studies, destination, program);
    // A result that carries a failure is enough to stop the export; no file needs to be damaged
    // for this. The status tells it apart from a failed copy.
    failing.convert = [](const QString& folder) {
        ExportConversionResult r;
        r.failures << folder + QStringLiteral(": no room");
        return r;
    };
    EXPECT_EQ(ExportMediumToFolder(failing).status, ExportMediumStatus::ConversionFailed);
    EXPECT_EQ(Tree(destination), before);
    // The flag is set from within the export's own status call, at the first one that names a
    // study. Calls with an empty study name are let pass, so the cancel comes while a study is
    // being handled.
    std::atomic<int> cancel{0};
    ExportMediumInputs cancelled = Inputs(studies, destination, program);
    cancelled.cancel = &cancel;
    cancelled.status = [&](const QString& study, const QString&) {
        if (!study.isEmpty())
            cancel.store(1);
    };
    EXPECT_EQ(ExportMediumToFolder(cancelled).status, ExportMediumStatus::Cancelled);
    EXPECT_EQ(Tree(destination), before);
}

// This runs in a process of its own, because the test has to kill an export in the middle, with no
// chance for it to tidy up. The arguments are read by position and must match the list that the
// test below passes to StartHelper.
VEXA_TEST_HELPER(medium_export_slowly)
{
    // argv: destination, program, start file, marker, studies...
    ExportMediumInputs in;
    in.destination = QString::fromLocal8Bit(argv[1]);
    in.programPath = QString::fromLocal8Bit(argv[2]);
    in.startFilePath = QString::fromLocal8Bit(argv[3]);
    const QString marker = QString::fromLocal8Bit(argv[4]);
    for (int i = 5; i < argc; ++i)
        in.studies << QString::fromLocal8Bit(argv[i]);
    // The first status call that names a study creates the marker file and then sleeps, which
    // holds the export at a known point. The test waits for the marker and ends the process during
    // the sleep, long before the 60 seconds are over.
    in.status = [&](const QString& study, const QString&) {
        if (!study.isEmpty()) {
            QFile(marker).open(QIODevice::WriteOnly);
            QThread::sleep(60);   // killed here
        }
    };
    ExportMediumToFolder(in);
    return 0;
}

TEST(ExportMedium, KilledExportLeavesOnlyAStagingFolderThatTheNextRemoves)
{
    const Studies studies = MakeStudies();
    ASSERT_EQ(studies.paths.size(), 3);
    const ProgramFiles program = MakeProgramFiles();
    const QString destination = vx::test::SandboxRoot() + QStringLiteral("/out");
    WriteFile(destination + QStringLiteral("/Lumora"), "old");
    const QStringList before = Tree(destination);
    const QString marker = vx::test::SandboxRoot() + QStringLiteral("/copying");
    DWORD pid = 0;
    HANDLE helper = vx::test::StartHelper(QStringLiteral("medium_export_slowly"),
                                          QStringList{destination, program.program, program.startFile, marker}
                                              + studies.paths,
                                          &pid);
    ASSERT_NE(helper, nullptr);
    ASSERT_TRUE(vx::test::WaitForFile(marker));
    vx::test::KillHelper(helper, pid);

    // Everything below the staging folder is dropped from the list, and the rest has to equal the
    // tree from before. That "Lumora" still has its 3 old bytes shows that nothing was put in
    // place before the kill.
    QStringList after = Tree(destination);
    after.erase(std::remove_if(after.begin(), after.end(),
                               [](const QString& line) { return line.startsWith(QStringLiteral("(Export)")); }),
                after.end());
    EXPECT_EQ(after, before);
    EXPECT_TRUE(QFileInfo(destination + QStringLiteral("/(Export)")).isDir());

    // The next export runs into the same destination with the leftover folder still there. It has
    // to succeed in spite of it and take it away.
    const ExportMediumResult result = ExportMediumToFolder(Inputs(studies, destination, program));
    ASSERT_EQ(result.status, ExportMediumStatus::Done) << result.failure.toStdString();
    EXPECT_FALSE(QFileInfo::exists(destination + QStringLiteral("/(Export)")));
}

// The export medium in `form` (one file, or one file per slice, uncompressed) with the Preview's window `width`.
ExportMediumInputs FormInputs(const QStringList& studies, const QString& destination, const ProgramFiles& program,
                              bool singleFile, int width = 0)
{
    ExportMediumInputs in;
    in.studies = studies;
    in.destination = destination;
    in.programPath = program.program;
    in.startFilePath = program.startFile;
    // The two values are captured by copy, because the function is called during the export, after
    // this one has returned.
    in.convert = [singleFile, width](const QString& folder) {
        ExportConversionInputs c;
        c.studyFolder = folder;
        c.singleFile = singleFile;
        c.windowWidth = static_cast<std::int16_t>(width);
        // The centre is a quarter of the width, so a test knows both from one number: 3000 gives
        // 750/3000 and 1000 gives 250/1000. The default width 0 makes both zero.
        c.windowCentre = static_cast<std::int16_t>(width / 4);
        c.versionText = QStringLiteral("1.0");
        return ConvertExportedStudy(c);
    };
    return in;
}

// A study's files in slice order, as the program's reader orders them.
QStringList FilesInSliceOrder(const QString& folder)
{
    CStudyInfo info;
    const auto reader = vx::test::ScanStudy(folder, info);
    QStringList files;
    // The table gives for slice k the index of its file, so the names come out by position and not
    // by file name. If the reader has no file list, the result is empty and the callers' check of
    // the size fails.
    for (int k = 0; reader->m_paFiles && k < reader->m_nSliceCount; ++k)
        files << reader->m_paFiles->at(reader->m_pSliceOrder[k].nIndex);
    return files;
}

// What a single-frame slice file says of its place: position, orientation, pixel spacing, slice thickness.
std::vector<double> SliceGeometry(const QString& path)
{
    // Twelve numbers for a complete slice: 3 + 6 + 2 + 1. A file that does not load gives none, so
    // its size differs from that of a good one.
    DcmFileFormat file;
    std::vector<double> values;
    if (file.loadFile(QFile::encodeName(path).constData()).bad())
        return values;
    const std::pair<DcmTagKey, int> keys[] = {{DCM_ImagePositionPatient, 3}, {DCM_ImageOrientationPatient, 6},
                                              {DCM_PixelSpacing, 2}, {DCM_SliceThickness, 1}};
    for (const auto& [key, count] : keys) {
        for (int i = 0; i < count; ++i) {
            // The value starts as not-a-number, and a missing element leaves it so. Such a value
            // fails each comparison by distance, even against another one, so an attribute that
            // both files lack is reported and not taken for equal.
            Float64 v = std::nan("");
            file.getDataset()->findAndGetFloat64(key, v, static_cast<unsigned long>(i));
            values.push_back(v);
        }
    }
    return values;
}

class CollectingImportSink final : public IDicomImportSink {
public:
    void PostStatus(int, long) override {}
    void EntryFailed(const QString& file, const QString& reason) override { failures << file + u' ' + reason; }
    QStringList failures;
};

QByteArray WindowOf(DcmItem* item)
{
    // Only the given item is searched and not its sequences, unlike Text in the conversion tests.
    // That lets a test ask for the window of one functional group. When both values are missing
    // the result is a lone "/".
    OFString centre, width;
    item->findAndGetOFStringArray(DCM_WindowCenter, centre);
    item->findAndGetOFStringArray(DCM_WindowWidth, width);
    return QByteArray(centre.c_str()) + '/' + QByteArray(width.c_str());
}

// The program's own roads: a study exported as one file (the enhanced form of the merge) into a folder, imported
// from there into another image root, and exported again one file per slice gives the source's slices value for
// value and geometry for geometry, each file accepted by the conformance checker. Exported again as one file, the
// Preview's window goes into the enhanced image's Frame VOI LUT group.
TEST(ExportMedium, AMergedStudyComesBackOneFilePerSlice)
{
    vx::studygen::StudySpec spec = vx::test::SmallStudySpec(QStringLiteral("VX-RT"), true, 5);
    spec.rescaleIntercept = -1024;
    spec.phantom.sliceSpacingMm = 0.4;
    const QString source = vx::test::WriteGeneratedStudy(spec);
    ASSERT_FALSE(source.isEmpty());
    // The path below the image root is patient, date and series. The patient ID "VX-RT" has only
    // characters that are kept as they are, so the same relative path finds the study in each
    // export and in the second image root.
    const QString relative = QDir(vx::test::SandboxImageRoot()).relativeFilePath(source);
    const ProgramFiles program = MakeProgramFiles();

    const QString merged = vx::test::SandboxRoot() + QStringLiteral("/merged");
    QDir().mkpath(merged);
    // Each export of this test uses another window: 2000 here, then 3000 and 1000. A window left
    // over from an earlier step can therefore not be taken for the one just requested.
    ExportMediumResult result = ExportMediumToFolder(FormInputs({source}, merged, program, true, 2000));
    ASSERT_EQ(result.status, ExportMediumStatus::Done) << result.failure.toStdString();
    ASSERT_EQ(QDir(merged + u'/' + relative).entryList({QStringLiteral("*.dcm")}, QDir::Files).size(), 1);

    const QString root = vx::test::SandboxRoot() + QStringLiteral("/Root2");
    QDir().mkpath(root);
    CollectingImportSink sink;
    // The import reads the exported folder and writes into a fresh image root, so the original
    // study cannot be mistaken for the imported one. The pauses are set to zero to save waiting.
    // It has to return 0 and report no entry as failed.
    DicomImportInputs import;
    import.sourceFolder = merged;
    import.targetRoot = root;
    import.entryPauseMs = import.endPauseMs = 0;
    EXPECT_EQ(RunDicomImport(import, sink), 0);
    EXPECT_TRUE(sink.failures.isEmpty()) << sink.failures.join(u'\n').toStdString();
    const QString imported = root + u'/' + relative;

    const QString split = vx::test::SandboxRoot() + QStringLiteral("/split");
    QDir().mkpath(split);
    result = ExportMediumToFolder(FormInputs({imported}, split, program, false, 3000));
    ASSERT_EQ(result.status, ExportMediumStatus::Done) << result.failure.toStdString();

    // File names may differ after the round trip, so the files are paired by slice order: the k-th
    // of the source with the k-th of the result.
    const QStringList before = FilesInSliceOrder(source);
    const QStringList after = FilesInSliceOrder(split + u'/' + relative);
    ASSERT_EQ(before.size(), 5);
    ASSERT_EQ(after.size(), 5);
    const vx::test::Volume sourceVolume = vx::test::ReadVolume(source);
    const vx::test::Volume splitVolume = vx::test::ReadVolume(split + u'/' + relative);
    EXPECT_FALSE(splitVolume.multiFrame);
    EXPECT_EQ(splitVolume.slices, sourceVolume.slices);
    EXPECT_EQ(splitVolume.positions, sourceVolume.positions);
    const bool checker = !vx::test::Tool("dciodvfy").isEmpty();
    if (!checker)
        std::printf("dciodvfy is not installed: the conformance check is skipped\n");
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(after[k].toStdString());
        const std::vector<double> want = SliceGeometry(before[k]), got = SliceGeometry(after[k]);
        ASSERT_EQ(got.size(), want.size());
        // The geometry has passed through decimal text and the enhanced file's groups, so a
        // difference of a millionth is let pass. The pixel values and the reader's positions above
        // have to be equal exactly.
        for (std::size_t i = 0; i < want.size(); ++i)
            EXPECT_NEAR(got[i], want[i], 1e-6) << "value " << i;
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(QFile::encodeName(after[k]).constData()).good());
        EXPECT_EQ(WindowOf(file.getDataset()), QByteArray("750/3000"));
        // This looks at the top level of the dataset only. The split of a generated multi-frame
        // study in the conversion tests is different: there NumberOfFrames is present and reads
        // "1".
        EXPECT_FALSE(file.getDataset()->tagExists(DCM_NumberOfFrames)) << "a single-frame CT image";
        if (checker) {
            EXPECT_EQ(vx::test::DciodvfyErrors(after[k]), QByteArray());
            QByteArray report;
            vx::test::RunTool(vx::test::Tool("dciodvfy"), {after[k]}, &report);
            // The complete report is searched, since this remark about the frame count need not be
            // among the errors that DciodvfyErrors returns.
            EXPECT_FALSE(report.contains("not present in standard DICOM IOD - (0x0028,0x0008)"))
                << report.toStdString();
        }
    }

    // One file again, from the imported enhanced file: the window in the shared Frame VOI LUT group only.
    const QString again = vx::test::SandboxRoot() + QStringLiteral("/again");
    QDir().mkpath(again);
    result = ExportMediumToFolder(FormInputs({imported}, again, program, true, 1000));
    ASSERT_EQ(result.status, ExportMediumStatus::Done) << result.failure.toStdString();
    const QStringList one = QDir(again + u'/' + relative).entryList({QStringLiteral("*.dcm")}, QDir::Files);
    ASSERT_EQ(one.size(), 1);
    const QString enhanced = again + u'/' + relative + u'/' + one.first();
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(QFile::encodeName(enhanced).constData()).good());
    DcmDataset* ds = file.getDataset();
    // Both tests look at the top level only, which is the point: the same two attributes do exist
    // deeper down, in the shared group read next.
    EXPECT_FALSE(ds->tagExists(DCM_WindowCenter));
    EXPECT_FALSE(ds->tagExists(DCM_WindowWidth));
    DcmItem* shared = nullptr;
    DcmItem* voi = nullptr;
    ASSERT_TRUE(ds->findAndGetSequenceItem(DCM_SharedFunctionalGroupsSequence, shared, 0).good());
    ASSERT_TRUE(shared->findAndGetSequenceItem(DCM_FrameVOILUTSequence, voi, 0).good());
    EXPECT_EQ(WindowOf(voi), QByteArray("250/1000"));
    DcmItem* frame = nullptr;
    // The loop ends when there is no item with index f, so it needs no frame count. A window in a
    // frame's own item would compete with the shared one, so none may have the group.
    for (unsigned long f = 0; ds->findAndGetSequenceItem(DCM_PerFrameFunctionalGroupsSequence, frame, f).good(); ++f)
        EXPECT_FALSE(frame->tagExists(DCM_FrameVOILUTSequence)) << "frame " << f;
    if (checker) {
        QByteArray report;
        vx::test::RunTool(vx::test::Tool("dciodvfy"), {enhanced}, &report);
        EXPECT_FALSE(report.contains("(0x0028,0x1050)") || report.contains("(0x0028,0x1051)")) << report.toStdString();
        EXPECT_EQ(vx::test::DciodvfyErrors(enhanced), QByteArray());
    }
}

// A slice of another maker's series (patient "P7", study 1.2.3.7, series 1.2.3.7.1) at height z.
void WriteForeignSlice(const QString& path, int z)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    // Patient ID, study date and series UID form the folder that the import makes,
    // P7/20240115/1.2.3.7.1, which the test expects. Changing one of them here means changing that
    // path too.
    const std::pair<DcmTagKey, const char*> texts[] = {
        {DCM_SOPClassUID, UID_CTImageStorage}, {DCM_Modality, "CT"}, {DCM_Manufacturer, "Acme"},
        {DCM_PatientID, "P7"}, {DCM_PatientName, "Other^Maker"}, {DCM_StudyDate, "20240115"},
        {DCM_StudyInstanceUID, "1.2.3.7"}, {DCM_SeriesInstanceUID, "1.2.3.7.1"}, {DCM_FrameOfReferenceUID, "1.2.3.7.9"},
        {DCM_ImageType, "ORIGINAL\\PRIMARY\\AXIAL"}, {DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0"},
        {DCM_PixelSpacing, "0.5\\0.5"}, {DCM_SliceThickness, "1"}, {DCM_PhotometricInterpretation, "MONOCHROME2"},
        {DCM_RescaleIntercept, "0"}, {DCM_RescaleSlope, "1"}};
    for (const auto& [key, value] : texts)
        ASSERT_TRUE(ds->putAndInsertString(key, value).good());
    // Each slice needs an instance UID of its own: z = 0 ends in .1 and z = 2 in .3. The position
    // puts the slice at height z, which with the thickness 1 makes a series without gaps.
    ASSERT_TRUE(ds->putAndInsertString(DCM_SOPInstanceUID, QByteArray("1.2.3.7.1.").append(QByteArray::number(z + 1))).good());
    ASSERT_TRUE(ds->putAndInsertString(DCM_ImagePositionPatient, QByteArray("0\\0\\").append(QByteArray::number(z))).good());
    for (const auto& [key, value] : {std::pair{DCM_Rows, 8}, {DCM_Columns, 8}, {DCM_SamplesPerPixel, 1},
                                     {DCM_BitsAllocated, 16}, {DCM_BitsStored, 16}, {DCM_HighBit, 15},
                                     {DCM_PixelRepresentation, 1}})
        ASSERT_TRUE(ds->putAndInsertUint16(key, static_cast<Uint16>(value)).good());
    // The 64 samples are the 8 x 8 pixels, all with the value 100 + z, so the slices of the series
    // differ from each other.
    std::vector<Uint16> samples(64, static_cast<Uint16>(100 + z));
    ASSERT_TRUE(ds->putAndInsertUint16Array(DCM_PixelData, samples.data(), 64).good());
    ASSERT_TRUE(file.saveFile(QFile::encodeName(path).constData(), EXS_LittleEndianExplicit).good());
}

// Another maker's study imported from a folder of this computer goes onto the medium in either form with its import
// record, by which the viewer on the medium opens it, but without the folder it was imported from: that describes this
// image root's import, not the study, and names a place of this computer on a medium that leaves it.
TEST(ExportMedium, AnImportedStudyKeepsItsRecordButNotWhereItCameFrom)
{
    // The folder name is chosen to be recognisable: the words "Private Scans" are searched for in
    // the bytes of each exported file further down.
    const QString scans = vx::test::SandboxRoot() + QStringLiteral("/Private Scans/Clinic CD");
    for (int z = 0; z < 3; ++z)
        WriteForeignSlice(scans + QStringLiteral("/I%1").arg(z), z);
    const QString root = vx::test::SandboxImageRoot();
    QDir().mkpath(root);
    CollectingImportSink sink;
    DicomImportInputs import;
    import.sourceFolder = scans;
    import.targetRoot = root;
    import.entryPauseMs = import.endPauseMs = 0;
    EXPECT_EQ(RunDicomImport(import, sink), 0);
    EXPECT_TRUE(sink.failures.isEmpty()) << sink.failures.join(u'\n').toStdString();
    const QString relative = QStringLiteral("P7/20240115/1.2.3.7.1");
    const QString imported = root + u'/' + relative;
    ImportRecord record;
    ASSERT_TRUE(ReadImportRecord(imported, record));
    // The record in the image root has to name the source folder. Otherwise its absence on the
    // medium would prove nothing about the export.
    ASSERT_FALSE(record.sourceFolder.isEmpty());
    const ProgramFiles program = MakeProgramFiles();

    for (bool single : {false, true}) {
        SCOPED_TRACE(single ? "one file" : "one file per slice");
        const QString destination = vx::test::NewSandboxFolder(single ? QStringLiteral("single") : QStringLiteral("slices"));
        const ExportMediumResult result = ExportMediumToFolder(FormInputs({imported}, destination, program, single));
        ASSERT_EQ(result.status, ExportMediumStatus::Done) << result.failure.toStdString();
        ImportRecord carried;
        ASSERT_TRUE(ReadImportRecord(destination + u'/' + relative, carried));
        EXPECT_EQ(carried.patientId, record.patientId);
        EXPECT_EQ(carried.studyUid, record.studyUid);
        EXPECT_EQ(carried.seriesUid, record.seriesUid);
        EXPECT_TRUE(carried.sourceFolder.isEmpty()) << carried.sourceFolder.toStdString();
        // Checking the record's field alone would miss the path in some other file, so the bytes
        // of each exported file are searched, hidden ones included.
        QDirIterator it(destination, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            EXPECT_FALSE(ReadBytes(file).contains(QByteArrayLiteral("Private Scans"))) << file.toStdString();
        }
        // The program's reader opens the copy by its record, in the form chosen.
        const vx::test::Volume opened = vx::test::ReadVolume(destination + u'/' + relative);
        EXPECT_EQ(opened.slices.size(), 3u);
        EXPECT_EQ(opened.multiFrame, single);
    }
}

// Two exports of different forms into one folder: the second asks to replace the first, and the folder then holds
// exactly what the second alone would have written. The old study folder's links are removed, not followed; a
// second export that fails leaves the first as it was; the open session's lock goes onto no medium.
TEST(ExportMedium, TwoExportsIntoOneFolderLeaveTheSecond)
{
    const QString study = vx::test::WriteGeneratedStudy(vx::test::SmallStudySpec(QStringLiteral("VX-TWO"), true));
    ASSERT_FALSE(study.isEmpty());
    // The lock lies in the study folder of the image root during the exports. It has to be missing
    // from the first medium, and the comparison of the two trees at the end extends this to the
    // second.
    WriteFile(study + QStringLiteral("/Workup.lock"), "WORKSTATION");
    const QString relative = QDir(vx::test::SandboxImageRoot()).relativeFilePath(study);
    const ProgramFiles program = MakeProgramFiles();
    // This folder receives the one-file form only and serves as the reference. The other one
    // receives separate files first and then the one-file form, and has to end up the same.
    const QString only = vx::test::SandboxRoot() + QStringLiteral("/only");
    const QString both = vx::test::SandboxRoot() + QStringLiteral("/both");
    QDir().mkpath(only);
    QDir().mkpath(both);
    ASSERT_EQ(ExportMediumToFolder(FormInputs({study}, only, program, true)).status, ExportMediumStatus::Done);
    EXPECT_FALSE(Tree(only).join(u'\n').contains(QStringLiteral("Workup.lock")));

    // Asked before and after the first export: an empty destination has nothing to replace,
    // afterwards the study's relative path is reported. The answer changes nothing by itself;
    // replacing needs `replaceEarlier` in the inputs.
    EXPECT_TRUE(EarlierExports({study}, both).isEmpty());
    ASSERT_EQ(ExportMediumToFolder(FormInputs({study}, both, program, false)).status, ExportMediumStatus::Done);
    EXPECT_EQ(QDir(both + u'/' + relative).entryList({QStringLiteral("*.dcm")}, QDir::Files).size(), 3);
    EXPECT_EQ(EarlierExports({study}, both), QStringList{relative});
    const QString outside = vx::test::SandboxRoot() + QStringLiteral("/outside");
    WriteFile(outside + QStringLiteral("/precious.dcm"), "keep");
    // The link is placed inside the study folder that the second export will replace. Removing
    // that folder has to remove the link and leave the file behind it, which the last line of the
    // test reads again.
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(),
                        QFile::encodeName(both + u'/' + relative + QStringLiteral("/linked")).constData()),
              0);

    // A failing second export leaves the first.
    const QStringList first = Tree(both);
    ExportMediumInputs failing = FormInputs({study}, both, program, true);
    failing.replaceEarlier = true;
    g_failingName = QStringLiteral("0002.dcm");
    g_pfnImportCopyHook = &FailNamedCopy;
    EXPECT_EQ(ExportMediumToFolder(failing).status, ExportMediumStatus::CopyFailed);
    g_pfnImportCopyHook = nullptr;
    EXPECT_EQ(Tree(both), first);

    ExportMediumInputs second = FormInputs({study}, both, program, true);
    second.replaceEarlier = true;
    ASSERT_EQ(ExportMediumToFolder(second).status, ExportMediumStatus::Done);
    // Equal trees mean that the two surplus slice files and the link are gone. What a plain copy
    // over the first export would leave behind shows up here as extra lines.
    EXPECT_EQ(Tree(both), Tree(only));
    EXPECT_EQ(ReadBytes(outside + QStringLiteral("/precious.dcm")), QByteArray("keep"));
}

TEST(ExportMedium, DeleteFolderTreeRefusals)
{
    const QString sandbox = vx::test::SandboxRoot();
    const QString imageRoot = vx::test::SandboxImageRoot();
    const QString bin = sandbox + QStringLiteral("/bin");
    const QString outside = sandbox + QStringLiteral("/outside");
    const QString made = sandbox + QStringLiteral("/made");
    QDir().mkpath(imageRoot);
    QDir().mkpath(bin);
    WriteFile(outside + QStringLiteral("/precious"), "keep");
    WriteFile(made + QStringLiteral("/a/b/file"), "x");
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(made + QStringLiteral("/a/link")).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(sandbox + QStringLiteral("/linked")).constData()), 0);

    const QString home = vx::test::SandboxHome();
    // The third member lists the folders that may be deleted, and it names nearly all the refused
    // ones on purpose. Their refusal thus cannot come from being absent in the list; it has to
    // come from what they are: empty, the root, the home folder or one above it, the image root,
    // the program's folder, a link, or a relative path.
    const DeleteFolderGuard guard{imageRoot, bin,
                                  {QString(), QStringLiteral("/"), home, imageRoot, bin, QFileInfo(home).absolutePath(),
                                   sandbox + QStringLiteral("/linked"), QStringLiteral("relative"), made}};
    // Only `outside` is an ordinary folder that is refused because the list does not name it. The
    // home folder is tried with a closing slash too, so that another spelling does not get past
    // the comparison.
    for (const QString& refused : {QString(), QStringLiteral("/"), home, home + u'/', imageRoot, bin,
                                   QFileInfo(home).absolutePath(), sandbox + QStringLiteral("/linked"),
                                   QStringLiteral("relative"), outside}) {
        SCOPED_TRACE(refused.toStdString());
        EXPECT_FALSE(DeleteFolderTree(refused, guard));
    }
    EXPECT_TRUE(QFileInfo(home).isDir());
    EXPECT_TRUE(QFileInfo(imageRoot).isDir());
    EXPECT_TRUE(QFileInfo(bin).isDir());
    // The one folder that may go is also given with a closing slash, and is accepted although the
    // list has it without. Its tree contains a link to `outside`, so the deletion has to drop the
    // link without entering it; the file read at the end proves that.
    EXPECT_TRUE(DeleteFolderTree(made + u'/', guard));
    EXPECT_FALSE(QFileInfo::exists(made));
    EXPECT_EQ(ReadBytes(outside + QStringLiteral("/precious")), QByteArray("keep"));
}

} // namespace
