// What the 2D window remembers of an image type: the 40-byte state record kept per type by the main window and
// stored in "2DScreen.bin" (beside the image, or for a reconstructed panoramic image in the image folder's
// "LoadStatus/Workup001"), the file's title and layout, where the file lies for each type, and how a stored record is
// taken over: only values a window can show are applied, anything else leaves the window's own value.
#pragma once

#include "platform/WinTypes.h"
#include "volume/study/ViewWindowLevel.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QPoint>
#include <QString>

#include <cstdint>

namespace vx::twod {

// The image types of the 2D window (the study list's data types).
enum TwoDImageType : int {
    kRawFrames = 0,          // raw CT projection frames
    kRawPanoramic = 2,       // raw panoramic frames
    kReconPanoramic = 3,     // the reconstructed panoramic image
};
bool IsSupportedImageType(int type);

// One record per image type in the main window.
inline constexpr int kImageStateCount = 32;

struct TwoDImageState {
    BYTE bInvert = 0;             // 0: grey values inverted
    BYTE bValid = 0;              // 1: 1 = the record holds a stored state
    std::int32_t nImageType = 0;  // 4
    std::int32_t nPanX = 0;       // 8
    std::int32_t nPanY = 0;       // 12
    std::int32_t nFrame = 0;      // 16 (type 3: 0)
    double dZoom = 0.0;           // 24
    WindowLevelPair pair{0, 0};   // 32 window, 34 level
};
inline constexpr int kTwoDImageStateSize = 40;

// The title of "2DScreen.bin"; the file is the 64-byte title header followed by the record of its type.
inline constexpr char kTwoDStatusTitle[] = "Lumora 2D Window Status file File Version 1.0";
inline constexpr int kTwoDStatusFileSize = 64 + kTwoDImageStateSize;

QByteArray EncodeImageState(const TwoDImageState& state);
// FALSE (and `state` untouched) when fewer than 40 bytes are given.
bool DecodeImageState(QByteArrayView bytes, TwoDImageState& state);

QByteArray EncodeStatusFile(const TwoDImageState& state);
// The record of a status file whose title stands at byte 0 or 4 of its header; FALSE for another title or a file
// too short to hold the record.
bool DecodeStatusFile(QByteArrayView file, TwoDImageState& state);

// Where the status file of an image of `type` at `imagePath` lies; empty for a type without one.
//   0: "<path>_2DScreen.bin"
//   2: beside the file, named after the file name without its "RAWPAN_" prefix (a name without it keeps it whole)
//   3: "<folder>/LoadStatus/Workup001/2DScreen.bin"
QString StatusFilePath(int type, const QString& imagePath);
// Reads the record of the status file of the type's image; FALSE when there is none, it is no regular file, its
// title differs or it is short.
bool ReadStatusFile(int type, const QString& imagePath, TwoDImageState& state);
// Writes the record (type 3: its folders are made first); FALSE when it could not be written completely.
bool WriteStatusFile(int type, const QString& imagePath, const TwoDImageState& state);

// The window's values that a stored record sets.
struct TwoDViewState {
    bool invert = false;
    double zoom = -1.0;          // below 0.1: fit
    QPoint pan;
    WindowLevelPair pair{0, 0};
};

// Limits of what a stored record may set: the zoom of the zoom drag (or fit), a pan of at most this, the window of
// the window/level drag.
inline constexpr double kMinStoredZoom = 0.25;
inline constexpr double kMaxStoredZoom = 5.0;
inline constexpr int kMaxStoredPan = 32768;
inline constexpr int kMaxWindow = 32766;

// Applies a valid record: inversion; a finite zoom within 0.25..5, or any zoom below 0.1 as "fit"; the pan kept within
// +-kMaxStoredPan; a window of 2..32766 and a level from `imageMinimum` to 32766, each on its own. A record without its
// valid byte changes nothing; a value outside its limits leaves the current one.
void ApplyStoredState(const TwoDImageState& state, short imageMinimum, TwoDViewState& view);

// The frame to show at loading: the stored frame of a valid record, kept within 0..frames - 1; 0 for type 3, for a
// record without its valid byte or without frames.
int StoredFrame(const TwoDImageState& state, int type, int frames);

} // namespace vx::twod
