// The study summary cache "QuickDir7.bin" that every full folder scan leaves in a study folder: patient and study
// texts, voxel spacing, sizes and the slice table, so that the study list and the study-information rows need not
// parse every DICOM header. The writer of the maker's files leaves an empty file when it changes a study, which makes
// the next scan rebuild it.
//
// Layout (little-endian; a text is an int32 byte count n, then n bytes of UTF-8, n at most the field's limit):
//   title             64 bytes "Lumora Quickdir Patient Data List File Version 7" padded with blanks (readers also
//                     accept it 4 bytes further on; the fields then follow the title block there)
//   character set     text <= 15        patient's name   text <= 1023     multi-frame flag  1 byte
//   first spacing, second spacing, slice thickness: 3 doubles (mm)      columns, rows: 2 int32
//   slice count N     int32 (0..5000)   slice table      N rows of 16 bytes {int32 index, int32 0, double position}
//   modality, study date, study time, birth date, sex, patient ID, ethnic group: texts <= 255
//   field of view, kVp, tube current: texts <= 255 ("%f"; an absent value is written "inf")
//   exposure time, scan options, data type: texts <= 255
//   private value 1, private value 2: 2 doubles        Brellix series, non-identity orientation: 2 int32
#pragma once

#include "volume/study/StudyInfo.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <vector>

inline const QString kQuickDirFileName = QStringLiteral("QuickDir7.bin");
// The name older versions wrote; read only.
inline const QString kQuickDirOldFileName = QStringLiteral("QuickDir.bin");
inline constexpr char kQuickDirTitle[] = "Lumora Quickdir Patient Data List File Version 7";

struct QuickDirRecord {
    QString characterSet;
    QString patientName;
    bool multiFrame = false;
    double voxelSize = 0.0;
    double columnSpacing = 0.0;
    double sliceThickness = 0.0;
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    std::int32_t sliceCount = 0;
    std::vector<SliceOrderEntry> slices;   // sliceCount rows (none after a header-only read)
    QString modality;
    QString studyDate;
    QString studyTime;
    QString birthDate;
    QString sex;
    QString patientId;
    QString ethnicGroup;
    double fieldOfView = 0.0;
    double kvp = 0.0;
    double tubeCurrent = 0.0;
    QString exposureTime;
    QString scanOptions;
    QString dataType;
    double privateValue1 = 0.0;
    double privateValue2 = 0.0;
    std::int32_t brellixSeries = 0;
    std::int32_t nonIdentityOrientation = 0;
};

// The file's bytes. The slice count written is `sliceCount`; the table rows written are the first of `slices`
// (missing rows are written as zeros). Texts are cut to their limits at a character boundary.
QByteArray EncodeQuickDir(const QuickDirRecord& record);
// Reads the bytes into `record`; false (record unchanged) for a wrong title, a count outside its limits (the slice
// count outside 0..5000, a text longer than its field) or a file that ends early. `headerOnly` skips the slice table.
bool DecodeQuickDir(QByteArrayView bytes, QuickDirRecord& record, bool headerOnly);
