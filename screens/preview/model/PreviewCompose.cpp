/*
 * Turns 16-bit samples, bitmaps and study texts into finished off-screen pictures for the panes
 * and the information panel. A pane's samples first go through the window/level conversion into a
 * display bitmap; the composer then fits and centres that bitmap and draws the overlays over it
 * with the same zoom and origin. The information panel is built in three steps: rows, then the
 * placement of each row, then outlined text. State passes only through arguments and results, and
 * the composer takes back the picture of the previous result to save an allocation.
 */
#include "screens/preview/model/PreviewCompose.h"

#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "volume/WindowLevel.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace vx::preview {

namespace {

// Pen colours in the display's byte order 0x00BBGGRR, as the overlays are specified.
constexpr unsigned kGreen = 0x00FF00;
constexpr unsigned kRed = 0x0000FF;
constexpr unsigned kBlue = 0xFF0000;
constexpr unsigned kYellow = 0x00FFFF;
constexpr unsigned kLabelGrey = 0xC8C8C8;
constexpr unsigned kWhite = 0xFFFFFF;
constexpr int kGridStep = 25;

// The lowest byte is red: kBlue, 0xFF0000, gives 0, 0 and 255 for red, green and blue.
QColor FromColorRef(unsigned c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

QPen MakePen(unsigned colour, int width, bool dotted)
{
    QPen pen(FromColorRef(colour));
    pen.setWidth(width);
    pen.setStyle(dotted ? Qt::DotLine : Qt::SolidLine);
    // Qt's default square cap would run past both end points by half the pen's width.
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

// A display bitmap as an image without copying; grey pixels read the same in either byte order.
QImage WrapBitmap(const DisplayBitmap& b)
{
    if (b.Empty())
        return QImage();
    const QImage::Format format = b.bytesPerPixel == 4 ? QImage::Format_RGB32 : QImage::Format_RGB888;
    // The image borrows the bitmap's memory, so the bitmap must outlive it and keep its size
    // meanwhile. The row length is passed because QImage otherwise expects rows padded to 4 bytes:
    // 5 pixels of 3 bytes take 15 bytes here, not 16.
    return QImage(b.bits.data(), b.width, b.height, b.width * b.bytesPerPixel, format);
}

QFont ProgressFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(13);
    return font;
}

QFont InfoPanelFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(12);
    font.setWeight(QFont::ExtraBold);
    return font;
}

void DrawCentredText(QPainter& p, const QRect& area, const QString& text, unsigned colour)
{
    p.setPen(FromColorRef(colour));
    p.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, text);
}

// Text with a one-pixel black outline: four times moved by one pixel, then in its colour.
void DrawOutlined(QPainter& p, const QRect& rect, int flags, const QString& text, unsigned colour)
{
    p.setPen(Qt::black);
    for (const QPoint d : {QPoint(0, -1), QPoint(0, 1), QPoint(-1, 0), QPoint(1, 0)})
        p.drawText(rect.translated(d), flags, text);
    // Drawn last, so that the black copies show only around the letters.
    p.setPen(FromColorRef(colour));
    p.drawText(rect, flags, text);
}

void DrawArchSlices(QPainter& p, const ArchSliceOverlay& o, const QRect& image, double zoomY)
{
    const auto line = [&](int slice, unsigned colour, bool dotted) {
        if (slice < 0)
            return;
        // Slice 50 at a zoom of 1.5 in an image whose top is at 20 lands on row 95.
        const int y = ToPane(slice, zoomY, image.top());
        p.setPen(MakePen(colour, 1, dotted));
        p.drawLine(image.left(), y, image.right(), y);
    };
    line(o.mandibleSlice, kGreen, !o.mandible);
    line(o.maxillaSlice, kRed, o.mandible);
}

void DrawArchCurves(QPainter& p, const ArchCurveOverlay& o, const QRect& image, double zoom, double zoomY,
                    std::vector<QPoint>& controlPoints)
{
    const auto curve = [&](const std::vector<QPointF>& samples, unsigned colour, bool current) {
        // A line needs two points; a curve that is empty or has a single sample is left out.
        if (samples.size() < 2)
            return;
        p.setPen(MakePen(colour, current ? 2 : 1, !current));
        QPolygon polygon;
        polygon.reserve(static_cast<int>(samples.size()));
        for (const QPointF& s : samples)
            polygon << QPoint(ToPane(s.x(), zoom, image.left()), ToPane(s.y(), zoomY, image.top()));
        p.drawPolyline(polygon);
    };
    curve(o.mandibleCurve, kGreen, o.mandible);
    // Drawn second, so the maxilla's curve lies on top where the two cross.
    curve(o.maxillaCurve, kRed, !o.mandible);
    // The colour of the squares tells which jaw the control points belong to: blue for the
    // mandible, yellow for the maxilla.
    p.setPen(MakePen(o.mandible ? kBlue : kYellow, 2, false));
    controlPoints.clear();
    for (const QPointF& c : o.controlPoints) {
        // Here the origin is added before truncating, while ToPane truncates the product first.
        // The two agree for positive values but not for a point left of the image: -0.5 with an
        // origin of 10 gives 9 here and 10 there.
        const QPoint at(static_cast<int>(c.x() * zoom + image.left()), static_cast<int>(c.y() * zoomY + image.top()));
        // The point is the top left corner of the square, not its centre, and that corner is what
        // the caller gets back.
        p.drawPolyline(QPolygon({at, at + QPoint(2, 0), at + QPoint(2, 2), at + QPoint(0, 2), at}));
        controlPoints.push_back(at);
    }
}

