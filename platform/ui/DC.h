// A GDI-shaped painter over QPainter, for drawing code written in GDI terms: pens and brushes by COLORREF
// (0x00BBGGRR), MoveTo/LineTo, Rectangle, Ellipse, Arc, TextOut, DrawText with its flags, GetTextExtent, raster
// operations (SetROP2 XOR/NOT, BitBlt SRCPAINT/SRCINVERT...), BitBlt/StretchBlt (nearest pixel, as COLORONCOLOR),
// FillSolidRect, background mode and colour, fonts by face, height and weight, clipping.
//
// Targets: an image (CDC(&image), or a memory DC: CreateCompatibleDC + SelectObject(&bitmap)), a painter the caller
// holds (a printer page), or a widget inside its paintEvent (CPaintDC). Display buffers are QImage::Format_RGB32:
// 4 bytes per pixel in memory order blue, green, red, unused. Raster operations work on image targets (a memory DC);
// on other targets they draw as copies.
//
// Geometry follows GDI: a rectangle (l, t, r, b) covers l..r-1 and t..b-1; LineTo does not draw its end point.
//
// Raster operations work wherever the painter supports them (images and widgets); a printer draws them as copies.
#pragma once

#include "platform/WinTypes.h"
#include "platform/ui/Geometry.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QString>

#include <memory>
#include <optional>

class QPainter;
class QWidget;

// Mix modes of pens (SetROP2).
constexpr int R2_BLACK = 1;
constexpr int R2_NOT = 6;
constexpr int R2_XORPEN = 7;
constexpr int R2_MASKPEN = 9;
constexpr int R2_NOTXORPEN = 10;
constexpr int R2_MERGEPEN = 15;
constexpr int R2_COPYPEN = 13;
constexpr int R2_WHITE = 16;
// Background modes.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
// Block transfer operations.
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD SRCPAINT = 0x00EE0086;    // source OR destination
constexpr DWORD SRCAND = 0x008800C6;      // source AND destination
constexpr DWORD SRCINVERT = 0x00660046;   // source XOR destination
constexpr DWORD NOTSRCCOPY = 0x00330008;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;
// Pen styles.
constexpr int PS_SOLID = 0;
constexpr int PS_DASH = 1;
constexpr int PS_DOT = 2;
constexpr int PS_DASHDOT = 3;
constexpr int PS_DASHDOTDOT = 4;
constexpr int PS_NULL = 5;
// Font weights.
constexpr int FW_DONTCARE = 0;
constexpr int FW_NORMAL = 400;
constexpr int FW_SEMIBOLD = 600;
constexpr int FW_BOLD = 700;
constexpr int FW_EXTRABOLD = 800;
constexpr int FW_HEAVY = 900;
// Stock objects.
constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int HOLLOW_BRUSH = NULL_BRUSH;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int ANSI_VAR_FONT = 12;
constexpr int SYSTEM_FONT = 13;
constexpr int DEFAULT_GUI_FONT = 17;
// DrawText formats.
constexpr UINT DT_TOP = 0x0000;
constexpr UINT DT_LEFT = 0x0000;
constexpr UINT DT_CENTER = 0x0001;
constexpr UINT DT_RIGHT = 0x0002;
constexpr UINT DT_VCENTER = 0x0004;
constexpr UINT DT_BOTTOM = 0x0008;
constexpr UINT DT_WORDBREAK = 0x0010;
constexpr UINT DT_SINGLELINE = 0x0020;
constexpr UINT DT_EXPANDTABS = 0x0040;
constexpr UINT DT_NOCLIP = 0x0100;
constexpr UINT DT_CALCRECT = 0x0400;
constexpr UINT DT_NOPREFIX = 0x0800;
constexpr UINT DT_END_ELLIPSIS = 0x8000;
// Text alignment of TextOut.
constexpr UINT TA_LEFT = 0;
constexpr UINT TA_TOP = 0;
constexpr UINT TA_RIGHT = 2;
constexpr UINT TA_CENTER = 6;
constexpr UINT TA_BOTTOM = 8;
constexpr UINT TA_BASELINE = 24;
constexpr UINT TA_NOUPDATECP = 0;
constexpr UINT TA_UPDATECP = 1;
constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;
// Kinds of clipping regions.
constexpr int RGN_ERROR = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;
// PatBlt operations.
constexpr DWORD PATCOPY = 0x00F00021;
constexpr DWORD PATINVERT = 0x005A0049;
constexpr DWORD DSTINVERT = 0x00550009;
// Edges (DrawEdge).
constexpr UINT BDR_RAISEDOUTER = 0x0001;
constexpr UINT BDR_SUNKENOUTER = 0x0002;
constexpr UINT BDR_RAISEDINNER = 0x0004;
constexpr UINT BDR_SUNKENINNER = 0x0008;
constexpr UINT EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
constexpr UINT EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
constexpr UINT EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER;
constexpr UINT EDGE_BUMP = BDR_RAISEDOUTER | BDR_SUNKENINNER;
constexpr UINT BF_LEFT = 0x0001;
constexpr UINT BF_TOP = 0x0002;
constexpr UINT BF_RIGHT = 0x0004;
constexpr UINT BF_BOTTOM = 0x0008;
constexpr UINT BF_RECT = BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM;
constexpr UINT BF_ADJUST = 0x2000;
// GradientFill modes.
constexpr ULONG GRADIENT_FILL_RECT_H = 0x00000000;
constexpr ULONG GRADIENT_FILL_RECT_V = 0x00000001;
// Device-independent bitmaps.
constexpr UINT DIB_RGB_COLORS = 0;
constexpr DWORD BI_RGB = 0;

