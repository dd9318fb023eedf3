// The program's one reader of DICOM studies. A study is a folder of DICOM files, one per slice (or one multi-frame
// file); the reader lists the folder's candidate files, decodes their headers, keeps only the maker's own files that
// agree with the first one, and turns them into a study description (CStudyInfo) and a slice table sorted by
// position, largest first. A full folder scan leaves the summary cache "QuickDir7.bin" in the folder, which readers
// that only need the summary may use instead of scanning.
//
// The reader's Go does nothing: owners call its operations on their own thread. An owner that wants to cancel a read
// builds it with the thread constructor and a suspended thread, and raises that thread's priority to the stop signal;
// the scan and the load see it at their check points (CheckCancel). A reader built with the plain constructor is never
// cancelled.
//
// Typical use:
//     CWorkerThreadDicomRead reader;
//     reader.m_szStudyFolder = folder;
//     reader.LoadDICOMHeaders(&studyInfo, false, false);   // m_nSliceCount, m_paFiles, m_pSliceOrder (sorted)
//     reader.LoadSlices(true);   // the volume of theApp, loaded when theApp's m_nVolumeState is 0
//
// A folder scan also zeroes the application's slice table (theApp.m_pSliceOrder, 5000 rows) and copies the sorted
// rows into it, unless m_bFillAppSliceTable is off.
#pragma once

#include "volume/study/StudyInfo.h"
#include "core/DAPStudyValues.h"
#include "volume/SliceShear.h"
#include "volume/WorkerThread.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class CDicomCharacterRepertoire;
struct ImportRecord;
class DcmDataset;
class DcmFileCache;
class DcmFileFormat;
namespace vx::dicom {
class CheckedDicomFile;
}
namespace vx {
class WorkFolder;
}

class CQCFrameTarget;
class CLoadPreviewThread;

// Bytes of `slices` slices of rows x columns 16-bit samples, without overflow.
std::int64_t VolumeByteCount(std::int64_t rows, std::int64_t columns, std::int64_t slices);
// A count stored in a 32-bit field: values beyond the field's range are held at its limit.
std::int32_t SaturateToInt32(std::int64_t value);
// DICOM time text as the study texts show it: four characters gain "00"; six become "HH:MM:SS"; any other value keeps
// its first seven characters.
QString ConvertDicomTimeText(const QString& time);

class CWorkerThreadDicomRead : public CWorkerThread {
public:
    CWorkerThreadDicomRead();
    explicit CWorkerThreadDicomRead(AFX_THREADPROC pfnThreadProc);
    ~CWorkerThreadDicomRead() override;

    // Owners call the operations directly.
    void Go() override {}

    // Called on the loading thread before each row of the slice order is taken, with the row; unset in the program
    // (tests hold a load there until they have stopped it).
    static inline void (*s_pfnBeforeTake)(int row) = nullptr;
    // Called on the loading thread as the slice read begins, after the folder scan; unset in the program (tests
    // change the study's folder there).
    static inline void (*s_pfnBeforeSlices)() = nullptr;

    // --- Reader object ------------------------------------------------------------------------------------------
    void ResetReaderState();
    // TRUE when the owner raised the reader's priority to the stop signal; then sets m_bCancelled and closes the
    // "Loading..." preview.
    bool CheckCancel();

    // --- Folder scan ------------------------------------------------------------------------------------------
    // Lists the folder's candidate DICOM files into `list` (emptied first) in the order the folder is enumerated.
    // Skips folders and the names IsCandidateFileName refuses. Returns the count, 0 when the folder cannot be listed.
    // With `readFrom` the folder is listed by that name (the same folder, reached another way) and the files are
    // still named in `folder`.
    static int ListDICOMFiles(const QString& folder, bool bFirstOnly, QStringList& list,
                              const QString& readFrom = QString());
    // Whether a file of this name is a candidate DICOM file of a folder: not a name starting with ".", none of the
    // extensions .JPG .TIF .TXT .BMP .BIN .DDS .~TM .DIR .NPR .LOCK (in any case), not DICOMDIR.
    static bool IsCandidateFileName(const QString& name);
    // TRUE when the file holds at least 132 bytes and "DICM" at offset 128.
    static bool IsDICOMFile(const QString& path);
    // Loads a file (the readers of other folders use it too) with the 4096-byte read limit; false when it is missing,
    // no regular file (a link, a pipe, a device), holds a deflated data set or does not load (file.Reason() tells).
    // The file stays open in `file` for the values left in it.
    static bool LoadDicomFile(const QString& path, vx::dicom::CheckedDicomFile& file);
    // Summarises one file into a new record appended to `list`; false (list untouched, a warning logged) when the
    // file is no DICOM file or does not load.
    bool IsValidDICOMFileAndFillInfo(const QString& path, std::vector<CRawDataInfo>& list);

