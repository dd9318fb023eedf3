/*
 * Draws GDI-style calls with a QPainter: pens, brushes, fonts and bitmaps hold plain values, and a
 * device context turns them into painter settings at the moment of drawing. The state record
 * inside CDC holds the painter in use, either opened there on an image or borrowed from outside,
 * along with the selected objects, colours, modes and current position. Most drawing methods check
 * for a painter, set their own composition mode, then draw, because earlier calls leave other
 * modes behind. Block copies and pixel reads need an image behind the context, which a borrowed
 * painter does not give. Client contexts draw on a kept picture of the widget and show it when
 * they are destroyed.
 */
#include "platform/ui/DC.h"

#include "platform/ui/ControlText.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/UiConstants.h"

#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QWidget>

#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <vector>

namespace {

// A COLORREF keeps red in its low byte while a QRgb keeps blue there, so the channels are taken
// one by one; passing the number straight through would swap red and blue.
QColor Colour(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
COLORREF Ref(QRgb c) { return RGB(qRed(c), qGreen(c), qBlue(c)); }

// The font pixel size that gives a cell (ascent + descent) of `cell` pixels in this face. A face's proportion is
// measured once.
int PixelSizeForCell(const QString& face, int cell)
{
    // The lock covers the map alone, not the measuring. Two threads that meet a new face together
    // may both measure it, and the later store replaces the earlier one.
    static std::mutex mutex;
    static std::map<QString, double> fullPer100;
    double full = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = fullPer100.find(face);
        if (it != fullPer100.end())
            full = it->second;
    }
    if (full <= 0) {
        // Measured at 100 pixels so that one probe serves every cell size in proportion. If ascent
        // + descent come to 125, a cell of 16 gives 16 * 100 / 125 = 12.8, rounded to a pixel size
        // of 13.
        QFont probe(face);
        probe.setPixelSize(100);
        const QFontMetricsF fm(probe);
        full = fm.ascent() + fm.descent();
        // A face that reports no height is taken as 100, which makes the pixel size equal to the
        // cell and avoids a division by zero.
        if (full <= 0)
            full = 100.0;
        std::lock_guard<std::mutex> lock(mutex);
        fullPer100[face] = full;
    }
    return std::max(1, static_cast<int>(std::lround(cell * 100.0 / full)));
}

// Whether the painter mixes colours by raster operations (images and widgets do; printers and PDF do not).
bool HasRasterOps(const QPainter* p)
{
    return p && p->paintEngine() && p->paintEngine()->hasFeature(QPaintEngine::RasterOpModes);
}

// Gives the GDI region code that the clip methods return: one rectangle is simple, several are
// complex.
int RegionKind(const QRegion& r)
{
    if (r.isEmpty())
        return NULLREGION;
    return r.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Modes not listed here, R2_COPYPEN among them, draw the pen colour as it is.
QPainter::CompositionMode PenMode(int rop)
{
    switch (rop) {
    case R2_XORPEN: return QPainter::RasterOp_SourceXorDestination;
    case R2_NOTXORPEN: return QPainter::RasterOp_NotSourceXorDestination;
    case R2_NOT: return QPainter::RasterOp_NotDestination;
    case R2_MERGEPEN: return QPainter::RasterOp_SourceOrDestination;
    case R2_MASKPEN: return QPainter::RasterOp_SourceAndDestination;
    default: return QPainter::CompositionMode_SourceOver;
    }
}

} // namespace

// --- GDI objects --------------------------------------------------------------------------------------------------

BOOL CPen::CreatePen(int style, int width, COLORREF colour)
{
    // The values are stored unchecked; a width of 0 or less is raised to 1 when the painter's pen
    // is built.
    m_style = style;
    m_width = width;
    m_colour = colour;
    m_created = true;
    return TRUE;
}

BOOL CPen::CreateStockObject(int index)
{
    switch (index) {
    case WHITE_PEN: return CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    case BLACK_PEN: return CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    case NULL_PEN: return CreatePen(PS_NULL, 1, 0);
    // FALSE leaves the pen untouched. SelectStockObject relies on this to try the same index on a
    // brush and then on a font.
    default: return FALSE;
    }
}

BOOL CPen::DeleteObject()
{
    // Clears the flag and keeps the values, so a DC that still has this pen selected goes on
    // drawing with them. Brushes and fonts behave the same way.
    m_created = false;
    return TRUE;
}

BOOL CBrush::CreateSolidBrush(COLORREF colour)
{
    // An object that was the null brush before must lose that mark here, or fills with the new
    // colour would be skipped.
    m_null = false;
    m_colour = colour;
    m_created = true;
    return TRUE;
}

BOOL CBrush::CreateStockObject(int index)
{
    switch (index) {
    case WHITE_BRUSH: return CreateSolidBrush(RGB(255, 255, 255));
    case LTGRAY_BRUSH: return CreateSolidBrush(RGB(192, 192, 192));
    case GRAY_BRUSH: return CreateSolidBrush(RGB(128, 128, 128));
    case DKGRAY_BRUSH: return CreateSolidBrush(RGB(64, 64, 64));
    case BLACK_BRUSH: return CreateSolidBrush(RGB(0, 0, 0));
    case NULL_BRUSH:
        // The colour is left as it was, so code that fills must look at m_null before it uses
        // m_colour.
        m_null = true;
        m_created = true;
        return TRUE;
    default: return FALSE;
    }
}

BOOL CBrush::DeleteObject()
{
    m_created = false;
    return TRUE;
}

BOOL CFont::CreateFont(int height, int, int escapement, int, int weight, BYTE italic, BYTE underline, BYTE strikeOut, BYTE, BYTE,
                       BYTE, BYTE, BYTE, const QString& face)
{
    m_height = height;
    // Zero or less means normal weight; other values are kept within 100 to 900, so 50 becomes 100
    // and 1000 becomes 900.
    m_weight = weight <= 0 ? FW_NORMAL : std::clamp(weight, 100, 900);
    // Kept apart from the QFont: TextOut turns the painter by this angle, so fonts that differ in
    // escapement alone need no new QFont.
    m_escapement = escapement;
    m_italic = italic != 0;
    m_underline = underline != 0;
    m_strikeOut = strikeOut != 0;
    m_face = face;
    m_created = true;
    return TRUE;
}

BOOL CFont::CreatePointFont(int pointSizeTenths, const QString& face)
{
    // The conversion works on tenths of a point and divides afterwards, which keeps fractions of a
    // point. If 90 tenths convert to 120, the font is 12 pixels high, and the result is at least
    // 1.
    const int pixels = std::max(1, vx::ui::PointsToPixels(pointSizeTenths) / 10);
    // A negative height asks for the character size itself rather than the cell, so GetQFont uses
    // it directly as the pixel size.
    return CreateFont(-pixels, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, face);
}

BOOL CFont::CreateStockObject(int index)
{
    switch (index) {
    case ANSI_VAR_FONT:
    // The positive 13 is a cell height, so the pixel size comes from measuring the face.
    case DEFAULT_GUI_FONT: return CreateFont(13, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, QStringLiteral("MS Sans Serif"));
    case SYSTEM_FONT: return CreateFont(16, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, QStringLiteral("System"));
    default: return FALSE;
    }
}

BOOL CFont::DeleteObject()
{
    m_created = false;
    return TRUE;
}

// Compares the values the cached QFont was built from with the present ones. This is why
// CreateFont need not drop the cache; a new field that affects the QFont must be added both here
// and to Cached.
bool CFont::CacheValid() const
{
    const Cached* c = m_cache.get();
    return c && c->height == m_height && c->weight == m_weight && c->italic == m_italic && c->underline == m_underline &&
           c->strikeOut == m_strikeOut && c->face == m_face;
}

// Builds the QFont on first use and again after a change. The reference points into m_cache, so it
// should not be kept across a change of this font followed by another call.
const QFont& CFont::GetQFont() const
{
    if (!CacheValid()) {
        const QString face = vx::ui::MapFontFace(m_face.isEmpty() ? QStringLiteral("MS Sans Serif") : m_face);
        QFont f(face);
        // Negative heights give the character size, positive ones the cell (ascent + descent), and
        // 0 stands for a cell of 13.
        if (m_height < 0)
            f.setPixelSize(-m_height);
        else
            f.setPixelSize(PixelSizeForCell(face, m_height == 0 ? 13 : m_height));
        f.setWeight(static_cast<QFont::Weight>(m_weight));
        f.setItalic(m_italic);
        f.setUnderline(m_underline);
        f.setStrikeOut(m_strikeOut);
        m_cache = std::make_shared<const Cached>(
            Cached{m_height, m_weight, m_italic, m_underline, m_strikeOut, m_face, f, QFontMetrics(f)});
    }
    return m_cache->font;
}

const QFontMetrics& CFont::Metrics() const
{
    // Called for its effect: it fills or renews m_cache, which may be null or out of date until
    // then.
    GetQFont();
    return m_cache->metrics;
}

BOOL CBitmap::CreateBitmap(int width, int height)
{
    if (width <= 0 || height <= 0)
        return FALSE;
    // The image is replaced, so the bitmap must not be selected in a DC at this point: that DC's
    // painter is open on the old one. The same goes for DeleteObject.
    m_image = QImage(width, height, QImage::Format_RGB32);
    if (m_image.isNull())
        return FALSE;
    // A new QImage holds undefined pixels, so it is cleared to give a known start.
    m_image.fill(Qt::black);
    return TRUE;
}

// The DC is not consulted; the bitmap has 32 bits per pixel whatever the device.
BOOL CBitmap::CreateCompatibleBitmap(CDC*, int width, int height) { return CreateBitmap(width, height); }

BOOL CBitmap::DeleteObject()
{
    m_image = QImage();
    return TRUE;
}

// --- The device context ------------------------------------------------------------------------------------------

struct CDC::State {
    QPainter* painter = nullptr;      // the painter in use
    std::unique_ptr<QPainter> own;    // when this DC opened it (image targets, memory DCs)
    QImage* image = nullptr;          // image target or selected bitmap's image
    // Remembered so that selecting another bitmap can hand this one back. Close leaves it alone,
    // so callers that end the DC clear it themselves.
    CBitmap* bitmap = nullptr;
    bool memory = false;

