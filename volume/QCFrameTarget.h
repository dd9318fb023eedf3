// The QC frame view as the study reader sees it. The view sets itself as the reader's m_pQCDialog and asks for the two
// QC frames of a raw-frames file; the reader has it allocate its buffers (AllocateQCFrames: the view frees its three
// frame buffers and allocates three new ones of rows x columns samples: first QC frame, second QC frame, result of
// their comparison; all null when an allocation fails), and then fills the first two. A window view does the
// allocation on its window message 3124 (uikit/QCFrameWindowTarget.h), which the reader's thread sends it.
#pragma once

#include "platform/WinTypes.h"
#include "volume/study/MessageIds.h"

class CQCFrameTarget {
public:
    virtual ~CQCFrameTarget() = default;
    // Frees the three buffers and allocates three of rows x columns samples; returns when that is done.
    virtual void AllocateQCFrames(int rows, int columns) = 0;
    // Buffer 0 and 1: the two QC frames, 2: the result of their comparison; null while not allocated.
    virtual short* GetQCFrameBuffer(int index) const = 0;
    // The size the buffers were allocated for.
    virtual int GetQCFrameRows() const = 0;
    virtual int GetQCFrameColumns() const = 0;
};
