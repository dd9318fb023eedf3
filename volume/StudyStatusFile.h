// The study's information cache "LoadStatus/StudyStatus.bin": the study summary of the Preview's information panel
// and one row per slice (file name and position), so that reopening a study does not have to wait for its volume.
//
// Layout, version 3.0 (numbers little-endian; a line is UTF-8 text followed by "\n"):
//   64-byte title "Lumora Studyinfo file Version 3.0" padded with blanks; two int32 reserved (0); int32 slice count N
//   (at most 5000); byte multi-frame flag; K lines of row names (K = 1 for a multi-frame study, else N); K doubles of
//   row positions; line patient name; doubles voxel size, column spacing, slice thickness; int32 columns, rows; lines
//   scanner text, study date, model name, instance UID; int16 minimum at load, minimum, maximum; int32 volume bytes;
//   doubles first and second private value; line character set; byte 1 (the patient name is final).
// Version 2.0 files (title "... Version 2.0") are read too: their last four items may be missing.
#pragma once

#include "volume/study/StudySummary.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

inline constexpr int kStudyStatusMaxSlices = 5000;

struct StudyStatusContents {
    std::int32_t anReserved[2] = {0, 0};
    // The summary's slice count and multi-frame flag give N and K.
    CStudySummary summary;
    // K row names and positions.
    QStringList rowNames;
    std::vector<double> rowPositions;

    // What the file says of its patient name (reading only).
    enum class NameState {
        Final,        // the final byte is set, or the file ends before the character set
        NotFinal,     // the final byte is 0
        Missing,      // the character set is there, the final byte is not
    };
    NameState nameState = NameState::Final;
};

// The file's bytes, version 3.0. Lines longer than the format's 1024-byte buffer are cut (at a character boundary).
QByteArray EncodeStudyStatus(const StudyStatusContents& contents);

// Reads a version 3.0 or 2.0 file into `contents` (its summary's character set is "ISO_IR 100" unless the file names
// one). FALSE for a foreign title, a slice count outside 0..5000, or a file that ends before the minimum and maximum.
bool DecodeStudyStatus(QByteArrayView bytes, StudyStatusContents& contents);

// Whether the file names the patient its study's files name (`filesName`, as the study reader decodes it from them):
// the name compared as the file can hold it (a line cut to the format's buffer). The file names its patient by the
// name alone (no ID, no birth date).
bool StudyStatusNamesPatient(const CStudySummary& cached, const QString& filesName);