    CPen defaultPen{PS_SOLID, 1, RGB(0, 0, 0)};
    CBrush defaultBrush{RGB(255, 255, 255)};
    CFont defaultFont;
    // The selected objects belong to the caller and must live as long as they are selected. Null
    // means the default above applies.
    CPen* pen = nullptr;
    CBrush* brush = nullptr;
    CFont* font = nullptr;
    // One slot for each kind: selecting another stock pen overwrites this one, and pointers to the
    // slot then show the new values.
    CPen stockPen;
    CBrush stockBrush;
    CFont stockFont;

    COLORREF textColour = RGB(0, 0, 0);
    COLORREF bkColour = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    int rop2 = R2_COPYPEN;
    // Compared as an address and not followed, so it may outlast the font it came from.
    const QFont* fontOnPainter = nullptr;   // the font TextOut set on the painter last
    UINT textAlign = TA_LEFT | TA_TOP;
    CPoint pos;

    struct Saved {
        // Pointers are saved, not copies, so these objects must still exist when RestoreDC puts
        // them back.
        CPen* pen;
        CBrush* brush;
        CFont* font;
        COLORREF textColour, bkColour;
        int bkMode, rop2;
        UINT textAlign;
        CPoint pos;
    };
    std::vector<Saved> saved;

    const CPen& Pen() const { return pen ? *pen : defaultPen; }
    const CBrush& Brush() const { return brush ? *brush : defaultBrush; }
    const CFont& Font() const { return font ? *font : defaultFont; }

    void Open(QImage* target)
    {
        // Closing comes first because an image can have just one active painter at a time. A null
        // target, or a null image, leaves the DC without a painter, and drawing then fails or does
        // nothing.
        Close();
        image = target;
        if (target && !target->isNull()) {
            own = std::make_unique<QPainter>(target);
            painter = own.get();
        }
    }
    void Close()
    {
        // A painter opened here is ended; a borrowed one is merely forgotten and stays active for
        // its owner.
        if (own) {
            own->end();
            own.reset();
        }
        painter = nullptr;
        image = nullptr;
    }

