/*
 * Compresses and expands single grey-scale frames in memory with the DCMTK JPEG classes. Encoding
 * checks the frame size, hands 16-bit rows to a 12-bit or 16-bit encoder through one shared
 * runner, trims the codec's padding and copies the stream to the caller. Decoding first reads the
 * frame header by itself, so that the kind and size of the frame are settled before a decoder is
 * built. Failures come back as negative JPEG16_* codes with an optional text, which the three JPEG
 * entry points clear on entry.
 */
#include "core/FrameCodec.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmjpeg/djcparam.h>
#include <dcmtk/dcmjpeg/djdijg12.h>
#include <dcmtk/dcmjpeg/djdijg16.h>
#include <dcmtk/dcmjpeg/djeijg12.h>
#include <dcmtk/dcmjpeg/djeijg16.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr int kMaxSide = 65535;  // the codec's rows and columns are 16-bit
constexpr int kLossyQuality = 80;

// One set of parameters serves every call: grey-scale frames, no colour conversion, no UIDs involved.
const DJCodecParameter& CodecParameters()
{
    // Built once, on the first call, under the thread-safe initialisation the language gives local
    // statics; it outlives the short-lived encoders and decoders that receive the reference.
    static const DJCodecParameter parameters(ECC_monochrome, EDC_never, EUC_never, EPC_default);
    return parameters;
}

void SetMessage(std::string* message, const char* text)
{
    // The message is optional for callers. A null text becomes an empty string because assigning a
    // null pointer to std::string is undefined.
    if (message)
        *message = text ? text : "";
}

// ---------------------------------------------------------------------------------------------------------------
// Frame header of a stream: the first SOFn marker segment, reached by walking the marker segments after SOI.

struct FrameHeader {
    int marker = 0;
    int precision = 0;
    int width = 0;
    int height = 0;
    int components = 0;
};

// Fills the header only when it returns true. Every read is preceded by a check against n, so a
// cut stream ends in false and not in a read past the end.
bool ReadFrameHeader(const unsigned char* d, std::size_t n, FrameHeader* header)
{
    if (n < 4 || d[0] != 0xFF || d[1] != 0xD8)
        return false;
    std::size_t pos = 2;
    // At the top of each turn pos stands on the 0xFF that opens the next marker; any other byte
    // means the segments do not line up.
    while (pos < n) {
        if (d[pos] != 0xFF)
            return false;
        // This also consumes the marker's own 0xFF, so the byte left at pos is the marker code.
        while (pos < n && d[pos] == 0xFF)  // fill bytes
            ++pos;
        if (pos >= n)
            return false;
        const int marker = d[pos++];
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))  // markers without a segment
            continue;
        if (marker == 0x00 || marker == 0xD8 || marker == 0xD9 || marker == 0xDA)  // no frame before the scan
            return false;
        // pos is at most n here, so the subtraction cannot wrap; writing the test as pos + 2 > n
        // could overflow for huge values.
        if (n - pos < 2)
            return false;
        // The big-endian length counts its own two bytes but not the marker: a one-component frame
        // header has 00 0B, which is 8 fixed bytes and 3 for the component. Less than 2 is
        // therefore impossible.
        const std::size_t segment = (static_cast<std::size_t>(d[pos]) << 8) | d[pos + 1];
        if (segment < 2 || segment > n - pos)
            return false;
        // 0xC4, 0xC8 and 0xCC lie in the same range but are not frame headers: they are Huffman
        // tables, a reserved code and arithmetic coding conditions.
        const bool isFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (isFrame) {
            // The fields read below take 8 bytes: length 2, precision 1, height 2, width 2,
            // component count 1.
            if (segment < 8)
                return false;
            header->marker = marker;
            header->precision = d[pos + 2];
            // Height comes before width in the stream, both big-endian: the bytes 02 00 give 2 *
            // 256 + 0 = 512.
            header->height = (d[pos + 3] << 8) | d[pos + 4];
            header->width = (d[pos + 5] << 8) | d[pos + 6];
            header->components = d[pos + 7];
            return true;
        }
        // pos still points at the length field, so adding the segment length lands exactly on the
        // next marker, and the check above keeps pos within n.
        pos += segment;
    }
    return false;
}

// The encoder's stream, owned (the codec allocates it with new[]).
struct EncodedStream {
    // The array form matters: the buffer must be released with delete[].
    std::unique_ptr<Uint8[]> bytes;
    Uint32 length = 0;
};

// One body for both encoder classes, which offer the same encode() call. Width and height must
// already be within 1..65535, since they are narrowed to 16 bits here.
template <class Encoder>
int RunEncoder(Encoder& encoder, Uint16* rows, int width, int height, EncodedStream* out, std::string* message)
{
    // Starts as null so that the delete[] after an exception, and the test for a missing buffer,
    // are valid even if the encoder never set it.
    Uint8* to = nullptr;
    Uint32 length = 0;
    OFCondition result;
    try {
        result = encoder.encode(static_cast<Uint16>(width), static_cast<Uint16>(height), EPI_Monochrome2, 1, rows, to,
                                length);
    } catch (const std::bad_alloc&) {
        delete[] to;
        SetMessage(message, "Not enough memory");
        return JPEG16_ERROR_MEMORY;
    }
    // Ownership is taken before the result is examined, so a buffer delivered along with an error
    // is released too.
    out->bytes.reset(to);
    out->length = length;
    // A good result without a buffer is also a failure; it gets its own text because the result's
    // text would describe success.
    if (result.bad() || to == nullptr) {
        SetMessage(message, result.bad() ? result.text() : "No compressed data");
        return result == EC_MemoryExhausted ? JPEG16_ERROR_MEMORY : JPEG16_ERROR_CODEC;
    }
    return 0;
}

