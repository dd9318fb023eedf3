// A reconstructed CT volume as one ".xstd" file, the volume format of an outside CT maker: a chunked file ("XORN" for
// the file, "PATI" with a 4096-byte patient and volume header that starts with "XORAN", "FDSC" with a fixed frame
// description block, then one "FRAM" chunk per slice) whose slices are 12-bit lossy JPEG images of the slice turned
// a quarter clockwise. Every number is little-endian; texts are code page 1252, zero-padded to their width and not
// terminated when they fill it.
//
// The file is written as "<name>.part", created exclusively, and given its name only once it is complete; a name that
// exists is never replaced. A failed or cancelled save leaves nothing behind.
#pragma once

#include "core/DataHandOff.h"

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

class CDataReconCT;

// Results of the save and of the chunk writers.
enum XstdResult : int {
    kXstdWritten = 1,
    kXstdWriteFailed = 3,   // the file cannot be created, a write fails, or finishing fails
    kXstdNoHeader = 4,      // no path and no output folder, or no header built
    kXstdEmptySlice = 5,    // a slice compressed to nothing
    kXstdOutOfMemory = 6,   // no memory for a slice
    kXstdCancelled = 7,     // the progress hook asked to stop
};

// Sizes and offsets of the layout.
inline constexpr int kXstdChunkHeaderSize = 64;
inline constexpr int kXstdHeaderBlockSize = 4096;
inline constexpr int kXstdFrameRecordSize = 24;
inline constexpr int kXstdFrameDescriptionSize = 139276;
inline constexpr int kXstdFirstFrameOffset = 143564;   // everything in front of the first "FRAM" chunk
inline constexpr int kXstdFrameOverhead = kXstdChunkHeaderSize + kXstdFrameRecordSize;
inline constexpr int kXstdHeaderBlockOffset = 128;
inline constexpr int kXstdJpegQuality = 20;
inline constexpr int kXstdScaleDivisor = 2;

// The slice of `rows` x `columns` samples turned a quarter clockwise: the sample of row r, column c goes to
// c x rows + (rows - 1 - r), so the result has `columns` lines of `rows` samples.
void RotateSliceClockwise(const short* in, short* out, int rows, int columns);
// Each sample as (sample + 1024) / divisor, truncated towards zero and limited to 0..4095.
void ScaleSliceTo12Bit(const short* in, unsigned short* out, std::size_t count, int divisor);

class CXSTDWriter : public IXSTDWriter {
public:
    using ProgressHook = int (*)(int sliceIndex, int sliceCount);   // non-zero cancels

    CXSTDWriter();
    ~CXSTDWriter() override;
    CXSTDWriter(const CXSTDWriter&) = delete;
    CXSTDWriter& operator=(const CXSTDWriter&) = delete;

    // Writes the object's slices. With an empty path the file is named "<family>, <given> <MM_DD_YYYY>.xstd" in the
    // system record's output folder, with "_1", "_2"... before ".xstd" while that name is taken. One of XstdResult.
    int Save(CDataReconCT* object, const QString& path) override;
    void Close() override;
    void SetProgressHook(ProgressHook hook) { m_pfnProgress = hook; }

    // The steps of the save, on the open file; each returns kXstdWritten or an error.
    void Reset();
    void BuildHeader(const CDataReconCT& object, const QString& outputFolder);
    int WriteChunkHeader(const char tag[4], int index, int length, int field20, int field24);
    int WriteFileChunk();
    int WritePatientChunk();
    int WriteFrameDescriptionChunk();
    int WriteFrame(int sliceIndex);
    int Finish();
    // The JPEG bytes as a percentage of the raw 16-bit volume; 100 without a header or a length.
    float GetCompressionPercent() const;

    const std::array<std::uint8_t, kXstdHeaderBlockSize>& HeaderBlock() const { return m_Header; }
    // The file the last successful save wrote.
    const QString& GetFilePath() const { return m_strFilePath; }

private:
    int m_bHeaderValid = 0;
    std::FILE* m_pFile = nullptr;
    std::array<std::uint8_t, kXstdChunkHeaderSize> m_ChunkHeader{};
    std::array<std::uint8_t, kXstdHeaderBlockSize> m_Header{};
    std::array<std::uint8_t, kXstdFrameRecordSize> m_FrameRecord{};
    ProgressHook m_pfnProgress = nullptr;

    const CDataReconCT* m_pObject = nullptr;
    int m_nSlices = 0;
    int m_nRows = 0;
    int m_nColumns = 0;
    long m_nFileLength = 0;
    QString m_strFilePath;
};

// The writer the study data objects hand their XSTD saves to.
void RegisterXSTDWriter();

// Tests: called before each slice is prepared; kXstdEmptySlice makes its compression give nothing, kXstdOutOfMemory
// its buffers fail. Null in the program.
inline int (*g_pfnXstdSliceFaultForTest)(int sliceIndex) = nullptr;