    // A 1-pixel pen leaves out the end point of a line, as GDI does; wider pens get round ends and joins.
    QPen QtPen(bool forBackground = false) const
    {
        const CPen& p = Pen();
        if (p.m_style == PS_NULL)
            return QPen(Qt::NoPen);
        // Width 0 means one pixel in GDI, whereas Qt treats it as a pen that ignores scaling, so
        // it is raised to 1.
        const int width = std::max(1, p.m_width);
        QPen q(Colour(forBackground ? bkColour : p.m_colour));
        q.setWidth(width);
        q.setCapStyle(width == 1 ? Qt::FlatCap : Qt::RoundCap);
        q.setJoinStyle(width == 1 ? Qt::MiterJoin : Qt::RoundJoin);
        if (width == 1 && !forBackground) {   // styles apply to thin pens only
            switch (p.m_style) {
            // Qt counts dash lengths in pen widths, and the width is 1 here, so these are pixels:
            // 18 drawn, then 6 left out.
            case PS_DASH: q.setDashPattern({18, 6}); break;
            case PS_DOT: q.setDashPattern({1, 1}); break;
            case PS_DASHDOT: q.setDashPattern({9, 6, 3, 6}); break;
            case PS_DASHDOTDOT: q.setDashPattern({9, 3, 3, 3, 3, 3}); break;
            default: break;
            }
        }
        return q;
    }
    bool Styled() const
    {
        const CPen& p = Pen();
        // Relies on PS_DASH to PS_DASHDOTDOT being consecutive values. The width test must match
        // the one in QtPen, so that the background pass runs just for pens that have gaps.
        return std::max(1, p.m_width) == 1 && p.m_style >= PS_DASH && p.m_style <= PS_DASHDOTDOT;
    }
    // Prepares the painter for pen and brush drawing in the current mix mode.
    void ForShapes(bool fill) const
    {
        // Called before every stroke or shape, since text and block methods leave the painter with
        // other pens and modes. Without raster operations the mix mode is ignored and the shape is
        // drawn plainly.
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setCompositionMode(HasRasterOps(painter) ? PenMode(rop2) : QPainter::CompositionMode_SourceOver);
        painter->setPen(QtPen());
        const CBrush& b = Brush();
        painter->setBrush(fill && !b.m_null ? QBrush(Colour(b.m_colour)) : QBrush(Qt::NoBrush));
    }
    // Draws the stroke; styled lines on an opaque background fill their gaps with the background colour first.
    template <class Draw>
    void Stroke(Draw draw) const
    {
        // The first pass draws the whole line solid in the background colour and the second lays
        // the pattern over it. The callback can therefore run twice and must draw the same thing
        // both times.
        if (Styled() && bkMode == OPAQUE) {
            painter->setPen(QtPen(true));
            draw();
            painter->setPen(QtPen());
        }
        draw();
    }
};

CDC::CDC() : m_s(std::make_unique<State>()) {}

// The image is drawn on in place and stays the caller's; it must outlive this DC or be deselected
// with SelectPicture(nullptr).
CDC::CDC(QImage* target) : CDC() { m_s->Open(target); }

// No image is known for a borrowed painter, so GetPixel gives CLR_INVALID and the DC cannot be a
// source for BitBlt.
CDC::CDC(QPainter* painter) : CDC() { m_s->painter = painter; }

CDC::~CDC() { m_s->Close(); }

// Lets a derived class supply a painter that it creates after this base has been constructed, as
// CPaintDC does.
void CDC::AttachPainter(QPainter* painter) { m_s->painter = painter; }

void CDC::SelectPicture(QImage* picture) { m_s->Open(picture); }

// The DC has no painter until a bitmap is selected into it, so LineTo and the shapes return FALSE
// before that.
BOOL CDC::CreateCompatibleDC(CDC*)
{
    m_s->Close();
    m_s->memory = true;
    m_s->bitmap = nullptr;
    return TRUE;
}

BOOL CDC::DeleteDC()
{
    m_s->Close();
    m_s->bitmap = nullptr;
    return TRUE;
}

CBitmap* CDC::SelectObject(CBitmap* bitmap)
{
    // The first selection returns null, and selecting that null again closes the painter. That
    // releases the bitmap, which can then be changed or drawn elsewhere.
    CBitmap* old = m_s->bitmap;
    m_s->bitmap = bitmap;
    m_s->Open(bitmap ? &bitmap->Image() : nullptr);
    return old;
}

CPen* CDC::SelectObject(CPen* pen)
{
    // Null is returned when the default pen was in use; passing it back selects the default again.
    // Brushes and fonts follow the same rule.
    CPen* old = m_s->pen;
    m_s->pen = pen;
    return old;
}

CBrush* CDC::SelectObject(CBrush* brush)
{
    CBrush* old = m_s->brush;
    m_s->brush = brush;
    return old;
}

CFont* CDC::SelectObject(CFont* font)
{
    CFont* old = m_s->font;
    m_s->font = font;
    return old;
}

BOOL CDC::SelectStockObject(int index)
{
    // The index may name a pen, a brush or a font. Each attempt refuses indexes of the other kinds
    // without touching its slot, so the first that succeeds decides.
    if (m_s->stockPen.CreateStockObject(index)) {
        m_s->pen = &m_s->stockPen;
        return TRUE;
    }
    if (m_s->stockBrush.CreateStockObject(index)) {
        m_s->brush = &m_s->stockBrush;
        return TRUE;
    }
    if (m_s->stockFont.CreateStockObject(index)) {
        m_s->font = &m_s->stockFont;
        return TRUE;
    }
    return FALSE;
}

// Each setter returns the value it replaces, so a caller can put it back afterwards.
COLORREF CDC::SetTextColor(COLORREF c) { return std::exchange(m_s->textColour, c); }
COLORREF CDC::GetTextColor() const { return m_s->textColour; }
COLORREF CDC::SetBkColor(COLORREF c) { return std::exchange(m_s->bkColour, c); }
COLORREF CDC::GetBkColor() const { return m_s->bkColour; }
int CDC::SetBkMode(int mode) { return std::exchange(m_s->bkMode, mode); }
int CDC::GetBkMode() const { return m_s->bkMode; }
int CDC::SetROP2(int mode) { return std::exchange(m_s->rop2, mode); }
int CDC::GetROP2() const { return m_s->rop2; }
// Nothing is stored: StretchBlt takes the nearest pixel in either mode, and the answer is just the
// mode asked for, reduced to one of two.
int CDC::SetStretchBltMode(int mode) { return mode == HALFTONE ? HALFTONE : COLORONCOLOR; }
UINT CDC::SetTextAlign(UINT align) { return std::exchange(m_s->textAlign, align); }

CPoint CDC::MoveTo(int x, int y) { return std::exchange(m_s->pos, CPoint(x, y)); }
CPoint CDC::GetCurrentPosition() const { return m_s->pos; }

BOOL CDC::LineTo(int x, int y)
{
    const CPoint from = m_s->pos;
    // The position moves even without a painter, so a following LineTo starts at the right place.
    m_s->pos = CPoint(x, y);
    if (!m_s->painter)
        return FALSE;
    m_s->ForShapes(false);
    // A line leaves out its end point, so one that ends where it starts has no pixels; this still
    // counts as success.
    if (from == CPoint(x, y))
        return TRUE;
    m_s->Stroke([&] { m_s->painter->drawLine(from.x, from.y, x, y); });
    return TRUE;
}

BOOL CDC::Polyline(const POINT* points, int count)
{
    // The current position is neither used nor moved, unlike in LineTo.
    if (!m_s->painter || !points || count < 2)
        return FALSE;
    m_s->ForShapes(false);
    QPolygon poly;
    for (int i = 0; i < count; ++i)
        poly << QPoint(points[i].x, points[i].y);
    m_s->Stroke([&] { m_s->painter->drawPolyline(poly); });
    return TRUE;
}

BOOL CDC::Rectangle(int l, int t, int r, int b)
{
    if (!m_s->painter)
        return FALSE;
    // Corners may come in any order. Right and bottom are exclusive: for 10, 10, 20, 15 Qt gets
    // width 9 and height 4, and its 1-pixel outline then covers columns 10 to 19 and rows 10 to
    // 14.
    CRect rc(l, t, r, b);
    rc.NormalizeRect();
    m_s->ForShapes(true);
    // With a 1-pixel pen the frame lies on the rectangle's outer pixels (right and bottom edges excluded).
    m_s->Stroke([&] { m_s->painter->drawRect(QRect(rc.left, rc.top, rc.Width() - 1, rc.Height() - 1)); });
    return TRUE;
}

BOOL CDC::Ellipse(int l, int t, int r, int b)
{
    if (!m_s->painter)
        return FALSE;
    CRect rc(l, t, r, b);
    rc.NormalizeRect();
    m_s->ForShapes(true);
    // The size is one less each way for the same reason as in Rectangle: the outline adds the last
    // column and row.
    m_s->Stroke([&] { m_s->painter->drawEllipse(QRectF(rc.left, rc.top, rc.Width() - 1, rc.Height() - 1)); });
    return TRUE;
}

BOOL CDC::Arc(int l, int t, int r, int b, int xStart, int yStart, int xEnd, int yEnd)
{
    if (!m_s->painter)
        return FALSE;
    CRect rc(l, t, r, b);
    rc.NormalizeRect();
    const double cx = (rc.left + rc.right) / 2.0, cy = (rc.top + rc.bottom) / 2.0;
    // Angles measured counter-clockwise on the screen (y grows downwards).
    auto angle = [&](int x, int y) { return std::atan2(cy - y, x - cx) * 180.0 / std::numbers::pi; };
    const double start = angle(xStart, yStart);
    // The arc runs counter-clockwise from start to end, so the span must be positive. From 90 to 0
    // degrees the difference is -90, which becomes 270; equal directions give 360, the whole
    // ellipse.
    double span = angle(xEnd, yEnd) - start;
    while (span <= 0)
        span += 360.0;
    m_s->ForShapes(false);
    const QRectF box(rc.left, rc.top, rc.Width() - 1, rc.Height() - 1);
    m_s->Stroke([&] {
        // Qt takes arc angles in sixteenths of a degree, counter-clockwise, so 90 degrees is
        // passed as 1440.
        m_s->painter->drawArc(box, static_cast<int>(std::lround(start * 16)), static_cast<int>(std::lround(span * 16)));
    });
    return TRUE;
}

void CDC::FillSolidRect(const RECT* r, COLORREF colour)
{
    FillSolidRect(r->left, r->top, r->right - r->left, r->bottom - r->top, colour);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF colour)
{
    // The fill colour becomes the background colour, also when there is no painter. Callers that
    // must keep the old colour save it, as DrawEdge does.
    m_s->bkColour = colour;
    if (!m_s->painter)
        return;
    // Source mode overwrites the pixels, so neither the current mix mode nor a mode left by an
    // earlier call affects the fill.
    m_s->painter->setCompositionMode(QPainter::CompositionMode_Source);
    m_s->painter->fillRect(QRect(x, y, cx, cy), Colour(colour));
}

void CDC::FillRect(const RECT* r, CBrush* brush)
{
    // Unlike FillSolidRect, this leaves the background colour alone. A null brush paints nothing.
    if (!m_s->painter || !brush || brush->m_null)
        return;
    m_s->painter->setCompositionMode(QPainter::CompositionMode_Source);
    m_s->painter->fillRect(QRect(r->left, r->top, r->right - r->left, r->bottom - r->top), Colour(brush->m_colour));
}

COLORREF CDC::SetPixel(int x, int y, COLORREF colour)
{
    // With an image behind the DC the pixel is written straight into it, past the painter's clip
    // and transform. Points outside the image go on to the painter below.
    if (QImage* img = m_s->image; img && img->rect().contains(x, y)) {
        img->setPixel(x, y, Colour(colour).rgb());
        return colour;
    }
    if (!m_s->painter)
        return CLR_INVALID;
    m_s->painter->setCompositionMode(QPainter::CompositionMode_Source);
    m_s->painter->fillRect(QRect(x, y, 1, 1), Colour(colour));
    return colour;
}

COLORREF CDC::GetPixel(int x, int y) const
{
    const QImage* img = m_s->image;
    // Reading needs an image; for a borrowed painter, or a point outside the image, the answer is
    // CLR_INVALID.
    if (!img || !img->rect().contains(x, y))
        return CLR_INVALID;
    return Ref(img->pixel(x, y));
}

// --- Text ---------------------------------------------------------------------------------------------------------

BOOL CDC::TextOut(int x, int y, const QString& text)
{
    const UINT align = m_s->textAlign;
    // With TA_UPDATECP the text starts at the current position and the x and y passed in are
    // ignored.
    if (align & TA_UPDATECP) {
        x = m_s->pos.x;
        y = m_s->pos.y;
    }
    const CFont& font = m_s->Font();
    const QFontMetrics& fm = font.Metrics();
    const int w = fm.horizontalAdvance(text);
    // Centred text leaves the position where it is, right-aligned text moves it left by the width,
    // and other text moves it right. This happens before the painter check, so it works without
    // one.
    if (align & TA_UPDATECP)   // the current position moves past the text
        m_s->pos.x = (align & TA_CENTER) == TA_CENTER ? x : (align & TA_RIGHT) ? x - w : x + w;
    if (!m_s->painter)
        return FALSE;
    QPainter* p = m_s->painter;
    // Setting the painter's font is not free: only when another font was set last through this DC.
    if (m_s->fontOnPainter != &font.GetQFont() || p->font() != font.GetQFont()) {
        // The address alone would not do: restoring the painter's state or attaching another
        // painter changes its font without this DC noticing, so the font itself is compared as
        // well.
        p->setFont(font.GetQFont());
        m_s->fontOnPainter = &font.GetQFont();
    }
    int left = 0;   // relative to the reference point
    // TA_CENTER includes the bit of TA_RIGHT, so it must be tested first and in full. TA_BASELINE
    // and TA_BOTTOM overlap in the same way below.
    if ((align & TA_CENTER) == TA_CENTER)
        left = -w / 2;
    else if (align & TA_RIGHT)
        left = -w;
    int top = 0;
    if ((align & TA_BASELINE) == TA_BASELINE)
        top = -fm.ascent();
    else if (align & TA_BOTTOM)
        top = -fm.height();
    // Escapement is in tenths of a degree, so a multiple of 3600 is a full turn and needs no
    // rotation.
    const bool turned = font.m_escapement % 3600 != 0;
    if (turned) {   // turned counter-clockwise about the reference point
        p->save();
        p->translate(x, y);
        // Qt turns clockwise for positive angles, hence the minus: 900 turns the text by 90
        // degrees counter-clockwise and it reads upwards. Offsets left and top stay relative to
        // the reference point, now the origin.
        p->rotate(-font.m_escapement / 10.0);
    } else {
        left += x;
        top += y;
    }
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (m_s->bkMode == OPAQUE)
        p->fillRect(QRect(left, top, w, fm.height()), Colour(m_s->bkColour));
    p->setPen(Colour(m_s->textColour));
    // Qt places text by its baseline, so the ascent is added to the top of the cell.
    p->drawText(left, top + fm.ascent(), text);
    if (turned)
        p->restore();
    return TRUE;
}

namespace {

// Fills each line greedily, breaking at spaces. With words 20 and 30 wide and a space of 4, a
// width of 50 gives two lines, since 54 does not fit. A single word wider than the limit keeps a
// line to itself.
QStringList WrapLine(const QString& line, const QFontMetrics& fm, int width)
{
    QStringList out;
    QString current;
    for (const QString& word : line.split(u' ')) {
        const QString candidate = current.isEmpty() ? word : current + u' ' + word;
        if (!current.isEmpty() && fm.horizontalAdvance(candidate) > width) {
            out << current;
            current = word;
        } else {
            current = candidate;
        }
    }
    // The last line is added even when empty, so a blank line in the text still takes up its
    // height.
    out << current;
    return out;
}

} // namespace

int CDC::DrawText(const QString& text, RECT* r, UINT format)
{
    if (!r)
        return 0;
    const QFont& font = m_s->Font().GetQFont();
    const QFontMetrics& fm = m_s->Font().Metrics();
    // Prefix marks go before anything is measured, so widths, wrapping and ellipses match the text
    // that is drawn.
    QString shown = (format & DT_NOPREFIX) ? text : vx::ui::WithoutPrefix(text);
    if (format & DT_EXPANDTABS)
        shown.replace(u'\t', QStringLiteral("        "));
    const int width = r->right - r->left;
    QStringList lines;
    if (format & DT_SINGLELINE) {
        // The pair is replaced before the single characters, or one line end would turn into two
        // spaces. The multi-line branch keeps the same order so that it does not gain blank lines.
        shown.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        shown.replace(u'\n', u' ');
        shown.replace(u'\r', u' ');
        lines << shown;
    } else {
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        shown.replace(u'\r', u'\n');
        for (const QString& line : shown.split(u'\n'))
            lines << ((format & DT_WORDBREAK) ? WrapLine(line, fm, width) : QStringList{line});
    }
    // Skipped when measuring, so that DT_CALCRECT reports the width of the full text rather than
    // the shortened one.
    if ((format & DT_END_ELLIPSIS) && !(format & DT_CALCRECT))
        for (QString& line : lines)
            line = fm.elidedText(line, Qt::ElideRight, width);
    const int lineHeight = fm.height();
    const int total = lineHeight * static_cast<int>(lines.size());
    int widest = 0;
    for (const QString& line : lines)
        widest = std::max(widest, fm.horizontalAdvance(line));

    if (format & DT_CALCRECT) {   // as wide as the widest line, also when that is narrower than the rectangle
        // Only right and bottom change. With DT_WORDBREAK the width passed in has already served
        // as the wrapping limit.
        r->right = r->left + widest;
        r->bottom = r->top + total;
        return total;
    }
    int top = r->top;
    // Vertical placement applies to single-line text; several lines start at the top of the
    // rectangle.
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            top = r->top + (r->bottom - r->top - lineHeight) / 2;
        else if (format & DT_BOTTOM)
            top = r->bottom - lineHeight;
    }
    if (QPainter* p = m_s->painter) {
        // Font, clip, pen and mode are set inside save and restore, so the painter's own font
        // stays as TextOut last left it.
        p->save();
        p->setFont(font);
        p->setCompositionMode(QPainter::CompositionMode_SourceOver);
        if (!(format & DT_NOCLIP))
            p->setClipRect(QRect(r->left, r->top, width, r->bottom - r->top), Qt::IntersectClip);
        p->setPen(Colour(m_s->textColour));
        int y = top;
        for (const QString& line : lines) {
            const int w = fm.horizontalAdvance(line);
            int x = r->left;
            if (format & DT_CENTER)
                x = r->left + (width - w) / 2;
            else if (format & DT_RIGHT)
                x = r->right - w;
            if (m_s->bkMode == OPAQUE)
                p->fillRect(QRect(x, y, w, lineHeight), Colour(m_s->bkColour));
            p->drawText(x, y + fm.ascent(), line);
            y += lineHeight;
        }
        p->restore();
    }
    // For centred or bottom-placed single lines this is the distance from the rectangle's top to
    // the bottom of the text. A height of 30 and a line of 16 start at 7 and return 23; otherwise
    // it is the text height alone.
    return (format & (DT_VCENTER | DT_BOTTOM)) && (format & DT_SINGLELINE) ? top - r->top + total : total;
}

