// The export windows' seam to the conversion: the Preview's window pair and the repertoire read from the application,
// the loaded study left as it is, and the messages of a failed conversion shown.
#include "app/AppStudyHost.h"
#include "app/VexaLumoraApp.h"
#include "export/ui/ExportConversionRun.h"
#include "tests/support/GeneratedStudy.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/ui/AppState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Runs the export conversion on generated studies of three 16 x 16 slices, always on a copy below
// the sandbox, because the conversion rewrites the folder it is given. CopiedStudy makes that
// copy, ReadExportConversionInputs collects the settings from theApp, and RunExportConversion
// takes them and reports through its result. The tests then check that result, the message boxes
// and the viewer's state. Both depend on the global theApp, so the fixture registers the study
// host first and resets the application afterwards.
QString CopiedStudy(bool multiFrame, const QString& patientId)
{
    vx::studygen::StudySpec spec;
    spec.phantom.columns = spec.phantom.rows = 16;
    spec.phantom.slices = 3;
    spec.phantom.threads = 1;
    spec.multiFrame = multiFrame;
    spec.patientId = patientId;
    const QString study = vx::test::WriteGeneratedStudy(spec);
    const QString copy = vx::test::SandboxRoot() + QStringLiteral("/medium/") + patientId;
    QDir().mkpath(copy);
    for (const QFileInfo& f : QDir(study).entryInfoList(QDir::Files))
        QFile::copy(f.filePath(), copy + QLatin1Char('/') + f.fileName());
    return copy;
}

class ExportConversionRun : public ::testing::Test {
protected:
    void SetUp() override { RegisterAppStudyHost(); }
    void TearDown() override { vx::test::ResetApplicationState(); }
};

TEST_F(ExportConversionRun, ThePreviewsPairGoesInAndTheLoadedStudyStaysAsItIs)
{
    theApp.m_aViewMode[VS_CC] = {VIEW_MODE_RADIOGRAPH, VIEW_JAW_MAXILLA, VS_CC};
    // Width first, then centre. The pair is stored under the view mode and jaw set for VS_CC on
    // the line before, so both lines must name the same ones for the inputs to pick it up.
    theApp.m_aWindowLevel[VS_CC].Pair(VIEW_MODE_RADIOGRAPH, VIEW_JAW_MAXILLA) = {4000, 1000};

    // A study "loaded in the viewer": its volume and slice table.
    ASSERT_TRUE(theApp.AllocVolumeSlices(4, 16, 16));
    short** slices = theApp.m_ppSlices.load();
    std::vector<short> volume;
    for (int s = 0; s < 4; ++s) {
        // Neighbouring slices share no values: slice 0 ends at 255 and slice 1 starts at 1000, so
        // a swapped or overwritten slice shows.
        for (int i = 0; i < 256; ++i)
            slices[s][i] = static_cast<short>(s * 1000 + i);
        volume.insert(volume.end(), slices[s], slices[s] + 256);
    }
    for (int k = 0; k < kSliceOrderRows; ++k)
        theApp.m_pSliceOrder[k] = {kSliceOrderRows - k, 0, 0.25 * k};
    // A copy, since the live table is compared with it after the conversions.
    const std::vector<SliceOrderEntry> table(theApp.m_pSliceOrder, theApp.m_pSliceOrder + kSliceOrderRows);

    vx::test::ScriptedUi ui;
    struct Case {
        bool multiFrame;
        ExportChoices choices;
    };
    // A single-frame study must come out merged and a multi-frame study split, so both directions
    // run against the same loaded volume.
    const Case cases[] = {{false, {true, true, false, 25}}, {true, {false, true, true, 25}}};
    int n = 0;
    for (const Case& c : cases) {
        const QString copy = CopiedStudy(c.multiFrame, QStringLiteral("VX-R%1").arg(n++));
        const ExportConversionInputs in = ReadExportConversionInputs(copy, false, c.choices);
        EXPECT_EQ(in.windowWidth, 4000);
        EXPECT_EQ(in.windowCentre, 1000);
        const ExportConversionResult result = RunExportConversion(nullptr, in);
        EXPECT_TRUE(result.Succeeded()) << result.failures.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(c.multiFrame ? result.split : result.merged);
    }
    // A conversion that succeeds shows no message box.
    EXPECT_EQ(ui.Count(), 0u);

    // The pointer must be unchanged too: a volume freed and loaded again with equal samples would
    // not count as left alone. It is fatal because the loop reads through the old pointer.
    ASSERT_EQ(theApp.m_ppSlices.load(), slices);
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(std::memcmp(slices[s], volume.data() + s * 256, 256 * sizeof(short)), 0) << "slice " << s;
    EXPECT_EQ(std::memcmp(theApp.m_pSliceOrder, table.data(), table.size() * sizeof(SliceOrderEntry)), 0);
}

TEST_F(ExportConversionRun, AFailedMergeIsShownWithTheFolderAndTheReason)
{
    const QString copy = CopiedStudy(false, QStringLiteral("VX-MF"));
    int saves = 0;
    // Returning false makes that save fail. The counter lets the first save through and stops the
    // second.
    g_pfnExportSaveForTest = [&saves](const QString&) { return ++saves != 2; };   // after the first file's stamp: the merge
    vx::test::ScriptedUi ui;
    ui.SetDefault(IDOK);
    const ExportConversionResult result =
        RunExportConversion(nullptr, ReadExportConversionInputs(copy, true, {true, false, false, 25}));
    // The hook refers to the local counter, so it is removed before the checks, where a fatal one
    // could leave the test early.
    g_pfnExportSaveForTest = nullptr;
    EXPECT_FALSE(result.Succeeded());
    EXPECT_TRUE(result.mergeFailed);
    ASSERT_EQ(ui.Count(), 1u);
    EXPECT_EQ(ui.Last().caption, QStringLiteral("VexaLumora Error"));
    EXPECT_TRUE(ui.Last().text.startsWith(QStringLiteral("Development Diagnostic Message: Single file merge creation "
                                                         "error")));
    EXPECT_TRUE(ui.Last().text.contains(QDir::toNativeSeparators(copy)));
    // The single-frame files stay.
    EXPECT_EQ(QDir(copy).entryList({QStringLiteral("*.dcm")}, QDir::Files).size(), 3);
}

} // namespace