    // --- Header decoding ----------------------------------------------------------------------------------------
    // Reads the headers of m_szStudyFolder's files (or, with bSingleFile, of m_szCurrentFile) and fills the reader's
    // members and *pStudyInfo. Afterwards m_nSliceCount holds the slices (0 when nothing was accepted), m_paFiles the
    // accepted files and m_pSliceOrder the table sorted by position, largest first; m_hDoneEvent is signalled.
    // With bUseCache a valid "QuickDir7.bin" replaces the scan.
    void LoadDICOMHeaders(CStudyInfo* pStudyInfo, bool bUseCache, bool bSingleFile);
    // The scan itself; the slice count, or 0 when the folder lists no candidate file (1 in single-file mode).
    int LoadDICOMStructures(bool bUseCache, bool bSingleFile);
    // Sorts the first m_nSliceCount rows of the slice table by position, largest first.
    void SortSliceOrder();
    // Measures the shear of the sorted slices from their positions and the orientation, and logs a sheared stack.
    void MeasureShear();
    // The positions of the sorted slices, in slice-table order; empty when a slice has no three coordinates.
    std::vector<vx::load::SlicePoint> OrderedSlicePositions() const;
    // The heights of the sorted slices along the slice normal, in slice-table order, the first the highest; empty when
    // a slice has no three coordinates.
    std::vector<double> OrderedSliceHeights() const;
    // A sheared stack of single slices: each row of the slice table takes its slice's height along the slice normal in
    // place of the third coordinate (and the table is sorted again by it), so that the slice-order test and the
    // resample to the pixel spacing see the distances the slices lie apart once moved back into place.
    void PlaceSlicesAlongNormal();
    // The distance between neighbouring slices that the study is described with: its Slice Thickness, or, for a
    // sheared stack, the mean spacing of its slices along their normal.
    double StudySliceThickness() const;
    // Moves every loaded slice of a sheared stack (m_SliceShear) back within its plane by its offset from the first
    // slice, so the volume holds the anatomy in true place (the tilt's wedges outside the field become `fill`).
    void UnshearSlices(short fill);
    // A multi-frame file's frame positions (Image Position (Patient) of each frame's Plane Position functional
    // group) into m_SlicePositions, all frames or none; without them, the Gantry/Detector Tilt the file names goes
    // to m_dUnplacedTiltDeg.
    void ReadFramePositions(DcmDataset* ds);
    // The maker's header checksum of a loaded file (core/HeaderChecksum.h), from its data set and the transfer syntax
    // of its file meta information; the two parts are kept in the partial checksums.
    std::int64_t ComputeHeaderChecksum(DcmFileFormat& file);
    // The same for a checksum worked out ahead: its sum and its part of the transfer syntax alone.
    std::int64_t TakeChecksum(std::int64_t sum, std::int64_t syntaxPart);

    // --- Study summary cache ------------------------------------------------------------------------------------
    // Writes "QuickDir7.bin" from the members; shows a message box (what failed, with the path; caption 5956) when it
    // cannot.
    void WriteQuickDir(int nSlices);
    // Reads "QuickDir7.bin" (or the older "QuickDir.bin") into the members; false when missing, empty or invalid.
    bool ReadQuickDir(bool bHeaderOnly);

    // --- PACS status, QC frames -----------------------------------------------------------------------------------
    static int ReadPACSStatus(const QString& folder);
    // False only when the file loads and its QC marker (0019,1011) is at least 355.
    bool LacksQCFrames(const QString& path);
    // Reads the file's two QC frames into m_pQCDialog's buffers; false when a step fails.
    bool ReadQCFrames(const QString& path);