CSize CDC::GetTextExtent(const QString& text) const
{
    const QFontMetrics& fm = m_s->Font().Metrics();
    return CSize(fm.horizontalAdvance(text), fm.height());
}

BOOL CDC::GetTextMetrics(TEXTMETRIC* tm) const
{
    if (!tm)
        return FALSE;
    const QFont& font = m_s->Font().GetQFont();
    const QFontMetrics& fm = m_s->Font().Metrics();
    tm->tmAscent = fm.ascent();
    tm->tmDescent = fm.descent();
    tm->tmHeight = fm.height();
    // pixelSize is valid here because GetQFont sets every font by pixels. Internal leading is the
    // part of the cell beyond the character size.
    tm->tmInternalLeading = std::max(0, fm.height() - font.pixelSize());
    tm->tmExternalLeading = std::max(0, fm.leading());
    tm->tmAveCharWidth = fm.averageCharWidth();
    tm->tmMaxCharWidth = fm.maxWidth();
    return TRUE;
}

// --- Blocks -------------------------------------------------------------------------------------------------------

BOOL CDC::BitBlt(int x, int y, int cx, int cy, CDC* src, int xSrc, int ySrc, DWORD rop)
{
    // These two need no source, so they are handled before src is looked at and it may be null.
    if (rop == BLACKNESS || rop == WHITENESS)
        return StretchBlt(x, y, cx, cy, QImage(), 0, 0, cx, cy, rop);
    if (!src || !src->GetImage())
        return FALSE;
    return StretchBlt(x, y, cx, cy, *src->GetImage(), xSrc, ySrc, cx, cy, rop);
}

