/*
 * Saves a CT reconstruction as one file of tagged chunks: a file chunk, a patient header block, a
 * frame description and one JPEG chunk per slice. Save drives everything: it resets the state,
 * builds the header in memory, opens a ".part" file, runs the chunk writers in order, lets Finish
 * patch the length and compression ratio into bytes already written, and then gives the file its
 * final name. The chunk writers share one open file, the header buffer and the slice dimensions,
 * so they work only after BuildHeader and with the file open. Any failure or cancellation closes
 * and removes the ".part".
 */
#include "export/formats/XSTDWriter.h"

#include "core/DataPatient.h"
#include "core/DataReconCT.h"
#include "core/DataSystem.h"
#include "core/FrameCodec.h"
#include "core/KORLog.h"
#include "core/TextConvert.h"
#include "platform/Format.h"
#include "platform/SharedFolders.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kPartSuffix[] = ".part";
// Generated names end at "_9999": with the plain name that makes 10000 candidates before Save
// gives up.
constexpr int kMaxNameSuffix = 9999;
// A name part is cut so that two of them, the date, the suffix and ".xstd.part" stay within a file name's 255 bytes.
constexpr qsizetype kMaxNamePartBytes = 96;

// Stores one number at a byte offset. The copy goes through memcpy because many fields sit at odd
// offsets, such as h + 5 or h + 45, where a direct typed store would be misaligned. Callers name T
// explicitly, since T alone decides how many bytes are written: Put<std::int32_t> of 0x01020304
// gives 04 03 02 01. There is no bounds check; the caller keeps the field inside its buffer.
template <class T>
void Put(std::uint8_t* at, T value)
{
    static_assert(sizeof(T) <= 8);
    std::uint8_t raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    // Little-endian whatever the machine's order is.
    if constexpr (std::endian::native == std::endian::big)
        std::reverse(raw, raw + sizeof(T));
    std::memcpy(at, raw, sizeof(T));
}

// A narrow text in its field: cut at the width, zero-filled, not terminated when it fills the field.
void PutText(std::uint8_t* at, int width, const QByteArray& bytes)
{
    const int n = static_cast<int>(std::min<qsizetype>(bytes.size(), width));
    std::memcpy(at, bytes.constData(), static_cast<std::size_t>(n));
    std::memset(at + n, 0, static_cast<std::size_t>(width - n));
}

// The conversion comes before the cut, so the width counts bytes of a single-byte code page and no
// character is split.
void PutText(std::uint8_t* at, int width, const QString& text)
{
    PutText(at, width, WideToWindows1252(text));
}

// A text read as an integer the way the C run time does: leading blanks, a sign, the leading digits; 0 without
// digits; the int range's end when the number does not fit.
std::int32_t TextToInt(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' || text[i] == u'\r'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    // Stopping at INT_MAX + 1 keeps the next multiplication inside long long however many digits
    // follow, and still leaves room for the negative end: "-2147483648" and "-99999999999" both
    // give INT_MIN, while "99999999999" gives INT_MAX.
    long long value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        return static_cast<std::int32_t>(std::max(-value, static_cast<long long>(INT_MIN)));
    return static_cast<std::int32_t>(std::min(value, static_cast<long long>(INT_MAX)));
}

// Keeps the ASCII digits in their order and drops the rest, sign included: "CT-20.17" becomes
// "2017". A text without digits gives an empty string, which TextToInt turns into 0.
QString DigitsOnly(const QString& text)
{
    QString digits;
    for (QChar c : text)
        if (c >= u'0' && c <= u'9')
            digits += c;
    return digits;
}