    // --- Pixel data of one frame (slice loading and QC frames) ---------------------------------------------------
    // Copies frame `frame` (rows x columns 16-bit samples) of a loaded data set into `out`, decoding a compressed file
    // only for that frame. The frame is named in Image ID (0054,0400) first. Returns 0 on success or the string id of
    // the failure: 5964 the frame could not be named, 5966 it could not be decoded, 5967 its samples could not be
    // fetched (also when the file holds fewer samples than the frame needs: nothing is copied then).
    // `cache` (optional) keeps the file open between calls for the frames of one file.
    UINT FetchFrame(DcmDataset* dataset, int frame, int rows, int columns, short* out, DcmFileCache* cache = nullptr);

    // --- Slice loading -------------------------------------------------------------------------------------------
    // Reads the scanned study's pixel data into theApp's volume in slice-table order and converts the stored values
    // into the program's value scale (stored sample plus the file's own intercept, wrapping at 16 bits; below -1000
    // becomes -1000, below -20000 becomes 32767), recording the range. Single-frame files, and the frames of a
    // multi-frame file, are decoded on the worker pool's threads; the checks, messages, progress and preview still
    // follow the rows (frames) in order. FALSE when there is nothing to load or the volume cannot be allocated (message
    // 5961); TRUE otherwise, also after a cancel or an early stop, so owners decide success by theApp's m_nVolumeState
    // being 0 and m_bCancelled being false. With bShowProgress the main window's progress bar and the "Loading..."
    // preview follow the load. Signals m_hDoneEvent when it returns, also by an exception.
    // A study whose slices do not follow each other at the slice thickness (a slice missing), or whose single-frame
    // file cannot be converted, shows its messages and asks the program to end (theApp.RequestFatalExit with -100 or
    // -1); the load then stops.
    bool LoadSlices(bool bShowProgress);
    // With m_bResampleToPixelSpacing, a complete load whose slices do not lie one pixel spacing apart (by their
    // positions, else by the slice thickness) is resampled along its axis to that spacing before it is published
    // (volume/SliceResample.h); the study description (m_pStudyInfo) then gives the new slice count and the pixel
    // spacing as its slice thickness. A resample that is refused (too large, no memory) keeps the volume as read and
    // logs it; a cancel during it cancels the load. False only on a cancel.
    bool ResampleToPixelSpacing(bool bShowProgress);
    // Shows slice progress in the "Loading..." window: the first call starts the preview thread; later calls hand it
    // every m_nLoadPreviewInterval-th slice when it is ready within 5 ms (the loader never waits for it).
    void ShowLoadPreview(int slice);
    // Stops and deletes the "Loading..." thread.
    void CloseLoadPreview();
    // Moves the main window's load progress bar (theApp.m_pLoadProgress) to `percent`, without waiting for it.
    static void PostLoadProgress(int percent);

    // --- Dormant facilities -----------------------------------------------------------------------------------------
    // One row of the element table: the standard data dictionary and the maker's private elements, sorted by group
    // and element, ending with a row of group FFFF.
    struct TagTableRow {
        std::uint16_t nGroup;
        std::uint16_t nElement;
        std::int32_t nVR;
        const char16_t* pszKeyword;
    };
    static const std::vector<TagTableRow>& TagTable();
    // The row of (group, element), or null.
    static const TagTableRow* FindTableRow(std::uint16_t group, std::uint16_t element);
    // Offsets and lengths of the values in the direct-reading file, per table row; all 0 after a reset.
    void ResetTableOffsets();
    void RememberTagOffset(std::uint16_t group, std::uint16_t element, std::int64_t offset, std::int32_t length);
    bool OpenDirectFile(const QString& path);
    void CloseDirectFile();
    // The value of a 2- or 4-byte element at its remembered offset.
    bool ReadTagValue(std::uint16_t group, std::uint16_t element, std::int32_t& value);
    // The value bytes (at most 1023) at the remembered offset.
    bool ReadTagText(std::uint16_t group, std::uint16_t element, QByteArray& text);
    // Reads one slice (or all frames) of rows x columns samples from Pixel Data's remembered offset into `buffer` at
    // the slice's place (`bufferSlices` slices long), adding the intercept and tracking the minimum and maximum.
    bool ReadPixelsDirect(short* buffer, int bufferSlices, int slice);
    // The mean of the samples of rows first..last of `source` (each `width` samples) into `output`; where a sample
    // at or above the threshold is met, the fallback row's sample instead. An empty range copies the fallback row.
    // False (nothing written) when a row lies outside the source's `sourceRows` rows.
    bool AverageSlab(short* output, const short* source, int width, int sourceRows, int firstRow, int lastRow,
                     int fallbackRow);
    // Makes a DICOMDIR for the study folder when it has none, then reads the study's texts and spacing from it.
    bool LoadDICOMDIRStructures();

