// The report's image element below its window: the picture it shows (a view of the screen the report was opened
// from, rendered by image key, or a BMP or JPEG file), the table of image kinds by screen, the key, the file reader,
// the geometry of its frame (fitting, crop origins, drag and key steps, the grid), the template record's checks, the
// one drawing function that painting and rendering share, the millimetre rulers as a list of lines and texts, and
// the freehand stroke store.
#pragma once

#include "report/model/ReportContainers.h"
#include "report/model/ReportOverlays.h"
#include "report/model/ReportPageLayout.h"
#include "report/model/ReportRecords.h"
#include "report/model/ReportVariableValues.h"

#include <QColor>
#include <QLine>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

class QPainter;

namespace vx::report {

// A picture: rows from the top, blue, green, red and an unused byte per pixel.
struct ReportPicture {
    std::vector<std::uint8_t> pixels;
    int width = 0;
    int height = 0;
    int bytesPerPixel = 4;
    double zoom = 1.0;   // the render zoom the renderer reported; 1.0 for files
    bool Empty() const { return width <= 0 || height <= 0 || pixels.empty(); }
};

// The black 100 x 100 picture an element keeps when nothing was rendered.
ReportPicture BlackReportPicture();
// The element's picture of a render: the renderer's pixels widened to 4 bytes. Nothing rendered (a width or height of
// 0 or less, a pixel size other than 3 or 4, or no pixels) gives the black picture.
ReportPicture PictureFromRender(const std::uint8_t* pixels, int width, int height, int bytesPerPixel, double zoom);

// Where the width that shows a view at its physical size comes from: the launcher's table of the Preview views'
// true widths, or the picture's width and the voxel size.
enum class TrueWidthFrom : int { Panoramic = 0, RL = 1, AP = 2, CC = 3, VoxelSize = 4 };

// What the report asks of the screens: pictures by key (returned by value; a refusal has no pixels), the study's
// voxel size, the launcher's true widths and the Implant screen's cross-sections. The main window implements it.
class IReportPictureSource {
public:
    virtual ~IReportPictureSource() = default;
    virtual ReportPicture RenderKey(const QString& key) = 0;
    // The width and height RenderKey would give for a key, when the source can tell without rendering; nothing
    // otherwise (the caller then renders the key to learn them).
    virtual std::optional<QSize> KeyPictureSize(const QString& /*key*/) { return std::nullopt; }
    virtual double VoxelSizeMm() const = 0;
    // The launcher's true width of a Preview view in page pixels at 100 %, 0 when it has none.
    virtual double ViewTrueWidth(TrueWidthFrom view) const = 0;
    // The Implant screen's shown cross-sections (its layout: 3, 10, 21 or another count), 0 without the screen.
    virtual int ImplantSectionCount() const = 0;
    // The Implant screen's cross-section spacing in mm (0 without cross-sections), its first and last shown section
    // less the first section number, and the first section number.
    virtual double ImplantSectionSpacing() const { return 0.0; }
    virtual int ImplantRangeFirst() const { return 0; }
    virtual int ImplantRangeLast() const { return 0; }
    virtual int ImplantFirstSectionNumber() const { return 0; }

