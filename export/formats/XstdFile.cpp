/*
 * Walks a volume file held in memory from front to back and stops at the first value that
 * disagrees with the rest, leaving the reason in the caller's error text. ReadXstdFile loads the
 * bytes and hands them to ReadXstdBytes, which takes the fixed part first: file, patient and frame
 * description chunks. The slice count and sizes then come out of the copied header block, through
 * the same XstdHeader functions that callers use, so the block has to be copied before they are
 * called. The frame loop moves on by each chunk's own length and must end exactly at the end of
 * the file.
 */
#include "export/formats/XstdFile.h"

#include "core/FrameCodec.h"
#include "core/TextConvert.h"
#include "export/formats/XSTDWriter.h"
#include "platform/RegularFile.h"

#include <QFile>

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace {

// Copies the bytes out instead of casting the pointer, because fields lie at odd offsets such as 5
// and 65 where a direct read could be misaligned. The bytes 00 10 00 00 give 4096 on either kind
// of machine, since a big-endian one reverses them first.
template <class T>
T Get(const std::uint8_t* at)
{
    std::uint8_t raw[sizeof(T)];
    std::memcpy(raw, at, sizeof(T));
    if constexpr (std::endian::native == std::endian::big)
        std::reverse(raw, raw + sizeof(T));
    T value;
    std::memcpy(&value, raw, sizeof(T));
    return value;
}

// Returns -1 so that the int functions can fail in one statement; the bool helpers ignore the
// value and return false themselves. A null `error` drops the text.
int Fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return -1;
}

// The chunk header at `offset`, which must lie wholly in the file, carry `tag` and a length that fits in the rest.
bool ReadChunk(const std::uint8_t* data, std::int64_t size, std::int64_t offset, const char* tag, XstdChunk& chunk,
               QString* error)
{
    // The room left is found by subtraction, so a large offset cannot overflow a sum. A file of
    // 100 bytes read at 64 leaves 36, fewer than the 64 of a header, and is refused.
    if (offset < 0 || size - offset < kXstdChunkHeaderSize) {
        Fail(error, QStringLiteral("The file ends inside the \"%1\" chunk header at %2").arg(QLatin1String(tag)).arg(offset));
        return false;
    }
    const std::uint8_t* c = data + offset;
    std::memcpy(chunk.tag, c, 4);
    // The terminator lets ChunkFits print the tag as a C string.
    chunk.tag[4] = 0;
    chunk.index = Get<std::int32_t>(c + 4);
    chunk.length = Get<std::int32_t>(c + 8);
    chunk.headerLength = Get<std::int32_t>(c + 12);
    chunk.dataPosition = Get<std::int32_t>(c + 16);
    chunk.field20 = Get<std::int32_t>(c + 20);
    chunk.field24 = Get<std::int32_t>(c + 24);
    chunk.offset = offset;
    if (std::memcmp(chunk.tag, tag, 4) != 0) {
        Fail(error, QStringLiteral("No \"%1\" chunk at %2").arg(QLatin1String(tag)).arg(offset));
        return false;
    }
    if (chunk.headerLength != kXstdChunkHeaderSize) {
        Fail(error, QStringLiteral("The \"%1\" chunk at %2 has a header of %3 bytes")
                        .arg(QLatin1String(tag)).arg(offset).arg(chunk.headerLength));
        return false;
    }
    return true;
}

// Runs after ReadChunk has filled `chunk.offset`. The length counts from the chunk header, so it
// is held against everything from there to the end. Each caller passes a positive minimum, which
// also refuses zero and negative lengths; for frames this guarantees that the walk moves forward.
bool ChunkFits(const XstdChunk& chunk, std::int64_t size, std::int64_t minimum, QString* error)
{
    if (chunk.length < minimum || chunk.length > size - chunk.offset) {
        Fail(error, QStringLiteral("The \"%1\" chunk at %2 claims %3 bytes; %4 are left")
                        .arg(QLatin1String(chunk.tag)).arg(chunk.offset).arg(chunk.length).arg(size - chunk.offset));
        return false;
    }
    return true;
}

} // namespace

