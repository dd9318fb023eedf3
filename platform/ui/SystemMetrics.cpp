#include "platform/ui/SystemMetrics.h"

#include "platform/ui/UiConstants.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QScreen>
#include <QStyle>

#include <cmath>
#include <map>
#include <mutex>
#include <optional>

namespace vx::ui {
namespace {

struct Overrides {
    std::map<int, int> metrics;
    std::optional<QSize> screen;
    int bitsPerPixel = 0;
    int dpi = 0;
    std::optional<MessageFont> messageFont;
};

std::mutex g_mutex;
Overrides g_overrides;

QScreen* Screen() { return qApp ? QGuiApplication::primaryScreen() : nullptr; }

int StyleMetric(QStyle::PixelMetric m, int fallback)
{
    QStyle* style = qApp ? QApplication::style() : nullptr;
    const int v = style ? style->pixelMetric(m) : 0;
    return v > 0 ? v : fallback;
}

} // namespace

int MulDiv(int a, int b, int c)
{
    return c == 0 ? -1 : static_cast<int>(std::lround(static_cast<double>(a) * b / c));
}

int ScreenDeviceCaps(int index)
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        const Overrides& o = g_overrides;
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
        if (g_overrides.screen)
            return CRect(0, 0, g_overrides.screen->width(), g_overrides.screen->height());
    }
    if (QScreen* s = Screen()) {
        const QRect r = s->availableGeometry();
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
    f.face = QFontInfo(app).family();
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
    auto it = kFaces.find(face.trimmed().toLower());
    if (it == kFaces.end())
        return face;
    // Without the metric-compatible faces installed, leave the choice to the font matcher.
    return QFontDatabase::hasFamily(it->second) ? it->second : face;
}

void SetSystemMetricForTest(int index, int value)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_overrides.metrics[index] = value;
}

void SetScreenForTest(int width, int height, int bitsPerPixel, int dpi)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_overrides.screen = QSize(width, height);
    g_overrides.bitsPerPixel = bitsPerPixel;
    g_overrides.dpi = dpi;
}

void SetMessageFontForTest(const QString& face, int height)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_overrides.messageFont = MessageFont{face, height};
}

void ResetSystemMetricsForTest()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_overrides = Overrides{};
}

} // namespace vx::ui

int GetSystemMetrics(int index)
{
    using namespace vx::ui;
    {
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
    case SM_CYMENU: {
        const int text = qApp ? QFontMetrics(QApplication::font()).height() : 13;
        return text + 6;
    }
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXFRAME:
    case SM_CYFRAME: return 4;
    case SM_CXICON:
    case SM_CYICON: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    default: return 0;
    }
}
