// The record of one run of the automatic arch detection. The main window keeps one, copies it into the worker and
// back, and stores it in "ZCFPreviewScreen.bin" as a 160-byte little-endian record.
#pragma once

#include "platform/WinTypes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>

class CBitVolume;
class CVolumeRotation;
class CZCFPointListArray;
class IZCFProgressSink;
struct ZCFRayRecord;

// One record of the arch-record buffer: eight doubles (record 0 holds the point count).
struct ZCFArchRecord {
    double d[8] = {};
};
static_assert(sizeof(ZCFArchRecord) == 64);

inline constexpr int kZCFJobRecordSize = 160;
inline const char* const kZCFJobFileName = "ZCFPreviewScreen.bin";

class CZCFJob {
public:
    CZCFJob() = default;

    int m_nPanoMode = 1;                  // 0 maximum, 1 mean across the slab
    std::int16_t** m_ppSlices = nullptr;  // slice z at index y x columns + x
    int m_nColumns = 0;
    int m_nRows = 0;
    int m_nSlices = 0;
    double m_dVoxelSizeX = 1.0;
    double m_dVoxelSizeY = 1.0;
    double m_dSliceThickness = 1.0;
    std::int16_t m_sFillValue = 0;
    ZCFRayRecord** m_ppRayRecords = nullptr;   // slices + 1 entries of rays + 1 records
    CBitVolume* m_pBitVolume = nullptr;
    int m_nCenterX = 0;
    int m_nCenterY = 0;
    double m_dAngularRange = 340.0;
    int m_nRayCount = 6800;
    double m_dReserved = 0.0;
    int m_nReserved1 = 0;
    int m_nReserved2 = 0;
    ZCFArchRecord* m_pArchRecords = nullptr;
    void* m_pDisplayMatrix = nullptr;          // the main window's display bitmap; the algorithm never touches it
    std::int16_t* m_psPanorama = nullptr;
    int m_nPanoWidth = 0;
    int m_nPanoHeight = 0;
    double m_dSlabThickness = 14.0;
    IZCFProgressSink* m_pProgressSink = nullptr;   // receives the progress (the slot of the progress window)
    int m_nReferenceSlice = 0;
    std::int16_t m_sFirstLevel = 1;
    std::int16_t m_sJawBottom = 1;
    std::int16_t m_sJawTop = 1;
    CZCFPointListArray* m_pPointLists = nullptr;
    CVolumeRotation* m_pRotation = nullptr;

    // The 160-byte stored form. Pointer and handle slots are written as 0: a stored record never carries an address.
    QByteArray ToRecord() const;
    // Takes the non-pointer fields of a 160-byte record; the pointers of this job are left as they are. FALSE (and
    // nothing changed) when the data is not exactly one record.
    BOOL FromRecord(QByteArrayView record);

    // The record as a file, replaced whole (written under a temporary name first). FALSE when it cannot be written.
    BOOL SaveToFile(const QString& path) const;
    // FALSE (and the job unchanged) when the file cannot be read or is not exactly one record.
    BOOL LoadFromFile(const QString& path);
};