BOOL CDC::BitBlt(int x, int y, int cx, int cy, const QImage& src, int xSrc, int ySrc, DWORD rop)
{
    return StretchBlt(x, y, cx, cy, src, xSrc, ySrc, cx, cy, rop);
}

BOOL CDC::StretchBlt(int x, int y, int cx, int cy, CDC* src, int xSrc, int ySrc, int cxSrc, int cySrc, DWORD rop)
{
    if (!src || !src->GetImage())
        return FALSE;
    return StretchBlt(x, y, cx, cy, *src->GetImage(), xSrc, ySrc, cxSrc, cySrc, rop);
}

BOOL CDC::StretchBlt(int x, int y, int cx, int cy, const QImage& src, int xSrc, int ySrc, int cxSrc, int cySrc,
                     DWORD rop)
{
    QPainter* p = m_s->painter;
    // Zero or negative target sizes are refused; this method does not mirror.
    if (!p || cx <= 0 || cy <= 0)
        return FALSE;
    const QRect target(x, y, cx, cy);
    if (rop == BLACKNESS || rop == WHITENESS) {
        p->setCompositionMode(QPainter::CompositionMode_Source);
        p->fillRect(target, rop == BLACKNESS ? Qt::black : Qt::white);
        return TRUE;
    }
    if (src.isNull())
        return FALSE;
    // On a painter without raster operations the block is simply copied, whatever the code asks
    // for.
    QPainter::CompositionMode mode = QPainter::CompositionMode_Source;
    if (HasRasterOps(p)) {   // raster operations need a painter that mixes
        switch (rop) {
        case SRCPAINT: mode = QPainter::RasterOp_SourceOrDestination; break;
        case SRCAND: mode = QPainter::RasterOp_SourceAndDestination; break;
        case SRCINVERT: mode = QPainter::RasterOp_SourceXorDestination; break;
        case NOTSRCCOPY: mode = QPainter::RasterOp_NotSource; break;
        default: break;
        }
    }
    // A block of this DC's own image is copied first: a painter cannot read what it is drawing on.
    const QRect from(xSrc, ySrc, cxSrc, cySrc);
    // Comparing the pixel addresses finds the same image even when it arrives as another QImage
    // sharing the data. Scrolling up by 10 rows within one DC takes this path: the block is
    // copied, then drawn from the copy's own origin.
    const bool self = m_s->image && src.constBits() == m_s->image->constBits();
    const QImage source = self ? src.copy(from) : src;
    const QRect sourceRect = self ? QRect(0, 0, cxSrc, cySrc) : from;
    p->setRenderHint(QPainter::SmoothPixmapTransform, false);   // nearest pixel, as COLORONCOLOR
    p->setCompositionMode(mode);
    p->drawImage(target, source, sourceRect);
    // Puts back the painter's usual mode, so that code drawing directly through GetPainter does
    // not inherit a raster operation.
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    return TRUE;
}

// --- Device-independent bitmaps ----------------------------------------------------------------------------------

namespace {

// The caller's buffer as an image, without copying: rows as they lie in memory (for a bottom-up bitmap the first
// is the picture's bottom row). Null for what cannot be drawn.
QImage WrapDib(const void* bits, const BITMAPINFO* info)
{
    if (!bits || !info)
        return QImage();
    const BITMAPINFOHEADER& h = info->bmiHeader;
    // Accepts uncompressed 24- and 32-bit pictures with a positive width; a negative height is
    // allowed and marks a top-down bitmap.
    if (h.biCompression != BI_RGB || h.biWidth <= 0 || h.biHeight == 0 || (h.biBitCount != 24 && h.biBitCount != 32))
        return QImage();
    // Rows are padded to whole groups of 4 bytes. Three pixels of 24 bits are 72 bits: (72 + 31) /
    // 32 = 3, times 4 gives 12 bytes, of which 9 hold pixels.
    const qsizetype stride = ((static_cast<qsizetype>(h.biWidth) * h.biBitCount + 31) / 32) * 4;
    const int rows = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    // The image refers to the caller's memory, so the buffer must stay in place until drawing is
    // done.
    return QImage(static_cast<const uchar*>(bits), h.biWidth, rows, stride,
                  h.biBitCount == 32 ? QImage::Format_RGB32 : QImage::Format_BGR888);
}

} // namespace

