/*
 * Provides the window geometry, border, shadow, gripper and colours of the menu themes, and the
 * brush behind the menu bars. AttachMenuWindow reserves margins for the border and the own shadow,
 * and DetachMenuWindow puts the old ones back. On show the window is moved before
 * CaptureMenuBackground copies the screen; on paint EraseMenuBackground runs before
 * DrawMenuBorder, which covers its edges. The hook object holds the theme list and the per-window
 * records, and its answer about a system drop shadow selects one of two sets of sizes, which have
 * to match between the methods.
 */
#include "uikit/MenuTheme.h"

#include "platform/ui/DC.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/UiConstants.h"
#include "uikit/MenuColours.h"
#include "uikit/MenuEx.h"
#include "uikit/MenuExHook.h"
#include "uikit/MenuExStyle.h"

#include <QAction>
#include <QLinearGradient>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>

#include <algorithm>
#include <list>

namespace {

using vx::ui::MulDiv;

CMenuExHook& Hook() { return GetMenuExHook(); }

RECT Rect(int l, int t, int r, int b) { return RECT{l, t, r, b}; }

void Frame(CDC* dc, const RECT& r, COLORREF colour) { dc->Draw3dRect(&r, colour, colour); }

// The ramp of the own shadow by distance from the outer edge (0 = outermost): the four values of the rows (or
// columns) 4..7 from the start, then the plain value.
constexpr int kRamp[4][5] = {
    {249, 243, 237, 231, 225},
    {243, 231, 219, 207, 195},
    {237, 219, 201, 183, 165},
    {231, 207, 183, 159, 135},
};

// Mirrors the ramp at the far end, so that the shadow fades out there as well. With length 100 on
// edge 0, positions 96 to 99 give 231, 237, 243 and 249. Positions below 8 take the start of the
// ramp even when a short side makes both ends overlap.
int RampAlong(int edge, int pos, int length)
{
    if (pos >= 8 && pos >= length - 4)
        return kRamp[edge][3 - (pos - (length - 4))];
    return MenuShadowRamp(edge, pos);
}

} // namespace

// The result is a brightness factor out of 255: 255 leaves a pixel as it is, smaller values darken
// it. On edge 0, position 4 gives 249 and positions from 8 on give 225; the first four positions
// have no shadow, which sets it off from the corner.
int MenuShadowRamp(int edge, int pos)
{
    if (edge < 0 || edge > 3 || pos < 4)
        return 255;   // unchanged
    return pos < 8 ? kRamp[edge][pos - 4] : kRamp[edge][4];
}

// Factor for a window pixel: the right strip runs down the height, the bottom strip along the
// width. Where both meet, the nearer outer edge decides and the diagonal belongs to the right
// strip. For 100 x 80, pixel 99, 40 gives 225, the corner 99, 79 gives 249, and 96, 79 is taken as
// part of the bottom strip and gives 231.
int MenuShadowFactor(int x, int y, int w, int h)
{
    if (x < 0 || y < 0 || x >= w || y >= h)
        return 255;
    const int right = w - 1 - x;    // 0 for the outermost column
    const int bottom = h - 1 - y;
    // Of the 4 x 4 corner, the right strip takes the pixels on the diagonal and those nearer to
    // the right edge.
    if (right < 4 && (bottom >= 4 || right <= bottom))
        return RampAlong(right, y, h);
    if (bottom < 4)
        return RampAlong(bottom, x, w);
    return 255;
}

// --- CMenuTheme -------------------------------------------------------------------------------------------------

CMenuTheme::CMenuTheme(int id, MenuMeasureOp measure, MenuDrawOp draw, MenuDrawOp title, DWORD flags)
    : m_nId(id), m_dwFlags(flags), m_pfnMeasureItem(measure), m_pfnDrawItem(draw), m_pfnDrawTitle(title)
{
    UpdateSysColors();
    UpdateBorderSizes();
}

CMenuTheme::~CMenuTheme() = default;

void CMenuTheme::UpdateSysColors()
{
    m_clrBtnFace = GetSysColor(COLOR_BTNFACE);
    m_clrBtnShadow = GetSysColor(COLOR_BTNSHADOW);
    m_clrBtnHighlight = GetSysColor(COLOR_BTNHIGHLIGHT);
    m_clrBtnText = GetSysColor(COLOR_BTNTEXT);
    m_clrWindowFrame = GetSysColor(COLOR_WINDOWFRAME);
}

