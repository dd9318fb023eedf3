// In-memory JPEG compression of one frame of signed 16-bit samples, as the study data objects store frames in the
// pixel data of their DICOM files. A compressed frame is one complete grey-scale JPEG stream (SOI to EOI).
//
// Modes: 0 lossless, predictor 1, point transform 0 (every sample comes back exactly); 1 lossless, predictor 7,
// point transform 5 (samples come back with their five low-order bits cleared); 2 lossy, quality 80, on 12-bit
// values (each sample v is coded as v + 1024 limited to 0..4095 and comes back that way). Any other mode is 0.
//
// Failures never end the process: both routines return a negative JPEG16_* code and, when asked, the codec's
// message, for the caller to report.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

constexpr int JPEG16_MODE_LOSSLESS = 0;
constexpr int JPEG16_MODE_LOSSLESS_PT5 = 1;
constexpr int JPEG16_MODE_LOSSY12 = 2;

constexpr int JPEG16_ERROR_ARGUMENT = -1;     // null buffer, or a size outside 1..65535
constexpr int JPEG16_ERROR_CODEC = -2;        // the JPEG library refused the data (a corrupt or cut stream)
constexpr int JPEG16_ERROR_TOO_LARGE = -3;    // the result does not fit the buffer the caller gave
constexpr int JPEG16_ERROR_MEMORY = -4;       // no working memory
constexpr int JPEG16_ERROR_UNSUPPORTED = -5;  // a stream of a kind this codec does not write (colour, 8-bit...)

// The room a compressed frame may take: the samples' bytes and the stream's markers and tables (which alone are
// more than the samples of a frame of a few pixels).
constexpr std::size_t kJpeg16MarkerRoom = 256;
inline std::size_t Jpeg16OutputBytes(int width, int height)
{
    return 2 * static_cast<std::size_t>(width < 0 ? 0 : width) * static_cast<std::size_t>(height < 0 ? 0 : height)
           + kJpeg16MarkerRoom;
}

// Compresses the width x height samples into `output`, which holds Jpeg16OutputBytes(width, height) bytes; a
// compressed frame that would not fit there fails with JPEG16_ERROR_TOO_LARGE and writes nothing. Returns the number
// of bytes written, or a negative JPEG16_* code.
int EncodeJpeg16(const short* samples, unsigned char* output, int width, int height, int mode,
                 std::string* message = nullptr);

// Expands a compressed frame into `samples`, which has room for `room` samples, and reports its size. A frame
// larger than the room fails with JPEG16_ERROR_TOO_LARGE before any row is stored. Returns 0, or a negative
// JPEG16_* code (the samples are then undefined).
int DecodeJpeg16(const unsigned char* data, std::size_t length, short* samples, std::size_t room, int* width,
                 int* height, std::string* message = nullptr);

// Compresses width x height samples of 12 bits (0..4095) as one grey-scale, sequential lossy JPEG stream of 12-bit
// precision at the given quality (1..100) into `output`, which it replaces. Returns the number of bytes, or a negative
// JPEG16_* code with `output` emptied.
int EncodeJpeg12(const unsigned short* samples, int width, int height, int quality, std::vector<unsigned char>& output,
                 std::string* message = nullptr);

// out[i] = (in[i] + offset) / divisor, limited to 0..4095 (the 12-bit range of the lossy mode).
void OffsetAndClamp12(const short* in, unsigned short* out, std::size_t count, int divisor, int offset);
