#include "export/formats/ExportConversion.h"

#include "core/DicomCharacterRepertoire.h"
#include "core/HeaderChecksum.h"
#include "core/KORLog.h"
#include "export/formats/MultiFrameFile.h"
#include "export/formats/StandardForm.h"
#include "export/formats/StudyStatusUpdate.h"
#include "platform/Format.h"
#include "platform/WorkerPool.h"
#include "platform/dicom/CheckedDicomFile.h"
#include "platform/dicom/DicomValues.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "volume/WorkerThreadDicomRead.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmjpeg/djrplol.h>
#include <dcmtk/dcmjpeg/djrploss.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace {

using vx::dicom::GetNumber;
using vx::dicom::GetUint16;

const DcmTagKey kTagHeaderChecksum(0x0009, 0x0100);
constexpr char kAxialOrientation[] = "1.000000\\0.000000\\0.000000\\0.000000\\1.000000\\0.000000";
// The lossy forms hold value + kLossyOffset in 12 bits.
constexpr int kLossyOffset = 1000;
constexpr int kLossyMaxSample = 4095;
// Split frames lie below this position, one slice thickness apart.
constexpr double kSplitTopPosition = 100.0;

// The reader's compression kinds.
constexpr int kKindNative = 0;
constexpr int kKindLossless = 1;
constexpr int kKindLossy = 2;

// The chosen form.
struct TargetForm {
    int kind = kKindNative;
    E_TransferSyntax xfer = EXS_LittleEndianExplicit;
    DJ_RPLossless lossless{1, 0};
    DJ_RPLossy lossy{25};
    QString derivation;
    // The derivation in the study's character repertoire.
    QByteArray derivationText;

    const DcmRepresentationParameter* Parameter() const
    {
        if (kind == kKindLossless)
            return &lossless;
        if (kind == kKindLossy)
            return &lossy;
        return nullptr;
    }
};

QByteArray Path8(const QString& path)
{
    return QFile::encodeName(path);
}

// A file loaded whole: nothing of it is read from its file any more, so the file may be replaced. Only a regular file
// is read, never through a link, never waiting on a pipe.
bool LoadWhole(const QString& path, vx::dicom::CheckedDicomFile& file, QString& why)
{
    if (file.Load(path, DCM_MaxReadLength) != vx::dicom::CheckedDicomFile::Result::Loaded) {
        why = file.LastResult() == vx::dicom::CheckedDicomFile::Result::NotRegular
                  ? QStringLiteral("no regular file")
                  : QStringLiteral("does not load: ") + file.Reason();
        return false;
    }
    const OFCondition loaded = file.loadAllDataIntoMemory();
    if (loaded.bad()) {
        why = QStringLiteral("does not load: ") + QString::fromLatin1(loaded.text());
        return false;
    }
    return true;
}

// Saves under a temporary name beside `path` and renames it over `path` once complete.
bool SaveReplacing(DcmFileFormat& file, const QString& path, E_TransferSyntax xfer, QString& why, bool* full = nullptr)
{
    const QByteArray target = Path8(path);
    const QByteArray temporary = target + ".part";
    std::remove(temporary.constData());
    if (g_pfnExportSaveForTest) {
        // Files are saved on several threads: the tests' hook sees one save at a time.
        static std::mutex hookLock;
        const std::lock_guard<std::mutex> guard(hookLock);
        if (!g_pfnExportSaveForTest(path)) {
            why = QStringLiteral("cannot be written");
            if (full)
                *full = true;
            return false;
        }
    }
    errno = 0;
    const OFCondition saved = file.saveFile(OFFilename(temporary.constData()), xfer, EET_ExplicitLength,
                                            EGL_recalcGL, EPD_withoutPadding);
    if (saved.bad()) {
        if (full)
            *full = IsDiskFullError(errno);
        std::remove(temporary.constData());
        why = QStringLiteral("cannot be written: ") + QString::fromLatin1(saved.text());
        return false;
    }
    // The new file's blocks go to the disk before it replaces the old one (the file system does so at the rename, with
    // the folder held): started here, on the converting thread.
    if (const int fd = ::open(temporary.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK); fd >= 0) {
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        ::close(fd);
    }
    if (std::rename(temporary.constData(), target.constData()) != 0) {
        std::remove(temporary.constData());
        why = QStringLiteral("cannot be renamed into place");
        return false;
    }
    return true;
}