// Distances from the window edge to the inner area. With the own shadow, the right and bottom
// sides include its 4 pixels; the rest is the frame line and, except at the right, one ring pixel.
void CMenuTheme::UpdateBorderSizes()
{
    m_nBorderLeft = 2;
    m_nBorderTop = 2;
    const bool shadow = Hook().HasSystemDropShadow();
    m_nBorderRight = shadow ? 2 : 5;
    m_nBorderBottom = shadow ? 2 : 6;
}

// Takes over a window's margins. It needs a themed record of the window and a theme with its own
// border; otherwise it returns FALSE and changes nothing.
BOOL CMenuTheme::AttachMenuWindow(QMenu* window)
{
    CMenuHookData* record = Hook().LookupMenuHookData(window);
    if (!record || !record->bThemed)
        return FALSE;
    // Layering with an alpha below 255 is never asked for here (the alpha setting stays 255).
    if (!HasOwnBorder())
        return FALSE;
    // The flag tells DetachMenuWindow that savedMargins is valid, and the margins must be read
    // before the themed ones replace them.
    record->dwState |= MHD_STYLES_CHANGED;
    if (window) {
        const QMargins m = window->contentsMargins();
        record->savedMargins = Rect(m.left(), m.top(), m.right(), m.bottom());
        // Starting from a zero rectangle, the adjustment leaves the bare insets, right and bottom
        // being negative: 2, 2, -5, -6 without a system shadow, which become the margins 2, 2, 5,
        // 6.
        RECT client{0, 0, 0, 0};
        AdjustClientRect(window, &client);
        window->setContentsMargins(client.left, client.top, -client.right, -client.bottom);
    }
    return TRUE;
}

// OnAfterPopup is called whether or not the window got themed margins; the margins are restored
// only if AttachMenuWindow changed them and the record still has its window.
void CMenuTheme::DetachMenuWindow(QMenu* window)
{
    CMenuHookData* record = Hook().LookupMenuHookData(window);
    if (!record)
        return;
    record->dwState &= ~MHD_TIMER;
    if (record->pMenu)
        record->pMenu->OnAfterPopup();
    if ((record->dwState & MHD_STYLES_CHANGED) && record->window) {
        const RECT& m = record->savedMargins;
        record->window->setContentsMargins(m.left, m.top, m.right, m.bottom);
    }
}

// Shrinks the rectangle to the client area. The result is FALSE even when the rectangle was
// changed, so callers have to look at the rectangle and not at the return value.
BOOL CMenuTheme::AdjustClientRect(QMenu*, RECT* rect)
{
    if (!HasOwnBorder() || !rect)
        return FALSE;
    const bool shadow = Hook().HasSystemDropShadow();
    rect->left += 2;
    rect->top += 2;
    rect->right -= shadow ? 1 : 5;
    rect->bottom -= shadow ? 2 : 6;
    return FALSE;
}

// Top and bottom move together, so the height is kept: 100 to 300 becomes 99 to 299. The one row
// of overlap is what DrawBarJoin later finds between the popup and its bar item.
BOOL CMenuTheme::AdjustWindowPos(QMenu*, RECT* rect)
{
    if (!HasOwnBorder() || !rect)
        return FALSE;
    // The size is already the themed one (the client margins above); the window moves up to meet its bar item.
    rect->top -= 1;
    rect->bottom -= 1;
    return TRUE;
}

// The part inside the border: a window of 100 x 100 without a system shadow gives 2, 2, 93, 93.
BOOL CMenuTheme::GetDefaultPaintRect(QMenu*, RECT* rect)
{
    if (!HasOwnBorder() || !rect)
        return FALSE;
    const int d = Hook().HasSystemDropShadow() ? 3 : 7;
    rect->left += 2;
    rect->top += 2;
    rect->right -= d;
    rect->bottom -= d;
    return TRUE;
}

// Fills the area between the outer rectangle o and the inner one i. The top and bottom strips take
// the full width and the side strips only the height between them, so no pixel is painted twice.
// Sides where both rectangles share an edge get a strip of no width.
void CMenuTheme::FillRing(CDC* dc, const RECT& o, const RECT& i, COLORREF colour)
{
    dc->FillSolidRect(o.left, o.top, o.right - o.left, i.top - o.top, colour);
    dc->FillSolidRect(o.left, i.bottom, o.right - o.left, o.bottom - i.bottom, colour);
    dc->FillSolidRect(o.left, i.top, i.left - o.left, i.bottom - i.top, colour);
    dc->FillSolidRect(i.right, i.top, o.right - i.right, i.bottom - i.top, colour);
}

