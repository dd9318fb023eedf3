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
}

} // namespace