bool PutText(DcmDataset* ds, const DcmTagKey& key, const QByteArray& value)
{
    return ds->putAndInsertString(key, value.constData()).good();
}

// The window values of the Preview, replacing what the file held. A width below 1 is no window (a Preview that never
// showed the study): the file keeps its own values.
// The enhanced form holds the window in its Frame VOI LUT functional group: the shared one then gets it, and no frame
// keeps a window of its own.
bool StampWindow(DcmDataset* ds, const ExportConversionInputs& in)
{
    if (in.windowWidth < 1)
        return true;
    DcmItem* target = ds;
    if (IsEnhancedCt(*ds)) {
        DcmItem* shared = nullptr;
        if (ds->findOrCreateSequenceItem(DCM_SharedFunctionalGroupsSequence, shared, 0).bad() || !shared
            || shared->findOrCreateSequenceItem(DCM_FrameVOILUTSequence, target, 0).bad() || !target)
            return false;
        DcmSequenceOfItems* perFrame = nullptr;
        if (ds->findAndGetSequence(DCM_PerFrameFunctionalGroupsSequence, perFrame).good() && perFrame) {
            for (unsigned long f = 0; f < perFrame->card(); ++f)
                perFrame->getItem(f)->findAndDeleteElement(DCM_FrameVOILUTSequence);
        }
    }
    target->findAndDeleteElement(DCM_WindowCenterWidthExplanation);
    return target->putAndInsertString(DCM_WindowCenter, QByteArray::number(in.windowCentre).constData()).good()
           && target->putAndInsertString(DCM_WindowWidth, QByteArray::number(in.windowWidth).constData()).good();
}

bool PutDerivation(DcmDataset* ds, const TargetForm& form)
{
    return PutText(ds, DCM_DerivationDescription, form.derivationText);
}

// The program's value of a stored sample: the sample plus the file's intercept, in 16 bits.
inline std::int16_t ProgramValue(std::uint16_t stored, int intercept)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(stored + static_cast<unsigned>(intercept)));
}

inline std::uint16_t LossySample(std::int16_t value)
{
    return static_cast<std::uint16_t>(std::clamp(value + kLossyOffset, 0, kLossyMaxSample));
}

// The file's intercept as the reader takes it: its integer part, 0 when absent.
int InterceptOf(DcmDataset* ds)
{
    double value = 0.0;
    if (GetNumber(ds, DCM_RescaleIntercept, value) && std::isfinite(value))
        return static_cast<int>(std::clamp(std::trunc(value), -32768.0, 32767.0));
    return 0;
}

bool SetSampleForm(DcmDataset* ds, bool lossy)
{
    // Values that described the old samples.
    for (const DcmTagKey& key : {DCM_SmallestImagePixelValue, DCM_LargestImagePixelValue, DCM_PixelPaddingValue})
        ds->findAndDeleteElement(key);
    return ds->putAndInsertUint16(DCM_BitsAllocated, 16).good()
           && ds->putAndInsertUint16(DCM_BitsStored, lossy ? 12 : 16).good()
           && ds->putAndInsertUint16(DCM_HighBit, lossy ? 11 : 15).good()
           && ds->putAndInsertUint16(DCM_PixelRepresentation, lossy ? 0 : 1).good()
           && PutText(ds, DCM_RescaleIntercept, lossy ? QByteArray::number(-kLossyOffset) : QByteArray("0"))
           && PutText(ds, DCM_RescaleSlope, "1");
}

// A native data set's samples, all frames, turned into the lossy form.
bool ToLossySamples(DcmDataset* ds, QString& why)
{
    int bits = 0;
    if (!GetUint16(ds, DCM_BitsAllocated, bits) || bits != 16) {
        why = QStringLiteral("holds no 16-bit samples");
        return false;
    }
    int stored = 0, representation = 0;
    GetUint16(ds, DCM_BitsStored, stored);
    GetUint16(ds, DCM_PixelRepresentation, representation);
    double slope = 1.0;
    // Files already in the lossy form keep their samples.
    if (stored == 12 && representation == 0 && InterceptOf(ds) == -kLossyOffset
        && (!GetNumber(ds, DCM_RescaleSlope, slope) || slope == 1.0))
        return true;
    DcmElement* element = nullptr;
    Uint16* samples = nullptr;
    if (ds->findAndGetElement(DCM_PixelData, element).bad() || !element || element->getUint16Array(samples).bad()
        || !samples) {
        why = QStringLiteral("has no samples");
        return false;
    }
    const int intercept = InterceptOf(ds);
    const unsigned long count = element->getLength() / 2;
    for (unsigned long i = 0; i < count; ++i)
        samples[i] = LossySample(ProgramValue(samples[i], intercept));
    if (!SetSampleForm(ds, true)) {
        why = QStringLiteral("its sample description cannot be changed");
        return false;
    }
    // Only the changed samples remain.
    static_cast<DcmPixelData*>(element)->removeAllButCurrentRepresentations();
    return true;
}