void DrawRotationGrid(QPainter& p, const QSize& pane)
{
    // The grid is counted from the pane's corner, so it does not depend on the picture's size or
    // zoom.
    p.setPen(MakePen(kRed, 1, true));
    for (int y = 0; y <= pane.height(); y += kGridStep)
        p.drawLine(0, y, pane.width(), y);
    for (int x = 0; x <= pane.width(); x += kGridStep)
        p.drawLine(x, 0, x, pane.height());
}

} // namespace

void FillLookupTable(BYTE table[256])
{
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<BYTE>(i);
}

bool ConvertPaneImage(const short* samples, int width, int height, DisplayBitmap& display, int bytesPerPixel,
                      WindowLevelPair pair, const BYTE* lookupTable)
{
    if (!samples || width <= 0 || height <= 0)
        return false;
    // Memory is taken anew only when the size or pixel size changes or the bitmap is empty; a mere
    // window/level change writes into the same buffer.
    if (display.width != width || display.height != height || display.bytesPerPixel != bytesPerPixel ||
        display.Empty()) {
        if (!display.Allocate(width, height, bytesPerPixel))
            return false;
    }
    // The sample count is not passed as such, so `samples` must hold at least width x height
    // values.
    return ApplyWindowLevel(samples, width, height, display.bits.data(), bytesPerPixel, pair.sWindow, pair.sLevel,
                            lookupTable);
}

QRect PaneRectFromWindow(const QRect& windowRect)
{
    // One pixel on every side takes two off each dimension: 102 x 52 at (0, 0) becomes 100 x 50 at
    // (1, 1).
    return windowRect.adjusted(1, 1, -1, -1);
}

QRect CentredImageRect(const QSize& pane, const QSize& drawn)
{
    // A 400 x 300 picture in a 500 x 400 pane starts at (50, 50). A picture larger than the pane
    // gets a negative origin, so that its middle is what shows.
    return QRect(QPoint((pane.width() - drawn.width()) / 2, (pane.height() - drawn.height()) / 2), drawn);
}

int ToPane(double c, double zoom, int origin)
{
    // Only the product is truncated, towards zero: 3.5 at zoom 1.5 is 5.25, so with an origin of
    // 10 the result is 15.
    return origin + static_cast<int>(zoom * c);
}

