// Image elements on a page of the report frame, as a user works them: Add Image through its properties dialog, the
// picture the screens render for its key, drags with their aspect rules and refusals, the arrow and Delete keys and
// their snapshots, the menu, rendering for print, templates and the properties dialog's OK.
#include "platform/Format.h"
#include "report/designer/ReportDoc.h"
#include "report/designer/ReportFrame.h"
#include "report/designer/ReportIds.h"
#include "report/designer/ReportImagePropDlg.h"
#include "report/designer/ReportImageSaveDlg.h"
#include "report/designer/ReportImageWin.h"
#include "report/designer/ReportSketchSettingsDlg.h"
#include "report/model/ReportTemplate.h"
#include "report/model/ReportUndoSnapshot.h"
#include "tests/report_designer/ReportDesignerTestSupport.h"
#include "tests/support/ScriptedUi.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

namespace {

using namespace vx::report;

// Pictures of 200 x 100 at render zoom 1 (the key's zoom; -1 counts as 1), blue with the key written on them.
class KeyTextSource final : public IReportPictureSource {
public:
    // The zoom is the tail of the key from character 18 on: three letters, three digits and two
    // six-character fields come before it, as in "PPN000-00001-00001" followed by the zoom. With
    // the default base width a zoom of 0.5 gives a picture of 100 x 50.
    ReportPicture RenderKey(const QString& key) override
    {
        // The log of keys is what the tests count and compare, so a call made by a test itself
        // adds to it as much as one made by an element.
        keys << key;
        double zoom = key.mid(18).toDouble();
        if (!(zoom > 0))
            zoom = 1.0;
        // At least one pixel each way, since a tiny zoom would otherwise round to 0 and give an
        // empty QImage that cannot be painted on.
        QImage image(std::max(1, int(std::lround(baseWidth * zoom))), std::max(1, int(std::lround(100 * zoom))),
                     QImage::Format_RGB32);
        image.fill(QColor(0, 0, 160));
        QPainter p(&image);
        p.setPen(Qt::yellow);
        p.drawText(image.rect(), Qt::AlignCenter, key);
        // Painting is finished before the raw pixels are handed on.
        p.end();
        return PictureFromRender(image.constBits(), image.width(), image.height(), 4, zoom);
    }
    // The size RenderKey gives, without rendering, when `tellSizes` is set.
    std::optional<QSize> KeyPictureSize(const QString& key) override
    {
        // With no size told, the caller has to render to learn it. That is the default here, so
        // the template test can open the same record both ways and compare.
        if (!tellSizes)
            return std::nullopt;
        double zoom = key.mid(18).toDouble();
        if (!(zoom > 0))
            zoom = 1.0;
        // Must stay the same arithmetic as in RenderKey: the template test expects an element laid
        // out from this size to equal one laid out from the rendered picture.
        return QSize(std::max(1, int(std::lround(baseWidth * zoom))), std::max(1, int(std::lround(100 * zoom))));
    }
    // Together with the base width this fixes the true sizes the tests expect: 200 pixels x 0.2 mm
    // are 40 mm, which at 96 dpi are 40 x 96 / 25.4 = 151.18 pixels, cut to 151.
    double VoxelSizeMm() const override { return 0.2; }
    // Zero for whatever view is asked, so the true widths expected below come from the picture's
    // own width and the voxel size.
    double ViewTrueWidth(TrueWidthFrom) const override { return 0.0; }
    int ImplantSectionCount() const override { return sections; }
    double ImplantSectionSpacing() const override { return 1.0; }
    QStringList keys;
    int sections = 10;
    // Changing this between two renders plays a screen whose view has become wider: the same key
    // then yields a picture of another aspect.
    int baseWidth = 200;
    bool tellSizes = false;
};

// Registers the source for the length of a test. It is declared before the frame in the tests that
// use it, so the frame and its elements are destroyed first, while the source is still registered;
// the destructor then takes the pointer back before the source itself goes.
struct SourceScope {
    KeyTextSource source;
    SourceScope() { SetReportPictureSource(&source); }
    ~SourceScope() { SetReportPictureSource(nullptr); }
};

// Reads four bytes in the machine's byte order at a byte offset, without checking the length, so
// the snapshot must reach offset + 4. The tests use 4 for the container kind, 12 for the sort of
// change, 16 for the element's id and 20 for the start of the image record.
std::int32_t SnapshotInt(const CMemFile* file, int offset)
{
    std::int32_t v = 0;
    std::memcpy(&v, file->Data().constData() + offset, 4);
    return v;
}

void Mouse(QWidget* w, QEvent::Type type, QPoint p)
{
    // On release the list of held buttons is empty, as Qt reports it, while press and move still
    // hold the left one. The point is local to the widget and may lie outside it, as it does
    // during a long drag.
    QMouseEvent e(type, QPointF(p), w->mapToGlobal(QPointF(p)), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers at once, so the effect can be checked on the next line without running
    // the event loop.
    QApplication::sendEvent(w, &e);
}

// A drag inside the element: down at `from`, moves by the steps, up.
void Drag(CReportImageWin* image, QPoint from, std::initializer_list<QPoint> steps)
{
    Mouse(image, QEvent::MouseButtonPress, from);
    // Steps add up, each from the point before: from (20, 20) the steps (15, 0) and (15, 10) give
    // moves to (35, 20) and (50, 30). The points stay local to the element, which works because it
    // does not move before the release.
    QPoint at = from;
    for (const QPoint& s : steps) {
        at += s;
        Mouse(image, QEvent::MouseMove, at);
    }
    Mouse(image, QEvent::MouseButtonRelease, at);
}

// Add Image with the dialog's answers set by `work` (on the dialog after its start), then OK.
CReportImageWin* AddImage(CReportFrame& frame, std::function<void(CReportImagePropDlg&)> work = {},
                          ReportPoint at = {200, 200})
{
    // The script answers while it is in scope, and the properties dialog runs inside OnAddImage,
    // so `work` may safely capture the caller's locals by reference. An empty `work` leaves the
    // dialog as it opened.
    vx::test::ScriptedUi ui([&](const vx::ui::Interaction& i) {
        if (auto* dlg = dynamic_cast<CReportImagePropDlg*>(i.window); dlg && work)
            work(*dlg);
        // Whatever else asks something, a message box for instance, is answered with OK too.
        return vx::test::Code(IDOK);
    });
    // The result is null when no element was made, which the callers assert on before they use it.
    return frame.GetShownPageDoc()->OnAddImage(at);
}

bool SamePicture(const ReportPicture& a, const ReportPicture& b)
{
    return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

TEST(ReportImageWin, AddImageShowsTheRenderOfItsKeyAtTrueSizeWithASnapshot)
{
    SourceScope scope;
    auto frame = test::NewReportFrame();
    CReportImageWin* image = AddImage(*frame);
    ASSERT_NE(image, nullptr);
    // Preview panoramic, true size: true width (int)(200 x 0.2 x 96 / 25.4) = 151, rendered at 151 / 200.
    EXPECT_EQ(image->m_props.m_nBaseWidth, 200);
    // The conversion to int cuts the fraction off, and the expectation has to cut in the same way:
    // 151.18 becomes 151.
    EXPECT_EQ(image->m_props.m_nTrueWidth, int(200 * 0.2 * frame->GetLogPixelsX() / 25.4));
    // The key carries the scale with two decimals, so the picture is rendered at the rounded zoom
    // rather than at m_fScale itself. The two "-00001" fields are window and level left at -1.
    EXPECT_EQ(scope.source.keys.back(), vx::Format(u"PPN000-00001-00001%02.2f", double(image->m_props.m_fScale)));
    ASSERT_TRUE(image->m_pPicture);
    EXPECT_TRUE(SamePicture(*image->m_pPicture, scope.source.RenderKey(scope.source.keys.back())));
    EXPECT_EQ(image->m_props.m_nAnchor, 8);
    EXPECT_EQ(image->m_props.m_nRulerPos, 0);
    // The frame takes the width of the rendered picture, which may differ by a pixel or so from
    // the true width because of the rounded zoom in the key.
    EXPECT_EQ(image->Rect().right - image->Rect().left, image->m_pPicture->width);
    const CMemFile* snapshot = frame->UndoStore()->UndoHead();
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(snapshot->GetLength(), std::uint64_t(kImageUndoSnapshotBytes));
    EXPECT_EQ(SnapshotInt(snapshot, 4), kImageContainer);
    // 2 stands here for an added element; a deleted one carries 2 as well, while a drag carries 1.
    EXPECT_EQ(SnapshotInt(snapshot, 12), 2);
    // The record begins at 20 with its own length: 20 + 2148 gives the 2168 bytes of the whole
    // snapshot.
    EXPECT_EQ(SnapshotInt(snapshot, 20), 2148);

    // Cancelled, there is no element.
    vx::test::ScriptedUi ui;
    ui.Answer(IDCANCEL);
    // Counted after the first element was added, so the check compares the page just before and
    // just after the cancelled dialog.
    const std::size_t before = frame->GetShownPageDoc()->Containers().Count();
    EXPECT_EQ(frame->GetShownPageDoc()->OnAddImage({300, 300}), nullptr);
    EXPECT_EQ(frame->GetShownPageDoc()->Containers().Count(), before);
}

// The location typed in Add Image's dialog places the new element, at any zoom, with every other field the dialog
// offers a new element; width and height come from the picture (their edits are closed when adding).
TEST(ReportImageWin, AddImagePlacesTheElementAtTheTypedLocationWithTheChosenFields)
{
    SourceScope scope;
    auto frame = test::NewReportFrame();
    CReportDoc* page = frame->GetShownPageDoc();
    auto edit = [](CReportImagePropDlg& dlg, int id) { return qobject_cast<QLineEdit*>(dlg.GetDlgItemWidget(id)); };
    struct Case {
        int zoomEntry;            // index in the zoom list: 3 is 100 %, 5 is 150 %
        ReportPoint popup;
        QString shownLeft, left, top;
        ReportPoint placed;
    };
    // At 96 dpi an inch is 96 pixels at 100 % and 144 at 150 %. So 3.00 and 4.5 give 288 and 432
    // in the first case, 3 and 1.25 give 432 and 180 in the second. The third types back what two
    // decimals show of (301, 300): 2.09 x 144 = 300.96 and 2.08 x 144 = 299.52 must still land on
    // 301 and 300.
    for (const Case& c : {Case{3, {200, 200}, QStringLiteral("2.08"), QStringLiteral("3.00"), QStringLiteral("4.5"),
                               {288, 432}},
                          Case{5, {300, 300}, QStringLiteral("2.08"), QStringLiteral("3"), QStringLiteral("1.25"),
                               {432, 180}},
                          Case{5, {301, 300}, QStringLiteral("2.09"), QStringLiteral("2.09"), QStringLiteral("2.08"),
                               {301, 300}}}) {
        // The zoom is set before Add Image because both the popup point and the expected place are
        // in pixels at that zoom.
        frame->ZoomCombo()->setCurrentIndex(c.zoomEntry);
        frame->OnZoomSelected();
        QString shownLeft;
        bool sizeOpen = true;
        CReportImageWin* image = AddImage(
            *frame,
            [&](CReportImagePropDlg& dlg) {
                // Read before the edit is overwritten, and kept in a local because the dialog is
                // no longer there when the checks run.
                shownLeft = edit(dlg, 5331)->text();
                sizeOpen = edit(dlg, 5333)->isEnabled() || edit(dlg, 5330)->isEnabled();
                edit(dlg, 5331)->setText(c.left);
                edit(dlg, 5332)->setText(c.top);
                qobject_cast<QComboBox*>(dlg.GetDlgItemWidget(5288))->setCurrentIndex(2);
                // Sends the notification a click on the button would send, so the dialog's own
                // handler for that choice runs.
                dlg.SendMessage(WM_COMMAND, MAKEWPARAM(5293, BN_CLICKED), 0);   // fitted
                dlg.SendMessage(WM_COMMAND, MAKEWPARAM(5301, BN_CLICKED), 0);   // overlays
                edit(dlg, 5289)->setText(QStringLiteral("2000"));
                edit(dlg, 5287)->setText(QStringLiteral("500"));
                qobject_cast<QComboBox*>(dlg.GetDlgItemWidget(5395))->setCurrentIndex(4);
            },
            c.popup);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(shownLeft, c.shownLeft) << "the insertion point in inches of the page at 100 %";
        EXPECT_FALSE(sizeOpen);
        EXPECT_EQ(image->Rect().left, c.placed.x) << c.left.toStdString();
        EXPECT_EQ(image->Rect().top, c.placed.y) << c.top.toStdString();
        // Screen pixels per inch of the page at the current zoom, for example 96 x 150 / 100 =
        // 144.
        const double perInch = page->m_nScreenDpi * frame->GetZoom() / 100.0;
        // The stored inches follow from the pixel the element landed on, not from the typed text:
        // in the third case 301 / 144 = 2.0903 is expected where 2.09 was typed, and the tolerance
        // is far too small to let the two pass for one another.
        EXPECT_NEAR(image->m_dXInch, c.placed.x / perInch, 1e-9);
        EXPECT_NEAR(image->m_dYInch, c.placed.y / perInch, 1e-9);
        EXPECT_EQ(image->m_props.m_nImageKind, 2);
        EXPECT_FALSE(image->m_props.m_bTrueSize);
        EXPECT_TRUE(image->m_props.m_bOverlays);
        EXPECT_EQ(image->m_props.m_nWindow, 2000);
        EXPECT_EQ(image->m_props.m_nLevel, 500);
        EXPECT_EQ(image->m_props.m_nRulerPos, 4);
        EXPECT_GT(image->Rect().right - image->Rect().left, 0);
        // Window 2000 and level 500 fill six characters each, "002000" and "000500", which brings
        // the prefix to the 18 characters after which the zoom stands.
        EXPECT_TRUE(scope.source.keys.back().startsWith(QStringLiteral("PFY000002000000500")))
            << scope.source.keys.back().toStdString();
    }
    frame->ZoomCombo()->setCurrentIndex(3);
    frame->OnZoomSelected();
}

TEST(ReportImageWin, DragsKeepTheirRulesAndSnapshotTheResult)
{
    SourceScope scope;
    auto frame = test::NewReportFrame();
    CReportImageWin* image = AddImage(*frame, [](CReportImagePropDlg& dlg) {
        // In Win32 checking a radio button from code sends no click notification, so the command
        // is sent after it to make the dialog act on the choice.
        dlg.CheckRadioButton(5292, 5293, 5293);   // fitted
        dlg.SendMessage(WM_COMMAND, MAKEWPARAM(5293, BN_CLICKED), 0);
    });
    ASSERT_NE(image, nullptr);
    EXPECT_FALSE(image->m_props.m_bTrueSize);
    // A known frame of 200 x 100, aspect 2 like the source's picture, so the numbers below do not
    // depend on the size the dialog gave.
    image->ApplyRect({100, 100, 300, 200});
    ASSERT_EQ(image->Rect(), (ReportRect{100, 100, 300, 200}));
    CReportUndoStore& undo = *frame->UndoStore();

    // A move of 50 to the right: the snapshot holds the result.
    Drag(image, {100, 50}, {{50, 0}});
    // (100, 50) is the middle of the element, away from the handles at its border, so the drag
    // moves it instead of resizing it.
    EXPECT_EQ(image->Rect(), (ReportRect{150, 100, 350, 200}));
    EXPECT_EQ(SnapshotInt(undo.UndoHead(), 12), 1);
    // The element's left edge lies 2112 bytes into the record. It reads 150, the place after the
    // move, not the 100 before it.
    EXPECT_EQ(SnapshotInt(undo.UndoHead(), 20 + 2112), 150);
    // The top-left corner up by 10: 220 x 110 with the same bottom-right corner.
    Drag(image, {1, 1}, {{0, -10}});
    // The pointer moves only vertically, and the width follows from the aspect: the height grows
    // from 100 to 110, the width becomes 2 x 110 = 220, and with the right edge held at 350 the
    // left one goes to 130.
    EXPECT_EQ(image->Rect(), (ReportRect{130, 90, 350, 200}));
    // Across the opposite edge: refused, the element keeps at least two handles.
    Drag(image, {219, 109}, {{0, -300}});
    EXPECT_EQ(image->Rect(), (ReportRect{130, 90, 350, 200}));

    // Past the right margin the move is refused as a whole; a vertical move still moves and renews the inches.
    CReportDoc* page = frame->GetShownPageDoc();
    const double yInch = image->m_dYInch;
    Drag(image, {100, 50}, {{2000, 10}});
    EXPECT_EQ(image->Rect(), (ReportRect{130, 90, 350, 200}));
    // The 10 pixels downwards would have fitted by themselves, but they are dropped with the step
    // to the right, and the stored inches stay as they were.
    EXPECT_DOUBLE_EQ(image->m_dYInch, yInch);
    Drag(image, {100, 50}, {{0, 10}});
    EXPECT_EQ(image->Rect(), (ReportRect{130, 100, 350, 210}));
    EXPECT_NEAR(image->m_dYInch, yInch + 10.0 / page->m_nScreenDpi, 1e-6);

    // Arrow keys move it and push no snapshot; Delete pushes one of 2168 bytes.
    const std::size_t snapshots = undo.UndoCount();
    QTest::keyClick(image, Qt::Key_Left);
    QTest::keyClick(image, Qt::Key_Down);
    // One pixel for a key press: left from 130 to 129, top from 100 to 101, with the size
    // unchanged.
    EXPECT_EQ(image->Rect(), (ReportRect{129, 101, 349, 211}));
    EXPECT_EQ(undo.UndoCount(), snapshots);
    // The id is taken before Delete, since the element must not be touched through its pointer
    // afterwards.
    const int id = image->Id();
    QTest::keyClick(image, Qt::Key_Delete);
    EXPECT_EQ(page->Containers().Find(kImageContainer, id), nullptr);
    EXPECT_EQ(undo.UndoHead()->GetLength(), std::uint64_t(kImageUndoSnapshotBytes));
    EXPECT_EQ(SnapshotInt(undo.UndoHead(), 12), 2);
    // Though the arrow keys pushed nothing, their result is not lost: the snapshot of the deletion
    // holds the left edge they led to, 129.
    EXPECT_EQ(SnapshotInt(undo.UndoHead(), 20 + 2112), 129);
}

// While the button is down the element stays and the page shows the dotted frame where it is going.
TEST(ReportImageWin, ADraggedElementShowsItsFrameUntilRelease)
{
    SourceScope scope;
    auto frame = test::NewReportFrame();
    CReportImageWin* image = AddImage(*frame);
    ASSERT_NE(image, nullptr);
    image->ApplyRect({100, 100, 300, 200});
    CReportDoc* page = frame->GetShownPageDoc();
    // The press in the middle and the move down by 40 put the frame at top 140 and bottom 240, so
    // its last row of pixels is 239.
    Mouse(image, QEvent::MouseButtonPress, {100, 50});
    Mouse(image, QEvent::MouseMove, {100, 90});
    EXPECT_EQ(image->geometry().top(), 100) << "the element moves at release";
    // The element still ends at row 200, so dark pixels in row 239 come from the frame. It is
    // dotted, hence a threshold of 50 along some 200 pixels instead of a full line.
    EXPECT_GT(test::DarkPixelsInRow(page, 239, 100, 299), 50) << "the frame's bottom edge, below the element";
    Mouse(image, QEvent::MouseButtonRelease, {100, 90});
    EXPECT_EQ(image->Rect(), (ReportRect{100, 140, 300, 240}));
    // Row 239 now belongs to the moved element with its dark picture, so a row of bare page just
    // below it is looked at.
    EXPECT_EQ(test::DarkPixelsInRow(page, 250, 100, 299), 0) << "no frame after the release";
}

// The dotted frame of a drag shows along its whole length while the button is down, over the element's own window and
// its dark picture too: the bottom-right corner pulled in (the frame lies wholly on the element), and a move by less
// than its size.
TEST(ReportImageWin, TheDragFrameShowsOverTheElementItself)
{
    SourceScope scope;
    const struct {
        const char* what;
        QPoint from, to;
        ReportRect frame;
    } cases[] = {
        // Aspect 2: the height follows the pointer, the width the height before each step (two steps).
        {"shrunk by its corner", {198, 98}, {158, 78}, {100, 100, 260, 180}},
        {"moved up and left", {100, 50}, {90, 40}, {90, 90, 290, 190}},
    };
    // A new frame for each case, so that the first drag leaves no trace in the second.
    for (const auto& c : cases) {
        auto frame = test::NewReportFrame();
        CReportImageWin* image = AddImage(*frame);
        ASSERT_NE(image, nullptr);
        image->ApplyRect({100, 100, 300, 200});
        // Selecting the element first puts its handles into the `before` picture too. Otherwise
        // their appearance at the press would count as changed pixels along the edges.
        Mouse(image, QEvent::MouseButtonPress, {100, 50});   // selected, its handles shown
        Mouse(image, QEvent::MouseButtonRelease, {100, 50});
        CReportDoc* page = frame->GetShownPageDoc();
        const QImage before = page->grab().toImage();
        Mouse(image, QEvent::MouseButtonPress, c.from);
        Mouse(image, QEvent::MouseMove, c.to);
        // The second move to the same point lets the width catch up. After the first the height is
        // 80 but the width still comes from the old height of 100; the second makes it 2 x 80 =
        // 160, hence the frame up to 260 and 180.
        Mouse(image, QEvent::MouseMove, c.to);
        // Taken with the button still down, as the frame is gone after the release.
        const QImage during = page->grab().toImage();
        Mouse(image, QEvent::MouseButtonRelease, c.to);
        EXPECT_EQ(image->Rect(), c.frame) << c.what;
        // Each edge of the frame (its corners left out) changed in at least a quarter of its pixels (dotted).
        const ReportRect& f = c.frame;
        // Walks `count` pixels from `from` by `step` and counts those that differ between the two
        // shots, so a dot is found whatever its colour, over the page as well as over the dark
        // picture.
        const auto changedAlong = [&](QPoint from, QPoint step, int count) {
            int changed = 0;
            for (QPoint p = from; count-- > 0; p += step)
                changed += before.pixel(p) != during.pixel(p) ? 1 : 0;
            return changed;
        };
        // Ten pixels are left out at either end of an edge. For the shrunk frame, 160 wide, that
        // leaves 140 pixels of which at least 35 must have changed.
        const int w = f.right - f.left, h = f.bottom - f.top;
        EXPECT_GE(changedAlong({f.left + 10, f.top}, {1, 0}, w - 20), (w - 20) / 4) << c.what << ": top";
        // Right and bottom of a ReportRect lie one past the last pixel, so the drawn edge is at
        // bottom - 1.
        EXPECT_GE(changedAlong({f.left + 10, f.bottom - 1}, {1, 0}, w - 20), (w - 20) / 4) << c.what << ": bottom";
        EXPECT_GE(changedAlong({f.left, f.top + 10}, {0, 1}, h - 20), (h - 20) / 4) << c.what << ": left";
        EXPECT_GE(changedAlong({f.right - 1, f.top + 10}, {0, 1}, h - 20), (h - 20) / 4) << c.what << ": right";
    }
}

TEST(ReportImageWin, ATrueSizeElementResizedAtItsLeftEdgeKeepsItsPictureInPlace)
{
    SourceScope scope;
    auto frame = test::NewReportFrame();
    CReportImageWin* image = AddImage(*frame, [](CReportImagePropDlg& dlg) {
        auto* anchors = qobject_cast<QComboBox*>(dlg.GetDlgItemWidget(5428));
        anchors->setCurrentIndex(9);
    });
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->m_props.m_nAnchor, 9);
    // The clip's left is the place of the element's left edge within the picture, so this
    // difference is where the picture itself begins on the page.
    const int pictureLeft = image->Rect().left - image->m_rcClip.left;
    const int h = image->Rect().bottom - image->Rect().top;
    // Half way down the left edge, so that the side is taken and not a corner. Pulling it out by
    // 20 lowers both the element's left and the clip's left by 20, and their difference stays.
    Drag(image, {1, h / 2}, {{-20, 0}});
    // A negative clip means the element now begins 20 pixels before its picture.
    EXPECT_EQ(image->m_rcClip.left, -20);
    EXPECT_EQ(image->Rect().left - image->m_rcClip.left, pictureLeft);
}

TEST(ReportImageWin, RenderingScalesAndNeverDrawsHandles)
{
    SourceScope scope;
    auto frame = test::NewReportFrame();
    CReportImageWin* image = AddImage(*frame, [](CReportImagePropDlg& dlg) {
        dlg.SendMessage(WM_COMMAND, MAKEWPARAM(5293, BN_CLICKED), 0);
        auto* rulers = qobject_cast<QComboBox*>(dlg.GetDlgItemWidget(5395));
        rulers->setCurrentIndex(5);
    });
    ASSERT_NE(image, nullptr);
    // At scale 2 this becomes (192, 192, 592, 392). The pixels checked below lie on both sides of
    // those edges: 191 and 592 are paper, 192 and 591 are picture.
    image->ApplyRect({96, 96, 296, 196});
    // Without the selection there would be no handles to leave out, and the check of the corner
    // pixel would prove nothing.
    ASSERT_TRUE(image->IsSelected());
    QImage target(800, 600, QImage::Format_RGB32);
    target.fill(Qt::white);
    {
        // The block ends the painter before the target's pixels are read.
        QPainter p(&target);
        ASSERT_TRUE(image->Render(p, 2.0));
    }
    EXPECT_EQ(target.pixel(191, 250), qRgb(255, 255, 255));
    EXPECT_EQ(target.pixel(192, 192), qRgb(0, 0, 160)) << "picture, not a handle, at the corner";
    EXPECT_EQ(target.pixel(591, 391), qRgb(0, 0, 160));
    EXPECT_EQ(target.pixel(592, 391), qRgb(255, 255, 255));

    // On screen the handles show.
    QApplication::processEvents();
    const QImage shot = image->grab().toImage();
    // The same corner that prints blue is white on screen, as a handle lies over it.
    EXPECT_EQ(shot.pixel(3, 3), qRgb(255, 255, 255));
}

TEST(ReportImageWin, RefreshOfAWiderPictureKeepsTheWidthAndLowersTheHeight)
{
    SourceScope scope;
    auto frame = test::NewReportFrame();
    CReportImageWin* image = AddImage(*frame, [](CReportImagePropDlg& dlg) {
        dlg.SendMessage(WM_COMMAND, MAKEWPARAM(5293, BN_CLICKED), 0);
    });
    ASSERT_NE(image, nullptr);
    image->ApplyRect({100, 100, 300, 200});
    scope.source.baseWidth = 300;
    // The picture's aspect goes from 2 to 3. The width stays at 200 and the height becomes 200 / 3
    // = 66.67, cut to 66.
    frame->GetShownPageDoc()->Containers().RefreshContainers();
    EXPECT_EQ(image->Rect().right - image->Rect().left, 200);
    EXPECT_EQ(image->Rect().bottom - image->Rect().top, 66);
    EXPECT_EQ(image->m_props.m_nBaseWidth, 300);
}

TEST(ReportImageWin, TheRangeItemIsOfferedByScreenAndKind)
{
    SourceScope scope;
    auto frame = test::NewReportFrame();
    CReportImageWin* image = AddImage(*frame);
    ASSERT_NE(image, nullptr);
    struct Case {
        int screen, kind;
        UINT text;   // 0: no range item
    };
    // Of these cases screen 2 offers the item for kind 1, and screen 4 for kinds 0 and 2 with a
    // text of its own; kind 3 on either, and screens 1 and 3, get none.
    for (const Case& c : {Case{2, 1, 6044}, Case{2, 0, 0}, Case{2, 3, 0}, Case{4, 0, 6045}, Case{4, 2, 6045},
                          Case{4, 3, 0}, Case{1, 0, 0}, Case{3, 1, 0}}) {
        frame->m_nScreenCode = c.screen;
        // The menu is built from the frame's screen and the element's kind at the moment of the
        // call, so setting the two fields is enough and no new render is needed.
        image->m_props.m_nImageKind = c.kind;
        const auto items = image->MenuItems();
        if (c.text) {
            EXPECT_EQ(items.front(), (std::pair<UINT, UINT>{35149, c.text}));
            // The range item comes first and brings one more entry with it: six in place of the
            // four the menu has otherwise.
            EXPECT_EQ(items.size(), 6u);
        } else {
            EXPECT_EQ(items.front().first, 35038u) << c.screen << " " << c.kind;
            EXPECT_EQ(items.size(), 4u);
        }
    }
}

TEST(ReportImageWin, CopyAndPasteKeepThePictureAndTheInsertMenuAddsOne)
{
    SourceScope scope;
    auto frame = test::NewReportFrame();
    CReportDoc* page = frame->GetShownPageDoc();
    CReportImageWin* image = AddImage(*frame);
    ASSERT_NE(image, nullptr);
    image->OnCopy();
    // The paste command takes its place from the last popup point, which a right click would
    // normally have set.
    page->m_ptPopup = {300, 400};
    page->SendMessage(WM_COMMAND, ID_REPORT_PASTE_CONTAINER, 0);
    const auto images = page->Containers().OfKind(kImageContainer);
    ASSERT_EQ(images.size(), 2u);
    // OfKind lists the elements in the order they were added, so the original is at 0 and the copy
    // at 1.
    auto* copy = dynamic_cast<CReportImageWin*>(images[1]);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->parentWidget(), page);
    EXPECT_TRUE(SamePicture(*copy->m_pPicture, *image->m_pPicture));
    EXPECT_EQ(copy->Rect().right - copy->Rect().left, image->Rect().right - image->Rect().left);
    // Pasting pushes a snapshot of its own, and it names the copy rather than the element that was
    // copied.
    EXPECT_EQ(SnapshotInt(frame->UndoStore()->UndoHead(), 16), copy->Id());
    EXPECT_EQ(SnapshotInt(frame->UndoStore()->UndoHead(), 12), 2);

    // Insert > Image adds one at (200, 200) through the same dialog.
    vx::test::ScriptedUi ui;
    ui.Answer(IDOK);
    frame->SendMessage(WM_COMMAND, ID_REPORT_INSERT_IMAGE, 0);
    ASSERT_EQ(page->Containers().OfKind(kImageContainer).size(), 3u);
    EXPECT_EQ(page->Containers().OfKind(kImageContainer)[2]->Rect().left, 200);
}

TEST(ReportImageWin, TemplatesRebuildEachSourceAndDropWhatCannotBePlaced)
{
    SourceScope scope;
    auto frame = test::NewReportFrame();
    CReportDoc* page = frame->GetShownPageDoc();
    ReportImageProps fitted;
    fitted.m_nImageKind = 3;
    fitted.m_bTrueSize = 0;
    // The saved frame of 400 x 200 is the room the picture has to fit into when the record is
    // opened.
    fitted.m_rcSaved = {100, 100, 500, 300};
    CReportImageWin* a = page->OpenImageContainer(fitted, 1.0f);
    ASSERT_NE(a, nullptr);
    // Fitted: scale min(400 / 200, 200 / 100) = 2, the frame the picture's size.
    EXPECT_FLOAT_EQ(a->m_props.m_fScale, 2.0f);
    EXPECT_EQ(a->Rect().right - a->Rect().left, 400);
    ReportImageProps trueSize = fitted;
    trueSize.m_bTrueSize = 1;
    // A true width of 0 and a negative scale are of no use, so both have to be worked out again
    // from the picture; the expected width below is the one Add Image gives.
    trueSize.m_nTrueWidth = 0;
    trueSize.m_fScale = -5;
    trueSize.m_rcSavedClip = {10, 10, 60, 60};
    CReportImageWin* b = page->OpenImageContainer(trueSize, 1.0f);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->m_props.m_nTrueWidth, int(200 * 0.2 * frame->GetLogPixelsX() / 25.4));
    // The saved clip is taken over unchanged, even though it shows only a part of 50 x 50 of the
    // picture.
    EXPECT_EQ(b->m_rcClip, (ReportRect{10, 10, 60, 60}));