// Changes the data set's representation to the form; false (with `representation` set when the toolkit refused the
// change) when it cannot.
bool Recode(DcmDataset* ds, const TargetForm& form, bool& representation, QString& why)
{
    representation = false;
    if (form.kind == kKindLossy) {
        if (ds->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad()) {
            representation = true;
            why = QStringLiteral("cannot be decoded");
            return false;
        }
        if (!ToLossySamples(ds, why))
            return false;
    }
    if (ds->chooseRepresentation(form.xfer, form.Parameter()).bad() || !ds->canWriteXfer(form.xfer)) {
        representation = true;
        why = QStringLiteral("cannot be coded in the chosen transfer syntax");
        return false;
    }
    return true;
}

// The standard form, then the header checksum for the syntax the file is saved in; the pixel data are made to hold
// that syntax's representation only.
bool FinishFile(DcmDataset* ds, const ExportConversionInputs& in, const QString& pixelChange, E_TransferSyntax xfer,
                const DcmRepresentationParameter* parameter, QString& why)
{
    StandardFormInputs form;
    form.versionText = in.versionText;
    form.pixelChange = pixelChange;
    if (!ds->tagExists(kTagHeaderChecksum) && ds->putAndInsertString(DcmTag(kTagHeaderChecksum, EVR_LO), "0").bad()) {
        why = QStringLiteral("the header checksum cannot be added");
        return false;
    }
    if (ApplyStandardForm(*ds, form) != 0) {
        why = QStringLiteral("the standard form cannot be made");
        return false;
    }
    DcmElement* element = nullptr;
    if (ds->findAndGetElement(DCM_PixelData, element).good() && element && element->ident() == EVR_PixelData) {
        auto* pixels = static_cast<DcmPixelData*>(element);
        // A form that changed the samples of a coded file (the panoramic shift) left them native: the file's syntax is
        // coded again from them, and the old coded samples go.
        const bool changedNatively = DcmXfer(xfer).isEncapsulated() && !DcmXfer(ds->getCurrentXfer()).isEncapsulated();
        if (changedNatively || !ds->canWriteXfer(xfer)) {
            pixels->removeAllButCurrentRepresentations();
            if (ds->chooseRepresentation(xfer, parameter).bad() || !ds->canWriteXfer(xfer)) {
                why = QStringLiteral("cannot be coded in its transfer syntax");
                return false;
            }
        }
    }
    const QByteArray uid = DcmXfer(xfer).getXferID();
    DcmElement* checksum = nullptr;
    if (ds->findAndGetElement(kTagHeaderChecksum, checksum).bad() || !checksum
        || checksum->putString(FormatHeaderChecksum(ComputeHeaderChecksum(*ds, uid)).constData()).bad()) {
        why = QStringLiteral("the header checksum cannot be written");
        return false;
    }
    return true;
}

std::int64_t FreeMemoryBytes()
{
    if (g_nExportFreeMemoryForTest >= 0)
        return g_nExportFreeMemoryForTest;
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::int64_t value = 0;
    std::string unit;
    while (meminfo >> key >> value) {
        std::getline(meminfo, unit);
        if (key == "MemAvailable:")
            return value * 1024;
    }
    return std::numeric_limits<std::int64_t>::max();
}

// Whether the decoded samples the data set's header claims fit in the free memory (a hostile header cannot make the
// toolkit allocate what is not there).
bool DecodedFitsInMemory(DcmDataset* ds, std::int64_t freeBytes)
{
    int rows = 0, columns = 0, bits = 16, samples = 1;
    GetUint16(ds, DCM_Rows, rows);
    GetUint16(ds, DCM_Columns, columns);
    GetUint16(ds, DCM_BitsAllocated, bits);
    GetUint16(ds, DCM_SamplesPerPixel, samples);
    std::int64_t frames = 1;
    vx::dicom::GetInteger(ds, DCM_NumberOfFrames, frames);
    frames = std::clamp<std::int64_t>(frames, 1, std::numeric_limits<std::int32_t>::max());
    const std::int64_t bytesPerSample = std::max(1, (bits + 7) / 8) * std::max(1, samples);
    return VolumeByteCount(rows, columns, frames) / 2 * bytesPerSample <= freeBytes;
}