// Each corner gets three pixels, the corner itself and its neighbour along either side, which
// makes the bar look rounded.
void CMenuTheme::DrawCornerPixels(CDC* dc, const RECT& r, COLORREF c)
{
    const int l = r.left, t = r.top, rr = r.right - 1, b = r.bottom - 1;
    for (const POINT& p : {POINT{l, t}, POINT{l + 1, t}, POINT{l, t + 1}, POINT{rr, t}, POINT{rr - 1, t},
                           POINT{rr, t + 1}, POINT{l, b}, POINT{l + 1, b}, POINT{l, b - 1}, POINT{rr, b},
                           POINT{rr - 1, b}, POINT{rr, b - 1}})
        dc->SetPixel(p.x, p.y, c);
}

// Paints the own shadow into the outer 4 columns and rows. With a captured background the copied
// pixels are darkened and written opaque; without one, black of matching opacity is written. A
// factor of 135 turns a captured channel of 200 into about 106, or gives black an alpha of 120.
// The captured image must cover the whole window, since it is read at window coordinates.
void CMenuTheme::DrawMenuShadow(CDC* dc, int w, int h, const QImage& captured)
{
    if (Hook().HasSystemDropShadow())
        return;
    const bool palette = GetDisplayColorCount() <= 256;
    QPainter* p = dc->GetPainter();
    auto shade = [&](int x, int y, int n) {
        if (!captured.isNull()) {
            const QRgb c = captured.pixel(x, y);
            dc->SetPixel(x, y, RGB(MulDiv(qRed(c), n, 255), MulDiv(qGreen(c), n, 255), MulDiv(qBlue(c), n, 255)));
        } else if (p) {
            p->save();
            // Source mode replaces the pixel, so the alpha ends up exact whatever was there
            // before.
            p->setCompositionMode(QPainter::CompositionMode_Source);
            p->fillRect(QRect(x, y, 1, 1), QColor(0, 0, 0, 255 - n));
            p->restore();
        }
    };
    // Puts back what lies under the window where the solid shadow of palette displays leaves a
    // gap.
    auto restore = [&](int x, int y) {
        if (!captured.isNull()) {
            const QRgb c = captured.pixel(x, y);
            dc->SetPixel(x, y, RGB(qRed(c), qGreen(c), qBlue(c)));
        } else if (p) {
            p->save();
            p->setCompositionMode(QPainter::CompositionMode_Source);
            p->fillRect(QRect(x, y, 1, 1), Qt::transparent);
            p->restore();
        }
    };
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    for (int y = 0; y < h; ++y)
        for (int x = std::max(0, w - 4); x < w; ++x) {
            // With at most 256 colours there is no ramp, just a solid strip 2 pixels wide that
            // begins 4 pixels below the top; the outer 2 pixels show the background.
            if (palette)
                (x >= w - 2 || y < 4 || y > h - 3) ? restore(x, y) : (void)dc->SetPixel(x, y, shadow);
            else
                shade(x, y, MenuShadowFactor(x, y, w, h));
        }
    // Stops at w - 4 because the right strip has already painted the corner.
    for (int y = std::max(0, h - 4); y < h; ++y)
        for (int x = 0; x < w - 4; ++x) {
            if (palette)
                (y >= h - 2 || x < 4) ? restore(x, y) : (void)dc->SetPixel(x, y, shadow);
            else
                shade(x, y, MenuShadowFactor(x, y, w, h));
        }
}

void CMenuTheme::CaptureMenuBackground(CMenuHookData* record)
{
    // A copy already in the record is kept, so the screen is grabbed only while the record has
    // none.
    if (!record || !record->window || !record->background.isNull())
        return;
    record->translucent =
        record->window->testAttribute(Qt::WA_TranslucentBackground) && vx::ui::IsCompositingActive();
    // No copy is needed when the window is see-through, or when DrawMenuBorder will not paint an
    // own shadow: with a system shadow, in high contrast, or without an own border.
    if (record->translucent || !HasOwnBorder() || Hook().HasSystemDropShadow() || Hook().IsHighContrast())
        return;
    const QRect g = record->window->geometry();
    // The grab is 10 pixels larger each way than the window, so a popup of 100 x 80 copies 110 x
    // 90.
    record->background = vx::ui::GrabScreenArea(QRect(g.topLeft(), g.size() + QSize(10, 10)));
}

