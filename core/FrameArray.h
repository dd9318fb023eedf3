// Frame storage of the study data objects: the array that holds a study's 16-bit frame buffers with their common
// size, the work object that mirrors a frame in place, and the comparison of two 16-bit images shown by the QC
// frame view.
#pragma once

#include "platform/WinTypes.h"

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

// Pointers to frame buffers of width x height signed 16-bit samples, row by row. The owner allocates every frame
// with new short[] and frees it (DeleteAllFrames does so with delete[]); removing elements never frees a frame.
class CFrameArray {
public:
    CFrameArray() = default;
    CFrameArray(const CFrameArray&) = default;
    CFrameArray& operator=(const CFrameArray&) = default;
    virtual ~CFrameArray() = default;  // removes the elements, frees no frame

    // Array operations.
    int GetSize() const { return static_cast<int>(m_Frames.size()); }
    bool IsEmpty() const { return m_Frames.empty(); }
    int Add(short* frame);                     // index of the new element
    short* GetAt(int index) const;             // null when the index is out of range
    void RemoveAt(int index);                  // ignores an index out of range
    void RemoveAll();

    // The frame at the index, or null when the index is negative or not below the size.
    short* GetFrame(int index) const { return GetAt(index); }
    // Sets the current frame when 0 <= index < size.
    BOOL SetCurrentFrame(int index);
    int GetCurrentFrame() const { return m_nCurrentFrame; }
    // (frame width, frame height)
    std::pair<int, int> GetFrameSize() const { return {m_nFrameWidth, m_nFrameHeight}; }
    // Frees every frame (delete[]) and empties the array, last element first.
    void DeleteAllFrames();

    int m_nFrameWidth = 0;      // columns of every frame
    int m_nFrameHeight = 0;     // rows of every frame
    int m_nBitsAllocated = 16;  // bits per sample

private:
    std::vector<short*> m_Frames;
    int m_nCurrentFrame = -1;   // -1: none
};

// Work object that transforms one frame in place through a copy in its own work buffer.
class CFrameData {
public:
    CFrameData() = default;
    // Work buffer for frames of the given size; HasWorkBuffer() tells whether the memory could be had.
    CFrameData(int width, int height);
    CFrameData(const CFrameData&) = delete;
    CFrameData& operator=(const CFrameData&) = delete;
    virtual ~CFrameData() = default;

    // Stores the size and replaces the work buffer with one for it; FALSE when no memory can be had.
    BOOL SetSize(int width, int height);
    bool HasWorkBuffer() const { return m_pWork != nullptr; }

    // Binds the frame, copies it into the work buffer and mirrors it left to right in place. FALSE for a null
    // frame or without a work buffer.
    BOOL LoadFrame(short* frame);
    // Writes the work copy back into the bound frame so that sample (y, x) = work (y, width - 1 - x).
    void MirrorHorizontal();

    short* GetFrame() const { return m_pFrame; }
    int GetOutputWidth() const { return m_nOutputWidth; }
    int GetOutputHeight() const { return m_nOutputHeight; }

private:
    short* m_pFrame = nullptr;            // frame being transformed, not owned
    std::unique_ptr<short[]> m_pWork;     // copy of one frame
    int m_nOutputWidth = 0;
    int m_nOutputHeight = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
    std::size_t m_nFrameBytes = 0;        // width x height x 2
};

// Integer mean (truncated toward zero) of n samples; 0 for none.
int MeanOfSamples16(const short* samples, std::size_t n);

// QC comparison of two images of width x height samples. *meanDifference = mean(second) - mean(first) (integer
// means); *rms = root of the mean of (|deviation| - meanDifference)^2 over the four blocks of a 5 x 5 grid of the
// difference image (second - first, 16-bit) whose mean minus meanDifference is largest in magnitude. Images
// narrower or lower than 5 samples have no blocks: every deviation counts as 0. FALSE, with both outputs
// unchanged, for a negative size or a missing image.
BOOL CompareImages16(const short* first, const short* second, int width, int height, double* rms,
                     double* meanDifference);