    // A picture file that does not exist: the record is dropped with a null result instead of
    // leaving an empty element.
    ReportImageProps missing;
    missing.m_nSource = 2;
    SetUnits(missing.m_szFileName, QStringLiteral("/nonexistent/picture.bmp"));
    missing.m_rcSaved = {100, 100, 200, 200};
    EXPECT_EQ(page->OpenImageContainer(missing, 1.0f), nullptr);
    ReportImageProps hostile = fitted;
    hostile.m_nImageKind = 40;
    EXPECT_EQ(page->OpenImageContainer(hostile, 1.0f), nullptr);
    // Neither of the two refused records left a container behind on the page.
    EXPECT_EQ(page->Containers().OfKind(kImageContainer).size(), 2u);

    // A source that tells a key's picture size without rendering: one render an element, and the same elements.
    scope.source.baseWidth = 260;
    for (const ReportImageProps& record : {fitted, trueSize}) {
        scope.source.tellSizes = false;
        CReportImageWin* rendered = page->OpenImageContainer(record, 1.0f);
        // Taken after the first element is open, so keys[before - 1] is the last key it was
        // rendered with. The second element may add one key to the log, and it must be that same
        // one.
        const qsizetype before = scope.source.keys.size();
        scope.source.tellSizes = true;
        CReportImageWin* told = page->OpenImageContainer(record, 1.0f);
        ASSERT_TRUE(rendered && told);
        EXPECT_EQ(scope.source.keys.size(), before + 1);
        EXPECT_EQ(scope.source.keys.back(), scope.source.keys[before - 1]);
        EXPECT_EQ(told->m_props.m_nBaseWidth, 260);
        EXPECT_EQ(told->m_props.m_nBaseWidth, rendered->m_props.m_nBaseWidth);
        EXPECT_EQ(told->m_props.m_nTrueWidth, rendered->m_props.m_nTrueWidth);
        EXPECT_FLOAT_EQ(told->m_props.m_fScale, rendered->m_props.m_fScale);
        EXPECT_EQ(told->Rect(), rendered->Rect());
        EXPECT_TRUE(SamePicture(*told->m_pPicture, *rendered->m_pPicture));
        // Refresh Report likewise.
        told->Refresh();
        // A refresh asks for the size and then renders once more, making two renders in all since
        // `before`.
        EXPECT_EQ(scope.source.keys.size(), before + 2);
        EXPECT_TRUE(SamePicture(*told->m_pPicture, *rendered->m_pPicture));
    }
}

} // namespace

