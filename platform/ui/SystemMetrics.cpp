/*
 * Answers queries for screen, window-frame, font and colour values from Qt, with fixed fallbacks
 * while no application object or screen exists. Most queries look first in one mutex-guarded
 * record of test settings, then ask the Qt screen, style or palette. The global functions at the
 * end build on the ones in the namespace: frame metrics use the device capabilities and work area,
 * and the non-client record is assembled from metrics and the message font. Since the mutex is not
 * recursive, a query releases it before calling another query that locks it too.
 */
#include "platform/ui/SystemMetrics.h"

#include "platform/ui/UiConstants.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QStyle>
#include <QStyleHints>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

namespace vx::ui {
namespace {

// Values set by tests that replace what Qt reports. An empty optional, a missing map key or a 0 in
// bitsPerPixel or dpi means "not set", so each value falls back to the real one independently.
struct Overrides {
    std::map<int, int> metrics;
    std::optional<QSize> screen;
    int bitsPerPixel = 0;
    int dpi = 0;
    std::optional<MessageFont> messageFont;
    bool classicColours = false;
    std::map<int, COLORREF> colours;
    std::optional<bool> compositing;
};

// Guards g_overrides. Getters copy a value out under the lock and setters write under it; no Qt or
// X call is made while it is held.
std::mutex g_mutex;
Overrides g_overrides;

// Null before the application object exists and also when Qt reports no screen, so callers must
// test the result.
QScreen* Screen() { return qApp ? QGuiApplication::primaryScreen() : nullptr; }

// A style may answer 0 or a negative number for a metric it does not define; those count as no
// answer and give the fallback, as does running without an application.
int StyleMetric(QStyle::PixelMetric m, int fallback)
{
    QStyle* style = qApp ? QApplication::style() : nullptr;
    const int v = style ? style->pixelMetric(m) : 0;
    return v > 0 ? v : fallback;
}

// The X screen the program's windows are on: the screen number of the display name (":0.1" is screen 1).
int XScreenNumber()
{
    const QByteArray display = qgetenv("DISPLAY");
    const int colon = display.lastIndexOf(':');
    // The search for the dot starts at the last colon so that dots in a host name are skipped:
    // "my.host:0" has no dot after the colon and gives 0, while "my.host:0.1" gives 1. An unset
    // variable or unreadable number gives 0.
    const int dot = display.indexOf('.', colon < 0 ? 0 : colon);
    bool ok = false;
    const int n = dot < 0 ? 0 : display.mid(dot + 1).toInt(&ok);
    return ok && n >= 0 ? n : 0;
}

// A compositing manager of an X display owns the selection "_NET_WM_CM_S<screen>".
bool X11CompositorRuns()
{
    // The interface is null when Qt does not run on X, which ends the check with false. The
    // connection belongs to Qt and must not be closed here.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return false;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(XScreenNumber());
    // The argument 1 asks only for an existing atom. If no client has ever used the name, the
    // answer is XCB_ATOM_NONE, which means no compositor has claimed it, and the query leaves no
    // new atom on the server.
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, std::uint16_t(name.size()), name.constData()), nullptr);
    const xcb_atom_t selection = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    // Replies of xcb are allocated for the caller and released with free; a failed request gives
    // null, which free accepts.
    std::free(atom);
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const bool runs = owner && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return runs;
}

} // namespace

bool IsCompositingActive()
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_overrides.compositing)
            return *g_overrides.compositing;
    }
    // Reached with the lock released, so the round trips to the X server below do not hold up
    // other queries. Without an application the name is empty and the result is false.
    const QString platform = qApp ? QGuiApplication::platformName() : QString();
    if (platform.startsWith(QLatin1String("wayland")))
        return true;
    return platform == QLatin1String("xcb") && X11CompositorRuns();
}