int CDC::StretchDIBits(int x, int y, int cx, int cy, int xSrc, int ySrc, int cxSrc, int cySrc, const void* bits,
                       const BITMAPINFO* info, UINT, DWORD rop)
{
    QPainter* p = m_s->painter;
    const QImage dib = WrapDib(bits, info);
    if (!p || dib.isNull() || cx == 0 || cy == 0 || cxSrc <= 0 || cySrc <= 0)
        return 0;
    const bool bottomUp = info->bmiHeader.biHeight > 0;
    // In memory rows: a bottom-up bitmap counts its source rows from the bottom, which is where memory begins.
    const QRect from = QRect(xSrc, ySrc, cxSrc, cySrc).intersected(dib.rect());
    // The source is cut to the rows and columns that exist, which keeps reads inside the buffer.
    // The scale below still uses the sizes asked for, so the remaining part lands in its proper
    // place.
    if (from.isEmpty())
        return 0;
    QPainter::CompositionMode mode = QPainter::CompositionMode_Source;
    if (HasRasterOps(p) && rop == SRCINVERT)
        mode = QPainter::RasterOp_SourceXorDestination;
    else if (HasRasterOps(p) && rop == SRCPAINT)
        mode = QPainter::RasterOp_SourceOrDestination;
    else if (HasRasterOps(p) && rop == SRCAND)
        mode = QPainter::RasterOp_SourceAndDestination;
    p->save();
    p->setRenderHint(QPainter::SmoothPixmapTransform, false);   // nearest pixel, as COLORONCOLOR
    p->setCompositionMode(mode);
    // Map memory rows onto the target: upside down for a bottom-up bitmap.
    QTransform t;
    // Points pass through these steps from last to first: the source origin moves to 0, is scaled,
    // then moved to the target. Bottom-up with y 10, cy 20 and 10 source rows, the scale is -2:
    // memory row 0 starts at y 30 and the tenth ends at y 10.
    t.translate(x, bottomUp ? y + cy : y);
    t.scale(static_cast<double>(cx) / cxSrc, (bottomUp ? -1.0 : 1.0) * cy / cySrc);
    t.translate(-xSrc, -ySrc);
    // Combined with the painter's present transform rather than replacing it, so an outer offset
    // still applies.
    p->setTransform(t, true);
    p->drawImage(from, dib, from);
    p->restore();
    // Counts the source rows used after cutting, not the rows covered on the target.
    return from.height();
}

int CDC::SetDIBitsToDevice(int x, int y, DWORD cx, DWORD cy, int xSrc, int ySrc, UINT startScan, UINT lines,
                           const void* bits, const BITMAPINFO* info, UINT usage)
{
    if (!info || !bits)
        return 0;
    // The buffer holds rows startScan.. of the picture (from the bottom for a bottom-up bitmap): shift the source
    // rectangle into the rows given.
    BITMAPINFO part = *info;
    // The header describes the whole picture while the buffer may hold a band of it. The height is
    // cut to that band, keeping its sign, so StretchDIBits cannot reach past the rows supplied.
    const LONG height = info->bmiHeader.biHeight;
    const LONG rows = std::min<LONG>(static_cast<LONG>(lines), height < 0 ? -height : height);
    part.bmiHeader.biHeight = height < 0 ? -rows : rows;
    // With startScan 8, source row 10 is row 2 of the buffer. Rows before the band become negative
    // and are cut away by StretchDIBits.
    const int drawn = StretchDIBits(x, y, static_cast<int>(cx), static_cast<int>(cy), xSrc,
                                    ySrc - static_cast<int>(startScan), static_cast<int>(cx), static_cast<int>(cy),
                                    bits, &part, usage, SRCCOPY);
    return drawn;
}

// --- Shapes and frames ------------------------------------------------------------------------------------------

BOOL CDC::PatBlt(int x, int y, int cx, int cy, DWORD rop)
{
    QPainter* p = m_s->painter;
    if (!p)
        return FALSE;
    // A negative size extends left or up from the point: x 10 with cx -4 covers columns 6 to 9.
    const QRect r = QRect(QPoint(std::min(x, x + cx), std::min(y, y + cy)), QSize(std::abs(cx), std::abs(cy)));
    const CBrush& b = m_s->Brush();
    p->save();
    switch (rop) {
    case BLACKNESS: p->setCompositionMode(QPainter::CompositionMode_Source); p->fillRect(r, Qt::black); break;
    case WHITENESS: p->setCompositionMode(QPainter::CompositionMode_Source); p->fillRect(r, Qt::white); break;
    case DSTINVERT:
        // Inverting depends on the pixels below alone, so the black passed to fillRect has no
        // effect on the result. A painter without raster operations leaves the area unchanged.
        if (HasRasterOps(p)) {
            p->setCompositionMode(QPainter::RasterOp_NotDestination);
            p->fillRect(r, Qt::black);
        }
        break;
    case PATINVERT:
        if (b.m_null)
            break;
        // XOR with the same brush a second time brings the old pixels back. Where the painter
        // cannot mix, the brush colour is painted plainly.
        p->setCompositionMode(HasRasterOps(p) ? QPainter::RasterOp_SourceXorDestination : QPainter::CompositionMode_Source);
        p->fillRect(r, Colour(b.m_colour));
        break;
    // PATCOPY and codes without a case of their own fill with the selected brush.
    default:
        if (!b.m_null) {
            p->setCompositionMode(QPainter::CompositionMode_Source);
            p->fillRect(r, Colour(b.m_colour));
        }
        break;
    }
    p->restore();
    return TRUE;
}

void CDC::FrameRect(const RECT* r, CBrush* brush)
{
    QPainter* p = m_s->painter;
    if (!p || !r || !brush || brush->m_null || r->right <= r->left || r->bottom <= r->top)
        return;
    const QColor c = Colour(brush->m_colour);
    const int w = r->right - r->left, h = r->bottom - r->top;
    p->setCompositionMode(QPainter::CompositionMode_Source);
    // The frame is one pixel thick and lies inside the rectangle, whose right and bottom are
    // exclusive: with right 20 the last column is 19.
    p->fillRect(QRect(r->left, r->top, w, 1), c);
    p->fillRect(QRect(r->left, r->bottom - 1, w, 1), c);
    p->fillRect(QRect(r->left, r->top, 1, h), c);
    p->fillRect(QRect(r->right - 1, r->top, 1, h), c);
}

void CDC::Draw3dRect(int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight)
{
    // The top and left edges stop one pixel short, leaving the far corners to the second colour.
    // Being drawn by FillSolidRect, the frame leaves bottomRight as the background colour.
    FillSolidRect(x, y, cx - 1, 1, topLeft);
    FillSolidRect(x, y, 1, cy - 1, topLeft);
    FillSolidRect(x + cx, y, -1, cy, bottomRight);
    FillSolidRect(x, y + cy, cx, -1, bottomRight);
}

void CDC::Draw3dRect(const RECT* r, COLORREF topLeft, COLORREF bottomRight)
{
    Draw3dRect(r->left, r->top, r->right - r->left, r->bottom - r->top, topLeft, bottomRight);
}