namespace {

// A saved template keeps its image elements: opened again, each comes back on its page with its key, place and size.
TEST(ReportImageWin, SavedTemplatesKeepTheirImageElements)
{
    SourceScope scope;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("images.tpl"));
    ReportRect placed;
    QString key;
    {
        auto frame = test::NewReportFrame();
        CReportImageWin* image = AddImage(*frame, {}, {180, 240});
        ASSERT_NE(image, nullptr);
        // The element ends up 30 to the right and 10 down, so the place saved is one a drag
        // produced and not the one it was added at.
        Drag(image, {20, 20}, {{15, 0}, {15, 10}});
        placed = image->Rect();
        // The record's file name field holds the render key for a picture taken from a screen.
        key = GetUnits(image->m_props.m_szFileName);
        const ReportTemplate report = frame->BuildTemplate();
        ASSERT_EQ(report.pages.size(), 1u);
        ASSERT_EQ(report.pages[0].containers.size(), 1u);
        ASSERT_EQ(ContainerKindOf(report.pages[0].containers[0]), kImageContainer);
        ASSERT_TRUE(SaveTemplate(path, report));
    }
    auto frame = test::NewReportFrame();
    frame->m_strTemplatePath = path;
    EXPECT_EQ(frame->LoadTemplate(), kTemplateRead);
    // The page read from the template is looked for at the end of the frame's pages.
    CReportDoc* page = frame->GetPage(frame->GetPageCount() - 1);
    ASSERT_NE(page, nullptr);
    const auto images = page->Containers().OfKind(kImageContainer);
    ASSERT_EQ(images.size(), 1u);
    auto* image = dynamic_cast<CReportImageWin*>(images.front());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(GetUnits(image->m_props.m_szFileName), key);
    EXPECT_EQ(image->Rect().left, placed.left);
    EXPECT_EQ(image->Rect().top, placed.top);
    EXPECT_EQ(image->Rect().right, placed.right);
    EXPECT_EQ(image->Rect().bottom, placed.bottom);
    ASSERT_TRUE(image->m_pPicture);
}

