// What the menu themes draw: measuring and drawing of popup and menu-bar items in the five looks (classic, classic
// popups under a flat highlighted bar, gradient, XP and 2003, the program's look), menu-bar text with its mnemonic
// underline, the check and system-command glyphs, title items.
#include "uikit/MenuEx.h"

#include "platform/ui/SystemMetrics.h"
#include "platform/ui/UiConstants.h"
#include "platform/ui/WndBase.h"
#include "uikit/MenuColours.h"
#include "uikit/MenuExHook.h"
#include "uikit/MenuExIcons.h"
#include "uikit/MenuTheme.h"

#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// The measures and drawings of the five looks.
constexpr int kLookClassic = 0, kLookFlatBar = 1, kLookGradient = 2, kLookFlat = 3;

// The item's data travels through the draw struct as a plain integer, so the cast is the only link
// back to the object. The result can be null; the drawing methods here return before they use it.
CMenuExItemData* DataOf(const DRAWITEMSTRUCT* d) { return reinterpret_cast<CMenuExItemData*>(d->itemData); }

// The menu font of the system, bold for the default item.
void MakeMenuFont(CFont& font, bool bold)
{
    // Measuring and drawing both get their font here. They must go on sharing it, because an item
    // measured in the normal weight and drawn in bold would need more room than it was given.
    const NONCLIENTMETRICS m = GetNonClientMetrics();
    font.CreateFont(m.menuFontHeight, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, m.menuFontFace);
}

// The font of a title: its own when it has one, else the menu font, turned by `escapement`.
void SelectTitleFont(CFont& font, const CMenuExItemData* data, int escapement)
{
    // The title style is a flag and does not prove that the object is a CMenuExItemDataTitle,
    // hence the checked cast. A plain item with the flag, or a title whose font was not set, falls
    // through to the bold menu font below.
    const auto* title = dynamic_cast<const CMenuExItemDataTitle*>(data);
    if (title && title->m_font.m_created) {
        font.CreateFont(title->m_font.m_height, 0, escapement, escapement, title->m_font.m_weight, title->m_font.m_italic,
                        0, 0, 0, 0, 0, 0, 0, title->m_font.m_face);
        return;
    }
    // The escapement is in tenths of a degree, as CreateFont takes it: 0 writes level, 900 writes
    // upwards. It is passed as the orientation too, so that the characters turn together with the
    // line.
    const NONCLIENTMETRICS m = GetNonClientMetrics();
    font.CreateFont(m.menuFontHeight, 0, escapement, escapement, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, m.menuFontFace);
}

QColor Q(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

// Writes `text` from (x, y) (top of the line) with "&&" as "&" and "&x" as an underlined x (unless the prefix is
// hidden); returns the width written.
int WritePrefixed(CDC* dc, const QString& text, int x, int y, bool hidePrefix, bool rightToLeft = false)
{
    TEXTMETRIC tm;
    dc->GetTextMetrics(&tm);
    // The callers pass the top of the line, so the alignment is fixed for the calls below and put
    // back at the end, whatever the caller had set.
    const UINT oldAlign = dc->SetTextAlign(TA_LEFT | TA_TOP);
    QString shown;
    int underlineAt = -1;
    // Builds the shown text and remembers where the first mnemonic falls in it, counted without
    // the marks. "Sa&ve && E&xit" becomes "Save & Exit" with underlineAt 2; the mark before the x
    // is dropped but gets no underline, since one was already found. An ampersand that ends the
    // text has nothing to mark and is shown as it is.
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) {
            ++i;
            if (text[i] != u'&' && underlineAt < 0)
                underlineAt = static_cast<int>(shown.size());
        }
        shown += text[i];
    }
    const int width = dc->GetTextExtent(shown).cx;
    // With rightToLeft set, x is the right end of the text. Besides right-to-left labels, this
    // serves the accelerator texts of normal items, which have to end at one common edge.
    const int left = rightToLeft ? x - width : x;
    dc->TextOut(left, y, shown);
    if (underlineAt >= 0 && !hidePrefix) {
        // The underline is a filled bar one pixel high, just below the baseline. It starts after
        // the width of the text before the mnemonic and is as wide as that one character, so it
        // must be measured on the text without marks and with the same font still selected.
        const int from = dc->GetTextExtent(shown.left(underlineAt)).cx;
        const int w = dc->GetTextExtent(shown.mid(underlineAt, 1)).cx;
        dc->FillSolidRect(left + from, y + tm.tmAscent + 1, w, 1, dc->GetTextColor());
    }
    dc->SetTextAlign(oldAlign);
    return width;
}

QString WithoutPrefixMarks(const QString& text)
{
    // Drops the marks by the same rule as WritePrefixed, but without noting the mnemonic: "A&&B"
    // gives "A&B" and "&File" gives "File". Titles use it for both measuring and drawing, so the
    // two widths agree.
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return out;
}

void PenFrame(CDC* dc, const RECT& r, COLORREF colour)
{
    CPen pen(PS_SOLID, 1, colour);
    CPen* oldPen = dc->SelectObject(&pen);
    // The null brush leaves the inside alone. Callers fill the face first and frame it afterwards,
    // so an ordinary brush here would wipe out what they have just drawn.
    dc->SelectStockObject(NULL_BRUSH);
    dc->Rectangle(&r);
    dc->SelectObject(oldPen);
}

// The colours of the flat looks. 2003: the text area f, the icon column a gradient from f to the bar's base K, the
// selection S; XP: the text area W, the icon column H, the selection the XP highlight.
struct FlatColours {
    // h2 is the light end of the bar items' gradients and k the colour of the bar itself. A
    // checked item has two box colours, because its box must still stand out when the row behind
    // it is filled with s.
    COLORREF h2, f, k, l, s, checked, checkedSelected;
    COLORREF column;   // XP: the icon column's colour
    bool xp = false;
};

FlatColours Colours(bool menuBar, bool xp)
{
    FlatColours c;
    // Worked out afresh for each item drawn, from the system colours, the menu theme and the
    // colour depth, so no colours are kept between calls that could go stale.
    const COLORREF m = GetMenuBackColor(nullptr);
    c.xp = xp;
    c.h2 = DarkenColor(10, GetSysColor(COLOR_WINDOW));
    if (xp) {
        const COLORREF b = GetMenuBarColor(nullptr);
        c.f = MixColors86(GetSysColor(COLOR_WINDOW), b);
        c.column = GetDisplayColorCount() <= 256 ? GetSysColor(COLOR_BTNFACE) : MixColors86(b, GetSysColor(COLOR_WINDOW));
        // Two different colours can end up as the same one on a screen with few colours. The text
        // area and the icon column would then merge, so both fall back to unmixed colours: the
        // window colour and the bar colour.
        if (GetNearestScreenColor(c.f) == GetNearestScreenColor(c.column)) {
            c.f = GetSysColor(COLOR_WINDOW);
            c.column = b;
        }
        c.k = c.l = b;
        c.s = GetXPHighlightColor();
        c.checkedSelected = GetDisplayColorCount() <= 256 ? c.s : MixColors86(c.s, GetSysColor(COLOR_HIGHLIGHT));
        c.checked = MixColors86(c.column, GetSysColor(COLOR_HIGHLIGHT));
        return c;
    }
    c.f = MixColors86(c.h2, menuBar ? GetMenuBarColor(nullptr) : m);
    GetThemeBarColors(&c.k, &c.l, TRUE);
    // The same test for the 2003 look: when the text area and the bar base cannot be told apart on
    // the screen, the lighter h2 takes over as the text area.
    if (GetNearestScreenColor(c.f) == GetNearestScreenColor(c.k))
        c.f = c.h2;
    // These three are fixed and do not follow the system colours. The block below replaces them
    // for two theme ids when no visual style is active, and then the checked box looks the same
    // whether the item is selected or not.
    c.s = RGB(255, 238, 194);
    c.checked = RGB(255, 192, 111);
    c.checkedSelected = RGB(254, 128, 62);
    const int id = GetMenuThemeId();
    if ((id == 8 || id == 9) && !GetMenuExHook().IsVisualStyleActive()) {
        c.s = GetXPHighlightColor();
        c.checked = c.checkedSelected = MixColors86(c.s, GetSysColor(COLOR_HIGHLIGHT));
    }
    if (menuBar)
        c.f = c.k;
    // This has to come after the last change to f, or the column would keep an earlier text
    // colour.
    c.column = c.f;
    return c;
}

