// The records that describe a study.
//
// CStudyInfo describes the loaded study's reconstructed volume: sizes, spacing, value range, patient and study texts,
// and the pointers and windows that a plug-in in the viewer's process may use. Its 248-byte image is handed unchanged
// to plug-ins and to the 3D partner program as the volume header, so that image has a fixed layout (offsets below);
// it is written and read field by field. The pointer, window and text slots of the image hold 0: only the numeric
// fields mean anything outside the objects of this process.
//
// CRawDataInfo describes one raw (projection) data file. SliceOrderEntry is one row of a slice table, and
// CStudyTextBlock the patient texts of the main window's information panel.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

class CWndBase;

namespace vx {
class BinaryReader;
class BinaryWriter;
}

// One row of a slice table: the slice's file index (or frame number), a reserved word written as 0, and the slice
// position in mm. Tables hold kSliceOrderRows rows, sorted by position from the largest down.
struct SliceOrderEntry {
    std::int32_t nIndex = 0;
    std::int32_t nReserved = 0;
    double dPosition = 0.0;
};
static_assert(sizeof(SliceOrderEntry) == 16 && offsetof(SliceOrderEntry, dPosition) == 8);
inline constexpr int kSliceOrderRows = 5000;

// Byte layout of CStudyInfo's 248-byte image.
namespace StudyInfoLayout {
inline constexpr int kNumSlices = 0;           // int32
inline constexpr int kMultiFrame = 4;          // byte, then 3 reserved bytes
inline constexpr int kVoxelSize = 8;           // double
inline constexpr int kColumnSpacing = 16;      // double
inline constexpr int kSliceThickness = 24;     // double
inline constexpr int kMinValue = 32;           // int16
inline constexpr int kMaxValue = 34;           // int16
inline constexpr int kMinValueAtLoad = 36;     // int16, then 6 reserved bytes
inline constexpr int kSliceData = 44;          // pointer slots from here to kStudyFolder
inline constexpr int kSliceTable = 48;
inline constexpr int kPanoPane = 52;           // window slots
inline constexpr int kFrontPane = 56;
inline constexpr int kAxialPane = 60;
inline constexpr int kSidePane = 64;
inline constexpr int kPanoPicture = 68;        // picture slots
inline constexpr int kImplantPicture = 84;
inline constexpr int kPanoZoomPicture = 88;    // then 4 reserved bytes
inline constexpr int kPanoSamples = 96;        // sample slots
inline constexpr int kPanoZoomSamples = 112;   // then 4 reserved bytes
inline constexpr int kStudyFolder = 120;       // text slot
inline constexpr int kColumns = 124;           // int32
inline constexpr int kRows = 128;              // int32
inline constexpr int kPatientName = 132;       // text slots: name, character set, model
inline constexpr int kSliceFiles = 144;        // pointer slot
inline constexpr int kStudyDate = 148;         // text slots: date, time, model name, manufacturer, physician,
inline constexpr int kReserved = 180;          //   comments, instance UID, device serial, reserved
inline constexpr int kPanoWidth = 184;         // ten int32 picture sizes
inline constexpr int kImplantHeight = 220;
inline constexpr int kPrivateValue1 = 224;     // double
inline constexpr int kPrivateValue2 = 232;     // double
inline constexpr int kBrellixStudy = 240;      // int32, then 4 reserved bytes
inline constexpr int kSize = 248;
inline constexpr int kSlot = 4;                // width of a pointer, window or text slot

static_assert(kVoxelSize == kMultiFrame + 1 + 3);
static_assert(kMinValue == kSliceThickness + 8 && kMinValueAtLoad == kMaxValue + 2);
static_assert(kSliceData == kMinValueAtLoad + 2 + 6);
static_assert(kPanoPane == kSliceTable + kSlot && kPanoPicture == kSidePane + kSlot);
static_assert(kPanoZoomPicture == kPanoPicture + 5 * kSlot && kPanoSamples == kPanoZoomPicture + kSlot + 4);
static_assert(kStudyFolder == kPanoZoomSamples + kSlot + 4 && kColumns == kStudyFolder + kSlot);
static_assert(kPatientName == kRows + 4 && kSliceFiles == kPatientName + 3 * kSlot);
static_assert(kReserved == kStudyDate + 8 * kSlot && kPanoWidth == kReserved + kSlot);
static_assert(kImplantHeight == kPanoWidth + 9 * 4 && kPrivateValue1 == kImplantHeight + 4);
static_assert(kBrellixStudy == kPrivateValue2 + 8 && kSize == kBrellixStudy + 4 + 4);
} // namespace StudyInfoLayout

class CStudyInfo {
public:
    CStudyInfo();
    ~CStudyInfo();
    // Copies are made field by field by the users that need them.
    CStudyInfo(const CStudyInfo&) = delete;
    CStudyInfo& operator=(const CStudyInfo&) = delete;

