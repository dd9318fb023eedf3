// One 16-bit greyscale image written as a single-page TIFF file for other programs: big-endian ("MM"), unsigned
// 16-bit samples, min-is-black, contiguous, one sample per pixel, uncompressed or LZW, with the pixel size as
// resolution in pixels per inch when both spacings are known.
//
// The file is written as "<path>.part" (created exclusively, never through an existing file or link) and renamed
// over `path` only once it is complete, so that a failed save keeps any earlier file of that name and leaves nothing
// behind.
#pragma once

#include <QString>

#include <cstdint>

// Results of both writers.
enum Tiff16Result : int {
    kTiff16Written = 0,
    kTiff16CannotCreate = 1,  // the file cannot be created (also: no samples or a size not above 0)
    kTiff16WriteFailed = 2,   // a write failed; neither the file nor its ".part" is left
    kTiff16OutOfMemory = 3,   // no memory for the unsigned copy; nothing touched
};

// Writes signed samples (row after row, `width` each), shifted into the unsigned range: -32768 -> 0, 0 -> 32768,
// 32767 -> 65535. Pixel sizes in mm; a size not above 0 on either axis writes no resolution tags.
int SaveTIFF16(const QString& path, const std::int16_t* samples, int width, int height, double pixelSizeX,
               double pixelSizeY, bool lzw);

// Writes unsigned samples as they are; results 0, 1 and 2 as above.
int WriteTIFF16(const QString& path, const std::uint16_t* samples, int width, int height, double pixelSizeX,
                double pixelSizeY, bool lzw);

// Tests: called before every write to the file with the bytes about to be written; a non-zero errno makes that
// write fail with it (a full disk). Null in the program.
inline int (*g_pfnTiff16WriteErrorForTest)(std::size_t size) = nullptr;