// Draws the ring between frame and items, then the frame line, then the shadow. With a system
// shadow the frame follows the window edge; otherwise it stops 4 pixels short at the right and
// bottom to leave room for the own one. A nonzero `after` skips the ring, but only in the system
// shadow case.
BOOL CMenuTheme::DrawMenuBorder(CMenuHookData* record, CDC* dc, int w, int h, BOOL after)
{
    if (!HasOwnBorder() || !record)
        return FALSE;
    const COLORREF back = GetMenuBackColor(nullptr);
    const COLORREF frame = Hook().IsHighContrast() ? GetSysColor(COLOR_BTNTEXT) : GetSysColor(COLOR_HIGHLIGHT);
    const RECT inner = Rect(m_nBorderLeft, m_nBorderTop, w - m_nBorderRight, h - m_nBorderBottom);
    if (Hook().HasSystemDropShadow()) {
        if (!after)
            FillRing(dc, Rect(1, 1, w - 1, h - 1), inner, back);
        Frame(dc, Rect(0, 0, w, h), frame);
    } else {
        FillRing(dc, Rect(1, 1, w - 5, h - 5), inner, back);
        Frame(dc, Rect(0, 0, w - 4, h - 4), frame);
        if (!Hook().IsHighContrast())
            DrawMenuShadow(dc, w, h, record->background);
    }
    return TRUE;
}

BOOL CMenuTheme::EraseMenuBackground(CMenuHookData*, CDC* dc, const RECT& client)
{
    RECT r = client;
    // Widens the fill over the 2 pixels of the left border and leaves out the last column; the
    // client area 2, 2, 95, 74 becomes 0, 2, 94, 74.
    if (HasOwnBorder()) {
        r.left -= 2;
        r.right -= 1;
    }
    // The same colour choice as in GetMenuBackColor, so the fill and the border ring match.
    dc->FillSolidRect(&r, GetSysColor(Hook().GetOsClass() == 7 && Hook().HasFlatMenus() ? COLOR_MENUBAR : COLOR_MENU));
    return TRUE;
}

// Draws the handle of a docked bar; floating bars and bars without the gripper style get none. A
// bar aligned neither to the top nor to the bottom has its handle across the top, the others along
// the left side. The theme id selects dots with a highlight, short lines, plain dots or, for the
// remaining ids, a raised strip.
void CMenuTheme::DrawGripper(CDC* dc, const RECT& bar, DWORD style, int l, int t, int, int)
{
    if (!(style & CBRS_GRIPPER) || (style & CBRS_FLOATING))
        return;
    const bool acrossTop = (style & CBRS_ALIGN_TOP_OR_BOTTOM) == 0;
    if (m_nId >= 8 && m_nId <= 11) {
        COLORREF light, light2, dark, darker;
        Get2003Colors(&light, &light2, &dark, &darker);
        const COLORREF white = GetSysColor(COLOR_WINDOW);
        if (acrossTop) {
            for (int x = bar.left + l + 4; x + 2 <= bar.right - 4; x += 4) {
                dc->FillSolidRect(x + 1, bar.top + t + 4 + 1, 2, 2, white);
                dc->FillSolidRect(x, bar.top + t + 4, 2, 2, darker);
            }
        } else {
            // A dot is drawn every 4 pixels while it fits above the 4 pixel end margin: with top
            // and offset 0 and bottom 24, at 4, 8, 12 and 16. The white square goes first, so the
            // dark one, shifted up and left by one, covers the shared pixel.
            for (int y = bar.top + t + 4; y + 2 <= bar.bottom - 4; y += 4) {
                dc->FillSolidRect(bar.left + l + 4 + 1, y + 1, 2, 2, white);
                dc->FillSolidRect(bar.left + l + 4, y, 2, 2, darker);
            }
        }
        return;
    }
    if (m_nId == 2 || m_nId == 3) {
        // Short lines 3 pixels long every 2 pixels.
        const COLORREF c = DimColor70(GetMenuBarFaceColor());
        if (acrossTop)
            for (int x = bar.left + l + 4; x <= bar.right - 4; x += 2)
                dc->FillSolidRect(x, bar.top + t + 4, 1, 3, c);
        else
            for (int y = bar.top + t + 4; y <= bar.bottom - 4; y += 2)
                dc->FillSolidRect(bar.left + l + 4, y, 3, 1, c);
        return;
    }
    if (m_nId == 6 || m_nId == 7) {
        const COLORREF c = DarkenColor(100, GetMenuBackColor(nullptr));
        if (acrossTop)
            for (int x = bar.left + l + 4; x + 2 <= bar.right - 4; x += 4)
                dc->FillSolidRect(x, bar.top + t + 4, 2, 2, c);
        else
            for (int y = bar.top + t + 4; y + 2 <= bar.bottom - 4; y += 4)
                dc->FillSolidRect(bar.left + l + 4, y, 2, 2, c);
        return;
    }
    // The cached colours date from the last update, so they are read again before use.
    UpdateSysColors();
    if (acrossTop)
        dc->Draw3dRect(bar.left + l + 4, bar.top + 2, bar.right - bar.left - l - 8, 3, m_clrBtnHighlight, m_clrBtnShadow);
    else
        dc->Draw3dRect(bar.left + l + 2, bar.top + t + 4, 3, bar.bottom - bar.top - t - 8, m_clrBtnHighlight, m_clrBtnShadow);
}

