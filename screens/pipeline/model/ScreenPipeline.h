// The display pipeline of the image panes of the Ceph, MPR and TMJ screens and the 2D window, below the windows: a
// pane's 16-bit image is zoomed and filtered into a copy, turned into display bytes through the window/level rule and
// the main window's grey table, and composed centred in the pane with its pan offset. Also the tables the screens
// share (filter keys and items, view names, cursor zones) and their drags with the limits of each.
//
// Display bytes are 3 or 4 per pixel (blue, green, red, and on a 32-bit display the grey again), rows without gaps.
// Composed pictures are QImage::Format_RGB32 and opaque.
#pragma once

#include "core/BinaryFields.h"
#include "platform/WinTypes.h"
#include "screens/pipeline/model/PaneDisplay.h"
#include "screens/pipeline/model/PaneDrags.h"
#include "volume/study/ViewWindowLevel.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstddef>
#include <span>
#include <vector>

namespace vx::pipeline {

// What a pipeline step reports.
enum class PaneStatus {
    Ok,
    NoImage,       // the 16-bit image or the display buffer is missing: nothing happened
    OutOfMemory,   // a buffer could not be had: the previous picture is kept
};

// The screens of the family.
enum class ScreenKind { Ceph, MPR, TMJ, TwoD };

// One image pane of a screen.
struct ScreenPane {
    int m_nIndex = 0;
    std::vector<short> m_psRawDisplayMatrix;       // m_nWidth x m_nHeight, top row first; -32500 outside the volume
    int m_nWidth = 0;
    int m_nHeight = 0;
    DisplayBitmap m_pDisplayMatrix;                // display bytes of the natural-size image
    double m_dZoom = -1.0;                         // below 0.1: fit to the pane at the next fit
    int m_nZoomWidth = 0;                          // always a multiple of 4
    int m_nZoomHeight = 0;
    std::vector<short> m_psRawDisplayMatrixZoom;   // the zoomed and filtered image
    DisplayBitmap m_pDisplayMatrixZoom;            // its display bytes
    BYTE m_bZoomValid = 0;                         // the zoomed buffers match the image, zoom and filter
    BYTE m_bWindowLevelDirty = 0;                  // the display bytes must be made again
    QPoint m_ptPan;                                // offset of the image centre from the pane centre
    QRect m_rcClient;                              // the client rectangle as trimmed by the last composition
    QRect m_rcImage;                               // where the stretched natural image was drawn last
};

// --- Window/level ----------------------------------------------------------------------------------------------

// Converts `count` samples: k = trunc((v - (int16)(L - trunc(W/2))) x 256.0 / W) kept in 0..255, g = lookupTable[k]
// (identity when null), 255 - g when `invert`; g goes to the first three bytes and, with 4 bytes per pixel, to the
// fourth. A window of 0 maps every sample to entry 0. FALSE without source or display or with another pixel size.
bool ApplyWindowLevel(const short* source, int width, int height, BYTE* display, int bytesPerPixel,
                      WindowLevelPair pair, const BYTE* lookupTable, bool invert = false);

// The pane's step: the zoomed pair of buffers while m_bZoomValid is set, else the natural pair; clears
// m_bWindowLevelDirty. NoImage (nothing converted) when the chosen source or target is missing.
PaneStatus ApplyWindowLevel(ScreenPane& pane, WindowLevelPair pair, const BYTE* lookupTable, bool invert = false);

// A new 16-bit image for the pane (width x height samples copied): the natural display buffer is made to its size,
// the zoomed buffers are dropped, m_bZoomValid cleared and m_bWindowLevelDirty set. OutOfMemory leaves the pane as it
// was; NoImage for no samples or a size that is not positive.
PaneStatus SetPaneImage(ScreenPane& pane, const short* samples, int width, int height, int bytesPerPixel);

// --- Fit, sizes, trims -----------------------------------------------------------------------------------------

// The zoomed size: trunc(width x zoom) and trunc(height x zoom), each raised to a multiple of 4.
QSize ZoomedSize(int width, int height, double zoom);

// How a screen trims a pane's client rectangle before painting: the Ceph pane and the 2D window lower the right and
// bottom edges until both sizes are multiples of 4; the MPR window lowers each by one pixel at most.
enum class ClientTrim { ToMultipleOf4, OnePixelAtMost };
QRect TrimClient(const QRect& client, ClientTrim trim);

// --- Zoom and filter -------------------------------------------------------------------------------------------

// Filter modes (the profile's "FilterSettings" values): 1 Normal, 2 Sharpen Mild, 4 Hard, 8 Sharp, 16 Very Sharp.
struct ZoomFilterInputs {
    int filterMode = 1;
    short volumeMin = 0;          // samples of -32500 are filtered as this value
    short volumeMax = 0;
    QSize client;                 // the pane's client size (used by a fit)
    bool fitFirst = false;        // a zoom below 0.1 is fitted here (MPR, TMJ); the Ceph pane fits at its paint
    bool storeFit = true;         // the fitted value is kept in m_dZoom (not by the TMJ windows)
    int bytesPerPixel = 4;
    bool onThisThread = false;    // the filter and the zoom run on the calling thread (a worker of the shared pool)
};

// Zooms and filters m_psRawDisplayMatrix into m_psRawDisplayMatrixZoom at m_dZoom on a filter worker, which is
// waited for; then sets m_bWindowLevelDirty and m_bZoomValid. NoImage (flags as they were) without an image or with
// a zoom that gives no pixel; OutOfMemory when the zoomed buffers cannot be had (the previous ones stay).
PaneStatus ZoomAndFilter(ScreenPane& pane, const ZoomFilterInputs& in);

// A pane's zoomed picture made for an image key, beside the pane: the zoomed and filtered samples and their display
// bytes. The other fields are what the pane holds with it (SwapZoomed).
struct KeyZoomed {
    std::vector<short> samples;
    DisplayBitmap display;
    double zoom = 0.0;
    int width = 0;
    int height = 0;
    BYTE valid = 1;
    BYTE windowLevelDirty = 0;
    QPoint pan;
};

// The picture a pane would show at `zoom` (-1: its own; below 0.1 fitted as ZoomAndFilter fits) with `pair`: its
// natural image zoomed and filtered straight into `out` and converted, without a copy of the image; the pane is not
// changed. The same pixels as ZoomAndFilter and ApplyWindowLevel on the pane.
PaneStatus RenderZoomedForKey(const ScreenPane& pane, double zoom, const ZoomFilterInputs& in, WindowLevelPair pair,
                              const BYTE* lookupTable, bool invert, KeyZoomed& out);
// Exchanges the pane's zoomed picture (its zoom, buffers, sizes, flags and pan) with `zoomed`: the key's picture
// stands in for the pane's while the screen draws over it, and the second exchange puts the pane back.
void SwapZoomed(ScreenPane& pane, KeyZoomed& zoomed);

// --- Composition -----------------------------------------------------------------------------------------------

struct ComposeInputs {
    QSize client;                 // the pane's client size before the trim
    ClientTrim trim = ClientTrim::ToMultipleOf4;
};
struct ComposeResult {
    QImage picture;               // the trimmed client size, black where no image is
    bool zoomedPath = false;      // the zoomed copy was drawn 1:1 (else the natural image stretched, or nothing)
    QRect imageRect;              // where the image was drawn
};

// The pane's picture: black; with a valid zoomed copy that copy 1:1 at ((cw - zw) / 2 + pan x, (ch - zh) / 2 + pan y);
// otherwise the natural image, its zoom fitted when below 0.1 (stored in m_dZoom), stretched nearest to its zoomed
// size at the same origin. Keeps m_rcClient and (stretched path) m_rcImage. OutOfMemory when the picture cannot be
// made; NoImage when the client is empty.
PaneStatus ComposePane(ScreenPane& pane, const ComposeInputs& in, ComposeResult& out);

// A display bitmap as an image without a copy (valid while the bitmap is); grey pixels read the same in either byte
// order.
QImage WrapBitmap(const DisplayBitmap& b);

// The key image: a copy of the zoomed display bytes (the picture without overlays); NoImage while the zoomed copy is
// not valid.
PaneStatus KeyImage(const ScreenPane& pane, DisplayBitmap& out);

// --- Rulers ----------------------------------------------------------------------------------------------------

// The offsets (int)(k x step) of a ruler's ticks, k = 0, 1, ... while k x step is below `extent`: the MPR window's
// millimetre ruler, the TMJ axial window's 10 mm ticks, the airway profile's slice ticks. A step below one pixel (or
// one that is not a number) gives no tick: such a ruler draws nothing instead of looping without end.
std::vector<int> RulerTicks(double step, double extent);

// --- Tables ----------------------------------------------------------------------------------------------------

// The profile key of a pane's filter and its value when the key is missing; an empty key: the pane is never
// filtered (TMJ window 22: mode 1 at zoom 1.0; the 2D window).
struct FilterKey {
    QString key;
    int defaultMode = 1;
};
FilterKey FilterKeyOf(ScreenKind screen, int index);

// The items of the "Set Filter" sub-menu.
struct FilterItem {
    const char16_t* name;
    int mode;
    UINT cephCommand;
    UINT mprCommand;
    UINT tmjCommand;
};
std::span<const FilterItem> FilterItems();
// The command of `mode`'s item on a screen, 0 for a mode outside the five or a screen without the menu.
UINT FilterCommandOf(ScreenKind screen, int mode);
// The mode an item command of a screen sets, 0 when `command` is none of its items.
int FilterModeOfCommand(ScreenKind screen, UINT command);

// The view a Ceph pane names in the context-menu protocol.
struct PaneView {
    const char16_t* name;        // empty: the pane names no view (and leaves the context view as it is)
    const char16_t* suffix;      // "^R^" radiograph-like, "^X^" MIP-like
    int slot;
    UINT menu;
};
PaneView CephPaneView(int index);
// The name as the main window keeps it: the name, then its suffix when the name is not empty.
QString ContextViewName(const PaneView& view);

// The shared items of the screens' context menus that the main window acts on.
inline constexpr UINT kResetWindowLevelCommand = 35238;
inline constexpr UINT kResetAllWindowLevelsCommand = 35237;
inline constexpr UINT kSaveAsJpegCommand = 35235;
inline constexpr UINT kOpenOutputFolderCommand = 35228;
inline constexpr UINT kLeaveScreenCommand = 35180;
inline constexpr UINT kTwoDClosedCommand = 2027;

// --- Cursor zones and drags ------------------------------------------------------------------------------------

// Drag modes (m_nDragMode).
enum DragMode : int { kDragNone = 0, kDragWindowLevel = 4, kDragFrame = 9, kDragPan = 14, kDragZoom = 15 };
// Cursors by their index in the application's cursor table; kCursorArrow is the system arrow.
enum PaneCursor : int {
    kCursorArrow = -1,
    kCursorWindowLevel = 7,
    kCursorWindowLevelDrag = 9,
    kCursorPan = 10,
    kCursorPanDrag = 11,
    kCursorZoom = 12,
    kCursorZoomDrag = 13,
    kCursorLeave = 14,
};

inline constexpr int kLeaveCornerSize = 40;
inline constexpr int kFrameHandleReach = 7;

struct ZoneInputs {
    QRect pane;                   // the pane's rectangle (right() and bottom() inclusive)
    QPoint point;
    bool leaveCorner = false;     // the top-left square leaves the screen (Ceph pane 0, the 2D window)
    bool frameHandle = false;     // 2D: the frame marker's handle is tested
    QPoint handle;
    bool seedWait = false;        // Ceph pane 4 while the screen waits for an airway seed
};
struct Zone {
    int hoverCursor = kCursorArrow;
    int dragCursor = kCursorArrow;
    int dragMode = kDragNone;
    bool leave = false;
};
// The zone of the point, tested in order: the leave corner, the left third (pan), the middle third (window/level),
// the frame handle, the right third (zoom); outside the pane or while waiting for a seed: the arrow, no drag.
Zone HitTestZone(const ZoneInputs& in);

// The window/level limits of a screen.
enum class WindowLevelRule { Ceph, TwoD };
struct WindowLevelLimits {
    WindowLevelRule rule = WindowLevelRule::Ceph;
    int volumeMin = 0;            // Ceph: the volume's range
    int volumeMax = 0;
    int imageMin = -32768;        // 2D: the image's smallest sample
};
// W = W0 + trunc((x0 - x) / f), L = L0 + trunc((y0 - y) / f), then the screen's limits; the window is also kept to
// 2..32767 and the level to a 16-bit value, as the pair stores them.
WindowLevelPair WindowLevelDrag(WindowLevelPair start, QPoint origin, QPoint point, double factor,
                                const WindowLevelLimits& limits);
// The pan: the start pan moved by the mouse's travel.
QPoint PanDrag(QPoint startPan, QPoint origin, QPoint point);
// The frame of a frame drag: start + y0 - y, within 0..frames - 1.
int FrameDrag(int startFrame, int originY, int y, int frames);
// The point kept inside the pane (drags measure from the press point; the pointer is not confined).
QPoint ClampToPane(QPoint point, const QRect& pane);

// --- Status files ----------------------------------------------------------------------------------------------

// Zooms read from a file above this (or not finite) are taken as "fit"; pans are kept within +-kStatusPanLimit.
inline constexpr double kStatusZoomLimit = 16.0;
inline constexpr int kStatusPanLimit = 1 << 20;

// What a screen keeps of each pane in its status file: pan, zoom, filter mode and window/level pair, in this order
// (24 bytes: int32 pan x, int32 pan y, double zoom, int32 filter mode, int16 window, int16 level).
struct PaneRecord {
    QPoint pan;
    double zoom = -1.0;
    int filterMode = 1;
    WindowLevelPair pair{};
};
inline constexpr int kPaneRecordSize = 24;

// The fields of a pane record as read: each is set only when its read returned the full width.
struct PaneRecordRead {
    bool hasPanX = false, hasPanY = false, hasZoom = false, hasFilter = false, hasWindow = false, hasLevel = false;
    PaneRecord values;
};

// The title header (64 bytes) of a status file for `title`.
QByteArray StatusFileTitle(QByteArrayView title);
// TRUE when the first 64 bytes of `file` hold `title` at byte 0 or 4.
bool StatusTitleMatches(QByteArrayView file, QByteArrayView title);

void AppendPaneRecord(QByteArray& file, const PaneRecord& record);

// A whole status file, read into a staging copy before anything of it is applied. Reading starts after the 64-byte
// title, when the title matches (else nothing is read); each read says whether its field was read whole, and a short
// file leaves the later fields unread (their values stay), as the rules say. Every count, index and position that
// the file gives is passed to Check() or CheckRange() before it is used: one that fails refuses the whole file, and
// the screen then applies nothing of it. The screen applies its staging copy only when Accepted().
class StatusFileReader : public vx::BinaryReader {
public:
    // `file` must outlive the reader.
    StatusFileReader(QByteArrayView file, QByteArrayView title);

    bool TitleMatches() const { return m_bTitle; }
    // The title matched and every check passed.
    bool Accepted() const { return m_bTitle && m_bChecks; }
    // Records the outcome of a check of a value from the file; returns `condition`.
    bool Check(bool condition);
    // Check(low <= value <= high).
    bool CheckRange(long long value, long long low, long long high) { return Check(value >= low && value <= high); }
    // The next pane record (its fields read whole as flagged).
    PaneRecordRead ReadPane();

private:
    bool m_bTitle = false;
    bool m_bChecks = true;
};
// Reads one pane record at `offset` of `file`; fields beyond the end stay unread. Returns the offset after it.
qsizetype ReadPaneRecord(QByteArrayView file, qsizetype offset, PaneRecordRead& read);
// Applies what was read by the rules: the pan (kept within the limit), the zoom (fit for one that is not finite, not
// positive or above the limit), the filter mode, a window of 2 or more and a level of -1000 or more, each
// independently; a field not read leaves the current value.
void ApplyPaneRecord(const PaneRecordRead& read, PaneRecord& current);

} // namespace vx::pipeline