// The header of a device-independent bitmap: a positive height is a bottom-up picture (the first row in memory is
// the bottom one), a negative one top-down; rows are padded to 4 bytes. 24 bits (B, G, R) and 32 bits (B, G, R, X)
// per pixel are drawn.
struct BITMAPINFOHEADER {
    DWORD biSize = 40;
    LONG biWidth = 0;
    LONG biHeight = 0;
    WORD biPlanes = 1;
    WORD biBitCount = 0;
    DWORD biCompression = BI_RGB;
    DWORD biSizeImage = 0;
    LONG biXPelsPerMeter = 0;
    LONG biYPelsPerMeter = 0;
    DWORD biClrUsed = 0;
    DWORD biClrImportant = 0;
};
struct RGBQUAD {
    BYTE rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
};
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

// One corner of a GradientFill rectangle: colours in 16 bits per channel (the high byte counts).
struct TRIVERTEX {
    LONG x = 0, y = 0;
    std::uint16_t Red = 0, Green = 0, Blue = 0, Alpha = 0;
};
struct GRADIENT_RECT {
    ULONG UpperLeft = 0, LowerRight = 0;
};

struct TEXTMETRIC {
    LONG tmHeight = 0;
    LONG tmAscent = 0;
    LONG tmDescent = 0;
    LONG tmInternalLeading = 0;
    LONG tmExternalLeading = 0;
    LONG tmAveCharWidth = 0;
    LONG tmMaxCharWidth = 0;
};

class CPen {
public:
    CPen() = default;
    CPen(int style, int width, COLORREF colour) { CreatePen(style, width, colour); }
    BOOL CreatePen(int style, int width, COLORREF colour);
    BOOL CreateStockObject(int index);
    BOOL DeleteObject();
    int m_style = PS_SOLID;
    int m_width = 1;
    COLORREF m_colour = 0;
    bool m_created = false;
};

class CBrush {
public:
    CBrush() = default;
    explicit CBrush(COLORREF colour) { CreateSolidBrush(colour); }
    BOOL CreateSolidBrush(COLORREF colour);
    BOOL CreateStockObject(int index);
    BOOL DeleteObject();
    bool m_null = false;
    COLORREF m_colour = 0xFFFFFF;
    bool m_created = false;
};

class CFont {
public:
    CFont() = default;
    // The font record's fields: a negative height is the character height in pixels, a positive one the cell
    // height (ascent + descent); the escapement (tenths of a degree, counter-clockwise) turns text drawn with
    // TextOut; width, orientation, character set and precisions are not used.
    BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                    BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality,
                    BYTE pitchAndFamily, const QString& face);
    // Tenths of a point on the screen.
    BOOL CreatePointFont(int pointSizeTenths, const QString& face);
    BOOL CreateStockObject(int index);
    BOOL DeleteObject();
    QFont ToQFont() const { return GetQFont(); }
    // The font and its metrics, made once and kept while the fields stay the same.
    const QFont& GetQFont() const;
    const QFontMetrics& Metrics() const;
    int m_height = 13;
    int m_escapement = 0;
    int m_weight = FW_NORMAL;
    bool m_italic = false;
    bool m_underline = false;
    bool m_strikeOut = false;
    QString m_face;
    bool m_created = false;

