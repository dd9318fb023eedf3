// Text containers on a page of the report frame, as a user works them: Add Text with its defaults, typing and
// formatting part of the text, dragging through the page with the margins as bounds, the arrow keys, zoom, Delete
// with its snapshot, copy and paste onto another page, variables, and drawing into a page image.
#include "report/designer/ReportFrame.h"
#include "report/designer/ReportIds.h"
#include "report/designer/ReportTextWin.h"
#include "core/BinaryFields.h"
#include "report/model/ReportTemplate.h"
#include "report/model/ReportUndoSnapshot.h"
#include "tests/report_designer/ReportDesignerTestSupport.h"
#include "tests/support/ScriptedUi.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QFile>
#include <QTextCursor>

#include <cstring>
#include <memory>

namespace {

using namespace vx::report;

std::unique_ptr<CReportFrame> NewFrame() { return test::NewReportFrame(); }

using test::AddTextAt;

// Reads four bytes in the machine's own order. memcpy is used because the offset need not be
// aligned for an int. The range is not checked, so offset + 4 must lie within the file. In these
// tests offset 4 holds the container's kind, and offset 12 holds 2 after an add or a delete and 1
// after a drag.
std::int32_t SnapshotInt(const CMemFile* file, int offset)
{
    std::int32_t v = 0;
    std::memcpy(&v, file->Data().constData() + offset, 4);
    return v;
}

// The point is in the widget's own coordinates. On a release the left button is the one that
// changed but is no longer among the buttons held, as in a real event; on a press or a move it is
// held.
void Mouse(QWidget* w, QEvent::Type type, QPoint p)
{
    QMouseEvent e(type, QPointF(p), w->mapToGlobal(QPointF(p)), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// The entry must match the combo's text exactly, since findText gives -1 otherwise and the combo
// is then left with no choice. The CBN_SELENDOK message is what makes the frame act on the new
// index.
void SetZoom(CReportFrame& frame, const QString& entry)
{
    frame.ZoomCombo()->setCurrentIndex(frame.ZoomCombo()->findText(entry));
    frame.SendMessage(WM_COMMAND, MAKEWPARAM(ID_REPORT_ZOOM_COMBO, CBN_SELENDOK), 0);
}

TEST(ReportTextWin, AddTextGivesTheDefaultsAndASnapshot)
{
    vx::test::ScriptedUi ui;
    ui.SetDefault(IDOK);   // the property sheets of new text containers
    auto frame = NewFrame();
    CReportTextWin* text = AddTextAt(*frame);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->parentWidget(), frame->GetShownPageDoc());
    EXPECT_EQ(FaceOf(text->m_Font), QStringLiteral("Times New Roman"));
    EXPECT_EQ(text->m_Font.m_nSize, 8);
    EXPECT_EQ(text->m_Font.m_crText, 0u);
    EXPECT_EQ(text->m_Font.m_nAlignment, 1);
    EXPECT_EQ(text->m_Props.m_nBorderStyle, 1);
    EXPECT_EQ(text->m_Props.m_nBorderWidth, 1);
    EXPECT_EQ(text->m_Props.m_crBackground, 0xFFFFFFu);
    // A new container is 150 pixels square, so one placed at 200 ends at 350.
    EXPECT_EQ(text->Rect(), (ReportRect{200, 200, 350, 350}));
    // The container also keeps its size in inches: at 96 dpi, 150 pixels are 1.5625 inches.
    EXPECT_NEAR(text->WidthIn(), 150.0 / frame->GetLogPixelsX(), 1e-6);
    const CMemFile* snapshot = frame->UndoStore()->UndoHead();
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(snapshot->GetLength(), static_cast<std::uint64_t>(kTextUndoSnapshotBytes));
    EXPECT_EQ(SnapshotInt(snapshot, 4), kTextContainer);
    EXPECT_EQ(SnapshotInt(snapshot, 12), 2);

    // The page shows it: the border's black pixels around the white inside.
    QApplication::processEvents();
    const QImage shot = frame->GetShownPageDoc()->grab().toImage();
    // Column 204 lies 4 pixels inside the left edge at 200, where the border line shows. The point
    // (260, 260) is well inside, and the container has no text yet that could darken it.
    EXPECT_EQ(shot.pixelColor(204, 260), QColor(Qt::black));
    EXPECT_EQ(shot.pixelColor(260, 260), QColor(Qt::white));
}

TEST(ReportTextWin, TypedTextIsFormattedByTheToolbarAndZoomScalesEveryCharacter)
{
    vx::test::ScriptedUi ui;
    ui.SetDefault(IDOK);   // the property sheets of new text containers
    auto frame = NewFrame();
    CReportTextWin* text = AddTextAt(*frame);
    ASSERT_NE(text, nullptr);
    QTest::keyClicks(text->Editor(), QStringLiteral("Findings normal"));
    EXPECT_EQ(text->Body().PlainText(), QStringLiteral("Findings normal"));
    QTextCursor c = text->Editor()->textCursor();
    c.setPosition(0);
    // Positions 0 to 8 cover "Findings"; the space and "normal" stay unselected up to 15, which
    // gives the mixed and unmixed ranges checked below.
    c.setPosition(8, QTextCursor::KeepAnchor);
    text->Editor()->setTextCursor(c);
    frame->SendMessage(WM_COMMAND, ID_REPORT_BOLD, 0);
    frame->ZoomCombo();   // the size combo: 9 points
    QComboBox* sizes = frame->ToolBar().GetCombo(ID_REPORT_FONT_SIZE_COMBO);
    sizes->setCurrentIndex(sizes->findText(QStringLiteral("9")));
    frame->SendMessage(WM_COMMAND, MAKEWPARAM(ID_REPORT_FONT_SIZE_COMBO, CBN_SELENDOK), 0);
    CReportDoc* page = frame->GetShownPageDoc();
    EXPECT_EQ(page->GetSelectedTextBold(), 1);
    // Eight bold characters and seven plain ones give -1, the mixed state, while the selection
    // alone gives 1.
    EXPECT_EQ(text->Body().IsBold(0, 15), -1);
    EXPECT_EQ(text->Body().GetFontSize(0, 8), 9);
    EXPECT_EQ(page->GetSelectedTextFontSize(), 9);

    SetZoom(*frame, QStringLiteral("200%"));
    EXPECT_EQ(text->Rect().right - text->Rect().left, 300);
    EXPECT_EQ(text->Body().GetFontSize(0, 8), 18);
    // "normal" kept the default 8 points, so it doubles to 16 while "Findings" goes from 9 to 18:
    // each run is scaled from its own size.
    EXPECT_EQ(text->Body().GetFontSize(9, 15), 16);
    SetZoom(*frame, QStringLiteral("150%"));
    // 9 x 1.5 is 13.5, cut down to 13. Back at 100% the size must be 9 again, so it has to come
    // from the unzoomed size: 13 / 1.5 is 8.67 and would be cut down to 8.
    EXPECT_EQ(text->Body().GetFontSize(0, 8), 13);
    SetZoom(*frame, QStringLiteral("100%"));
    EXPECT_EQ(text->Body().GetFontSize(0, 8), 9);
    EXPECT_EQ(text->Rect(), (ReportRect{200, 200, 350, 350}));
}

TEST(ReportTextWin, DragsStayInsideTheMarginsAndCommitOnRelease)
{
    vx::test::ScriptedUi ui;
    ui.SetDefault(IDOK);   // the property sheets of new text containers
    auto frame = NewFrame();
    CReportDoc* page = frame->GetShownPageDoc();
    CReportTextWin* text = AddTextAt(*frame);
    ASSERT_NE(text, nullptr);
    // Taken at the current zoom, because the container's rectangle is in the same zoomed pixels.
    const ReportRect margins = MarginRectPixels(page->m_Paper, page->m_nScreenDpi, ReportZoomFactor);
    // Down on the left border strip, then the page takes the moves.
    Mouse(text, QEvent::MouseButtonPress, {2, 60});
    ASSERT_TRUE(text->IsDragging());
    Mouse(page, QEvent::MouseMove, {202 - 30, 260 + 40});
    Mouse(page, QEvent::MouseMove, {172 - 1000, 300});   // past the left margin: lost
    // Each move counts from the pointer's last place, even when the move before it was refused.
    // The first move takes the left edge from 200 to 170 and the top to 240, the second is
    // dropped, and this one adds 10, so the left edge ends at 180.
    Mouse(page, QEvent::MouseMove, {172 - 1000 + 10, 300});
    EXPECT_EQ(text->Rect(), (ReportRect{200, 200, 350, 350})) << "the window stays until the release";
    // The release commits the place reached by the moves; its own point (0, 0) adds nothing, or
    // the container would not end at 180, 240.
    Mouse(page, QEvent::MouseButtonRelease, {0, 0});
    EXPECT_FALSE(text->IsDragging());
    EXPECT_EQ(text->Rect(), (ReportRect{180, 240, 330, 390}));
    EXPECT_GE(text->Rect().left, margins.left);
    // The place in inches has to follow the commit along with the pixels.
    EXPECT_NEAR(text->LeftIn(), 180.0 / page->m_nScreenDpi, 1e-6);
    EXPECT_EQ(SnapshotInt(frame->UndoStore()->UndoHead(), 12), 1);
    EXPECT_EQ(text->geometry(), QRect(180, 240, 150, 150));

    // Arrow keys move one pixel while the container is in its moving mode; at the margin they stop.
    EXPECT_EQ(text->Mode(), kModeMoving);
    // Sent to the container itself and not to its editor, where the key would move the text
    // cursor.
    QTest::keyClick(text, Qt::Key_Right);
    EXPECT_EQ(text->Rect().left, 181);
    page->ApplyGridSettings(0.25, 1, 0, true, true);
    QTest::keyClick(text, Qt::Key_Down);
    EXPECT_EQ((text->Rect().top - margins.top - 1) % GridCellPixels(page->m_nScreenDpi, 0.25, 1.0f), 0) << "snapped to the grid, which starts a pixel inside the margin";

    // Delete: the container goes and its snapshot says so.
    const int id = text->Id();
    QTest::keyClick(text, Qt::Key_Delete);
    EXPECT_EQ(page->Containers().Find(kTextContainer, id), nullptr);
    EXPECT_EQ(SnapshotInt(frame->UndoStore()->UndoHead(), 12), 2);
    EXPECT_EQ(frame->UndoStore()->UndoHead()->GetLength(), static_cast<std::uint64_t>(kTextUndoSnapshotBytes));
}

// A template of the older variable layout takes the newer one when its page loses its last text container; Select All
// and Delete record each container's removal as its own Delete does.
TEST(ReportTextWin, TheLastTextRemovedTakesTheNewerLayoutAndDeleteAllRecordsEachRemoval)
{
    vx::test::ScriptedUi ui;
    ui.SetDefault(IDOK);   // the property sheets of new text containers
    QTemporaryDir dir;
    auto frame = NewFrame();
    // Tops of 200 and 500 with a height of 150 keep the two containers apart, so a press on one
    // cannot land on the other.
    ASSERT_NE(AddTextAt(*frame, {200, 200}), nullptr);
    ASSERT_NE(AddTextAt(*frame, {200, 500}), nullptr);
    const QString path = dir.filePath(QStringLiteral("older.tpl"));
    // Path and flag are set by hand, as if the report already had its file, so that OnSaveReport
    // writes to this path.
    frame->m_strTemplatePath = path;
    frame->m_bHasPath = true;
    ASSERT_TRUE(frame->OnSaveReport());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    ASSERT_TRUE(bytes.startsWith("R1.4"));
    // Just the four signature bytes change, so the rest of the file keeps its length and offsets
    // and the template is read as one of the older layout.
    bytes.replace(0, 4, "R1.3");
    // readAll leaves the position at the end; without going back, the changed bytes would be added
    // behind the old ones.
    file.seek(0);
    file.write(bytes);
    file.close();
    frame->CloseReport();
    // The path is given again after CloseReport, since LoadTemplate takes the file from it.
    frame->m_strTemplatePath = path;
    ASSERT_EQ(frame->LoadTemplate(), kTemplateRead);
    EXPECT_EQ(frame->Variables().layout, kLayoutR13);
    CReportDoc* page = frame->GetShownPageDoc();
    // The list is taken once, before the removals, so index 1 still means the second container
    // after the first has gone.
    const auto texts = page->Containers().OfKind(kTextContainer);
    ASSERT_EQ(texts.size(), 2u);
    for (std::size_t k = 0; k < texts.size(); ++k) {
        auto* text = dynamic_cast<CReportTextWin*>(texts[k]);
        // A press and release on the border strip with no move between them puts the container
        // itself in hand, so that Delete removes it and not a character of its text.
        Mouse(text, QEvent::MouseButtonPress, {2, 60});
        Mouse(page, QEvent::MouseButtonRelease, {0, 0});
        QTest::keyClick(text, Qt::Key_Delete);
        EXPECT_EQ(page->Containers().OfKind(kTextContainer).size(), 1u - k);
        // With k = 0 one text container remains and the old layout holds; with k = 1 none remains
        // and the newer layout is taken.
        EXPECT_EQ(frame->Variables().layout, k == 0 ? kLayoutR13 : kLayoutR14) << k;
    }
    // The names change together with the layout, to the newer layout's defaults.
    EXPECT_EQ(frame->Variables().names, DefaultReportVariableNames(kLayoutR14));

    ASSERT_NE(AddTextAt(*frame, {200, 200}), nullptr);
    ASSERT_NE(AddTextAt(*frame, {200, 500}), nullptr);
    // Earlier adds and deletes have left snapshots too, so the test compares against this count
    // and expects one more for each of the two containers.
    const std::size_t snapshots = frame->UndoStore()->UndoCount();
    ASSERT_TRUE(test::ChooseMenuCommand(*frame, ID_REPORT_SELECT_ALL));
    // The key goes to the page, which holds the whole selection, and not to a single container as
    // above.
    QTest::keyClick(page, Qt::Key_Delete);
    EXPECT_TRUE(page->Containers().Empty());
    EXPECT_EQ(frame->UndoStore()->UndoCount(), snapshots + 2);
    EXPECT_EQ(SnapshotInt(frame->UndoStore()->UndoHead(), 12), 2);
}

TEST(ReportTextWin, CopyPasteOnItsPageAndOntoAnother)
{
    vx::test::ScriptedUi ui;
    ui.SetDefault(IDOK);   // the property sheets of new text containers
    auto frame = NewFrame();
    CReportTextWin* text = AddTextAt(*frame);
    ASSERT_NE(text, nullptr);
    QTest::keyClicks(text->Editor(), QStringLiteral("copy me"));
    text->Body().SetBold(0, 4, true);
    text->OnCopyContainer();
    // On its page: at the paste point.
    CReportDoc* first = frame->GetShownPageDoc();
    // Stands for the place of the right click that opened the page's menu; the pasted copy's top
    // left corner goes there.
    first->m_ptPopup = {400, 500};
    first->SendMessage(WM_COMMAND, ID_REPORT_PASTE_CONTAINER, 0);
    ASSERT_EQ(first->Containers().OfKind(kTextContainer).size(), 2u);
    // Index 1 is the copy, since the source was added to the page first.
    auto* same = dynamic_cast<CReportTextWin*>(first->Containers().OfKind(kTextContainer)[1]);
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->parentWidget(), first);
    EXPECT_EQ(same->Rect().left, 400);
    EXPECT_EQ(same->Rect().top, 500);
    EXPECT_EQ(same->Body().PlainText(), QStringLiteral("copy me"));
    EXPECT_EQ(same->Body().IsBold(0, 4), 1);
    // Onto page 2: at the source's place.
    frame->OnAddPage();
    CReportDoc* second = frame->GetShownPageDoc();
    ASSERT_NE(second, first);
    // No paste point was set on this page, so the copy takes the source's left edge of 200, and
    // not the 400 used on the first page.
    frame->OnPaste();
    ASSERT_EQ(second->Containers().OfKind(kTextContainer).size(), 1u);
    auto* other = dynamic_cast<CReportTextWin*>(second->Containers().OfKind(kTextContainer)[0]);
    EXPECT_EQ(other->parentWidget(), second);
    EXPECT_EQ(other->Rect().left, 200);
    EXPECT_EQ(other->Body().PlainText(), QStringLiteral("copy me"));
}

TEST(ReportTextWin, VariablesComposeTheStudysValuesAndDrawIntoAPageImage)
{
    vx::test::ScriptedUi ui;
    ui.SetDefault(IDOK);   // the property sheets of new text containers
    auto frame = NewFrame();
    QStringList values(kValueSlots, QString());
    values[50 + 1] = QStringLiteral("Jane Roe");
    values[50 + 2] = QStringLiteral("PID-0042");
    frame->SetVariableValues(values);
    CReportTextWin* text = AddTextAt(*frame);
    ASSERT_NE(text, nullptr);
    text->m_Props.m_nVariableMode = 1;
    text->m_Props.m_nVariableCount = 2;
    text->m_Props.m_nVariables[0] = 1;
    text->m_Props.m_nVariables[1] = 2;
    // Composing must come first: it puts the titles and values into m_Props, from which TextOf
    // then takes the text that ApplyTextFormat shows.
    text->ComposeVariableText();
    text->ApplyTextFormat(TextOf(text->m_Props));
    const QString shown = text->Body().PlainText();
    EXPECT_TRUE(shown.startsWith(frame->Variables().Title(1))) << shown.toStdString();
    // Each line is a title, a tab and the value. A line break stands between lines but not after
    // the last, so the second value ends the text.
    EXPECT_TRUE(shown.contains(QStringLiteral("\tJane Roe\n"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("\tPID-0042"))) << shown.toStdString();

    // A page image at 600 dpi: the background, the border and dark text pixels inside.
    const double scale = 600.0 / frame->GetLogPixelsX();
    QImage image(static_cast<int>(8.5 * 600), static_cast<int>(11 * 600), QImage::Format_RGB32);
    // Grey paper, so that the container's white background can be told from paper nothing was
    // drawn on.
    image.fill(QColor(200, 200, 200));
    QPainter painter(&image);
    EXPECT_TRUE(frame->GetShownPageDoc()->DrawContainers(painter, scale));
    painter.end();
    const QRect r(static_cast<int>(200 * scale), static_cast<int>(200 * scale), static_cast<int>(150 * scale),
                  static_cast<int>(150 * scale));
    // The middle column, 60 pixels above the lower edge, is below the two short lines of text and
    // clear of the border, so it shows plain background.
    EXPECT_EQ(image.pixelColor(r.center().x(), r.bottom() - 60), QColor(Qt::white));
    int dark = 0;
    // The 60 pixel inset at the top and sides keeps the black border out of the count, so the dark
    // pixels found are the text's.
    for (int y = r.top() + 60; y < r.top() + 200; ++y)
        for (int x = r.left() + 60; x < r.right() - 60; ++x)
            dark += qGray(image.pixel(x, y)) < 100;
    EXPECT_GT(dark, 200) << "the text is drawn";
    EXPECT_EQ(image.pixelColor(10, 10), QColor(200, 200, 200)) << "nothing outside the container";
}

}  // namespace

namespace {

TEST(ReportTextWin, TheMenuBarInsertsTextAndGreysWhatHasNoWindowYet)
{
    vx::test::ScriptedUi ui;
    ui.SetDefault(IDOK);   // the property sheets of new text containers
    auto frame = NewFrame();
    auto* bar = frame->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    QStringList titles;
    for (QAction* a : bar->actions())
        titles << a->text();
    EXPECT_EQ(titles, (QStringList{"File", "Edit", "Insert", "Help"}));
    // Looks through the direct entries of each top menu for an exact text, not into submenus, and
    // gives null when there is none. The return type is spelled out because the lambda returns
    // both a QAction* and nullptr.
    auto find = [&](const QString& text) -> QAction* {
        for (QAction* top : bar->actions())
            if (top->menu())
                for (QAction* a : top->menu()->actions())
                    if (a->text() == text)
                        return a;
        return nullptr;
    };
    ASSERT_NE(find("Print"), nullptr);
    // The command states follow the report on the frame's update timer.
    EXPECT_TRUE(QTest::qWaitFor([&] { return find("Print")->isEnabled(); }, 5000)) << "printing has its dialog";
    ASSERT_NE(find("Text"), nullptr);
    EXPECT_TRUE(find("Text")->isEnabled());
    frame->SendMessage(WM_COMMAND, ID_REPORT_INSERT_TEXT, 0);
    // The command carries no position, so the new container takes the default place at 200, 200,
    // and it is left as the page's selected text.
    CReportTextWin* text = frame->GetShownPageDoc()->SelectedText();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->Rect().left, 200);
    EXPECT_EQ(text->Rect().top, 200);
}

}  // namespace

