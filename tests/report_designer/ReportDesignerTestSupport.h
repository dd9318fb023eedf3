// What the report designer's window tests share: a frame with a new report, and Add Text from the page popup.
#pragma once

#include "report/designer/ReportFrame.h"
#include "report/designer/ReportIds.h"
#include "report/designer/ReportTextWin.h"

#include <gtest/gtest.h>

#include <QApplication>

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

}  // namespace vx::report::test