private:
    struct Cached {
        int height, weight;
        bool italic, underline, strikeOut;
        QString face;
        QFont font;
        QFontMetrics metrics;
    };
    bool CacheValid() const;
    mutable std::shared_ptr<const Cached> m_cache;
};

// A bitmap for memory DCs: a QImage in the display format (RGB32).
class CBitmap {
public:
    BOOL CreateBitmap(int width, int height);   // filled black
    BOOL CreateCompatibleBitmap(class CDC* dc, int width, int height);
    BOOL DeleteObject();
    CSize GetSize() const { return CSize(m_image.width(), m_image.height()); }
    QImage& Image() { return m_image; }
    const QImage& Image() const { return m_image; }
    void SetImage(const QImage& image) { m_image = image.convertToFormat(QImage::Format_RGB32); }

private:
    QImage m_image;
};

class CDC {
public:
    CDC();                                 // no target until CreateCompatibleDC + SelectObject(CBitmap*)
    explicit CDC(QImage* target);          // draws on an image (kept by the caller)
    explicit CDC(QPainter* painter);       // draws through a painter the caller keeps active
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    // A memory DC: draws on the bitmap selected into it.
    BOOL CreateCompatibleDC(CDC* dc = nullptr);
    BOOL DeleteDC();

    // Selecting returns what was selected before (null for the DC's own defaults).
    CBitmap* SelectObject(CBitmap* bitmap);
    CPen* SelectObject(CPen* pen);
    CBrush* SelectObject(CBrush* brush);
    CFont* SelectObject(CFont* font);
    // NULL_BRUSH, WHITE_BRUSH, BLACK_BRUSH, NULL_PEN, BLACK_PEN, WHITE_PEN, ANSI_VAR_FONT, DEFAULT_GUI_FONT...
    BOOL SelectStockObject(int index);

    COLORREF SetTextColor(COLORREF colour);
    COLORREF GetTextColor() const;
    COLORREF SetBkColor(COLORREF colour);
    COLORREF GetBkColor() const;
    int SetBkMode(int mode);
    int GetBkMode() const;
    int SetROP2(int mode);
    int GetROP2() const;
    int SetStretchBltMode(int mode);
    UINT SetTextAlign(UINT align);

    CPoint MoveTo(int x, int y);
    CPoint MoveTo(const POINT& p) { return MoveTo(p.x, p.y); }
    BOOL LineTo(int x, int y);
    BOOL LineTo(const POINT& p) { return LineTo(p.x, p.y); }
    CPoint GetCurrentPosition() const;
    BOOL Polyline(const POINT* points, int count);
    BOOL Rectangle(int l, int t, int r, int b);
    BOOL Rectangle(const RECT* r) { return Rectangle(r->left, r->top, r->right, r->bottom); }
    BOOL Ellipse(int l, int t, int r, int b);
    BOOL Ellipse(const RECT* r) { return Ellipse(r->left, r->top, r->right, r->bottom); }
    // The part of the ellipse in (l, t, r, b) from the ray towards (xStart, yStart) counter-clockwise to the ray
    // towards (xEnd, yEnd).
    BOOL Arc(int l, int t, int r, int b, int xStart, int yStart, int xEnd, int yEnd);
    // Fills with the colour (which also becomes the background colour).
    void FillSolidRect(const RECT* r, COLORREF colour);
    void FillSolidRect(int x, int y, int cx, int cy, COLORREF colour);
    void FillRect(const RECT* r, CBrush* brush);
    COLORREF SetPixel(int x, int y, COLORREF colour);
    // The pixel of an image target; CLR_INVALID for other targets.
    COLORREF GetPixel(int x, int y) const;

    // At (x, y) as SetTextAlign says; with TA_UPDATECP at the current position, which moves past the text.
    BOOL TextOut(int x, int y, const QString& text);
    // Draws (or with DT_CALCRECT measures, setting r's right and bottom) the text; returns its height.
    int DrawText(const QString& text, RECT* r, UINT format);
    CSize GetTextExtent(const QString& text) const;
    BOOL GetTextMetrics(TEXTMETRIC* tm) const;

