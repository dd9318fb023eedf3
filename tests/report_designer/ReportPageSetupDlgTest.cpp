// The page setup dialog worked as a user would under the offscreen platform: the checks keeping the dialog open
// with their message and focus, a landscape A4 page and the orientation swap, User Defined Type, the colours, grid
// style and check boxes reaching the page, "Apply to all Pages." against the page shown, a report without pages,
// the three ways of opening it, and containers refitted on a smaller paper. Then the sketch settings dialog, and a
// page at 200 % that scrolls sideways to both of its edges.
#include "report/designer/ReportFrame.h"
#include "report/designer/ReportIds.h"
#include "report/designer/ReportPageSetupDlg.h"
#include "report/designer/ReportSketchSettingsDlg.h"
#include "tests/report/ReportPageTestSupport.h"
#include "tests/report_designer/ReportDesignerTestSupport.h"
#include "tests/support/ScriptedUi.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>

#include <functional>
#include <memory>

namespace {

using namespace vx::report;
using vx::ui::Interaction;

constexpr int kPaper = 5362, kWidth = 35114, kHeight = 35110, kLeft = 5380, kRight = 5381, kSpacing = 5328;
constexpr int kPortrait = 5303, kLandscape = 5304, kDots = 5327, kGridVisible = 5329, kSnap = 5339;
constexpr int kPaperColour = 5403, kApplyAll = 5039;

QLineEdit* Edit(CDialog& dlg, int id) { return qobject_cast<QLineEdit*>(dlg.GetDlgItemWidget(id)); }
QComboBox* Combo(CDialog& dlg, int id) { return qobject_cast<QComboBox*>(dlg.GetDlgItemWidget(id)); }

// The user's acts: a click, a choice in a combo box, typing into an edit.
void Click(CDialog& dlg, int id)
{
    auto* button = qobject_cast<QAbstractButton*>(dlg.GetDlgItemWidget(id));
    ASSERT_NE(button, nullptr) << id;
    button->click();
}
void Choose(CDialog& dlg, int id, int index)
{
    QComboBox* combo = Combo(dlg, id);
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}
void Type(CDialog& dlg, int id, const QString& text)
{
    QLineEdit* edit = Edit(dlg, id);
    ASSERT_FALSE(edit->isReadOnly()) << id;
    edit->setText(text);
}
// A double click as a display delivers it: press, release, the second press as a double-click event, release; each
// goes on to the parent windows when the window under the mouse leaves it.
void DoubleClick(QWidget* w, QPoint at)
{
    const QEvent::Type kinds[] = {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                  QEvent::MouseButtonRelease};
    quint64 time = 1000;
    for (QEvent::Type kind : kinds) {
        const Qt::MouseButtons held = kind == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(kind, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton, held, Qt::NoModifier);
        e.setTimestamp(time += 80);
        QApplication::sendEvent(w, &e);
    }
}
bool Checked(CDialog& dlg, int id) { return dlg.IsDlgButtonChecked(id) == BST_CHECKED; }

// A scripted user who works the page setup dialog with `work` and then presses `code`; message boxes get OK and are
// kept in `messages`, colour pickers answer `colour`.
struct PageSetupUser {
    std::function<void(CReportPageSetupDlg&)> work;
    int code = IDOK;
    COLORREF colour = 0x123456;
    std::vector<Interaction> messages;
    int opened = 0;
    vx::test::ScriptedUi ui{[this](const Interaction& in) {
        vx::ui::Answer a;
        a.code = IDOK;
        if (in.kind == Interaction::Kind::PickColor) {
            a.color = colour;
        } else if (in.kind == Interaction::Kind::MessageBox) {
            messages.push_back(in);
        } else if (auto* dlg = dynamic_cast<CReportPageSetupDlg*>(in.window)) {
            ++opened;
            if (work)
                work(*dlg);
            a.code = code;
        }
        return a;
    }};
};

TEST(ReportPageSetupDlg, ChecksKeepTheDialogOpenWithTheirMessageAndFocus)
{
    PageSetupUser user;
    user.work = [&](CReportPageSetupDlg& dlg) {
        // Letter: the size is read-only until User Defined Type, which keeps the texts.
        EXPECT_EQ(Combo(dlg, kPaper)->currentText(), "Letter");
        EXPECT_TRUE(Edit(dlg, kWidth)->isReadOnly());
        Choose(dlg, kPaper, kPaperUserDefined);
        EXPECT_EQ(dlg.GetDlgItemText(kWidth), "8.50");
        EXPECT_EQ(dlg.GetDlgItemText(kHeight), "11.00");
        EXPECT_FALSE(Edit(dlg, kWidth)->isReadOnly());
        EXPECT_FALSE(Edit(dlg, kHeight)->isReadOnly());

        Type(dlg, kWidth, "1");
        Edit(dlg, kSpacing)->setFocus();
        Click(dlg, IDOK);
        ASSERT_EQ(user.messages.size(), 1u);
        EXPECT_TRUE(user.messages.back().text.startsWith("Entered Width is out of range!"));
        EXPECT_TRUE(user.messages.back().text.endsWith(" 1 to 20"));
        EXPECT_EQ(user.messages.back().caption, "VexaLumora Warning");
        EXPECT_EQ(dlg.focusWidget(), Edit(dlg, kWidth));
        EXPECT_TRUE(dlg.isVisible() || dlg.IsModalRunning());

        Type(dlg, kWidth, "20.01");
        Click(dlg, IDOK);
        ASSERT_EQ(user.messages.size(), 2u);
        // Margins summing above the width, then a spacing above the smaller side with the focus on it.
        Type(dlg, kWidth, "20");
        Type(dlg, kLeft, "10");
        Type(dlg, kRight, "10.01");
        Click(dlg, IDOK);
        ASSERT_EQ(user.messages.size(), 3u);
        EXPECT_EQ(user.messages.back().text, "The sum of left and right margin should be less than Page Width.");
        EXPECT_EQ(user.messages.back().caption, "Reports");
        Type(dlg, kRight, "10");
        Type(dlg, kSpacing, "12");
        Edit(dlg, kWidth)->setFocus();
        Click(dlg, IDOK);
        ASSERT_EQ(user.messages.size(), 4u);
        EXPECT_EQ(dlg.focusWidget(), Edit(dlg, kSpacing));
        Type(dlg, kSpacing, "0.05");
        // Accepted: the last round's OK finds nothing to complain about.
    };
    auto frame = test::NewReportFrame();
    frame->OnPageSetup();
    EXPECT_EQ(user.messages.size(), 4u);
    CReportDoc* page = frame->GetShownPageDoc();
    EXPECT_FLOAT_EQ(page->m_Paper.width, 20.0f);
    EXPECT_FLOAT_EQ(page->m_Paper.left + page->m_Paper.right, 20.0f);
    EXPECT_DOUBLE_EQ(page->m_dGridSpacing, 0.05);
    EXPECT_TRUE(page->m_bCustomPaper);
    EXPECT_EQ(page->width(), static_cast<int>(20.0f * frame->GetLogPixelsX()));
}

TEST(ReportPageSetupDlg, LandscapeA4AndTheOrientationSwap)
{
    PageSetupUser user;
    auto frame = test::NewReportFrame();
    // A4, then Landscape: 11.69 x 8.27 on the page.
    user.work = [](CReportPageSetupDlg& dlg) {
        Choose(dlg, kPaper, kPaperA4);
        EXPECT_EQ(dlg.GetDlgItemText(kWidth), "8.27");
        Click(dlg, kLandscape);
        EXPECT_EQ(dlg.GetDlgItemText(kWidth), "11.69");
        EXPECT_EQ(dlg.GetDlgItemText(kHeight), "8.27");
        EXPECT_TRUE(Edit(dlg, kWidth)->isReadOnly());
    };
    frame->OnPageSetup();
    CReportDoc* page = frame->GetShownPageDoc();
    EXPECT_FALSE(page->m_bPortrait);
    EXPECT_NEAR(page->m_Paper.width, 11.69f, 1e-4);
    EXPECT_NEAR(page->m_Paper.height, 8.27f, 1e-4);
    // Opened again it shows "A4" in landscape; Portrait swaps the sides, a second click swaps nothing.
    user.work = [](CReportPageSetupDlg& dlg) {
        EXPECT_EQ(Combo(dlg, kPaper)->currentText(), "A4");
        EXPECT_TRUE(Checked(dlg, kLandscape));
        EXPECT_FALSE(Checked(dlg, kPortrait));
        Click(dlg, kPortrait);
        Click(dlg, kPortrait);
        EXPECT_EQ(dlg.GetDlgItemText(kWidth), "8.27");
        EXPECT_EQ(dlg.GetDlgItemText(kHeight), "11.69");
        EXPECT_TRUE(Checked(dlg, kPortrait));
    };
    user.code = IDCANCEL;
    frame->OnPageSetup();
    EXPECT_FALSE(page->m_bPortrait);   // Cancel changes nothing
    EXPECT_NEAR(page->m_Paper.width, 11.69f, 1e-4);
}

TEST(ReportPageSetupDlg, ColoursGridAndChecksReachThePage)
{
    PageSetupUser user;
    user.colour = 0x00FFEE;
    user.work = [](CReportPageSetupDlg& dlg) {
        EXPECT_TRUE(Checked(dlg, 5325));   // solid lines
        EXPECT_TRUE(Checked(dlg, 5335));   // margins visible
        Click(dlg, kPaperColour);
        Click(dlg, kDots);
        Click(dlg, kSnap);
        Click(dlg, kGridVisible);   // the page starts with its grid shown: now hidden
        EXPECT_TRUE(Checked(dlg, kDots));
        EXPECT_FALSE(Checked(dlg, 5325));
        EXPECT_TRUE(Checked(dlg, kSnap));
    };
    auto frame = test::NewReportFrame();
    CReportDoc* page = frame->GetShownPageDoc();
    ASSERT_TRUE(page->m_bGridVisible);
    frame->OnPageSetup();
    EXPECT_EQ(page->m_crPaper, 0x00FFEEu);
    EXPECT_EQ(page->m_nGridStyle, 3);
    EXPECT_TRUE(page->m_bSnapToGrid);
    EXPECT_FALSE(page->m_bGridVisible);
    EXPECT_EQ(page->Look().paperColour, 0x00FFEEu);
}

TEST(ReportPageSetupDlg, ApplyToAllPagesAgainstThePageShown)
{
    PageSetupUser user;
    auto frame = test::NewReportFrame();
    frame->OnAddPage();   // two pages, the second shown
    // Unchecked: only the page shown takes A5.
    user.work = [](CReportPageSetupDlg& dlg) {
        EXPECT_TRUE(Checked(dlg, kApplyAll));
        EXPECT_TRUE(dlg.GetDlgItem(kApplyAll).IsWindowEnabled());
        Click(dlg, kApplyAll);
        Choose(dlg, kPaper, kPaperA5);
    };
    frame->OnPageSetup();
    EXPECT_NEAR(frame->GetPage(1)->m_Paper.width, 5.83f, 1e-4);
    EXPECT_FLOAT_EQ(frame->GetPage(0)->m_Paper.width, 8.5f);
    EXPECT_FLOAT_EQ(frame->m_DefaultPaper.width, 8.5f);
    // Checked: every page and the defaults, so a new page is landscape Letter with the dotted grid.
    user.work = [](CReportPageSetupDlg& dlg) {
        Choose(dlg, kPaper, kPaperLetter);
        Click(dlg, kLandscape);
        Click(dlg, kDots);
    };
    frame->OnPageSetup();
    for (int i = 0; i < 2; ++i) {
        EXPECT_FLOAT_EQ(frame->GetPage(i)->m_Paper.width, 11.0f) << i;
        EXPECT_FALSE(frame->GetPage(i)->m_bPortrait) << i;
        EXPECT_EQ(frame->GetPage(i)->m_nGridStyle, 3) << i;
    }
    EXPECT_FLOAT_EQ(frame->m_DefaultPaper.width, 11.0f);
    EXPECT_FALSE(frame->m_bDefaultPortrait);
    frame->OnAddPage();
    EXPECT_FLOAT_EQ(frame->GetShownPageDoc()->m_Paper.width, 11.0f);
    EXPECT_EQ(frame->GetShownPageDoc()->m_nGridStyle, 3);
}

TEST(ReportPageSetupDlg, AReportWithoutPagesSetsTheDefaults)
{
    PageSetupUser user;
    auto frame = test::NewReportFrame();
    frame->CloseReport();
    ASSERT_EQ(frame->GetPageCount(), 0);
    user.work = [](CReportPageSetupDlg& dlg) {
        EXPECT_TRUE(Checked(dlg, kApplyAll));
        EXPECT_FALSE(dlg.GetDlgItem(kApplyAll).IsWindowEnabled());
        EXPECT_EQ(dlg.GetDlgItemText(kWidth), "8.50");
        EXPECT_EQ(dlg.GetDlgItemText(kLeft), "0.25");
        EXPECT_EQ(dlg.GetDlgItemText(kSpacing), "0.20");
        EXPECT_EQ(dlg.m_crGrid, 3340800u);
        EXPECT_FALSE(Checked(dlg, kGridVisible));
        Choose(dlg, kPaper, kPaperA4);
    };
    frame->OnPageSetup();
    EXPECT_NEAR(frame->m_DefaultPaper.width, 8.27f, 1e-4);
    EXPECT_FALSE(frame->m_DefaultGrid.visible);
    frame->OnAddPage();
    EXPECT_NEAR(frame->GetShownPageDoc()->m_Paper.height, 11.69f, 1e-4);
}

TEST(ReportPageSetupDlg, MenuDoubleClickAndPopupOpenIt)
{
    PageSetupUser user;
    user.code = IDCANCEL;
    auto frame = test::NewReportFrame();
    CReportDoc* page = frame->GetShownPageDoc();
    frame->SendMessage(WM_COMMAND, ID_REPORT_PAGE_SETUP, 0);
    DoubleClick(page, QPoint(200, 200));
    CMenuEx popup;
    popup.CreatePopupMenu();
    page->BuildPagePopup(popup);
    const UINT state = popup.GetMenuState(ID_REPORT_PAGE_PROPERTIES, MF_BYCOMMAND);
    EXPECT_NE(state, 0xFFFFFFFFu);
    EXPECT_EQ(state & MF_GRAYED, 0u);
    page->SendMessage(WM_COMMAND, ID_REPORT_PAGE_PROPERTIES, 0);
    EXPECT_EQ(user.opened, 3);
    EXPECT_EQ(user.ui.Last().caption, "Page Properties");
}

TEST(ReportPageSetupDlg, ASmallerPaperRefitsTheContainers)
{
    PageSetupUser user;
    user.work = [](CReportPageSetupDlg& dlg) { Choose(dlg, kPaper, kPaperA5); };
    auto frame = test::NewReportFrame();
    CReportDoc* page = frame->GetShownPageDoc();
    const int dpi = frame->GetLogPixelsX();
    auto* c = test::AddTest(page->Containers(), kImageContainer, {dpi * 6, dpi * 9, dpi * 8, dpi * 10});
    frame->OnPageSetup();
    const ReportRect margins = MarginRectPixels(page->m_Paper, dpi, ReportZoomFactor);
    const ReportRect r = c->Rect();
    EXPECT_GE(r.left, margins.left);
    EXPECT_GE(r.top, margins.top);
    EXPECT_LE(r.right, margins.right);
    EXPECT_LE(r.bottom, margins.bottom);
}

TEST(ReportSketchSettingsDlg, PenShowTransparentAndRemovals)
{
    ReportSketchSettings settings;
    settings.penSize = 3;
    settings.transparent = true;
    int round = 0;
    vx::test::ScriptedUi ui([&](const Interaction& in) {
        vx::ui::Answer a;
        a.code = IDOK;
        if (in.kind == Interaction::Kind::PickColor) {
            a.color = 0x0000FF;
            return a;
        }
        auto* dlg = dynamic_cast<CReportSketchSettingsDlg*>(in.window);
        if (!dlg)
            return a;
        QComboBox* sizes = Combo(*dlg, 5388);
        EXPECT_EQ(sizes->count(), 10);
        EXPECT_EQ(sizes->currentText(), round == 0 ? "3" : "5");
        EXPECT_TRUE(Checked(*dlg, 5389));
        EXPECT_FALSE(Checked(*dlg, 5387));
        Choose(*dlg, 5388, 4);
        Click(*dlg, 5384);
        Click(*dlg, 5387);   // show
        Click(*dlg, 5386);   // remove last
        Click(*dlg, 5389);   // no longer transparent
        a.code = round++ == 0 ? IDOK : IDCANCEL;
        return a;
    });
    ASSERT_TRUE(RunSketchSettings(nullptr, settings));
    EXPECT_EQ(settings.penSize, 5);
    EXPECT_EQ(settings.penColour, 0x0000FFu);
    EXPECT_TRUE(settings.show);
    EXPECT_FALSE(settings.transparent);
    EXPECT_TRUE(settings.removeLast);
    EXPECT_FALSE(settings.removeAll);
    // Cancelled, nothing changes.
    settings.transparent = true;
    settings.show = false;
    const ReportSketchSettings before = settings;
    EXPECT_FALSE(RunSketchSettings(nullptr, settings));
    EXPECT_EQ(settings.penSize, before.penSize);
    EXPECT_EQ(settings.show, before.show);
    EXPECT_EQ(settings.transparent, before.transparent);
}

TEST(ReportPageWindow, APageAtTwoHundredPercentScrollsToBothEdges)
{
    vx::test::ScriptedUi ui;
    auto frame = test::NewReportFrame(1000, 800);
    CMDIClient* client = frame->GetMDIClient();
    CReportDoc* page = frame->GetShownPageDoc();
    QApplication::processEvents();
    EXPECT_EQ(client->HorizontalRange(), 0);   // at 100 % the page fits across
    frame->ZoomCombo()->setCurrentIndex(6);
    ASSERT_EQ(frame->ZoomCombo()->currentText(), "200%");
    frame->SendMessage(WM_COMMAND, MAKEWPARAM(ID_REPORT_ZOOM_COMBO, CBN_SELENDOK), 0);
    QApplication::processEvents();
    const int viewport = frame->GetMDIClientSize().width();
    ASSERT_GT(page->width(), viewport);
    // The left edge shows at the start, the right edge at the end of the scroll range.
    EXPECT_EQ(client->HorizontalPosition(), 0);
    EXPECT_GE(page->x(), 0);
    EXPECT_GE(client->HorizontalRange(), page->x() + page->width() - viewport);
    client->SetHorizontalPosition(client->HorizontalRange());
    EXPECT_LE(page->x() + page->width() - client->HorizontalPosition(), viewport);
    EXPECT_GE(page->x() + page->width() - client->HorizontalPosition(), viewport - 1);
    // Back at 100 % the bar goes again and the page is centred.
    frame->ZoomCombo()->setCurrentIndex(3);
    frame->SendMessage(WM_COMMAND, MAKEWPARAM(ID_REPORT_ZOOM_COMBO, CBN_SELENDOK), 0);
    QApplication::processEvents();
    EXPECT_EQ(client->HorizontalRange(), 0);
    EXPECT_GT(page->x(), 0);
}

}  // namespace
