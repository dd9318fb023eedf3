// The report frame and its pages under the offscreen platform: the combos, adding, inserting, deleting and
// switching pages, the zoom entries, the page's clicks, keys and wheel, and the undo store's end with the frame.
#include "report/designer/ReportFrame.h"
#include "report/designer/ReportIds.h"
#include "resources/StringTable.h"
#include "resources/Toolbars.h"
#include "tests/report/ReportPageTestSupport.h"
#include "tests/support/ScriptedUi.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <memory>

namespace {

using namespace vx::report;
using vx::report::test::AddTest;

// A null combo gives an empty list: the loop condition tests the pointer before each count, so a
// frame whose page combo is gone can still be asked.
QStringList Entries(QComboBox* combo)
{
    QStringList list;
    for (int i = 0; combo && i < combo->count(); ++i)
        list << combo->itemText(i);
    return list;
}

// Pending events run between the resize and the new report, so that page 1 is placed from the
// settled client size. A failed LoadFrame is only recorded; the function goes on and still returns
// the frame.
std::unique_ptr<CReportFrame> NewFrame(int w = 1000, int h = 800)
{
    auto frame = std::make_unique<CReportFrame>();
    EXPECT_TRUE(frame->LoadFrame(IDR_REPORT_MENU, WS_OVERLAPPEDWINDOW));
    frame->resize(w, h);
    QApplication::processEvents();
    frame->OnCreateNewReport();
    return frame;
}

// The key goes straight to the page shown at the time of the call, not to the frame. Repeated
// calls therefore follow a page switch, and a page must be shown.
void Key(CReportFrame& frame, Qt::Key key)
{
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(frame.GetShownPageDoc(), &e);
}

TEST(ReportFrame, CombosAndTheFiftyOnePageRule)
{
    vx::test::ScriptedUi ui;
    auto frame = NewFrame();
    EXPECT_EQ(Entries(frame->ZoomCombo()), (QStringList{"40%", "60%", "80%", "100%", "120%", "150%", "200%", "250%",
                                                       "500%", "Full Page", "Full Width"}));
    EXPECT_EQ(frame->ZoomCombo()->currentText(), "100%");
    EXPECT_EQ(Entries(frame->PageCombo()), QStringList{"Page 1"});
    ASSERT_EQ(frame->GetPageCount(), 1);
    // The template scale is relative to 96 dpi: 1.0 at 96, 1.25 at 120.
    EXPECT_FLOAT_EQ(ReportTemplateScale, frame->GetLogPixelsX() / 96.0f);
    // The page: Letter at the screen's dpi, centred.
    CReportDoc* page = frame->GetPage(0);
    // The cast drops the fraction as the page does; at 96 dpi 8.5 inches are 816 pixels.
    EXPECT_EQ(page->width(), static_cast<int>(8.5f * frame->GetLogPixelsX()));
    EXPECT_EQ(page->x(), CentredPageX(frame->GetMDIClientSize().width(), page->GetPageWidthPixels()));

    // From the one page of a new report, fifty adds reach the limit, and the zero message count
    // below shows that none of them warned.
    while (frame->GetPageCount() < 51)
        frame->OnAddPage();
    EXPECT_EQ(ui.Count(), 0u);
    EXPECT_EQ(frame->PageCombo()->count(), 51);
    // The answer is queued before the call because the warning is raised, and must be answered,
    // inside OnAddPage.
    ui.Answer(IDOK);
    frame->OnAddPage();
    EXPECT_EQ(frame->GetPageCount(), 51);
    ASSERT_EQ(ui.Count(), 1u);
    EXPECT_EQ(ui.Last().text, vx::res::LoadString(IDS_CANNOT_ADD_PAGE));
    EXPECT_EQ(ui.Last().caption, vx::res::LoadString(IDS_REPORT_WARNING_CAPTION));
}

TEST(ReportFrame, InsertDeleteAndSwitchPages)
{
    vx::test::ScriptedUi ui;
    auto frame = NewFrame();
    frame->OnAddPage();
    frame->OnAddPage();   // pages 1, 2, 3; page 3 shown
    // The pointer identifies the page while its index changes: 2 at first, 3 after the insertion
    // before it, 2 again after a deletion. The loop that deletes the remaining pages ends its use.
    CReportDoc* third = frame->GetPage(2);
    frame->SelectPage(1, 0);
    EXPECT_EQ(frame->GetShownPage(), 1);
    frame->OnAddPage();   // after page 2
    EXPECT_EQ(frame->GetShownPage(), 2);
    EXPECT_NE(frame->GetPage(2), third);
    EXPECT_EQ(frame->GetPage(3), third);
    EXPECT_EQ(third->GetPageIndex(), 3);
    EXPECT_EQ(Entries(frame->PageCombo()), (QStringList{"Page 1", "Page 2", "Page 3", "Page 4"}));
    EXPECT_EQ(frame->PageCombo()->currentIndex(), 2);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(frame->GetPage(i)->isVisible(), i == 2);

    // Left and Right stop at the ends.
    Key(*frame, Qt::Key_Right);
    Key(*frame, Qt::Key_Right);
    Key(*frame, Qt::Key_Right);
    EXPECT_EQ(frame->GetShownPage(), 3);
    // Three presses go from index 3 to 0; the other two must leave the page at 0.
    for (int i = 0; i < 5; ++i)
        Key(*frame, Qt::Key_Left);
    EXPECT_EQ(frame->GetShownPage(), 0);
    EXPECT_EQ(frame->PageCombo()->currentIndex(), 0);

    // Delete Page asks; No keeps the page, Yes deletes it and renumbers.
    frame->SelectPage(1, 0);
    ui.Answer(IDNO);
    frame->GetShownPageDoc()->SendMessage(WM_COMMAND, ID_REPORT_DELETE_PAGE, 0);
    EXPECT_EQ(frame->GetPageCount(), 4);
    EXPECT_EQ(ui.Last().text, vx::res::LoadString(IDS_DELETE_PAGE_QUESTION));
    ui.Answer(IDYES);
    frame->GetShownPageDoc()->SendMessage(WM_COMMAND, ID_REPORT_DELETE_PAGE, 0);
    EXPECT_EQ(frame->GetPageCount(), 3);
    // With index 1 deleted, the page before it is shown.
    EXPECT_EQ(frame->GetShownPage(), 0);
    EXPECT_EQ(third->GetPageIndex(), 2);
    EXPECT_EQ(Entries(frame->PageCombo()), (QStringList{"Page 1", "Page 2", "Page 3"}));
    // Each deletion asks again, so each round queues its own Yes.
    for (int i = 0; i < 3; ++i) {
        ui.Answer(IDYES);
        frame->GetShownPageDoc()->SendMessage(WM_COMMAND, ID_REPORT_DELETE_PAGE, 0);
    }
    EXPECT_EQ(frame->GetPageCount(), 0);
    // Deleting the last page also takes the page combo away, so callers must expect null here.
    EXPECT_EQ(frame->PageCombo(), nullptr);
    // Events still pending are delivered while the frame lives without a page, so their handlers
    // have to cope with that state.
    QApplication::processEvents();
}

TEST(ReportFrame, EveryToolbarLabelIsWholeOnAScreen1280Wide)
{
    auto frame = NewFrame(1280, 1000);
    frame->OnAddPage();
    // Adding a page shows it; going back to the first leaves Next Page somewhere to go for the
    // click at the end.
    frame->SelectPage(0, 0);
    frame->show();
    QApplication::processEvents();
    const vx::res::ToolbarResource* bar = vx::res::FindToolbar(IDR_REPORT_TOOLBAR);
    ASSERT_NE(bar, nullptr);
    int buttons = 0;
    for (WORD id : bar->items) {
        if (id == 0)
            continue;
        QWidget* shown = frame->ToolBar().WidgetFor(id);
        ASSERT_NE(shown, nullptr) << id;
        // Nothing goes to the bar's overflow menu, and every entry lies inside the frame.
        EXPECT_TRUE(shown->isVisible()) << id;
        // The widget's corner is mapped to frame coordinates because its own position is relative
        // to its parent.
        const QRect inFrame(shown->mapTo(frame.get(), QPoint(0, 0)), shown->size());
        EXPECT_LE(inFrame.right(), frame->width()) << id;
        auto* button = qobject_cast<QToolButton*>(shown);
        if (!button)
            continue;   // a combo box
        ++buttons;
        EXPECT_EQ(button->text(), CReportDoc::ToolTipText(id));
        EXPECT_FALSE(button->icon().isNull()) << id;
        // Text and icon must fit side by side: a label 50 pixels wide with a 16 pixel icon needs a
        // button of at least 66.
        EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()) +
                                       button->iconSize().width())
            << id;
    }
    // The fixed count keeps the loop from passing merely because entries were skipped as combos.
    EXPECT_EQ(buttons, 14);
    // A button of the second row works as clicked.
    QWidget* next = frame->ToolBar().WidgetFor(ID_REPORT_NEXT_PAGE);
    ASSERT_NE(next, nullptr);
    EXPECT_GT(next->mapTo(frame.get(), QPoint(0, 0)).y(),
              frame->ToolBar().WidgetFor(ID_REPORT_BOLD)->mapTo(frame.get(), QPoint(0, 0)).y());
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(frame->PageCombo()->currentIndex(), 1);
}

