// The maker's DICOM study data objects. One object holds the frames and the descriptive data of one acquisition
// product and converts it to and from DICOM Part 10 files: raw CT projections (CDataRawCT), a reconstructed CT volume
// (CDataReconCT), raw panoramic images (CDataRawPAN) and a reconstructed panoramic image (CDataReconPAN). CData is
// their base: members and defaults, the two frame arrays, the UIDs, the DICOM toolkit with the maker's private data
// dictionary, the module writers and readers (DataModules.cpp), and the file save and read with the folder layout of
// the image root (DataFile.cpp).
//
// Saved studies: one folder per patient ID below the image root, one per acquisition day ("%d%02d%02d") inside it;
// reconstructed CT and panoramic objects write into a folder named after their series UID ("%04d.dcm" slices,
// "PAN.dcm"); raw files lie in the day folder, named after the study UID (raw CT, no extension) or "RAWPAN_" and the
// study UID. While a study is written a marker folder named after the written path with "_WRITING" exists; a finished
// folder gets an empty "QuickDir7.bin" so that readers rebuild their summary. Header values that become folder names
// are made path-safe, and no folder outside the image root is ever created or deleted.
//
// Failures are returned as FALSE and written to the application log; the frame accessors, MirrorFrames and the
// reconstructed CT save throw CExceptionEx (thrown as a pointer).
#pragma once

#include "core/DAPStudyValues.h"
#include "core/FrameArray.h"
#include "platform/DateTime.h"
#include "platform/WinTypes.h"
#include "platform/dicom/DicomFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

class CDataPatient;
class CDataSystem;
class CDicomCharacterRepertoire;

namespace vx::dicom {
class CDicomElementList;
}

// Type codes (m_nType, element (0009,0101)).
enum DataTypeCode {
    DATA_TYPE_RAW_CT = 0,
    DATA_TYPE_RECON_CT = 1,
    DATA_TYPE_RAW_PAN = 2,
    DATA_TYPE_RECON_PAN = 3,
    DATA_TYPE_XA_CINE = 4,   // written and read by the modules only; no class makes it
};

// Kinds of generated UIDs.
enum UidKind { UID_STUDY = 0, UID_SERIES = 1, UID_INSTANCE = 2 };

class CData {
public:
    CData();
    virtual ~CData();
    CData(const CData&) = delete;
    CData& operator=(const CData&) = delete;

    // ---- virtual operations ----
    // Frees every frame of m_Frames (last first); with alsoPreview also those of m_PreviewFrames.
    virtual void FreeFrames(bool alsoPreview);
    virtual void FreeExtraFrames();
    // Copies of the patient (or a default record) and system records, new study ID, study UID (a reconstructed CT
    // object takes the system record's current study UID; every other type makes one and stores it there), new
    // series UID, and the repertoire of the patient name's character set ("ISO_IR 100" when unknown).
    virtual void PrepareIdentifiers(const CDataPatient* patient, CDataSystem& system);
    virtual BOOL SaveData() { return FALSE; }

    // ---- toolkit and element list ----
    // Starts the toolkit once per process: the private data dictionary, the toolkit's log "C:\msicom3.log".
    static BOOL InitDicomToolkit();
    static void RegisterPrivateTags();
    BOOL CreateElementList();
    void ReleaseElementList();
    BOOL AddTagString(vx::dicom::DicomTag tag, const QString& text);
    BOOL AddTagStringDefault(vx::dicom::DicomTag tag, const QString& text);
    // A fixed narrow text, an integer or real formatted for the element's VR, a date or time of a date-and-time value
    // (an empty element when it cannot be converted), an element of zero length.
    BOOL AddTagLiteral(vx::dicom::DicomTag tag, const char* text);
    BOOL AddTagInteger(vx::dicom::DicomTag tag, long value);
    BOOL AddTagDate(vx::dicom::DicomTag tag, const COleDateTime& value);
    BOOL AddTagTime(vx::dicom::DicomTag tag, const COleDateTime& value);
    BOOL AddTagEmpty(vx::dicom::DicomTag tag);
    // The value printed with "%f" in the "C" conventions (empty for NaN or infinity).
    BOOL AddTagFloatText(vx::dicom::DicomTag tag, double value);

