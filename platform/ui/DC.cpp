#include "platform/ui/DC.h"

#include "platform/ui/ControlText.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/UiConstants.h"

#include <QFont>
#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QWidget>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

QColor Colour(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
COLORREF Ref(QRgb c) { return RGB(qRed(c), qGreen(c), qBlue(c)); }

// The font pixel size that gives a cell (ascent + descent) of `cell` pixels in this face.
int PixelSizeForCell(const QString& face, int cell)
{
    QFont probe(face);
    probe.setPixelSize(100);
    const QFontMetricsF fm(probe);
    const double full = fm.ascent() + fm.descent();
    return std::max(1, static_cast<int>(std::lround(cell * 100.0 / (full > 0 ? full : 100.0))));
}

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
    default: return FALSE;
    }
}

BOOL CPen::DeleteObject()
{
    m_created = false;
    return TRUE;
}

BOOL CBrush::CreateSolidBrush(COLORREF colour)
{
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

BOOL CFont::CreateFont(int height, int, int, int, int weight, BYTE italic, BYTE underline, BYTE strikeOut, BYTE, BYTE,
                       BYTE, BYTE, BYTE, const QString& face)
{
    m_height = height;
    m_weight = weight <= 0 ? FW_NORMAL : std::clamp(weight, 100, 900);
    m_italic = italic != 0;
    m_underline = underline != 0;
    m_strikeOut = strikeOut != 0;
    m_face = face;
    m_created = true;
    return TRUE;
}

BOOL CFont::CreatePointFont(int pointSizeTenths, const QString& face)
{
    const int pixels = std::max(1, vx::ui::PointsToPixels(pointSizeTenths) / 10);
    return CreateFont(-pixels, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, face);
}

BOOL CFont::CreateStockObject(int index)
{
    switch (index) {
    case ANSI_VAR_FONT:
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

QFont CFont::ToQFont() const
{
    const QString face = vx::ui::MapFontFace(m_face.isEmpty() ? QStringLiteral("MS Sans Serif") : m_face);
    QFont f(face);
    if (m_height < 0)
        f.setPixelSize(-m_height);
    else
        f.setPixelSize(PixelSizeForCell(face, m_height == 0 ? 13 : m_height));
    f.setWeight(static_cast<QFont::Weight>(m_weight));
    f.setItalic(m_italic);
    f.setUnderline(m_underline);
    f.setStrikeOut(m_strikeOut);
    return f;
}

BOOL CBitmap::CreateBitmap(int width, int height)
{
    if (width <= 0 || height <= 0)
        return FALSE;
    m_image = QImage(width, height, QImage::Format_RGB32);
    if (m_image.isNull())
        return FALSE;
    m_image.fill(Qt::black);
    return TRUE;
}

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
    CBitmap* bitmap = nullptr;
    bool memory = false;

    CPen defaultPen{PS_SOLID, 1, RGB(0, 0, 0)};
    CBrush defaultBrush{RGB(255, 255, 255)};
    CFont defaultFont;
    CPen* pen = nullptr;
    CBrush* brush = nullptr;
    CFont* font = nullptr;
    CPen stockPen;
    CBrush stockBrush;
    CFont stockFont;

    COLORREF textColour = RGB(0, 0, 0);
    COLORREF bkColour = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    int rop2 = R2_COPYPEN;
    UINT textAlign = TA_LEFT | TA_TOP;
    CPoint pos;

    struct Saved {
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
        Close();
        image = target;
        if (target && !target->isNull()) {
            own = std::make_unique<QPainter>(target);
            painter = own.get();
        }
    }
    void Close()
    {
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
        const int width = std::max(1, p.m_width);
        QPen q(Colour(forBackground ? bkColour : p.m_colour));
        q.setWidth(width);
        q.setCapStyle(width == 1 ? Qt::FlatCap : Qt::RoundCap);
        q.setJoinStyle(width == 1 ? Qt::MiterJoin : Qt::RoundJoin);
        if (width == 1 && !forBackground) {   // styles apply to thin pens only
            switch (p.m_style) {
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
        return std::max(1, p.m_width) == 1 && p.m_style >= PS_DASH && p.m_style <= PS_DASHDOTDOT;
    }
    // Prepares the painter for pen and brush drawing in the current mix mode.
    void ForShapes(bool fill) const
    {
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setCompositionMode(image ? PenMode(rop2) : QPainter::CompositionMode_SourceOver);
        painter->setPen(QtPen());
        const CBrush& b = Brush();
        painter->setBrush(fill && !b.m_null ? QBrush(Colour(b.m_colour)) : QBrush(Qt::NoBrush));
    }
    // Draws the stroke; styled lines on an opaque background fill their gaps with the background colour first.
    template <class Draw>
    void Stroke(Draw draw) const
    {
        if (Styled() && bkMode == OPAQUE) {
            painter->setPen(QtPen(true));
            draw();
            painter->setPen(QtPen());
        }
        draw();
    }
};

CDC::CDC() : m_s(std::make_unique<State>()) {}

CDC::CDC(QImage* target) : CDC() { m_s->Open(target); }

CDC::CDC(QPainter* painter) : CDC() { m_s->painter = painter; }

CDC::~CDC() { m_s->Close(); }

void CDC::AttachPainter(QPainter* painter) { m_s->painter = painter; }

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
    CBitmap* old = m_s->bitmap;
    m_s->bitmap = bitmap;
    m_s->Open(bitmap ? &bitmap->Image() : nullptr);
    return old;
}

CPen* CDC::SelectObject(CPen* pen)
{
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

COLORREF CDC::SetTextColor(COLORREF c) { return std::exchange(m_s->textColour, c); }
COLORREF CDC::GetTextColor() const { return m_s->textColour; }
COLORREF CDC::SetBkColor(COLORREF c) { return std::exchange(m_s->bkColour, c); }
COLORREF CDC::GetBkColor() const { return m_s->bkColour; }
int CDC::SetBkMode(int mode) { return std::exchange(m_s->bkMode, mode); }
int CDC::GetBkMode() const { return m_s->bkMode; }
int CDC::SetROP2(int mode) { return std::exchange(m_s->rop2, mode); }
int CDC::GetROP2() const { return m_s->rop2; }
int CDC::SetStretchBltMode(int mode) { return mode == HALFTONE ? HALFTONE : COLORONCOLOR; }
UINT CDC::SetTextAlign(UINT align) { return std::exchange(m_s->textAlign, align); }

CPoint CDC::MoveTo(int x, int y) { return std::exchange(m_s->pos, CPoint(x, y)); }
CPoint CDC::GetCurrentPosition() const { return m_s->pos; }

BOOL CDC::LineTo(int x, int y)
{
    const CPoint from = m_s->pos;
    m_s->pos = CPoint(x, y);
    if (!m_s->painter)
        return FALSE;
    m_s->ForShapes(false);
    if (from == CPoint(x, y))
        return TRUE;
    m_s->Stroke([&] { m_s->painter->drawLine(from.x, from.y, x, y); });
    return TRUE;
}

BOOL CDC::Polyline(const POINT* points, int count)
{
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
    double span = angle(xEnd, yEnd) - start;
    while (span <= 0)
        span += 360.0;
    m_s->ForShapes(false);
    const QRectF box(rc.left, rc.top, rc.Width() - 1, rc.Height() - 1);
    m_s->Stroke([&] {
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
    m_s->bkColour = colour;
    if (!m_s->painter)
        return;
    m_s->painter->setCompositionMode(QPainter::CompositionMode_Source);
    m_s->painter->fillRect(QRect(x, y, cx, cy), Colour(colour));
}

void CDC::FillRect(const RECT* r, CBrush* brush)
{
    if (!m_s->painter || !brush || brush->m_null)
        return;
    m_s->painter->setCompositionMode(QPainter::CompositionMode_Source);
    m_s->painter->fillRect(QRect(r->left, r->top, r->right - r->left, r->bottom - r->top), Colour(brush->m_colour));
}

COLORREF CDC::SetPixel(int x, int y, COLORREF colour)
{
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
    if (!img || !img->rect().contains(x, y))
        return CLR_INVALID;
    return Ref(img->pixel(x, y));
}

// --- Text ---------------------------------------------------------------------------------------------------------

BOOL CDC::TextOut(int x, int y, const QString& text)
{
    if (!m_s->painter)
        return FALSE;
    QPainter* p = m_s->painter;
    p->setFont(m_s->Font().ToQFont());
    const QFontMetrics fm(p->font());
    const int w = fm.horizontalAdvance(text);
    const UINT align = m_s->textAlign;
    int left = x;
    if ((align & TA_CENTER) == TA_CENTER)
        left = x - w / 2;
    else if (align & TA_RIGHT)
        left = x - w;
    int top = y;
    if ((align & TA_BASELINE) == TA_BASELINE)
        top = y - fm.ascent();
    else if (align & TA_BOTTOM)
        top = y - fm.height();
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (m_s->bkMode == OPAQUE)
        p->fillRect(QRect(left, top, w, fm.height()), Colour(m_s->bkColour));
    p->setPen(Colour(m_s->textColour));
    p->drawText(left, top + fm.ascent(), text);
    return TRUE;
}

namespace {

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
    out << current;
    return out;
}

} // namespace

int CDC::DrawText(const QString& text, RECT* r, UINT format)
{
    if (!r)
        return 0;
    const QFont font = m_s->Font().ToQFont();
    const QFontMetrics fm(font);
    QString shown = (format & DT_NOPREFIX) ? text : vx::ui::WithoutPrefix(text);
    if (format & DT_EXPANDTABS)
        shown.replace(u'\t', QStringLiteral("        "));
    const int width = r->right - r->left;
    QStringList lines;
    if (format & DT_SINGLELINE) {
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
    if ((format & DT_END_ELLIPSIS) && !(format & DT_CALCRECT))
        for (QString& line : lines)
            line = fm.elidedText(line, Qt::ElideRight, width);
    const int lineHeight = fm.height();
    const int total = lineHeight * static_cast<int>(lines.size());
    int widest = 0;
    for (const QString& line : lines)
        widest = std::max(widest, fm.horizontalAdvance(line));

    if (format & DT_CALCRECT) {
        if (!(format & DT_WORDBREAK) || widest > width)
            r->right = r->left + widest;
        r->bottom = r->top + total;
        return total;
    }
    int top = r->top;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            top = r->top + (r->bottom - r->top - lineHeight) / 2;
        else if (format & DT_BOTTOM)
            top = r->bottom - lineHeight;
    }
    if (QPainter* p = m_s->painter) {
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
    return (format & (DT_VCENTER | DT_BOTTOM)) && (format & DT_SINGLELINE) ? top - r->top + total : total;
}

CSize CDC::GetTextExtent(const QString& text) const
{
    const QFontMetrics fm(m_s->Font().ToQFont());
    return CSize(fm.horizontalAdvance(text), fm.height());
}

BOOL CDC::GetTextMetrics(TEXTMETRIC* tm) const
{
    if (!tm)
        return FALSE;
    const QFont font = m_s->Font().ToQFont();
    const QFontMetrics fm(font);
    tm->tmAscent = fm.ascent();
    tm->tmDescent = fm.descent();
    tm->tmHeight = fm.height();
    tm->tmInternalLeading = std::max(0, fm.height() - font.pixelSize());
    tm->tmExternalLeading = std::max(0, fm.leading());
    tm->tmAveCharWidth = fm.averageCharWidth();
    tm->tmMaxCharWidth = fm.maxWidth();
    return TRUE;
}

// --- Blocks -------------------------------------------------------------------------------------------------------

BOOL CDC::BitBlt(int x, int y, int cx, int cy, CDC* src, int xSrc, int ySrc, DWORD rop)
{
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
    QPainter::CompositionMode mode = QPainter::CompositionMode_Source;
    if (m_s->image) {   // raster operations need an image underneath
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
    const bool self = m_s->image && src.constBits() == m_s->image->constBits();
    const QImage source = self ? src.copy(from) : src;
    const QRect sourceRect = self ? QRect(0, 0, cxSrc, cySrc) : from;
    p->setRenderHint(QPainter::SmoothPixmapTransform, false);   // nearest pixel, as COLORONCOLOR
    p->setCompositionMode(mode);
    p->drawImage(target, source, sourceRect);
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    return TRUE;
}

// --- State and clipping -------------------------------------------------------------------------------------------

int CDC::SaveDC()
{
    m_s->saved.push_back(State::Saved{m_s->pen, m_s->brush, m_s->font, m_s->textColour, m_s->bkColour, m_s->bkMode,
                                      m_s->rop2, m_s->textAlign, m_s->pos});
    if (m_s->painter)
        m_s->painter->save();
    return static_cast<int>(m_s->saved.size());
}

BOOL CDC::RestoreDC(int saved)
{
    const int depth = static_cast<int>(m_s->saved.size());
    const int target = saved < 0 ? depth + saved + 1 : saved;   // -1: the last one
    if (target < 1 || target > depth)
        return FALSE;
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

int CDC::ExcludeClipRect(int l, int t, int r, int b)
{
    QPainter* p = m_s->painter;
    if (!p || !p->device())
        return 0;
    const QRegion current = p->hasClipping() ? p->clipRegion() : QRegion(0, 0, p->device()->width(), p->device()->height());
    p->setClipRegion(current.subtracted(QRegion(l, t, r - l, b - t)));
    return 1;
}

int CDC::IntersectClipRect(int l, int t, int r, int b)
{
    QPainter* p = m_s->painter;
    if (!p)
        return 0;
    p->setClipRect(QRect(l, t, r - l, b - t), p->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    return 1;
}

int CDC::GetDeviceCaps(int index) const
{
    const QPaintDevice* device = m_s->image ? static_cast<QPaintDevice*>(m_s->image)
                                            : (m_s->painter ? m_s->painter->device() : nullptr);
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

CPaintDC::CPaintDC(QWidget* widget) : m_painter(std::make_unique<QPainter>(widget)) { AttachPainter(m_painter.get()); }

CPaintDC::~CPaintDC() { m_painter->end(); }