// Applies under the same style conditions as DrawGripper; theme ids outside 6 to 11 keep square
// corners.
void CMenuTheme::DrawBarCorners(CDC* dc, const RECT& bar, DWORD style)
{
    if (!(style & CBRS_GRIPPER) || (style & CBRS_FLOATING))
        return;
    if (m_nId == 6 || m_nId == 7)
        DrawCornerPixels(dc, bar, GetSysColor(COLOR_3DLIGHT));
    else if (m_nId >= 8 && m_nId <= 11)
        DrawCornerPixels(dc, bar, GetThemeBarColor());
}

// Derives four shades from the bar colours; any of the output pointers may be null.
void CMenuTheme::Get2003Colors(COLORREF* light, COLORREF* light2, COLORREF* dark, COLORREF* darker)
{
    COLORREF o[4];
    if (!Hook().IsVisualStyleActive()) {
        COLORREF b = 0, l = 0;
        GetThemeBarColors(&b, &l, FALSE);
        o[0] = l;
        o[1] = BlendColors(b, l, 100);
        o[2] = b;
        o[3] = DarkenColor(50, b);
    } else {
        const COLORREF c = GetThemeBarColor();
        struct Scheme {
            COLORREF base, light, light2, dark, darker;
        };
        static constexpr Scheme kSchemes[] = {
            {RGB(163, 194, 245), RGB(221, 236, 254), RGB(196, 219, 249), RGB(129, 169, 226), RGB(59, 97, 156)},
            {RGB(215, 215, 229), RGB(243, 244, 250), RGB(225, 226, 236), RGB(153, 151, 181), RGB(124, 124, 148)},
            {RGB(218, 218, 170), RGB(244, 247, 222), RGB(209, 222, 172), RGB(183, 198, 145), RGB(96, 128, 88)},
        };
        // These computed shades serve any bar colour. The loop below replaces all four when the
        // colour equals a base in the table exactly, for example light becomes 221, 236, 254 for
        // the base 163, 194, 245.
        o[0] = LightenColor(140, c);
        o[1] = LightenColor(115, c);
        o[2] = DarkenColor(40, c);
        o[3] = DarkenColor(110, c);
        for (const Scheme& s : kSchemes)
            if (s.base == c) {
                o[0] = s.light;
                o[1] = s.light2;
                o[2] = s.dark;
                o[3] = s.darker;
            }
    }
    if (light)
        *light = o[0];
    if (light2)
        *light2 = o[1];
    if (dark)
        *dark = o[2];
    if (darker)
        *darker = o[3];
}

// --- CMenuThemeXP -----------------------------------------------------------------------------------------------

