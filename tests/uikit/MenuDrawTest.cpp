// The program's look (theme 8) item by item against reference pictures, with pinned colours, font and metrics,
// and the measures of popup and menu-bar items. VEXA_UPDATE_GOLDEN=1 writes the pictures anew (look at them!).
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/UiConstants.h"
#include "platform/ui/WndBase.h"
#include "uikit/MenuColours.h"
#include "uikit/MenuEx.h"
#include "uikit/MenuExHook.h"
#include "uikit/MenuExIcons.h"
#include "uikit/MenuTheme.h"

#include <QAction>
#include <QCursor>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

const QString kGoldenDir = QStringLiteral(VEXA_SOURCE_DIR "/tests/uikit/golden/");
const QString kFace = QStringLiteral("DejaVu Sans");

class MenuDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        vx::ui::ResetSystemMetricsForTest();
        vx::ui::UseClassicSysColorsForTest();
        vx::ui::SetMessageFontForTest(kFace, -12);
        vx::ui::SetSystemMetricForTest(SM_CYMENU, 19);
        ResetMenuThemes();
        GetMenuExHook().SetDisplayColorCount(64000);
        SetMenuTheme(8);
        ASSERT_TRUE(m_menu.CreatePopupMenu());
        m_menu.AppendMenuItem(MF_STRING, 35025, QStringLiteral("&Bold text\tCtrl+B"));
        m_menu.AppendMenuItem(MF_STRING, 35001, QStringLiteral("Save && &Close"));
        m_menu.AppendMenuItem(MF_SEPARATOR, 0, QString());
        m_menu.AppendMenuItem(MF_STRING, SC_CLOSE, QStringLiteral("Close"));
        ASSERT_TRUE(m_menu.LoadToolBar(5606));
    }
    void TearDown() override
    {
        ResetMenuThemes();
        vx::ui::ResetSystemMetricsForTest();
    }

    // Draws item `pos` of `menu` into a w x h picture as the menu window would.
    static QImage Draw(CMenuEx& menu, int pos, UINT state, int w, int h, bool bar = false)
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::magenta);
        CDC dc(&image);
        DRAWITEMSTRUCT d;
        d.itemData = reinterpret_cast<DWORD_PTR>(menu.ItemDataAt(pos));
        d.itemState = state;
        d.pDC = &dc;
        d.rcItem = RECT{0, 0, w, h};
        d.hwndItem = menu.GetQMenu();
        if (bar)
            menu.DrawItem2003(&d, TRUE);
        else
            menu.DrawItem(&d);
        return image;
    }

    static void ExpectGolden(const QImage& image, const char* name)
    {
        const QString path = kGoldenDir + QString::fromLatin1(name) + QStringLiteral(".png");
        if (qEnvironmentVariableIntValue("VEXA_UPDATE_GOLDEN")) {
            image.save(path);
            return;
        }
        QImage want(path);
        ASSERT_FALSE(want.isNull()) << "no reference picture " << path.toStdString();
        want = want.convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(want.size(), image.size()) << name;
        int differing = 0;
        for (int y = 0; y < want.height(); ++y)
            for (int x = 0; x < want.width(); ++x)
                differing += (want.pixel(x, y) & 0xFFFFFF) != (image.pixel(x, y) & 0xFFFFFF);
        EXPECT_EQ(differing, 0) << name;
    }

    CMenuEx m_menu;
};

