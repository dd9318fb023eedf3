// What the study reader's benchmarks share: a generated study of a plain ramp (quickest to make, where the reader does
// not look at what the samples show) or of the noisy head phantom (where the samples' content matters), written once into a temporary image root, and the environment that keeps the
// application's and the toolkit's logs inside that temporary folder.
#pragma once

#include "core/DataPatient.h"
#include "core/DataSystem.h"
#include "tools/studygen/StudyWriter.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>

namespace vx::bench {

inline vx::studygen::StudySpec RampStudySpec(int columns, int rows, int slices, const QString& patientId)
{
    vx::studygen::StudySpec spec;
    spec.phantom.columns = columns;
    spec.phantom.rows = rows;
    spec.phantom.slices = slices;
    spec.phantom.voxelSizeMm = 0.3;
    spec.phantom.sliceSpacingMm = 0.3;
    spec.phantom.kind = vx::studygen::PhantomKind::Ramp;
    spec.phantom.value = -1000;
    spec.phantom.noise = false;
    spec.patientId = patientId;
    return spec;
}

// The noisy head phantom: what a real study's frames compress like.
inline vx::studygen::StudySpec HeadStudySpec(int columns, int rows, int slices, const QString& patientId)
{
    vx::studygen::StudySpec spec = RampStudySpec(columns, rows, slices, patientId);
    spec.phantom.kind = vx::studygen::PhantomKind::Jaw;
    spec.phantom.noise = true;
    return spec;
}

// The study folder, or an empty text (with the reason on standard error).
inline QString WriteBenchStudy(const QString& imageRoot, const vx::studygen::StudySpec& spec)
{
    QDir().mkpath(imageRoot);
    vx::studygen::WrittenStudy written;
    const QString folder = vx::studygen::WriteStudy(spec, imageRoot, &written);
    if (folder.isEmpty())
        std::fprintf(stderr, "writing the study failed: %s\n", qPrintable(written.error));
    return folder;
}

// Takes the temporary folder of a benchmark's studies and puts the home, data and settings folders inside it, so
// that the application's and the toolkit's logs stay out of the user's folders. False (with a message) when the
// folder could not be made.
inline bool UseTemporaryRoot(const QTemporaryDir& root)
{
    if (!root.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return false;
    }
    qputenv("HOME", root.path().toUtf8());
    qputenv("XDG_DATA_HOME", (root.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (root.path() + QStringLiteral("/config")).toUtf8());
    return true;
}

// The patient and the acquisition system of data objects that a benchmark writes itself below `imageRoot`.
inline void PrepareBenchWriter(CDataPatient& patient, CDataSystem& system, const QString& patientId,
                               const QString& familyName, const QString& givenName, const QString& imageRoot,
                               const QString& serial)
{
    patient.m_strPatientID = patientId;
    patient.m_PatientName.m_SingleByte.SetNames(givenName, QString(), familyName);
    patient.m_PatientName.SetCharacterSet(QStringLiteral("ISO_IR 100"));
    system.m_strImageRoot = imageRoot;
    system.m_strDeviceSerialNumber = serial;
    system.m_strAutoSend = QStringLiteral("0");
}

} // namespace vx::bench