BOOL CMenuThemeXP::DrawMenuBorder(CMenuHookData* record, CDC* dc, int w, int h, BOOL after)
{
    if (!HasOwnBorder() || !record)
        return FALSE;
    const COLORREF b = GetMenuBackColor(record->window);
    COLORREF d = MixColors86(GetSysColor(COLOR_WINDOW), b);
    const COLORREF border = DarkenColor(128, b);
    COLORREF column = GetDisplayColorCount() <= 256 ? GetSysColor(COLOR_BTNFACE) : MixColors86(b, GetSysColor(COLOR_WINDOW));
    // If the display would show both mixed colours as the same one, the unmixed colours are used
    // to keep the left column distinguishable.
    if (GetNearestScreenColor(d) == GetNearestScreenColor(column)) {
        d = GetSysColor(COLOR_WINDOW);
        column = b;
    }
    // Has to follow the comparison above, which could otherwise set the column colour again.
    if (m_nId == 8 || m_nId == 9)
        column = GetSysColor(COLOR_WINDOW);
    const bool hc = Hook().IsHighContrast();
    const RECT inner = Rect(m_nBorderLeft, m_nBorderTop, w - m_nBorderRight, h - m_nBorderBottom);
    if (Hook().HasSystemDropShadow()) {
        if (!after)
            FillRing(dc, Rect(1, 1, w - 1, h - 1), inner, d);
        if (hc) {
            Frame(dc, Rect(0, 0, w, h), GetSysColor(COLOR_BTNTEXT));
        } else {
            Frame(dc, Rect(1, 1, w - 1, h - 1), d);
            // Drawn over the left side of the inner frame but without its end pixels: for a height
            // of 80, rows 2 to 77.
            dc->FillSolidRect(1, 2, 1, h - 4, column);
            Frame(dc, Rect(0, 0, w, h), border);
        }
    } else {
        FillRing(dc, Rect(1, 1, w - 5, h - 5), inner, d);
        if (hc) {
            Frame(dc, Rect(0, 0, w - 4, h - 4), GetSysColor(COLOR_BTNTEXT));
        } else {
            Frame(dc, Rect(1, 1, w - 5, h - 5), d);
            dc->FillSolidRect(1, 2, 1, h - 8, column);
            Frame(dc, Rect(0, 0, w - 4, h - 4), border);
            DrawMenuShadow(dc, w, h, record->background);
        }
    }
    // Comes last, because it paints over part of the finished frame.
    DrawBarJoin(record, dc, w, h);
    return TRUE;
}

// Opens the border where the popup touches the menu-bar item it belongs to. It needs the item's
// screen rectangle stored beforehand by StoreMenuBarItemRect, and does nothing for a popup whose
// parent is itself a popup.
void CMenuThemeXP::DrawBarJoin(CMenuHookData* record, CDC* dc, int w, int h)
{
    if (!record->pMenu || !record->window)
        return;
    CMenuEx* parent = CMenuEx::FromMenu(record->pMenu->GetParentMenu());
    if (!parent || parent->IsPopup())
        return;
    const RECT& item = parent->GetItemScreenRect();
    const QPoint at = record->window->pos();
    const QRect popup(at.x(), at.y(), w, h);
    const QRect bar(item.left, item.top, item.right - item.left, item.bottom - item.top);
    // With the item at 140, 200, 190, 220 and a popup of width 120 at 140, 219, the overlap is 50
    // x 1. Taking one pixel off both ends of the longer side keeps the border's corner, and in
    // window coordinates 48 x 1 at 1, 0 is filled.
    QRect join = popup.intersected(bar);
    if (join.isEmpty())
        return;
    if (join.width() > join.height())
        join.adjust(1, 0, -1, 0);
    else
        join.adjust(0, 1, 0, -1);
    join.translate(-at);
    const COLORREF c = GetDisplayColorCount() <= 256 ? GetSysColor(COLOR_BTNFACE)
                                                     : MixColors86(GetMenuBarColor(nullptr), GetSysColor(COLOR_WINDOW));
    dc->FillSolidRect(join.left(), join.top(), join.width(), join.height(), c);
}

BOOL CMenuThemeXP::EraseMenuBackground(CMenuHookData* record, CDC* dc, const RECT& client)
{
    // Without a window there is nothing to ask the bar colour for, so the base background is used.
    if (!record || !record->window)
        return CMenuTheme::EraseMenuBackground(record, dc, client);
    RECT r = client;
    if (HasOwnBorder()) {
        r.left -= 2;
        r.right -= 1;
    }
    dc->FillSolidRect(&r, GetMenuBarColor(record->window));
    return TRUE;
}

// --- Colours ----------------------------------------------------------------------------------------------------

COLORREF GetMenuBackColor(QMenu*)
{
    // No menu of this program has a background brush of its own.
    if (Hook().GetOsClass() == 7 && Hook().HasFlatMenus())
        return GetSysColor(COLOR_MENUBAR);
    return GetSysColor(COLOR_MENU);
}

