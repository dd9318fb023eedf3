// The caption bar: gradient colours, gripper dots, shortened titles and what a painted bar shows.
#include "uikit/GradientColours.h"
#include "uikit/TitleBarEx.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

TEST(GradientColours, StripRunsFromLightToDarkOfTheFace)
{
    const GradientColours c = GradientEndColours(RGB(10, 200, 250), false);
    EXPECT_EQ(c.crLight, RGB(40, 230, 255));
    EXPECT_EQ(c.crDark, RGB(0, 170, 220));
    // 256 bands: the first has the light colour, the last is one step short of the dark one (truncated).
    EXPECT_EQ(GradientBand(c, 0, 256).colour, RGB(40, 230, 255));
    EXPECT_EQ(GradientBand(c, 255, 256).colour, RGB(0, 170, 220));
    // A strip of 20 rows skips bands: band 0 has no rows, band 12 covers row 0, band 13 none.
    EXPECT_EQ(GradientBand(c, 0, 20).top, GradientBand(c, 0, 20).bottom);
    EXPECT_EQ(GradientBand(c, 12, 20).top, 0);
    EXPECT_EQ(GradientBand(c, 12, 20).bottom, 1);
    EXPECT_EQ(GradientBand(c, 13, 20).top, GradientBand(c, 13, 20).bottom);
}

TEST(GradientColours, HighlightIsSolidYellowWhateverTheFace)
{
    for (COLORREF face : {RGB(0, 0, 0), RGB(10, 200, 250), RGB(255, 255, 255)}) {
        const GradientColours c = GradientEndColours(face, true);
        for (int n : {0, 100, 255})
            EXPECT_EQ(GradientBand(c, n, 256).colour, RGB(250, 250, 0));
    }
}

TEST(GradientColours, GripperDotsByHeight)
{
    const std::pair<int, int> cases[] = {{0, 0}, {10, 0}, {11, 1}, {15, 1}, {16, 2}, {20, 2}, {21, 3}};
    for (const auto& [height, dots] : cases)
        EXPECT_EQ(GripperDotCount(height), dots) << height;
}

TEST(GradientColours, LongTitleEndsInDots)
{
    auto width = [](const QString& t) { return static_cast<int>(t.size()) * 10; };   // 10 pixels a character
    EXPECT_EQ(ShortenTitle(QStringLiteral("Study List"), 120, width), QStringLiteral("Study List"));
    EXPECT_EQ(ShortenTitle(QStringLiteral("Study List"), 119, width), QStringLiteral("Study ..."));
    EXPECT_EQ(ShortenTitle(QStringLiteral("Study List"), 10, width), QStringLiteral("S..."));
    EXPECT_EQ(ShortenTitle(QString(), 10, width), QString());
}

QImage PaintBar(CTitleBarEx& bar, int w, int h)
{
    bar.show();
    bar.resize(w, h);
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    CDC dc(&painter);
    bar.DrawTitleBar(dc);
    return image;
}

TEST(TitleBarEx, HighlightedBarPaintsYellowAndKeepsItsTitle)
{
    CTitleBarEx bar(QStringLiteral("Study List"));
    bar.m_bHighlight = 1;
    const QImage image = PaintBar(bar, 200, 20);
    EXPECT_EQ(bar.m_rcClient, CRect(0, 0, 200, 20));
    // Inside the frame, left of the text and right of the gripper column: the yellow strip.
    EXPECT_EQ(image.pixelColor(3, 10), QColor(250, 250, 0));
    bar.SetTitle(QStringLiteral("Study List (40% Updating)"));
    EXPECT_EQ(bar.GetTitle(), QStringLiteral("Study List (40% Updating)"));
}

TEST(TitleBarEx, UnsizedBarPaintsNothing)
{
    CTitleBarEx bar;
    QImage image(30, 30, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    CDC dc(&painter);
    bar.DrawTitleBar(dc);
    painter.end();
    EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::black));
}

} // namespace
