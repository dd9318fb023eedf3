// The MPR screen's overlays over each window's composed picture: the explore plane and the cut path, the frame, the
// slice indicators, the distances and HU rectangles with their texts, the millimetre ruler and its letters, window
// 3's edge marks, and the key image with its overlays. Where things lie comes from screens/mpr/model.
#include "screens/mpr/vMPRDialog.h"

#include "app/VexaLumoraApp.h"
#include "platform/Format.h"
#include "platform/ui/DC.h"
#include "platform/ui/UiConstants.h"
#include "resources/StringTable.h"
#include "screens/mpr/model/MPROverlays.h"
#include "screens/pipeline/model/Measurements.h"

#include <algorithm>
#include <cmath>

namespace mpr = vx::mpr;
namespace ms = vx::measure;
namespace pl = vx::pipeline;

namespace {

constexpr int kFramePen = 10;
constexpr COLORREF kYellow = RGB(255, 255, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGrey = RGB(192, 192, 192);
constexpr COLORREF kRulerColour = RGB(128, 128, 255);
// Measured, not drawn: the width of this string sets the width of the HU text blocks.
constexpr UINT kAreaSample = 5739;   // "Area=20,000 mm2 "

// Selects a solid pen for the length of a scope. The destructor puts the former pen back before
// m_pen is destroyed, so the DC isn't left holding a dead pen. Nested instances unwind in reverse
// order, which ends at the pen that was selected first. Copying is off because a copy would
// restore a second time.
class Pen {
public:
    Pen(CDC& dc, int width, COLORREF colour) : m_dc(dc), m_pen(PS_SOLID, width, colour) { m_old = dc.SelectObject(&m_pen); }
    ~Pen() { m_dc.SelectObject(m_old); }
    Pen(const Pen&) = delete;
    Pen& operator=(const Pen&) = delete;

private:
    CDC& m_dc;
    CPen m_pen;
    CPen* m_old = nullptr;
};

void Segment(CDC& dc, QPoint a, QPoint b)
{
    dc.MoveTo(a.x(), a.y());
    dc.LineTo(b.x(), b.y());
}

// A circle drawn as an arc from its leftmost point round to it.
void Circle(CDC& dc, QPoint c, int r)
{
    dc.Arc(c.x() - r, c.y() - r, c.x() + r, c.y() + r, c.x() - r, c.y(), c.x() - r, c.y());
}

} // namespace

// Bundles what the model's coordinate conversions need. The origin comes from m_rcImage, so
// DrawOverlays must have set that rectangle for the current target before a drawing method asks
// for this.
mpr::WindowGeometry CvMPRWindows::Geometry() const
{
    mpr::WindowGeometry g;
    g.window = m_nIndex;
    g.origin = m_rcImage.topLeft();
    // A pane without a positive zoom yet is mapped at 1:1 instead of collapsing onto the origin.
    g.zoom = Pane().m_dZoom > 0.0 ? Pane().m_dZoom : 1.0;
    g.width = Pane().m_nWidth;
    return g;
}

void CvMPRDialog::DrawPaneOverlays(int index, QImage& picture)
{
    DrawOverlays(index, picture, false);
}

// Draws on the live window picture or, with forKey, on a key image. It first stores the client and
// image rectangles that the helpers read, then paints in layers, later ones covering earlier ones.
// A key image gets no frame, cut path, ruler or edge marks. The helpers use Window(n) untested, so
// the null check here covers them too.
void CvMPRDialog::DrawOverlays(int n, QImage& picture, bool forKey)
{
    CvMPRWindows* w = Window(n);
    if (!w)
        return;
    const QSize client = w->m_pPane->ClientSize();
    w->m_rcClient = forKey ? QRect(QPoint(0, 0), picture.size())
                           : pl::TrimClient(QRect(QPoint(0, 0), client), pl::ClientTrim::OnePixelAtMost);
    // For a key both rectangles equal the picture, so image coordinates start at 0,0 and pan plays
    // no part. These are lasting window fields; DrawKeyOverlays puts the old values back.
    w->m_rcImage = forKey ? QRect(QPoint(0, 0), picture.size()) : ImageRect(n, client);
    CDC dc(&picture);
    if (n < 3 && !forKey) {
        if (m_Modes.explore)
            DrawExplorePlane(n, dc);
        if (m_Modes.irregular || m_Modes.line)
            DrawCutPath(n, dc);
        // The frame in the window's colour.
        Pen pen(dc, kFramePen, mpr::WindowColour(n));
        const QRect& c = w->m_rcClient;
        // Five points, since a polyline doesn't close itself. The right and bottom corners take
        // off 1 to stay on the last pixel: left 0 and width 400 give 399.
        const POINT frame[5] = {{c.left(), c.top()},
                                {c.left() + c.width() - 1, c.top()},
                                {c.left() + c.width() - 1, c.top() + c.height() - 1},
                                {c.left(), c.top() + c.height() - 1},
                                {c.left(), c.top()}};
        dc.Polyline(frame, 5);
    }
    if (n < 3) {
        // The indicators are made on the first draw and kept. The first slot stands for the whole
        // set, while the loops below still skip empty slots.
        if (!w->m_apIndicators[0])
            CreateIndicators(n);
        if (forKey) {
            // Drawn for the key: the key's own geometry without labels, the window's given back afterwards.
            for (const auto& indicator : w->m_apIndicators) {
                if (!indicator)
                    continue;
                CSliceControl& c = *indicator;
                // The indicator is shared with the live window, so its view, scale, offsets and
                // label flag are saved before the key's values replace them. A field newly changed
                // here must be saved and restored as well.
                const CRect view = c.m_rcView;
                const double scale = c.m_dScale;
                const int ox = c.m_nOffsetX, oy = c.m_nOffsetY;
                const BYTE labels = c.m_bShowLabels;
                c.SetGeometry(w->Pane().m_dZoom, 0, 0, picture.width(), picture.height(), 0, 0);
                c.m_bShowLabels = 0;
                c.Draw(&dc);
                c.SetGeometry(scale, view.left, view.top, view.right, view.bottom, ox, oy);
                c.m_bShowLabels = labels;
            }
            if (m_Modes.explore)
                DrawExplorePlane(n, dc);
        } else {
            // Geometry must be laid out before drawing, because the client size or pan may differ
            // from the last paint.
            LayoutIndicators(n, client);
            for (const auto& indicator : w->m_apIndicators)
                if (indicator)
                    indicator->Draw(&dc);
        }
    }
    DrawMeasurements(n, dc, forKey);
    if (forKey)
        return;
    if (n < 3) {
        DrawRuler(n, dc);
    } else if (m_Modes.explore || m_Modes.irregular || m_Modes.line) {
        // The sides of the path's first point (yellow) and last point (red).
        const int pathWindow = m_Modes.line ? m_nLineWindow : m_nIrregularWindow;
        const mpr::EdgeMarks marks = mpr::Window3EdgeMarks(w->m_rcClient, pathWindow, m_Modes.explore);
        {
            Pen pen(dc, 6, kYellow);
            Segment(dc, marks.yellow.p1(), marks.yellow.p2());
        }
        Pen pen(dc, 6, kRed);
        Segment(dc, marks.red.p1(), marks.red.p2());
    }
}

// Projects the plane's corners into window n. The axial window shows it as the line between
// corners 0 and 1 with a circle around it; the others show the four-sided outline. The side of
// corner 1 is red in both forms.
void CvMPRDialog::DrawExplorePlane(int n, CDC& dc)
{
    CvMPRWindows* w = Window(n);
    const mpr::WindowGeometry g = w->Geometry();
    std::array<QPoint, 4> p;
    for (std::size_t k = 0; k < 4; ++k) {
        const mpr::Vec3& c = m_Explore.corners[k];
        p[k] = mpr::VoxelToClient(g, c[0], c[1], c[2]);
    }
    if (n == mpr::kAxialWindow) {
        const QPoint centre = mpr::VoxelToClient(g, m_Explore.base[0], m_Explore.base[1], m_Explore.base[2]);
        const double dx = p[1].x() - p[0].x(), dy = p[1].y() - p[0].y();
        {
            Pen pen(dc, 1, kYellow);
            Segment(dc, p[0], p[1]);
            Circle(dc, p[0], 5);
            // The radius is half the projected line, so the circle spans it. With ends at
            // (100,100) and (160,180), dx is 60 and dy 80, the length is 100 and the radius 50.
            Circle(dc, centre, static_cast<int>(std::sqrt(dx * dx + dy * dy) / 2.0));
        }
        Pen pen(dc, 1, kRed);
        Circle(dc, p[1], 5);
        // The drawn positions are kept in the window in client coordinates, so they're only as
        // fresh as the last axial draw. Drawing a key overwrites them too, which is why
        // DrawKeyOverlays saves them.
        w->m_ptExploreHandle0 = p[0];
        w->m_ptExploreHandle1 = p[1];
        w->m_ptExploreCentre = centre;
        return;
    }
    {
        // The outline runs 1, 0, 2, 3 and back to 1, because corner 2 adjoins 0 and corner 3
        // adjoins 1. Going in index order would draw a diagonal.
        Pen pen(dc, 1, kYellow);
        Segment(dc, p[1], p[0]);
        Segment(dc, p[0], p[2]);
        Segment(dc, p[2], p[3]);
    }
    Pen pen(dc, 1, kRed);
    Segment(dc, p[3], p[1]);
}

// Draws the line or the irregular path, the line winning if both modes are set, and only in the
// window that path belongs to.
void CvMPRDialog::DrawCutPath(int n, CDC& dc)
{
    const bool line = m_Modes.line;
    const mpr::MPRCutPath& path = line ? m_LinePath : m_IrregularPath;
    if ((line ? m_nLineWindow : m_nIrregularWindow) != n || path.count <= 0)
        return;
    // The line draws both of its points, also while it holds one.
    const int last = line ? mpr::kMaxLinePoints : std::min(path.count, mpr::kMaxPathPoints);
    const mpr::WindowGeometry g = Window(n)->Geometry();
    auto at = [&](int k) {
        const mpr::PathPoint& q = path.points[std::size_t(k)];
        return mpr::VoxelToClient(g, q.x, q.y, q.z);
    };
    Pen pen(dc, 2, kYellow);
    Circle(dc, at(0), 3);
    for (int k = 1; k < last; ++k)
        Segment(dc, at(k - 1), at(k));
    Pen red(dc, 2, kRed);
    Circle(dc, at(last - 1), 3);
}

// Draws the HU rectangles and distances of window n and writes each drawn label's rectangle back
// into its slot, so painting changes m_aMeasurements. Slots are read from 1 up to the usable
// count. An inactive measurement loses its outline or line but keeps its text, in grey.
void CvMPRDialog::DrawMeasurements(int n, CDC& dc, bool forKey)
{
    CvMPRWindows* w = Window(n);
    mpr::SlotMeasurements& m = m_aMeasurements[std::size_t(n)];
    mpr::WindowGeometry g = w->Geometry();
    if (forKey)
        g.origin = QPoint(0, 0);
    const QRect& client = w->m_rcClient;
    const pl::ScreenPane& pane = w->Pane();
    const double voxel = m_Data.volume.voxelSize;
    const int oldMode = dc.SetBkMode(TRANSPARENT);
    // Selected before any measuring, since the row height and block width below depend on it. It
    // stays selected on return, so DrawRuler, called next with the same DC, measures and draws in
    // this font too.
    dc.SelectStockObject(ANSI_VAR_FONT);
    // At least 1, so text rows still advance if the measured height is 0.
    const int e = std::max<int>(dc.GetTextExtent(QStringLiteral("Ag")).cy, 1);

    // HU rectangles: outline, then the five lines of statistics right-aligned at the client's right.
    const int huCount = ms::UsableCount(m.hu, m.huCount);
    const int blockWidth = dc.GetTextExtent(vx::res::LoadString(kAreaSample)).cx;
    for (int k = 1; k <= huCount; ++k) {
        const ms::Measurement box = ms::Decode(m.hu[std::size_t(k)]);
        // Taking the minimum and maximum makes a the top left corner whichever way the box was
        // drawn: x1 = 80 and x2 = 30 give 30 to 80.
        const QPoint a = mpr::ImageToClient(g, std::min(box.x1, box.x2), std::min(box.y1, box.y2));
        const QPoint b = mpr::ImageToClient(g, std::max(box.x1, box.x2), std::max(box.y1, box.y2));
        if (box.active) {
            Pen pen(dc, 1, box.colour);
            const POINT outline[5] = {{a.x(), a.y()}, {b.x(), a.y()}, {b.x(), b.y()}, {a.x(), b.y()}, {a.x(), a.y()}};
            dc.Polyline(outline, 5);
        }
        // Without raw values there are no statistics; the outline is already drawn, and the slot's
        // stored label rectangle stays as it was.
        if (pane.m_psRawDisplayMatrix.empty())
            continue;
        const QStringList lines = mpr::MPRHuLines(pane.m_psRawDisplayMatrix.data(), pane.m_nWidth, pane.m_nHeight,
                                                  box, voxel, voxel);
        dc.SetTextColor(box.active ? box.colour : kGrey);
        const int right = client.left() + client.width();
        int top = client.top() + mpr::HuBlockTop(k, e);
        // Starts empty at the block's top left and grows with the lines. With top 20 and e 14,
        // five lines end at 90.
        ms::LabelRect label{right - blockWidth, top, right - blockWidth, top};
        for (const QString& text : lines) {
            CRect rc(right - blockWidth, top, right, top + e);
            dc.DrawText(text, &rc, DT_SINGLELINE | DT_NOCLIP);
            label.right = std::max<std::int32_t>(label.right, rc.right);
            top += e;
        }
        label.bottom = top;
        ms::SetLabel(m.hu[std::size_t(k)], label);
    }

    // Distances: the cyan line, the label at the top left, the slot number at the second end when numbered.
    const int count = ms::UsableCount(m.distance, m.distanceCount);
    for (int k = 1; k <= count; ++k) {
        const ms::Measurement d = ms::Decode(m.distance[std::size_t(k)]);
        const QPoint p1 = mpr::ImageToClient(g, d.x1, d.y1), p2 = mpr::ImageToClient(g, d.x2, d.y2);
        if (d.active) {
            Pen pen(dc, 1, ms::kDistanceColour);
            Segment(dc, p1, p2);
        }
        dc.SetTextColor(d.active ? ms::kDistanceColour : kGrey);
        const QString text = mpr::MPRDistanceLabel(k, count, mpr::MPRDistanceLength(d, voxel));
        const CSize size = dc.GetTextExtent(text);
        const int left = client.left() + 7, top = mpr::DistanceLabelTop(k, e, client.top());
        CRect rc(left, top, left + size.cx, top + e);
        dc.DrawText(text, &rc, DT_SINGLELINE | DT_NOCLIP);
        ms::SetLabel(m.distance[std::size_t(k)], {rc.left, rc.top, rc.right, rc.bottom});
        // The number tells several lines apart. Inactive slots count towards the total, so one
        // visible line out of two is still numbered. For an end at (200,120) the box covers x 200
        // to 210 and y 105 to 115.
        if (count > 1 && d.active) {
            CRect number(p2.x(), p2.y() - 15, p2.x() + 10, p2.y() - 5);
            dc.DrawText(vx::Format(u"%d", k), &number, DT_NOCLIP);
        }
    }
    dc.SetBkMode(oldMode);
}

// Draws ticks along the bottom and left, then the two letters. It reads the rectangles set by
// DrawOverlays.
void CvMPRDialog::DrawRuler(int n, CDC& dc)
{
    CvMPRWindows* w = Window(n);
    const pl::ScreenPane& pane = w->Pane();
    const double voxel = m_Data.volume.voxelSize;
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // values.
    if (!(pane.m_dZoom > 0.0) || !(voxel > 0.0) || w->m_rcImage.isNull())
        return;
    const QRect& image = w->m_rcImage;
    const QRect& client = w->m_rcClient;
    {
        Pen pen(dc, 2, kRulerColour);
        const std::vector<int> across = mpr::MPRRulerTicks(pane.m_dZoom, voxel, image.width());
        // The ruler sits on whichever bottom edge is higher, so it stays visible when the image
        // overhangs the window. A client of 0 to 500 and an image of -50 to 650 put it at 500. The
        // left ruler does the same with the larger left edge.
        const int y0 = std::min(client.top() + client.height(), image.top() + image.height());
        for (std::size_t k = 0; k < across.size(); ++k) {
            const int x = image.left() + across[k];
            Segment(dc, QPoint(x, y0), QPoint(x, y0 - mpr::RulerTickLength(int(k), voxel)));
        }
        const std::vector<int> down = mpr::MPRRulerTicks(pane.m_dZoom, voxel, image.height());
        const int x0 = std::max(image.left(), client.left());
        for (std::size_t k = 0; k < down.size(); ++k) {
            const int y = image.top() + down[k];
            Segment(dc, QPoint(x0, y), QPoint(x0 + mpr::RulerTickLength(int(k), voxel), y));
        }
    }
    // The orientation letters, black on white.
    const mpr::RulerLetters letters = mpr::RulerLettersOf(n);
    dc.SetTextColor(RGB(0, 0, 0));
    dc.SetBkColor(RGB(255, 255, 255));
    const int oldMode = dc.SetBkMode(OPAQUE);
    const CSize box = dc.GetTextExtent(QStringLiteral("    "));
    // The letters follow the pan from the client's middle along their own edge, while the other
    // coordinate stays at the visible edge of the image.
    const int topX = client.left() + client.width() / 2 + pane.m_ptPan.x();
    const int topY = std::max(image.top(), client.top());
    CRect top(topX, topY, topX + box.cx, topY + box.cy);
    dc.DrawText(QString::fromLatin1(letters.top), &top, DT_SINGLELINE | DT_NOCLIP);
    // Moved right by the length of tick 0, so the letter starts where that tick ends.
    const int leftX = std::max(image.left(), client.left()) + mpr::RulerTickLength(0, voxel);
    const int leftY = client.top() + client.height() / 2 + pane.m_ptPan.y();
    CRect left(leftX, leftY, leftX + box.cx, leftY + box.cy);
    dc.DrawText(QString::fromLatin1(letters.left), &left, DT_SINGLELINE | DT_NOCLIP);
    dc.SetBkMode(oldMode);
}

// Copies the pane's zoomed bitmap into a new picture of the same size, with the overlays on
// request. The result is a null image when the window is missing, no valid zoomed bitmap exists or
// the picture can't be allocated, so callers must test for that.
QImage CvMPRDialog::RenderKeyImage(int n, bool overlays)
{
    CvMPRWindows* w = Window(n);
    if (!w || !w->Pane().m_bZoomValid || w->Pane().m_pDisplayMatrixZoom.Empty())
        return {};
    const pl::DisplayBitmap& bits = w->Pane().m_pDisplayMatrixZoom;
    QImage picture(bits.width, bits.height, QImage::Format_RGB32);
    if (picture.isNull()) {
        ReportOutOfMemory();
        return {};
    }
    for (int y = 0; y < bits.height; ++y) {
        // Source rows are packed without padding. The size_t cast comes first so the whole offset
        // is computed in that type, not in int.
        const BYTE* src = bits.bits.data() + std::size_t(y) * bits.width * bits.bytesPerPixel;
        QRgb* dst = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < bits.width; ++x) {
            const BYTE* s = src + std::size_t(x) * bits.bytesPerPixel;
            // The source holds blue, green, red in that order, while qRgb takes red first: bytes
            // 10, 20, 30 become red 30, green 20, blue 10.
            dst[x] = qRgb(s[2], s[1], s[0]);
        }
    }
    if (overlays)
        DrawKeyOverlays(n, picture);
    return picture;
}

void CvMPRDialog::DrawKeyOverlays(int n, QImage& picture)
{
    CvMPRWindows* w = Window(n);
    if (!w)
        return;
    // Drawn for the picture, whose image starts at its origin; the window's own geometry and label rectangles stay
    // as its last paint left them.
    const QRect client = w->m_rcClient, image = w->m_rcImage;
    // A full copy, because DrawMeasurements stores label rectangles in picture coordinates into
    // the live slots. Any further window state that DrawOverlays comes to write must join this
    // save and restore; the indicators are restored there already.
    const mpr::SlotMeasurements labels = m_aMeasurements[std::size_t(n)];
    const std::array<QPoint, 3> handles{w->m_ptExploreHandle0, w->m_ptExploreHandle1, w->m_ptExploreCentre};
    DrawOverlays(n, picture, true);
    m_aMeasurements[std::size_t(n)] = labels;
    w->m_ptExploreHandle0 = handles[0], w->m_ptExploreHandle1 = handles[1], w->m_ptExploreCentre = handles[2];
    w->m_rcClient = client;
    w->m_rcImage = image;
}
