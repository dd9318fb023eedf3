// A study merged into one multi-frame file in the standard form for other systems (as an export medium holds it)
// loads into the same volume as its single-frame files.
#include "app/VexaLumoraApp.h"
#include "export/formats/MultiFrameFile.h"
#include "export/formats/StandardForm.h"
#include "tests/app/StudyLoadFixture.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ui/AppState.h"

#include <QDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

// The loader works on the global theApp, so its state is reset before and after the test.
// Otherwise a loaded volume would carry over into other tests.
class MergedStudyLoadTest : public ::testing::Test {
protected:
    void SetUp() override { vx::test::ResetApplicationState(); }
    void TearDown() override { vx::test::ResetApplicationState(); }
};

// The loaded volume's samples, slice after slice.
std::vector<short> LoadedVolume(int slices, int samples)
{
    // Each slice is a separate buffer. Copying them into one vector keeps the samples after the
    // application state is reset.
    std::vector<short> volume;
    for (int z = 0; z < slices; ++z)
        volume.insert(volume.end(), theApp.m_ppSlices[z], theApp.m_ppSlices[z] + samples);
    return volume;
}

TEST_F(MergedStudyLoadTest, LoadsIntoTheVolumeOfItsSingleFrameStudy)
{
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "JPEG lossless" : "native");
        // SetUp runs once per test and not once per loop pass, so the second pass needs its own
        // reset.
        vx::test::ResetApplicationState();
        vx::studygen::StudySpec spec = vx::test::RampStudySpec(24, 20, 6);
        spec.compressed = compressed;
        // With an intercept other than zero, a merge that lost it would shift the samples and fail
        // the comparison.
        spec.rescaleIntercept = -1024;
        spec.patientId = compressed ? QStringLiteral("VX-MJ") : QStringLiteral("VX-MN");
        vx::studygen::WrittenStudy written;
        const QString folder = vx::test::WriteGeneratedStudy(spec, &written);
        ASSERT_FALSE(folder.isEmpty());

        theApp.m_szStudyFolder = folder;
        ASSERT_TRUE(vx::test::RunRawDataLoad());
        ASSERT_EQ(theApp.GetVolumeState(), VOLUME_STATE_LOADED);
        ASSERT_EQ(theApp.m_nSlices.load(), 6);
        // Taken before the reset below, because the second load replaces the volume in theApp.
        const std::vector<short> single = LoadedVolume(6, 24 * 20);

        const QString merged = vx::test::SandboxImageRoot() + u'/' + spec.patientId + QStringLiteral("/merged");
        ASSERT_TRUE(QDir().mkpath(merged));
        const StandardFormInputs form;
        ASSERT_EQ(WriteMultiFrameFile(written.sliceFiles, merged + QStringLiteral("/0000.dcm"), compressed, &form), 0);

        vx::test::ResetApplicationState();
        theApp.m_szStudyFolder = merged;
        ASSERT_TRUE(vx::test::RunRawDataLoad());
        ASSERT_EQ(theApp.GetVolumeState(), VOLUME_STATE_LOADED);
        ASSERT_EQ(theApp.m_nSlices.load(), 6);
        // Confirms that the second volume really came from the merged file and not from the single
        // slices.
        EXPECT_EQ(theApp.m_StudyInfo.m_bMultiFrame, 1);
        EXPECT_DOUBLE_EQ(theApp.m_StudyInfo.m_dVoxelSize, 0.3);
        EXPECT_DOUBLE_EQ(theApp.m_StudyInfo.m_dSliceThickness, 0.3);
        // Compares all 6 x 24 x 20 = 2880 samples for exact equality, which holds for the
        // compressed pass too because its coding is lossless.
        EXPECT_TRUE(LoadedVolume(6, 24 * 20) == single);
    }
}

} // namespace