// The stream's own length: the codec pads a stream of odd length with a zero byte after EOI.
std::size_t StreamLength(const EncodedStream& stream)
{
    // A stream ending FF D9 00 loses its last byte, one ending FF D9 keeps its length. At least
    // three bytes are needed for the test to stay inside the buffer.
    std::size_t length = stream.length;
    const Uint8* bytes = stream.bytes.get();
    if (length >= 3 && bytes[length - 1] == 0 && bytes[length - 3] == 0xFF && bytes[length - 2] == 0xD9)
        --length;
    return length;
}

// Shared by both lossy paths. The quality is limited before it is narrowed to 8 bits: 300 becomes
// 100, whereas a bare cast would turn it into 44.
int EncodeLossy12(const Uint16* samples, int width, int height, int quality, EncodedStream* stream,
                  std::string* message)
{
    DJCompressIJG12Bit encoder(CodecParameters(), EJM_sequential, static_cast<Uint8>(std::clamp(quality, 1, 100)));
    // The encoder only reads the rows.
    return RunEncoder(encoder, const_cast<Uint16*>(samples), width, height, stream, message);
}

} // namespace

void OffsetAndClamp12(const short* in, unsigned short* out, std::size_t count, int divisor, int offset)
{
    // A zero divisor counts as 1, so the division below is always defined.
    if (divisor == 0)
        divisor = 1;
    for (std::size_t i = 0; i < count; ++i) {
        // The sum is formed in int, where a short cannot wrap. With offset 1024 and divisor 1,
        // -2000 gives -976 and is stored as 0, 100 gives 1124, and 5000 gives 6024 and is stored
        // as 4095.
        const int v = (static_cast<int>(in[i]) + offset) / divisor;
        out[i] = static_cast<unsigned short>(std::clamp(v, 0, 4095));
    }
}

int EncodeJpeg16(const short* samples, unsigned char* output, int width, int height, int mode, std::string* message)
{
    SetMessage(message, "");
    if (samples == nullptr || output == nullptr || width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
        SetMessage(message, "Invalid frame or buffer");
        return JPEG16_ERROR_ARGUMENT;
    }
    // Both factors are widened before multiplying: 65535 * 65535 is 4294836225, more than an int
    // holds.
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // For 512 x 512 samples this is 2 * 262144 + 256 = 524544 bytes, the size the caller's buffer
    // must have.
    const std::size_t budget = Jpeg16OutputBytes(width, height);

    EncodedStream stream;
    int status = 0;
    if (mode == JPEG16_MODE_LOSSY12) {
        std::vector<Uint16> coded;
        try {
            coded.resize(count);
        } catch (const std::bad_alloc&) {
            SetMessage(message, "Not enough memory");
            return JPEG16_ERROR_MEMORY;
        }
        // With this offset samples from -1024 to 3071 fit the 12-bit range unchanged; values
        // outside it are cut to the nearest end.
        OffsetAndClamp12(samples, coded.data(), count, 1, 1024);
        status = EncodeLossy12(coded.data(), width, height, kLossyQuality, &stream, message);
    } else {
        // Every mode other than the lossy one arrives here, and an unknown one gets predictor 1
        // without a point transform. A point transform of 5 drops five bits: 1000 is coded as 31
        // and comes back as 992.
        const int predictor = mode == JPEG16_MODE_LOSSLESS_PT5 ? 7 : 1;
        const int pointTransform = mode == JPEG16_MODE_LOSSLESS_PT5 ? 5 : 0;
        DJCompressIJG16Bit encoder(CodecParameters(), EJM_lossless, predictor, pointTransform);
        // The samples' bit patterns are coded as unsigned 16-bit values; lossless coding works modulo 2^16, so
        // negative samples come back exactly. The encoder only reads the rows.
        Uint16* rows = const_cast<Uint16*>(reinterpret_cast<const Uint16*>(samples));
        status = RunEncoder(encoder, rows, width, height, &stream, message);
    }
    if (status != 0)
        return status;

    const std::size_t length = StreamLength(stream);
    const Uint8* bytes = stream.bytes.get();
    // Tested before the copy, so a frame that is too large leaves the output untouched. The
    // INT_MAX limit is there because the length is returned as an int.
    if (length > budget || length > static_cast<std::size_t>(INT_MAX)) {
        SetMessage(message, "The compressed frame does not fit the output buffer");
        return JPEG16_ERROR_TOO_LARGE;
    }
    std::memcpy(output, bytes, length);
    return static_cast<int>(length);
}