    std::int16_t m_sDirectThreshold = 32767;
    std::int32_t m_nDirectIntercept = 0;

    // --- Members ----------------------------------------------------------------------------------------------------
    CStudyInfo* m_pStudyInfo = nullptr;
    double m_dQCMarker = 0.0;
    double m_dPrivateValue1 = -9999.0;
    double m_dPrivateValue2 = -9999.0;
    std::int32_t m_bBrellixSeries = 0;
    std::int32_t m_bNonIdentityOrientation = 0;
    // The first file's Image Orientation (Patient) and every accepted slice's Image Position (Patient), by file
    // index; after the header scan, the measured shear of the stack (the slices of a gantry-tilted series are moved
    // back into place at load, and the caller tells the user).
    std::array<double, 6> m_dOrientation = {1, 0, 0, 0, 1, 0};
    std::vector<vx::load::SlicePoint> m_SlicePositions;
    vx::load::SliceShear m_SliceShear;
    // The gantry tilt (degrees) a multi-frame file names while its frames give no positions to move them by: the
    // stack stays as stored, and the caller warns of it. 0: none.
    double m_dUnplacedTiltDeg = 0.0;
    std::int32_t m_nPACSStatus = 0;
    // rows x columns x slices x 2 (or the last file's pixel data length); computed in 64 bits, held saturated.
    std::int32_t m_nVolumeBytes = 0;
    std::int32_t m_nSliceBytes = 0;
    std::int32_t m_nMinValue = 0;
    std::int32_t m_nMaxValue = 0;
    std::int32_t m_nSliceCount = 0;
    double m_dVoxelSize = 0.0;
    double m_dColumnSpacing = 0.0;
    double m_dSliceThickness = 0.0;
    bool m_bCancelled = false;
    HANDLE m_hStopEvent = INVALID_HANDLE_VALUE;
    HANDLE m_hDoneEvent = INVALID_HANDLE_VALUE;
    std::int32_t m_nColumns = 0;
    std::int32_t m_nRows = 0;
    QString m_csPatientName;
    QString m_csBirthDate;
    QString m_csManufacturer;
    QString m_csModel;
    QString m_csStudyDate;
    QString m_csStudyTime;
    QString m_csModality;
    QString m_csSex;
    QString m_csPatientId;
    QString m_csEthnicGroup;
    double m_dFieldOfView = 0.0;
    double m_dKvp = 0.0;
    double m_dTubeCurrent = 0.0;
    QString m_csExposureTime;
    QString m_csScanOptions;
    QString m_csDataType;
    QString m_csAccessionNumber;
    QString m_csStudyUid;
    QString m_csDeviceSerial;
    QString m_csReserved;
    QString m_csCharacterSet;
    CDAPStudyValues m_DAPValues;
    CQCFrameTarget* m_pQCDialog = nullptr;
    // The reader's slice table: kSliceOrderRows rows, allocated by LoadDICOMHeaders.
    SliceOrderEntry* m_pSliceOrder = nullptr;
    // Values of the first accepted file kept for comparison with the later files (null: not present).
    std::unique_ptr<QString> m_pszPatientId;
    std::unique_ptr<QString> m_pszModality;
    std::unique_ptr<QString> m_pszStudyDate;
    std::unique_ptr<QString> m_pszStudyTime;
    std::unique_ptr<QString> m_pszSopInstanceUid;
    std::unique_ptr<QString> m_pszStudyInstanceUid;
    std::unique_ptr<QString> m_pszSeriesInstanceUid;
    QString m_szSpacingText;
    // Columns and rows of the first file, for the consistency test and the byte counts.
    std::int32_t m_nFirstColumns = 0;
    std::int32_t m_nFirstRows = 0;
    std::int32_t m_nFrames = 0;
    QString m_szStudyFolder;
    // The folder's candidate files; after a scan the accepted ones in scan order. Created by the scan.
    QStringList* m_paFiles = nullptr;
    bool m_bMultiFrame = false;
    std::int32_t m_nCompression = 0;
    bool m_bChecksumPresent = false;
    bool m_bShowLoadPreview = true;
    // The load for viewing brings the slices to the pixel spacing (ResampleToPixelSpacing); other readers keep the
    // study's own slices.
    bool m_bResampleToPixelSpacing = false;
    // After a load: the slices read from the study and the distance between them (mm), whether or not the volume
    // was resampled afterwards.
    std::int32_t m_nReadSlices = 0;
    double m_dReadSliceSpacing = 0.0;
    // A folder scan copies its slice table into the program's (the loaded study's); readers that only look at other
    // studies (the image-root observer, the rescan) turn this off.
    bool m_bFillAppSliceTable = true;
    // Nothing is written into the study's folder (its summary cache is not left there): the study is open here to
    // look only.
    bool m_bKeepStudyFolder = false;
    // The folder scan found m_szStudyFolder leading to another folder than the one this workstation holds there (the
    // study whose work-up lock it took was renamed, and another folder put in its place): nothing was read.
    bool m_bStudyFolderSwapped = false;
    // Threads that decode the slice files (or the frames of the multi-frame file) of a load (0: every thread of the
    // worker pool). The volume does not depend on it.
    int m_nDecodeThreads = 0;
    CStudyTextBlock m_StudyText;
    // The parts of the last checksum computed: the data set's elements, the transfer syntax.
    std::int64_t m_nPartialChecksum1 = 0;
    std::int64_t m_nPartialChecksum2 = 0;
    // The running "Loading..." thread of the slice loader, or null.
    CLoadPreviewThread* m_pLoadPreviewThread = nullptr;
    std::int16_t m_sRescaleIntercept = 0;
    QString m_szCurrentFile;
    const CDicomCharacterRepertoire* m_pCharacterSet = nullptr;
    // Why the scan refused its last refused file (empty when none was refused).
    QString m_szRefusalReason;
    // Files of the last scan that name the maker but fail its checksum test (headers edited elsewhere), accepted as
    // another maker's files because the folder's import record names them; the reason of the first.
    int m_nRecordedMakerFiles = 0;
    QString m_szRecordedMakerReason;