bool ComposePane(const PaneComposeInputs& in, PaneComposeResult& out)
{
    // The old picture is moved out before the reset below, which would otherwise throw its buffer
    // away. The reset also clears zooms and control points, so an early return leaves none from
    // the last call.
    QImage reuse = std::move(out.picture);
    out = PaneComposeResult{};
    if (in.paneSize.width() <= 0 || in.paneSize.height() <= 0)
        return false;
    // A reused picture still holds its old pixels, so the steps below must paint over every one of
    // them.
    if (reuse.size() == in.paneSize && reuse.format() == QImage::Format_RGB32)
        out.picture = std::move(reuse);
    else
        out.picture = QImage(in.paneSize, QImage::Format_RGB32);
    if (out.picture.isNull())
        return false;
    // A stretch that is zero, negative, infinite or not a number counts as 1, which keeps it out
    // of the zoom and all row positions.
    const double stretch = in.stretchY > 0.0 && std::isfinite(in.stretchY) ? in.stretchY : 1.0;
    out.zoom = FitZoom(in.zoom, in.paneSize.width(), in.paneSize.height(), in.naturalWidth, in.naturalHeight, stretch);
    out.zoomY = out.zoom * stretch;
    const bool picture = !in.showProgress && in.bitmap && !in.bitmap->Empty() && in.naturalWidth > 0 &&
                         in.naturalHeight > 0;
    // With a picture this fill is skipped; the picture and the black margins then cover the pane
    // between them.
    if (!picture)
        out.picture.fill(Qt::black);
    QPainter p(&out.picture);
    if (in.showProgress) {
        // The requested zoom is handed back as it came, not the fitted one: no image was there to
        // fit, and a request of -1 remains -1.
        out.zoom = in.zoom;
        out.zoomY = in.zoom * stretch;
        p.setFont(ProgressFont());
        DrawCentredText(p, QRect(QPoint(0, 0), in.paneSize), in.progressText, kWhite);
        return true;
    }
    if (picture) {
        // A zoomed copy sets the drawn size itself, so `zoom` must be the one it was made with, or
        // the overlays will not line up with it.
        out.drawnSize = in.zoomedCopy ? QSize(in.bitmap->width, in.bitmap->height)
                                      : DrawnSize(in.naturalWidth, in.naturalHeight, out.zoom, in.sizeMultiple, stretch);
        out.imageRect = CentredImageRect(in.paneSize, out.drawnSize);
        // Black around the picture only: the picture covers the rest.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        // Taking the image out of the pane leaves up to four strips. For a 60 x 60 image at (20,
        // 10) in a 100 x 80 pane they are 10 rows above and below and 20 columns on each side.
        const QRegion margins = QRegion(out.picture.rect()) - QRegion(out.imageRect);
        for (const QRect& r : margins)
            p.fillRect(r, Qt::black);
        const QImage source = WrapBitmap(*in.bitmap);
        if (in.zoomedCopy)
            p.drawImage(out.imageRect.topLeft(), source);
        else
            p.drawImage(out.imageRect, source);   // nearest neighbour: no smooth transform is set
    }
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBackgroundMode(Qt::TransparentMode);
    // Ends before the other overlays, yet zoom and image rectangle are already filled in; the list
    // of control points stays empty.
    if (in.rotationGrid) {
        DrawRotationGrid(p, in.paneSize);
        return true;
    }
    // Arch overlays are placed relative to the image rectangle, which exists only when a picture
    // was drawn.
    if (picture) {
        if (in.archSlices)
            DrawArchSlices(p, *in.archSlices, out.imageRect, out.zoomY);
        if (in.archCurves)
            DrawArchCurves(p, *in.archCurves, out.imageRect, out.zoom, out.zoomY, out.controlPoints);
    }
    if (in.referenceLine.show) {
        // Without a picture the line is measured from the pane's corner.
        const QPoint origin = picture ? out.imageRect.topLeft() : QPoint(0, 0);
        const auto at = [&](const QPointF& c) {
            return QPoint(ToPane(c.x(), out.zoom, origin.x()), ToPane(c.y(), out.zoomY, origin.y()));
        };
        p.setPen(MakePen(kYellow, 4, false));
        p.drawLine(at(in.referenceLine.start), at(in.referenceLine.end));
    }
    if (picture && in.zavrinMark && !in.zavrinMark->isNull()) {
        // With OR, the mark's black pixels leave the image as it is and its white ones turn it
        // white, so the mark needs no transparency.
        p.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
        // An image at (40, 20) that is 300 high gets its mark at (50, 150).
        p.drawImage(QPoint(out.imageRect.left() + 10, out.imageRect.top() + out.imageRect.height() / 2 - 20),
                    in.zavrinMark->convertToFormat(QImage::Format_RGB32));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    return true;
}

std::vector<InfoPanelRow> BuildInfoPanelRows(const InfoPanelInputs& in)
{
    using vx::res::LoadString;
    std::vector<InfoPanelRow> rows = {
        {0, LoadString(IDS_INFO_PATIENT_NAME), in.patientName},
        {1, LoadString(IDS_INFO_PATIENT_ID), in.patientId},
        {2, LoadString(IDS_INFO_BIRTH_DATE), in.birthDate},
        {3, LoadString(IDS_INFO_EXAMINATION_DATE), in.examinationDate},
        {4, LoadString(IDS_INFO_SLICES), QString::number(in.slices)},
        {5, LoadString(IDS_INFO_MATRIX_SIZE), QStringLiteral("%1 x %2").arg(in.columns).arg(in.rows)},
        {6, LoadString(IDS_INFO_VOXEL_X), QString::number(in.voxelX, 'f', 3)},
        {7, LoadString(IDS_INFO_VOXEL_Y), QString::number(in.voxelY, 'f', 3)},
        {8, LoadString(IDS_INFO_VOXEL_Z), QString::number(in.voxelZ, 'f', 3)},
        {9, QString(), QString()},
        {10, LoadString(IDS_INFO_SYSTEM), in.acquisitionSystem},
    };
    // Optional rows take the next free number, so when only the second value is present it moves
    // up to row 11 and leaves no gap.
    int next = 11;
    if (in.optionalValue1 != -9999.0)
        rows.push_back({next++, LoadString(IDS_INFO_MF), QString::number(in.optionalValue1, 'f', 1)});
    if (in.optionalValue2 != -9999.0)
        rows.push_back({next++, LoadString(IDS_INFO_BD), QString::number(in.optionalValue2, 'f', 1)});
    return rows;
}

InfoPanelLayout LayoutInfoPanelRow(int row, int labelColumnWidth, int valueWidth, int textHeight,
                                   int panelWidth)
{
    // The row pitch is truncated once, so all rows are evenly spaced. With a text height of 15 the
    // pitch is 19, and rows 0, 1 and 2 start at 11, 30 and 49.
    const int top = (row - 1) * static_cast<int>(1.3 * textHeight) + 2 * textHeight;
    const int x1 = labelColumnWidth + 5;
    const int right = panelWidth;
    InfoPanelLayout l;
    int valueLeft;
    int valueRight;
    // With a label column of 100 and a panel of 300, x1 is 105 and values up to 185 wide fit,
    // running from 110 to 295.
    if (valueWidth <= right - x1 - 10) {
        valueLeft = x1 + 5;
        valueRight = right - 5;
    } else {
        // A value too wide for its column moves left over the label column: 250 in a panel of 300
        // starts at 45. It never starts before 5, so an even longer one loses its end at the right
        // edge, not its beginning.
        valueLeft = std::max(right - valueWidth - 5, 5);
        valueRight = valueLeft + valueWidth;
    }
    // QRect counts its second corner as inside, hence the -1 on right and bottom.
    l.value = QRect(QPoint(valueLeft, top), QPoint(valueRight - 1, top + textHeight - 1));
    // The label ends 5 pixels before the value; right-aligned, so a wide label runs out to the left.
    const int labelRight = valueLeft - 5;
    l.label = QRect(QPoint(0, top), QPoint(labelRight - 1, top + textHeight - 1));
    return l;
}

void ComposeInfoPanel(const InfoPanelInputs& in, QImage& target)
{
    if (target.isNull())
        return;
    QPainter p(&target);
    // Everything but the button: the button keeps its own paint.
    QRegion clip(QRect(QPoint(0, 0), target.size()));
    if (in.qcButton.isValid())
        clip -= QRegion(in.qcButton);
    // The clip must be set before the fill below, which would otherwise wipe out the button.
    p.setClipRegion(clip);
    p.fillRect(target.rect(), Qt::black);
    // Until the information is ready the panel is left black, with the waiting text only if a load
    // was asked for.
    if (!in.studyInfoReady) {
        if (in.loading) {
            p.setFont(ProgressFont());
            DrawCentredText(p, target.rect(), vx::res::LoadString(IDS_PLEASE_WAIT), kWhite);
        }
        return;
    }
    // The font is set before measuring, because the metrics are taken from the painter's font.
    p.setFont(InfoPanelFont());
    const QFontMetrics metrics(p.font());
    const std::vector<InfoPanelRow> rows = BuildInfoPanelRows(in);
    // All labels are measured before any row is drawn, since the widest one decides where the
    // values start in every row.
    int labelColumn = 0;
    for (const InfoPanelRow& r : rows)
        labelColumn = std::max(labelColumn, metrics.horizontalAdvance(r.label));
    const int height = metrics.height();
    for (const InfoPanelRow& r : rows) {
        const int valueWidth = metrics.horizontalAdvance(r.value);
        const InfoPanelLayout l = LayoutInfoPanelRow(r.row, labelColumn,
                                                     valueWidth, height, target.width());
        const int single = Qt::TextSingleLine | Qt::AlignTop;
        DrawOutlined(p, l.label, single | Qt::AlignRight, r.label, kLabelGrey);
        DrawOutlined(p, l.value, single | Qt::AlignLeft, r.value, kWhite);
    }
}

void ComposeHiddenListNotice(QImage& target, const QRect& area)
{
    const QRect inner = area.adjusted(1, 1, -1, -1);
    // An area at most two pixels wide or high has nothing left once its border is taken off.
    if (target.isNull() || inner.isEmpty())
        return;
    QPainter p(&target);
    p.fillRect(inner, Qt::black);
    p.setFont(ProgressFont());
    const QFontMetrics metrics(p.font());
    // With the centre at row 100 and a text height of 15, the first line starts at 85 and the
    // second at 115, leaving one blank line between them.
    const int centre = inner.top() + inner.height() / 2;
    const int h = metrics.height();
    p.setPen(Qt::white);
    const QString first = vx::res::LoadString(IDS_STUDY_LIST_HIDDEN);
    const QString second = vx::res::LoadString(IDS_STUDY_LIST_HIDDEN_HINT);
    p.drawText(QRect(inner.left(), centre - h, inner.width(), h), Qt::AlignHCenter | Qt::AlignTop, first);
    p.drawText(QRect(inner.left(), centre + h, inner.width(), h), Qt::AlignHCenter | Qt::AlignTop, second);
}

} // namespace vx::preview
