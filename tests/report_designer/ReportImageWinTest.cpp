// Image elements on a page of the report frame, as a user works them: Add Image through its properties dialog, the
// picture the screens render for its key, drags with their aspect rules and refusals, the arrow and Delete keys and
// their snapshots, the menu, rendering for print, templates and the properties dialog's OK.
#include "platform/Format.h"
#include "report/designer/ReportDoc.h"
#include "report/designer/ReportFrame.h"
#include "report/designer/ReportIds.h"
#include "report/designer/ReportImagePropDlg.h"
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
    ReportPicture RenderKey(const QString& key) override
    {
        keys << key;
        double zoom = key.mid(18).toDouble();
        if (!(zoom > 0))
            zoom = 1.0;
        QImage image(std::max(1, int(std::lround(baseWidth * zoom))), std::max(1, int(std::lround(100 * zoom))),
                     QImage::Format_RGB32);
        image.fill(QColor(0, 0, 160));
        QPainter p(&image);
        p.setPen(Qt::yellow);
        p.drawText(image.rect(), Qt::AlignCenter, key);
        p.end();
        return PictureFromRender(image.constBits(), image.width(), image.height(), 4, zoom);
    }
    // The size RenderKey gives, without rendering, when `tellSizes` is set.
    std::optional<QSize> KeyPictureSize(const QString& key) override
    {
        if (!tellSizes)
            return std::nullopt;
        double zoom = key.mid(18).toDouble();
        if (!(zoom > 0))
            zoom = 1.0;
        return QSize(std::max(1, int(std::lround(baseWidth * zoom))), std::max(1, int(std::lround(100 * zoom))));
    }
    double VoxelSizeMm() const override { return 0.2; }
    double ViewTrueWidth(TrueWidthFrom) const override { return 0.0; }
    int ImplantSectionCount() const override { return 10; }
    double ImplantSectionSpacing() const override { return 1.0; }
    QStringList keys;
    int baseWidth = 200;
    bool tellSizes = false;
};

struct SourceScope {
    KeyTextSource source;
    SourceScope() { SetReportPictureSource(&source); }
    ~SourceScope() { SetReportPictureSource(nullptr); }
};

std::int32_t SnapshotInt(const CMemFile* file, int offset)
{
    std::int32_t v = 0;
    std::memcpy(&v, file->Data().constData() + offset, 4);
    return v;
}