    // Direct-reading state: the open file and the remembered value places per table row.
    struct DirectState {
        QFile file;
        std::vector<std::pair<std::int64_t, std::int32_t>> offsets;
    };

private:
    // The samples of a loaded single-frame file read straight from the open file into `out`, without the toolkit's
    // buffers, where that gives exactly what FetchFrame gives: an explicit VR little-endian data set whose last element
    // is its Pixel Data of rows x columns 16-bit samples, not loaded yet (beyond the read limit), whose value the
    // toolkit found at the end of the file, right after that header. False (out may be partly written) when it does
    // not apply or the read fails: FetchFrame then reads the frame.
    static bool ReadFrameAtFileEnd(int fd, DcmDataset* dataset, int rows, int columns, short* out);
    // A candidate file of a folder: FALSE, with the warning (its text and the path), when it is no DICOM file or does
    // not load.
    static bool LoadCandidateFile(const QString& path, vx::dicom::CheckedDicomFile& file, QStringView notDicomWarning,
                                  QStringView notLoadedWarning);
    // A candidate file read as LoadCandidateFile reads it, but with nothing logged yet, so that the scan's files can be
    // read on several threads ahead of their scan: whether it has the DICOM magic number and whether it loaded.
    struct ReadAheadFile;
    static void ReadCandidateFile(const QString& path, ReadAheadFile& ahead);
    // LoadCandidateFile's result for a file read ahead, with its warnings.
    static bool TakeCandidateFile(const QString& path, const ReadAheadFile& ahead, QStringView notDicomWarning,
                                  QStringView notLoadedWarning);
    // Takes the file's character set into m_csCharacterSet and m_pCharacterSet.
    void TakeCharacterSet(DcmDataset* dataset);
    // Takes the file's dose values (empty when it has none) into m_DAPValues.
    void TakeDAPValues(DcmDataset* dataset);
    void ResetFirstFileValues();
    // One file of the scan at `index` (the files accepted so far), read here or, when given, ahead; true when it is
    // accepted.
    bool ScanFile(const QString& path, int index, bool isLast, bool bUseCache, bool bSingleFile,
                  ReadAheadFile* ahead = nullptr);
    // Another maker's file in a folder whose import record names its Patient ID, Study and Series Instance UID.
    bool IsRecordedImport(const QString& path, DcmDataset* dataset);
    // Takes the study's values from its first file; true when the file has a Patient ID.
    bool ReadFirstFile(DcmDataset* dataset, bool bSingleFile);
    // The steps of ReadFirstFile.
    void ReadFirstFileMarkers(DcmDataset* dataset);
    QString ReadFirstFileImage(DcmDataset* dataset, CStudyInfo* info);
    void ReadFirstFileSpacingsAndDates(DcmDataset* dataset, CStudyInfo* info, const QString& modality, bool isOT);
    bool ReadFirstFilePatientAndAcquisition(DcmDataset* dataset, bool isOT);
    bool AgreesWithFirstFile(DcmDataset* dataset);
    // Writes the file's slice-table rows; false rejects the file.
    bool WriteSliceRows(DcmDataset* dataset, int index);
    bool CheckLastFileSize(DcmDataset* dataset);
    // The values a slice file gives the load: the QC marker when present and the rescale intercept (integer part, 0
    // when absent or not a number).
    struct SliceValues {
        bool bHasQCMarker = false;
        double dQCMarker = 0.0;
        std::int16_t sRescaleIntercept = 0;
    };
    static SliceValues SliceValuesOf(DcmDataset* dataset);
    // Takes them into m_dQCMarker and m_sRescaleIntercept.
    void ReadSliceValues(DcmDataset* dataset);
    void TakeSliceValues(const SliceValues& values);