TEST_F(MenuDraw, PopupItemsMatchTheReferences)
{
    // The item with an icon (the toolbar's bold button), plain, checked, selected, disabled, and one without icon.
    struct Case {
        const char* name;
        int pos;
        UINT state;
    };
    const Case cases[] = {
        {"popup-icon-normal", 0, 0},
        {"popup-icon-selected", 0, ODS_SELECTED},
        {"popup-icon-disabled", 0, ODS_GRAYED | ODS_DISABLED},
        {"popup-icon-checked", 0, ODS_CHECKED},
        {"popup-text-normal", 1, 0},
        {"popup-text-selected", 1, ODS_SELECTED},
        {"popup-text-disabled-selected", 1, ODS_SELECTED | ODS_GRAYED | ODS_DISABLED},
        {"popup-text-checked", 1, ODS_CHECKED},
        {"popup-text-checked-selected", 1, ODS_CHECKED | ODS_SELECTED},
        {"popup-separator", 2, 0},
        {"popup-syscommand-close", 3, 0},
    };
    for (const Case& k : cases)
        ExpectGolden(Draw(m_menu, k.pos, k.state, 170, k.pos == 2 ? 3 : 22), k.name);
}

TEST_F(MenuDraw, PopupItemPartsInPlace)
{
    // Icon column: a gradient from the popup background to the bar colour; the text area in the background.
    const QImage normal = Draw(m_menu, 1, 0, 170, 22);
    EXPECT_EQ(normal.pixel(0, 11) & 0xFFFFFF, 0xF5F5F5u);
    EXPECT_EQ(normal.pixel(24, 11) & 0xFFFFFF, 0xF0F0F0u);   // the column: icon width 17 + 8
    EXPECT_EQ(normal.pixel(160, 11) & 0xFFFFFF, 0xF5F5F5u);
    // Selected: filled with the selection colour inside a highlight frame.
    const QImage selected = Draw(m_menu, 1, ODS_SELECTED, 170, 22);
    EXPECT_EQ(selected.pixel(0, 0) & 0xFFFFFF, 0x0078D7u);
    EXPECT_EQ(selected.pixel(5, 5) & 0xFFFFFF, 0xB3D7F4u);
    // A separator: one grey line at the middle from the text's left edge on.
    const QImage sep = Draw(m_menu, 2, 0, 170, 3);
    EXPECT_EQ(sep.pixel(29, 1) & 0xFFFFFF, 0x6D6D6Du);   // the column (17 + 8) and the text inset 4
    EXPECT_EQ(sep.pixel(169, 1) & 0xFFFFFF, 0x6D6D6Du);
    EXPECT_NE(sep.pixel(28, 1) & 0xFFFFFF, 0x6D6D6Du);
    // A right-to-left item has its column at the right.
    m_menu.ItemDataAt(1)->m_nFlags |= MFT_RIGHTORDER;
    const QImage rtl = Draw(m_menu, 1, 0, 170, 22);
    EXPECT_EQ(rtl.pixel(169, 11) & 0xFFFFFF, 0xF5F5F5u);
    EXPECT_EQ(rtl.pixel(145, 11) & 0xFFFFFF, 0xF0F0F0u);
    // An empty text draws no text.
    m_menu.ItemDataAt(1)->m_nFlags &= ~MFT_RIGHTORDER;
    m_menu.ItemDataAt(1)->m_strText.clear();
    const QImage empty = Draw(m_menu, 1, 0, 170, 22);
    for (int x = 30; x < 160; ++x)
        ASSERT_EQ(empty.pixel(x, 11) & 0xFFFFFF, 0xF5F5F5u) << x;
}

TEST_F(MenuDraw, DisabledItemsKeptFromTheSelectionAreFramedOnlyFromTheKeyboard)
{
    const UINT state = ODS_SELECTED | ODS_GRAYED | ODS_DISABLED;
    EXPECT_EQ(Draw(m_menu, 1, state, 170, 22).pixel(5, 5) & 0xFFFFFF, 0xB3D7F4u);   // the default: selected
    GetMenuExSettings().bSelectDisabledItems = FALSE;
    GetMenuExHook().m_ptLastKey = QPoint(-5000, -5000);
    const QImage mouse = Draw(m_menu, 1, state, 170, 22);
    EXPECT_EQ(mouse.pixel(100, 0) & 0xFFFFFF, 0xF5F5F5u);
    GetMenuExHook().m_ptLastKey = QCursor::pos();
    const QImage keyboard = Draw(m_menu, 1, state, 170, 22);
    EXPECT_EQ(keyboard.pixel(100, 0) & 0xFFFFFF, 0x0078D7u);
    EXPECT_EQ(keyboard.pixel(100, 5) & 0xFFFFFF, 0xF5F5F5u);
    GetMenuExSettings().bSelectDisabledItems = TRUE;
}

