// Complete synthetic studies in the maker's format, written through the core library's study data objects, for
// tests, benchmarks and the demo.
//
// Usage:
//     vx::studygen::StudySpec spec;                    // the head phantom, 320 x 320 x 180 at 0.5 mm
//     spec.phantom.columns = spec.phantom.rows = 64;   // any size
//     spec.phantom.slices = 40;
//     vx::studygen::WrittenStudy written;
//     QString folder = vx::studygen::WriteStudy(spec, imageRoot, &written);   // empty on failure (written.error)
//
// What is written below the image root (the maker's layout):
//   <Patient ID>/<YYYYMMDD>/<series UID>/0000.dcm ... one JPEG-lossless (or uncompressed) slice per phantom slice;
//     slice 0 of the phantom is the most superior and has the largest slice position (100 mm, then one slice
//     thickness less per slice); the folder holds an empty "QuickDir7.bin" as every finished study folder does;
//   or, multi-frame: <Patient ID>/<YYYYMMDD>/<study UID>, one file holding every slice as a frame (frame f at
//     f x thickness), written by the raw CT object;
//   optionally <Patient ID>/<YYYYMMDD>/<study UID> (raw CT projection frames and previews, with a single-slice
//     study only), <Patient ID>/<YYYYMMDD>/RAWPAN_<study UID> (raw panoramic frames and previews) and
//     <Patient ID>/<YYYYMMDD>/<series UID of the panoramic image>/PAN.dcm (a projection of the phantom).
// The returned study folder is the folder a study reader opens: the series folder, or the day folder for a
// multi-frame study. The ground truth of the phantom goes to `groundTruthPath` only, never into the image root.
//
// Fixture variants that the objects cannot produce on purpose (a wrong, empty or missing checksum, a missing Patient
// ID, a position gap, duplicate positions, a rescale intercept other than 0) are applied afterwards to the written
// files; after such a change the file's header checksum is recomputed, so that only the checksum variants break it.
#pragma once

#include "tools/studygen/Phantom.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

namespace vx::studygen {

enum class ChecksumKind {
    Right,     // the checksum the maker's software writes
    Wrong,     // the right value plus one
    Empty,     // an element of zero length
    Missing,   // no (0009,0100) element
};

struct StudySpec {
    // Content: size, pixel spacing (voxelSizeMm), slice thickness and spacing (sliceSpacingMm), seed, kind.
    PhantomSpec phantom;
    // Stored samples are the phantom's values minus the intercept, and (0028,1052) holds it.
    int rescaleIntercept = 0;
    bool compressed = true;     // JPEG lossless frames; false: uncompressed
    bool multiFrame = false;    // one multi-frame file instead of one file per slice
    QString manufacturer = QStringLiteral("Corvane");

    ChecksumKind checksum = ChecksumKind::Right;
    std::vector<int> checksumSlices;           // the slices whose files get the checksum variant; empty: all
    std::vector<int> missingPatientIdSlices;   // files left without Patient ID (0010,0020)
    int gapAtSlice = -1;                       // this slice's file is left out (single-frame only)
    std::vector<int> duplicatePositionSlices;  // slice k (k >= 1) takes the position of slice k - 1
    // A gantry tilt in degrees: every slice keeps its axial orientation while its position moves
    // along y by its z position times tan(tilt), and Gantry/Detector Tilt (0018,1120) holds the angle. 0: none.
    double gantryTiltDeg = 0.0;
    // With a gantry tilt, the other way scanners write it: the tilt in the slices' orientation (Image Orientation
    // (Patient) 1\0\0\0\cos\sin) while their positions step straight down z by the slice thickness (the table's
    // steps). The slices then lie thickness x cos(tilt) apart along their normal: the phantom is drawn on that grid,
    // and each slice's picture moves along its columns by its step times sin(tilt).
    bool tiltedOrientation = false;
    // A multi-frame file with a gantry tilt: each frame's position goes into its own Plane Position functional group
    // (the frames run down by the slice spacing, their positions along y moving as above); framePositions false
    // leaves them out, the file naming only its tilt.
    bool framePositions = true;

    // Patient and acquisition.
    QString patientId = QStringLiteral("VX0001");
    QString familyName = QStringLiteral("Phantom");
    QString givenName = QStringLiteral("Head");
    QString sex = QStringLiteral("O");
    QDate birthDate = QDate(1970, 6, 15);      // invalid: none
    QDateTime acquisition = QDateTime(QDate(2024, 1, 15), QTime(10, 30, 0));
    QString characterSet = QStringLiteral("ISO_IR 100");
    QString deviceSerial;                      // empty: a number of its own for every study written
    QString modelName = QStringLiteral("Vexa 9");
    QString seriesDescription;
    int windowCenter = 500;
    int windowWidth = 3000;

    // Dose values "<DAPValues>" in (0019,2002): written when `dapPrimary` is not negative.
    double dapPrimary = -1.0;
    std::vector<double> dapPreviews;

    bool rawPanoramic = false;     // RAWPAN_ file in the day folder
    bool reconPanoramic = false;   // PAN.dcm in a series folder of its own
    // A raw CT file in the day folder named after the study UID: this many projection frames of the phantom (turning
    // about its vertical axis) followed by two preview frames, with the QC marker (0019,1011) 355. 0: none. Needs a
    // study of single slices (a multi-frame study takes that name).
    int rawFrames = 0;

    QString groundTruthPath;       // empty: no ground truth file
};

struct WrittenStudy {
    QString studyFolder;       // the folder a reader opens
    QStringList sliceFiles;    // by slice index (an empty entry for a slice left out); the one file when multi-frame
    QString rawPanoramicFile;
    QString panoramicFile;
    QString rawFramesFile;
    QString studyUid;
    QString seriesUid;
    QString error;
};

// The phantom's raw projection frames as a raw-frames file holds them: `count` frames, then `previews` preview frames,
// each of columns x slices samples, appended to `frames` (new[]-allocated, the caller's to delete). False when memory
// runs out.
bool MakeProjectionFrames(const PhantomGenerator& generator, int count, int previews, std::vector<short*>& frames);
// The step between the two QC frames that the raw-frames file of `frames` frames records: the frame count down to a
// multiple of 10 (as a reader assumes without it), kept below the frame count so that both QC frames are in the file.
int RawFramesQCStep(int frames);

// Writes the study below `imageRoot` (which must exist). Returns the study folder, or an empty text with the reason
// in written->error.
QString WriteStudy(const StudySpec& spec, const QString& imageRoot, WrittenStudy* written = nullptr);

// Tells the image root's database master of a written study with an ADD message, as the acquisition computer does
// once a study is complete (source ACQ; a multi-frame study is one raw data file, which the message names). False
// when the message could not be written.
bool PostAddMessage(const StudySpec& spec, const WrittenStudy& written, const QString& imageRoot);

// The command line of tools/make-study: options (see MakeStudyUsage) and the image root. False with a message for a
// wrong argument.
bool ParseMakeStudyArguments(const QStringList& arguments, StudySpec* spec, QString* imageRoot, QString* error);
QString MakeStudyUsage();

// ---- fixture variants on written files (through the DICOM library, apart from the data objects) ----

// Recomputes and stores a file's header checksum.
bool RewriteHeaderChecksum(const QString& path, QString* error = nullptr);
// Applies a checksum variant to a file whose checksum is right.
bool ApplyChecksumKind(const QString& path, ChecksumKind kind, QString* error = nullptr);

} // namespace vx::studygen