// Adds one half and lets the cast cut toward zero: 2.4 gives 2, 2.5 gives 3. For negative values
// this isn't ordinary rounding: -2.6 becomes -2.1 and then -2.
std::int32_t RoundedExposure(double seconds)
{
    const double v = seconds + 0.5;
    // NaN and infinity become 0, and the clamp below holds large values in range, because
    // converting a double that does not fit an int is undefined.
    if (!std::isfinite(v))
        return 0;
    return static_cast<std::int32_t>(std::clamp(v, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

// One part of the file name built from patient data: no separators, control characters or characters that other
// systems refuse in names, no leading dot, and short enough for the whole name to stay a valid file name.
QString SafeNamePart(const QString& text)
{
    QString part = text;
    for (QChar& c : part) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || QStringView(u"/\\<>:\"|?*").contains(c))
            c = u'_';
    }
    // Every dot of a leading run is replaced, not just the first: "..a" becomes "__a". Dots
    // further inside stay.
    for (QChar& c : part) {
        if (c != u'.')
            break;
        c = u'_';
    }
    // The cut counts UTF-8 bytes, not characters. The longest generated name is then 96 + 2 + 96 +
    // 1 + 10 bytes for names, separators and date, 5 for "_9999" and 10 for ".xstd.part", 220 in
    // total.
    return ConvertUtf8ToWide(ConvertWideToUtf8Cut(part, kMaxNamePartBytes));
}

// lstat looks at the entry itself, so a link whose target is gone still counts as taken. An error
// other than "no such entry", for example a denied folder, counts as taken too: the name is used
// only when it is known to be free.
bool PathTaken(const QByteArray& path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 || errno != ENOENT;
}

// Gives the complete file its name without ever replacing a file of that name.
int RenameNoReplace(const QByteArray& from, const QByteArray& to)
{
    // Returns 0 or the errno. A plain rename would silently replace an existing file; this one
    // fails with EEXIST, on which Save moves to its next candidate name.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // Only these two codes mean that the exclusive rename itself is unsupported. Others, EEXIST
    // above all, go back to the caller as they are.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the exclusive rename: a hard link fails on an existing name as well.
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    ::unlink(from.constData());
    return 0;
}

} // namespace

void RotateSliceClockwise(const short* in, short* out, int rows, int columns)
{
    for (int r = 0; r < rows; ++r) {
        const short* line = in + static_cast<std::size_t>(r) * static_cast<std::size_t>(columns);
        for (int c = 0; c < columns; ++c)
            out[static_cast<std::size_t>(c) * static_cast<std::size_t>(rows) + static_cast<std::size_t>(rows - 1 - r)] =
                line[c];
    }
}

void ScaleSliceTo12Bit(const short* in, unsigned short* out, std::size_t count, int divisor)
{
    // In 32 bits: the sum of a sample from 31744 up and 1024 does not fit 16 bits and must not wrap to black.
    OffsetAndClamp12(in, out, count, divisor, 1024);
}

CXSTDWriter::CXSTDWriter() = default;

CXSTDWriter::~CXSTDWriter()
{
    Close();
}