BOOL CDC::DrawEdge(RECT* r, UINT edge, UINT flags)
{
    if (!r)
        return FALSE;
    // The edges are drawn with FillSolidRect, which changes the background colour; it is put back
    // at the end.
    const COLORREF bkBefore = m_s->bkColour;
    const COLORREF light = GetSysColor(COLOR_3DHILIGHT), face = GetSysColor(COLOR_3DLIGHT);
    const COLORREF shadow = GetSysColor(COLOR_3DSHADOW), dark = GetSysColor(COLOR_3DDKSHADOW);
    CRect rc(*r);
    // Outer edge, then inner edge one pixel further in.
    for (const bool outer : {true, false}) {
        const UINT raised = outer ? BDR_RAISEDOUTER : BDR_RAISEDINNER;
        const UINT sunken = outer ? BDR_SUNKENOUTER : BDR_SUNKENINNER;
        if (!(edge & (raised | sunken)))
            continue;
        COLORREF tl = 0, br = 0;
        // If both raised and sunken bits are set for a ring, raised wins.
        if (edge & raised) {
            tl = outer ? face : light;
            br = outer ? dark : shadow;
        } else {
            tl = outer ? shadow : dark;
            br = outer ? light : face;
        }
        if (flags & BF_TOP)
            FillSolidRect(rc.left, rc.top, rc.Width(), 1, tl);
        if (flags & BF_LEFT)
            FillSolidRect(rc.left, rc.top, 1, rc.Height(), tl);
        if (flags & BF_BOTTOM)
            FillSolidRect(rc.left, rc.bottom - 1, rc.Width(), 1, br);
        if (flags & BF_RIGHT)
            FillSolidRect(rc.right - 1, rc.top, 1, rc.Height(), br);
        // Shrinks just the sides in flags, so the inner ring sits against the outer one. A raised
        // edge with both rings on all sides turns 0, 0, 20, 10 into 2, 2, 18, 8, which BF_ADJUST
        // hands back as the free interior.
        rc.DeflateRect((flags & BF_LEFT) ? 1 : 0, (flags & BF_TOP) ? 1 : 0, (flags & BF_RIGHT) ? 1 : 0,
                       (flags & BF_BOTTOM) ? 1 : 0);
    }
    m_s->bkColour = bkBefore;
    if (flags & BF_ADJUST)
        *r = rc;
    return TRUE;
}

void CDC::DrawFocusRect(const RECT* r)
{
    QPainter* p = m_s->painter;
    if (!p || !r || r->right <= r->left || r->bottom <= r->top)
        return;
    p->save();
    p->setRenderHint(QPainter::Antialiasing, false);
    // With XOR, drawing the same rectangle again removes it. Without raster operations the dots
    // are plain white and a second call does not erase them.
    p->setCompositionMode(HasRasterOps(p) ? QPainter::RasterOp_SourceXorDestination : QPainter::CompositionMode_SourceOver);
    // Every other pixel of the frame, XOR white.
    const int w = r->right - r->left, h = r->bottom - r->top;
    for (int i = 0; i < w; i += 2) {
        p->fillRect(QRect(r->left + i, r->top, 1, 1), Qt::white);
        // In a rectangle one row high, top and bottom are the same pixels, and a second XOR would
        // wipe out the first. The width test below guards the sides likewise.
        if (h > 1)
            p->fillRect(QRect(r->left + i, r->bottom - 1, 1, 1), Qt::white);
    }
    // Starts at 2 and stops before the last row, because the corner pixels belong to the loop
    // above and would be inverted twice.
    for (int j = 2; j < h - 1; j += 2) {
        p->fillRect(QRect(r->left, r->top + j, 1, 1), Qt::white);
        if (w > 1)
            p->fillRect(QRect(r->right - 1, r->top + j, 1, 1), Qt::white);
    }
    p->restore();
}

BOOL CDC::RoundRect(int l, int t, int r, int b, int ellipseWidth, int ellipseHeight)
{
    if (!m_s->painter)
        return FALSE;
    CRect rc(l, t, r, b);
    rc.NormalizeRect();
    m_s->ForShapes(true);
    m_s->Stroke([&] {
        // The arguments are the full width and height of the corner ellipse, while Qt takes radii,
        // so each is halved.
        m_s->painter->drawRoundedRect(QRectF(rc.left, rc.top, rc.Width() - 1, rc.Height() - 1), ellipseWidth / 2.0,
                                      ellipseHeight / 2.0);
    });
    return TRUE;
}

BOOL CDC::Polygon(const POINT* points, int count)
{
    if (!m_s->painter || !points || count < 2)
        return FALSE;
    m_s->ForShapes(true);
    QPolygon poly;
    for (int i = 0; i < count; ++i)
        poly << QPoint(points[i].x, points[i].y);
    // The outline is closed from the last point to the first. With the odd-even rule, areas
    // enclosed twice stay empty, like the middle of a five-pointed star drawn in one line.
    m_s->Stroke([&] { m_s->painter->drawPolygon(poly, Qt::OddEvenFill); });
    return TRUE;
}

BOOL CDC::GradientFill(const TRIVERTEX* vertices, ULONG vertexCount, const GRADIENT_RECT* rects, ULONG rectCount,
                       ULONG mode)
{
    QPainter* p = m_s->painter;
    // Horizontal and vertical rectangles are the modes handled; the triangle mode has a higher
    // value and is refused here.
    if (!p || !vertices || !rects || mode > GRADIENT_FILL_RECT_V)
        return FALSE;
    // Vertex channels have 16 bits and the high byte is the colour, so 0xFF00 becomes 255.
    auto colour = [](const TRIVERTEX& v) { return QColor(v.Red >> 8, v.Green >> 8, v.Blue >> 8); };
    for (ULONG i = 0; i < rectCount; ++i) {
        // Checked as each rectangle is reached, so those before a bad index are already drawn when
        // FALSE comes back.
        if (rects[i].UpperLeft >= vertexCount || rects[i].LowerRight >= vertexCount)
            return FALSE;
        const TRIVERTEX& a = vertices[rects[i].UpperLeft];
        const TRIVERTEX& b = vertices[rects[i].LowerRight];
        // The far corner is exclusive, but this QRect constructor includes its second point, hence
        // the -1.
        const QRect r(QPoint(std::min(a.x, b.x), std::min(a.y, b.y)), QPoint(std::max(a.x, b.x) - 1, std::max(a.y, b.y) - 1));
        // One colour per column (or row), stepping from the first corner's colour to the second's.
        const bool h = mode == GRADIENT_FILL_RECT_H;
        const int n = h ? r.width() : r.height();
        // The corners may be given in either order. The colour of the left (or upper) one must
        // come first, because the strips are drawn from that side.
        const bool aFirst = h ? a.x <= b.x : a.y <= b.y;
        const QColor c0 = colour(aFirst ? a : b), c1 = colour(aFirst ? b : a);
        p->setCompositionMode(QPainter::CompositionMode_Source);
        for (int k = 0; k < n; ++k) {
            // Dividing by n - 1 makes the last strip reach the second colour exactly: five columns
            // from red 0 to 200 give 0, 50, 100, 150, 200. A single strip takes the first colour
            // and avoids dividing by zero.
            const double f = n > 1 ? static_cast<double>(k) / (n - 1) : 0.0;
            const QColor c(static_cast<int>(std::lround(c0.red() + (c1.red() - c0.red()) * f)),
                           static_cast<int>(std::lround(c0.green() + (c1.green() - c0.green()) * f)),
                           static_cast<int>(std::lround(c0.blue() + (c1.blue() - c0.blue()) * f)));
            p->fillRect(h ? QRect(r.left() + k, r.top(), 1, r.height()) : QRect(r.left(), r.top() + k, r.width(), 1), c);
        }
    }
    return TRUE;
}

// --- State and clipping -------------------------------------------------------------------------------------------

int CDC::SaveDC()
{
    m_s->saved.push_back(State::Saved{m_s->pen, m_s->brush, m_s->font, m_s->textColour, m_s->bkColour, m_s->bkMode,
                                      m_s->rop2, m_s->textAlign, m_s->pos});
    // The painter is saved in step with the list, which also preserves its clip. The same painter
    // must be in place at RestoreDC, so no bitmap should be selected in between.
    if (m_s->painter)
        m_s->painter->save();
    return static_cast<int>(m_s->saved.size());
}

