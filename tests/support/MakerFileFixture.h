// Private fixture of the study reader's tests: small DICOM files in the maker's form, written with DCMTK directly
// (manufacturer, the header checksum of core/HeaderChecksum.h, the maker's private elements), for the cases that the
// study generator does not make on purpose: a later file of another thickness, spacing, date or size, a zero
// checksum, QC markers and steps, pixel data shorter than its header announces, thousands of tiny slices. Whole
// studies come from tools/studygen.
#pragma once

#include <QString>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

class DcmDataset;

namespace vx::test {

enum class ChecksumKind { Right, Wrong, Zero, Empty, Missing };

struct MakerFile {
    int rows = 16;
    int columns = 16;
    int frames = 1;                       // above 1: a multi-frame file (Number of Frames written)
    bool writeNumberOfFrames = false;     // also for one frame
    std::string manufacturer = "Corvane";
    std::string modality = "CT";
    std::string patientId = "P-1";        // empty: no Patient ID
    std::string patientName = "Doe^Jane";
    std::string characterSet = "ISO_IR 100";   // empty: no Specific Character Set
    std::string acquisitionDate = "20240115";
    std::string acquisitionTime = "093015";
    std::string studyUid = "2.16.840.572093.1.1";
    std::string seriesUid = "2.16.840.572093.1.2";
    std::string sopUid;                   // empty: made from the series UID and `instance`
    int instance = 0;
    double pixelSpacing = 0.25;           // NaN: no Pixel Spacing
    double columnSpacing = NAN;           // NaN: the same as pixelSpacing
    double sliceThickness = 0.25;         // NaN: no Slice Thickness
    std::string imagePosition;            // full text of Image Position (Patient); empty: none
    ChecksumKind checksum = ChecksumKind::Right;
    E_TransferSyntax xfer = EXS_LittleEndianExplicit;
    short firstSample = 0;                // samples are firstSample + index (wrapping), frame f adds 1000 * f
    // Called on the data set before the checksum is computed (fields the checksum covers), and after it (fields it
    // does not cover, or to spoil it).
    std::function<void(DcmDataset&)> edit;
    std::function<void(DcmDataset&)> editAfterChecksum;
};

// The position text "0\0\<z>".
std::string PositionText(double z);
// The sample value the fixture writes at `index` of frame `frame`.
short FixtureSample(const MakerFile& f, int frame, int index);

// Writes the file; false (with the reason in the test output) on failure.
bool WriteMakerFile(const QString& path, const MakerFile& file);

// Writes `count` slices "%04d.dcm" into the folder (created when missing): slice i is `base` with instance i and the
// position given by `positionOf(i)`, then `perSlice(i, file)` when set.
bool WriteMakerStudy(const QString& folder, int count, const MakerFile& base,
                     const std::function<double(int)>& positionOf,
                     const std::function<void(int, MakerFile&)>& perSlice = nullptr);

} // namespace vx::test
