/*
 * Decodes a JPEG held in memory into a padded 32-bit picture, one scanline at a time.
 * DecodeJpegBgrx owns the state and the buffers and passes them to Decode, which reads the header,
 * asks AllocatePicture for the destination, then takes a scratch row from RowBuffer and spreads
 * each decoded row into four-byte pixels. A libjpeg error jumps back into Decode, which returns
 * false. The shared DecodeState then tells how far the work got or why it was refused, and that
 * becomes the caller's result.
 */
#include "platform/imaging/JpegReader.h"
#include "platform/imaging/JpegErrors.h"

#include <csetjmp>
#include <cstdio>
#include <new>

namespace vx::imaging {

namespace {

// Rounds up to a multiple of 4: 5 gives 8, while 8 stays 8.
int Padded(int size) { return (size + 3) / 4 * 4; }

enum class Stage { Init, Header, Data };

// The decoding itself, kept free of objects with destructors: a libjpeg error jumps out of it. `allocate` is called
// once the header is read and returns the 32-bit destination (null: refused, with `refusal` set) and `row` is a
// scratch row of the decoder's output.
struct DecodeState {
    Stage stage = Stage::Init;
    // Read here means that no particular refusal was recorded, so the stage decides the result.
    JpegReadResult refusal = JpegReadResult::Read;
    int width = 0, height = 0, channels = 0;
};

using Allocate = std::uint8_t* (*)(void* context, DecodeState& state);

bool Decode(const unsigned char* data, unsigned long size, DecodeState& state, Allocate allocate, void* context,
            std::uint8_t* (*rowBuffer)(void* context, int bytes))
{
    // Zeroed so that jpeg_destroy_decompress can also run when jpeg_create_decompress itself
    // fails.
    jpeg_decompress_struct info{};
    detail::JpegErrorManager errors{};
    info.err = detail::InstallJpegErrors(errors);
    // setjmp returns 0 when first called and 1 when OnJpegError jumps back, so it has to come
    // before the first library call that can fail.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    state.stage = Stage::Header;
    jpeg_mem_src(&info, data, size);
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Set before the channel and size checks, so a later library error is reported as DataFailed
    // and not as a missing header.
    state.stage = Stage::Data;
    state.width = static_cast<int>(info.image_width);
    state.height = static_cast<int>(info.image_height);
    state.channels = info.num_components;
    if (info.num_components == 1) {
        info.out_color_space = JCS_GRAYSCALE;
    } else if (info.num_components == 3) {
        info.out_color_space = JCS_RGB;
    } else {
        state.refusal = info.num_components == 4 ? JpegReadResult::FourChannels : JpegReadResult::DataFailed;
        jpeg_destroy_decompress(&info);
        return false;
    }
    std::uint8_t* dest = allocate(context, state);
    if (!dest) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_decompress(&info);
    const int outChannels = info.output_components;
    // The copy loop relies on this: the scratch row holds width * outChannels bytes, and the
    // destination was sized from the header.
    if (static_cast<int>(info.output_width) != state.width || static_cast<int>(info.output_height) != state.height ||
        (outChannels != 1 && outChannels != 3)) {
        state.refusal = JpegReadResult::DataFailed;
        jpeg_destroy_decompress(&info);
        return false;
    }
    std::uint8_t* row = rowBuffer(context, state.width * outChannels);
    // Rows are spaced by the padded width: a picture 5 pixels wide has 32-byte rows, of which the
    // last 12 bytes keep the zeros from AllocatePicture.
    const std::size_t stride = static_cast<std::size_t>(Padded(state.width)) * 4;
    while (info.output_scanline < info.output_height) {
        // Taken before the read, because jpeg_read_scanlines advances output_scanline.
        const std::size_t y = info.output_scanline;
        JSAMPROW rows[1] = {row};
        // Stopping early does not count as success: jpeg_finish_decompress raises an error while
        // rows are outstanding, which ends in the setjmp branch.
        if (jpeg_read_scanlines(&info, rows, 1) != 1)
            break;
        std::uint8_t* d = dest + y * stride;
        for (int x = 0; x < state.width; ++x, d += 4) {
            if (outChannels == 1) {
                d[0] = d[1] = d[2] = row[x];
            } else {
                // libjpeg delivers red, green, blue; the display order is the reverse.
                d[0] = row[3 * x + 2];
                d[1] = row[3 * x + 1];
                d[2] = row[3 * x];
            }
            d[3] = 0;
        }
    }
    // A picture whose data ends early has its missing rows black (libjpeg warns and fills); a broken one jumps out.
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// Keeps the scratch row outside Decode, so that an error jump skips no destructor and the vector
// is released by DecodeJpegBgrx.
struct Context {
    JpegPicture* out;
    const JpegReadLimits* limits;
    std::vector<std::uint8_t> row;
};

std::uint8_t* AllocatePicture(void* context, DecodeState& state)
{
    auto* c = static_cast<Context*>(context);
    const int w = Padded(state.width), h = Padded(state.height);
    // Multiplied in 64 bits so the product cannot wrap before the limit check. By default 8192 x
    // 8192 needs exactly 256 MiB and passes, while 16384 x 16384 fits maxSide but needs 1 GiB and
    // is refused.
    const std::uint64_t bytes = std::uint64_t(w) * std::uint64_t(h) * 4u;
    if (state.width <= 0 || state.height <= 0 || w > c->limits->maxSide || h > c->limits->maxSide ||
        bytes > c->limits->maxBytes) {
        state.refusal = JpegReadResult::TooLarge;
        return nullptr;
    }
    try {
        // The zero fill is what makes the padding columns and rows black, since Decode writes only
        // the source pixels.
        c->out->pixels.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        state.refusal = JpegReadResult::OutOfMemory;
        return nullptr;
    }
    return c->out->pixels.data();
}

std::uint8_t* RowBuffer(void* context, int bytes)
{
    auto* c = static_cast<Context*>(context);
    c->row.assign(static_cast<std::size_t>(bytes), 0);
    return c->row.data();
}

} // namespace

JpegReadResult DecodeJpegBgrx(QByteArrayView bytes, JpegPicture& out, const JpegReadLimits& limits)
{
    out = JpegPicture{};
    if (bytes.isEmpty())
        return JpegReadResult::HeaderFailed;
    Context context{&out, &limits, {}};
    DecodeState state;
    const bool ok = Decode(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()),
                           state, AllocatePicture, &context, RowBuffer);
    if (!ok) {
        // Drops partly decoded pixels, so a failed call leaves an empty picture with all sizes 0.
        out = JpegPicture{};
        // A recorded refusal goes first, because the stage would turn TooLarge or FourChannels
        // into DataFailed.
        if (state.refusal != JpegReadResult::Read)
            return state.refusal;
        switch (state.stage) {
        case Stage::Init: return JpegReadResult::InitFailed;
        case Stage::Header: return JpegReadResult::HeaderFailed;
        case Stage::Data: return JpegReadResult::DataFailed;
        }
    }
    out.sourceWidth = state.width;
    out.sourceHeight = state.height;
    out.width = Padded(state.width);
    out.height = Padded(state.height);
    return JpegReadResult::Read;
}

} // namespace vx::imaging