    BOOL BitBlt(int x, int y, int cx, int cy, CDC* src, int xSrc, int ySrc, DWORD rop);
    BOOL BitBlt(int x, int y, int cx, int cy, const QImage& src, int xSrc, int ySrc, DWORD rop);
    BOOL StretchBlt(int x, int y, int cx, int cy, CDC* src, int xSrc, int ySrc, int cxSrc, int cySrc, DWORD rop);
    BOOL StretchBlt(int x, int y, int cx, int cy, const QImage& src, int xSrc, int ySrc, int cxSrc, int cySrc,
                    DWORD rop);

    // A device-independent bitmap (see BITMAPINFOHEADER) drawn from the caller's buffer as it is, stretched by
    // nearest pixel. The source rectangle counts rows from the picture's top for a top-down bitmap and from its
    // bottom for a bottom-up one, as the platform does. Returns the number of rows drawn, 0 on failure.
    int StretchDIBits(int x, int y, int cx, int cy, int xSrc, int ySrc, int cxSrc, int cySrc, const void* bits,
                      const BITMAPINFO* info, UINT usage, DWORD rop);
    // Unstretched: rows startScan..startScan+lines-1 of the buffer (counted from the bottom of a bottom-up bitmap).
    int SetDIBitsToDevice(int x, int y, DWORD cx, DWORD cy, int xSrc, int ySrc, UINT startScan, UINT lines,
                          const void* bits, const BITMAPINFO* info, UINT usage);

    // Fills with the selected brush: PATCOPY, PATINVERT (XOR), DSTINVERT, BLACKNESS, WHITENESS.
    BOOL PatBlt(int x, int y, int cx, int cy, DWORD rop);
    void FrameRect(const RECT* r, CBrush* brush);
    // A frame of 1 pixel: top and left in `topLeft`, bottom and right in `bottomRight`.
    void Draw3dRect(const RECT* r, COLORREF topLeft, COLORREF bottomRight);
    void Draw3dRect(int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight);
    // The platform's 3-D edges in the system's button colours; BF_ADJUST shrinks `r` by the edge drawn.
    BOOL DrawEdge(RECT* r, UINT edge, UINT flags);
    // A dotted frame drawn by XOR: drawn twice, it is gone.
    void DrawFocusRect(const RECT* r);
    BOOL RoundRect(int l, int t, int r, int b, int ellipseWidth, int ellipseHeight);
    BOOL Polygon(const POINT* points, int count);
    // Rectangles shaded between the colours of their corners, horizontally or vertically.
    BOOL GradientFill(const TRIVERTEX* vertices, ULONG vertexCount, const GRADIENT_RECT* rects, ULONG rectCount,
                      ULONG mode);

    int SaveDC();
    BOOL RestoreDC(int saved);   // -1: the last saved state
    int ExcludeClipRect(int l, int t, int r, int b);
    int ExcludeClipRect(const RECT* r) { return ExcludeClipRect(r->left, r->top, r->right, r->bottom); }
    int IntersectClipRect(int l, int t, int r, int b);
    int IntersectClipRect(const RECT* r) { return IntersectClipRect(r->left, r->top, r->right, r->bottom); }
    // The smallest rectangle around the area that may be drawn; returns the region's kind.
    int GetClipBox(RECT* r) const;

    // HORZRES, VERTRES, BITSPIXEL, LOGPIXELSX, LOGPIXELSY of the target.
    int GetDeviceCaps(int index) const;

    QPainter* GetPainter() const;
    // The image drawn on (an image target or the selected bitmap), else null.
    QImage* GetImage() const;

protected:
    void AttachPainter(QPainter* painter);
    // Draws on `picture` from now on (null: on nothing).
    void SelectPicture(QImage* picture);

private:
    struct State;
    std::unique_ptr<State> m_s;
};

// Paints a widget from inside its paintEvent. m_ps.rcPaint is the rectangle to paint.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(QWidget* widget);
    ~CPaintDC() override;
    struct {
        CRect rcPaint;
    } m_ps;

private:
    std::unique_ptr<QPainter> m_painter;
};

// Draws on a widget outside its paintEvent (a window's GetDC), on the GUI thread. Qt paints widgets only in paint
// events, so the DC draws on the widget's picture as last shown (its own painting, plus what earlier client DCs drew
// since) and shows it when it ends; XOR drawn twice thus erases itself, as on the screen. The widget's next real
// paint (an update, a resize) draws afresh and forgets what client DCs drew, as a repaint does on the platform.
class CClientDC : public CDC {
public:
    explicit CClientDC(QWidget* widget);
    ~CClientDC() override;

private:
    QWidget* m_widget;
    QImage* m_picture = nullptr;
};