int ReadXstdBytes(QByteArrayView bytes, XstdFile& out, QString* error, const XstdReadLimits& limits)
{
    out = XstdFile();
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::int64_t size = bytes.size();
    // Past this test the fixed part can be read without further size checks: 64 (file) + 64 + 4096
    // (patient) + 64 + 139276 (description) = 143564 bytes.
    if (size < kXstdFirstFrameOffset)
        return Fail(error, QStringLiteral("The file holds %1 bytes, fewer than its fixed part of %2")
                               .arg(size).arg(kXstdFirstFrameOffset));

    XstdChunk file, patient, description;
    if (!ReadChunk(data, size, 0, "XORN", file, error))
        return -1;
    // The first chunk spans the whole file, so its length must match exactly and ChunkFits is not
    // needed.
    if (file.length != size)
        return Fail(error, QStringLiteral("The file chunk gives a length of %1; the file holds %2").arg(file.length).arg(size));
    if (!ReadChunk(data, size, kXstdChunkHeaderSize, "PATI", patient, error)
        || !ChunkFits(patient, size, kXstdChunkHeaderSize + kXstdHeaderBlockSize, error))
        return -1;
    std::memcpy(out.header.data(), data + kXstdHeaderBlockOffset, out.header.size());
    if (std::memcmp(out.header.data(), "XORAN", 5) != 0)
        return Fail(error, QStringLiteral("The header block does not start with \"XORAN\""));
    // 128 + 4096 = 4224: the description is looked for directly behind the header block, whatever
    // length the patient chunk gives.
    const std::int64_t descriptionOffset = kXstdHeaderBlockOffset + kXstdHeaderBlockSize;
    if (!ReadChunk(data, size, descriptionOffset, "FDSC", description, error)
        || !ChunkFits(description, size, kXstdChunkHeaderSize + kXstdFrameDescriptionSize, error))
        return -1;
    out.frameDescription.assign(data + descriptionOffset + kXstdChunkHeaderSize,
                                data + descriptionOffset + kXstdChunkHeaderSize + kXstdFrameDescriptionSize);
    out.chunks = {file, patient, description};

    // The literal offsets count from the start of the header block, not of the file.
    out.fileLength = XstdHeaderInt32(out, 5);
    out.slices = XstdHeaderInt32(out, 65);
    out.rows = XstdHeaderInt32(out, 69);
    out.columns = XstdHeaderInt32(out, 73);
    out.compressionPercent = XstdHeaderFloat(out, 235);
    if (out.fileLength != size)
        return Fail(error, QStringLiteral("The header block gives a length of %1; the file holds %2").arg(out.fileLength).arg(size));
    // With the sides limited here, the product of rows and columns below stays small: 4096 x 4096
    // is 16777216 samples under the default limits.
    if (out.rows < 1 || out.columns < 1 || out.rows > limits.maxSide || out.columns > limits.maxSide)
        return Fail(error, QStringLiteral("Slices of %1 x %2 samples are refused").arg(out.columns).arg(out.rows));
    // Every slice needs at least its chunk header and frame record: a count the file cannot hold is refused before
    // anything is allocated for it.
    if (out.slices < 0 || out.slices > (size - kXstdFirstFrameOffset) / kXstdFrameOverhead)
        return Fail(error, QStringLiteral("%1 slices cannot lie in the file").arg(out.slices));
    // The count covers the patient chunk, the description and the frames, but not the file chunk
    // itself: 100 slices must announce 102.
    if (file.field24 != out.slices + 2)
        return Fail(error, QStringLiteral("The file chunk announces %1 chunks for %2 slices").arg(file.field24).arg(out.slices));
    const std::size_t perFrame = static_cast<std::size_t>(out.rows) * static_cast<std::size_t>(out.columns);
    // Matters only when decoding, since otherwise no sample memory is taken. The default of 2^28
    // samples admits 1024 slices of 512 x 512 and refuses 1025.
    if (limits.decode && perFrame * static_cast<std::size_t>(out.slices) > limits.maxSamples)
        return Fail(error, QStringLiteral("The volume is larger than the reader's limit"));

    std::int64_t offset = kXstdFirstFrameOffset;
    try {
        out.frames.reserve(static_cast<std::size_t>(out.slices));
        for (int k = 0; k < out.slices; ++k) {
            XstdChunk chunk;
            // The extra byte demands at least one byte of JPEG data, so a frame chunk is 89 bytes
            // or longer.
            if (!ReadChunk(data, size, offset, "FRAM", chunk, error) || !ChunkFits(chunk, size, kXstdFrameOverhead + 1, error))
                return -1;
            // Frame indexes count from 1 in the file, while `k` counts from 0.
            if (chunk.index != k + 1)
                return Fail(error, QStringLiteral("Frame %1 carries the index %2").arg(k + 1).arg(chunk.index));
            XstdFrame frame;
            const std::uint8_t* record = data + offset + kXstdChunkHeaderSize;
            frame.divisor = Get<double>(record);
            frame.columns = Get<std::int32_t>(record + 8);
            frame.rows = Get<std::int32_t>(record + 12);
            frame.field16 = Get<std::int32_t>(record + 16);
            frame.field20 = Get<std::int32_t>(record + 20);
            if (frame.columns != out.columns || frame.rows != out.rows)
                return Fail(error, QStringLiteral("Frame %1 is %2 x %3, the volume %4 x %5")
                                       .arg(k + 1).arg(frame.columns).arg(frame.rows).arg(out.columns).arg(out.rows));
            frame.jpegOffset = offset + kXstdFrameOverhead;
            frame.jpegLength = chunk.length - kXstdFrameOverhead;
            // Without decoding, `samples` stays empty and `width` and `height` stay 0; only the
            // position and length of the JPEG data are set.
            if (limits.decode) {
                frame.samples.resize(perFrame);
                std::string message;
                // The buffer holds exactly one slice and its capacity is passed along. The cast to
                // short keeps the element size, and 12-bit values fit both types.
                const int result = DecodeJpeg16(data + frame.jpegOffset, static_cast<std::size_t>(frame.jpegLength),
                                                reinterpret_cast<short*>(frame.samples.data()), perFrame, &frame.width,
                                                &frame.height, &message);
                if (result != 0)
                    return Fail(error, QStringLiteral("Frame %1 cannot be decoded: %2").arg(k + 1).arg(QString::fromStdString(message)));
                // The slice turned a quarter clockwise: rows wide, columns high.
                if (frame.width != out.rows || frame.height != out.columns)
                    return Fail(error, QStringLiteral("Frame %1 holds a %2 x %3 image, not the turned %4 x %5 slice")
                                           .arg(k + 1).arg(frame.width).arg(frame.height).arg(out.rows).arg(out.columns));
            }
            // The three fixed chunks come first, so frame k has its chunk at `chunks[k + 3]`.
            out.chunks.push_back(chunk);
            out.frames.push_back(std::move(frame));
            offset += chunk.length;
        }
    } catch (const std::bad_alloc&) {
        return Fail(error, QStringLiteral("Not enough memory for the frames"));
    }
    // ChunkFits keeps `offset` from passing `size`, so a difference here means surplus bytes.
    if (offset != size)
        return Fail(error, QStringLiteral("%1 bytes follow the last frame").arg(size - offset));
    return 0;
}