    // ---- identifiers ----
    QString GenerateUID(int kind);
    void SetPatient(const CDataPatient* patient);
    void SetSystem(const CDataSystem& system);
    void FormatPatientNameText(QString& text) const;

    // ---- frames ----
    void MirrorFrames();
    void ClampImageData();
    void SetFrame(int index, short* frame);
    void AddPreviewFrame(short* frame);
    short* GetFrame(int index) const;

    // ---- study-state messages (acquisition side) ----
    BOOL PostAnnounceItem();
    BOOL PostAddItem();
    BOOL PostReconItem(int value);

    // ---- module writers and readers (DataModules.cpp) ----
    BOOL WriteCommonModules(int frameIndex);
    BOOL WritePatientModule();
    BOOL WriteStudySeriesModule();
    BOOL WriteImageAcquisitionModule();
    BOOL WriteImagePixelModule(int frameIndex);
    BOOL ReadCommonModules();
    BOOL ReadPatientModule();
    BOOL ReadStudySeriesModule();
    BOOL ReadImageAcquisitionModule();
    BOOL ReadImagePixelModule();

    // ---- files (DataFile.cpp) ----
    // The study folder relative to the image root ('/' separators), with the raw file name when asked for.
    void GetStudyFolder(QString& folder, bool withFile);
    BOOL CreateStudyFolders();
    QString GetOutputFolder();
    BOOL SaveDICOMFile(int frameIndex, bool singleFrameHeld);
    BOOL WriteChecksumElement();
    std::int64_t ComputeHeaderChecksum();
    BOOL WriteFramesFile(bool privatePixelData);
    BOOL WriteSingleFrameFile(int frameIndex, bool singleFrameHeld);
    void BeginWriting(const QString& path);
    void FinishWriting();
    BOOL AutoSend();
    BOOL ReadDICOMFile(const QString& path);
    BOOL GetPixelData(bool previewOnly);
    BOOL AllocateFrame(CFrameArray& array, const unsigned char* bytes, std::size_t length);
    // Deletes the files of m_strFolder and the folder, only when it lies below the image root.
    BOOL DeleteOutputFolder();
    // The LoadData path split: folder before the last separator, file name after it (an empty path keeps both).
    // Returns the path to read: the given one, or folder and file name joined for an empty one.
    QString SplitPath(const QString& path);