TEST_F(MenuDraw, MenuBarItemsHotAndPressedWithShadow)
{
    CMenuEx bar;
    ASSERT_TRUE(bar.LoadMenu(5587));
    const int w = 44, h = 19;
    ExpectGolden(Draw(bar, 0, 0, w, h, true), "bar-normal");
    ExpectGolden(Draw(bar, 0, ODS_SELECTED, w, h, true), "bar-hot");   // selected with no popup open: hot
    bar.m_nOpenPopups = 1;
    const QImage pressed = Draw(bar, 0, ODS_SELECTED, w, h, true);
    ExpectGolden(pressed, "bar-pressed");
    // The frame stops 4 pixels short of the right edge; the strip holds the shadow ramp of the bar colour.
    EXPECT_EQ(pressed.pixel(w - 5, 8) & 0xFFFFFF, 0x787878u);
    const QRgb top = pressed.pixel(w - 1, 2);
    EXPECT_EQ(qRed(pressed.pixel(w - 1, 10)), vx::ui::MulDiv(qRed(top), 225, 255));
    EXPECT_EQ(qRed(pressed.pixel(w - 4, 10)), vx::ui::MulDiv(qRed(top), 135, 255));
    EXPECT_EQ(qRed(pressed.pixel(w - 2, 5)), vx::ui::MulDiv(qRed(top), 231, 255));
    bar.m_nOpenPopups = 0;
}