QImage GrabScreenArea(const QRect& area)
{
    // Negative sizes are raised to 0. An empty size yields a null image, which is returned at once
    // because a painter cannot draw on it.
    QImage out(area.size().expandedTo(QSize(0, 0)), QImage::Format_RGB32);
    if (out.isNull())
        return out;
    // A new QImage has undefined pixels, so the fill is what makes gaps between screens and failed
    // grabs come out black.
    out.fill(Qt::black);
    if (!qApp)
        return out;
    QPainter painter(&out);
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect part = area.intersected(s->geometry());
        if (part.isEmpty())
            continue;
        // The same part needs two origins: relative to its screen for the grab, relative to the
        // area for the drawing. For an area starting at x 1900 and 100 wide, with a second screen
        // at x 1920, that screen's part is 80 wide, grabbed from x 0 and drawn at x 20.
        const QPoint inScreen = part.topLeft() - s->geometry().topLeft();
        const QPixmap shot = s->grabWindow(0, inScreen.x(), inScreen.y(), part.width(), part.height());
        // Drawing into a target rectangle scales the shot to the part's size, so a pixmap with
        // more device pixels than the part still fits its place.
        if (!shot.isNull())
            painter.drawPixmap(QRect(part.topLeft() - area.topLeft(), part.size()), shot);
    }
    return out;
}

int MulDiv(int a, int b, int c)
{
    // The product is formed in double, so it cannot overflow int. For 10 points at 96 dots per
    // inch, 10 * 96 / 72 = 13.33 gives 13; for -3 * 1 / 2, -1.5 gives -2.
    return c == 0 ? -1 : static_cast<int>(std::lround(static_cast<double>(a) * b / c));
}

int ScreenDeviceCaps(int index)
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        const Overrides& o = g_overrides;
        // Size, depth and resolution are checked separately, so a test that sets a depth of 0 gets
        // its own screen size but the real depth.
        if (o.screen && (index == HORZRES || index == VERTRES))
            return index == HORZRES ? o.screen->width() : o.screen->height();
        if (o.bitsPerPixel && index == BITSPIXEL)
            return o.bitsPerPixel;
        if (o.dpi && (index == LOGPIXELSX || index == LOGPIXELSY))
            return o.dpi;
    }
    QScreen* s = Screen();
    switch (index) {
    case HORZRES: return s ? s->geometry().width() : 1024;
    case VERTRES: return s ? s->geometry().height() : 768;
    case BITSPIXEL: return s ? s->depth() : 32;
    case PLANES: return 1;
    case LOGPIXELSX: return s ? static_cast<int>(std::lround(s->logicalDotsPerInchX())) : 96;
    case LOGPIXELSY: return s ? static_cast<int>(std::lround(s->logicalDotsPerInchY())) : 96;
    default: return 0;
    }
}

CRect GetWorkArea()
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // A test screen has no panels: its work area is the whole screen with its origin at 0, 0.
        if (g_overrides.screen)
            return CRect(0, 0, g_overrides.screen->width(), g_overrides.screen->height());
    }
    if (QScreen* s = Screen()) {
        const QRect r = s->availableGeometry();
        // The right and bottom edges of a CRect lie one past the last pixel, whereas
        // QRect::right() is the last pixel itself, so they are computed from the width and height.
        // An available area at y 40 of 1920 x 1040 becomes (0, 40, 1920, 1080).
        return CRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
    }
    return CRect(0, 0, ScreenDeviceCaps(HORZRES), ScreenDeviceCaps(VERTRES));
}

MessageFont GetMessageFont()
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_overrides.messageFont)
            return *g_overrides.messageFont;
    }
    MessageFont f;
    const QFont app = qApp ? QApplication::font() : QFont();
    // QFontInfo names the family actually matched, which can differ from the one the application
    // font requests.
    f.face = QFontInfo(app).family();
    // A QFont holds its size in pixels or in points and reports -1 for the other. A size in points
    // is converted with the screen's resolution, including one set by a test: 9 points at 96 dots
    // per inch give a height of -12.
    f.height = app.pixelSize() > 0 ? -app.pixelSize() : -PointsToPixels(app.pointSize() > 0 ? app.pointSize() : 9);
    return f;
}

int PointsToPixels(int points) { return MulDiv(points, ScreenDeviceCaps(LOGPIXELSY), 72); }