BOOL CDC::RestoreDC(int saved)
{
    const int depth = static_cast<int>(m_s->saved.size());
    // Positive values are the depth SaveDC returned and negative ones count back from the latest.
    // At depth 3, -1 means 3 and -3 means 1; 0 is refused below.
    const int target = saved < 0 ? depth + saved + 1 : saved;   // -1: the last one
    if (target < 1 || target > depth)
        return FALSE;
    // Goes back through every later save as well: asking for 1 at depth 3 pops three records and
    // restores the painter three times, so the two stay level.
    while (static_cast<int>(m_s->saved.size()) >= target) {
        const State::Saved s = m_s->saved.back();
        m_s->saved.pop_back();
        m_s->pen = s.pen;
        m_s->brush = s.brush;
        m_s->font = s.font;
        m_s->textColour = s.textColour;
        m_s->bkColour = s.bkColour;
        m_s->bkMode = s.bkMode;
        m_s->rop2 = s.rop2;
        m_s->textAlign = s.textAlign;
        m_s->pos = s.pos;
        if (m_s->painter)
            m_s->painter->restore();
    }
    return TRUE;
}

namespace {
// The area that may be drawn now, in the painter's coordinates.
QRegion CurrentClip(const QPainter* p)
{
    // Without a clip set, clipRegion would not describe the drawable area, so the whole device
    // stands in for it.
    if (p->hasClipping())
        return p->clipRegion();
    const QPaintDevice* d = p->device();
    return d ? QRegion(0, 0, d->width(), d->height()) : QRegion();
}
} // namespace

int CDC::ExcludeClipRect(int l, int t, int r, int b)
{
    QPainter* p = m_s->painter;
    if (!p || !p->device())
        return RGN_ERROR;
    // The variable holds what is left of the drawable area, not a left edge. Since it is already
    // combined with the old clip, it can replace that clip.
    const QRegion left = CurrentClip(p).subtracted(QRegion(l, t, r - l, b - t));
    p->setClipRegion(left);
    return RegionKind(left);
}

int CDC::IntersectClipRect(int l, int t, int r, int b)
{
    QPainter* p = m_s->painter;
    if (!p || !p->device())
        return RGN_ERROR;
    // Combined with the existing clip first, so calls in a row can shrink the area but not widen
    // it.
    const QRegion left = CurrentClip(p).intersected(QRegion(l, t, r - l, b - t));
    p->setClipRegion(left);
    return RegionKind(left);
}

int CDC::GetClipBox(RECT* r) const
{
    QPainter* p = m_s->painter;
    if (!p || !p->device() || !r)
        return RGN_ERROR;
    const QRegion clip = CurrentClip(p);
    // QRect's right() and bottom() name the last pixel inside, while a RECT needs the one after,
    // so left + width is used.
    const QRect box = clip.boundingRect();
    *r = RECT{box.left(), box.top(), box.left() + box.width(), box.top() + box.height()};
    return RegionKind(clip);
}

int CDC::GetDeviceCaps(int index) const
{
    // An image behind the DC comes first, then the painter's device; with neither, the answers
    // describe the screen.
    const QPaintDevice* device = m_s->image ? static_cast<QPaintDevice*>(m_s->image)
                                            : (m_s->painter ? m_s->painter->device() : nullptr);
    // Widgets and images count as screen and report the screen's resolution, so sizes worked out
    // for a memory DC match those in a window. Other devices, such as printers, report their own.
    const bool screen = !device || device->devType() == QInternal::Widget || device->devType() == QInternal::Image;
    switch (index) {
    case HORZRES: return device ? device->width() : vx::ui::ScreenDeviceCaps(HORZRES);
    case VERTRES: return device ? device->height() : vx::ui::ScreenDeviceCaps(VERTRES);
    case BITSPIXEL:
        if (m_s->image)
            return m_s->image->depth();
        return screen ? vx::ui::ScreenDeviceCaps(BITSPIXEL) : 24;
    case PLANES: return 1;
    case LOGPIXELSX: return screen || !device ? vx::ui::ScreenDeviceCaps(LOGPIXELSX) : device->logicalDpiX();
    case LOGPIXELSY: return screen || !device ? vx::ui::ScreenDeviceCaps(LOGPIXELSY) : device->logicalDpiY();
    default: return 0;
    }
}

QPainter* CDC::GetPainter() const { return m_s->painter; }
QImage* CDC::GetImage() const { return m_s->image; }

CPaintDC::CPaintDC(QWidget* widget) : m_painter(std::make_unique<QPainter>(widget))
{
    // The painter is a member of this class and does not exist yet when the base is built, so it
    // is attached here rather than passed to CDC's constructor.
    AttachPainter(m_painter.get());
    // The rectangle of the paint event being handled (windows of this layer note it), else the whole window.
    const QVariant noted = widget->property(vx::ui::kPaintRectProperty);
    const QRect r = noted.isValid() ? noted.toRect() : widget->rect();
    // Turned into exclusive right and bottom edges, as a RECT needs.
    m_ps.rcPaint = CRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
}

// Painting ends here, while the member still exists. The base destructor runs later and merely
// drops its pointer, because it did not open this painter.
CPaintDC::~CPaintDC() { m_painter->end(); }

// --- Client DCs ---------------------------------------------------------------------------------------------------

namespace {

// Keeps a widget's picture as last shown, with what client DCs drew on it, and shows it at the paint a client DC
// asks for. Any other paint draws afresh and forgets the picture.
class ClientPicture : public QObject {
public:
    // Being a child of the widget, it is deleted together with it, and needs no other owner.
    explicit ClientPicture(QWidget* w) : QObject(w) { w->installEventFilter(this); }
    QImage picture;
    bool showPicture = false;

    static ClientPicture* Of(QWidget* w)
    {
        // Looks for the helper made earlier, so a widget has one picture that successive client
        // DCs share. The class has no Q_OBJECT macro, so dynamic_cast is used to recognise it.
        for (QObject* child : w->children())
            if (auto* c = dynamic_cast<ClientPicture*>(child))
                return c;
        return new ClientPicture(w);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() != QEvent::Paint || watched != parent())
            return false;
        // The widget is about to draw itself afresh, which makes the kept picture out of date;
        // returning false lets that paint go ahead.
        if (!showPicture) {
            picture = QImage();
            return false;
        }
        // Cleared before drawing, so one request shows the picture once. Returning true below
        // keeps the widget's own paint from covering it.
        showPicture = false;
        QPainter p(static_cast<QWidget*>(watched));
        p.drawImage(0, 0, picture);
        return true;
    }
};

} // namespace

CClientDC::CClientDC(QWidget* widget) : m_widget(widget)
{
    // Without a widget or an area to draw on, the DC stays without a painter and its drawing calls
    // have no effect.
    if (!widget || widget->width() <= 0 || widget->height() <= 0)
        return;
    ClientPicture* c = ClientPicture::Of(widget);
    // The sizes differ after a resize, and also once an ordinary paint has dropped the picture,
    // since a null image has size 0 by 0. Otherwise the drawing of earlier client DCs is kept and
    // added to.
    if (c->picture.size() != widget->size()) {
        c->picture = QImage();
        // grab() paints the widget, and that paint passes through the event filter, which clears
        // the picture. The result is assigned afterwards, so it survives.
        c->picture = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    m_picture = &c->picture;
    SelectPicture(m_picture);
}

CClientDC::~CClientDC()
{
    // The painter on the picture must be closed before the repaint below reads it.
    SelectPicture(nullptr);
    if (!m_widget || !m_picture)
        return;
    // A hidden widget cannot show anything now, but the picture stays with its helper until the
    // next ordinary paint.
    if (!m_widget->isVisible())
        return;
    ClientPicture* c = ClientPicture::Of(m_widget);
    c->showPicture = true;
    // repaint() works at once, not through the event queue, so the filter sees showPicture while
    // it is still set.
    m_widget->repaint();
    c->showPicture = false;   // a paint that could not happen now does not show the picture later
}