// Visual styles alone are enough here to choose the menu-bar colour for class 7, unlike in
// GetMenuBackColor, which wants flat menus. Class 7 with neither of them ends at the button face
// colour.
COLORREF GetMenuBarColor(QMenu*)
{
    const int os = Hook().GetOsClass();
    if (os == 7 && (Hook().HasFlatMenus() || Hook().IsVisualStyleActive()))
        return GetSysColor(COLOR_MENUBAR);
    if (os == 2 || os == 5)
        return GetSysColor(COLOR_MENU);
    return GetSysColor(COLOR_BTNFACE);
}

COLORREF GetMenuBarFaceColor()
{
    const int os = Hook().GetOsClass();
    return GetSysColor(os == 2 || os == 5 ? COLOR_MENU : COLOR_BTNFACE);
}

// --- Gradients and the bar brush --------------------------------------------------------------------------------

void FillGradientBands(CDC* dc, const RECT& r, COLORREF start, COLORREF end, BOOL horizontal, BOOL nearest)
{
    // The end colour goes under everything: it is the whole result for an extent below 2, and the
    // last pixel of an odd extent, which the bands of 2 do not reach.
    dc->FillSolidRect(&r, end);
    const int extent = horizontal ? r.right - r.left : r.bottom - r.top;
    if (extent < 2)
        return;
    const bool palette = nearest && GetDisplayColorCount() <= 256;
    // The last band has to reach the end colour, hence the divisor extent - 2. For an extent of 10
    // and a channel from 0 to 80, the bands are 0, 20, 40, 60 and 80.
    auto step = [&](int a, int b, int k) { return a + MulDiv(b - a, k, extent - 2); };
    for (int k = 0; k <= extent - 2; k += 2) {
        COLORREF c = RGB(step(GetRValue(start), GetRValue(end), k), step(GetGValue(start), GetGValue(end), k),
                         step(GetBValue(start), GetBValue(end), k));
        if (palette)
            c = GetNearestScreenColor(c);
        if (horizontal)
            dc->FillSolidRect(r.left + k, r.top, 2, r.bottom - r.top, c);
        else
            dc->FillSolidRect(r.left, r.top + k, r.right - r.left, 2, c);
    }
}

void FillGradient(CDC* dc, const RECT& r, COLORREF start, COLORREF end, BOOL horizontal, BOOL nearest)
{
    QPainter* p = dc->GetPainter();
    const bool palette = GetDisplayColorCount() <= 256;
    // Bands are the fallback when there is no painter, and the choice for palette displays when
    // nearest colours are asked for, since a smooth gradient cannot keep to the palette.
    if (!p || (palette && nearest)) {
        FillGradientBands(dc, r, start, end, horizontal, nearest);
        return;
    }
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    // The shaded fill: the start colour on the first pixel column (row), the end colour on the last.
    const QRectF area(r.left, r.top, r.right - r.left, r.bottom - r.top);
    QLinearGradient g(horizontal ? QPointF(r.left + 0.5, 0) : QPointF(0, r.top + 0.5),
                      horizontal ? QPointF(r.right - 0.5, 0) : QPointF(0, r.bottom - 0.5));
    g.setColorAt(0, QColor(GetRValue(start), GetGValue(start), GetBValue(start)));
    g.setColorAt(1, QColor(GetRValue(end), GetGValue(end), GetBValue(end)));
    p->save();
    p->setCompositionMode(QPainter::CompositionMode_Source);
    p->fillRect(area, g);
    p->restore();
}

// Types 8 and 10 prepare a pattern image, except on classes 2 and 5; the others stay without one
// and fill with the first colour.
CNewBrush::CNewBrush(int type, COLORREF colour, COLORREF colour2) : m_nType(type), m_clr(colour), m_clr2(colour2)
{
    const int os = Hook().GetOsClass();
    if ((type == 8 || type == 10) && os != 2 && os != 5) {
        // Rounded down to a multiple of 8 after adding 16, so the tile stays wider than the
        // full-screen area: 1366 gives 1376. The gradient takes at most the first 700 pixels and
        // the second colour the rest. It only varies horizontally, so the 20 rows repeat without a
        // seam.
        const int width = std::max(8, (GetSystemMetrics(SM_CXFULLSCREEN) + 16) / 8 * 8);
        m_pattern = QImage(width, 20, QImage::Format_RGB32);
        CDC dc(&m_pattern);
        dc.FillSolidRect(0, 0, width, 20, colour2);
        FillGradient(&dc, RECT{0, 0, std::min(width, 700), 20}, colour, colour2, TRUE, TRUE);
    }
}