// An Implant screen that shows sections -2 to 3, 0.5 mm apart.
class ShownRangeSource final : public IReportPictureSource {
public:
    // The key is ignored, as the test reads the proposed range from the dialog and has no use for
    // the picture.
    ReportPicture RenderKey(const QString&) override
    {
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::gray);
        return PictureFromRender(image.constBits(), image.width(), image.height(), 4, 1.0);
    }
    double VoxelSizeMm() const override { return 0.2; }
    double ViewTrueWidth(TrueWidthFrom) const override { return 0.0; }
    int ImplantSectionCount() const override { return 10; }
    double ImplantSectionSpacing() const override { return 0.5; }
    ImplantReportContext ImplantContext() const override
    {
        ImplantReportContext c;
        // In millimetres the range is relative section times spacing: -2 x 0.5 = -1.0 and 3 x 0.5
        // = 1.5, the two values the dialog must propose.
        c.spacingMm = 0.5;
        c.firstRelative = -2;
        c.lastRelative = 3;
        return c;
    }
};

// A new page of an Implant report takes the range the screen shows: "Images in Range" proposes it in millimetres.
TEST(ReportImageWin, ANewImplantPageProposesTheScreensShownRange)
{
    ShownRangeSource source;
    SetReportPictureSource(&source);
    auto frame = std::make_unique<CReportFrame>();
    ASSERT_TRUE(frame->LoadFrame(IDR_REPORT_MENU, WS_OVERLAPPEDWINDOW));
    // The screen code has to be set before the report is created, because a page takes its range
    // from the screen when it is made. That is why the frame is put together here step by step.
    frame->m_nScreenCode = kReportImplant;
    frame->resize(1200, 900);
    frame->show();
    QApplication::processEvents();
    frame->OnCreateNewReport();
    QString start, end;
    vx::test::ScriptedUi ui([&](const vx::ui::Interaction& in) {
        auto* dlg = dynamic_cast<CReportImagePropDlg*>(in.window);
        if (!dlg)
            return vx::test::Code(IDCANCEL);
        // The range button is clicked before the edits are read, as it is the choice of a range
        // that the proposal belongs to.
        if (auto* range = qobject_cast<QAbstractButton*>(dlg->GetDlgItemWidget(imgdlg::kRange)))
            QTest::mouseClick(range, Qt::LeftButton);
        start = qobject_cast<QLineEdit*>(dlg->GetDlgItemWidget(imgdlg::kRangeStart))->text();
        end = qobject_cast<QLineEdit*>(dlg->GetDlgItemWidget(imgdlg::kRangeEnd))->text();
        return vx::test::Code(IDCANCEL);
    });
    ASSERT_TRUE(test::ChooseMenuCommand(*frame, ID_REPORT_INSERT_IMAGE));
    EXPECT_EQ(start.trimmed(), QStringLiteral("-1.0"));
    EXPECT_EQ(end.trimmed(), QStringLiteral("1.5"));
    // The frame goes first, so that nothing of it is left when the source is unregistered.
    frame.reset();
    SetReportPictureSource(nullptr);
}