TEST_F(MenuDraw, MenuTextWritesAmpersandsAndUnderlinesTheMnemonic)
{
    CFont font;
    font.CreateFont(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, kFace);
    auto draw = [&](const QString& text, UINT format) {
        QImage image(80, 20, QImage::Format_RGB32);
        image.fill(Qt::white);
        CDC dc(&image);
        dc.SelectObject(&font);
        DrawMenuText(&dc, text, -1, RECT{0, 0, 80, 20}, DT_SINGLELINE | DT_VCENTER | format);
        return image;
    };
    auto rowsWithInk = [](const QImage& image) {
        QList<int> rows;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if ((image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) {
                    rows << y;
                    break;
                }
        return rows;
    };
    // "&&" is one "&" and no underline; "&x" underlines x one row below the text; hidden, no underline.
    QImage plain(80, 20, QImage::Format_RGB32);
    plain.fill(Qt::white);
    {
        CDC dc(&plain);
        dc.SelectObject(&font);
        dc.SetBkMode(TRANSPARENT);
        TEXTMETRIC tm;
        dc.GetTextMetrics(&tm);
        dc.TextOut(4, (20 - tm.tmHeight) / 2, QStringLiteral("A & B"));
    }
    EXPECT_EQ(draw(QStringLiteral("A && B"), 0), plain);
    const QImage shown = draw(QStringLiteral("&File"), 0);
    const QImage hidden = draw(QStringLiteral("&File"), DT_HIDEPREFIX);
    EXPECT_EQ(hidden, draw(QStringLiteral("File"), 0));
    const QList<int> extra = [&] {
        QList<int> r = rowsWithInk(shown);
        for (int y : rowsWithInk(hidden))
            r.removeAll(y);
        return r;
    }();
    ASSERT_EQ(extra.size(), 1);
    EXPECT_GT(extra[0], rowsWithInk(hidden).front());
    // The underline starts at the text's left, 4 pixels in, and is as wide as the "F".
    int first = -1, last = -1;
    for (int x = 0; x < 80; ++x)
        if ((shown.pixel(x, extra[0]) & 0xFFFFFF) != 0xFFFFFF) {
            if (first < 0)
                first = x;
            last = x;
        }
    EXPECT_EQ(first, 4);
    EXPECT_EQ(last - first + 1, font.Metrics().horizontalAdvance(u'F'));
}

TEST_F(MenuDraw, TitlesMeasureAndDrawInTheCaptionColours)
{
    ASSERT_TRUE(m_menu.SetMenuTitle(QStringLiteral("Report"), MENU_TITLE_GRADIENT | MENU_TITLE_ETCHED));
    m_menu.ConvertToOwnerDrawn();   // the title keeps its data over a conversion
    auto* title = dynamic_cast<CMenuExItemDataTitle*>(m_menu.ItemDataAt(0));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(m_menu.ItemDataAt(1)->m_nID, 35025u);
    CFont bold;
    bold.CreateFont(-12, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, kFace);
    MEASUREITEMSTRUCT mi;
    mi.itemData = reinterpret_cast<DWORD_PTR>(title);
    m_menu.MeasureItem(&mi);
    EXPECT_EQ(static_cast<int>(mi.itemWidth), bold.Metrics().horizontalAdvance(QStringLiteral("Report")));
    EXPECT_EQ(static_cast<int>(mi.itemHeight), bold.Metrics().height() + 8);   // with etched lines
    const QImage image = Draw(m_menu, 0, 0, 120, static_cast<int>(mi.itemHeight));
    ExpectGolden(image, "popup-title");
    // From the caption colour at the left to the light menu colour at the right.
    EXPECT_EQ(image.pixel(0, 1) & 0xFFFFFF, 0x99B4D1u);
    EXPECT_EQ(image.pixel(119, 1) & 0xFFFFFF, 0xFDFDFDu);
    title->m_clrBack = RGB(10, 20, 30);
    title->m_nStyle = MENU_TITLE;
    EXPECT_EQ(Draw(m_menu, 0, 0, 120, 10).pixel(100, 5) & 0xFFFFFF, 0x0A141Eu);
}

TEST_F(MenuDraw, GlyphsOfSystemCommands)
{
    const std::pair<int, const char*> glyphs[] = {{98, "glyph-check"}, {105, "glyph-bullet"}, {48, "glyph-minimise"},
                                                  {49, "glyph-maximise"}, {50, "glyph-restore"}, {114, "glyph-close"}};
    for (const auto& [character, name] : glyphs) {
        QImage image(19, 19, QImage::Format_RGB32);
        image.fill(Qt::white);
        CDC dc(&image);
        CMenuEx::DrawMarlettGlyph(&dc, RECT{0, 0, 19, 19}, character, FALSE, 0);
        ExpectGolden(image, name);
    }
}

// Every theme draws a menu of each kind of item (icon, plain, selected, checked, disabled, separator, title) and a
// hot and a pressed menu-bar item in its own look; the features that tell the looks apart are checked per theme.
TEST_F(MenuDraw, EachThemeDrawsItsLook)
{
    CMenuEx bar;
    ASSERT_TRUE(bar.LoadMenu(5587));
    ASSERT_TRUE(m_menu.SetMenuTitle(QStringLiteral("Report"), 0));
    // Positions after the title: 1 icon item, 2 plain item, 3 separator, 4 system command.
    const int w = 170, h = 22, bw = 44, bh = 19;
    auto colour = [](const QImage& image, int x, int y) {
        const QRgb c = image.pixel(x, y);
        return RGB(qRed(c), qGreen(c), qBlue(c));
    };
    auto barItem = [&](UINT state, int openPopups) {
        QImage image(bw, bh, QImage::Format_RGB32);
        image.fill(Qt::magenta);
        CDC dc(&image);
        DRAWITEMSTRUCT d;
        d.itemData = reinterpret_cast<DWORD_PTR>(bar.ItemDataAt(0));
        d.itemState = state;
        d.pDC = &dc;
        d.rcItem = RECT{0, 0, bw, bh};
        d.hwndItem = bar.GetQMenu();
        bar.m_nOpenPopups = openPopups;
        GetCurrentMenuTheme()->m_pfnDrawItem(bar, &d, TRUE);
        bar.m_nOpenPopups = 0;
        return image;
    };
    const COLORREF menu = GetMenuBackColor(nullptr), highlight = GetSysColor(COLOR_HIGHLIGHT);
    const COLORREF btnHighlight = GetSysColor(COLOR_BTNHIGHLIGHT), btnShadow = GetSysColor(COLOR_BTNSHADOW);
    for (int id : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}) {
        SetMenuTheme(id);
        ASSERT_EQ(GetMenuThemeId(), id);
        SCOPED_TRACE(id);
        const QImage plain = Draw(m_menu, 2, 0, w, h);
        const QImage selected = Draw(m_menu, 2, ODS_SELECTED, w, h);
        const QImage checked = Draw(m_menu, 2, ODS_CHECKED, w, h);
        const QImage disabled = Draw(m_menu, 2, ODS_GRAYED | ODS_DISABLED, w, h);
        const QImage separator = Draw(m_menu, 3, 0, w, 3);
        const QImage title = Draw(m_menu, 0, 0, w, 16);
        const QImage hot = barItem(ODS_SELECTED, 0);
        const QImage pressed = barItem(ODS_SELECTED, 1);
        // Every look: nothing left undrawn, a title in the caption colour, a check mark in the column, grey text
        // for the disabled item.
        for (const QImage* image : {&plain, &selected, &checked, &disabled, &separator, &title, &hot, &pressed})
            for (int y = 0; y < image->height(); ++y)
                for (int x = 0; x < image->width(); ++x)
                    ASSERT_NE(image->pixel(x, y) & 0xFFFFFF, 0xFF00FFu) << x << "," << y;
        EXPECT_EQ(colour(title, w - 2, 8), GetSysColor(COLOR_ACTIVECAPTION));
        int marked = 0, grey = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < 25; ++x)
                marked += colour(checked, x, y) == GetSysColor(COLOR_MENUTEXT);
        for (int y = 0; y < h; ++y)
            for (int x = 30; x < w; ++x)
                grey += colour(disabled, x, y) == GetSysColor(COLOR_GRAYTEXT);
        EXPECT_GT(marked, 4) << "check mark";

        const int look = id / 2;
        if (look == 0 || look == 2) {
            // Classic popups: the item and its column in the menu colour, the selection a highlight bar, an etched
            // separator, embossed grey text.
            EXPECT_EQ(colour(plain, 3, 11), menu);
            EXPECT_EQ(colour(plain, 160, 11), menu);
            EXPECT_EQ(colour(selected, 100, 2), highlight);
            EXPECT_EQ(colour(separator, 50, 1), btnShadow);
            EXPECT_EQ(colour(separator, 50, 2), btnHighlight);
            EXPECT_GT(grey, 4);
            if (look == 0) {
                // A raised frame when hot, a sunken one when pressed.
                EXPECT_EQ(colour(hot, 0, 0), btnHighlight);
                EXPECT_EQ(colour(hot, bw - 3, bh - 1), btnShadow);
                EXPECT_EQ(colour(pressed, 0, 0), btnShadow);
                EXPECT_EQ(colour(pressed, bw - 3, bh - 1), btnHighlight);
            } else {
                // The flat highlighted bar: the whole item in the highlight colour, hot or pressed.
                EXPECT_EQ(colour(hot, 0, 0), highlight);
                EXPECT_EQ(colour(hot, bw - 1, bh - 1), highlight);
                EXPECT_EQ(colour(pressed, bw - 1, 0), highlight);
            }
        } else if (look == 3) {
            // Gradient: each item light at the top and dark at the bottom, a sunken frame round the selection.
            EXPECT_EQ(colour(plain, 100, 0), LightenColor(30, menu));
            EXPECT_EQ(colour(plain, 100, h - 1), DarkenColor(30, menu));
            EXPECT_EQ(colour(selected, 100, 0), DarkenColor(60, menu));
            EXPECT_EQ(colour(selected, 100, h - 1), LightenColor(60, menu));
            EXPECT_EQ(colour(separator, 50, 0), LightenColor(60, menu));
            EXPECT_NE(colour(hot, 3, 2), colour(hot, 3, bh - 3)) << "hot bar item shaded";
        } else {
            // The flat looks: an icon column beside the text area, the selection filled and framed in the highlight
            // colour, a grey separator line from the text on, the pressed bar item's 4-pixel shadow.
            EXPECT_NE(colour(plain, 3, 11), colour(plain, 100, 11)) << "icon column";
            EXPECT_EQ(colour(selected, 0, 0), highlight);
            EXPECT_EQ(colour(separator, 100, 1), GetSysColor(COLOR_GRAYTEXT));
            EXPECT_NE(colour(separator, 3, 1), GetSysColor(COLOR_GRAYTEXT));
            EXPECT_GT(grey, 4);
            EXPECT_NE(colour(pressed, bw - 1, 10), colour(pressed, bw - 1, 1)) << "pressed shadow";
            const bool xp = look == 1;
            if (xp) {
                // XP: a plain column, the XP highlight as selection, hot bar items filled with it.
                EXPECT_EQ(colour(plain, 1, 11), colour(plain, 20, 11));
                EXPECT_EQ(colour(selected, 160, 11), GetXPHighlightColor());
                EXPECT_EQ(colour(hot, 2, 10), GetXPHighlightColor());
            } else {
                // 2003: the column shaded across, the hot bar item shaded down; theme 8 takes the XP highlight
                // without a visual style, 10 and 11 the orange selection always.
                EXPECT_NE(colour(plain, 1, 11), colour(plain, 20, 11)) << "column gradient";
                EXPECT_NE(colour(hot, 3, 2), colour(hot, 3, bh - 3)) << "hot bar item shaded";
                EXPECT_EQ(colour(selected, 160, 11), look == 4 ? GetXPHighlightColor() : RGB(255, 238, 194));
            }
        }
    }
    // The looks differ from one another: the plain item of each pair of themes is its own picture.
    std::vector<QImage> looks;
    for (int id : {0, 2, 6, 8}) {
        SetMenuTheme(id);
        looks.push_back(Draw(m_menu, 2, 0, w, h));
    }
    for (std::size_t i = 0; i < looks.size(); ++i)
        for (std::size_t j = i + 1; j < looks.size(); ++j)
            EXPECT_NE(looks[i], looks[j]) << i << " " << j;
}