// The menu bar's background colour at column x (the brush's pattern starts at the bar's left edge).
COLORREF BarColourAt(int x)
{
    // Three sources in turn: the theme's bar colour when there is no brush, the brush's own colour
    // when it has no pattern, else a pixel of the pattern's first row. The column is clamped, so
    // with a pattern 600 pixels wide, x = 750 reads column 599.
    const CNewBrush* brush = GetMenuBarBrush();
    if (!brush)
        return GetThemeBarColor();
    if (brush->m_pattern.isNull())
        return brush->m_clr;
    const QRgb c = brush->m_pattern.pixel(std::clamp(x, 0, brush->m_pattern.width() - 1), 0);
    return RGB(qRed(c), qGreen(c), qBlue(c));
}

COLORREF SelectionPenColour()
{
    // Frames in high contrast take the button text colour, so that they stand out without relying
    // on the highlight colour.
    return GetMenuExHook().IsHighContrast() ? GetSysColor(COLOR_BTNTEXT) : GetSysColor(COLOR_HIGHLIGHT);
}

} // namespace

// --- Measuring --------------------------------------------------------------------------------------------------

void CMenuEx::MeasureItemClassic(MEASUREITEMSTRUCT* mi, BOOL menuBar) { MeasureItemLook(mi, menuBar, kLookClassic); }
void CMenuEx::MeasureItemGradient(MEASUREITEMSTRUCT* mi, BOOL menuBar) { MeasureItemLook(mi, menuBar, kLookGradient); }
void CMenuEx::MeasureItemFlat(MEASUREITEMSTRUCT* mi, BOOL menuBar) { MeasureItemLook(mi, menuBar, kLookFlat); }

// Sizes one item for all looks. Separators and titles are settled first, as their sizes do not
// depend on the look; then come bar items and last popup items. The sums belong to the offsets
// used in the drawing methods, so a change on one side needs a check of the other.
void CMenuEx::MeasureItemLook(MEASUREITEMSTRUCT* mi, BOOL menuBar, int look)
{
    CMenuExItemData* data = reinterpret_cast<CMenuExItemData*>(mi->itemData);
    // The struct may arrive without the item's data; the id then finds it. If that fails too, the
    // size in the struct stays as the caller set it.
    if (!data)
        data = FindItemData(mi->itemID);
    if (!data)
        return;
    // A title may carry the separator flag as well, so the title style is tested here and wins.
    // Three pixels are enough for a line with space around it: the flat look draws on row 1, and
    // the classic etched edge starts there.
    if ((data->m_nFlags & MF_SEPARATOR) && !(data->m_nStyle & MENU_TITLE)) {
        mi->itemWidth = 3;
        mi->itemHeight = 3;
        return;
    }
    if (data->m_nStyle & MENU_TITLE) {
        CFont font;
        SelectTitleFont(font, data, 0);
        // A one-pixel image serves only to give the device context something to measure text with;
        // nothing is drawn on it.
        QImage scratch(1, 1, QImage::Format_RGB32);
        CDC dc(&scratch);
        CFont* old = dc.SelectObject(&font);
        const CSize text = dc.GetTextExtent(WithoutPrefixMarks(data->m_strText));
        dc.SelectObject(old);
        const bool icon = data->m_pIcons && data->m_nIconIndex >= 0;
        const int iconW = icon ? m_nIconWidth + 2 : 0, iconH = icon ? m_nIconHeight + 2 : 0;
        const bool etched = (data->m_nStyle & MENU_TITLE_ETCHED) != 0;
        if (data->m_nStyle & MENU_TITLE_VERTICAL) {
            // The text is measured level, so its height is the width of a vertical title. The
            // check-mark width is taken off because DrawTitleItem adds it again. With text 20
            // high, an icon part of 18, a check mark of 13 and the etched style this gives 20 - 13
            // + 8 = 15, drawn 28 wide.
            int w = std::max(iconW, static_cast<int>(text.cy)) - GetSystemMetrics(SM_CXMENUCHECK);
            if (etched)
                w += 8;
            else if (data->m_nStyle & MENU_TITLE_ROUNDED)
                w += 4;
            mi->itemWidth = static_cast<UINT>(std::max(0, w));
            // A vertical title asks for no height of its own; when drawn, it stretches over the
            // clip box from top to bottom.
            mi->itemHeight = 0;
        } else {
            mi->itemWidth = static_cast<UINT>(iconW + text.cx);
            // The 8 extra pixels of an etched title hold its two grooves, which DrawTitleItem
            // places 7 and 4 pixels above the bottom edge.
            mi->itemHeight = static_cast<UINT>(std::max(iconH, static_cast<int>(text.cy)) + (etched ? 8 : 0));
        }
        return;
    }
    CFont font;
    // The default item is measured in bold, as it is drawn. The last test keeps out id 0: an
    // action without a command also yields 0 from its data, and would otherwise turn every item
    // with id 0 bold.
    MakeMenuFont(font, GetQMenu() && GetQMenu()->defaultAction() &&
                           GetQMenu()->defaultAction()->data().toUInt() == data->m_nID && data->m_nID);
    QImage scratch(1, 1, QImage::Format_RGB32);
    CDC dc(&scratch);
    CFont* old = dc.SelectObject(&font);
    QString text = data->GetString(m_hAccel);
    const int cyMenu = GetSystemMetrics(SM_CYMENU);
    const bool flat = look == kLookFlat;
    // The classic look measures the text as it is; the others with a tab as "nnn".
    auto measured = [&](QString t) {
        // The three letters keep a gap between label and keys: "Open\tCtrl+O" is measured as
        // "OpennnnCtrl+O". The drawing methods split the text at the tab and write the parts from
        // opposite edges, so this gap is where the spare width shows.
        if (look != kLookClassic)
            t.replace(u'\t', QStringLiteral("nnn"));
        return dc.GetTextExtent(t);
    };
    const bool opensSubMenu = (data->m_nFlags & MF_POPUP) != 0;
    auto popupWidth = [&](int textWidth) {
        // With text 100 wide, icons of 16 and a menu height of 20, the flat look gives 100 + 16 +
        // 6 + 10 = 132, or 142 for an item that opens a submenu. The other looks give 100 + 32 + 2
        // = 134 either way.
        return flat ? textWidth + m_nIconWidth + 6 + (opensSubMenu ? cyMenu : cyMenu / 2)
                    : textWidth + 2 * m_nIconWidth + 2;
    };
    auto popupHeight = [&](int textHeight) {
        if (flat)
            return std::max(cyMenu > m_nIconHeight + 8 ? cyMenu : m_nIconHeight + 7, textHeight);
        return std::max({m_nIconHeight + (look == kLookGradient ? 6 : 4), cyMenu, textHeight});
    };
    if (menuBar) {
        const CSize size = measured(text);
        int width = size.cx;
        // The measured text still contains its ampersand, which is not drawn, so a fixed amount is
        // taken off for it. A text of nothing but a narrow mark could go below zero, hence the
        // limit in the next statement, which also protects the cast to unsigned.
        if (text.contains(u'&'))
            width -= flat ? 6 : GetSystemMetrics(SM_CXMENUCHECK) / 2;
        mi->itemWidth = static_cast<UINT>(std::max(0, width));
        mi->itemHeight = static_cast<UINT>(flat ? std::max({cyMenu, m_nIconHeight + 2, static_cast<int>(size.cy)})
                                                : popupHeight(static_cast<int>(size.cy)));
        dc.SelectObject(old);
        return;
    }
    const CSize size = measured(text);
    int width = popupWidth(size.cx);
    int height = popupHeight(static_cast<int>(size.cy));
    if (IsSysCommandId(data->m_nID) && !opensSubMenu) {
        // A system command is given exactly the menu height, even when the icons or the text
        // computed a larger one above.
        height = cyMenu;
        // As wide as the next item with a command, so that the glyph column lines up.
        QMenu* m = GetQMenu();
        const auto actions = m ? m->actions() : QList<QAction*>();
        bool past = false;
        for (QAction* a : actions) {
            // The test comes before the id comparison below, so the item cannot find itself:
            // `past` is set in one round and used from the next one on. Separators, submenus and
            // actions with id 0 are skipped, and without a later command the item keeps its own
            // width.
            if (past && !a->isSeparator() && !a->menu() && a->data().toUInt() != 0) {
                width = std::max(width, popupWidth(static_cast<int>(measured(a->text()).cx)));
                break;
            }
            if (!a->menu() && a->data().toUInt() == data->m_nID)
                past = true;
        }
    }
    mi->itemWidth = static_cast<UINT>(width);
    mi->itemHeight = static_cast<UINT>(height);
    dc.SelectObject(old);
}