bool IsPanoramic(const QString& path)
{
    const QString name = QFileInfo(path).fileName().toLower();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && name.left(dot) == QStringLiteral("pan") && name.mid(dot).startsWith(QStringLiteral(".dcm"));
}

// The name of split frame k (from 0): the file's path less a final ".dcm" in any case, "_", four digits, ".dcm".
QString FrameFileName(const QString& path, int k)
{
    QString base = path;
    if (base.endsWith(QStringLiteral(".dcm"), Qt::CaseInsensitive))
        base.chop(4);
    return vx::Format(u"%s_%04ld.dcm", base, static_cast<long>(k + 1));
}

void RemoveCaseInsensitive(const QString& folder, const QString& name)
{
    const QDir dir(folder);
    for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            QFile::remove(dir.filePath(entry));
    }
}

class Conversion {
public:
    Conversion(const ExportConversionInputs& in, ExportConversionResult& result) : m_in(in), m_result(result)
    {
        if (!in.compressed) {
            m_form.kind = kKindNative;
            m_form.xfer = EXS_LittleEndianExplicit;
        } else if (!in.useLossy) {
            m_form.kind = kKindLossless;
            m_form.xfer = EXS_JPEGProcess14SV1;
        } else {
            m_form.kind = kKindLossy;
            m_form.xfer = EXS_JPEGProcess2_4;
        }
        m_form.lossy = DJ_RPLossy(in.lossyQuality);
        m_form.derivation = ExportDerivationText(in.compressed, in.useLossy, in.lossyQuality);
        m_form.derivationText =
            in.repertoire ? in.repertoire->Encode(m_form.derivation) : m_form.derivation.toLatin1();
    }

    void Run();

private:
    void Fail(const QString& where, const QString& why)
    {
        m_result.failures.append(QDir::toNativeSeparators(where) + QStringLiteral(": ") + why);
        LogError(u"Export conversion: %s %s", where, why);
    }
    void DiskFull(const QString& path)
    {
        if (!m_result.destinationFull)
            m_result.fullFile = path;
        m_result.destinationFull = true;
    }
    // What converting one file gave, taken into the result by Take.
    struct FileOutcome {
        QString failure;   // empty: saved
        bool memoryShort = false;
        bool compressionError = false;
        bool full = false;
    };
    // One file in one save: re-coded when asked, stamped when asked, in the standard form. Reads only the
    // conversion's settings, so that files can be converted on several threads; `freeMemory` is the share of the
    // free memory its decoding may take.
    FileOutcome ConvertOne(const QString& path, bool recode, bool stamp, std::int64_t freeMemory) const;
    bool Take(const QString& path, bool recode, const FileOutcome& outcome);
    bool ConvertFile(const QString& path, bool recode, bool stamp)
    {
        return Take(path, recode, ConvertOne(path, recode, stamp, FreeMemoryBytes()));
    }
    // Each file on its own, the files shared among the worker pool's threads; the result lists them in order.
    void ConvertFiles(const QStringList& files, bool recode, bool stamp);
    void Merge(const QStringList& ordered, bool recode);
    void Split(const QString& path, int frames, int rows, int columns, double thickness, bool recode);

    const ExportConversionInputs& m_in;
    ExportConversionResult& m_result;
    TargetForm m_form;
    CWorkerThreadDicomRead m_reader;
};