// Ignores the result of fclose, so it suits only abandoned files; Save closes a finished file
// itself and checks it. Clearing the pointer makes repeated calls harmless.
void CXSTDWriter::Close()
{
    if (m_pFile) {
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
}

// One writer can save several times, so everything kept from the previous save is cleared before
// BuildHeader. The zero file length also makes GetCompressionPercent answer 100 until Finish has
// measured the file.
void CXSTDWriter::Reset()
{
    m_bHeaderValid = 0;
    m_ChunkHeader.fill(0);
    m_Header.fill(0);
    m_FrameRecord.fill(0);
    m_pObject = nullptr;
    m_nSlices = m_nRows = m_nColumns = 0;
    m_nFileLength = 0;
}

// Fills the header block at fixed byte offsets. Bytes that no line here sets stay 0 from the
// initial fill, so the gaps between fields are part of the layout. A missing patient or system is
// replaced by a default-constructed one, so the fields need no null checks.
void CXSTDWriter::BuildHeader(const CDataReconCT& object, const QString& outputFolder)
{
    const CDataPatient defaultPatient;
    const CDataSystem defaultSystem;
    const CDataPatient& patient = object.m_pPatient ? *object.m_pPatient : defaultPatient;
    const CDataSystem& system = object.m_pSystem ? *object.m_pSystem : defaultSystem;

    // Borrowed, not owned: WriteFrame reads the pixels through this pointer, so the object must
    // outlive the writing. The dimensions are copied here and used by all later steps.
    m_pObject = &object;
    m_nSlices = object.m_Frames.GetSize();
    m_nRows = object.m_Frames.m_nFrameHeight;
    m_nColumns = object.m_Frames.m_nFrameWidth;

    std::uint8_t* h = m_Header.data();
    m_Header.fill(0);
    std::memcpy(h, "XORAN", 5);
    // Placeholder for the file length, known only at the end; Finish overwrites it.
    Put<std::int32_t>(h + 5, 0);
    // The preview frames' count, height and width, as the object writes them to its private elements.
    Put<std::int32_t>(h + 9, object.m_PreviewFrames.GetSize());
    Put<std::int32_t>(h + 13, object.m_PreviewFrames.m_nFrameHeight);
    Put<std::int32_t>(h + 17, object.m_PreviewFrames.m_nFrameWidth);
    const std::int32_t exposure = RoundedExposure(object.m_dExposureTime);
    Put<std::int32_t>(h + 21, exposure);
    Put<std::int16_t>(h + 25, 4);
    const QString date = object.m_dtAcquisition.Format(QStringLiteral("%m/%d/%Y"));
    // The ten characters fill the field exactly, leaving no terminating zero, so a reader has to
    // go by the width.
    PutText(h + 27, 10, date);
    PutText(h + 37, 8, object.m_dtAcquisition.Format(QStringLiteral("%H:%M:%S")));
    Put<double>(h + 45, 332.0);
    Put<double>(h + 53, 692.0);
    Put<std::int32_t>(h + 65, m_nSlices);
    Put<std::int32_t>(h + 69, m_nRows);
    Put<std::int32_t>(h + 73, m_nColumns);
    Put<std::int32_t>(h + 77, m_nSlices);
    // Integer halves and the position after them: 512 rows give 256 here and 257 at offset 89.
    Put<std::int32_t>(h + 81, m_nRows / 2);
    Put<std::int32_t>(h + 85, m_nColumns / 2);
    Put<std::int32_t>(h + 89, m_nRows / 2 + 1);
    Put<std::int32_t>(h + 93, m_nColumns / 2 + 1);
    Put<std::int32_t>(h + 101, m_nSlices / 2);
    Put<double>(h + 105, object.m_dSliceThickness);
    Put<double>(h + 113, object.m_dPixelSpacing[0]);
    Put<double>(h + 121, object.m_dImagerPixelSpacing[0]);
    Put<double>(h + 129, object.m_dImagerPixelSpacing[0]);
    Put<double>(h + 161, 1.0);
    Put<std::int32_t>(h + 177, 4096);
    Put<std::int32_t>(h + 181, 4096);
    Put<double>(h + 185, object.m_dImagerPixelSpacing[0]);
    Put<std::int32_t>(h + 193, 5000);
    Put<std::int32_t>(h + 201, 0x7fff);
    Put<float>(h + 209, static_cast<float>(object.m_nTubeCurrent));
    Put<float>(h + 213, static_cast<float>(object.m_nKVP));
    Put<std::int16_t>(h + 233, 1020);
    // Second placeholder: Finish replaces it with the measured compression percentage.
    Put<float>(h + 235, 100.0f);
    Put<std::int16_t>(h + 1007, 47);
    Put<double>(h + 1009, 0.0174);
    h[1021] = 1;
    h[1022] = 1;
    PutText(h + 1024, 1024, object.m_strSeriesDescription);

    // The same digits are stored twice, as a number and as text. The number stops at INT_MAX for a
    // long ID, and the text keeps only the first six digits.
    const QString idDigits = DigitsOnly(object.m_strStudyID);
    Put<std::int32_t>(h + 2048, TextToInt(idDigits));
    QString given, middle, family;
    patient.m_PatientName.GetNames(given, middle, family);
    PutText(h + 2052, 100, vx::Format(u"%s, %s %s", family, given, date));
    PutText(h + 2152, 6, idDigits.left(6));
    PutText(h + 2208, 250, outputFolder);
    PutText(h + 2458, 25, system.m_strInstitutionName);
    PutText(h + 2483, 12, system.m_strCode1);
    PutText(h + 2495, 10, system.m_strSoftwareVersions);
    const std::int32_t serial = TextToInt(system.m_strDeviceSerialNumber);
    Put<std::int32_t>(h + 2505, serial);
    Put<std::int32_t>(h + 2509, serial);
    PutText(h + 2513, 12, system.m_strSoftwareVersions);
    Put<std::int32_t>(h + 2525, serial);
    // The object's window centre and width.
    Put<std::int32_t>(h + 2597, object.m_nWindowCenter);
    Put<std::int32_t>(h + 2601, object.m_nWindowWidth);
    Put<std::int32_t>(h + 2605, 32767);
    PutText(h + 2609, 32, object.m_strModelName);
    PutText(h + 2641, 30, system.m_strDeviceSerialNumber);

    Put<std::int32_t>(h + 3072, TextToInt(patient.m_strAccessionNumber));
    PutText(h + 3076, 35, given);
    PutText(h + 3111, 35, middle);
    PutText(h + 3146, 35, family);
    PutText(h + 3181, 10, patient.GetBirthDateText());
    PutText(h + 3191, 25, patient.m_strPatientID);
    PutText(h + 3216, 1, patient.m_strSex.left(1));
    QString refGiven, refMiddle, refFamily;
    patient.m_RefPhysicianName.GetNames(refGiven, refMiddle, refFamily);
    PutText(h + 3217, 40, refFamily + QStringLiteral(", ") + refGiven + QStringLiteral(", ") + refMiddle);
    PutText(h + 3257, 40, system.m_strUserName);
    Put<std::int32_t>(h + 3297, exposure);
    PutText(h + 3457, 25, patient.m_strAccessionNumber);

    // Set last, once every field is in place. WriteChunkHeader, WriteFrame and Finish refuse to
    // run while it is 0.
    m_bHeaderValid = 1;
}

// Writes the fixed-size header that precedes each chunk's data. `length` covers the header as well
// as the data, so callers add the header's size themselves.
int CXSTDWriter::WriteChunkHeader(const char tag[4], int index, int length, int field20, int field24)
{
    if (!m_bHeaderValid)
        return kXstdNoHeader;
    if (!m_pFile)
        return kXstdWriteFailed;
    // Offsets are stored as signed 32-bit numbers, so a chunk whose position + 65 would exceed
    // INT_MAX fails the save instead of storing a wrapped offset.
    const long position = std::ftell(m_pFile);
    if (position < 0 || position > INT_MAX - 65)
        return kXstdWriteFailed;
    std::uint8_t* c = m_ChunkHeader.data();
    // The buffer is reused for every chunk; clearing it keeps the bytes after the seven fields at
    // 0.
    m_ChunkHeader.fill(0);
    std::memcpy(c, tag, 4);
    Put<std::int32_t>(c + 4, index);
    Put<std::int32_t>(c + 8, length);
    Put<std::int32_t>(c + 12, kXstdChunkHeaderSize);
    Put<std::int32_t>(c + 16, static_cast<std::int32_t>(position + 65));
    Put<std::int32_t>(c + 20, field20);
    Put<std::int32_t>(c + 24, field24);
    return std::fwrite(c, 1, m_ChunkHeader.size(), m_pFile) == m_ChunkHeader.size() ? kXstdWritten : kXstdWriteFailed;
}

// The last field counts the chunks that follow: the patient chunk, the frame description and one
// per slice, so 100 slices give 102.
int CXSTDWriter::WriteFileChunk()
{
    // The length is the whole file's, patched by Finish.
    return WriteChunkHeader("XORN", 0, 0, 0, m_nSlices + 2);
}

// The header block goes out with its two placeholders; Finish later patches them in place at
// kXstdHeaderBlockOffset.
int CXSTDWriter::WritePatientChunk()
{
    const int result = WriteChunkHeader("PATI", 1, kXstdChunkHeaderSize + kXstdHeaderBlockSize, 0, 0);
    if (result != kXstdWritten)
        return result;
    return std::fwrite(m_Header.data(), 1, m_Header.size(), m_pFile) == m_Header.size() ? kXstdWritten
                                                                                        : kXstdWriteFailed;
}

int CXSTDWriter::WriteFrameDescriptionChunk()
{
    const int result = WriteChunkHeader("FDSC", 1, kXstdChunkHeaderSize + kXstdFrameDescriptionSize, 0, 0);
    if (result != kXstdWritten)
        return result;
    // If this allocation fails, the chunk header is already in the file. The error makes Save
    // remove the whole ".part", so no half chunk survives.
    std::vector<std::uint8_t> block;
    try {
        block.assign(kXstdFrameDescriptionSize, 0);
    } catch (const std::bad_alloc&) {
        return kXstdOutOfMemory;
    }
    Put<std::int32_t>(block.data(), 8196);
    Put<std::int32_t>(block.data() + 4, 17);
    Put<std::int32_t>(block.data() + 8, 2048);
    return std::fwrite(block.data(), 1, block.size(), m_pFile) == block.size() ? kXstdWritten : kXstdWriteFailed;
}

// Rotates, scales and compresses one slice in memory before anything is written, because the chunk
// header must state the compressed size. A slice that cannot be encoded therefore adds no bytes to
// the file. `sliceIndex` counts from 0, the index in the chunk from 1.
int CXSTDWriter::WriteFrame(int sliceIndex)
{
    if (!m_bHeaderValid || !m_pObject)
        return kXstdNoHeader;
    if (!m_pFile)
        return kXstdWriteFailed;
    const short* frame = m_pObject->m_Frames.GetFrame(sliceIndex);
    if (!frame || m_nRows <= 0 || m_nColumns <= 0)
        return kXstdEmptySlice;
    // Test hook: a returned kXstdOutOfMemory or kXstdEmptySlice forces that failure; other values
    // change nothing.
    const int fault = g_pfnXstdSliceFaultForTest ? g_pfnXstdSliceFaultForTest(sliceIndex) : 0;

    const std::size_t count = static_cast<std::size_t>(m_nRows) * static_cast<std::size_t>(m_nColumns);
    std::vector<short> rotated;
    std::vector<unsigned short> scaled;
    try {
        if (fault == kXstdOutOfMemory)
            throw std::bad_alloc();
        rotated.resize(count);
        scaled.resize(count);
    } catch (const std::bad_alloc&) {
        return kXstdOutOfMemory;
    }
    RotateSliceClockwise(frame, rotated.data(), m_nRows, m_nColumns);
    ScaleSliceTo12Bit(rotated.data(), scaled.data(), count, static_cast<int>(2.0));

    // After the quarter turn the slice has `columns` lines of `rows` samples: the image is rows wide.
    std::vector<unsigned char> jpeg;
    std::string message;
    const int n = fault == kXstdEmptySlice
                      ? 0
                      : EncodeJpeg12(scaled.data(), m_nRows, m_nColumns, kXstdJpegQuality, jpeg, &message);
    if (n == JPEG16_ERROR_MEMORY)
        return kXstdOutOfMemory;
    // The upper bound keeps n + kXstdFrameOverhead from overflowing the chunk's int length.
    if (n <= 0 || n > INT_MAX - kXstdFrameOverhead) {
        LogError(u"CXSTDWriter::WriteFrame, slice %d not compressed: %hs", sliceIndex, message.c_str());
        return kXstdEmptySlice;
    }
    const int result = WriteChunkHeader("FRAM", sliceIndex + 1, n + kXstdFrameOverhead, 1020, 0);
    if (result != kXstdWritten)
        return result;
    if (std::fwrite(m_FrameRecord.data(), 1, m_FrameRecord.size(), m_pFile) != m_FrameRecord.size()
        || std::fwrite(jpeg.data(), 1, jpeg.size(), m_pFile) != jpeg.size())
        return kXstdWriteFailed;
    return kXstdWritten;
}

// Completes the fields that depend on the final size. It must run after the last frame, while the
// file position is still at the end, since that position is taken as the file length.
int CXSTDWriter::Finish()
{
    if (!m_bHeaderValid)
        return kXstdNoHeader;
    if (!m_pFile)
        return kXstdWriteFailed;
    const long end = std::ftell(m_pFile);
    if (end < 0 || end > INT_MAX)
        return kXstdWriteFailed;
    // Has to be set before the next call, which computes the percentage from it.
    m_nFileLength = end;
    const float percent = GetCompressionPercent();
    Put<std::int32_t>(m_Header.data() + 5, static_cast<std::int32_t>(end));
    Put<float>(m_Header.data() + 235, percent);

    std::uint8_t length[4];
    std::uint8_t ratio[4];
    Put<std::int32_t>(length, static_cast<std::int32_t>(end));
    Put<float>(ratio, percent);
    // Byte 8 is the length field of the file chunk, which starts at offset 0; the other two places
    // lie in the patient header block. The flush hands the patches to the system, so that the
    // fsync in Save covers them.
    const bool ok = std::fseek(m_pFile, 8, SEEK_SET) == 0 && std::fwrite(length, 1, 4, m_pFile) == 4
                    && std::fseek(m_pFile, kXstdHeaderBlockOffset + 5, SEEK_SET) == 0
                    && std::fwrite(length, 1, 4, m_pFile) == 4
                    && std::fseek(m_pFile, kXstdHeaderBlockOffset + 235, SEEK_SET) == 0
                    && std::fwrite(ratio, 1, 4, m_pFile) == 4 && std::fseek(m_pFile, end, SEEK_SET) == 0
                    && std::fflush(m_pFile) == 0;
    return ok ? kXstdWritten : kXstdWriteFailed;
}

float CXSTDWriter::GetCompressionPercent() const
{
    // Size of the uncompressed slices at two bytes per sample. Starting with 2.0 makes the whole
    // product a double, so large studies do not overflow int. An object without slices gives 0
    // here and the answer 100.
    const double raw = 2.0 * m_nRows * m_nColumns * m_nSlices;
    if (!m_bHeaderValid || m_nFileLength == 0 || raw <= 0.0)
        return 100.0f;
    // Subtracts what is not JPEG data: the part before the first frame and a fixed overhead per
    // frame. If 5,242,880 bytes remain for 100 slices of 512 x 512, the result is 10 percent.
    const double jpegBytes =
        static_cast<double>(m_nFileLength) - static_cast<double>(m_nSlices) * kXstdFrameOverhead - kXstdFirstFrameOffset;
    return static_cast<float>(jpegBytes * 100.0 / raw);
}

// Returns kXstdWritten only when the complete file stands under its final name. With a given
// `path` just that name is tried, and an existing file there makes the save fail; with an empty
// one the name is built in the image root, which must then be set.
int CXSTDWriter::Save(CDataReconCT* object, const QString& path)
{
    // Cleared first and set only on success, so a failed save never reports the path of an earlier
    // one.
    m_strFilePath.clear();
    Close();
    if (!object)
        return kXstdNoHeader;
    const CDataSystem defaultSystem;
    const CDataSystem& system = object->m_pSystem ? *object->m_pSystem : defaultSystem;
    const QString folder = system.m_strImageRoot;

    // The candidate names: the given path alone, or the patient's names and the date in the output folder.
    QString base;
    if (path.isEmpty()) {
        if (folder.isEmpty())
            return kXstdNoHeader;
        const CDataPatient defaultPatient;
        const CDataPatient& patient = object->m_pPatient ? *object->m_pPatient : defaultPatient;
        QString given, middle, family;
        patient.m_PatientName.GetNames(given, middle, family);
        QString folderWithSeparator = folder;
        if (!folderWithSeparator.endsWith(u'/'))
            folderWithSeparator += u'/';
        base = vx::Format(u"%s%s, %s %s", folderWithSeparator, SafeNamePart(family), SafeNamePart(given),
                          SafeNamePart(object->m_dtAcquisition.Format(QStringLiteral("%m_%d_%Y"))));
        // Last check that the cleaned names added no folder level: the file's folder must equal
        // the output folder.
        if (QFileInfo(base).absolutePath() != QFileInfo(folderWithSeparator + u'x').absolutePath()) {
            LogError(u"CXSTDWriter::Save, the name %s leaves the output folder %s", base, folder);
            return kXstdWriteFailed;
        }
    }
    auto candidate = [&](int k) {
        if (!path.isEmpty())
            return path;
        return k == 0 ? base + QStringLiteral(".xstd") : vx::Format(u"%s_%d.xstd", base, k);
    };
    const int lastCandidate = path.isEmpty() ? kMaxNameSuffix : 0;

    Reset();
    BuildHeader(*object, folder);

    // The ".part" of the first free name, created exclusively (never through a link, never over another's file).
    int k = 0;
    QByteArray finalPath;
    QByteArray partPath;
    int fd = -1;
    for (; k <= lastCandidate; ++k) {
        finalPath = QFile::encodeName(candidate(k));
        partPath = finalPath + kPartSuffix;
        if (PathTaken(finalPath) || PathTaken(partPath))
            continue;
        // In its folder reached without following a link; in a study folder of the image root the file gets the
        // root's access, for every user who may write the root.
        fd = vx::OpenFileIn(QFile::decodeName(partPath), O_WRONLY | O_CREAT | O_EXCL, 0644);
        // EEXIST means that someone created the name after the check above, so the next one is
        // tried. Any other error would meet the other names too and ends the search. `k` keeps the
        // chosen candidate for the renaming below.
        if (fd >= 0 || errno != EEXIST)
            break;
    }
    if (fd < 0) {
        LogError(u"CXSTDWriter::Save, cannot create %hs: %hs", partPath.constData(), std::strerror(errno));
        return kXstdWriteFailed;
    }
    // From here the stream owns the descriptor, and closing the stream closes both.
    m_pFile = ::fdopen(fd, "wb");
    if (!m_pFile) {
        ::close(fd);
        vx::RemoveFile(QFile::decodeName(partPath));
        return kXstdWriteFailed;
    }

    auto fail = [&](int result) {
        Close();
        vx::RemoveFile(QFile::decodeName(partPath));
        return result;
    };
    // The order is fixed: Finish patches these chunks at constant offsets, so the file chunk must
    // start at byte 0 with the patient chunk right behind it.
    for (int (CXSTDWriter::*step)() : {&CXSTDWriter::WriteFileChunk, &CXSTDWriter::WritePatientChunk,
                                       &CXSTDWriter::WriteFrameDescriptionChunk}) {
        if (const int result = (this->*step)(); result != kXstdWritten)
            return fail(result);
    }
    // One record serves all frames, as they share their dimensions. It is filled after Reset,
    // which clears it, and before the first WriteFrame. Columns come before rows because the
    // turned image is `columns` lines high and `rows` samples wide.
    Put<double>(m_FrameRecord.data(), 2.0);
    Put<std::int32_t>(m_FrameRecord.data() + 8, m_nColumns);
    Put<std::int32_t>(m_FrameRecord.data() + 12, m_nRows);
    Put<std::int32_t>(m_FrameRecord.data() + 16, 20);
    Put<std::int32_t>(m_FrameRecord.data() + 20, 0);
    for (int slice = 0; slice < m_nSlices; ++slice) {
        if (const int result = WriteFrame(slice); result != kXstdWritten)
            return fail(result);
        // Called after each slice is written, with its index from 0; a non-zero answer cancels,
        // even after the last slice.
        if (m_pfnProgress && m_pfnProgress(slice, m_nSlices) != 0)
            return fail(kXstdCancelled);
    }
    // The data is forced to disk before the renaming, so that the final name does not appear ahead
    // of the contents.
    if (Finish() != kXstdWritten || ::fsync(::fileno(m_pFile)) != 0)
        return fail(kXstdWriteFailed);
    const int closed = std::fclose(m_pFile);
    // Cleared before the result is checked, because fail calls Close, which would otherwise close
    // the stream a second time.
    m_pFile = nullptr;
    if (closed != 0)
        return fail(kXstdWriteFailed);

    // A name taken meanwhile by someone else is left alone: the next free one is used.
    for (;;) {
        const int err = RenameNoReplace(partPath, finalPath);
        if (err == 0)
            break;
        // Only the final name moves on to the next candidate; the ".part" keeps its first name
        // throughout. For a given path the first collision already passes lastCandidate, which is
        // 0, and the save fails.
        if (err != EEXIST || ++k > lastCandidate) {
            LogError(u"CXSTDWriter::Save, cannot name %hs: %hs", finalPath.constData(), std::strerror(err));
            return fail(kXstdWriteFailed);
        }
        finalPath = QFile::encodeName(candidate(k));
    }
    // May differ from the first candidate when names were taken, so callers should read the path
    // from here.
    m_strFilePath = QFile::decodeName(finalPath);
    return kXstdWritten;
}

// Installs a factory that makes a new writer on each call, owned by whoever receives the
// unique_ptr.
void RegisterXSTDWriter()
{
    SetXSTDWriterFactory([] { return std::make_unique<CXSTDWriter>(); });
}