// --- Drawing ----------------------------------------------------------------------------------------------------

void CMenuEx::StoreItemScreenRect(CDC* dc, const RECT& r)
{
    // Only the bar keeps this rectangle; items of a popup leave it alone. The drawing methods call
    // it for hot or selected bar items, so it describes the last such item that was painted.
    if (m_bPopup)
        return;
    QPoint at(0, 0);
    // The item's rectangle is relative to the painted widget, so the widget's screen position is
    // added: an item from 40 to 90 on a bar at 100 is stored as 140 to 190. When the target is not
    // a widget, such as an image, no offset is known and the values stay as they are.
    if (QPainter* p = dc->GetPainter())
        if (auto* w = dynamic_cast<QWidget*>(p->device()))
            at = w->mapToGlobal(QPoint(0, 0));
    m_rcMenuBarItem = RECT{r.left + at.x(), r.top + at.y(), r.right + at.x(), r.bottom + at.y()};
}

void CMenuEx::DrawMarlettGlyph(CDC* dc, const RECT& rect, int character, BOOL bold, COLORREF colour)
{
    QPainter* p = dc->GetPainter();
    if (!p)
        return;
    // The glyphs of the symbol font, drawn as paths: a square box of the character height (the rectangle shrunk
    // by 2), centred; the symbol takes the box's middle part, as the font's glyphs do.
    const QRect r(rect.left + 2, rect.top + 2, rect.right - rect.left - 4, rect.bottom - rect.top - 4);
    if (r.width() <= 0 || r.height() <= 0)
        return;
    // The symbol takes about 55 percent of the box height, at least 5 pixels. Setting the lowest
    // bit makes the size odd, so that it has a middle pixel: a box 18 high gives 9.9, rounded to
    // 10 and raised to 11.
    const int g = std::max(5, static_cast<int>(std::lround(r.height() * 0.55)) | 1);
    const int x = r.left() + (r.width() - g) / 2, y = r.top() + (r.height() - g) / 2;
    const int t = bold ? 2 : 1;
    const QColor c = Q(colour);
    p->save();
    p->setRenderHint(QPainter::Antialiasing, false);
    p->setPen(Qt::NoPen);
    p->setBrush(c);
    switch (character) {
    case 98: {   // check mark: a short stroke down to the right, a long one up to the right, 2 pixels thick
        // For a symbol size of 9, k is 3: the short stroke falls from row 4 to row 7 over columns
        // 0 to 3, and the long one rises from row 6 to row 2 over columns 4 to 8. Every column is
        // a bar of 2 + t pixels, so a bold mark grows in height and not in width.
        const int k = g / 3;
        QPolygon poly;
        for (int i = 0; i <= k; ++i)
            p->fillRect(x + i, y + g - k - 2 + i, 1, 2 + t, c);
        for (int i = 1; i < g - k; ++i)
            p->fillRect(x + k + i, y + g - 2 - i, 1, 2 + t, c);
        break;
    }
    case 105: {   // bullet
        // The bullet is the one round symbol, so smoothing is turned on for it; the restore at the
        // end turns it off again. At a size of 9 it is 4 wide and starts at 2.5, which is why the
        // rectangle uses fractions.
        const int d = std::max(3, g / 2);
        p->setRenderHint(QPainter::Antialiasing, true);
        p->drawEllipse(QRectF(x + (g - d) / 2.0, y + (g - d) / 2.0, d, d));
        break;
    }
    case 48:   // minimise: a bar at the bottom
        // The bar's lower edge stays on the bottom of the symbol and bold grows upwards: at a size
        // of 9 it fills rows 7 and 8, in bold rows 6 to 8.
        p->fillRect(x + 1, y + g - 2 - t + 1, g - 3, 1 + t, c);
        break;
    case 49:   // maximise: a frame with a thick top
        p->fillRect(x, y, g, 2, c);
        p->fillRect(x, y, 1, g, c);
        p->fillRect(x + g - 1, y, 1, g, c);
        p->fillRect(x, y + g - 1, g, 1, c);
        break;
    case 50: {   // restore: two overlapping frames, the front one lower left
        // Both frames are 2 smaller than the symbol: at a size of 9 they are 7 wide, the rear one
        // from column 2 and row 0, the front one from column 0 and row 2. Of the rear frame, the
        // top, the right side and a short piece of the left side are drawn, since the front one
        // covers its lower left part.
        const int s = g - 2;
        p->fillRect(x + 2, y, s, 2, c);
        p->fillRect(x + 2 + s - 1, y, 1, s, c);
        p->fillRect(x + 2, y, 1, 2, c);
        p->fillRect(x, y + 2, s, 2, c);
        p->fillRect(x, y + 2, 1, s, c);
        p->fillRect(x + s - 1, y + 2, 1, s, c);
        p->fillRect(x, y + 2 + s - 1, s, 1, c);
        break;
    }
    case 114:   // close: a cross, 2 pixels thick
        for (int i = 0; i < g; ++i) {
            // The width shrinks near the end so that the falling stroke stays in the box: at a
            // size of 9, row 8 has room for one pixel only.
            p->fillRect(x + i, y + i, std::min(t + 1, g - i), 1, c);
            p->fillRect(x + g - 1 - i - std::min(t, i), y + i, std::min(t + 1, g - i), 1, c);
        }
        break;
    default: break;
    }
    p->restore();
}

