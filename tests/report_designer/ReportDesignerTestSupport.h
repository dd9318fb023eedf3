// What the report designer's window tests share: a frame with a new report, and Add Text from the page popup.
#pragma once

#include "report/designer/ReportFrame.h"
#include "report/designer/ReportIds.h"
#include "report/designer/ReportTextWin.h"
#include "tests/support/ui/MainWindowRun.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QTest>

#include <memory>

namespace vx::report::test {

inline std::unique_ptr<CReportFrame> NewReportFrame(int w = 1200, int h = 900)
{
    auto frame = std::make_unique<CReportFrame>();
    EXPECT_TRUE(frame->LoadFrame(IDR_REPORT_MENU, WS_OVERLAPPEDWINDOW));
    frame->resize(w, h);
    frame->show();
    QApplication::processEvents();
    frame->OnCreateNewReport();
    return frame;
}

// Add Text at a popup point of the page shown; the new container, or null when its sheet was cancelled.
inline CReportTextWin* AddTextAt(CReportFrame& frame, ReportPoint at = {200, 200})
{
    CReportDoc* page = frame.GetShownPageDoc();
    page->m_ptPopup = at;
    page->SendMessage(WM_COMMAND, ID_REPORT_ADD_TEXT, 0);
    return page->SelectedText();
}

// The dark pixels of a row of a widget's own drawing from x0 to x1 (a dotted frame shows as every other pixel).
inline int DarkPixelsInRow(QWidget* widget, int y, int x0, int x1)
{
    const QImage look = widget->grab().toImage();
    int dark = 0;
    for (int x = std::max(0, x0); x <= std::min(x1, look.width() - 1); ++x)
        dark += qGray(look.pixel(x, y)) < 64 ? 1 : 0;
    return dark;
}

// Click a button of the frame's toolbar as the user does (once the frame's command states have enabled it), and
// deliver the command it sends. False when the toolbar has no such button or it stays grey.
inline bool ClickToolbarButton(CReportFrame& frame, UINT id)
{
    for (QToolBar* bar : frame.findChildren<QToolBar*>())
        for (QAction* a : bar->actions())
            if (!a->isSeparator() && a->data().toUInt() == id) {
                QWidget* button = bar->widgetForAction(a);
                if (!button || !QTest::qWaitFor([&] { return button->isEnabled(); }, 5000))
                    return false;
                QTest::mouseClick(button, Qt::LeftButton);
                QApplication::processEvents();
                return true;
            }
    return false;
}

// Choose a menu command as the user does on the frame's menu bar.
inline bool ChooseMenuCommand(CReportFrame& frame, UINT id)
{
    return vx::test::ChooseMenuCommand(frame, id);
}

}  // namespace vx::report::test