    // ---- members ----
    QString m_strStudyID;
    COleDateTime m_dtAcquisition;
    int m_nType = DATA_TYPE_RAW_CT;
    CFrameArray m_PreviewFrames;
    CFrameArray m_Frames;
    double m_dImagerPixelSpacing[2] = {0.0, 0.0};
    double m_dPixelSpacing[2] = {0.0, 0.0};
    double m_dSliceThickness = 0.0;
    int m_nFrameCount = 0;
    int m_nKVP = 0;
    int m_nTubeCurrent = 0;
    int m_nPan1031 = 0;
    double m_dPrivate1032 = 0.0;
    double m_dExposureTime = 0.0;
    double m_dPrivate1034 = 0.0;
    int m_nFrameTime = 0;
    int m_nPositionerAngle[2] = {0, 0};
    int m_nWindowCenter = 0;
    int m_nWindowWidth = 0;
    int m_nRegion[4] = {0, 0, 0, 0};
    int m_nScanOptions = -1;                  // -1 none, 0 "PORTRAIT", 1 "LANDSCAPE"
    double m_dDataCollectionDiameter = -1.0;  // -1 none
    QString m_strImageType;
    QString m_strModality;
    QString m_strStudyDescription;
    QString m_strSeriesDescription;
    QString m_strManufacturer = QStringLiteral("Corvane");
    QString m_strModelName;
    int m_nRescaleIntercept = 0;
    QString m_strImageRoot;
    QString m_strFolder;
    QString m_strFileName;       // written: with its leading separator; read: the bare name
    QString m_strStudyInstanceUID;
    CDAPStudyValues m_DAPValues;
    vx::dicom::CDicomElementList* m_pElementList = nullptr;
    CDataPatient* m_pPatient = nullptr;
    CDataSystem* m_pSystem = nullptr;
    vx::dicom::CDicomFileMeta m_FileMeta;
    QString m_strSeriesInstanceUID;
    int m_nInstanceCounter = 0;
    int m_nPixelDataOffset = 0;
    bool m_bCompressed = false;
    QString m_strMarkedPath;
    const CDicomCharacterRepertoire* m_pRepertoire = nullptr;

protected:
    // The records, made with their defaults when missing (a writer may run on an object that read no file).
    CDataPatient& Patient();
    CDataSystem& System();
    // The repertoire of the object's texts (the default repertoire while none is set).
    const CDicomCharacterRepertoire& Repertoire() const;
    // Texts of the toolkit's element values.
    bool ReadText(vx::dicom::DicomTag tag, int maxBytes, QString& text, bool defaultRepertoire = false) const;
    bool ReadRaw(vx::dicom::DicomTag tag, int maxBytes, QByteArray& bytes) const;
    // A DS value parsed in the "C" conventions: +infinity when the text holds no number.
    bool ReadDecimal(vx::dicom::DicomTag tag, long index, double& value) const;
    bool ReadInteger(vx::dicom::DicomTag tag, long index, int& value) const;
    // The failure texts of a save by type (toolkit log text, application log text).
    void LogSaveFailure();
    // Multi-valued DS elements of the panoramic modules: the first value as "%f" text, the others as reals; and
    // their values read back one by one (+infinity for a value that is not a number, absent values untouched).
    BOOL AddTagRealArray(vx::dicom::DicomTag tag, const double* values, int count);
    void ReadRealArray(vx::dicom::DicomTag tag, double* values, int count) const;
    // The core of the panoramic private module (group 0021) that the raw and reconstructed panoramic objects share:
    // (0021,1010) to (0021,1020) with the two arrays of 25 values (null arrays are neither written nor read).
    struct PanCore {
        double& d1010;
        int& n1011;
        double* a1012;
        double* a1028;
        double& d1013;
        double& d1014;
        double& d1015;
        int& n1016;
        int& n1017;
        int& n1018;
        double& d1019;
        double& d1020;
    };
    static constexpr int kPanArrayValues = 25;
    BOOL WritePanCore(const PanCore& core);
    void ReadPanCore(const PanCore& core) const;
};

// Files of the rotated save.
// Copies every file of `source` into `destination` (created when missing), each under its own name with
// `namePrefix` before it. Nothing in `destination` is removed or replaced: a name that something there holds makes
// the copy fail before anything is written. A file takes its name in `destination` only when it and all the others
// are whole there and synced to the disk; a copy that fails part way takes back the names it gave. On failure
// `failure`, when given, says what failed: the file and the system's reason (a full disk, for one).
BOOL CopyFolderFiles(const QString& source, const QString& destination, const QString& namePrefix = QString(),
                     QString* failure = nullptr);
// As CopyFolderFiles, but the files are moved: renamed where both folders share a file system (`source` is left
// without them), copied where they do not.
BOOL MoveFolderFiles(const QString& source, const QString& destination, const QString& namePrefix = QString(),
                     QString* failure = nullptr);
// A rename that never replaces what holds the target name (whoever made it meanwhile); false with errno.
bool RenameWithoutReplacing(const QString& from, const QString& to);
// Deletes every file of the folder, then the folder; failures are ignored.
void DeleteFolderAndFiles(const QString& folder);
// Keeps the last three components of the path (patient, day and series folders); FALSE when it has fewer.
BOOL GetRelativeStudyPath(QString& path);
BOOL CreateFolderIfMissing(const QString& path);