// Bring to Front and Send to Back stack the windows on the page as the page prints and saves them.
TEST(ReportImageWin, BringToFrontAndSendToBackStackThePageAsItPrints)
{
    SourceScope scope;
    auto frame = test::NewReportFrame();
    CReportImageWin* a = AddImage(*frame, {}, {100, 100});
    CReportImageWin* b = AddImage(*frame, {}, {150, 150});
    ASSERT_TRUE(a && b);
    CReportDoc* page = frame->GetShownPageDoc();
    // A element is about 151 x 75 at true size, so the first reaches to about (251, 175) and the
    // second begins at (150, 150): this point lies in both.
    const QPoint both(170, 170);
    ASSERT_EQ(page->childAt(both), b);
    // Five pixels into the first element is (105, 105) on the page, clear of the second, so the
    // click reaches and selects the lower one.
    QTest::mouseClick(a, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(test::ClickToolbarButton(*frame, ID_REPORT_BRING_TO_FRONT));
    // The back of the stacking order is the topmost element, and childAt must name the same one:
    // the order used for output and the order of the windows have to agree.
    EXPECT_EQ(page->Containers().StackingOrder().back(), a);
    EXPECT_EQ(page->childAt(both), a);
    ASSERT_TRUE(test::ClickToolbarButton(*frame, ID_REPORT_SEND_TO_BACK));
    EXPECT_EQ(page->Containers().StackingOrder().front(), a);
    EXPECT_EQ(page->childAt(both), b);
}

// Refresh Report fetches the picture of every image element from the screens again.
TEST(ReportImageWin, RefreshReportFetchesTheElementsPicturesAgain)
{
    SourceScope scope;
    auto frame = test::NewReportFrame();
    CReportImageWin* image = AddImage(*frame);
    ASSERT_NE(image, nullptr);
    const qsizetype before = scope.source.keys.size();
    scope.source.baseWidth = 260;   // the screen's view grew
    ASSERT_TRUE(test::ClickToolbarButton(*frame, ID_REPORT_REFRESH));
    EXPECT_GT(scope.source.keys.size(), before);
    EXPECT_EQ(image->m_props.m_nBaseWidth, 260);
}

// An element whose section the Implant screen no longer shows has no picture: it prints black as it shows, and the
// rest of the report is put out.
TEST(ReportImageWin, AnElementWithoutAPictureDoesNotStopTheOutput)
{
    SourceScope scope;
    vx::test::ScriptedUi ui;
    ui.SetDefault(IDOK);
    auto frame = test::NewReportFrame();
    frame->m_nScreenCode = kReportImplant;
    // The layout now has three sections, so the tenth cannot be rendered.
    scope.source.sections = 3;
    ReportImageProps record;
    record.m_nSource = 1;
    record.m_nImageKind = 11;   // section 10 of a layout of ten
    record.m_rcSaved = {96, 96, 192, 192};
    CReportDoc* page = frame->GetShownPageDoc();
    CReportImageWin* image = page->OpenImageContainer(record, 1.0f);
    ASSERT_NE(image, nullptr);
    // The element is made all the same. Both a missing picture and an empty one count as no
    // picture.
    EXPECT_TRUE(!image->m_pPicture || image->m_pPicture->Empty());
    EXPECT_EQ(ui.Last().text, QStringLiteral("Image not Available"));
    // A second element, so the page has something else to put out besides the one without a
    // picture.
    ASSERT_NE(test::AddTextAt(*frame, {300, 300}), nullptr);
    ui.Clear();

    QTemporaryDir dir;
    vx::test::ScriptedUi exporting([&](const vx::ui::Interaction& in) {
        if (auto* d = dynamic_cast<CReportImageSaveDlg*>(static_cast<CDialog*>(in.window))) {
            qobject_cast<QLineEdit*>(d->GetDlgItemWidget(CReportImageSaveDlg::IDC_FILE_NAME))->setText("page");
            QTest::keyClick(d->GetDlgItemWidget(CReportImageSaveDlg::IDC_RESOLUTION), Qt::Key_Home);   // 120 dpi
            d->m_strFolder = dir.path();
            return vx::test::Code(IDOK);
        }
        if (in.kind == vx::ui::Interaction::Kind::SaveFile) {
            vx::ui::Answer a = vx::test::Code(IDOK);
            a.path = dir.filePath("report.pdf");
            return a;
        }
        // A message or question during the output would end up here and fail the test: the missing
        // picture must not interrupt the export.
        ADD_FAILURE() << in.text.toStdString();
        return vx::test::Code(IDOK);
    });
    ASSERT_TRUE(test::ChooseMenuCommand(*frame, ID_REPORT_EXPORT_PDF));
    EXPECT_TRUE(QFile::exists(dir.filePath("report.pdf")));
    ASSERT_TRUE(test::ChooseMenuCommand(*frame, ID_REPORT_EXPORT_IMAGE));
    const QImage written(dir.filePath("page.jpg"));
    ASSERT_FALSE(written.isNull());
    // Pixels of the file per page pixel at 96 dpi on a page 8.5 inches wide. At 120 dpi the file
    // is 1020 wide, so s = 1020 / 816 = 1.25.
    const double s = written.width() / (8.5 * 96);
    // (144, 144) is the middle of the element's frame from 96 to 192. The limit of 40 instead of 0
    // leaves room for what JPEG compression does to black.
    EXPECT_LT(qGray(written.pixel(int(144 * s), int(144 * s))), 40) << "the element prints black";
}

// Properties with a file that cannot be read says why and leaves the element as it was: its picture, its source and
// its key, so a saved template brings it back.
TEST(ReportImageWin, PropertiesWithAnUnreadableFileKeepTheElement)
{
    SourceScope scope;
    auto frame = test::NewReportFrame();
    CReportImageWin* image = AddImage(*frame, {}, {180, 240});
    ASSERT_NE(image, nullptr);
    // Copies of the record and the pixels, not references, so that a change made in place would be
    // noticed.
    const ReportImageProps before = image->m_props;
    const ReportRect rect = image->Rect();
    const std::vector<std::uint8_t> pixels = image->m_pPicture->pixels;
    QTemporaryDir folder;
    const QString bad = folder.filePath(QStringLiteral("not a picture.bmp"));
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The name and the first two bytes, "BM", are those of a bitmap, so the file can be told from
    // one only by reading further.
    file.write("BM this is plain text and by no means a bitmap");
    file.close();

    QStringList messages;
    bool worked = false;
    vx::test::ScriptedUi ui([&](const vx::ui::Interaction& in) {
        using Kind = vx::ui::Interaction::Kind;
        // Browse opens the file dialog from within the properties dialog, so this script is
        // entered again while its last part is still running.
        if (in.kind == Kind::OpenFile) {
            vx::ui::Answer chosen = vx::test::Code(IDOK);
            chosen.path = bad;
            return chosen;
        }
        if (in.kind == Kind::MessageBox) {
            messages << in.text;
            return vx::test::Code(IDOK);
        }
        auto* dlg = dynamic_cast<CReportImagePropDlg*>(in.window);
        if (!dlg)
            return vx::test::Code(IDCANCEL);
        // The picture list's file entry by the arrow keys, then Browse, then OK.
        auto* list = qobject_cast<QComboBox*>(dlg->GetDlgItemWidget(imgdlg::kPictureList));
        const int fileEntry = FileKindIndex(frame->m_nScreenCode, 0);
        // The limit of 20 key presses ends the loop if the list never reaches the file entry;
        // `worked` then reports it.
        for (int k = 0; list && list->currentIndex() < fileEntry && k < 20; ++k)
            QTest::keyClick(list, Qt::Key_Down);
        auto* browse = qobject_cast<QAbstractButton*>(dlg->GetDlgItemWidget(imgdlg::kBrowse));
        if (browse && browse->isEnabled())
            QTest::mouseClick(browse, Qt::LeftButton);
        worked = list && list->currentIndex() == fileEntry && browse && browse->isEnabled();
        return vx::test::Code(IDOK);
    });
    QTest::mouseDClick(image, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(worked) << "the file entry and Browse";
    // Comparing the whole list shows that the user is told once, and nothing else.
    EXPECT_EQ(messages, QStringList{QStringLiteral("Error Reading Image File")});
    EXPECT_EQ(image->m_props.m_nSource, before.m_nSource);
    EXPECT_EQ(image->m_props.m_nImageKind, before.m_nImageKind);
    EXPECT_EQ(GetUnits(image->m_props.m_szFileName), GetUnits(before.m_szFileName));
    EXPECT_EQ(image->Rect(), rect);
    ASSERT_TRUE(image->m_pPicture);
    EXPECT_TRUE(image->m_pPicture->pixels == pixels);
    // Its saved record opens again.
    const ReportTemplate report = frame->BuildTemplate();
    ASSERT_EQ(report.pages.size(), 1u);
    ASSERT_EQ(report.pages[0].containers.size(), 1u);
    const auto* saved = std::get_if<ReportImageProps>(&report.pages[0].containers[0]);
    ASSERT_NE(saved, nullptr);
    // Opening the record yields an element again, so what is saved still describes the old picture
    // and not the file that failed.
    EXPECT_NE(frame->GetShownPageDoc()->OpenImageContainer(*saved, 1.0f), nullptr);
}

} // namespace

namespace {

// The element's Sketch Settings command opens the dialog over its strokes: the pen chosen there draws the next
// strokes and "Last" removes the last one; Cancel changes nothing.
TEST(ReportImageWin, SketchSettingsSetThePenAndRemoveStrokes)
{
    SourceScope scope;
    auto frame = test::NewReportFrame();
    CReportImageWin* image = AddImage(*frame);
    ASSERT_NE(image, nullptr);
    for (int i = 0; i < 2; ++i) {
        image->m_Sketches.Begin({10 + i, 10});
        image->m_Sketches.Extend({40, 30 + i});
        image->m_Sketches.End();
    }
    ASSERT_EQ(image->m_Sketches.Strokes().size(), 2u);
    // The script reads this through a reference, so changing it later changes the answer to the
    // next dialog.
    int code = IDOK;
    vx::test::ScriptedUi ui([&](const vx::ui::Interaction& in) {
        vx::ui::Answer a;
        a.code = code;
        if (auto* dlg = dynamic_cast<CReportSketchSettingsDlg*>(in.window)) {
            auto* sizes = qobject_cast<QComboBox*>(dlg->GetDlgItemWidget(5388));
            sizes->setCurrentIndex(4);
            // Qt emits activated when the user picks an entry, not when the index is set from
            // code, so the test emits it itself. Entry 4 is the pen of width 5.
            emit sizes->activated(4);
            qobject_cast<QAbstractButton*>(dlg->GetDlgItemWidget(5386))->click();   // remove the last stroke
        }
        return a;
    });
    image->OnSketchSettings();
    EXPECT_EQ(image->m_Sketches.Strokes().size(), 1u);
    EXPECT_EQ(image->m_Sketches.Current().width, 5);
    // The script again removes a stroke in the dialog, but this time it is cancelled: one stroke
    // must remain where OK would have left none.
    code = IDCANCEL;
    image->OnSketchSettings();
    EXPECT_EQ(image->m_Sketches.Strokes().size(), 1u);
    EXPECT_EQ(image->m_Sketches.Current().width, 5);
}

} // namespace
