#include "uikit/SliceControl.h"

#include "platform/ui/DC.h"
#include "platform/ui/Wnd.h"
#include "tests/support/ScriptedUi.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>

#include <vector>

namespace {

constexpr COLORREF kLines = 0x00FF00; // green lines

// A kind-1 control on a 400 x 300 view with its marker 200 x 15 at the bottom, slice at 100, voxel 0.5 mm.
CSliceControl Vertical(int ticks, double spacingMm)
{
    return CSliceControl(nullptr, 100, 250, 300, 265, 1, 100, 2.0, spacingMm, ticks, 0, 0, 0, 400, 300, 0, 0, 1.0, 0,
                         kLines, 0, 0, 0, 0, 0.5);
}

QRgb Pixel(const QImage& image, int x, int y)
{
    return image.pixel(x, y) & 0xFFFFFF;
}

TEST(SliceControl, TicksGripsAndLineEndsOfTheVerticalKind)
{
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::black);
    CDC dc(&image);
    CSliceControl c = Vertical(11, 2.0);
    c.Draw(&dc);
    EXPECT_EQ(c.m_nSpacingPixels, 4);
    EXPECT_EQ(c.m_nThicknessPixels, 4);
    // Centred on the slice: the marker spans 0..200, ticks every 20 pixels.
    EXPECT_EQ(c.m_ptCentreGrip, CPoint(100, 257));
    EXPECT_EQ(Pixel(image, 40, 255), qRgb(255, 255, 0) & 0xFFFFFF);
    EXPECT_EQ(Pixel(image, 50, 255), 0u);
    // 11 ticks of 20: the grip is 0.7 of the marker's smaller side.
    EXPECT_EQ(c.m_ptBarGrip.x, 200 - int(0.7 * 15));
    // The view lines end 10 pixels above the marker's resting top.
    EXPECT_EQ(c.m_anLines[1], 240);
    EXPECT_EQ(c.m_anLines[2], 100);

    // One tick: the step is the whole marker, only its left tick is drawn, and the band lies on the slice line.
    CSliceControl one = Vertical(1, 2.0);
    image.fill(Qt::black);
    one.Draw(&dc);
    EXPECT_EQ(one.m_anLines[0], one.m_anLines[2]);
    EXPECT_EQ(one.m_anLines[4], one.m_anLines[2]);
    EXPECT_EQ(Pixel(image, 20, 255), 0u);
}

TEST(SliceControl, HighlightSwapsTheMarkersColours)
{
    for (BYTE highlight : {BYTE(0), BYTE(1)}) {
        QImage image(400, 300, QImage::Format_RGB32);
        image.fill(Qt::black);
        CDC dc(&image);
        CSliceControl c = Vertical(11, 2.0);
        c.m_bHighlight = highlight;
        c.Draw(&dc);
        const QRgb yellow = qRgb(255, 255, 0) & 0xFFFFFF, blue = qRgb(0, 0, 255) & 0xFFFFFF;
        // A tick (outline colour) and the bar grip (grip colour).
        EXPECT_EQ(Pixel(image, 60, 258), highlight ? blue : yellow);
        EXPECT_EQ(Pixel(image, 190, 257), highlight ? yellow : blue);
    }
}

TEST(SliceControl, HorizontalKindAndTurnedPoints)
{
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::black);
    CDC dc(&image);
    // Slice 60 of a view whose first row is slice 10, zoom 2: the slice line at y = 100.
    CSliceControl c(nullptr, 370, 100, 385, 200, 2, 60, 2.0, 2.0, 5, 0, 0, 0, 350, 300, 0, 0, 2.0, 0, kLines, 0, 0, 0,
                    10, 0.5);
    c.Draw(&dc);
    EXPECT_EQ(c.m_anLines[3], 100);
    EXPECT_EQ(c.m_ptCentreGrip.y, 100);
    EXPECT_EQ(c.m_anLines[0], 350);
    int green = 0;
    for (int x = 0; x < 40; ++x)
        green += Pixel(image, x, 100) == (qRgb(0, 255, 0) & 0xFFFFFF) ? 1 : 0;
    EXPECT_GT(green, 10);

    EXPECT_EQ(RotatePointDegrees(10, 0, CPoint(0, 0), 90.0), CPoint(0, 10));
    EXPECT_EQ(RotatePointDegrees(10, 0, CPoint(0, 0), -45.0), CPoint(7, -7));
}

// A screen that records the commands it is sent.
class CommandScreen : public CWnd {
public:
    std::vector<UINT> commands;

protected:
    BOOL OnCommand(UINT id, UINT) override
    {
        commands.push_back(id);
        return TRUE;
    }
};

TEST(SliceControl, DisplayModeMenuChecksTheModeAndSendsTheChoiceToTheTopWindow)
{
    CommandScreen screen;
    CWnd view(&screen);
    view.setGeometry(10, 20, 300, 200);
    vx::test::ScriptedUi ui;
    struct Case {
        int mode;
        UINT checked;
        UINT chosen;
    };
    for (const Case& c : {Case{1, CSliceControl::ID_SHOW_AS_RADIOGRAPH, CSliceControl::ID_SHOW_AS_MIP},
                          Case{0, CSliceControl::ID_SHOW_AS_MIP, CSliceControl::ID_SHOW_AS_RADIOGRAPH}}) {
        CSliceControl control(&view, 0, 0, 100, 15, 1, 10, 1.0, 1.0, 3, 0, 0, 0, 300, 200, 0, 0, 1.0, 0, kLines, 0,
                              0, 0, 0, 0.5);
        control.m_nDisplayMode = c.mode;
        control.m_ptClick = CPoint(40, 50);
        screen.commands.clear();
        ui.Answer(int(c.chosen));
        control.OnContextMenu();
        EXPECT_EQ(control.m_bMenuOpen, 1);
        const vx::ui::Interaction shown = ui.Last();
        EXPECT_EQ(shown.kind, vx::ui::Interaction::Kind::PopupMenu);
        const QString checkedItem = QString::number(c.checked);
        bool found = false;
        for (const QString& item : shown.items)
            found = found || (item.startsWith(checkedItem) && item.endsWith(QStringLiteral("[checked]")));
        EXPECT_TRUE(found) << shown.items.join(QLatin1Char('|')).toStdString();
        QElapsedTimer t;
        t.start();
        while (screen.commands.empty() && t.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(screen.commands, std::vector<UINT>{c.chosen});
    }
    // Without an owner nothing opens.
    CSliceControl orphan(nullptr, 0, 0, 100, 15, 1, 10, 1.0, 1.0, 3, 0, 0, 0, 300, 200, 0, 0, 1.0, 0, kLines, 0, 0, 0,
                         0, 0.5);
    const std::size_t before = ui.Shown().size();
    orphan.OnContextMenu();
    EXPECT_EQ(orphan.m_bMenuOpen, 0);
    EXPECT_EQ(ui.Shown().size(), before);
}

} // namespace
