// The about box and splash: the machine's figures in their formats, the picture's size, the painted rows, top-most
// only as the about box, a click ends it.
#include "app/AboutDialog.h"

#include "resources/StringTable.h"
#include "tests/app/AppDialogTestSupport.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/support/ScriptedUi.h"

#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr std::uint64_t MB = 1ull << 20;
constexpr std::uint64_t GB = 1ull << 30;

TEST(AboutFigures, MegabytesEachTruncatedAndGigabytesWithOneDecimal)
{
    vx::MemoryStatus m;
    m.totalPhys = 16 * GB + MB / 2;          // 16384.5 MB -> 16384
    m.availPhys = 3 * GB + 1;                // 3072
    m.totalPageFile = 2 * GB + MB / 2;       // 2048.5 -> 2048: the sum of the truncated parts is 18432
    m.availPageFile = 512 * MB + MB - 1;     // 512.99 -> 512
    const AboutFigures f = MakeAboutFigures(m, true, 10 * GB + GB / 2);
    EXPECT_EQ(f.values[0], QStringLiteral("16384"));
    EXPECT_EQ(f.values[1], QStringLiteral("3072"));
    EXPECT_EQ(f.values[2], QStringLiteral("18432")) << "one less than the MB of the summed bytes (18433)";
    EXPECT_EQ(f.values[3], QStringLiteral("3584"));
    EXPECT_EQ(f.values[4], QStringLiteral("10.5"));
    EXPECT_EQ(MakeAboutFigures(m, true, 0).values[4], QStringLiteral("0.0"));
    EXPECT_EQ(MakeAboutFigures(m, false, ~0ull).values[4], QStringLiteral("n/a"));

    // More than 4 GB counts in full.
    m.totalPhys = 64 * GB;
    EXPECT_EQ(MakeAboutFigures(m, true, 0).values[0], QStringLiteral("65536"));
}

TEST(AboutFigures, ThisMachinesFiguresInTheirFormats)
{
    const vx::MemoryStatus now = vx::GetMemoryStatus();
    ASSERT_GT(now.totalPhys, 0u);
    // A root written without a trailing separator still yields its free space.
    const AboutFigures f = ReadAboutFigures(vx::test::SandboxImageRoot());
    EXPECT_EQ(f.values[0], QString::number(now.totalPhys >> 20));
    const QRegularExpression whole(QStringLiteral("^[0-9]+$"));
    for (int row = 0; row < 4; ++row)
        EXPECT_TRUE(whole.match(f.values[static_cast<size_t>(row)]).hasMatch()) << f.values[static_cast<size_t>(row)].toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]+\\.[0-9]$")).match(f.values[4]).hasMatch()) << f.values[4].toStdString();
    EXPECT_EQ(ReadAboutFigures(vx::test::SandboxRoot() + QStringLiteral("/no/such/root")).values[4],
              QStringLiteral("n/a"));
}

// Pixels of the two orange tones inside a rectangle.
int OrangePixels(const QImage& image, const QRect& r)
{
    int n = 0;
    for (int y = std::max(0, r.top()); y <= std::min(image.height() - 1, r.bottom()); ++y)
        for (int x = std::max(0, r.left()); x <= std::min(image.width() - 1, r.right()); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qRed(p) > 200 && qGreen(p) > 90 && qGreen(p) < 190 && qBlue(p) < 60)
                ++n;
        }
    return n;
}

TEST(AboutDialog, ShowsThePictureWithTheFiguresAtTheLowerRight)
{
    vx::test::AppProfile profile;
    CAboutDialog dlg;
    ASSERT_TRUE(dlg.Create());
    EXPECT_TRUE(dlg.IsTopMost()) << "the about box stays above the program";
    dlg.show();
    const CSize picture = dlg.GetPicture().GetSize();
    EXPECT_EQ(picture.cx, 1000);
    EXPECT_EQ(picture.cy, 700);
    EXPECT_EQ(dlg.size(), QSize(1000, 700)) << "the client area is the picture's size";

    const QImage image = dlg.grab().toImage();
    ASSERT_EQ(image.size(), QSize(1000, 700));
    // Five rows of labels and values in the bottom sixth, right of the picture's middle; none in the upper part.
    EXPECT_GT(OrangePixels(image, QRect(530, 600, 470, 100)), 500);
    EXPECT_EQ(OrangePixels(image, QRect(0, 0, 1000, 560)), 0);
    // Every label fits its 400-pixel column: nothing orange left of it.
    EXPECT_EQ(OrangePixels(image, QRect(0, 560, 530, 140)), 0);
    EXPECT_TRUE(image.save(vx::test::SandboxRoot() + QStringLiteral("/about.png")));
    if (const QByteArray keep = qgetenv("VEXA_KEEP_GRAB"); !keep.isEmpty())
        image.save(QString::fromLocal8Bit(keep) + QStringLiteral("/about.png"));

    // A click ends it as Cancel.
    QTest::mouseClick(&dlg, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_TRUE(vx::test::PumpUntil([&] { return !dlg.isVisible(); }, 2000));
}

TEST(AboutDialog, SplashIsNotTopMostAndTheModalBoxEndsAsCancel)
{
    vx::test::AppProfile profile;
    QWidget owner;
    CAboutDialog splash(&owner);
    splash.m_bSplash = true;
    ASSERT_TRUE(splash.Create(5445, &owner));
    EXPECT_FALSE(splash.IsTopMost());
    splash.ShowWindow(SW_SHOW);
    EXPECT_EQ(splash.size(), QSize(1000, 700));
    splash.DestroyWindow();

    CAboutDialog about;
    vx::test::ScriptedUi ui;
    ui.Answer(IDCANCEL);
    EXPECT_EQ(about.DoModal(), IDCANCEL);
    EXPECT_EQ(ui.Last().caption, QStringLiteral("About ..."));
    EXPECT_EQ(ui.Last().text, QStringLiteral("5445"));
}

} // namespace
