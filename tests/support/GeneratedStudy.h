// Studies from the study generator (tools/studygen) for tests, written below the sandbox's image root.
#pragma once

#include "tools/studygen/StudyWriter.h"

#include <QString>

namespace vx::test {

// A small study for the patient: `slices` slices of 16 x 16 pixels, made by one generator thread, compressed or not.
vx::studygen::StudySpec SmallStudySpec(const QString& patientId, bool compressed = false, int slices = 3);

// Registers DCMTK's JPEG decoders and encoders once (the program does this at start-up).
void EnsureDicomCodecs();

// Writes the study below the sandbox's image root (made when missing), with the codecs registered; the study folder,
// or an empty text with a test failure that gives the reason.
QString WriteGeneratedStudy(const vx::studygen::StudySpec& spec, vx::studygen::WrittenStudy* written = nullptr);

} // namespace vx::test