void CMenuEx::DrawCheckGlyph(CDC* dc, const RECT& r, int character, UINT state)
{
    const COLORREF colour = GetSysColor((state & (ODS_GRAYED | ODS_INACTIVE)) ? COLOR_GRAYTEXT : COLOR_MENUTEXT);
    DrawMarlettGlyph(dc, r, character, (state & ODS_DEFAULT) != 0, colour);
}

namespace {

// The symbol-font character of a system command (0 for one without a glyph).
int SysCommandCharacter(UINT_PTR id)
{
    // The system uses the low four bits of a system command for itself, so they are masked off
    // before comparing: 0xF063 is treated as 0xF060, which is SC_CLOSE.
    switch (id & 0xFFF0) {
    case SC_MINIMIZE: return 48;
    case SC_MAXIMIZE: return 49;
    case SC_CLOSE: return 114;
    case SC_RESTORE: return 50;
    default: return 0;
    }
}

} // namespace

void CMenuEx::DrawSysCommandGlyph(CDC* dc, const RECT& rect, UINT_PTR id, UINT state)
{
    // Commands such as moving or sizing have no symbol; for them nothing is drawn and the icon
    // column stays empty.
    const int character = SysCommandCharacter(id);
    if (!character)
        return;
    RECT r = rect;
    const int h = r.bottom - r.top;
    // The glyph's size follows the height of its rectangle, so the row is first cut down to the
    // icon height around its middle. In a row 23 high with icons of 16, the glyph box starts 3
    // pixels down.
    r.top += (h - m_nIconHeight) / 2;
    r.bottom = r.top + m_nIconHeight;
    const BOOL bold = (state & ODS_DEFAULT) != 0;
    if (state & (ODS_GRAYED | ODS_INACTIVE)) {
        DrawMarlettGlyph(dc, r, character, bold, GetSysColor(COLOR_GRAYTEXT));
    } else if (state & ODS_SELECTED) {
        // A selected glyph looks raised: a dim copy one pixel down and right, then the real one a
        // pixel up and left. The copy has to be drawn first, or it would cover the glyph. Greyed
        // items are caught by the branch above and stay flat.
        RECT s{r.left + 1, r.top + 1, r.right + 1, r.bottom + 1};
        DrawMarlettGlyph(dc, s, character, bold, DimColor70(GetXPHighlightColor()));
        s = RECT{r.left - 1, r.top - 1, r.right - 1, r.bottom - 1};
        DrawMarlettGlyph(dc, s, character, bold, GetSysColor(COLOR_MENUTEXT));
    } else {
        DrawMarlettGlyph(dc, r, character, bold, GetSysColor(COLOR_MENUTEXT));
    }
}

void DrawMenuText(CDC* dc, const QString& text, int length, const RECT& r, UINT format)
{
    // A negative length means the whole text, as with the Windows text functions.
    const QString shown = length < 0 ? text : text.left(length);
    TEXTMETRIC tm;
    dc->GetTextMetrics(&tm);
    const bool rtl = (format & DT_RTLREADING) != 0;
    int x = r.left, y = r.top;
    if (format & DT_VCENTER) {
        y = (r.top + r.bottom - tm.tmHeight) / 2;
        x = rtl ? r.right - 4 : r.left + 4;
    }
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    WritePrefixed(dc, shown, x, y, (format & DT_HIDEPREFIX) != 0, rtl);
    dc->SetBkMode(oldMode);
}

UINT CMenuEx::MenuBarItemState(UINT state, bool opensSubMenu) const
{
    // A bar command without a submenu has nothing to hold open, so it is shown as hot and not as
    // pressed.
    if (!opensSubMenu && (state & ODS_BARCOMMAND))
        return (state & ~(ODS_BARCOMMAND | ODS_SELECTED)) | ODS_HOTLIGHT;
    // A selected bar item while no popup is open is merely being pointed at, or reached with the
    // keys, so it too becomes hot. Once a popup is open, the selected bit stays and the item is
    // drawn pressed.
    if (!(state & ODS_BARCOMMAND) && m_nOpenPopups == 0 && (state & ODS_SELECTED))
        return (state & ~ODS_SELECTED) | ODS_HOTLIGHT;
    return state;
}

void CMenuEx::DrawItem2003(DRAWITEMSTRUCT* d, BOOL menuBar) { DrawItemFlatLook(d, menuBar, false); }
void CMenuEx::DrawItemXP(DRAWITEMSTRUCT* d, BOOL menuBar) { DrawItemFlatLook(d, menuBar, true); }

