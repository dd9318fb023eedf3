#include "tests/support/GeneratedStudy.h"

#include "platform/dicom/DicomCodecs.h"
#include "tests/support/Sandbox.h"

#include <QDir>


#include <gtest/gtest.h>


namespace vx::test {

void EnsureDicomCodecs()
{
    // Every time: an application start and exit run by an earlier test of the program unregisters them at its exit
    // (registering twice does nothing).
    vx::dicom::RegisterDicomCodecs();
}

vx::studygen::StudySpec SmallStudySpec(const QString& patientId, bool compressed, int slices)
{
    vx::studygen::StudySpec spec;
    spec.phantom.columns = spec.phantom.rows = 16;
    spec.phantom.slices = slices;
    spec.phantom.threads = 1;
    spec.compressed = compressed;
    spec.patientId = patientId;
    return spec;
}

QString WriteGeneratedStudy(const vx::studygen::StudySpec& spec, vx::studygen::WrittenStudy* written)
{
    EnsureDicomCodecs();
    const QString root = SandboxImageRoot();
    QDir().mkpath(root);
    vx::studygen::WrittenStudy local;
    vx::studygen::WrittenStudy* out = written ? written : &local;
    const QString folder = vx::studygen::WriteStudy(spec, root, out);
    EXPECT_FALSE(folder.isEmpty()) << out->error.toStdString();
    return folder;
}

} // namespace vx::test
