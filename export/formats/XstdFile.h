// Reading an ".xstd" volume file back: its chunks, the 4096-byte header block and every frame decoded to its 12-bit
// samples. The file is outside input: every length and count is checked against the file before it is used, and a
// file that does not hold the layout the writer makes is refused with a reason.
#pragma once

#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

struct XstdChunk {
    char tag[5] = {};            // four characters and a terminator
    std::int32_t index = 0;
    std::int32_t length = 0;     // the chunk's bytes, its header included
    std::int32_t headerLength = 0;
    std::int32_t dataPosition = 0;
    std::int32_t field20 = 0;
    std::int32_t field24 = 0;
    std::int64_t offset = 0;     // where the chunk header lies in the file
};

struct XstdFrame {
    double divisor = 0.0;        // the frame record
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    std::int32_t field16 = 0;
    std::int32_t field20 = 0;
    std::int64_t jpegOffset = 0;
    std::int32_t jpegLength = 0;
    int width = 0;               // the decoded image: the slice turned a quarter clockwise, rows wide
    int height = 0;
    std::vector<std::uint16_t> samples;   // width x height 12-bit samples, line by line
};

struct XstdFile {
    std::vector<XstdChunk> chunks;          // in file order
    std::array<std::uint8_t, 4096> header{};
    std::vector<std::uint8_t> frameDescription;
    std::int32_t fileLength = 0;            // as the header block says
    std::int32_t slices = 0;
    std::int32_t rows = 0;
    std::int32_t columns = 0;
    float compressionPercent = 0.0f;
    std::vector<XstdFrame> frames;
};

struct XstdReadLimits {
    int maxSide = 4096;                               // rows and columns
    std::size_t maxSamples = std::size_t{1} << 28;    // all decoded frames together
    bool decode = true;                               // without it, the frames' JPEG data is only located
};

// 0 and `out` filled, or -1 with the reason in `error`.
int ReadXstdBytes(QByteArrayView bytes, XstdFile& out, QString* error = nullptr, const XstdReadLimits& limits = {});
int ReadXstdFile(const QString& path, XstdFile& out, QString* error = nullptr, const XstdReadLimits& limits = {});

// Header block fields, little-endian at any offset (0 when the field lies outside the block).
std::int32_t XstdHeaderInt32(const XstdFile& file, int offset);
std::int16_t XstdHeaderInt16(const XstdFile& file, int offset);
double XstdHeaderDouble(const XstdFile& file, int offset);
float XstdHeaderFloat(const XstdFile& file, int offset);
// A text field: its bytes up to the first NUL, at most `width`, as code page 1252.
QString XstdHeaderText(const XstdFile& file, int offset, int width);
