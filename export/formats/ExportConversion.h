// The conversion of an exported study's copy into the DICOM form the user chose: one multi-frame file or one file per
// slice, uncompressed (1.2.840.10008.1.2.1), JPEG lossless (1.2.840.10008.1.2.4.70, first-order prediction) or JPEG
// lossy (1.2.840.10008.1.2.4.51, 12-bit). It works in place on the copy (the image root is never touched), writes the
// Preview's window values into the files, and gives every file the standard form for other systems
// (export/formats/StandardForm.h), whose last step recomputes the header checksum.
//
// What changes:
//   - merge (one file chosen, the study is single-frame): the files, re-coded first when needed, are merged in slice
//     order under the first file's name followed by "Hold", which then takes the first file's name; the others go;
//   - split (one file per slice chosen, the study is one multi-frame file): each frame is decoded into a buffer of
//     the conversion's own and written as "<name less .dcm>_0001.dcm" ... in the chosen syntax, at position
//     0\0\(100 - k x slice thickness), Instance Number k + 1, Number of Frames 1, the axial orientation, with the
//     study's Study Instance UID and an SOP Instance UID of its own; the multi-frame file goes when all are written;
//   - re-coding (the syntax differs from the chosen one) and the window stamp: one save per file.
// A study whose first file is PAN.dcm only gets the standard form.
//
// Samples: the program's value of a sample is the stored value plus the file's Rescale Intercept. Uncompressed and
// lossless frames of a split hold these values signed (16 bits, intercept 0, slope 1). The lossy forms hold
// value + 1000 held to 0..4095 as 12-bit unsigned samples with Rescale Intercept -1000 and slope 1, so that every
// reader gets the values back (within the coding's error) without a scaling of the toolkit's own.
//
// Every save goes to a temporary name in the study's folder and is renamed over its file only when complete; a file
// is loaded whole before anything is written over it. A study's merge or split is either complete or not done (its
// new files removed again). After a merge or split the copy's "QuickDir7.bin" is deleted and, on the export medium's
// road, its "LoadStatus/StudyStatus.bin" rewritten (export/formats/StudyStatusUpdate.h).
//
// The conversion reads the folder with a study reader of its own that leaves the program's slice table alone, and
// never uses the program's volume: the study loaded in the viewer stays as it is.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

class CDicomCharacterRepertoire;
struct StandardFormInputs;

struct ExportConversionInputs {
    QString studyFolder;
    // The DICOM export dialog's road (its destination has no status file); clear on the export medium's road.
    bool fromDicomExport = false;
    bool singleFile = false;    // one multi-frame file
    bool compressed = false;
    bool useLossy = false;      // only with `compressed`
    int lossyQuality = 25;
    // Encodes the derivation text; null: the text's Latin-1 bytes.
    const CDicomCharacterRepertoire* repertoire = nullptr;
    // The Preview axial pane's window pair, read once by the caller.
    std::int16_t windowWidth = 0;
    std::int16_t windowCentre = 0;
    // The program's version text, for the standard form.
    QString versionText;
};

struct ExportConversionResult {
    // The study's DICOM files after the conversion (full paths), in slice order where the conversion knows it.
    QStringList files;
    // One line per failure: the file (or folder) and the reason. Empty after a complete conversion.
    QStringList failures;
    bool panoramic = false;
    bool merged = false;
    bool split = false;
    int recodedFiles = 0;
    int savedFiles = 0;          // files written (re-coded, stamped, given the standard form, or split frames)
    // What the caller shows: the representation could not be changed (once per conversion), memory too short for
    // a split, and a merge that failed (with the folder and the reason).
    bool compressionError = false;
    bool memoryShort = false;
    bool mergeFailed = false;
    QString mergeFailure;
    // A save failed because the disk was full (or the user's quota used up): the first file that could not be
    // written for that (full path).
    bool destinationFull = false;
    QString fullFile;

    bool Succeeded() const { return failures.isEmpty(); }
};

// Converts the study folder; the result says what was done and what failed.
ExportConversionResult ConvertExportedStudy(const ExportConversionInputs& inputs);

// The names of the files in a study folder that the conversion reads (and writes anew where it converts them): those
// the study reader lists.
QStringList ExportConversionFileNames(const QString& studyFolder);

// A file written for another system as it is (its transfer syntax kept) given the standard form, saved in place under
// a temporary name first; false with the reason when it cannot be.
bool GiveFileStandardForm(const QString& path, const StandardFormInputs& form, QString& why);

// The message boxes the caller shows for a result, in order: {text, caption string id}.
struct ExportConversionMessage {
    QString text;
    unsigned captionId = 0;
};
std::vector<ExportConversionMessage> ExportConversionMessages(const ExportConversionResult& result,
                                                              const QString& studyFolder);

// The derivation text of a form: string 5650, 5651 or 5652 with the quality.
QString ExportDerivationText(bool compressed, bool useLossy, int lossyQuality);

// A write failure's error number that says the disk is full (or the user's quota used up).
bool IsDiskFullError(int error);

// The one message of a destination that filled up: the destination, how many files failed, the first of them.
ExportConversionMessage DestinationFullMessage(const QString& destination, qsizetype failed, const QString& firstFile);

// Tests: called before every save of a file (its final path); false makes that save fail as a full disk would.
inline std::function<bool(const QString& path)> g_pfnExportSaveForTest;
// Tests: the threads a study's files are shared among (0: the worker pool's).
inline int g_nExportThreadsForTest = 0;
// Tests: the free memory the split's check sees, in bytes (negative: the system's figure).
inline std::int64_t g_nExportFreeMemoryForTest = -1;