QString MapFontFace(const QString& face)
{
    static const std::map<QString, QString> kFaces = {
        {QStringLiteral("ms shell dlg"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("ms shell dlg 2"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("ms sans serif"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("microsoft sans serif"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("tahoma"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("segoe ui"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("arial"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("helvetica"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("system"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("times new roman"), QStringLiteral("Liberation Serif")},
        {QStringLiteral("courier new"), QStringLiteral("Liberation Mono")},
        {QStringLiteral("courier"), QStringLiteral("Liberation Mono")},
    };
    // Keys are lower case, so the name is trimmed and lowered before the lookup. A face that is
    // not in the table is returned exactly as given.
    auto it = kFaces.find(face.trimmed().toLower());
    if (it == kFaces.end())
        return face;
    // Without the metric-compatible faces installed, leave the choice to the font matcher. The font database is
    // asked once per face.
    static std::mutex mutex;
    // Kept for the life of the process and untouched by ResetSystemMetricsForTest, so a family
    // that becomes available after its first lookup is not noticed.
    static std::map<QString, bool> installed;
    std::lock_guard<std::mutex> lock(mutex);
    auto known = installed.find(it->second);
    if (known == installed.end())
        known = installed.emplace(it->second, QFontDatabase::hasFamily(it->second)).first;
    return known->second ? it->second : face;
}

void SetSystemMetricForTest(int index, int value)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_overrides.metrics[index] = value;
}

void SetScreenForTest(int width, int height, int bitsPerPixel, int dpi)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Also replaces the work area. Passing 0 for the depth or the resolution leaves that value to
    // the real screen.
    g_overrides.screen = QSize(width, height);
    g_overrides.bitsPerPixel = bitsPerPixel;
    g_overrides.dpi = dpi;
}

void SetMessageFontForTest(const QString& face, int height)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // The height is handed back unconverted by GetMessageFont, so it must already be in
    // font-record form, negative for pixels.
    g_overrides.messageFont = MessageFont{face, height};
}

void SetCompositingForTest(bool active)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // False is a setting of its own, different from unset: it makes IsCompositingActive return
    // false without asking the display.
    g_overrides.compositing = active;
}

void UseClassicSysColorsForTest()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_overrides.classicColours = true;
}

void SetSysColorForTest(int index, COLORREF colour)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_overrides.colours[index] = colour;
}

void ResetSystemMetricsForTest()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Assigning a fresh record clears every setting at once, including fields added to Overrides
    // later.
    g_overrides = Overrides{};
}

} // namespace vx::ui

int GetSystemMetrics(int index)
{
    using namespace vx::ui;
    {
        // A single metric set by a test wins over everything below, even over the test screen's
        // size. The lock ends with this block because the cases below call functions that take it
        // again.
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_overrides.metrics.find(index);
        if (it != g_overrides.metrics.end())
            return it->second;
    }
    switch (index) {
    case SM_CXSCREEN: return ScreenDeviceCaps(HORZRES);
    case SM_CYSCREEN: return ScreenDeviceCaps(VERTRES);
    case SM_CXFULLSCREEN: return GetWorkArea().Width();
    case SM_CYFULLSCREEN: return GetWorkArea().Height();
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return StyleMetric(QStyle::PM_ScrollBarExtent, 17);
    case SM_CYCAPTION: return StyleMetric(QStyle::PM_TitleBarHeight, 23);
    // The height of a text line plus 6 pixels; without an application that is 13 + 6 = 19.
    case SM_CYMENU: {
        const int text = qApp ? QFontMetrics(QApplication::font()).height() : 13;
        return text + 6;
    }
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXFRAME:
    case SM_CYFRAME: return 4;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 4;
    case SM_CXMENUCHECK:
    case SM_CYMENUCHECK: return StyleMetric(QStyle::PM_IndicatorWidth, 13);
    case SM_CXMENUSIZE:
    // Goes through the full lookup, so a test value for SM_CYMENU also changes the menu button
    // sizes unless they have values of their own.
    case SM_CYMENUSIZE: return GetSystemMetrics(SM_CYMENU);
    case SM_CXICON:
    case SM_CYICON: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    default: return 0;
    }
}

COLORREF GetSysColor(int index)
{
    // The platform's classic colours, used where the application's palette says nothing.
    static const std::map<int, COLORREF> kClassic = {
        {COLOR_SCROLLBAR, RGB(200, 200, 200)},  {COLOR_BACKGROUND, RGB(0, 0, 0)},
        {COLOR_ACTIVECAPTION, RGB(153, 180, 209)}, {COLOR_INACTIVECAPTION, RGB(191, 205, 219)},
        {COLOR_MENU, RGB(240, 240, 240)},       {COLOR_WINDOW, RGB(255, 255, 255)},
        {COLOR_WINDOWFRAME, RGB(100, 100, 100)}, {COLOR_MENUTEXT, RGB(0, 0, 0)},
        {COLOR_WINDOWTEXT, RGB(0, 0, 0)},       {COLOR_CAPTIONTEXT, RGB(0, 0, 0)},
        {COLOR_HIGHLIGHT, RGB(0, 120, 215)},    {COLOR_HIGHLIGHTTEXT, RGB(255, 255, 255)},
        {COLOR_BTNFACE, RGB(240, 240, 240)},    {COLOR_BTNSHADOW, RGB(160, 160, 160)},
        {COLOR_GRAYTEXT, RGB(109, 109, 109)},   {COLOR_BTNTEXT, RGB(0, 0, 0)},
        {COLOR_BTNHIGHLIGHT, RGB(255, 255, 255)}, {COLOR_3DDKSHADOW, RGB(105, 105, 105)},
        {COLOR_3DLIGHT, RGB(227, 227, 227)},    {COLOR_INFOTEXT, RGB(0, 0, 0)},
        {COLOR_INFOBK, RGB(255, 255, 225)},     {COLOR_HOTLIGHT, RGB(0, 102, 204)},
        {COLOR_MENUHILIGHT, RGB(51, 153, 255)}, {COLOR_MENUBAR, RGB(240, 240, 240)},
    };
    // The classic value is found first because three later exits may need it. An index outside the
    // table gives 0, which is black.
    auto it = kClassic.find(index);
    const COLORREF classic = it == kClassic.end() ? 0 : it->second;
    {
        using namespace vx::ui;
        std::lock_guard<std::mutex> lock(g_mutex);
        // Order matters: a single colour set by a test wins over the classic switch, so a test can
        // use the classic table and still change one entry.
        if (auto set = g_overrides.colours.find(index); set != g_overrides.colours.end())
            return set->second;
        if (g_overrides.classicColours)
            return classic;
    }
    if (!qApp)
        return classic;
    const QPalette pal = QApplication::palette();
    auto ref = [](const QColor& c) { return RGB(c.red(), c.green(), c.blue()); };
    switch (index) {
    case COLOR_WINDOW: return ref(pal.color(QPalette::Base));
    case COLOR_WINDOWTEXT:
    case COLOR_MENUTEXT: return ref(pal.color(QPalette::Text));
    case COLOR_BTNFACE:
    case COLOR_MENU:
    case COLOR_MENUBAR: return ref(pal.color(QPalette::Button));
    case COLOR_BTNTEXT: return ref(pal.color(QPalette::ButtonText));
    case COLOR_BTNSHADOW: return ref(pal.color(QPalette::Mid));
    case COLOR_3DDKSHADOW: return ref(pal.color(QPalette::Shadow));
    case COLOR_BTNHIGHLIGHT: return ref(pal.color(QPalette::Light));
    case COLOR_3DLIGHT: return ref(pal.color(QPalette::Midlight));
    case COLOR_HIGHLIGHT:
    case COLOR_MENUHILIGHT: return ref(pal.color(QPalette::Highlight));
    case COLOR_HIGHLIGHTTEXT: return ref(pal.color(QPalette::HighlightedText));
    case COLOR_GRAYTEXT: return ref(pal.color(QPalette::Disabled, QPalette::Text));
    case COLOR_INFOBK: return ref(pal.color(QPalette::ToolTipBase));
    case COLOR_INFOTEXT: return ref(pal.color(QPalette::ToolTipText));
    // Caption, desktop, scroll bar, window frame and hot-light colours have no case above and come
    // from the classic table even with an application running.
    default: return classic;
    }
}

NONCLIENTMETRICS GetNonClientMetrics()
{
    // Each value is fetched through the public queries, so test settings show up here too. Caption
    // and menu widths copy the heights, and menus and messages share one font.
    NONCLIENTMETRICS m;
    m.iBorderWidth = GetSystemMetrics(SM_CXBORDER);
    m.iScrollWidth = GetSystemMetrics(SM_CXVSCROLL);
    m.iScrollHeight = GetSystemMetrics(SM_CYHSCROLL);
    m.iCaptionHeight = GetSystemMetrics(SM_CYCAPTION);
    m.iCaptionWidth = m.iCaptionHeight;
    m.iMenuHeight = GetSystemMetrics(SM_CYMENU);
    m.iMenuWidth = m.iMenuHeight;
    const vx::ui::MessageFont font = vx::ui::GetMessageFont();
    m.menuFontFace = m.messageFontFace = font.face;
    m.menuFontHeight = m.messageFontHeight = font.height;
    return m;
}