    // What became of one single-frame file of the load.
    struct SliceFileResult {
        enum Outcome { kStopped, kRead, kNotDecoded } nOutcome = kStopped;
        SliceValues values;
        int nMinValue = 100000;   // the slice's extremes in the value scale
        int nMaxValue = -100000;
    };
    // Threads that decode a load: m_nDecodeThreads, or every thread of the worker pool when it is 0.
    int DecodeThreads() const;
    // Makes the volume's pages present once the first slice has decoded, before the others are, on `threads` threads
    // (nothing for one thread).
    void TouchVolumePages(int threads);
    // The single-frame files of rows 0 .. lastRow, decoded on the worker pool's threads as they come free and taken
    // in row order on this thread (order test, failures, values, progress and preview); false when the load stops.
    bool LoadSingleFrameFiles(int lastRow, bool bShowProgress);
    // The file of `row` decoded straight into its volume slice, which then gets its value pass while it is still in
    // the cache. Safe on any thread: it reads the slice table and the file list and writes only that slice.
    SliceFileResult DecodeSliceFile(int row);
    // Takes the result of `row` in order: the checks and messages of the load, the values and the progress; false
    // when the load stops there.
    bool TakeSliceFile(int row, const SliceFileResult& result, bool bShowProgress);
    // Every frame of the multi-frame file into the volume; false when the load stops (file missing, fetch failed,
    // cancel).
    bool LoadMultiFrameFile(bool bShowProgress);
    void FreeSliceOrder();
    void SignalDone();

    // The study folder as the folder scan opened it, once: the scan's files, the slices, the PACS status and the
    // import record are read in that very folder, wherever it is renamed or moved meanwhile, so that a study's volume
    // never holds another folder's files. Null when the scan could not open it (then read by the path, as named).
    std::unique_ptr<vx::WorkFolder> m_pStudyFolder;
    QString m_szOpenedStudyFolder;   // the folder's path as it was opened, cleaned
    // Opens m_szStudyFolder for the scan and the load (a link where a folder of the images stands is followed, as
    // reading the images needs); FALSE, with m_bStudyFolderSwapped set, when it leads to another folder than the one
    // this workstation holds there.
    bool OpenStudyFolder();
    // The name by which a file of the study folder is read: in the folder the scan opened, when it lies there.
    QString StudyReadPath(const QString& path) const;
    // The same for the study folder itself.
    QString StudyFolderReadPath() const;
    // LoadDicomFile for a file of the study folder: read in the opened folder, told by its own path.
    bool LoadStudyFile(const QString& path, vx::dicom::CheckedDicomFile& file);

    std::unique_ptr<DirectState> m_pDirect;
    // The import record of the folder last asked about (read once per folder).
    QString m_szImportRecordFolder;
    std::unique_ptr<ImportRecord> m_pImportRecord;
    bool m_bImportRecordValid = false;
};
