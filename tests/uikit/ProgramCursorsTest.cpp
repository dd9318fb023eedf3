// The program's cursor table: the drawn cursors are pictures, each different from the others, whose hot spot lies on
// the drawing; the system cursors keep their shapes.
#include "uikit/ProgramCursors.h"

#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <vector>

namespace {

// The picture's alpha near the hot spot: some pixel within 3 of it is drawn.
bool DrawnNear(const QImage& image, QPoint hot)
{
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx)
            if (image.valid(hot.x() + dx, hot.y() + dy) && qAlpha(image.pixel(hot.x() + dx, hot.y() + dy)) > 0)
                return true;
    return false;
}

TEST(ProgramCursors, DrawnCursorsAreDistinctPicturesWithTheirHotSpots)
{
    // Control point, display mode, distance, HU, window/level (and dragging), pan (and dragging), zoom (and
    // dragging), leave, rotate, rotation refused, rotating.
    const std::vector<int> drawn = {1, 2, 3, 4, 7, 9, 10, 11, 12, 13, 14, 16, 17, 18};
    std::vector<QImage> pictures;
    for (int index : drawn) {
        const QCursor cursor = vx::ui::ProgramCursor(index);
        ASSERT_EQ(cursor.shape(), Qt::BitmapCursor) << index;
        const QImage picture = cursor.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(picture.isNull()) << index;
        EXPECT_TRUE(DrawnNear(picture, cursor.hotSpot())) << index;
        for (std::size_t k = 0; k < pictures.size(); ++k)
            EXPECT_NE(picture, pictures[k]) << index << " looks like " << drawn[k];
        pictures.push_back(picture);
    }
    // Where a press catches a point the hot spot is the picture's centre; the distance starts at its ruler's end.
    EXPECT_EQ(vx::ui::ProgramCursor(14).hotSpot(), QPoint(16, 16));
    EXPECT_EQ(vx::ui::ProgramCursor(10).hotSpot(), QPoint(16, 16));
    EXPECT_EQ(vx::ui::ProgramCursor(3).hotSpot(), QPoint(3, 28));

    struct System {
        int index;
        Qt::CursorShape shape;
    };
    for (const System s : {System{0, Qt::CrossCursor}, System{5, Qt::SizeVerCursor}, System{8, Qt::SizeBDiagCursor},
                           System{22, Qt::SizeHorCursor}})
        EXPECT_EQ(vx::ui::ProgramCursor(s.index).shape(), s.shape) << s.index;
    EXPECT_EQ(vx::ui::ProgramCursor(23).shape(), Qt::ArrowCursor);
    EXPECT_EQ(vx::ui::ProgramCursor(-1).shape(), Qt::ArrowCursor);
    EXPECT_EQ(&vx::ui::ProgramCursorTable(), &vx::ui::ProgramCursorTable());
}

} // namespace