    // What multi-image containers ask of the screens. The Implant screen's context now (its section positions, the
    // section nearest to the arch front, its shown sections and range); empty without the Implant screen.
    virtual ImplantReportContext ImplantContext() const { return {}; }
    // The Implant screen centred on a section position; the previous centre position comes back.
    virtual int CentreImplantOn(int position) { return position; }
    // The MPR screen's first window moved to a slice of a view (0, 1, 2); the previous slice comes back.
    virtual int MoveMprSlice(int /*view*/, int slice) { return slice; }
    // The study's slices, columns and rows.
    virtual int StudySlices() const { return 0; }
    virtual int StudyColumns() const { return 0; }
    virtual int StudyRows() const { return 0; }
    // For the overlays: the Implant screen's section positions (curve samples, section 0 first), the active arch's
    // normal table and the position value (mm) that its cross-section window `window` (from 0) shows; empty or 0
    // without the screen.
    virtual std::vector<int> ImplantSectionPositions() const { return {}; }
    virtual std::vector<ReportArchNormal> ImplantArchNormals() const { return {}; }
    virtual float ImplantSectionDistance(int /*window*/) const { return 0.0f; }
    // The width in pixels of the Implant screen's panoramic (kind 1) or axial (kind 0) image before any zoom: a
    // picture's columns per image pixel are its width over this, not the two-decimal zoom of its key. 0: unknown.
    virtual int ImplantNaturalWidth(int /*kind*/) const { return 0; }
    // The section that window `window` (from 0) shows, -1 for none.
    virtual int ImplantWindowSection(int /*window*/) const { return -1; }
    // The volume's width, depth and height in mm (columns, rows and slices), zeros without a study.
    virtual void VolumeExtentMm(double out[3]) const { out[0] = out[1] = out[2] = 0.0; }
};

// ---- image kinds and keys ------------------------------------------------------------------------------------------

inline constexpr int kMaxImplantSections = 21;   // the largest cross-section layout
inline constexpr int kAnchorCenter = 8;
inline constexpr int kAnchorClip = 9;
inline constexpr int kRulerNone = 5;
inline constexpr int kRulerPositions = 10;
inline constexpr int kAnchors = 10;

struct ImageKindInfo {
    bool valid = false;          // a screen image of the screen's table
    bool beyondSections = false; // an Implant cross-section beyond the sections the screen shows
    char16_t screenLetter = 0;
    char16_t viewLetter = 0;
    int index = 0;
    TrueWidthFrom trueWidth = TrueWidthFrom::VoxelSize;
    bool crossSection = false;
    int sectionNumber = 0;       // TMJ: the number within its condyle (1..9)
    bool ownZoomUnlessTrueSize = false;   // the TMJ axial view: render zoom -1 unless true size
};

// The kind of a screen (1 Preview .. 5 Ceph); `sections` is the Implant screen's shown cross-sections.
ImageKindInfo DescribeImageKind(int screenCode, int kind, int sections);
// The picture list of the properties dialog: the kinds' labels and, last, "FILE". `layout` is the Implant screen's
// cross-section layout (3, 10 or 21).
QStringList ImageKindLabels(int screenCode, int layout);
// The index of "FILE" in that list.
int FileKindIndex(int screenCode, int layout);

// "%c%c%c%03ld%06i%06i%02.2f": screen letter, view letter, overlay flag, index, window, level, render zoom.
QString MakeReportImageKey(char16_t screenLetter, char16_t viewLetter, bool overlays, int index, int window, int level,
                           double zoom);
// The key of an element's kind and properties; empty for a kind outside the table.
QString ReportImageKey(const ReportImageProps& props, int screenCode, int sections);

// (int)(picture width x voxel size x dpi / 25.4): the page pixels at 100 % of the picture at its physical size.
int TrueWidthFromVoxel(int pictureWidth, double voxelMm, int dpi);

// ---- image files ---------------------------------------------------------------------------------------------------

enum class ImageFileResult : int {
    Loaded = 0,
    Unsupported,     // 5848: neither ".bmp" nor ".jpg"/".jpeg" at the end of the name
    BmpUnreadable,   // 5845
    TooLarge,        // 5846: beyond 16384 pixels a side or 256 MB, refused before anything is allocated
    JpegInit,        // 6143 on the standard error stream
    JpegHeader,      // 6144
    JpegData,        // 6145
    JpegFourChannel, // 6146
};
inline constexpr int kMaxImageFileSide = 16384;
inline constexpr std::uint64_t kMaxImageFileBytes = 256ull * 1024 * 1024;

enum class ImageFileType : int { None, Bmp, Jpeg };
// By the name's final extension, whatever its case ("a.bmp.jpg" is a JPEG).
ImageFileType ImageFileTypeOf(const QString& path);
// Reads a picture from bytes of a type (a JPEG's width and height raised to multiples of 4, black beyond it).
ImageFileResult DecodeImageFile(ImageFileType type, QByteArrayView bytes, ReportPicture& out);
// Reads the file at `path`; the JPEG failures write their texts (6143..6146) to the standard error stream.
ImageFileResult LoadReportImageFile(const QString& path, ReportPicture& out);
// The message (string id) a failure shows in a box, 0 for those that only write to the error stream.
unsigned ImageFileMessageId(ImageFileResult result);

// ---- geometry ------------------------------------------------------------------------------------------------------

struct ReportSize {
    int width = 0;
    int height = 0;
    bool operator==(const ReportSize&) const = default;
};

// A new element's frame for a file picture of pw x ph: the picture's size, or, when it exceeds the printable area,
// scaled into it and each side lowered to a multiple of 4.
ReportSize FitNewFilePicture(int pw, int ph, double availableWidth, double availableHeight);
// A template or pasted element's frame for a file picture: the picture fitted into the frame (aspect kept).
ReportSize FitFilePictureIntoFrame(int pw, int ph, double frameWidth, double frameHeight);

// The crop origin of a true-size picture of W x H in a frame of w x h (sizes at 100 %) by anchor; anchor 9 takes the
// clip rectangle's top left.
QPointF CropOrigin(int anchor, int W, int H, double w, double h, const ReportRect& clip);

// The printable area in page pixels: margins in inch at the page's dpi and zoom.
struct ImageBounds {
    double left = 0, top = 0, right = 0, bottom = 0;
};
ImageBounds ImageDragBounds(const ReportPaper& paper, int dpi, float zoom, double pageWidthPixels,
                            double pageHeightPixels);

// One drag step of the rectangle by (dx, dy): a move (handle 0) or a resize at a handle (1, 2, 3, 4, 12, 23, 34,
// 41) with the aspect rules; nothing when the step is refused (a margin, or a side below `minSide`). `aspect` is
// updated by the edge handles of a true-size element.
std::optional<ReportRect> ImageDragStep(const ReportRect& rect, int handle, int dx, int dy, float& aspect,
                                        bool trueSize, float width, float height, const ImageBounds& bounds,
                                        int minSide);
// The handle (1, 2, 3, 4, 12, 23, 34, 41) under a point of an element of w x h with handles of side s; 0 for none.
int ImageHandleAt(QPoint p, int w, int h, int s);
// The eight handle squares (left, top, right, bottom as a QRect of size s x s).
std::vector<QRect> ImageHandleSquares(int w, int h, int s);

enum class ImageArrow : int { Left, Up, Right, Down };
// An arrow key's step; nothing when it would leave the bounds.
std::optional<ReportRect> ImageKeyStep(const ReportRect& rect, ImageArrow key, int step, const ImageBounds& bounds);

// The element snapped to the page grid (its size kept): the nearer grid corner, stepped back while it would pass the
// right or bottom margin; nothing when the grid cell is below a pixel or it cannot fit.
std::optional<ReportRect> SnapImageToGrid(const ReportRect& rect, const ReportPaper& paper, double spacing, int dpi,
                                          float zoom);

// ---- template records ----------------------------------------------------------------------------------------------

// A record read from a template, before its element is built: false (with the reason for the log) when it cannot be
// placed (a source other than 1 or 2, or a screen kind outside the screen's table); an anchor or ruler outside 0..9
// becomes 9 and 1.
bool CheckImageRecord(ReportImageProps& props, int screenCode, QString* why = nullptr);

// ---- drawing -------------------------------------------------------------------------------------------------------

// What the drawing needs of an element.
struct ReportImageView {
    const ReportPicture* picture = nullptr;
    bool trueSize = false;
    bool fromFile = false;
    int anchor = kAnchorClip;
    ReportRect clip;                 // picture pixels; anchor 9's crop origin
    double width100 = 0, height100 = 0;   // the frame at 100 %
    int rulerPos = kRulerNone;
    int trueWidth = 0;               // page pixels at 100 % of the picture's physical width
    int frameDpi = 96;
};

// The part of the picture the frame shows: the whole picture when fitted or from a file, else the anchor's crop
// (which may reach outside the picture).
QRectF ImageSourceRect(const ReportImageView& view);
// The picture onto `target` (nearest pixel, no blending): the source rectangle stretched to the target, the part of
// it outside the picture black. False when there is no picture.
bool DrawReportImagePicture(QPainter& painter, const QRectF& target, const ReportImageView& view);

// Rulers: lines and the "mm" label, in device pixels.
struct ReportRulerText {
    QString text;
    QPoint corner;         // the inset corner the label's box sits at
    int cornerCode = 0;    // 0 top left, 1 top right, 2 bottom right, 3 bottom left
    int fontHeight = 0;    // pixels
};
struct ReportRulerList {
    std::vector<QLine> lines;
    std::vector<ReportRulerText> texts;
    double ticksPerMm = 0;   // k: device pixels per millimetre
};
struct ReportRulerInputs {
    QRect rect;              // the element on the device
    double zoom = 1.0;       // page zoom on screen, render scale when printing or exporting
    double deviceDpi = 96;   // horizontal dots per inch of the device
    bool printing = false;
    // A multi-image cell's rulers: those along the bottom count their ticks from the right end for positions 2 and 9,
    // the top one for position 1, and those along a side from the bottom for positions 2 and 3 (an element's count
    // from the left and top end).
    bool cell = false;
};
// The rulers of an element (none for a file picture, position 5, a position outside 0..9, or a scale that is not
// finite and positive).
ReportRulerList BuildReportRulers(const ReportImageView& view, const ReportRulerInputs& in);
// Draws them in yellow (lines 1 wide, the label in Arial of its height, centred in its measured box).
void DrawReportRulers(QPainter& painter, const ReportRulerList& rulers);

// The element's picture and rulers onto a device: used by the window's painting (target = the client area, zoom the
// page zoom) and by rendering for print and export (target = the destination, zoom the scale).
bool DrawReportImage(QPainter& painter, const QRectF& target, const ReportImageView& view, const ReportRulerInputs& in);

// ---- freehand strokes ----------------------------------------------------------------------------------------------

inline constexpr int kDefaultSketchWidth = 2;
inline constexpr COLORREF kDefaultSketchColour = 0xFF00FF;

struct ReportSketch {
    std::vector<QPoint> points;   // the element's coordinates
    int width = kDefaultSketchWidth;
    COLORREF colour = kDefaultSketchColour;
};

// The element's strokes: the stroke being drawn, the finished ones and the flags. Strokes are drawn on screen only;
// templates and rendering leave them out.
class ReportSketchStore {
public:
    bool sketchMode = false;
    bool showSketches = true;
    bool transparent = false;

    ReportSketch& Current() { return m_current; }
    const std::vector<ReportSketch>& Strokes() const { return m_strokes; }
    // Button down, moves and release in sketch mode; a move returns the segment to draw at once.
    void Begin(QPoint p);
    std::optional<QLine> Extend(QPoint p);
    void End();
    void RemoveLast();
    void RemoveAll();
    // The pen of new strokes; the defaults come back when there are no strokes.
    void SetPen(int width, COLORREF colour);
    void ResetPenIfEmpty();
    // Every finished stroke at the page zoom, when shown.
    void Draw(QPainter& painter, double zoom) const;

private:
    ReportSketch m_current;
    std::vector<ReportSketch> m_strokes;
    bool m_bDrawing = false;
};

} // namespace vx::report