TEST(ReportFrame, ZoomEntries)
{
    auto frame = NewFrame();
    frame->m_DefaultPaper.width = 11.0f;   // a landscape default: Full Width uses it, not the page shown
    frame->ZoomCombo()->setCurrentIndex(kZoomFullWidthIndex);
    // Setting the index only changes the combo; the command with CBN_SELENDOK in its high word
    // makes the frame apply the entry.
    frame->SendMessage(WM_COMMAND, MAKEWPARAM(ID_REPORT_ZOOM_COMBO, CBN_SELENDOK), 0);
    // For a client 1000 pixels wide at 96 dpi this is 100000 / 1056, about 94.7 %. The Letter page
    // itself is then 816 x 0.947, cut to 772 pixels.
    const float expected = ClampZoomPercent(static_cast<float>(frame->GetMDIClientSize().width()) * 100.0f /
                                            (frame->GetLogPixelsX() * 11.0f));
    EXPECT_FLOAT_EQ(frame->GetZoom(), expected);
    EXPECT_EQ(frame->GetPage(0)->width(), static_cast<int>(8.5f * frame->GetLogPixelsX() * expected / 100.0f));
    for (int i = 0; i < kZoomPercentEntries; ++i) {
        frame->ZoomCombo()->setCurrentIndex(i);
        frame->SendMessage(WM_COMMAND, MAKEWPARAM(ID_REPORT_ZOOM_COMBO, CBN_SELENDOK), 0);
        EXPECT_FLOAT_EQ(frame->GetZoom(), kZoomPercents[i]);
    }
    // A frame this small would need a zoom near zero to fit the page, so the lower limit of 10 %
    // applies and the page keeps a positive width.
    frame->resize(40, 40);
    QApplication::processEvents();
    frame->ZoomCombo()->setCurrentIndex(kZoomFullPageIndex);
    frame->SendMessage(WM_COMMAND, MAKEWPARAM(ID_REPORT_ZOOM_COMBO, CBN_SELENDOK), 0);
    EXPECT_FLOAT_EQ(frame->GetZoom(), 10.0f);
    EXPECT_GT(frame->GetPage(0)->width(), 0);
}