void CNewBrush::Fill(CDC* dc, const RECT& r, POINT origin) const
{
    QPainter* p = dc->GetPainter();
    if (m_pattern.isNull() || !p) {
        dc->FillSolidRect(&r, m_clr);
        return;
    }
    p->save();
    QBrush brush(m_pattern);
    // Moves the start of the tile to `origin`, so that separately filled pieces of one bar can
    // line up.
    brush.setTransform(QTransform::fromTranslate(origin.x, origin.y));
    p->fillRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), brush);
    p->restore();
}

// Returns the brush for the current theme and colours, or null for themes that have none. Brushes
// are looked up by type and both colours, so a colour change leads to a new entry and not to a
// changed one.
const CNewBrush* GetMenuBarBrush()
{
    // A list, because its elements stay in place when others are added: returned pointers and
    // `last` remain valid, as nothing here removes an entry.
    static std::list<CNewBrush> cache;
    static const CNewBrush* last = nullptr;
    const int id = GetMenuThemeId();
    // At exactly 256 colours the gradient types are still chosen; FillGradient then builds them
    // from bands of nearest colours.
    const bool rich = GetDisplayColorCount() >= 256 && !Hook().IsHighContrast();
    int type = 0;
    COLORREF c = 0, c2 = 0;
    switch (id) {
    case 2:
    case 3: type = 2; c = GetSysColor(COLOR_BTNFACE); break;
    case 8:
    case 9:
        if (rich) {
            type = 8;
            GetThemeBarColors(&c, &c2, TRUE);
        } else {
            type = 2;
            c = GetSysColor(COLOR_BTNFACE);
        }
        break;
    case 10:
    case 11:
        GetThemeBarColors(&c, &c2, TRUE);
        type = rich ? 10 : 2;
        // A solid brush does not use the second colour; clearing it lets equal brushes share one
        // cache entry.
        if (!rich)
            c2 = 0;
        break;
    default: return nullptr;
    }
    auto same = [&](const CNewBrush& b) { return b.m_nType == type && b.m_clr == c && b.m_clr2 == c2; };
    if (last && same(*last))
        return last;
    for (const CNewBrush& b : cache)
        if (same(b))
            return last = &b;
    cache.emplace_front(type, c, c2);
    return last = &cache.front();
}

// Nothing is stored in the menu; the brush is looked up anew at each paint.
void SetMenuBarBackground(CMenuEx* menu)
{
    // The bars that show the menu's items draw them, and their background with the brush, through the toolkit's
    // style (without a brush, in the bar colour).
    RepaintMenuBarsOf(menu);
}

MenuExSettings& GetMenuExSettings()
{
    static MenuExSettings settings;
    return settings;
}

// Depth-first search for the menu that directly lists the command, the first one found in menu
// order. Items that open a sub-menu are searched but never matched themselves. An id of 0 matches
// an ordinary item without data, since an empty value reads as 0.
QMenu* FindMenuWithItem(QMenu* menu, UINT id)
{
    if (!menu)
        return nullptr;
    for (QAction* a : menu->actions()) {
        if (a->menu()) {
            if (QMenu* found = FindMenuWithItem(a->menu(), id))
                return found;
        } else if (!a->isSeparator() && a->data().toUInt() == id) {
            return menu;
        }
    }
    return nullptr;
}

// --- The theme list ---------------------------------------------------------------------------------------------

int SetMenuTheme(int id) { return Hook().SetMenuTheme(id); }
int SelectMenuTheme(int id) { return Hook().SetMenuTheme(id); }
CMenuTheme* GetCurrentMenuTheme() { return Hook().GetCurrentTheme(); }
int GetMenuThemeId() { return Hook().GetCurrentThemeId(); }

// Writes at most `capacity` ids and returns the number written, which is less than the number of
// themes when the array is too small.
int GetMenuThemeIds(int* ids, int capacity)
{
    int n = 0;
    for (const auto& theme : Hook().Themes())
        if (n < capacity)
            ids[n++] = theme->m_nId;
    return n;
}

void SetMenuAlternateStyle(bool alternate) { Hook().SetCompatibilityLayer(alternate); }
// The settings object is overwritten in place, so references from GetMenuExSettings stay valid,
// and it has its defaults again before the hook resets.
void ResetMenuThemes()
{
    GetMenuExSettings() = MenuExSettings{};
    Hook().Reset();
}