Conversion::FileOutcome Conversion::ConvertOne(const QString& path, bool recode, bool stamp,
                                               std::int64_t freeMemory) const
{
    FileOutcome out;
    vx::dicom::CheckedDicomFile file;
    if (!LoadWhole(path, file, out.failure))
        return out;
    DcmDataset* ds = file.getDataset();
    const E_TransferSyntax original = ds->getOriginalXfer();
    if ((recode || DcmXfer(original).isEncapsulated()) && !DecodedFitsInMemory(ds, freeMemory)) {
        out.memoryShort = true;
        out.failure = QStringLiteral("too little free memory to decode it");
        return out;
    }
    E_TransferSyntax xfer = original;
    const DcmRepresentationParameter* parameter = nullptr;
    if (xfer == EXS_JPEGProcess14SV1)
        parameter = &m_form.lossless;
    else if (xfer == EXS_JPEGProcess2_4)
        parameter = &m_form.lossy;
    QString pixelChange;
    if (recode) {
        bool representation = false;
        if (!Recode(ds, m_form, representation, out.failure)) {
            out.compressionError = representation;
            return out;
        }
        if (!PutDerivation(ds, m_form)) {
            out.failure = QStringLiteral("the derivation text cannot be written");
            return out;
        }
        xfer = m_form.xfer;
        parameter = m_form.Parameter();
        if (m_form.kind == kKindLossy && original != EXS_JPEGProcess2_4)
            pixelChange = QStringLiteral("lossy");
    }
    if (stamp && !StampWindow(ds, m_in)) {
        out.failure = QStringLiteral("the window values cannot be written");
        return out;
    }
    QString why;
    if (!FinishFile(ds, m_in, pixelChange, xfer, parameter, why) || !SaveReplacing(file, path, xfer, why, &out.full))
        out.failure = why.isEmpty() ? QStringLiteral("cannot be written") : why;
    return out;
}

bool Conversion::Take(const QString& path, bool recode, const FileOutcome& outcome)
{
    m_result.memoryShort = m_result.memoryShort || outcome.memoryShort;
    m_result.compressionError = m_result.compressionError || outcome.compressionError;
    if (!outcome.failure.isEmpty()) {
        if (outcome.full)
            DiskFull(path);
        Fail(path, outcome.failure);
        return false;
    }
    ++m_result.savedFiles;
    if (recode)
        ++m_result.recodedFiles;
    return true;
}

void Conversion::ConvertFiles(const QStringList& files, bool recode, bool stamp)
{
    vx::WorkerPool& pool = vx::WorkerPool::Shared();
    const int threads = std::clamp(static_cast<int>(files.size()), 1,
                                   g_nExportThreadsForTest > 0 ? g_nExportThreadsForTest : pool.Threads());
    // Files decoded at the same time share the free memory.
    const std::int64_t freeMemory = FreeMemoryBytes() / threads;
    std::vector<FileOutcome> outcomes(static_cast<std::size_t>(files.size()));
    pool.ForEach(static_cast<int>(files.size()), threads, [&](int i, int) {
        outcomes[static_cast<std::size_t>(i)] = ConvertOne(files[i], recode, stamp, freeMemory);
    });
    for (qsizetype i = 0; i < files.size(); ++i)
        Take(files[i], recode, outcomes[static_cast<std::size_t>(i)]);
}

void Conversion::Merge(const QStringList& ordered, bool recode)
{
    const int before = m_result.failures.size();
    // The first file carries the window values into the merged file, whose header it gives (the others give their
    // samples and positions only). Files to re-code are shared among the worker pool's threads.
    if (recode)
        ConvertFiles(ordered, true, true);
    else
        ConvertFile(ordered.first(), false, true);
    const QString first = ordered.first();
    if (m_result.failures.size() != before) {
        m_result.mergeFailed = true;
        m_result.mergeFailure = QStringLiteral("a file could not be converted");
        m_result.files = ordered;
        return;
    }
    StandardFormInputs form;
    form.versionText = m_in.versionText;
    const QString hold = first + QStringLiteral("Hold");
    QFile::remove(hold);
    QString why;
    if (g_pfnExportSaveForTest && !g_pfnExportSaveForTest(first)) {
        DiskFull(first);
        why = QStringLiteral("the multi-frame file cannot be written");
    } else if (errno = 0; WriteMultiFrameFile(ordered, hold, m_in.compressed, &form) != 0) {
        if (IsDiskFullError(errno))
            DiskFull(first);
        why = QStringLiteral("the multi-frame file cannot be written");
    } else if (std::rename(Path8(hold).constData(), Path8(first).constData()) != 0) {
        QFile::remove(hold);
        why = QStringLiteral("the multi-frame file cannot be renamed into place");
    }
    if (!why.isEmpty()) {
        m_result.mergeFailed = true;
        m_result.mergeFailure = why;
        m_result.files = ordered;
        Fail(first, why);
        return;
    }
    for (int k = 1; k < ordered.size(); ++k) {
        if (!QFile::remove(ordered[k]))
            Fail(ordered[k], QStringLiteral("merged, but cannot be deleted"));
    }
    ++m_result.savedFiles;
    m_result.merged = true;
    m_result.files = {first};
    if (!m_in.fromDicomExport)
        UpdateStudyStatusFile(first, nullptr);
}