int ReadXstdFile(const QString& path, XstdFile& out, QString* error, const XstdReadLimits& limits)
{
    out = XstdFile();
    // Only a regular file, never through a link, never waiting on a pipe.
    QByteArray bytes;
    // The cap follows from the format: its length fields are signed 32-bit numbers, so a longer
    // file could not state its own size.
    const vx::RegularFileStatus status = vx::ReadRegularFile(path, INT32_MAX, bytes);
    if (status == vx::RegularFileStatus::TooLarge)
        return Fail(error, QStringLiteral("%1 is larger than the format can describe").arg(path));
    if (status != vx::RegularFileStatus::Ok)
        return Fail(error, QStringLiteral("Cannot open %1: %2").arg(path, vx::RegularFileStatusText(status)));
    return ReadXstdBytes(bytes, out, error, limits);
}

// The last offset that still holds four bytes is 4092; 4093 gives 0, which cannot be told from a
// stored 0.
std::int32_t XstdHeaderInt32(const XstdFile& file, int offset)
{
    return offset >= 0 && offset <= 4096 - 4 ? Get<std::int32_t>(file.header.data() + offset) : 0;
}

std::int16_t XstdHeaderInt16(const XstdFile& file, int offset)
{
    return offset >= 0 && offset <= 4096 - 2 ? Get<std::int16_t>(file.header.data() + offset) : 0;
}

double XstdHeaderDouble(const XstdFile& file, int offset)
{
    return offset >= 0 && offset <= 4096 - 8 ? Get<double>(file.header.data() + offset) : 0.0;
}

float XstdHeaderFloat(const XstdFile& file, int offset)
{
    return offset >= 0 && offset <= 4096 - 4 ? Get<float>(file.header.data() + offset) : 0.0f;
}

QString XstdHeaderText(const XstdFile& file, int offset, int width)
{
    // Comparing with `4096 - width` avoids overflow in `offset + width`. A width above 4096 makes
    // the right side negative, so it is refused at any offset.
    if (offset < 0 || width <= 0 || offset > 4096 - width)
        return QString();
    const char* at = reinterpret_cast<const char*>(file.header.data() + offset);
    // A text that fills its field has no terminator, so the search for one must stop at `width`.
    const qsizetype n = static_cast<qsizetype>(::strnlen(at, static_cast<std::size_t>(width)));
    return CodePageToWide(QByteArrayView(at, n), vx::CodePage::Windows1252);
}