namespace {

TEST(ReportTextWin, AReopenedContainerIsRebuiltFromItsTextAndFont)
{
    vx::test::ScriptedUi ui;
    ui.SetDefault(IDOK);
    auto frame = NewFrame();
    CReportTextWin* text = AddTextAt(*frame, {150, 180});
    ASSERT_NE(text, nullptr);
    text->m_Font.m_nSize = 12;
    text->m_Font.m_nBold = 1;
    text->m_Props.m_nBorderStyle = 3;
    // The font is set first because this call formats the text with it; a later change to m_Font
    // alone would not reach the text already there.
    text->ApplyTextFormat(QStringLiteral("Referred by Dr. Roe"));
    // Through the template record's bytes and back.
    vx::BinaryWriter out;
    WriteTextRecord(out, text->ToRecord());
    vx::BinaryReader in(out.Data());
    ReportTextRecord record;
    ASSERT_TRUE(ReadTextRecord(in, record));
    // The text is stored as RTF, so its formatting travels inside the record along with the words.
    EXPECT_TRUE(record.richText.startsWith(QStringLiteral("{\\rtf1")));
    frame->OnAddPage();
    CReportTextWin* again = frame->GetShownPageDoc()->AddTextContainerFrom(record, 1.0f);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Rect(), text->Rect());
    EXPECT_EQ(again->Body().PlainText(), QStringLiteral("Referred by Dr. Roe"));
    // The text has 19 characters, so the whole of it must come back bold and at 12 points.
    EXPECT_EQ(again->Body().IsBold(0, 19), 1);
    EXPECT_EQ(again->Body().GetFontSize(0, 19), 12);
    EXPECT_EQ(again->m_Props.m_nBorderStyle, 3);
    EXPECT_EQ(FaceOf(again->m_Font), QStringLiteral("Times New Roman"));
}

}  // namespace