    // Appends the 248-byte image: numbers little-endian, every pointer, window, text and reserved slot 0.
    void WriteFixedLayout(vx::BinaryWriter& out) const;
    QByteArray ToFixedLayout() const;
    // Reads the numeric fields of a 248-byte image; texts, pointers and windows keep their values. FALSE (nothing
    // changed) when fewer than 248 bytes are left.
    bool ReadFixedLayout(vx::BinaryReader& in);

    std::int32_t m_nNumSlices;
    std::uint8_t m_bMultiFrame;
    double m_dVoxelSize;
    double m_dColumnSpacing;
    double m_dSliceThickness;
    std::int16_t m_sMinValue;
    std::int16_t m_sMaxValue;
    std::int16_t m_sMinValueAtLoad;
    short** m_ppSliceData;
    SliceOrderEntry* m_pSliceTable;
    // The Preview's panes.
    CWndBase* m_hPanoPane;
    CWndBase* m_hFrontPane;
    CWndBase* m_hAxialPane;
    CWndBase* m_hSidePane;
    // Display pictures of the Preview and Implant panes (owned by those panes).
    void* m_pPanoPicture;
    void* m_pFrontPicture;
    void* m_pAxialPicture;
    void* m_pSidePicture;
    void* m_pImplantPicture;
    void* m_pPanoZoomPicture;
    short* m_psPanoSamples;
    short* m_psFrontSamples;
    short* m_psAxialSamples;
    short* m_psSideSamples;
    short* m_psPanoZoomSamples;
    QString m_csStudyFolder;
    std::int32_t m_nColumns;
    std::int32_t m_nRows;
    QString m_csPatientName;
    QString m_csCharacterSet;
    QString m_csModel;
    QStringList* m_paSliceFiles;
    QString m_csStudyDate;
    QString m_csStudyTime;
    QString m_csModelName;
    QString m_csManufacturer;
    QString m_csReferringPhysician;
    QString m_csPatientComments;
    QString m_csInstanceUid;
    QString m_csDeviceSerial;
    QString m_csReserved;
    std::int32_t m_nPanoWidth;
    std::int32_t m_nPanoHeight;
    std::int32_t m_nFrontWidth;
    std::int32_t m_nFrontHeight;
    std::int32_t m_nAxialWidth;
    std::int32_t m_nAxialHeight;
    std::int32_t m_nSideWidth;
    std::int32_t m_nSideHeight;
    std::int32_t m_nImplantWidth;
    std::int32_t m_nImplantHeight;
    double m_dPrivateValue1;
    double m_dPrivateValue2;
    std::int32_t m_bBrellixStudy;
};

// One raw (projection) data file.
class CRawDataInfo {
public:
    CRawDataInfo() = default;
    CRawDataInfo(const CRawDataInfo&) = default;
    CRawDataInfo& operator=(const CRawDataInfo&) = default;
    ~CRawDataInfo() = default;

    QString m_csPatientName;
    QString m_csCharacterSet;
    QString m_csPatientId;
    QString m_csStudyTime;
    QString m_csStudyDate;
    QString m_csBirthDate;
    QString m_csSex;
    QString m_csModality;
    QString m_csEthnicGroup;
    double m_dFieldOfView = 0.0;
    double m_dKvp = 0.0;
    double m_dTubeCurrent = 0.0;
    QString m_csExposureTime;
    QString m_csScanOptions;
    QString m_csReserved;
    double m_dPixelSpacing = 0.0;
    std::int32_t m_nDataType = 0;
    QString m_szFilePath;
    // The tilt (degrees) of a series whose slice positions do not follow their normal; its slices are moved back into
    // place at load. 0: none.
    double m_dGantryTiltDeg = 0.0;
    // The tilt (degrees) a multi-frame file names while its frames give no positions: its frames stay as stored
    // (sheared). 0: none.
    double m_dUnplacedTiltDeg = 0.0;
    // The study's own slices and slice thickness (mm), as its files give them (a gantry-tilted series: the spacing
    // of its slices along their normal); the loaded volume may have been resampled to other slices (m_StudyInfo).
    // 0: unknown.
    std::int32_t m_nStudySlices = 0;
    double m_dStudySliceThickness = 0.0;
};

// The patient texts of the main window's information panel: four texts of at most kTextChars - 1 characters and one
// further text. Copied by value.
struct CStudyTextBlock {
    static constexpr int kTextChars = 1024;

    // Stores `text` cut to the block's width.
    static void SetText(QString& field, const QString& text);
    void Clear();

    QString m_szPatientName;
    QString m_szPatientId;
    QString m_szBirthDate;
    QString m_szSex;
    QString m_strExtra;
};