int EncodeJpeg12(const unsigned short* samples, int width, int height, int quality, std::vector<unsigned char>& output,
                 std::string* message)
{
    SetMessage(message, "");
    // Emptied before any check, so that early failures leave no older stream behind.
    output.clear();
    if (samples == nullptr || width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
        SetMessage(message, "Invalid frame");
        return JPEG16_ERROR_ARGUMENT;
    }
    EncodedStream stream;
    // The samples go to the encoder as they are, without the clamping the other lossy path does;
    // the caller must keep them within 0..4095.
    if (const int status = EncodeLossy12(samples, width, height, quality, &stream, message); status != 0)
        return status;
    const std::size_t length = StreamLength(stream);
    if (length > static_cast<std::size_t>(INT_MAX)) {
        SetMessage(message, "The compressed frame is too long");
        return JPEG16_ERROR_TOO_LARGE;
    }
    try {
        output.assign(stream.bytes.get(), stream.bytes.get() + length);
    } catch (const std::bad_alloc&) {
        SetMessage(message, "Not enough memory");
        return JPEG16_ERROR_MEMORY;
    }
    return static_cast<int>(length);
}

int DecodeJpeg16(const unsigned char* data, std::size_t length, short* samples, std::size_t room, int* width,
                 int* height, std::string* message)
{
    SetMessage(message, "");
    if (data == nullptr || samples == nullptr || width == nullptr || height == nullptr) {
        SetMessage(message, "Invalid stream or buffer");
        return JPEG16_ERROR_ARGUMENT;
    }
    // The decoders take the length as 32 bits, and the casts below would silently shorten a larger
    // one.
    if (length > UINT32_MAX) {
        SetMessage(message, "Compressed frame too long");
        return JPEG16_ERROR_CODEC;
    }
    FrameHeader header;
    if (!ReadFrameHeader(data, length, &header)) {
        SetMessage(message, "No JPEG frame header");
        return JPEG16_ERROR_CODEC;
    }
    // Lossless streams of any precision go through the 16-bit build; sequential lossy ones only at 12 bits.
    const bool lossless = header.marker == 0xC3;
    // Both sequential kinds are accepted, but the precision decides; a progressive frame (0xC2) or
    // an 8-bit one is reported as unsupported.
    const bool lossy12 = (header.marker == 0xC0 || header.marker == 0xC1) && header.precision == 12;
    if (header.components != 1 || (!lossless && !lossy12)) {
        SetMessage(message, "Not a grey-scale 16-bit lossless or 12-bit lossy JPEG frame");
        return JPEG16_ERROR_UNSUPPORTED;
    }
    // The format allows a height of 0 that is supplied later in the stream; such a frame is
    // refused, since its size could not be checked against the room.
    if (header.width < 1 || header.height < 1) {
        SetMessage(message, "Invalid frame size");
        return JPEG16_ERROR_CODEC;
    }
    // Checked before the library allocates anything for the frame, so that a hostile size costs nothing.
    const std::size_t count = static_cast<std::size_t>(header.width) * static_cast<std::size_t>(header.height);
    // room counts samples, while the decoders take the buffer size as a 32-bit number of bytes. A
    // 65535 x 65535 frame would need 8589672450 bytes and is refused however large the room is.
    if (count > room || count * 2 > UINT32_MAX) {
        SetMessage(message, "The frame is larger than the output buffer");
        return JPEG16_ERROR_TOO_LARGE;
    }

    Uint8* in = const_cast<Uint8*>(data);  // the decoders only read the stream
    Uint8* out = reinterpret_cast<Uint8*>(samples);
    const Uint32 outBytes = static_cast<Uint32>(count * 2);
    OFCondition result;
    try {
        if (lossless) {
            DJDecompressIJG16Bit decoder(CodecParameters(), OFFalse);
            result = decoder.init();
            // decode() runs only after a good init(); a failed init() stays in result and is
            // reported below like a decoding error.
            if (result.good())
                result = decoder.decode(in, static_cast<Uint32>(length), out, outBytes, OFFalse);
        } else {
            DJDecompressIJG12Bit decoder(CodecParameters(), OFFalse);
            result = decoder.init();
            if (result.good())
                result = decoder.decode(in, static_cast<Uint32>(length), out, outBytes, OFFalse);
        }
    } catch (const std::bad_alloc&) {
        SetMessage(message, "Not enough memory");
        return JPEG16_ERROR_MEMORY;
    }
    if (result.bad()) {
        // A stream that ends early makes the decoder wait for more data; there is none, so it is a failure.
        SetMessage(message, result.text());
        if (result == EC_MemoryExhausted)
            return JPEG16_ERROR_MEMORY;
        // The 12-bit and 16-bit builds each have their own condition for a short buffer, so both
        // must be compared.
        return result == EJ_IJG16_FrameBufferTooSmall || result == EJ_IJG12_FrameBufferTooSmall
                   ? JPEG16_ERROR_TOO_LARGE
                   : JPEG16_ERROR_CODEC;
    }
    *width = header.width;
    *height = header.height;
    return 0;
}