void Conversion::Split(const QString& path, int frames, int rows, int columns, double thickness, bool recode)
{
    const std::int64_t needed = VolumeByteCount(rows, columns, frames);
    if (needed <= 0 || needed > FreeMemoryBytes()) {
        m_result.memoryShort = true;
        Fail(path, QStringLiteral("not split: too little free memory"));
        return;
    }
    vx::dicom::CheckedDicomFile source;
    QString why;
    if (!LoadWhole(path, source, why)) {
        Fail(path, QStringLiteral("not split: ") + why);
        return;
    }
    DcmDataset* sourceSet = source.getDataset();
    QByteArray sopClass;
    vx::dicom::GetValue(sourceSet, DCM_SOPClassUID, sopClass);
    // The program's merge writes the enhanced form; the maker's multi-frame files are CT images.
    const bool enhanced = IsEnhancedCt(*sourceSet);
    if (sopClass != UID_CTImageStorage && !enhanced) {
        Fail(path, QStringLiteral("not split: no multi-frame CT image"));
        return;
    }
    const bool lossy = m_form.kind == kKindLossy;

    // The frames' common header: the multi-frame file's, without its samples.
    DcmElement* pixelData = sourceSet->remove(DCM_PixelData);
    DcmFileFormat header(source);
    if (!pixelData || sourceSet->insert(pixelData).bad()) {
        delete pixelData;
        Fail(path, QStringLiteral("not split: no pixel data"));
        return;
    }
    DcmDataset* headerSet = header.getDataset();
    // What described the frames as a whole (Pixel Spacing alone gives the pixels' shape in a single-frame image).
    for (const DcmTagKey& key : {DCM_PixelAspectRatio, DCM_FrameTime, DCM_FrameTimeVector, DCM_FrameIncrementPointer,
                                 DCM_FrameDelay, DCM_ActualFrameDuration})
        headerSet->findAndDeleteElement(key);
    bool ok = true;
    if (enhanced) {
        // The functional groups leave the common header; each frame takes its own values from the source. A
        // single-frame CT image has no Number of Frames.
        for (const DcmTagKey& key :
             {DCM_SharedFunctionalGroupsSequence, DCM_PerFrameFunctionalGroupsSequence, DCM_NumberOfFrames})
            headerSet->findAndDeleteElement(key);
    } else {
        ok = PutText(headerSet, DCM_NumberOfFrames, "1")
             && PutText(headerSet, DCM_ImageOrientationPatient, kAxialOrientation);
    }
    if (!ok) {
        Fail(path, QStringLiteral("not split: the frames' header cannot be made"));
        return;
    }

    const std::size_t samples = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
    std::vector<short> frame(samples);
    std::vector<StudyFileEntry> entries;
    QStringList written;
    const auto undo = [&] {
        for (const QString& f : written)
            QFile::remove(f);
    };
    for (int k = 0; k < frames; ++k) {
        const QString name = FrameFileName(path, k);
        DcmFileFormat file(header);
        DcmDataset* ds = file.getDataset();
        // A maker's frame lies one slice thickness below the one before, axial; a frame of the enhanced form where
        // its functional groups place it.
        double z = kSplitTopPosition - k * thickness;
        if (enhanced) {
            if (!MakeSingleFrameCt(*sourceSet, k, *ds)) {
                Fail(path, vx::Format(u"not split: frame %ld has no position or orientation", static_cast<long>(k + 1)));
                undo();
                return;
            }
            GetNumber(ds, DCM_ImagePositionPatient, z, 2);
            ok = true;
        } else {
            ok = PutText(ds, DCM_ImagePositionPatient,
                         vx::Format(u"%s%f", QStringLiteral("0.0\\0.0\\"), z).toLatin1());
        }
        const int intercept = InterceptOf(enhanced ? ds : sourceSet);
        const UINT fetched = m_reader.FetchFrame(sourceSet, k, rows, columns, frame.data());
        if (fetched != 0) {
            Fail(path, vx::Format(u"not split: frame %ld cannot be decoded", static_cast<long>(k + 1)));
            undo();
            return;
        }
        std::vector<Uint16> out(samples);
        for (std::size_t i = 0; i < samples; ++i) {
            const std::int16_t value = ProgramValue(static_cast<std::uint16_t>(frame[i]), intercept);
            out[i] = lossy ? LossySample(value) : static_cast<std::uint16_t>(value);
        }
        ok = ok && SetSampleForm(ds, lossy) && StampWindow(ds, m_in)
             && PutText(ds, DCM_InstanceNumber, QByteArray::number(k + 1))
             && ds->putAndInsertUint16Array(DCM_PixelData, out.data(), static_cast<unsigned long>(samples)).good();
        bool representation = false;
        if (ok && m_form.kind != kKindNative
            && (ds->chooseRepresentation(m_form.xfer, m_form.Parameter()).bad() || !ds->canWriteXfer(m_form.xfer))) {
            representation = true;
            ok = false;
        }
        // After the coding, which leaves a description of its own.
        ok = ok && (!recode || PutDerivation(ds, m_form));
        if (!ok) {
            m_result.compressionError = m_result.compressionError || representation;
            Fail(name, QStringLiteral("the frame file cannot be made"));
            undo();
            return;
        }
        bool full = false;
        if (!FinishFile(ds, m_in, vx::Format(u"frame %ld", static_cast<long>(k + 1)), m_form.xfer,
                        m_form.Parameter(), why)
            || !SaveReplacing(file, name, m_form.xfer, why, &full)) {
            if (full)
                DiskFull(name);
            Fail(name, why);
            undo();
            return;
        }
        written.append(name);
        entries.push_back({name, z});
    }
    if (!QFile::remove(path))
        Fail(path, QStringLiteral("split, but cannot be deleted"));
    m_result.savedFiles += frames;
    m_result.split = true;
    m_result.files = written;
    if (!m_in.fromDicomExport)
        UpdateStudyStatusFile(QString(), &entries);
}

