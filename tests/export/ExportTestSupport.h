// Shared helpers of the export format tests: small generated studies, file bytes, and the outside checkers.
#pragma once

#include "tests/support/GeneratedStudy.h"
#include "tests/support/OutsideTools.h"
#include "volume/WorkerThreadDicomRead.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcxfer.h>

namespace vx::test {

// A generated study of `slices` 16 x 16 slices (JPEG lossless or uncompressed) whose file names no longer follow the
// slice order (the first and last slice swapped their names); returns its files in slice order, as the reader's
// slice table orders them, or an empty list with a test failure.
QStringList SmallStudyInSliceOrder(bool compressed, const QString& patientId, int slices = 3,
                                   vx::studygen::WrittenStudy* written = nullptr);

QByteArray ReadBytes(const QString& path);

// A new empty folder of that name in the sandbox (an earlier one is removed).
QString NewSandboxFolder(const QString& name);
// Writes the file (and the folders above it); `executable` gives it mode 0755. False with a test failure.
bool WriteTestFile(const QString& path, const QByteArray& bytes, bool executable = false);
// Extracts an ISO image's whole tree into `folder` with xorriso (Rock Ridge names, modes and links); its exit code.
int ExtractIsoImage(const QString& xorriso, const QString& image, const QString& folder, QByteArray* output);

// The study reader after its header scan of `folder` (the program's slice table left alone).
std::unique_ptr<CWorkerThreadDicomRead> ScanStudy(const QString& folder, CStudyInfo& info);
// The lines of a dciodvfy report that are errors.
QByteArray DciodvfyErrors(const QString& path);

// Saves the file in `xfer` (re-coding it: JPEG lossless, or lossy of quality 25) under `outPath`.
bool Recode(const QString& path, E_TransferSyntax xfer, const QString& outPath);

// The samples of frame `frame` of a file as the toolkit decodes them.
std::vector<std::uint16_t> DecodedFrame(const QString& path, int frame);

// The study's values in slice order, as the program's reader gives them (stored sample plus intercept), with the
// slice positions.
struct Volume {
    std::vector<std::vector<std::int16_t>> slices;
    std::vector<double> positions;
    int compression = -1;
    bool multiFrame = false;
};
Volume ReadVolume(const QString& folder);

} // namespace vx::test