// The menu window borders: the classic themes' highlight frame, the flat themes' darkened frame with the column
// strip; the odd themes leave the window to the system.
TEST_F(MenuDraw, EachThemeDrawsItsMenuWindowBorder)
{
    const int w = 60, h = 40;
    for (int id : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}) {
        SetMenuTheme(id);
        SCOPED_TRACE(id);
        CMenuHookData record;
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::magenta);
        CDC dc(&image);
        const BOOL drawn = GetCurrentMenuTheme()->DrawMenuBorder(&record, &dc, w, h, FALSE);
        EXPECT_EQ(drawn, id % 2 == 0);
        if (!drawn) {
            EXPECT_EQ(image.pixel(0, 0) & 0xFFFFFF, 0xFF00FFu);
            continue;
        }
        const QRgb corner = image.pixel(0, h / 2);
        const COLORREF frame = RGB(qRed(corner), qGreen(corner), qBlue(corner));
        const bool flat = id == 2 || id >= 8;
        EXPECT_EQ(frame, flat ? DarkenColor(128, GetMenuBackColor(nullptr)) : GetSysColor(COLOR_HIGHLIGHT));
    }
}

TEST_F(MenuDraw, MeasureTable)
{
    CFont font;
    font.CreateFont(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, kFace);
    const QFontMetrics& fm = font.Metrics();
    auto textWidth = [&](const QString& t) { return fm.horizontalAdvance(t); };
    CMenuEx bar;
    ASSERT_TRUE(bar.LoadMenu(5587));
    auto* tools = static_cast<CMenuEx*>(bar.GetSubMenu(1));
    ASSERT_NE(tools, nullptr);
    struct Case {
        const char* what;
        CMenuEx* menu;
        int pos;
        int cyMenu;
        int width, height;
    };
    // The flat measure: popups text + icon width + 6 + half a menu height (a whole one when the item opens a
    // sub-menu), icon height + 7 high unless the menu height exceeds icon height + 8; separators 3 x 3; bar items
    // the text less 6 (with "&"), at least the menu height high.
    const int text = fm.height();
    const Case cases[] = {
        {"popup with tab", &m_menu, 0, 19, textWidth(QStringLiteral("&Bold textnnnCtrl+B")) + 17 + 6 + 9, std::max(22, text)},
        {"popup, tall menus", &m_menu, 1, 26, textWidth(QStringLiteral("Save && &Close")) + 17 + 6 + 13, std::max(26, text)},
        {"separator", &m_menu, 2, 19, 3, 3},
        {"opens a sub-menu", tools, 0, 19, textWidth(QStringLiteral("P&lug_ins")) + 16 + 6 + 19, std::max(22, text)},
        {"bar item", &bar, 0, 19, textWidth(QStringLiteral("&File")) - 6, std::max(19, text)},
        {"bar item, tall menus", &bar, 0, 26, textWidth(QStringLiteral("&File")) - 6, std::max(26, text)},
    };
    for (const Case& k : cases) {
        vx::ui::SetSystemMetricForTest(SM_CYMENU, k.cyMenu);
        MEASUREITEMSTRUCT mi;
        mi.itemData = reinterpret_cast<DWORD_PTR>(k.menu->ItemDataAt(k.pos));
        mi.itemID = static_cast<UINT>(k.menu->ItemDataAt(k.pos)->m_nID);
        if (k.menu == &bar)
            k.menu->MeasureItemFlat(&mi, TRUE);
        else
            k.menu->MeasureItem(&mi);
        EXPECT_EQ(static_cast<int>(mi.itemWidth), k.width) << k.what;
        EXPECT_EQ(static_cast<int>(mi.itemHeight), k.height) << k.what;
    }

    // The classic (0) and gradient (6) measures: popups text + 2 icon widths + 2, at least icon height + 4 (+ 6)
    // high; bar items the text less half a check-mark width (with "&"), as high as popups.
    vx::ui::SetSystemMetricForTest(SM_CYMENU, 19);
    const int check = GetSystemMetrics(SM_CXMENUCHECK);
    struct LookCase {
        int theme;
        bool onBar;
        int width, height;
    };
    const LookCase looks[] = {
        {0, false, textWidth(QStringLiteral("Save && &Close")) + 2 * 17 + 2, std::max({15 + 4, 19, text})},
        {6, false, textWidth(QStringLiteral("Save && &Close")) + 2 * 17 + 2, std::max({15 + 6, 19, text})},
        {4, true, textWidth(QStringLiteral("&File")) - check / 2, std::max({bar.GetIconSize().cy + 4, 19, text})},
        {6, true, textWidth(QStringLiteral("&File")) - check / 2, std::max({bar.GetIconSize().cy + 6, 19, text})},
    };
    for (const LookCase& k : looks) {
        SetMenuTheme(k.theme);
        CMenuEx& menu = k.onBar ? bar : m_menu;
        MEASUREITEMSTRUCT mi;
        mi.itemData = reinterpret_cast<DWORD_PTR>(menu.ItemDataAt(k.onBar ? 0 : 1));
        GetCurrentMenuTheme()->m_pfnMeasureItem(menu, &mi, k.onBar);
        EXPECT_EQ(static_cast<int>(mi.itemWidth), k.width) << k.theme << " " << k.onBar;
        EXPECT_EQ(static_cast<int>(mi.itemHeight), k.height) << k.theme << " " << k.onBar;
    }
}

} // namespace