void Conversion::Run()
{
    const QString folder = m_in.studyFolder;
    CStudyInfo info;
    m_reader.m_bFillAppSliceTable = false;
    m_reader.m_bShowLoadPreview = false;
    m_reader.m_szStudyFolder = folder;
    m_reader.LoadDICOMHeaders(&info, false, false);
    // The reader's cache would list the files as they were.
    const QString quickDir = folder + QStringLiteral("/QuickDir7.bin");
    if (m_in.fromDicomExport)
        QFile::remove(quickDir);

    const int slices = m_reader.m_nSliceCount;
    QStringList files;
    if (m_reader.m_paFiles)
        files = *m_reader.m_paFiles;
    if (files.isEmpty()) {
        // A panoramic image is no study for the reader: it still gets the standard form.
        QStringList listed;
        CWorkerThreadDicomRead::ListDICOMFiles(folder, false, listed);
        if (listed.size() == 1 && IsPanoramic(listed.first())) {
            m_result.panoramic = true;
            if (ConvertFile(listed.first(), false, false))
                m_result.files = listed;
        }
        RemoveCaseInsensitive(folder, QStringLiteral("Quickdir.bin"));
        return;
    }
    if (IsPanoramic(files.first())) {
        m_result.panoramic = true;
        m_result.files = files.mid(0, 1);
        ConvertFile(files.first(), false, false);
        RemoveCaseInsensitive(folder, QStringLiteral("Quickdir.bin"));
        return;
    }

    const bool multiFrame = m_reader.m_bMultiFrame;
    const bool reshape = slices >= 1 && m_in.singleFile != multiFrame;
    const bool recode = slices >= 1 && m_reader.m_nCompression != m_form.kind;

    if (reshape && m_in.singleFile) {
        QStringList ordered;
        for (int k = 0; k < slices; ++k) {
            const int index = m_reader.m_pSliceOrder[k].nIndex;
            if (index >= 0 && index < files.size())
                ordered.append(files[index]);
        }
        if (ordered.size() != slices) {
            m_result.mergeFailed = true;
            m_result.mergeFailure = QStringLiteral("the slice table does not match the files");
            Fail(folder, m_result.mergeFailure);
            return;
        }
        Merge(ordered, recode);
    } else if (reshape) {
        Split(files.first(), slices, m_reader.m_nRows, m_reader.m_nColumns, m_reader.m_dSliceThickness, recode);
        if (!m_result.split) {
            // The multi-frame file stays: it still takes the chosen syntax and the window values.
            if (ConvertFile(files.first(), recode, true))
                m_result.files = files.mid(0, 1);
        }
    } else {
        const QStringList todo = multiFrame ? files.mid(0, 1) : files;
        ConvertFiles(todo, recode, true);
        m_result.files = todo;
    }
    if (m_result.merged || m_result.split)
        QFile::remove(quickDir);
    RemoveCaseInsensitive(folder, QStringLiteral("Quickdir.bin"));
}

} // namespace