void CMenuEx::DrawItemFlatLook(DRAWITEMSTRUCT* d, BOOL menuBar, bool xp)
{
    CDC* dc = d->pDC;
    CMenuExItemData* data = DataOf(d);
    if (!dc || !data)
        return;
    UINT state = d->itemState;
    const bool opensSubMenu = (data->m_nFlags & MF_POPUP) != 0;
    if (menuBar)
        state = MenuBarItemState(state, opensSubMenu);
    const bool pressed = menuBar && (state & ODS_SELECTED);
    // Hot counts as selected in this look. On the bar, `pressed` tells the two apart: a hot item
    // gets the selection colour, a pressed one the bar's own tone and a shadow.
    bool selected = (state & (ODS_SELECTED | ODS_HOTLIGHT | ODS_INACTIVE)) != 0;
    if (menuBar && selected && !(state & ODS_INACTIVE))
        StoreItemScreenRect(dc, d->rcItem);
    const bool grayed = (state & ODS_GRAYED) != 0;
    // Disabled items may be kept from showing the selection: then only an item reached with the keyboard (the
    // cursor has not moved since the last key press in a menu window) gets a frame.
    bool keyboardMark = false;
    if (grayed && selected && !GetMenuExSettings().bSelectDisabledItems) {
        selected = false;
        state &= ~ODS_SELECTED;
        keyboardMark = QCursor::pos() == GetMenuExHook().m_ptLastKey;
    }
    // The adjusted state goes back into the struct, so DrawTitle, which is handed the same struct
    // below, sees the selection as it was decided here.
    d->itemState = state;

    const FlatColours c = Colours(menuBar, xp);
    const RECT item = d->rcItem;
    CFont font;
    MakeMenuFont(font, (state & ODS_DEFAULT) != 0);
    // The font is a local object, so each return further down first selects the old font again and
    // restores the background mode. A new early return must do the same.
    CFont* oldFont = dc->SelectObject(&font);
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    const bool palette = GetDisplayColorCount() <= 256;

    if (menuBar) {
        // The bar's background runs on under every item; hot and pressed items lie on it, less the shadow strip.
        if (const CNewBrush* brush = xp ? nullptr : GetMenuBarBrush())
            brush->Fill(dc, item);
        else
            dc->FillSolidRect(&item, c.k);
        // Four pixels beside the item, or below it on a vertical bar, stay free of the face. The
        // shadow goes there, and the strip is kept for hot items too, so the face does not change
        // size when the item is pressed.
        RECT face = item;
        if (state & ODS_VERTICALBAR)
            face.bottom -= 4;
        else
            face.right -= 4;
        if (pressed) {
            if (xp)
                dc->FillSolidRect(&face, c.column);
            else if (palette)
                dc->FillSolidRect(&face, c.h2);
            else
                FillGradient(dc, face, c.h2, c.k, FALSE, FALSE);
            PenFrame(dc, face, GetMenuExHook().IsHighContrast() ? GetSysColor(COLOR_BTNTEXT)
                                                                : DarkenColor(128, GetMenuBarColor(nullptr)));
            // The shadow of the pressed item, 4 pixels into the strip, darkening the bar colour by the ramp.
            const bool vertical = (state & ODS_VERTICALBAR) != 0;
            // The bar colour is read once, from the strip, before the loop darkens it. Reading it
            // again at a pixel already darkened would apply the ramp twice. The XP look has a
            // plain bar, so its colour is known without reading.
            const COLORREF under = xp ? c.k
                                      : dc->GetPixel(vertical ? item.left + 4 : item.right - 1,
                                                     vertical ? item.bottom - 1 - 4 : item.top);
            // `edge` counts from the outer side of the strip inwards, and `pos` runs along the
            // item from its top, or from its left on a vertical bar.
            for (int edge = 0; edge < 4; ++edge) {
                const int length = vertical ? item.right - item.left : item.bottom - item.top;
                for (int pos = 0; pos < length; ++pos) {
                    const int x = vertical ? item.left + pos : item.right - 1 - edge;
                    const int y = vertical ? item.bottom - 1 - edge : item.top + pos;
                    if (palette) {
                        // With 256 colours or fewer there is no smooth ramp: the two lines next to
                        // the face are set to the plain shadow colour, starting 4 pixels along so
                        // that the shadow looks offset.
                        if ((edge == 2 || edge == 3) && pos >= 4)
                            dc->SetPixel(x, y, GetSysColor(COLOR_BTNSHADOW));
                        continue;
                    }
                    COLORREF base = under;
                    if (base == CLR_INVALID)
                        base = dc->GetPixel(x, y);
                    if (base == CLR_INVALID)   // a target that cannot be read: the bar's colour at that place
                        base = BarColourAt(x);
                    // The ramp value is a share of 255 applied to each colour part: with n = 204,
                    // a part of 200 becomes 160. 255 would leave the bar colour unchanged and 0
                    // would give black.
                    const int n = MenuShadowRamp(edge, pos);
                    dc->SetPixel(x, y, RGB(vx::ui::MulDiv(GetRValue(base), n, 255), vx::ui::MulDiv(GetGValue(base), n, 255),
                                           vx::ui::MulDiv(GetBValue(base), n, 255)));
                }
            }
        } else if (selected) {
            if (xp)
                dc->FillSolidRect(&face, c.s);
            else if (palette)
                dc->FillSolidRect(&face, c.h2);
            else
                FillGradient(dc, face, c.h2, c.s, FALSE, FALSE);
            PenFrame(dc, face, SelectionPenColour());
        }
        const QString text = data->GetString(m_hAccel);
        if (!text.isEmpty()) {
            COLORREF colour = GetSysColor(COLOR_MENUTEXT);
            if (grayed)
                colour = palette && !xp ? c.h2 : GetSysColor(COLOR_GRAYTEXT);
            const COLORREF oldColour = dc->SetTextColor(colour);
            // The text is placed in the face and not in the whole item, so the shadow strip does
            // not take part in the centring.
            DrawMenuText(dc, text, -1, face, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
            dc->SetTextColor(oldColour);
        }
        dc->SetBkMode(oldMode);
        dc->SelectObject(oldFont);
        return;
    }

    // Popup items: the icon column at the left (right for right-to-left items), the text beside it.
    const bool rtl = (data->m_nFlags & MFT_RIGHTORDER) != 0;
    // With icons of 16 and an item from 0 to 200, the column is 0 to 24 and the text area 28 to
    // 185. For a right-to-left item the column is 176 to 200 and the text area 15 to 172.
    const int columnWidth = m_nIconWidth + 8;
    RECT column = item;
    if (rtl)
        column.left = item.right - columnWidth;
    else
        column.right = item.left + columnWidth;
    RECT text = item;
    if (rtl) {
        text.right = column.left - 4;
        text.left += 15;
    } else {
        text.left = column.right + 4;
        text.right -= 15;
    }
    // Titles leave before any row background is painted, as DrawTitle is responsible for the whole
    // item.
    if (data->m_nStyle & MENU_TITLE) {   // a title
        DrawTitle(d, FALSE);
        dc->SetBkMode(oldMode);
        dc->SelectObject(oldFont);
        return;
    }
    // The selection covers the icon column as well, so it must come before the check box, the icon
    // and the text, which are drawn over it. A separator keeps its normal look even when the state
    // says selected.
    if (selected && !(data->m_nFlags & MF_SEPARATOR)) {
        dc->FillSolidRect(&item, c.s);
        PenFrame(dc, item, SelectionPenColour());
    } else {
        dc->FillSolidRect(&item, c.f);
        if (xp)
            dc->FillSolidRect(&column, c.column);
        else if (rtl)
            FillGradient(dc, column, c.k, c.f, TRUE, FALSE);
        else
            FillGradient(dc, column, c.f, c.k, TRUE, FALSE);
    }
    // This paints over the row just drawn, icon column included, so the item shows a frame on the
    // plain text colour and no selection fill.
    if (keyboardMark) {
        dc->FillSolidRect(&item, c.f);
        PenFrame(dc, item, SelectionPenColour());
    }
    if (data->m_nFlags & MF_SEPARATOR) {
        // The line runs beside the icon column and leaves it unbroken from row to row. In an item
        // 3 pixels high it lies on the middle row.
        const int y = (item.top + item.bottom) / 2;
        if (rtl)
            dc->FillSolidRect(item.left, y, text.right - item.left, 1, GetSysColor(COLOR_GRAYTEXT));
        else
            dc->FillSolidRect(text.left, y, item.right - text.left, 1, GetSysColor(COLOR_GRAYTEXT));
        dc->SetBkMode(oldMode);
        dc->SelectObject(oldFont);
        return;
    }

    // Check box and icon.
    const bool checked = (state & ODS_CHECKED) != 0;
    // The box starts one pixel inside the row, so the frame of a selected row remains visible
    // around it.
    RECT box{column.left + 1, column.top + 1, column.right - 2, column.bottom - 1};
    if (checked) {
        dc->FillSolidRect(&box, selected ? c.checkedSelected : c.checked);
        PenFrame(dc, box, SelectionPenColour());
    }
    const bool hasIcon = data->m_pIcons && data->m_nIconIndex >= 0;
    if (hasIcon) {
        const CSize size = data->m_pIcons->GetIconSize();
        int index = data->m_nIconIndex;
        // Each icon has its variants next to it in the list: the normal image at the index, the
        // darkened one after it and the greyed one after that. Grey is tested first and so wins
        // over the darkened setting.
        if (grayed)
            index += 2;
        else if (!selected && GetMenuExSettings().bDarkenedIcons)
            index += 1;
        // Icons narrower than the column's icon size are centred: one of 12 in a space of 16
        // starts 3 + 2 = 5 pixels into the column.
        int x = column.left + 3 + (size.cx < m_nIconWidth ? (m_nIconWidth - size.cx) / 2 : 0);
        int y = item.top + (item.bottom - item.top - size.cy) / 2;
        if (xp && selected && !checked && !grayed) {
            // Raised: the icon one pixel up and left over its darkened image one pixel down and right.
            data->m_pIcons->ImageList().Draw(dc, data->m_nIconIndex + 1, POINT{x + 1, y + 1}, ILD_TRANSPARENT);
            --x;
            --y;
        }
        data->m_pIcons->ImageList().Draw(dc, index, POINT{x, y}, ILD_TRANSPARENT);
    } else if (checked) {
        // An icon takes the place of the mark, so a checked item with an icon shows just the box
        // around it. The glyph rectangle is 2 pixels larger on each side because DrawMarlettGlyph
        // takes 2 off again; with icons of 16 the mark is fitted into a height of 16.
        RECT glyph{column.left - 2, 0, column.right + 2, 0};
        const int h = m_nIconHeight + 4;
        glyph.top = item.top + (item.bottom - item.top - h) / 2;
        glyph.bottom = glyph.top + h;
        DrawCheckGlyph(dc, glyph, 98, state);
    } else if (IsSysCommandId(data->m_nID)) {
        // `selected` may stem from the hot state alone, so the bit is added here;
        // DrawSysCommandGlyph looks at the bit to decide on the raised form.
        DrawSysCommandGlyph(dc, column, data->m_nID, state | (selected ? ODS_SELECTED : 0));
    }

    // Text: the label, and the accelerator right-aligned after the last tab.
    const QString full = data->GetString(m_hAccel);
    if (!full.isEmpty()) {
        // Splitting at the last tab leaves any earlier one in the label. Without a tab the whole
        // text is the label and no keys are written.
        const int tab = static_cast<int>(full.lastIndexOf(u'\t'));
        const QString label = tab >= 0 ? full.left(tab) : full;
        const QString keys = tab >= 0 ? full.mid(tab + 1) : QString();
        COLORREF colour = GetSysColor(COLOR_MENUTEXT);
        if (grayed)
            colour = GetSysColor(COLOR_GRAYTEXT);
        else if (GetMenuExHook().IsHighContrast() && !selected)
            colour = GetSysColor(COLOR_WINDOWTEXT);
        const COLORREF oldColour = dc->SetTextColor(colour);
        TEXTMETRIC tm;
        dc->GetTextMetrics(&tm);
        const int y = text.top + (text.bottom - text.top - tm.tmHeight) / 2;
        if (rtl) {
            // Mirrored: the label ends at the right edge of the text area and the keys start at
            // its left edge.
            WritePrefixed(dc, label, text.right, y, false, true);
            if (!keys.isEmpty())
                WritePrefixed(dc, keys, text.left, y, false, false);
        } else {
            WritePrefixed(dc, label, text.left, y, false, false);
            if (!keys.isEmpty())
                WritePrefixed(dc, keys, text.right, y, false, true);
        }
        dc->SetTextColor(oldColour);
    }
    dc->SetBkMode(oldMode);
    dc->SelectObject(oldFont);
}

void CMenuEx::DrawSysCommandGlyphClassic(CDC* dc, const RECT& r, UINT_PTR id, UINT state)
{
    const int character = SysCommandCharacter(id);
    if (!character)
        return;
    // Grey is tested before selected, so a disabled command stays grey on the selection. The
    // highlight text colour fits the classic selection, which fills the row with the highlight
    // colour. Unlike the flat looks, the glyph is not raised and the caller passes a rectangle
    // that is already centred.
    const COLORREF colour = GetSysColor((state & (ODS_GRAYED | ODS_INACTIVE)) ? COLOR_GRAYTEXT
                                        : (state & ODS_SELECTED)              ? COLOR_HIGHLIGHTTEXT
                                                                              : COLOR_MENUTEXT);
    DrawMarlettGlyph(dc, r, character, (state & ODS_DEFAULT) != 0, colour);
}

void CMenuEx::DrawItemClassic(DRAWITEMSTRUCT* d, BOOL menuBar) { DrawItemClassicLook(d, menuBar, kLookClassic); }
void CMenuEx::DrawItemFlatBar(DRAWITEMSTRUCT* d, BOOL menuBar) { DrawItemClassicLook(d, menuBar, kLookFlatBar); }
void CMenuEx::DrawItemGradient(DRAWITEMSTRUCT* d, BOOL menuBar) { DrawItemClassicLook(d, menuBar, kLookGradient); }

// The classic looks: classic 3D items (0, 1), the same popups under a flat highlighted menu bar (4, 5), and the
// gradient look with its 3D edges (6, 7).
void CMenuEx::DrawItemClassicLook(DRAWITEMSTRUCT* d, BOOL menuBar, int look)
{
    CDC* dc = d->pDC;
    CMenuExItemData* data = DataOf(d);
    if (!dc || !data)
        return;
    UINT state = d->itemState;
    const bool opensSubMenu = (data->m_nFlags & MF_POPUP) != 0;
    // This look differs from the classic one on the bar only; its popups run through the same code
    // as classic popups.
    const bool flatBar = look == kLookFlatBar && menuBar;
    // The flat bar paints hot and selected items alike, so the state need not be translated for
    // it.
    if (menuBar && !flatBar)
        state = MenuBarItemState(state, opensSubMenu);
    const bool hot = (state & ODS_HOTLIGHT) != 0;
    bool selected = (state & ODS_SELECTED) != 0;
    if (menuBar && (hot || selected))
        StoreItemScreenRect(dc, d->rcItem);
    const bool grayed = (state & ODS_GRAYED) != 0;
    bool keyboardMark = false;
    if (grayed && selected && !GetMenuExSettings().bSelectDisabledItems) {
        selected = false;
        state &= ~ODS_SELECTED;
        keyboardMark = QCursor::pos() == GetMenuExHook().m_ptLastKey;
    }
    d->itemState = state;
    // Titles leave before a font is selected, so nothing has to be restored here.
    if (data->m_nStyle & MENU_TITLE) {
        DrawTitle(d, menuBar);
        return;
    }

    const bool hc = GetMenuExHook().IsHighContrast();
    const bool gradient = look == kLookGradient;
    const COLORREF m = GetMenuBackColor(nullptr);
    // Light and dark edges are derived from the menu colour. In high contrast both become the
    // button text colour, which turns the 3D edges into plain frames.
    const COLORREF lt = hc ? GetSysColor(COLOR_BTNTEXT) : LightenColor(60, m);
    const COLORREF dk = hc ? GetSysColor(COLOR_BTNTEXT) : DarkenColor(60, m);
    const COLORREF itemColour = menuBar ? GetMenuBarColor(nullptr) : m;
    const COLORREF disabled = hc ? GetSysColor(COLOR_BTNSHADOW) : GetNearestScreenColor(DarkenColor(70, dk));
    const COLORREF highlight = GetSysColor(COLOR_BTNHIGHLIGHT), shadow = GetSysColor(COLOR_BTNSHADOW);
    const RECT item = d->rcItem;
    CFont font;
    MakeMenuFont(font, (state & ODS_DEFAULT) != 0 && !flatBar);
    CFont* oldFont = dc->SelectObject(&font);
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    // Fills from a lighter to a darker shade of the same colour. High contrast gets the plain
    // colour, since shading would weaken the contrast with the text.
    auto vertical = [&](const RECT& r, COLORREF c) {
        if (hc)
            dc->FillSolidRect(&r, c);
        else
            FillGradient(dc, r, LightenColor(30, c), DarkenColor(30, c), FALSE, TRUE);
    };
    // Must run before every return from here on, as the selected font is local to this method.
    auto finish = [&] {
        dc->SetBkMode(oldMode);
        dc->SelectObject(oldFont);
    };

    if (menuBar) {
        RECT textRect = item;
        COLORREF colour = GetSysColor(COLOR_MENUTEXT);
        if (flatBar) {
            dc->FillSolidRect(&item, (hot || selected) ? GetSysColor(COLOR_HIGHLIGHT) : GetMenuBarColor(nullptr));
            if (hot || selected)
                colour = GetSysColor(COLOR_HIGHLIGHTTEXT);
        } else {
            dc->FillSolidRect(&item, itemColour);
            textRect.right += 6;
            RECT face = item;
            // The face stops short of the item's right edge, so that the frames of neighbouring
            // bar items do not touch.
            face.right -= gradient ? 1 : 2;
            if (gradient) {
                textRect.top += 2;
                if (hot || selected) {
                    vertical(face, m);
                    const RECT moved{face.left, face.top + 1, face.right, face.bottom + 1};
                    // The first colour goes to the top and left edges, the second to the bottom
                    // and right. Dark first makes the selected item look pushed in, light first
                    // makes the hot one look raised; the classic frames below follow the same
                    // rule.
                    dc->Draw3dRect(&moved, selected ? dk : lt, selected ? lt : dk);
                }
            } else if (selected) {
                dc->Draw3dRect(&face, shadow, highlight);
            } else if (hot) {
                dc->Draw3dRect(&face, highlight, shadow);
            }
            if (selected)
                textRect = RECT{textRect.left + 1, textRect.top + 1, textRect.right + 1, textRect.bottom + 1};
        }
        if (grayed || (state & ODS_INACTIVE))
            colour = gradient && !grayed ? DarkenColor(100, m) : GetSysColor(COLOR_GRAYTEXT);
        const QString text = data->GetString(m_hAccel);
        if (!text.isEmpty()) {
            const COLORREF oldColour = dc->SetTextColor(colour);
            DrawMenuText(dc, text, -1, textRect, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
            dc->SetTextColor(oldColour);
        }
        finish();
        return;
    }

    // Popup items: the icon column from left + 1 to left + icon width + 9 (mirrored for right-to-left items).
    const bool rtl = (data->m_nFlags & MFT_RIGHTORDER) != 0;
    // With icons of 16 and an item from 0 to 200, the column is 1 to 25 and the text area 29 to
    // 185. For a right-to-left item they are 175 to 199 and 15 to 171.
    RECT column = item;
    if (rtl) {
        column.right = item.right - 1;
        column.left = column.right - m_nIconWidth - 8;
    } else {
        column.left = item.left + 1;
        column.right = item.left + m_nIconWidth + 9;
    }
    RECT text = item;
    if (rtl) {
        text.right = column.left - 4;
        text.left += 15;
    } else {
        text.left = column.right + 4;
        text.right -= 15;
    }
    // The icon frame: the icon's size centred in the column, 2 pixels larger each way.
    const int cx = (column.left + column.right) / 2, cy = (item.top + item.bottom) / 2;
    // The far sides are computed as near side plus size, and not as centre plus half, so an odd
    // icon size does not lose a pixel. With the column from 1 to 25 and icons of 16, the box is 5
    // to 21 and the frame 3 to 23.
    const RECT iconBox{cx - m_nIconWidth / 2, cy - m_nIconHeight / 2, cx - m_nIconWidth / 2 + m_nIconWidth,
                       cy - m_nIconHeight / 2 + m_nIconHeight};
    const RECT iconFrame{iconBox.left - 2, iconBox.top - 2, iconBox.right + 2, iconBox.bottom + 2};
    const bool hasIcon = data->m_pIcons && data->m_nIconIndex >= 0;
    const bool checked = (state & ODS_CHECKED) != 0;
    const bool sysCommand = IsSysCommandId(data->m_nID);

    if (gradient && !(data->m_nFlags & MF_SEPARATOR))
        vertical(item, m);
    else
        dc->FillSolidRect(&item, (gradient && (data->m_nFlags & MF_SEPARATOR)) ? lt : m);
    if (data->m_nFlags & MF_SEPARATOR) {
        RECT line{item.left + 1, item.top + 1, gradient ? item.right - 1 : item.right, item.bottom};
        dc->DrawEdge(&line, EDGE_ETCHED, BF_TOP);
        finish();
        return;
    }
    if (selected) {
        // The selection lies beside the icon column when the column shows something.
        RECT area = item;
        // The icon column is left out so that an icon or a check mark keeps the menu colour behind
        // it. A system command glyph does not count here: it lies on the selection and is drawn in
        // the highlight text colour.
        if (hasIcon || checked) {
            if (rtl)
                area.right = column.left;
            else
                area.left = column.right;
        }
        if (gradient) {
            vertical(area, GetSysColor(COLOR_HIGHLIGHT));
            dc->Draw3dRect(&area, dk, lt);
        } else {
            dc->FillSolidRect(&area, GetSysColor(COLOR_HIGHLIGHT));
        }
    }
    // A disabled item reached with the keys gets a dotted focus rectangle, without any change to
    // its background.
    if (keyboardMark)
        dc->DrawFocusRect(&item);

    if (hasIcon) {
        // A checked item's icon sits in a sunken frame, a selected one's in a raised frame.
        // Checked is tested first, so an item that is both stays sunken.
        if (checked)
            dc->Draw3dRect(&iconFrame, gradient ? dk : shadow, gradient ? lt : highlight);
        else if (selected && !grayed)
            dc->Draw3dRect(&iconFrame, gradient ? lt : highlight, gradient ? dk : shadow);
        const CSize size = data->m_pIcons->GetIconSize();
        const int x = iconBox.left + (m_nIconWidth - size.cx) / 2, y = iconBox.top + (m_nIconHeight - size.cy) / 2;
        // These looks use the normal and the greyed image; the darkened one between them plays no
        // part.
        data->m_pIcons->ImageList().Draw(dc, data->m_nIconIndex + (grayed ? 2 : 0), POINT{x, y}, ILD_TRANSPARENT);
    } else if (sysCommand) {
        DrawSysCommandGlyphClassic(dc, iconFrame, data->m_nID, state);
    } else if (checked) {
        // The classic check mark: a sunken box and the mark moved 1 right and 2 down.
        RECT box{iconFrame.left + 1, iconFrame.top + 1, iconFrame.right - 1, iconFrame.bottom - 1};
        dc->DrawEdge(&box, BDR_SUNKENOUTER, BF_RECT);
        // The glyph rectangle is one pixel larger than the frame on each side, before the move.
        // With icons of 16 the frame is 20 high and the rectangle 22, of which DrawMarlettGlyph
        // uses 18, so the mark is 11 pixels in size.
        const RECT glyph{iconFrame.left - 1 + 1, iconFrame.top - 1 + 2, iconFrame.right + 1 + 1, iconFrame.bottom + 1 + 2};
        DrawCheckGlyph(dc, glyph, 98, state);
    }

    const QString full = data->GetString(m_hAccel);
    if (!full.isEmpty()) {
        const int tab = static_cast<int>(full.lastIndexOf(u'\t'));
        const QString label = tab >= 0 ? full.left(tab) : full;
        const QString keys = tab >= 0 ? full.mid(tab + 1) : QString();
        TEXTMETRIC tm;
        dc->GetTextMetrics(&tm);
        const int y = text.top + (text.bottom - text.top - tm.tmHeight) / 2;
        // Label and keys are written in one call so that both shift together; the offsets serve
        // the embossed text below, which is the same text written twice.
        auto write = [&](int dx, int dy, COLORREF colour) {
            const COLORREF oldColour = dc->SetTextColor(colour);
            WritePrefixed(dc, label, (rtl ? text.right : text.left) + dx, y + dy, false, rtl);
            if (!keys.isEmpty())
                WritePrefixed(dc, keys, (rtl ? text.left : text.right) + dx, y + dy, false, !rtl);
            dc->SetTextColor(oldColour);
        };
        if (grayed && selected) {
            // Grey text would be hard to see on the highlight colour, so a disabled item under the
            // selection takes the menu's own colour.
            write(0, 0, m);
        } else if (grayed && gradient) {
            write(0, 0, disabled);
        } else if (grayed) {
            // The light copy goes down first, one pixel right and down, and the grey text over it.
            // In the reverse order the light copy would cut into the grey letters.
            write(1, 1, highlight);   // embossed
            write(0, 0, GetSysColor(COLOR_GRAYTEXT));
        } else {
            write(0, 0, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT));
        }
    }
    finish();
}

void CMenuEx::DrawTitleItem(DRAWITEMSTRUCT* d, BOOL)
{
    CDC* dc = d->pDC;
    CMenuExItemData* data = DataOf(d);
    if (!dc || !data)
        return;
    COLORREF back = GetSysColor(COLOR_ACTIVECAPTION);
    COLORREF second = MixColors86(GetSysColor(COLOR_WINDOW), GetMenuBackColor(nullptr));
    COLORREF textColour = GetSysColor(COLOR_CAPTIONTEXT);
    if (auto* title = dynamic_cast<CMenuExItemDataTitle*>(data)) {
        // 0xFF000000 means that no colour was set. A colour made of red, green and blue parts
        // leaves the top byte zero, so the marker cannot be mistaken for a real one, black
        // included. Items that are not title objects keep all three defaults.
        if (title->m_clrBack != 0xFF000000)
            back = title->m_clrBack;
        if (title->m_clrGradient != 0xFF000000)
            second = title->m_clrGradient;
        if (title->m_clrText != 0xFF000000)
            textColour = title->m_clrText;
    }
    const int style = data->m_nStyle;
    const bool vertical = (style & MENU_TITLE_VERTICAL) != 0;
    const bool icon = data->m_pIcons && data->m_nIconIndex >= 0;
    const CSize iconBox = icon ? CSize(m_nIconWidth + 4, m_nIconHeight + 4) : CSize(0, 0);
    RECT r = d->rcItem;
    if (vertical) {
        // The title runs down the whole menu window, a check-mark width wider than its item.
        RECT clip{0, 0, 0, 0};
        // A vertical title was measured with height 0, so its length comes from the clip box and
        // not from the item. The width added here is the one MeasureItemLook took off; the two
        // must be changed together.
        dc->GetClipBox(&clip);
        r.top = clip.top;
        r.bottom = clip.bottom;
        r.right += GetSystemMetrics(SM_CXMENUCHECK);
    }
    CFont font;
    SelectTitleFont(font, data, vertical ? 900 : 0);
    CFont* oldFont = dc->SelectObject(&font);
    const QString text = WithoutPrefixMarks(data->m_strText);
    const CSize extent = dc->GetTextExtent(text);
    const int textHeight = static_cast<int>(extent.cy);
    // The length along the writing direction: the text's width plus the icon's width, or its
    // height when the title is vertical. Centring uses half of what is left: 200 long with 120
    // taken gives a shift of 40, and a title that is too long gives 0.
    const int along = static_cast<int>(extent.cx) + static_cast<int>(vertical ? iconBox.cy : iconBox.cx);
    const int length = vertical ? r.bottom - r.top : r.right - r.left;
    int shift = (style & MENU_TITLE_CENTRED) ? std::max(0, (length - along) / 2) : 0;

    if (style & MENU_TITLE_GRADIENT) {
        if (vertical)
            FillGradient(dc, r, second, back, FALSE, FALSE);
        else
            FillGradient(dc, r, back, second, TRUE, FALSE);
    } else if (style & MENU_TITLE_ROUNDED) {
        // The rounded shape leaves its corners uncovered, so the menu colour is laid under it
        // first.
        dc->FillSolidRect(&r, GetMenuBackColor(nullptr));
        CBrush brush(back);
        CPen pen;
        pen.CreateStockObject(WHITE_PEN);
        CBrush* oldBrush = dc->SelectObject(&brush);
        CPen* oldPen = dc->SelectObject(&pen);
        if (vertical)
            dc->RoundRect(r.left, r.top, r.left + textHeight + 4, r.bottom, 10, 10);
        else
            dc->RoundRect(r.left, r.top, r.right, r.bottom, 10, 10);
        dc->SelectObject(oldPen);
        dc->SelectObject(oldBrush);
        if (!vertical && !(style & MENU_TITLE_CENTRED))
            shift = std::min(10, std::max(0, (length - along) / 2));
    } else {
        dc->FillSolidRect(&r, back);
    }
    if (style & MENU_TITLE_SUNKEN)
        dc->Draw3dRect(&r, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));

    const COLORREF oldColour = dc->SetTextColor(textColour);
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    if (vertical) {
        const int x = r.left + 2 - ((style & MENU_TITLE_ROUNDED) ? 2 : 0);
        // The text runs upwards from this point, so the icon's height is kept free below it. With
        // the bottom at 300, icons of 16 and no shift, the text starts at 300 - 4 - 20 = 276 and
        // the icon fills 278 to 294.
        const int y = r.bottom - 4 - static_cast<int>(iconBox.cy) - shift;
        dc->TextOut(x, y, text);
        if (icon)
            data->m_pIcons->ImageList().Draw(dc, data->m_nIconIndex, POINT{x + 2, y + 2}, ILD_TRANSPARENT);
    } else {
        // The text begins after the icon's space: with icons of 16 and no shift it starts 22
        // pixels in, and the icon 2 pixels in.
        const int x = r.left + static_cast<int>(iconBox.cx) + 2 + shift;
        dc->TextOut(x, r.top, text);
        if (icon)
            data->m_pIcons->ImageList().Draw(dc, data->m_nIconIndex, POINT{x - static_cast<int>(iconBox.cx), r.top + 2},
                                             ILD_TRANSPARENT);
    }
    dc->SetBkMode(oldMode);
    dc->SetTextColor(oldColour);
    dc->SelectObject(oldFont);

    // The grooves come last so that they lie on top of the fill. The second of each pair is
    // shorter by 10 pixels at either end, and light and dark are swapped between the two level
    // ones.
    if (style & MENU_TITLE_ETCHED) {
        const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT), dark = GetSysColor(COLOR_BTNSHADOW);
        if (vertical) {
            dc->Draw3dRect(r.left + 20, r.top + 5, 2, r.bottom - r.top - 10, dark, light);
            dc->Draw3dRect(r.left + 23, r.top + 15, 2, r.bottom - r.top - 30, dark, light);
        } else {
            dc->Draw3dRect(r.left + 2, r.bottom - 7, r.right - r.left - 4, 2, light, dark);
            dc->Draw3dRect(r.left + 12, r.bottom - 4, r.right - r.left - 24, 2, dark, light);
        }
    }
}