TEST(ReportFrame, ClicksKeysAndWheel)
{
    vx::test::ScriptedUi ui;
    auto frame = NewFrame(1000, 600);
    CReportDoc* page = frame->GetPage(0);
    // Between the paper's edge and the margin: no popup, but the report counts as changed.
    frame->m_bModified = false;
    page->SendMessage(WM_RBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(ui.Count(), 0u);
    EXPECT_TRUE(frame->m_bModified);
    // Inside the margins: the popup, without Paste Container while nothing is copied.
    ui.Answer(0);
    page->SendMessage(WM_RBUTTONUP, 0, MAKELPARAM(100, 120));
    ASSERT_EQ(ui.Count(), 1u);
    // The popup's entries are searched for command numbers written as decimal text.
    const QStringList items = ui.Last().items;
    EXPECT_FALSE(items.join('\n').contains(QString::number(ID_REPORT_PASTE_CONTAINER)));
    EXPECT_TRUE(items.join('\n').contains(QString::number(ID_REPORT_DELETE_PAGE)));
    EXPECT_EQ(page->PopupPoint(), (ReportPoint{100, 120}));

    // The page (1056 pixels) is taller than the client: Down and the wheel scroll.
    CMDIClient* client = frame->GetMDIClient();
    // Without a page taller than the client, the scroll checks below would prove nothing.
    ASSERT_LT(frame->GetMDIClientSize().height(), page->GetPageHeightPixels());
    Key(*frame, Qt::Key_Down);
    EXPECT_GT(client->VerticalPosition(), 0);
    Key(*frame, Qt::Key_Up);
    EXPECT_EQ(client->VerticalPosition(), 0);
    // At 40 % it is shorter: nothing scrolls.
    frame->ZoomCombo()->setCurrentIndex(0);
    frame->SendMessage(WM_COMMAND, MAKEWPARAM(ID_REPORT_ZOOM_COMBO, CBN_SELENDOK), 0);
    Key(*frame, Qt::Key_Down);
    // The wheel delta is the signed high word: -120, one notch towards the user, is carried as
    // 65416.
    page->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
    EXPECT_EQ(client->VerticalPosition(), 0);

    // Delete removes the containers only after Select All.
    AddTest(page->Containers(), kImageContainer, {50, 50, 90, 90});
    // The new container is not part of a Select All yet, so this first Delete must leave it.
    Key(*frame, Qt::Key_Delete);
    EXPECT_EQ(page->Containers().Count(), 1u);
    frame->OnSelectAll();
    Key(*frame, Qt::Key_Delete);
    EXPECT_TRUE(page->Containers().Empty());
}

// A snapshot that reports its own destruction, which lets the test see when the undo store lets go
// of it.
class CountedSnapshot : public CMemFile {
public:
    explicit CountedSnapshot(int& freed) : m_freed(freed) {}
    ~CountedSnapshot() override { ++m_freed; }

private:
    // Held by reference, so the counter must outlive every snapshot, including those freed by the
    // frame's destructor.
    int& m_freed;
};

TEST(ReportFrame, ClosingFreesEverySnapshot)
{
    // Declared outside the inner block so that it can still be read after the frame is gone.
    int freed = 0;
    {
        // Declared before the frame and so destroyed after it, which keeps the scripted answers in
        // place while the frame closes.
        vx::test::ScriptedUi ui;
        ui.Answer(IDNO);   // Close: do not save
        auto frame = NewFrame();
        for (int i = 0; i < 5; ++i)
            frame->UndoStore()->PushUndo(std::make_unique<CountedSnapshot>(freed));
        frame->SendMessage(WM_COMMAND, ID_REPORT_CLOSE, 0);
        EXPECT_EQ(frame->GetPageCount(), 0);
        EXPECT_EQ(freed, 5);
        // Pushed after Close has emptied the store: this sixth snapshot can be freed only by the
        // frame's own end, which raises the count from 5 to 6.
        frame->UndoStore()->PushUndo(std::make_unique<CountedSnapshot>(freed));
    }
    EXPECT_EQ(freed, 6);
}

} // namespace
