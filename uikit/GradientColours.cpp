/*
 * Works out the caption bar's colours, band rows, dot count and title text as plain calculations.
 * The end colours from GradientEndColours are passed to GradientBand, which is called once per
 * band and keeps no state.
 */
#include "uikit/GradientColours.h"

#include <algorithm>
#include <cmath>

namespace {

COLORREF Shift(COLORREF c, int delta)
{
    auto ch = [delta](int v) { return std::clamp(v + delta, 0, 255); };
    return RGB(ch(GetRValue(c)), ch(GetGValue(c)), ch(GetBValue(c)));
}

// Band 0 has the light colour exactly. From 200 to 140, band 128 gives 170 and band 255 gives
// 140.23, cut to 140.
int Blend(int light, int dark, int n)
{
    return static_cast<int>(std::trunc(light + n * (dark - light) / double(kGradientBands)));
}

} // namespace

GradientColours GradientEndColours(COLORREF face, bool highlight)
{
    if (highlight)
        return {kTitleHighlightColour, kTitleHighlightColour};
    return {Shift(face, 30), Shift(face, -30)};
}

GradientBandRows GradientBand(const GradientColours& c, int n, int height)
{
    GradientBandRows band;
    // Each bottom is computed like the next band's top, so bands neither overlap nor leave gaps.
    // At height 20, band 12 covers row 0 and band 0 is empty.
    band.top = static_cast<int>(static_cast<long long>(n) * height / kGradientBands);
    band.bottom = static_cast<int>(static_cast<long long>(n + 1) * height / kGradientBands);
    band.colour = RGB(Blend(GetRValue(c.crLight), GetRValue(c.crDark), n),
                      Blend(GetGValue(c.crLight), GetGValue(c.crDark), n),
                      Blend(GetBValue(c.crLight), GetBValue(c.crDark), n));
    return band;
}

int GripperDotCount(int height)
{
    // Heights 11 to 15 give one dot, 16 gives two. Without the test, height 10 would also give
    // one, as -1 / 5 is 0.
    return height >= 11 ? (height - 11) / 5 + 1 : 0;
}

QString ShortenTitle(const QString& title, int width, const std::function<int(const QString&)>& textWidth)
{
    if (title.isEmpty() || textWidth(title) <= width - 20)
        return title;
    const QString dots = QStringLiteral("...");
    QString text = title;
    while (text.size() > 1 && textWidth(text + dots) > width - 20)
        text.chop(1);
    return text + dots;
}