QString ExportDerivationText(bool compressed, bool useLossy, int lossyQuality)
{
    if (!compressed)
        return vx::res::LoadString(IDS_DERIVATION_UNCOMPRESSED);
    if (!useLossy)
        return vx::res::LoadString(IDS_DERIVATION_LOSSLESS);
    return vx::Format(vx::res::LoadString(IDS_DERIVATION_LOSSY), static_cast<long>(lossyQuality)).left(127);
}

bool GiveFileStandardForm(const QString& path, const StandardFormInputs& form, QString& why)
{
    vx::dicom::CheckedDicomFile file;
    if (!LoadWhole(path, file, why))
        return false;
    DcmDataset* ds = file.getDataset();
    const E_TransferSyntax xfer = ds->getOriginalXfer();
    if (ApplyStandardForm(*ds, form) != 0) {
        why = QStringLiteral("the standard form cannot be made");
        return false;
    }
    return SaveReplacing(file, path, xfer, why);
}

QStringList ExportConversionFileNames(const QString& studyFolder)
{
    QStringList files;
    CWorkerThreadDicomRead::ListDICOMFiles(studyFolder, false, files);
    for (QString& file : files)
        file = QFileInfo(file).fileName();
    return files;
}

ExportConversionResult ConvertExportedStudy(const ExportConversionInputs& inputs)
{
    ExportConversionResult result;
    try {
        Conversion conversion(inputs, result);
        conversion.Run();
    } catch (const std::bad_alloc&) {
        result.memoryShort = true;
        result.failures.append(QDir::toNativeSeparators(inputs.studyFolder) + QStringLiteral(": too little memory"));
    } catch (const std::exception& e) {
        result.failures.append(QDir::toNativeSeparators(inputs.studyFolder) + QStringLiteral(": ")
                               + QString::fromLocal8Bit(e.what()));
    }
    return result;
}

std::vector<ExportConversionMessage> ExportConversionMessages(const ExportConversionResult& result,
                                                              const QString& studyFolder)
{
    std::vector<ExportConversionMessage> messages;
    // A full disk is the reason of every failure that follows it: said once (as the reason of a failed merge).
    if (result.destinationFull && !result.mergeFailed)
        return {DestinationFullMessage(studyFolder, result.failures.size(), result.fullFile)};
    if (result.compressionError)
        messages.push_back({vx::res::LoadString(IDS_COMPRESSION_CHANGE_ERROR), IDS_COMPRESSION_ERROR_CAPTION});
    if (result.memoryShort)
        messages.push_back({vx::res::LoadString(IDS_CANNOT_ALLOCATE_DATASET), IDS_ERROR_CAPTION});
    if (result.mergeFailed) {
        messages.push_back({vx::res::LoadString(IDS_MERGE_CREATION_ERROR) + QStringLiteral("\n")
                                + QDir::toNativeSeparators(studyFolder) + QStringLiteral("\n")
                                + (result.destinationFull
                                       ? DestinationFullMessage(studyFolder, result.failures.size(), result.fullFile).text
                                       : result.mergeFailure),
                            IDS_ERROR_CAPTION});
    }
    // Whatever else failed: the files and reasons, so that no failure passes for success.
    if (messages.empty() && !result.failures.isEmpty()) {
        messages.push_back({vx::res::LoadString(IDS_ERROR_SAVING_DICOM) + QStringLiteral("\n")
                                + result.failures.join(QStringLiteral("\n")),
                            IDS_CORE_ERROR_CAPTION});
    }
    return messages;
}

bool IsDiskFullError(int error)
{
    return error == ENOSPC || error == EDQUOT;
}

ExportConversionMessage DestinationFullMessage(const QString& destination, qsizetype failed, const QString& firstFile)
{
    return {vx::Format(vx::res::LoadString(IDS_EXPORT_DESTINATION_FULL), QDir::toNativeSeparators(destination),
                       static_cast<long>(std::max<qsizetype>(failed, 1)), QDir::toNativeSeparators(firstFile)),
            IDS_ERROR_CAPTION};
}
