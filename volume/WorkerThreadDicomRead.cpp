#include "volume/WorkerThreadDicomRead.h"

#include "core/DateNumberText.h"
#include "core/HeaderChecksum.h"
#include "core/DicomCharacterRepertoire.h"
#include "core/KORLog.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/RegularFile.h"
#include "platform/SharedFolders.h"
#include "platform/Sync.h"
#include "platform/UiService.h"
#include "platform/WorkerPool.h"
#include "platform/dicom/CheckedDicomFile.h"
#include "platform/dicom/DicomFile.h"
#include "platform/dicom/DicomValues.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "volume/ImportRecord.h"
#include "volume/LoadPreviewThread.h"
#include "volume/PacsStatusFile.h"
#include "volume/PixelDataCheck.h"
#include "volume/QCFrameTarget.h"
#include "volume/QuickDirCache.h"
#include "volume/StatusFileHeader.h"
#include "volume/study/StudyHost.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcistrmf.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string>

namespace {

using vx::dicom::FindElement;
using vx::dicom::GetInteger;
using vx::dicom::GetNumber;
using vx::dicom::GetUint16;
using vx::dicom::GetValue;
using vx::dicom::GetWholeValue;
using vx::dicom::NumberOrInfinity;
using vx::dicom::TextToInteger;
using vx::dicom::TextToNumber;

constexpr double kQCMarkerThreshold = 355.0;
constexpr Uint32 kMaxReadLength = 4096;
// Files of a folder scan read ahead at a time, per thread of the worker pool.
constexpr int kReadAheadPerThread = 4;
constexpr DWORD kPreviewCloseWaitMs = 5000;  // how long closing waits for the load preview

// Private elements of the maker's files.
const DcmTagKey kTagHeaderChecksum(0x0009, 0x0100);
const DcmTagKey kTagDataType(0x0009, 0x0101);
const DcmTagKey kTagQCMarker(0x0019, 0x1011);
const DcmTagKey kTagQCStep(0x0019, 0x1012);
const DcmTagKey kTagPrivateValue1(0x0019, 0x1050);
const DcmTagKey kTagPrivateValue2(0x0019, 0x1051);
const DcmTagKey kTagDAPValues(0x0019, 0x2002);
const DcmTagKey kTagRawExposureTime(0x0021, 0x1023);
const DcmTagKey kTagRawKvp(0x0021, 0x1024);
const DcmTagKey kTagRawTubeCurrent(0x0021, 0x1025);

// Why the volume cannot be built from the file's header, or null when it can: the samples must be 16-bit values
// with no rescale slope other than 1 (the loader adds only the intercept), and every spacing and thickness given
// must be a finite length above 0 (the screens divide by them).
const char16_t* UnusableHeaderValue(DcmItem* item)
{
    double value = 0.0;
    if (GetNumber(item, DCM_RescaleSlope, value) && value != 1.0)
        return u"Rescale Slope other than 1";
    int bits = 0;
    if (FindElement(item, DCM_BitsAllocated) && (!GetUint16(item, DCM_BitsAllocated, bits) || bits != 16))
        return u"Bits Allocated other than 16";
    for (const DcmTagKey& key : {DCM_PixelSpacing, DCM_ImagerPixelSpacing}) {
        for (unsigned long pos : {0ul, 1ul}) {
            if (GetNumber(item, key, value, pos) && !(std::isfinite(value) && value > 0.0))
                return u"a pixel spacing that is not above 0";
        }
    }
    if (GetNumber(item, DCM_SliceThickness, value) && !(std::isfinite(value) && value > 0.0))
        return u"a slice thickness that is not above 0";
    return nullptr;
}

// An enhanced multi-frame image keeps its spacing, orientation, rescale and window in functional groups (shared, or
// per frame with equal values): they are copied to the top level of the data set in memory where it has none, where
// the maker's multi-frame files hold them, so that both forms are read alike.
void LiftFunctionalGroupValues(DcmDataset* dataset)
{
    static const std::pair<DcmTagKey, std::vector<DcmTagKey>> kMacros[] = {
        {DCM_PixelMeasuresSequence, {DCM_PixelSpacing, DCM_SliceThickness}},
        {DCM_PlaneOrientationSequence, {DCM_ImageOrientationPatient}},
        {DCM_PixelValueTransformationSequence, {DCM_RescaleIntercept, DCM_RescaleSlope, DCM_RescaleType}},
        {DCM_FrameVOILUTSequence, {DCM_WindowCenter, DCM_WindowWidth}},
    };
    DcmItem* groups[2] = {nullptr, nullptr};
    dataset->findAndGetSequenceItem(DCM_SharedFunctionalGroupsSequence, groups[0], 0);
    dataset->findAndGetSequenceItem(DCM_PerFrameFunctionalGroupsSequence, groups[1], 0);
    for (DcmItem* group : groups) {
        for (const auto& [macro, keys] : kMacros) {
            DcmItem* item = nullptr;
            if (!group || group->findAndGetSequenceItem(macro, item, 0).bad() || !item)
                continue;
            for (const DcmTagKey& key : keys) {
                DcmElement* element = nullptr;
                if (!dataset->tagExists(key) && item->findAndGetElement(key, element).good() && element
                    && dataset->insert(static_cast<DcmElement*>(element->clone()), false).bad())
                    LogWarning(u"Dicom problem: a functional group value could not be taken");
            }
        }
    }
}

std::uint32_t LittleEndian16(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8;
}

std::uint32_t LittleEndian32(const unsigned char* p)
{
    return LittleEndian16(p) | LittleEndian16(p + 2) << 16;
}

QString DecodeDefault(const QByteArray& bytes)
{
    return CDicomCharacterRepertoire::GetDefault()->Decode(bytes);
}

// The text of an element decoded with a repertoire (the default one when null); empty when absent.
QString GetText(DcmItem* item, const DcmTagKey& key, const CDicomCharacterRepertoire* repertoire, bool* present = nullptr)
{
    const CDicomCharacterRepertoire* r = repertoire ? repertoire : CDicomCharacterRepertoire::GetDefault();
    return vx::dicom::GetText(item, key, [r](const QByteArray& bytes) { return r->Decode(bytes); }, present);
}

std::unique_ptr<QString> MakeHeapText(const QString& text)
{
    return std::make_unique<QString>(text);
}

bool HeapTextEquals(const std::unique_ptr<QString>& kept, const QString& text)
{
    return kept && *kept == text;
}

// The study date and time of a file: those of its content for a raw frames file (modality "OT"), else those of its
// acquisition; "00000000" and "00:00:00" when absent.
QString StudyDateText(DcmItem* item, bool isOT)
{
    const QString date = GetText(item, isOT ? DCM_ContentDate : DCM_AcquisitionDate, nullptr);
    return date.isEmpty() ? QStringLiteral("00000000") : date;
}

QString StudyTimeText(DcmItem* item, bool isOT)
{
    const QString time = GetText(item, isOT ? DCM_ContentTime : DCM_AcquisitionTime, nullptr);
    return ConvertDicomTimeText(time.isEmpty() ? QStringLiteral("000000") : time);
}

// The acquisition values of a file; a raw frames file (modality "OT") keeps kVp, tube current and exposure time in
// the maker's private elements. Absent numbers are +infinity.
struct AcquisitionValues {
    double fieldOfView;
    double kvp;
    double tubeCurrent;
    QString exposureTime;
    QString scanOptions;
};

AcquisitionValues ReadAcquisitionValues(DcmItem* item, bool isOT)
{
    return {NumberOrInfinity(item, DCM_DataCollectionDiameter), NumberOrInfinity(item, isOT ? kTagRawKvp : DCM_KVP),
            NumberOrInfinity(item, isOT ? kTagRawTubeCurrent : DCM_XRayTubeCurrent),
            GetText(item, isOT ? kTagRawExposureTime : DCM_ExposureTime, nullptr),
            GetText(item, DCM_ScanOptions, nullptr)};
}

// The compression of the pixel data as the reader counts it: 1 lossless JPEG, 2 baseline/extended JPEG, else
// `current` unchanged.
// The item that starts frame `frame` of an encapsulated pixel sequence (item 0 being the offset table), or 0 when the
// toolkit's own rule finds it. A raw acquisition stores its preview frames after the frames that Number of Frames
// counts, one fragment each, and its offset table names every fragment: the toolkit then finds no start for any
// frame, so the frame's offset is looked up among the items' positions here. A table that does not name the frame
// leaves the choice to the toolkit, which reports what it cannot decode.
Uint32 StartFragmentOf(DcmPixelData* pixels, std::int64_t frames, int frame)
{
    E_TransferSyntax xfer = EXS_Unknown;
    const DcmRepresentationParameter* parameter = nullptr;
    pixels->getOriginalRepresentationKey(xfer, parameter);
    DcmPixelSequence* sequence = nullptr;
    if (!DcmXfer(xfer).isEncapsulated() || pixels->getEncapsulatedRepresentation(xfer, parameter, sequence).bad() ||
        !sequence)
        return 0;
    const unsigned long items = sequence->card();
    if (frames < 1 || frame >= frames || items <= static_cast<unsigned long>(frames) + 1)
        return 0;
    DcmPixelItem* table = nullptr;
    Uint8* offsets = nullptr;
    if (sequence->getItem(table, 0).bad() || !table || table->getUint8Array(offsets).bad() || !offsets)
        return 0;
    const Uint32 tableLength = table->getLength();
    if (tableLength % 4 != 0 || tableLength / 4 <= static_cast<Uint32>(frame))
        return 0;
    const std::uint64_t wanted = LittleEndian32(offsets + 4 * static_cast<std::size_t>(frame));
    std::uint64_t position = 0;
    for (unsigned long i = 1; i < items && position <= wanted; ++i) {
        DcmPixelItem* item = nullptr;
        if (sequence->getItem(item, i).bad() || !item)
            return 0;
        if (position == wanted)
            return static_cast<Uint32>(i);
        position += static_cast<std::uint64_t>(item->getLength()) + 8;
    }
    return 0;
}

std::int32_t CompressionOf(E_TransferSyntax xfer, std::int32_t current)
{
    if (xfer == EXS_JPEGProcess14SV1)
        return 1;
    if (xfer == EXS_JPEGProcess2_4)
        return 2;
    return current;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------------------------------------------

std::int64_t VolumeByteCount(std::int64_t rows, std::int64_t columns, std::int64_t slices)
{
    if (rows <= 0 || columns <= 0 || slices <= 0)
        return 0;
    // Rows and columns are 16-bit and slices at most a few thousand: the product fits 64 bits comfortably; larger
    // values are held at the limit rather than wrapped.
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t bytes = rows * 2;
    for (std::int64_t factor : {columns, slices}) {
        if (bytes > kMax / factor)
            return kMax;
        bytes *= factor;
    }
    return bytes;
}

std::int32_t SaturateToInt32(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

QString ConvertDicomTimeText(const QString& time)
{
    QString text = time;
    if (text.size() == 4)
        text += QStringLiteral("00");
    if (text.size() == 6)
        return text.left(2) + u':' + text.mid(2, 2) + u':' + text.mid(4, 2);
    return text.left(7);
}

// ---------------------------------------------------------------------------------------------------------------
// Reader object
// ---------------------------------------------------------------------------------------------------------------

CWorkerThreadDicomRead::CWorkerThreadDicomRead()
{
    ResetReaderState();
}

CWorkerThreadDicomRead::CWorkerThreadDicomRead(AFX_THREADPROC pfnThreadProc) : CWorkerThread(pfnThreadProc)
{
    ResetReaderState();
}

CWorkerThreadDicomRead::~CWorkerThreadDicomRead()
{
    if (m_pLoadPreviewThread)
        CloseLoadPreview();
    for (HANDLE* h : {&m_hStopEvent, &m_hDoneEvent}) {
        if (*h != INVALID_HANDLE_VALUE)
            CloseHandle(*h);
        *h = INVALID_HANDLE_VALUE;
    }
    FreeSliceOrder();
    delete m_paFiles;
    m_paFiles = nullptr;
}

void CWorkerThreadDicomRead::ResetReaderState()
{
    m_dVoxelSize = m_dColumnSpacing = m_dSliceThickness = 0.0;
    m_nVolumeBytes = m_nSliceBytes = 0;
    m_nMinValue = m_nMaxValue = 0;
    m_nSliceCount = 0;
    m_nColumns = m_nRows = 0;
    m_nFirstColumns = m_nFirstRows = 0;
    m_nFrames = 0;
    m_bMultiFrame = false;
    m_nCompression = 0;
    m_bChecksumPresent = false;
    m_bCancelled = false;
    m_bBrellixSeries = 0;
    m_bNonIdentityOrientation = 0;
    m_dOrientation = {1, 0, 0, 0, 1, 0};
    m_SlicePositions.clear();
    m_SliceShear = vx::load::SliceShear();
    m_dUnplacedTiltDeg = 0.0;
    m_dQCMarker = 0.0;
    m_nPACSStatus = 0;
    m_sRescaleIntercept = 0;
    ResetFirstFileValues();
    m_nPartialChecksum1 = m_nPartialChecksum2 = 0;
    m_dPrivateValue1 = m_dPrivateValue2 = -9999.0;
    m_dFieldOfView = m_dKvp = m_dTubeCurrent = dInfinity;
    m_csExposureTime.clear();
    m_csScanOptions.clear();
    m_csDataType.clear();
    m_hStopEvent = m_hDoneEvent = INVALID_HANDLE_VALUE;
    m_bShowLoadPreview = true;
    m_csCharacterSet = QStringLiteral("ISO_IR 100");
    m_pCharacterSet = CDicomCharacterRepertoire::FindByName(m_csCharacterSet);
}

void CWorkerThreadDicomRead::ResetFirstFileValues()
{
    m_pszPatientId.reset();
    m_pszModality.reset();
    m_pszStudyDate.reset();
    m_pszStudyTime.reset();
    m_pszSopInstanceUid.reset();
    m_pszStudyInstanceUid.reset();
    m_pszSeriesInstanceUid.reset();
}

bool CWorkerThreadDicomRead::CheckCancel()
{
    if (!IsStopRequested())
        return false;
    m_bCancelled = true;
    CloseLoadPreview();
    return true;
}

void CWorkerThreadDicomRead::CloseLoadPreview()
{
    CLoadPreviewThread* preview = m_pLoadPreviewThread;
    if (!preview)
        return;
    m_pLoadPreviewThread = nullptr;
    if (HANDLE ready = preview->m_hReadyEvent.load())
        WaitForSingleObject(ready, kPreviewCloseWaitMs);
    preview->SetThreadPriority(THREAD_PRIORITY_ABOVE_NORMAL);
    SetEvent(preview->m_hUpdateEvent);
    WaitForSingleObject(preview->m_hThread, kPreviewCloseWaitMs);
    // A thread that has not ended within the time keeps its object (and its update event) until it ends.
    if (!vx::IsThreadRunning(preview)) {
        CloseHandle(preview->m_hUpdateEvent);
        preview->m_hUpdateEvent = nullptr;
    }
    DeleteWorkerThread(preview);
}

void CWorkerThreadDicomRead::FreeSliceOrder()
{
    delete[] m_pSliceOrder;
    m_pSliceOrder = nullptr;
}

void CWorkerThreadDicomRead::SignalDone()
{
    if (m_hDoneEvent != INVALID_HANDLE_VALUE)
        SetEvent(m_hDoneEvent);
}

namespace {

// LoadDicomFile without its warnings.
bool LoadDicomFileQuietly(const QString& path, vx::dicom::CheckedDicomFile& file)
{
    // Only a regular file, opened without waiting and never through a link; a deflated data set is not read (the
    // toolkit would allocate the stated length of every value).
    if (file.Load(path, kMaxReadLength) != vx::dicom::CheckedDicomFile::Result::Loaded)
        return false;
    LiftFunctionalGroupValues(file.getDataset());
    return true;
}

// The warning of a file that LoadDicomFileQuietly did not load.
void LogNotLoaded(const QString& path, const vx::dicom::CheckedDicomFile& file)
{
    if (file.LastResult() == vx::dicom::CheckedDicomFile::Result::Deflated)
        LogWarning(u"Dicom problem: %s holds a deflated data set, which is not read", path);
    else if (file.LastResult() == vx::dicom::CheckedDicomFile::Result::NotRegular)
        LogWarning(u"Dicom problem: %s is not read: %s", path, file.Reason());
}

// The maker's header checksum of a loaded file and its part of the transfer syntax alone.
struct FileChecksum {
    std::int64_t sum = 0;
    std::int64_t syntaxPart = 0;
};

FileChecksum HeaderChecksumOf(DcmFileFormat& file)
{
    DcmDataset* ds = file.getDataset();
    if (!ds)
        return {};
    // The transfer syntax as the file meta information names it, else the one the data set was read in.
    QByteArray syntax;
    OFString text;
    DcmMetaInfo* meta = file.getMetaInfo();
    if (meta && meta->findAndGetOFStringArray(DCM_TransferSyntaxUID, text).good() && !text.empty())
        syntax = QByteArray(text.c_str());
    else
        syntax = DcmXfer(ds->getOriginalXfer()).getXferID();
    // The two parts of the sum: the data set's elements and the file meta information's transfer syntax.
    DcmItem noElements;
    return {::ComputeHeaderChecksum(*ds, syntax), ::ComputeHeaderChecksum(noElements, syntax)};
}

} // namespace

bool CWorkerThreadDicomRead::LoadDicomFile(const QString& path, vx::dicom::CheckedDicomFile& file)
{
    if (LoadDicomFileQuietly(path, file))
        return true;
    LogNotLoaded(path, file);
    return false;
}

bool CWorkerThreadDicomRead::LoadStudyFile(const QString& path, vx::dicom::CheckedDicomFile& file)
{
    if (LoadDicomFileQuietly(StudyReadPath(path), file))
        return true;
    LogNotLoaded(path, file);
    return false;
}

bool CWorkerThreadDicomRead::OpenStudyFolder()
{
    m_pStudyFolder.reset();
    m_szOpenedStudyFolder.clear();
    m_bStudyFolderSwapped = false;
    auto folder = std::make_unique<vx::WorkFolder>(m_szStudyFolder, vx::WorkFolder::Mode::Read);
    if (folder->IsOpen()) {
        m_pStudyFolder = std::move(folder);
        m_szOpenedStudyFolder = QDir::cleanPath(m_szStudyFolder);
        return true;
    }
    if (folder->Error() == ESTALE) {
        m_bStudyFolderSwapped = true;
        LogError(u"CWorkerThreadDicomRead: %s leads to another folder than the study's whose work-up lock this "
                 u"workstation holds (renamed, and another put in its place): nothing of it is read",
                 m_szStudyFolder);
        return false;
    }
    return true;   // read by its path, as named: the listing tells what is there
}

QString CWorkerThreadDicomRead::StudyReadPath(const QString& path) const
{
    if (!m_pStudyFolder)
        return path;
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash <= 0 || QDir::cleanPath(path.left(slash)) != m_szOpenedStudyFolder)
        return path;
    const QString through = vx::PathInOpenFolder(*m_pStudyFolder, path.mid(slash + 1));
    return through.isEmpty() ? path : through;
}

QString CWorkerThreadDicomRead::StudyFolderReadPath() const
{
    if (!m_pStudyFolder)
        return m_szStudyFolder;
    const QString through = vx::PathInOpenFolder(*m_pStudyFolder, QString());
    return through.isEmpty() ? m_szStudyFolder : through;
}

bool CWorkerThreadDicomRead::ReadFrameAtFileEnd(int fd, DcmDataset* dataset, int rows, int columns, short* out)
{
    if (fd < 0 || !dataset || !out || rows <= 0 || columns <= 0 || gLocalByteOrder != EBO_LittleEndian)
        return false;
    const DcmXfer xfer(dataset->getOriginalXfer());
    if (xfer.getXfer() == EXS_Unknown || xfer.isEncapsulated() || xfer.isBigEndian() || !xfer.isExplicitVR()
        || xfer.getStreamCompression() != ESC_none)
        return false;
    // The data set must end with its Pixel Data, one frame of exactly the samples asked for.
    const unsigned long count = dataset->card();
    DcmElement* last = count > 0 ? dataset->getElement(count - 1) : nullptr;
    if (!last || last->ident() != EVR_PixelData || last->getGTag() != 0x7FE0 || last->getETag() != 0x0010)
        return false;
    const std::int64_t needed = VolumeByteCount(rows, columns, 1);
    if (needed <= 0 || static_cast<std::int64_t>(last->getLengthField()) != needed)
        return false;
    Sint32 frames = 1;
    if (dataset->findAndGetSint32(DCM_NumberOfFrames, frames).good() && frames != 1)
        return false;
    Uint32 frameSize = 0;
    if (static_cast<DcmPixelData*>(last)->getUncompressedFrameSize(dataset, frameSize).bad()
        || static_cast<std::int64_t>(frameSize) != needed)
        return false;
    // Its value is not loaded yet, and the toolkit found it in the file where it fills the file's end, right after its
    // own header: (7FE0,0010), "OW" or "OB", two reserved bytes and the value's length. (The toolkit sorts elements by
    // tag as it reads them: an element stored after the Pixel Data may end the file in its place.)
    const DcmInputStreamFactory* source = last->getInputStream();
    if (!source || source->ident() != DFT_DcmInputFileStreamFactory)
        return false;
    const offile_off_t valueAt = static_cast<const DcmInputFileStreamFactory*>(source)->getOffset();
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < needed + 12
        || valueAt != status.st_size - needed)
        return false;
    unsigned char header[12];
    if (::pread(fd, header, sizeof header, valueAt - static_cast<off_t>(sizeof header))
        != static_cast<ssize_t>(sizeof header))
        return false;
    static constexpr unsigned char kTag[4] = {0xE0, 0x7F, 0x10, 0x00};
    if (std::memcmp(header, kTag, 4) != 0 || header[4] != 'O' || (header[5] != 'W' && header[5] != 'B')
        || header[6] != 0 || header[7] != 0)
        return false;
    if (static_cast<std::int64_t>(LittleEndian32(header + 8)) != needed)
        return false;
    auto* target = reinterpret_cast<char*>(out);
    std::int64_t done = 0;
    while (done < needed) {
        const ssize_t got = ::pread(fd, target + done, static_cast<std::size_t>(needed - done), valueAt + done);
        if (got <= 0)
            return false;
        done += got;
    }
    return true;
}

void CWorkerThreadDicomRead::TakeCharacterSet(DcmDataset* dataset)
{
    QByteArray bytes;
    const CDicomCharacterRepertoire* repertoire = nullptr;
    QString term;
    if (GetValue(dataset, DCM_SpecificCharacterSet, bytes)) {
        term = DecodeDefault(bytes).left(64);
        repertoire = CDicomCharacterRepertoire::FindByName(term);
    }
    if (!repertoire) {
        term = QStringLiteral("ISO_IR 100");
        repertoire = CDicomCharacterRepertoire::FindByName(term);
    }
    m_csCharacterSet = term;
    m_pCharacterSet = repertoire;
}

void CWorkerThreadDicomRead::TakeDAPValues(DcmDataset* dataset)
{
    m_DAPValues.Clear();
    bool present = false;
    const QString text = GetText(dataset, kTagDAPValues, m_pCharacterSet, &present);
    if (present)
        m_DAPValues.ParseDAPText(text);
}

bool CWorkerThreadDicomRead::LoadCandidateFile(const QString& path, vx::dicom::CheckedDicomFile& file, QStringView notDicomWarning,
                                               QStringView notLoadedWarning)
{
    if (!IsDICOMFile(path)) {
        LogWarning(notDicomWarning, path);
        return false;
    }
    if (!LoadDicomFile(path, file)) {
        LogWarning(notLoadedWarning, path);
        return false;
    }
    return true;
}


struct CWorkerThreadDicomRead::ReadAheadFile {
    vx::dicom::CheckedDicomFile file;
    bool dicom = false;
    bool loaded = false;
    FileChecksum checksum;   // of a loaded file
};

void CWorkerThreadDicomRead::ReadCandidateFile(const QString& path, ReadAheadFile& ahead)
{
    ahead.dicom = IsDICOMFile(path);
    ahead.loaded = ahead.dicom && LoadDicomFileQuietly(path, ahead.file);
    if (!ahead.dicom)
        ahead.file.clear();
    // The maker's files are checked against it; worked out here, on the reading thread.
    ahead.checksum = ahead.loaded ? HeaderChecksumOf(ahead.file) : FileChecksum{};
}
bool CWorkerThreadDicomRead::TakeCandidateFile(const QString& path, const ReadAheadFile& ahead,
                                               QStringView notDicomWarning, QStringView notLoadedWarning)
{
    if (!ahead.dicom) {
        LogWarning(notDicomWarning, path);
        return false;
    }
    if (!ahead.loaded) {
        LogNotLoaded(path, ahead.file);
        LogWarning(notLoadedWarning, path);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Folder scan
// ---------------------------------------------------------------------------------------------------------------

bool CWorkerThreadDicomRead::IsCandidateFileName(const QString& name)
{
    static const QStringList kSkippedExtensions = {
        QStringLiteral(".JPG"), QStringLiteral(".TIF"), QStringLiteral(".TXT"), QStringLiteral(".BMP"),
        QStringLiteral(".BIN"), QStringLiteral(".DDS"), QStringLiteral(".~TM"), QStringLiteral(".DIR"),
        QStringLiteral(".NPR"),
        // The lock a viewer holds in the folder of the study it has open.
        QStringLiteral(".LOCK")};
    if (name.isEmpty() || name.startsWith(u'.'))
        return false;
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString base = (dot < 0 ? name : name.left(dot)).toUpper();
    const QString extension = (dot < 0 ? QString() : name.mid(dot)).toUpper();
    return !kSkippedExtensions.contains(extension) && base != QStringLiteral("DICOMDIR");
}

int CWorkerThreadDicomRead::ListDICOMFiles(const QString& folder, bool bFirstOnly, QStringList& list,
                                           const QString& readFrom)
{
    list.clear();
    CFileFind finder;
    // No folder named: nothing to list (never the file system's root).
    if (folder.isEmpty() || !finder.FindFile((readFrom.isEmpty() ? folder : readFrom) + QStringLiteral("/*.*")))
        return 0;
    BOOL more = TRUE;
    while (more) {
        more = finder.FindNextFile();
        if (finder.IsDirectory())
            continue;
        const QString name = finder.GetFileName();
        if (!IsCandidateFileName(name))
            continue;
        list.append(folder + u'/' + name);
        if (bFirstOnly)
            break;
    }
    return static_cast<int>(list.size());
}

bool CWorkerThreadDicomRead::IsDICOMFile(const QString& path)
{
    // Only a regular file counts, opened without waiting (a pipe or device among the files never blocks the scan) and
    // never through a link.
    QByteArray head;
    return vx::ReadRegularFileHead(path, 132, head) == vx::RegularFileStatus::Ok && head.size() == 132
           && head.mid(128) == "DICM";
}

bool CWorkerThreadDicomRead::IsValidDICOMFileAndFillInfo(const QString& path, std::vector<CRawDataInfo>& list)
{
    vx::dicom::CheckedDicomFile file;
    if (!LoadCandidateFile(path, file, u"Dicom problem: IsValidDICOMFileAndFillInfo failed to find DICOM magic number %s",
                           u"Dicom problem: IsValidDICOMFileAndFillInfo failed to loadFile %s"))
        return false;
    if (!file.getMetaInfo()) {
        LogWarning(u"Dicom problem: IsValidDICOMFileAndFillInfo failed to getMetaInfo %s", path);
        return false;
    }
    DcmDataset* ds = file.getDataset();
    if (!ds) {
        LogWarning(u"Dicom problem: IsValidDICOMFileAndFillInfo failed for some reason %s", path);
        return false;
    }

    CRawDataInfo info;
    info.m_szFilePath = path;
    TakeCharacterSet(ds);
    info.m_csCharacterSet = m_csCharacterSet;
    info.m_csPatientName = m_csPatientName = GetText(ds, DCM_PatientName, m_pCharacterSet);
    info.m_csPatientId = m_csPatientId = GetText(ds, DCM_PatientID, nullptr);
    info.m_csModality = GetText(ds, DCM_Modality, nullptr);
    const bool isOT = info.m_csModality == QStringLiteral("OT");

    info.m_csStudyDate = m_csStudyDate = StudyDateText(ds, isOT);
    info.m_csStudyTime = m_csStudyTime = StudyTimeText(ds, isOT);

    bool present = false;
    QString text = GetText(ds, DCM_PatientBirthDate, nullptr, &present);
    if (present)
        info.m_csBirthDate = text;
    text = GetText(ds, DCM_PatientSex, nullptr, &present);
    if (present)
        info.m_csSex = text;
    text = GetText(ds, DCM_EthnicGroup, m_pCharacterSet, &present);
    if (present)
        info.m_csEthnicGroup = text;

    const bool imagerSpacing = isOT || info.m_csModality == QStringLiteral("DX");
    info.m_dPixelSpacing = NumberOrInfinity(ds, imagerSpacing ? DCM_ImagerPixelSpacing : DCM_PixelSpacing);
    const AcquisitionValues acquisition = ReadAcquisitionValues(ds, isOT);
    info.m_dFieldOfView = acquisition.fieldOfView;
    info.m_dKvp = acquisition.kvp;
    info.m_dTubeCurrent = acquisition.tubeCurrent;
    info.m_csExposureTime = acquisition.exposureTime;
    info.m_csScanOptions = acquisition.scanOptions;
    std::int64_t dataType = 1;
    if (!GetInteger(ds, kTagDataType, dataType))
        dataType = 1;
    info.m_nDataType = SaturateToInt32(dataType);
    TakeDAPValues(ds);

    list.push_back(info);
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Header decoding
// ---------------------------------------------------------------------------------------------------------------

void CWorkerThreadDicomRead::LoadDICOMHeaders(CStudyInfo* pStudyInfo, bool bUseCache, bool bSingleFile)
{
    for (HANDLE* h : {&m_hDoneEvent, &m_hStopEvent}) {
        if (*h != INVALID_HANDLE_VALUE)
            CloseHandle(*h);
        *h = CreateEvent(nullptr, TRUE, FALSE);
        if (!*h)
            *h = INVALID_HANDLE_VALUE;
    }
    m_nFirstColumns = m_nFirstRows = 0;
    ResetFirstFileValues();
    m_nFrames = 0;
    m_bMultiFrame = false;
    m_pStudyInfo = pStudyInfo;
    m_nColumns = m_nRows = 0;

    if (!m_paFiles)
        m_paFiles = new QStringList;
    m_paFiles->clear();
    m_paFiles->reserve(1000);
    FreeSliceOrder();
    m_pSliceOrder = new SliceOrderEntry[kSliceOrderRows]();
    SliceOrderEntry* appTable = m_bFillAppSliceTable ? GetStudyHost().GetSliceOrderTable() : nullptr;
    if (appTable)
        std::fill(appTable, appTable + kSliceOrderRows, SliceOrderEntry());

    m_nSliceCount = LoadDICOMStructures(bUseCache, bSingleFile);

    if (m_pStudyInfo) {
        m_pStudyInfo->m_dPrivateValue1 = m_dPrivateValue1;
        m_pStudyInfo->m_dPrivateValue2 = m_dPrivateValue2;
        m_pStudyInfo->m_bBrellixStudy = m_csDataType == QStringLiteral("CT") ? m_bBrellixSeries : 0;
        if (!bSingleFile)
            m_pStudyInfo->m_bMultiFrame = m_bMultiFrame ? 1 : 0;
    }
    if (bSingleFile) {
        SignalDone();
        return;
    }
    if (!m_bMultiFrame && !CheckCancel()) {
        SortSliceOrder();
        MeasureShear();
        if (m_SliceShear.sheared)
            PlaceSlicesAlongNormal();
    } else if (m_bMultiFrame && !CheckCancel()) {
        MeasureShear();   // the frames keep their order; their positions tell a tilt
    }
    if (m_bCancelled) {
        SignalDone();
        return;
    }
    if (appTable) {
        const int rows = std::clamp(m_nSliceCount, 0, kSliceOrderRows);
        std::copy(m_pSliceOrder, m_pSliceOrder + rows, appTable);
    }
    SignalDone();
}

int CWorkerThreadDicomRead::LoadDICOMStructures(bool bUseCache, bool bSingleFile)
{
    m_nCompression = 0;
    m_szRefusalReason.clear();
    m_nRecordedMakerFiles = 0;
    m_szRecordedMakerReason.clear();
    m_SlicePositions.clear();
    m_dOrientation = {1, 0, 0, 0, 1, 0};
    m_SliceShear = vx::load::SliceShear();
    m_dUnplacedTiltDeg = 0.0;
    m_pImportRecord.reset();   // read again: the folder may have been imported since
    m_StudyText.m_szPatientName.clear();
    m_StudyText.m_szPatientId.clear();
    m_StudyText.m_szBirthDate.clear();
    m_StudyText.m_szSex.clear();
    if (!m_paFiles)
        m_paFiles = new QStringList;
    if (!m_pSliceOrder)
        m_pSliceOrder = new SliceOrderEntry[kSliceOrderRows]();

    int count = 1;
    if (!bSingleFile) {
        m_szCurrentFile.clear();
        m_paFiles->clear();
        if (!OpenStudyFolder())
            return 0;
        count = ListDICOMFiles(m_szStudyFolder, false, *m_paFiles, StudyFolderReadPath());
        if (count == 0)
            return 0;
    }
    m_nPACSStatus = ReadPACSStatus(bSingleFile ? m_szStudyFolder : StudyFolderReadPath());
    if (bUseCache && ReadQuickDir(false))
        return m_nSliceCount;

    int index = 0;   // files accepted so far
    bool lastAccepted = false;
    // The files' headers are read a batch ahead on the worker pool's threads, in list order; each file is then scanned
    // in turn here. The listed file at `next` is always the one at `index` of the shrinking list.
    const QStringList listed = bSingleFile ? QStringList() : *m_paFiles;
    std::unique_ptr<ReadAheadFile[]> ahead;
    int aheadFrom = 0;
    int aheadCount = 0;
    int next = 0;
    while (index < count) {
        if (CheckCancel())
            return bSingleFile ? count : static_cast<int>(m_paFiles->size());
        ReadAheadFile* read = nullptr;
        if (!bSingleFile) {
            m_szCurrentFile = m_paFiles->at(index);
            if (next >= aheadFrom + aheadCount) {
                vx::WorkerPool& pool = vx::WorkerPool::Shared();
                const int batch = kReadAheadPerThread * pool.Threads();
                if (!ahead)
                    ahead = std::make_unique<ReadAheadFile[]>(static_cast<std::size_t>(batch));
                aheadFrom = next;
                aheadCount = std::min(batch, static_cast<int>(listed.size()) - next);
                pool.ForEach(aheadCount, pool.Threads(),
                             [&](int i, int) { ReadCandidateFile(StudyReadPath(listed[aheadFrom + i]), ahead[i]); });
            }
            read = &ahead[next - aheadFrom];
            ++next;
        }
        const bool isLast = index == count - 1;
        lastAccepted = ScanFile(m_szCurrentFile, index, isLast, bUseCache, bSingleFile, read);
        if (bSingleFile)
            break;
        if (lastAccepted) {
            ++index;
        } else {
            m_paFiles->removeAt(index);
            --count;
        }
    }
    const int accepted = bSingleFile ? 1 : index;

    // A first file that was read and then dropped leaves no frames behind: only an accepted multi-frame file makes a
    // multi-frame study.
    if (!bSingleFile && accepted == 0) {
        m_bMultiFrame = false;
        m_nFrames = 0;
    }
    if (!bSingleFile)
        WriteQuickDir(accepted);
    if (lastAccepted && m_pszStudyInstanceUid)
        m_csStudyUid = *m_pszStudyInstanceUid;

    const int slices = m_bMultiFrame ? m_nFrames : accepted;
    m_nVolumeBytes = SaturateToInt32(VolumeByteCount(m_nFirstRows, m_nFirstColumns, slices));
    if (!bSingleFile && m_pStudyInfo)
        m_pStudyInfo->m_nNumSlices = slices;
    return slices;
}

bool CWorkerThreadDicomRead::ScanFile(const QString& path, int index, bool isLast, bool bUseCache, bool bSingleFile,
                                      ReadAheadFile* ahead)
{
    const auto refuse = [this](const QString& reason) {
        m_szRefusalReason = reason;
        return false;
    };
    vx::dicom::CheckedDicomFile own;
    vx::dicom::CheckedDicomFile& file = ahead ? ahead->file : own;
    constexpr QStringView notDicom = u"Dicom problem: LoadDICOMStructures failed to find DICOM magic number %s";
    constexpr QStringView notLoaded = u"Dicom problem: LoadDICOMStructures loadFile status is bad for %s";
    if (ahead ? !TakeCandidateFile(path, *ahead, notDicom, notLoaded)
              : !LoadCandidateFile(path, file, notDicom, notLoaded))
        return refuse(QStringLiteral("not a DICOM file the reader can load"));
    DcmDataset* ds = file.getDataset();
    if (!ds)
        return refuse(QStringLiteral("not a DICOM file the reader can load"));

    double number = 0.0;
    if (GetNumber(ds, kTagQCMarker, number))
        m_dQCMarker = number;
    m_nCompression = CompressionOf(ds->getOriginalXfer(), m_nCompression);
    std::int64_t storedChecksum = 0;
    m_bChecksumPresent = false;
    m_csManufacturer.clear();

    TakeCharacterSet(ds);
    if (m_pStudyInfo)
        m_pStudyInfo->m_csCharacterSet = m_csCharacterSet;

    // Maker test: the manufacturer names the maker, and the maker's files carry the header checksum. Another maker's
    // file is accepted only in a folder that the import recorded for exactly its patient, study and series.
    QByteArray bytes;
    const bool hasManufacturer = GetValue(ds, DCM_Manufacturer, bytes);
    m_csManufacturer = hasManufacturer ? DecodeDefault(bytes) : QString();
    if (m_pStudyInfo)
        m_pStudyInfo->m_csManufacturer = m_csManufacturer;
    if (hasManufacturer && m_csManufacturer.toUpper().startsWith(QStringLiteral("CORVANE"))) {
        // Authenticity test of the maker's own files.
        QString failed;
        DcmElement* elem = FindElement(ds, kTagHeaderChecksum);
        if (elem && !GetValue(ds, kTagHeaderChecksum, bytes)) {
            failed = QStringLiteral("an empty header checksum");
        } else if (elem) {
            std::int64_t value = 0;
            if (TextToInteger(bytes, value)) {
                // The element holds a 32-bit value; a text beyond that range cannot match any checksum.
                storedChecksum = (value >= std::numeric_limits<std::int32_t>::min()
                                  && value <= std::numeric_limits<std::int32_t>::max())
                                     ? value
                                     : std::numeric_limits<std::int64_t>::min();
            }
            m_bChecksumPresent = true;
        }
        if (failed.isEmpty() && (!m_bChecksumPresent || storedChecksum == 0))
            failed = QStringLiteral("no header checksum");
        else if (failed.isEmpty()) {
            const std::int64_t computed = ahead ? TakeChecksum(ahead->checksum.sum, ahead->checksum.syntaxPart)
                                                : ComputeHeaderChecksum(file);
            if (storedChecksum != StoredHeaderChecksum(computed))
                failed = QStringLiteral("a header checksum that does not match");
        }
        // A file whose headers were edited elsewhere (an anonymised copy) is no longer the maker's own: it is taken as
        // another maker's file is, only where the import recorded exactly its patient, study and series.
        if (!failed.isEmpty()) {
            if (!IsRecordedImport(path, ds))
                return refuse(failed);
            if (m_nRecordedMakerFiles++ == 0)
                m_szRecordedMakerReason = failed;
        }
    } else if (!IsRecordedImport(path, ds)) {
        return refuse(hasManufacturer ? QStringLiteral("a file of another maker (%1)").arg(m_csManufacturer.trimmed())
                                      : QStringLiteral("no manufacturer"));
    }

    // Header values the volume cannot be built from: the file is refused rather than loaded wrongly.
    if (const char16_t* reason = UnusableHeaderValue(ds)) {
        LogWarning(u"Dicom problem: LoadDICOMStructures loadFile status is bad for %s (%s)", path,
                   QString::fromUtf16(reason));
        return refuse(QString::fromUtf16(reason));
    }

    bool accept = false;
    if (index == 0) {
        // The first file is kept only when it names the patient.
        accept = ReadFirstFile(ds, bSingleFile);
        if (!accept)
            return refuse(QStringLiteral("no Patient ID"));
    } else {
        accept = AgreesWithFirstFile(ds);
        if (!accept)
            return refuse(QStringLiteral("values that differ from the series' first file"));
    }
    if (!WriteSliceRows(ds, index))
        return refuse(QStringLiteral("a slice the slice table cannot take"));
    if (!bUseCache && isLast) {
        // From the header and the file's length first: a header may claim an image of gigabytes. (A multi-frame
        // file's frames are checked as they are loaded.)
        const QString problem =
            m_nFrames > 1 ? QString() : vx::load::PixelDataProblem(ds, vx::load::FileLength(StudyReadPath(path)));
        if (!problem.isEmpty())
            return refuse(problem);
        if (!CheckLastFileSize(ds))
            return refuse(QStringLiteral("pixel data shorter than the image size"));
    }
    return true;
}

bool CWorkerThreadDicomRead::IsRecordedImport(const QString& path, DcmDataset* ds)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!m_pImportRecord || m_szImportRecordFolder != folder) {
        m_szImportRecordFolder = folder;
        m_pImportRecord = std::make_unique<ImportRecord>();
        const bool studyFolder = m_pStudyFolder && QDir::cleanPath(folder) == m_szOpenedStudyFolder;
        m_bImportRecordValid = ReadImportRecord(studyFolder ? StudyFolderReadPath() : folder, *m_pImportRecord);
    }
    if (!m_bImportRecordValid)
        return false;
    const QString patientId = GetText(ds, DCM_PatientID, m_pCharacterSet);
    const QString studyUid = GetText(ds, DCM_StudyInstanceUID, nullptr);
    const QString seriesUid = GetText(ds, DCM_SeriesInstanceUID, nullptr);
    return ImportRecordNames(*m_pImportRecord, patientId, studyUid, seriesUid);
}

std::int64_t CWorkerThreadDicomRead::ComputeHeaderChecksum(DcmFileFormat& file)
{
    const FileChecksum checksum = HeaderChecksumOf(file);
    return TakeChecksum(checksum.sum, checksum.syntaxPart);
}

std::int64_t CWorkerThreadDicomRead::TakeChecksum(std::int64_t sum, std::int64_t syntaxPart)
{
    m_nPartialChecksum2 = syntaxPart;
    m_nPartialChecksum1 = sum - syntaxPart;
    return sum;
}

bool CWorkerThreadDicomRead::ReadFirstFile(DcmDataset* ds, bool bSingleFile)
{
    CStudyInfo* info = bSingleFile ? nullptr : m_pStudyInfo;   // fields written in folder mode only
    // Nothing of a first file that was read and then dropped is compared with the files after it.
    ResetFirstFileValues();
    ReadFirstFileMarkers(ds);
    const QString modality = ReadFirstFileImage(ds, info);

    bool present = false;
    QString text = GetText(ds, kTagDataType, nullptr, &present);
    m_csDataType = present ? text : QStringLiteral("1");

    const bool isOT = modality == QStringLiteral("OT");
    ReadFirstFileSpacingsAndDates(ds, info, modality, isOT);
    return ReadFirstFilePatientAndAcquisition(ds, isOT);
}

// The maker's private values, the orientation, the frame count and the study's and series' UIDs.
void CWorkerThreadDicomRead::ReadFirstFileMarkers(DcmDataset* ds)
{
    double number = 0.0;
    if (GetNumber(ds, kTagQCMarker, number))
        m_dQCMarker = number;
    if (GetNumber(ds, kTagPrivateValue1, number))
        m_dPrivateValue1 = number;
    if (GetNumber(ds, kTagPrivateValue2, number))
        m_dPrivateValue2 = number;

    QByteArray bytes;
    if (GetWholeValue(ds, DCM_ImageOrientationPatient, bytes)) {
        static const double kIdentity[6] = {1, 0, 0, 0, 1, 0};
        const QList<QByteArray> values = bytes.split('\\');
        for (int i = 0; i < 6; ++i) {
            if (i >= values.size() || TextToNumber(values[i]) != kIdentity[i]) {
                m_bNonIdentityOrientation = 1;
                break;
            }
        }
        if (values.size() == 6)
            for (int i = 0; i < 6; ++i)
                m_dOrientation[i] = TextToNumber(values[i]);
    }

    std::int64_t frames = 1;
    if (!GetInteger(ds, DCM_NumberOfFrames, frames))
        frames = 1;
    m_nFrames = SaturateToInt32(frames);
    m_bMultiFrame = m_nFrames > 1;

    const QString studyUid = GetText(ds, DCM_StudyInstanceUID, nullptr);
    m_pszStudyInstanceUid = studyUid.isEmpty() ? nullptr : MakeHeapText(studyUid);
    const QString seriesUid = GetText(ds, DCM_SeriesInstanceUID, nullptr);
    m_pszSeriesInstanceUid = seriesUid.isEmpty() ? nullptr : MakeHeapText(seriesUid);

}

// The image size, the modality, the patient's ID and name; returns the modality.
QString CWorkerThreadDicomRead::ReadFirstFileImage(DcmDataset* ds, CStudyInfo* info)
{
    int rows = 0, columns = 0;
    const bool haveRows = GetUint16(ds, DCM_Rows, rows);
    const bool haveColumns = GetUint16(ds, DCM_Columns, columns);
    if (haveRows)
        m_nFirstRows = m_nRows = rows;
    if (haveColumns)
        m_nFirstColumns = m_nColumns = columns;
    m_nSliceBytes = SaturateToInt32(VolumeByteCount(m_nFirstRows, m_nFirstColumns, 1));
    if (info) {
        info->m_nRows = m_nRows;
        info->m_nColumns = m_nColumns;
    }
    const QString modality = GetText(ds, DCM_Modality, nullptr);
    if (haveRows && haveColumns) {
        m_pszModality = modality.isEmpty() ? nullptr : MakeHeapText(modality);
        m_csModality = modality;
        bool present = false;
        const QString patientId = GetText(ds, DCM_PatientID, m_pCharacterSet, &present);
        m_pszPatientId = present ? MakeHeapText(patientId) : nullptr;
        m_csPatientName = GetText(ds, DCM_PatientName, m_pCharacterSet);
        CStudyTextBlock::SetText(m_StudyText.m_szPatientName, m_csPatientName);
        if (info)
            info->m_csPatientName = m_csPatientName;
    }

    return modality;
}

void CWorkerThreadDicomRead::ReadFirstFileSpacingsAndDates(DcmDataset* ds, CStudyInfo* info, const QString& modality,
                                                           bool isOT)
{
    bool present = false;
    // Spacings: the pixel spacing (the imager's for radiographs) and the slice thickness, each standing in for the
    // other when missing.
    const DcmTagKey spacingTag = modality == QStringLiteral("DX") ? DCM_ImagerPixelSpacing : DCM_PixelSpacing;
    double first = 0.0, second = 0.0, thickness = 0.0;
    const bool haveFirst = GetNumber(ds, spacingTag, first, 0);
    const bool haveSecond = GetNumber(ds, spacingTag, second, 1);
    const bool haveThickness = GetNumber(ds, DCM_SliceThickness, thickness);
    if (!haveFirst && haveThickness)
        first = thickness;
    if (!haveSecond)
        second = first;
    if (!haveThickness)
        thickness = first;
    m_dVoxelSize = first;
    m_dColumnSpacing = second;
    m_dSliceThickness = thickness;
    if (haveFirst || haveThickness) {
        m_szSpacingText = vx::Format(u"%f", first) + u'\\' + vx::Format(u"%f", second) + u'\\'
                          + vx::Format(u"%f", thickness);
        if (info) {
            info->m_dVoxelSize = first;
            info->m_dColumnSpacing = second;
            info->m_dSliceThickness = thickness;
        }

        const QString date = StudyDateText(ds, isOT);
        m_pszStudyDate = MakeHeapText(date);
        m_csStudyDate = date;
        if (info)
            info->m_csStudyDate = date;

        const QString time = StudyTimeText(ds, isOT);
        m_pszStudyTime = MakeHeapText(time);
        m_csStudyTime = time;
        if (info)
            info->m_csStudyTime = time;

        bool readPatientTexts = true;
        if (m_nFrames > 1) {
            const QString sopUid = GetText(ds, DCM_SOPInstanceUID, nullptr, &present);
            if (present) {
                m_pszSopInstanceUid = MakeHeapText(sopUid);
                if (info)
                    info->m_csInstanceUid = sopUid;
            } else {
                readPatientTexts = false;
            }
        } else if (!m_pszStudyInstanceUid && info) {
            info->m_csInstanceUid.clear();
        }
        if (readPatientTexts) {
            // Each text is read on its own, empty when the file lacks it, so that none is left over from the
            // study read before.
            m_csBirthDate = GetText(ds, DCM_PatientBirthDate, nullptr);
            CStudyTextBlock::SetText(m_StudyText.m_szBirthDate, m_csBirthDate);
            m_csModel = GetText(ds, DCM_ManufacturerModelName, m_pCharacterSet);
            if (info)
                info->m_csModel = m_csModel;
            m_csSex = GetText(ds, DCM_PatientSex, nullptr);
            CStudyTextBlock::SetText(m_StudyText.m_szSex, m_csSex);
        }
    }

}

// The patient's ID, the device, the referring physician and comments, the acquisition values, the dose values and
// the filter mark of the series; true when the file has a Patient ID.
bool CWorkerThreadDicomRead::ReadFirstFilePatientAndAcquisition(DcmDataset* ds, bool isOT)
{
    bool present = false;
    QString text;
    bool hasPatientId = false;
    m_csPatientId = GetText(ds, DCM_PatientID, m_pCharacterSet, &hasPatientId);
    CStudyTextBlock::SetText(m_StudyText.m_szPatientId, m_csPatientId);

    if (m_pStudyInfo)
        m_pStudyInfo->m_csDeviceSerial.clear();
    text = GetText(ds, DCM_DeviceSerialNumber, nullptr, &present);
    if (present) {
        m_csDeviceSerial = text;
        if (m_pStudyInfo)
            m_pStudyInfo->m_csDeviceSerial = text;
    }
    if (m_pStudyInfo) {
        m_pStudyInfo->m_csReferringPhysician = GetText(ds, DCM_ReferringPhysicianName, m_pCharacterSet);
        m_pStudyInfo->m_csPatientComments = GetText(ds, DCM_PatientComments, m_pCharacterSet);
    }
    m_csEthnicGroup = GetText(ds, DCM_EthnicGroup, m_pCharacterSet);

    const AcquisitionValues acquisition = ReadAcquisitionValues(ds, isOT);
    m_dFieldOfView = acquisition.fieldOfView;
    m_dKvp = acquisition.kvp;
    m_dTubeCurrent = acquisition.tubeCurrent;
    m_csExposureTime = acquisition.exposureTime;
    m_csScanOptions = acquisition.scanOptions;
    m_csAccessionNumber = GetText(ds, DCM_AccessionNumber, nullptr);
    TakeDAPValues(ds);

    if (GetText(ds, DCM_SeriesDescription, m_pCharacterSet).contains(QStringLiteral("[Brellix")))
        m_bBrellixSeries = 1;
    return hasPatientId;
}

bool CWorkerThreadDicomRead::AgreesWithFirstFile(DcmDataset* ds)
{
    int rows = 0, columns = 0;
    if (!GetUint16(ds, DCM_Rows, rows) || !GetUint16(ds, DCM_Columns, columns) || rows != m_nFirstRows
        || columns != m_nFirstColumns)
        return false;
    bool present = false;
    QString text = GetText(ds, DCM_Modality, nullptr, &present);
    if (!present || !HeapTextEquals(m_pszModality, text))
        return false;
    text = GetText(ds, DCM_PatientID, m_pCharacterSet, &present);
    if (!present || !HeapTextEquals(m_pszPatientId, text))
        return false;
    text = GetText(ds, DCM_PatientName, m_pCharacterSet, &present);
    if (!present || text != m_csPatientName)
        return false;
    double value = 0.0;
    if (GetNumber(ds, DCM_PixelSpacing, value, 0) && value != m_dVoxelSize)
        return false;
    if (GetNumber(ds, DCM_PixelSpacing, value, 1) && value != m_dColumnSpacing)
        return false;
    if (GetNumber(ds, DCM_SliceThickness, value) && value != m_dSliceThickness)
        return false;
    text = GetText(ds, DCM_AcquisitionDate, nullptr);
    if (!HeapTextEquals(m_pszStudyDate, text.isEmpty() ? QStringLiteral("00000000") : text))
        return false;
    if (m_nFrames < 2) {
        // A study whose first file has no Study Instance UID takes only files without one.
        text = GetText(ds, DCM_StudyInstanceUID, nullptr, &present);
        if (m_pszStudyInstanceUid ? (!present || *m_pszStudyInstanceUid != text) : present)
            return false;
        // One series per study: the first file's. A folder holding slices of another series keeps them out.
        text = GetText(ds, DCM_SeriesInstanceUID, nullptr, &present);
        if (m_pszSeriesInstanceUid ? (!present || *m_pszSeriesInstanceUid != text) : present) {
            LogWarning(u"Dicom problem: LoadDICOMStructures left out %s of another series (%s)", m_szCurrentFile, text);
            return false;
        }
    } else {
        text = GetText(ds, DCM_SOPInstanceUID, nullptr, &present);
        if (!present || !HeapTextEquals(m_pszSopInstanceUid, text))
            return false;
    }
    return true;
}

bool CWorkerThreadDicomRead::WriteSliceRows(DcmDataset* ds, int index)
{
    if (m_nFrames < 2) {
        if (index >= kSliceOrderRows) {
            LogWarning(u"Dicom problem: LoadDICOMStructures found more than %d slices, left out %s", kSliceOrderRows,
                       m_szCurrentFile);
            return false;
        }
        QByteArray text;
        if (GetWholeValue(ds, DCM_ImagePositionPatient, text)) {
            const qsizetype delimiters = text.count('\\');
            if (delimiters == 1)
                return false;
            // A slice without three coordinates keeps a place that is no point: the stack's shear is not measured.
            constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
            if (m_SlicePositions.size() <= static_cast<std::size_t>(index))
                m_SlicePositions.resize(static_cast<std::size_t>(index) + 1, {kNone, kNone, kNone});
            m_SlicePositions[index] = {kNone, kNone, kNone};
            if (delimiters >= 2) {
                const QList<QByteArray> parts = text.split('\\');
                m_SlicePositions[index] = {TextToNumber(parts[0]), TextToNumber(parts[1]), TextToNumber(parts[2])};
                const qsizetype second = text.indexOf('\\', text.indexOf('\\') + 1);
                text = text.mid(second + 1);
            }
            m_pSliceOrder[index] = {index, 0, TextToNumber(text)};
            return true;
        }
        if (GetText(ds, DCM_Modality, nullptr) == QStringLiteral("DX")) {
            m_pSliceOrder[index] = {0, 0, 0.0};
            return true;
        }
        return false;
    }
    if (index != 0)
        return false;
    if (m_nFrames > kSliceOrderRows) {
        LogWarning(u"Dicom problem: LoadDICOMStructures found more than %d frames in %s", kSliceOrderRows,
                   m_szCurrentFile);
        return false;
    }
    for (int frame = 0; frame < m_nFrames; ++frame)
        m_pSliceOrder[frame] = {frame, 0, frame * m_dSliceThickness};
    ReadFramePositions(ds);
    return true;
}

void CWorkerThreadDicomRead::ReadFramePositions(DcmDataset* ds)
{
    m_SlicePositions.clear();
    m_dUnplacedTiltDeg = 0.0;
    std::vector<vx::load::SlicePoint> positions;
    DcmSequenceOfItems* perFrame = nullptr;
    if (ds->findAndGetSequence(DCM_PerFrameFunctionalGroupsSequence, perFrame).good() && perFrame
        && perFrame->card() == static_cast<unsigned long>(m_nFrames)) {
        for (int frame = 0; frame < m_nFrames; ++frame) {
            DcmItem* group = perFrame->getItem(static_cast<unsigned long>(frame));
            DcmItem* plane = nullptr;
            if (!group || group->findAndGetSequenceItem(DCM_PlanePositionSequence, plane, 0).bad() || !plane)
                break;
            vx::load::SlicePoint p{};
            bool complete = true;
            for (unsigned long i = 0; i < 3 && complete; ++i)
                complete = GetNumber(plane, DCM_ImagePositionPatient, p[i], i) && std::isfinite(p[i]);
            if (!complete)
                break;
            positions.push_back(p);
        }
    }
    if (positions.size() == static_cast<std::size_t>(m_nFrames)) {
        m_SlicePositions = std::move(positions);
        return;
    }
    // No position for every frame: a tilt the file names (at its top level, or in its CT acquisition details) cannot
    // be undone, only told.
    double tilt = 0.0;
    bool named = GetNumber(ds, DCM_GantryDetectorTilt, tilt);
    DcmItem* groups[2] = {nullptr, nullptr};
    ds->findAndGetSequenceItem(DCM_SharedFunctionalGroupsSequence, groups[0], 0);
    ds->findAndGetSequenceItem(DCM_PerFrameFunctionalGroupsSequence, groups[1], 0);
    for (DcmItem* group : groups) {
        DcmItem* details = nullptr;
        if (!named && group && group->findAndGetSequenceItem(DCM_CTAcquisitionDetailsSequence, details, 0).good()
            && details)
            named = GetNumber(details, DCM_GantryDetectorTilt, tilt);
    }
    if (named && std::isfinite(tilt) && std::fabs(tilt) > 0.01) {
        m_dUnplacedTiltDeg = tilt;
        LogWarning(u"Dicom problem: %s names a gantry tilt of %s degrees but its frames give no positions; the "
                   u"frames are stacked as stored",
                   m_szCurrentFile, QString::number(tilt, 'f', 1));
    }
}

bool CWorkerThreadDicomRead::CheckLastFileSize(DcmDataset* ds)
{
    if (m_nFrames > 1) {
        m_nVolumeBytes = SaturateToInt32(VolumeByteCount(m_nFirstRows, m_nFirstColumns, m_nFrames));
        return true;
    }
    unsigned long length = 0;
    if (DcmXfer(ds->getOriginalXfer()).isEncapsulated()) {
        // Compressed pixel data has no byte length of its samples: the fetch decodes the frame, which also proves
        // that the file holds it.
        DcmElement* elem = FindElement(ds, DCM_PixelData);
        Uint32 frameSize = 0;
        if (!elem || elem->ident() != EVR_PixelData
            || static_cast<DcmPixelData*>(elem)->getUncompressedFrameSize(ds, frameSize).bad() || frameSize == 0)
            return false;
        std::vector<Uint8> frame(static_cast<std::size_t>(frameSize) + (frameSize & 1));
        Uint32 startFragment = 0;
        OFString colorModel;
        if (static_cast<DcmPixelData*>(elem)
                ->getUncompressedFrame(ds, 0, startFragment, frame.data(), static_cast<Uint32>(frame.size()),
                                       colorModel)
                .bad())
            return false;
        length = frameSize;
    } else {
        // The length as stored: the samples stay in the file (the caller has checked that the file holds them).
        DcmElement* elem = FindElement(ds, DCM_PixelData);
        if (!elem)
            return false;
        length = elem->getLengthField();
    }
    if (length == 0)
        return true;
    m_nVolumeBytes = SaturateToInt32(static_cast<std::int64_t>(length));
    return static_cast<std::int64_t>(length) == VolumeByteCount(m_nFirstRows, m_nFirstColumns, m_nFrames);
}

std::vector<vx::load::SlicePoint> CWorkerThreadDicomRead::OrderedSlicePositions() const
{
    std::vector<vx::load::SlicePoint> ordered;
    const int count = std::clamp(m_nSliceCount, 0, kSliceOrderRows);
    if (!m_pSliceOrder)
        return ordered;
    ordered.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int file = m_pSliceOrder[i].nIndex;
        if (file < 0 || static_cast<std::size_t>(file) >= m_SlicePositions.size())
            return {};   // a slice without three coordinates
        const vx::load::SlicePoint& p = m_SlicePositions[static_cast<std::size_t>(file)];
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
            return {};   // likewise, or coordinates that are no numbers
        ordered.push_back(p);
    }
    return ordered;
}

void CWorkerThreadDicomRead::MeasureShear()
{
    m_SliceShear = vx::load::SliceShear();
    const std::vector<vx::load::SlicePoint> ordered = OrderedSlicePositions();
    if (ordered.size() < 2)
        return;   // nothing to measure
    m_SliceShear = vx::load::MeasureSliceShear(ordered, m_dOrientation);
    if (m_SliceShear.sheared)
        LogWarning(u"Dicom problem: the slices of %s do not follow their normal (a gantry tilt of %s degrees); each "
                   u"slice is moved back into place",
                   m_szStudyFolder, QString::number(m_SliceShear.angleDeg, 'f', 1));
}

std::vector<double> CWorkerThreadDicomRead::OrderedSliceHeights() const
{
    return vx::load::HeightsAlongNormal(OrderedSlicePositions(), m_dOrientation);
}

void CWorkerThreadDicomRead::PlaceSlicesAlongNormal()
{
    const std::vector<double> heights = OrderedSliceHeights();
    const int count = std::clamp(m_nSliceCount, 0, kSliceOrderRows);
    if (m_bMultiFrame || !m_pSliceOrder || heights.size() != static_cast<std::size_t>(count))
        return;
    for (int i = 0; i < count; ++i)
        m_pSliceOrder[i].dPosition = heights[static_cast<std::size_t>(i)];
    SortSliceOrder();
}

double CWorkerThreadDicomRead::StudySliceThickness() const
{
    if (m_SliceShear.sheared) {
        const std::vector<double> heights = OrderedSliceHeights();
        if (heights.size() >= 2) {
            const double spacing = (heights.front() - heights.back()) / static_cast<double>(heights.size() - 1);
            if (spacing > 0.0 && std::isfinite(spacing))
                return spacing;
        }
    }
    return m_dSliceThickness;
}

void CWorkerThreadDicomRead::SortSliceOrder()
{
    if (!m_pSliceOrder)
        return;
    const int count = std::clamp(m_nSliceCount, 0, kSliceOrderRows);
    for (int i = 0; i + 1 < count; ++i) {
        for (int j = i + 1; j < count; ++j) {
            if (m_pSliceOrder[i].dPosition < m_pSliceOrder[j].dPosition)
                std::swap(m_pSliceOrder[i], m_pSliceOrder[j]);
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Study summary cache
// ---------------------------------------------------------------------------------------------------------------

void CWorkerThreadDicomRead::WriteQuickDir(int nSlices)
{
    QuickDirRecord r;
    r.characterSet = m_csCharacterSet;
    r.patientName = m_csPatientName;
    r.multiFrame = m_bMultiFrame;
    r.voxelSize = m_dVoxelSize;
    r.columnSpacing = m_dColumnSpacing;
    r.sliceThickness = m_dSliceThickness;
    r.columns = m_nColumns;
    r.rows = m_nRows;
    r.sliceCount = std::clamp(m_nFrames > 1 ? m_nFrames : nSlices, 0, kSliceOrderRows);
    if (m_pSliceOrder)
        r.slices.assign(m_pSliceOrder, m_pSliceOrder + r.sliceCount);
    r.modality = m_csModality;
    r.studyDate = m_csStudyDate;
    r.studyTime = m_csStudyTime;
    r.birthDate = m_csBirthDate;
    r.sex = m_csSex;
    r.patientId = m_csPatientId;
    r.ethnicGroup = m_csEthnicGroup;
    r.fieldOfView = m_dFieldOfView;
    r.kvp = m_dKvp;
    r.tubeCurrent = m_dTubeCurrent;
    r.exposureTime = m_csExposureTime;
    r.scanOptions = m_csScanOptions;
    r.dataType = m_csDataType;
    r.privateValue1 = m_dPrivateValue1;
    r.privateValue2 = m_dPrivateValue2;
    r.brellixSeries = m_bBrellixSeries;
    r.nonIdentityOrientation = m_bNonIdentityOrientation;

    const QString path = m_szStudyFolder + u'/' + kQuickDirFileName;
    // The summary only spares the next reading: in a study open to look only, in a folder this user may not write (a
    // read-only medium or share, where the study opens to look only and says why) and behind a link on the way (which
    // is never followed) it is not kept, and that is no fault to tell.
    if (m_bKeepStudyFolder)
        return;
    const vx::WorkFolder folder(m_szStudyFolder, vx::WorkFolder::Mode::Look);
    if (!folder.IsOpen() && folder.Error() == ELOOP) {
        LogInfo(u"CWorkerThreadDicomRead::WriteQuickDir %s: the study's summary is not kept",
                vx::LinkNotFollowedText(folder.FailedStep()));
        return;
    }
    // The summary describes the files read in the folder the scan opened: written only where the path still leads to
    // that folder, never into another put in its place meanwhile.
    struct stat opened {}, reached {};
    if (m_pStudyFolder && folder.IsOpen()
        && (::fstat(m_pStudyFolder->Fd(), &opened) != 0 || ::fstat(folder.Fd(), &reached) != 0
            || opened.st_dev != reached.st_dev || opened.st_ino != reached.st_ino)) {
        LogInfo(u"CWorkerThreadDicomRead::WriteQuickDir %s was renamed or replaced while it was read: the study's "
                u"summary is not kept",
                m_szStudyFolder);
        return;
    }
    if (folder.IsOpen() && ::faccessat(folder.Fd(), ".", W_OK, AT_EACCESS) != 0
        && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        LogInfo(u"CWorkerThreadDicomRead::WriteQuickDir %s cannot be written here: the study's summary is not kept",
                m_szStudyFolder);
        return;
    }
    // The text says what the failure means, as a caption may not be shown.
    if (!SaveStatusFile(path, EncodeQuickDir(r)))
        GetStudyHost().MessageBoxWithCaptionId(
            nullptr, vx::Format(vx::res::LoadString(IDS_STUDY_FILE_NOT_WRITABLE), QDir::toNativeSeparators(path)),
            IDS_CANNOT_WRITE_FILE, MB_OK | MB_ICONWARNING);
}

bool CWorkerThreadDicomRead::ReadQuickDir(bool bHeaderOnly)
{
    if (bHeaderOnly) {
        m_nFirstColumns = m_nFirstRows = 0;
        ResetFirstFileValues();
        m_nFrames = 0;
        m_StudyText.m_szPatientName.clear();
        m_StudyText.m_szPatientId.clear();
        m_StudyText.m_szBirthDate.clear();
        m_StudyText.m_szSex.clear();
    }
    // A valid cache is well below this size; anything larger is not one. Only a regular file is read, never through
    // a link, never waiting on a pipe put in the study folder under the cache's name.
    constexpr qint64 kMaxCacheBytes = 1 << 20;
    QByteArray bytes;
    QString path = m_szStudyFolder + u'/' + kQuickDirFileName;
    vx::RegularFileStatus status = vx::ReadRegularFile(StudyReadPath(path), kMaxCacheBytes, bytes);
    if (status == vx::RegularFileStatus::Missing) {
        path = m_szStudyFolder + u'/' + kQuickDirOldFileName;
        status = vx::ReadRegularFile(StudyReadPath(path), kMaxCacheBytes, bytes);
    }
    if (status != vx::RegularFileStatus::Ok) {
        if (status != vx::RegularFileStatus::Missing)
            LogWarning(u"CWorkerThreadDicomRead::ReadQuickDir %s not read: %s", path, vx::RegularFileStatusText(status));
        return false;
    }
    QuickDirRecord r;
    if (!DecodeQuickDir(bytes, r, bHeaderOnly))
        return false;

    m_csCharacterSet = r.characterSet;
    if (const CDicomCharacterRepertoire* repertoire = CDicomCharacterRepertoire::FindByName(m_csCharacterSet))
        m_pCharacterSet = repertoire;
    m_csPatientName = r.patientName;
    CStudyTextBlock::SetText(m_StudyText.m_szPatientName, m_csPatientName);
    m_bMultiFrame = r.multiFrame;
    m_dVoxelSize = r.voxelSize;
    m_dColumnSpacing = r.columnSpacing;
    m_dSliceThickness = r.sliceThickness;
    m_nColumns = r.columns;
    m_nRows = r.rows;
    m_nSliceCount = r.sliceCount;
    if (!bHeaderOnly) {
        if (!m_pSliceOrder)
            m_pSliceOrder = new SliceOrderEntry[kSliceOrderRows]();
        std::copy(r.slices.begin(), r.slices.end(), m_pSliceOrder);
    }
    m_csModality = r.modality;
    m_csStudyDate = r.studyDate;
    m_csStudyTime = r.studyTime;
    m_csBirthDate = r.birthDate;
    m_csSex = r.sex;
    m_csPatientId = r.patientId;
    CStudyTextBlock::SetText(m_StudyText.m_szBirthDate, m_csBirthDate);
    CStudyTextBlock::SetText(m_StudyText.m_szSex, m_csSex);
    CStudyTextBlock::SetText(m_StudyText.m_szPatientId, m_csPatientId);
    m_csEthnicGroup = r.ethnicGroup;
    m_dFieldOfView = r.fieldOfView;
    m_dKvp = r.kvp;
    m_dTubeCurrent = r.tubeCurrent;
    m_csExposureTime = r.exposureTime;
    m_csScanOptions = r.scanOptions;
    m_csDataType = r.dataType;
    m_dPrivateValue1 = r.privateValue1;
    m_dPrivateValue2 = r.privateValue2;
    m_bBrellixSeries = r.brellixSeries;
    m_bNonIdentityOrientation = r.nonIdentityOrientation;
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// PACS status and QC frames
// ---------------------------------------------------------------------------------------------------------------

int CWorkerThreadDicomRead::ReadPACSStatus(const QString& folder)
{
    return ReadPACSStatusFile(folder);
}

bool CWorkerThreadDicomRead::LacksQCFrames(const QString& path)
{
    vx::dicom::CheckedDicomFile file;
    if (!LoadDicomFile(path, file) || !file.getMetaInfo() || !file.getDataset())
        return true;
    double marker = 0.0;
    if (!GetNumber(file.getDataset(), kTagQCMarker, marker))
        return true;
    m_dQCMarker = marker;
    return !(marker >= kQCMarkerThreshold);
}

bool CWorkerThreadDicomRead::ReadQCFrames(const QString& path)
{
    vx::dicom::CheckedDicomFile file;
    if (!LoadDicomFile(path, file) || !file.getMetaInfo() || !file.getDataset())
        return false;
    DcmDataset* ds = file.getDataset();
    double marker = 0.0;
    if (GetNumber(ds, kTagQCMarker, marker)) {
        m_dQCMarker = marker;
        if (!(marker >= kQCMarkerThreshold))
            return false;
    }
    m_nCompression = CompressionOf(ds->getOriginalXfer(), m_nCompression);

    std::int64_t frames = 0;
    if (!GetInteger(ds, DCM_NumberOfFrames, frames))
        return false;
    std::int64_t step = 0;
    if (!GetInteger(ds, kTagQCStep, step))
        step = frames / 10 * 10;
    int rows = 0, columns = 0;
    if (!GetUint16(ds, DCM_Rows, rows) || !GetUint16(ds, DCM_Columns, columns))
        return false;
    if (!m_pQCDialog)
        return false;
    // The header's frame size must fit in the file before the view's three buffers are made for it: a whole frame of
    // 16-bit samples, or for compressed frames at least 1/256 of one (no JPEG frame codes a sample in less).
    constexpr std::int64_t kMaxFrameCompression = 256;
    const std::int64_t fileBytes = QFileInfo(path).size();
    const bool encapsulated = DcmXfer(ds->getOriginalXfer()).isEncapsulated();
    if (rows <= 0 || columns <= 0
        || (encapsulated ? fileBytes * kMaxFrameCompression : fileBytes) < VolumeByteCount(rows, columns, 1))
        return false;
    m_pQCDialog->AllocateQCFrames(rows, columns);
    short* buffers[3] = {m_pQCDialog->GetQCFrameBuffer(0), m_pQCDialog->GetQCFrameBuffer(1),
                         m_pQCDialog->GetQCFrameBuffer(2)};
    if (!buffers[0] || !buffers[1] || !buffers[2] || m_pQCDialog->GetQCFrameRows() != rows
        || m_pQCDialog->GetQCFrameColumns() != columns)
        return false;
    // A file without frames has no QC frames; a first frame before the start is read as frame 0.
    if (frames < 1)
        return false;
    const std::int64_t last = frames - 1;
    const std::int64_t firstFrame = std::clamp<std::int64_t>(frames - step - 1, 0, last);
    const std::int64_t frameNumbers[2] = {firstFrame, last};
    for (int i = 0; i < 2; ++i) {
        const UINT failure = FetchFrame(ds, static_cast<int>(frameNumbers[i]), rows, columns, buffers[i]);
        if (failure != 0) {
            GetStudyHost().MessageBoxFromIds(nullptr, failure, IDS_DICOM_LOAD_ERROR_CAPTION, MB_OK);
            return false;
        }
    }
    return true;
}

UINT CWorkerThreadDicomRead::FetchFrame(DcmDataset* dataset, int frame, int rows, int columns, short* out,
                                        DcmFileCache* cache)
{
    if (!dataset || !out || frame < 0 || rows <= 0 || columns <= 0)
        return IDS_DICOM_DATASET_LOAD_ERROR;
    DcmElement* elem = FindElement(dataset, DCM_PixelData);
    if (!elem || elem->ident() != EVR_PixelData)
        return IDS_DICOM_DATASET_LOAD_ERROR;
    auto* pixels = static_cast<DcmPixelData*>(elem);
    pixels->removeAllButOriginalRepresentations();
    if (dataset->putAndInsertString(DCM_ImageID, std::to_string(frame).c_str()).bad())
        return IDS_FRAME_NOT_FOUND;

    // The file's frame must hold at least the samples that are copied: a short or smaller frame is never read past.
    const std::int64_t needed = VolumeByteCount(rows, columns, 1);
    Uint32 frameSize = 0;
    if (pixels->getUncompressedFrameSize(dataset, frameSize).bad())
        return IDS_FRAME_NOT_DECODED;
    if (static_cast<std::int64_t>(frameSize) < needed)
        return IDS_DICOM_DATASET_LOAD_ERROR;
    const bool encapsulated = DcmXfer(dataset->getOriginalXfer()).isEncapsulated();
    std::int64_t frames = 0;
    Uint32 startFragment = 0;
    if (encapsulated && GetInteger(dataset, DCM_NumberOfFrames, frames))
        startFragment = StartFragmentOf(pixels, frames, frame);
    OFString colorModel;
    const UINT failure = encapsulated ? IDS_FRAME_NOT_DECODED : IDS_DICOM_DATASET_LOAD_ERROR;
    // A frame of exactly the size asked for goes straight into the caller's buffer; a larger one through a buffer of
    // its own, of which the first rows x columns samples are copied.
    if (static_cast<std::int64_t>(frameSize) == needed) {
        return pixels->getUncompressedFrame(dataset, static_cast<Uint32>(frame), startFragment, out, frameSize,
                                            colorModel, cache)
                       .good()
                   ? 0
                   : failure;
    }
    std::vector<Uint8> buffer(static_cast<std::size_t>(frameSize) + (frameSize & 1));
    if (pixels->getUncompressedFrame(dataset, static_cast<Uint32>(frame), startFragment, buffer.data(),
                                     static_cast<Uint32>(buffer.size()), colorModel, cache)
            .bad())
        return failure;
    std::memcpy(out, buffer.data(), static_cast<std::size_t>(needed));
    return 0;
}

CWorkerThreadDicomRead::SliceValues CWorkerThreadDicomRead::SliceValuesOf(DcmDataset* dataset)
{
    SliceValues values;
    double value = 0.0;
    if (GetNumber(dataset, kTagQCMarker, value)) {
        values.bHasQCMarker = true;
        values.dQCMarker = value;
    }
    if (GetNumber(dataset, DCM_RescaleIntercept, value) && std::isfinite(value)) {
        // The integer part; a value beyond the samples' range is held at its limit.
        values.sRescaleIntercept = static_cast<std::int16_t>(std::clamp(std::trunc(value), -32768.0, 32767.0));
    }
    return values;
}

void CWorkerThreadDicomRead::ReadSliceValues(DcmDataset* dataset)
{
    TakeSliceValues(SliceValuesOf(dataset));
}

void CWorkerThreadDicomRead::TakeSliceValues(const SliceValues& values)
{
    if (values.bHasQCMarker)
        m_dQCMarker = values.dQCMarker;
    m_sRescaleIntercept = values.sRescaleIntercept;
}