void Mouse(QWidget* w, QEvent::Type type, QPoint p)
{
    QMouseEvent e(type, QPointF(p), w->mapToGlobal(QPointF(p)), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A drag inside the element: down at `from`, moves by the steps, up.
void Drag(CReportImageWin* image, QPoint from, std::initializer_list<QPoint> steps)
{
    Mouse(image, QEvent::MouseButtonPress, from);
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
    vx::test::ScriptedUi ui([&](const vx::ui::Interaction& i) {
        if (auto* dlg = dynamic_cast<CReportImagePropDlg*>(i.window); dlg && work)
            work(*dlg);
        return vx::test::Code(IDOK);
    });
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
    EXPECT_EQ(image->m_props.m_nTrueWidth, int(200 * 0.2 * frame->GetLogPixelsX() / 25.4));
    EXPECT_EQ(scope.source.keys.back(), vx::Format(u"PPN000-00001-00001%02.2f", double(image->m_props.m_fScale)));
    ASSERT_TRUE(image->m_pPicture);
    EXPECT_TRUE(SamePicture(*image->m_pPicture, scope.source.RenderKey(scope.source.keys.back())));
    EXPECT_EQ(image->m_props.m_nAnchor, 8);
    EXPECT_EQ(image->m_props.m_nRulerPos, 0);
    EXPECT_EQ(image->Rect().right - image->Rect().left, image->m_pPicture->width);
    const CMemFile* snapshot = frame->UndoStore()->UndoHead();
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(snapshot->GetLength(), std::uint64_t(kImageUndoSnapshotBytes));
    EXPECT_EQ(SnapshotInt(snapshot, 4), kImageContainer);
    EXPECT_EQ(SnapshotInt(snapshot, 12), 2);
    EXPECT_EQ(SnapshotInt(snapshot, 20), 2148);

    // Cancelled, there is no element.
    vx::test::ScriptedUi ui;
    ui.Answer(IDCANCEL);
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
    for (const Case& c : {Case{3, {200, 200}, QStringLiteral("2.08"), QStringLiteral("3.00"), QStringLiteral("4.5"),
                               {288, 432}},
                          Case{5, {300, 300}, QStringLiteral("2.08"), QStringLiteral("3"), QStringLiteral("1.25"),
                               {432, 180}},
                          Case{5, {301, 300}, QStringLiteral("2.09"), QStringLiteral("2.09"), QStringLiteral("2.08"),
                               {301, 300}}}) {
        frame->ZoomCombo()->setCurrentIndex(c.zoomEntry);
        frame->OnZoomSelected();
        QString shownLeft;
        bool sizeOpen = true;
        CReportImageWin* image = AddImage(
            *frame,
            [&](CReportImagePropDlg& dlg) {
                shownLeft = edit(dlg, 5331)->text();
                sizeOpen = edit(dlg, 5333)->isEnabled() || edit(dlg, 5330)->isEnabled();
                edit(dlg, 5331)->setText(c.left);
                edit(dlg, 5332)->setText(c.top);
                qobject_cast<QComboBox*>(dlg.GetDlgItemWidget(5288))->setCurrentIndex(2);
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
        const double perInch = page->m_nScreenDpi * frame->GetZoom() / 100.0;
        EXPECT_NEAR(image->m_dXInch, c.placed.x / perInch, 1e-9);
        EXPECT_NEAR(image->m_dYInch, c.placed.y / perInch, 1e-9);
        EXPECT_EQ(image->m_props.m_nImageKind, 2);
        EXPECT_FALSE(image->m_props.m_bTrueSize);
        EXPECT_TRUE(image->m_props.m_bOverlays);
        EXPECT_EQ(image->m_props.m_nWindow, 2000);
        EXPECT_EQ(image->m_props.m_nLevel, 500);
        EXPECT_EQ(image->m_props.m_nRulerPos, 4);
        EXPECT_GT(image->Rect().right - image->Rect().left, 0);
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
        dlg.CheckRadioButton(5292, 5293, 5293);   // fitted
        dlg.SendMessage(WM_COMMAND, MAKEWPARAM(5293, BN_CLICKED), 0);
    });
    ASSERT_NE(image, nullptr);
    EXPECT_FALSE(image->m_props.m_bTrueSize);
    image->ApplyRect({100, 100, 300, 200});
    ASSERT_EQ(image->Rect(), (ReportRect{100, 100, 300, 200}));
    CReportUndoStore& undo = *frame->UndoStore();

    // A move of 50 to the right: the snapshot holds the result.
    Drag(image, {100, 50}, {{50, 0}});
    EXPECT_EQ(image->Rect(), (ReportRect{150, 100, 350, 200}));
    EXPECT_EQ(SnapshotInt(undo.UndoHead(), 12), 1);
    EXPECT_EQ(SnapshotInt(undo.UndoHead(), 20 + 2112), 150);
    // The top-left corner up by 10: 220 x 110 with the same bottom-right corner.
    Drag(image, {1, 1}, {{0, -10}});
    EXPECT_EQ(image->Rect(), (ReportRect{130, 90, 350, 200}));
    // Across the opposite edge: refused, the element keeps at least two handles.
    Drag(image, {219, 109}, {{0, -300}});
    EXPECT_EQ(image->Rect(), (ReportRect{130, 90, 350, 200}));

    // Past the right margin the move is refused as a whole; a vertical move still moves and renews the inches.
    CReportDoc* page = frame->GetShownPageDoc();
    const double yInch = image->m_dYInch;
    Drag(image, {100, 50}, {{2000, 10}});
    EXPECT_EQ(image->Rect(), (ReportRect{130, 90, 350, 200}));
    EXPECT_DOUBLE_EQ(image->m_dYInch, yInch);
    Drag(image, {100, 50}, {{0, 10}});
    EXPECT_EQ(image->Rect(), (ReportRect{130, 100, 350, 210}));
    EXPECT_NEAR(image->m_dYInch, yInch + 10.0 / page->m_nScreenDpi, 1e-6);

    // Arrow keys move it and push no snapshot; Delete pushes one of 2168 bytes.
    const std::size_t snapshots = undo.UndoCount();
    QTest::keyClick(image, Qt::Key_Left);
    QTest::keyClick(image, Qt::Key_Down);
    EXPECT_EQ(image->Rect(), (ReportRect{129, 101, 349, 211}));
    EXPECT_EQ(undo.UndoCount(), snapshots);
    const int id = image->Id();
    QTest::keyClick(image, Qt::Key_Delete);
    EXPECT_EQ(page->Containers().Find(kImageContainer, id), nullptr);
    EXPECT_EQ(undo.UndoHead()->GetLength(), std::uint64_t(kImageUndoSnapshotBytes));
    EXPECT_EQ(SnapshotInt(undo.UndoHead(), 12), 2);
    EXPECT_EQ(SnapshotInt(undo.UndoHead(), 20 + 2112), 129);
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
    const int pictureLeft = image->Rect().left - image->m_rcClip.left;
    const int h = image->Rect().bottom - image->Rect().top;
    Drag(image, {1, h / 2}, {{-20, 0}});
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
    image->ApplyRect({96, 96, 296, 196});
    ASSERT_TRUE(image->IsSelected());
    QImage target(800, 600, QImage::Format_RGB32);
    target.fill(Qt::white);
    {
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
    for (const Case& c : {Case{2, 1, 6044}, Case{2, 0, 0}, Case{2, 3, 0}, Case{4, 0, 6045}, Case{4, 2, 6045},
                          Case{4, 3, 0}, Case{1, 0, 0}, Case{3, 1, 0}}) {
        frame->m_nScreenCode = c.screen;
        image->m_props.m_nImageKind = c.kind;
        const auto items = image->MenuItems();
        if (c.text) {
            EXPECT_EQ(items.front(), (std::pair<UINT, UINT>{35149, c.text}));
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
    page->m_ptPopup = {300, 400};
    page->SendMessage(WM_COMMAND, ID_REPORT_PASTE_CONTAINER, 0);
    const auto images = page->Containers().OfKind(kImageContainer);
    ASSERT_EQ(images.size(), 2u);
    auto* copy = dynamic_cast<CReportImageWin*>(images[1]);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->parentWidget(), page);
    EXPECT_TRUE(SamePicture(*copy->m_pPicture, *image->m_pPicture));
    EXPECT_EQ(copy->Rect().right - copy->Rect().left, image->Rect().right - image->Rect().left);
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
    fitted.m_rcSaved = {100, 100, 500, 300};
    CReportImageWin* a = page->OpenImageContainer(fitted, 1.0f);
    ASSERT_NE(a, nullptr);
    // Fitted: scale min(400 / 200, 200 / 100) = 2, the frame the picture's size.
    EXPECT_FLOAT_EQ(a->m_props.m_fScale, 2.0f);
    EXPECT_EQ(a->Rect().right - a->Rect().left, 400);
    ReportImageProps trueSize = fitted;
    trueSize.m_bTrueSize = 1;
    trueSize.m_nTrueWidth = 0;
    trueSize.m_fScale = -5;
    trueSize.m_rcSavedClip = {10, 10, 60, 60};
    CReportImageWin* b = page->OpenImageContainer(trueSize, 1.0f);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->m_props.m_nTrueWidth, int(200 * 0.2 * frame->GetLogPixelsX() / 25.4));
    EXPECT_EQ(b->m_rcClip, (ReportRect{10, 10, 60, 60}));

    ReportImageProps missing;
    missing.m_nSource = 2;
    SetUnits(missing.m_szFileName, QStringLiteral("/nonexistent/picture.bmp"));
    missing.m_rcSaved = {100, 100, 200, 200};
    EXPECT_EQ(page->OpenImageContainer(missing, 1.0f), nullptr);
    ReportImageProps hostile = fitted;
    hostile.m_nImageKind = 40;
    EXPECT_EQ(page->OpenImageContainer(hostile, 1.0f), nullptr);
    EXPECT_EQ(page->Containers().OfKind(kImageContainer).size(), 2u);

    // A source that tells a key's picture size without rendering: one render an element, and the same elements.
    scope.source.baseWidth = 260;
    for (const ReportImageProps& record : {fitted, trueSize}) {
        scope.source.tellSizes = false;
        CReportImageWin* rendered = page->OpenImageContainer(record, 1.0f);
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
        Drag(image, {20, 20}, {{15, 0}, {15, 10}});
        placed = image->Rect();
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
    int code = IDOK;
    vx::test::ScriptedUi ui([&](const vx::ui::Interaction& in) {
        vx::ui::Answer a;
        a.code = code;
        if (auto* dlg = dynamic_cast<CReportSketchSettingsDlg*>(in.window)) {
            auto* sizes = qobject_cast<QComboBox*>(dlg->GetDlgItemWidget(5388));
            sizes->setCurrentIndex(4);
            emit sizes->activated(4);
            qobject_cast<QAbstractButton*>(dlg->GetDlgItemWidget(5386))->click();   // remove the last stroke
        }
        return a;
    });
    image->OnSketchSettings();
    EXPECT_EQ(image->m_Sketches.Strokes().size(), 1u);
    EXPECT_EQ(image->m_Sketches.Current().width, 5);
    code = IDCANCEL;
    image->OnSketchSettings();
    EXPECT_EQ(image->m_Sketches.Strokes().size(), 1u);
    EXPECT_EQ(image->m_Sketches.Current().width, 5);
}

} // namespace
