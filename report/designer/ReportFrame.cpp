/*
 * Runs the report designer's main window: it builds the toolbar, menu and status bar, holds the
 * pages of the open report and turns commands into work on them. OnCommand receives the commands
 * and passes them to a handler here, to the shown page or to the clipboard, which finds pages by
 * index through PageLookup. The page list, page count, shown index and page combo describe one
 * state and have to change together, which PlacePage, DeletePage and CloseReport see to. Templates
 * travel from the pages through BuildTemplate to disk, and back through LoadTemplate and
 * AddTemplatePage. Zoom, resolution scale, page defaults and text variables are shared by the
 * whole report. A timer keeps menu items and buttons in step with it.
 */
#include "report/designer/ReportFrame.h"

#include "app/VexaLumoraApp.h"
#include "platform/SharedFolders.h"
#include "platform/UiService.h"
#include "platform/ui/CommonDialogs.h"
#include "report/designer/ReportIds.h"
#include "report/designer/ReportImageWin.h"
#include "report/designer/ReportMultiImageWin.h"
#include "report/designer/ReportTextWin.h"
#include "report/model/ReportTemplate.h"
#include "resources/Bitmaps.h"
#include "resources/StringTable.h"
#include "resources/Toolbars.h"

#include "report/designer/ReportDlg.h"
#include "report/designer/ReportEditFieldDlg.h"
#include "report/designer/ReportFileOpenSaveDlg.h"
#include "report/model/ReportVariableValues.h"
#include "platform/Places.h"

#include <QAction>
#include <QDir>
#include <QTimer>
#include <QToolBar>
#include <QComboBox>
#include <QSignalBlocker>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>

using namespace vx::report;

namespace {

// Takes a number counted from 1, while page indexes count from 0, so callers pass index + 1. The
// same text serves as the combo entry and as the title given to CreatePage.
QString PageEntry(int number) { return vx::res::LoadString(IDS_PAGE) + QStringLiteral(" %1").arg(number); }

} // namespace

// The scale stays 1 until a new report or a loaded template derives it from the screen resolution.
CReportFrame::CReportFrame(QWidget* parent) : CMenuMDIFrameWnd(parent) { ReportTemplateScale = 1.0f; }

// The frame owns its pages through plain pointers. Deleting them here, before the base class
// destructor runs, means they go while the frame's own members still exist; Qt takes a deleted
// child off its parent's list, so it is not deleted twice.
CReportFrame::~CReportFrame()
{
    for (CReportDoc* page : m_Pages)
        delete page;
    m_Pages.clear();
}

int CReportFrame::OnCreate()
{
    // The toolbar of the designer; its combo boxes take the places of their entries.
    if (!m_wndToolBar.CreateEx(this))
        return -1;
    // When the toolbar resource is not found, the list stays empty and the button images are
    // skipped further down.
    std::vector<UINT> entries;
    const vx::res::ToolbarResource* bar = vx::res::FindToolbar(IDR_REPORT_TOOLBAR);
    if (bar)
        for (WORD id : bar->items)
            entries.push_back(id);
    // The buttons show their picture and their label; the bar takes two rows (the page and object commands
    // below the text formatting) so that every label is whole on a screen 1280 pixels wide.
    m_wndToolBar.BreakRowBefore(ID_REPORT_PREVIOUS_PAGE);
    // A command without a tool tip text gets its number as label, so no button is left blank.
    if (!m_wndToolBar.LoadToolBar(entries, [](UINT id) {
            const QString tip = CReportDoc::ToolTipText(id);
            return tip.isEmpty() ? QString::number(id) : tip;
        }))
        return -1;
    if (bar)
        m_wndToolBar.SetButtonImages(vx::res::LoadBitmapImage(IDR_REPORT_TOOLBAR), bar->width, bar->height);
    // The source is asked at the time a tip is needed, so tips are empty while no page is shown.
    m_wndToolBar.SetToolTipSource([this](UINT id) {
        CReportDoc* page = GetShownPageDoc();
        return page ? CReportDoc::ToolTipText(id) : QString();
    });
    setWindowTitle(vx::res::LoadString(IDS_REPORT_FRAME_TITLE));

    if (QComboBox* zoom = m_wndToolBar.ReplaceWithCombo(ID_REPORT_ZOOM_COMBO, 100)) {
        // The order matters: the percent entries come first, then full page at index
        // kZoomPercentEntries and full width right after it. SelectTemplateZoom computes its combo
        // index from this order.
        for (int i = 0; i < kZoomPercentEntries; ++i)
            zoom->addItem(ZoomEntryText(i));
        zoom->addItem(vx::res::LoadString(IDS_ZOOM_FULL_PAGE));
        zoom->addItem(vx::res::LoadString(IDS_ZOOM_FULL_WIDTH));
        zoom->setCurrentIndex(kZoomDefaultIndex);
    }
    if (QComboBox* fonts = m_wndToolBar.ReplaceWithCombo(ID_REPORT_FONT_NAME_COMBO, 150)) {
        QStringList families = QFontDatabase::families();
        // The default face is listed as written when the font database does not know it (drawn in its
        // metric-compatible face), so that it stays selected.
        if (const QString face = vx::res::LoadString(IDS_TIMES_NEW_ROMAN); !families.contains(face, Qt::CaseInsensitive))
            families << face;
        families.sort(Qt::CaseInsensitive);
        fonts->addItems(families);
        fonts->setCurrentIndex(fonts->findText(vx::res::LoadString(IDS_TIMES_NEW_ROMAN)));
    }
    if (QComboBox* sizes = m_wndToolBar.ReplaceWithCombo(ID_REPORT_FONT_SIZE_COMBO, 50)) {
        // Entry i holds size i + 4, so index 4 below selects size 8.
        for (int size = 4; size <= 40; ++size)
            sizes->addItem(QString::number(size));
        sizes->setCurrentIndex(4);
    }
    m_wndStatusBar.Create(this);
    // The menu bar, with the toolbar's button images as its icons.
    if (m_Menu.LoadMenu(IDR_REPORT_MENU)) {
        m_Menu.LoadToolBar(IDR_REPORT_TOOLBAR);
        m_Menu.EnableMenuItem(ID_REPORT_INSERT_IMAGE, MF_BYCOMMAND | MF_ENABLED);   // image elements
        SetMenu(&m_Menu);
        m_Menu.EnableMenuItem(ID_REPORT_PAGE_SETUP, MF_BYCOMMAND | MF_ENABLED);   // Page Setup has its dialog
    }
    for (UINT id : {57607u, 35059u, 35058u})   // the output commands
        m_Menu.EnableMenuItem(id, MF_BYCOMMAND | MF_ENABLED);
    for (UINT id : {ID_REPORT_BOLD, ID_REPORT_ITALIC, ID_REPORT_UNDERLINE, ID_REPORT_ALIGN_LEFT, ID_REPORT_ALIGN_CENTER,
                    ID_REPORT_ALIGN_RIGHT})
        if (QAction* button = m_wndToolBar.ActionFor(id))
            button->setCheckable(true);

    // Screen resolution; a screen that reports none counts as 96 dpi.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // The lower limit of 1 keeps the resolution usable as a divisor, as in the full width
        // calculation of SelectTemplateZoom.
        m_nLogPixelsX = std::max(1, static_cast<int>(std::lround(screen->logicalDotsPerInchX())));
        m_nLogPixelsY = std::max(1, static_cast<int>(std::lround(screen->logicalDotsPerInchY())));
    }
    m_fZoom = 100.0f;
    m_pUndoStore = std::make_unique<CReportUndoStore>(10);
    m_Variables.layout = kLayoutR14;
    m_Variables.names = DefaultReportVariableNames(kLayoutR14);
    // The value list gets its full length of empty strings at once; SetVariableValues keeps that
    // length.
    m_Variables.values = QStringList(kValueSlots, QString());
    InitReportFolder();
    UpdateCommandStates();
    // The command states follow the report as the update handlers of a menu frame do.
    auto* states = new QTimer(this);
    // The states are polled five times a second, so code that changes the report need not announce
    // it. The timer is a child of the frame and ends with it.
    states->setInterval(200);
    QObject::connect(states, &QTimer::timeout, this, [this] { UpdateCommandStates(); });
    states->start();
    return 0;
}

// Brings a list of whatever length to exactly kValueSlots entries: surplus values are cut off and
// a short list is filled up with empty strings, so a slot index stays valid after the call.
void CReportFrame::SetVariableValues(const QStringList& values)
{
    m_Variables.values = values.mid(0, kValueSlots);
    while (m_Variables.values.size() < kValueSlots)
        m_Variables.values.append(QString());
}

// Index 0 cannot be renamed, and neither can an index at or past kMaxTextVariables or the end of
// the current name list; such calls are ignored.
void CReportFrame::SetVariableName(int index, const QString& name)
{
    if (index >= 1 && index < kMaxTextVariables && index < m_Variables.names.size())
        m_Variables.names[index] = name;
}

// Copies the format of the shown page's selected text into the toolbar. It reads from the page and
// sets the controls, the opposite direction to OnFormatCommand, which calls it at its end. Without
// a shown page the toolbar stays as it was.
void CReportFrame::UpdateFormatToolbar()
{
    CReportDoc* page = GetShownPageDoc();
    if (!page)
        return;
    if (QComboBox* fonts = m_wndToolBar.GetCombo(ID_REPORT_FONT_NAME_COMBO)) {
        const QString face = page->GetSelectedFontName();
        if (!face.isEmpty()) {
            // A stored face that the font database does not list is listed as written, so that it stays selected.
            int at = fonts->findText(face, Qt::MatchFixedString);
            if (at < 0) {
                fonts->addItem(face);
                at = fonts->count() - 1;
            }
            // With its signals blocked, the combo does not announce this change, so showing the
            // format of a selection cannot be taken for a choice by the user.
            const QSignalBlocker block(fonts);
            fonts->setCurrentIndex(at);
        }
    }
    if (QComboBox* sizes = m_wndToolBar.GetCombo(ID_REPORT_FONT_SIZE_COMBO)) {
        const int size = page->GetSelectedTextFontSize();
        if (size > 0) {
            // The list holds whole sizes from 4 to 40. For a size of 44 findText returns -1 and
            // the combo keeps its earlier entry, as it does when the page reports 0 or less.
            const int at = sizes->findText(QString::number(size));
            if (at >= 0) {
                const QSignalBlocker block(sizes);
                sizes->setCurrentIndex(at);
            }
        }
    }
    // The alignment numbers 1, 2 and 3 stand for left, centre and right, the same as in
    // OnFormatCommand; both places must agree.
    const std::pair<UINT, int> states[] = {
        {ID_REPORT_BOLD, page->GetSelectedTextBold()},          {ID_REPORT_ITALIC, page->GetSelectedTextItalic()},
        {ID_REPORT_UNDERLINE, page->GetSelectedTextUnderline()}, {ID_REPORT_ALIGN_LEFT, page->GetSelectedTextAlign(1)},
        {ID_REPORT_ALIGN_CENTER, page->GetSelectedTextAlign(2)}, {ID_REPORT_ALIGN_RIGHT, page->GetSelectedTextAlign(3)},
    };
    for (const auto& [id, state] : states)
        if (QAction* button = m_wndToolBar.ActionFor(id)) {
            // 1 checks the button, -1 (a mixed selection) shows it indeterminate, anything else neither.
            button->setCheckable(true);
            button->setChecked(state == 1);
            const bool mixed = state == -1;
            // The property remembers whether the mixed look is set, so the style sheet is replaced
            // just when that changes and not on each update. A button without the property reads
            // as false, which matches its plain look.
            if (button->property("indeterminate").toBool() != mixed) {
                button->setProperty("indeterminate", mixed);
                if (QWidget* shown = m_wndToolBar.WidgetFor(id))
                    shown->setStyleSheet(mixed ? QStringLiteral("QToolButton { background: #d8d8d8; border: 1px dotted "
                                                                "#606060; }")
                                               : QString());
            }
        }
}

// Applies a format command to the selected text of the shown page. An id that is not a format
// command returns from the switch at once, so neither the focus nor the toolbar changes.
void CReportFrame::OnFormatCommand(UINT id)
{
    CReportDoc* page = GetShownPageDoc();
    if (!page)
        return;
    switch (id) {
    case ID_REPORT_ALIGN_LEFT: page->SetSelectedTextAlign(1); break;
    case ID_REPORT_ALIGN_CENTER: page->SetSelectedTextAlign(2); break;
    case ID_REPORT_ALIGN_RIGHT: page->SetSelectedTextAlign(3); break;
    case ID_REPORT_BOLD: page->ToggleSelectedTextBold(); break;
    case ID_REPORT_ITALIC: page->ToggleSelectedTextItalic(); break;
    case ID_REPORT_UNDERLINE: page->ToggleSelectedTextUnderline(); break;
    case ID_REPORT_FONT_COLOR: {
        CColorDialog dialog(page->GetSelectedTextColor(), CC_FULLOPEN, this);
        // Cancelling the dialog leaves the colour alone, but the code after the switch still runs
        // and gives the focus back to the text.
        if (dialog.DoModal() == IDOK)
            page->SetSelectedTextColor(dialog.GetColor());
        break;
    }
    case ID_REPORT_FONT_NAME_COMBO:
        if (QComboBox* fonts = m_wndToolBar.GetCombo(ID_REPORT_FONT_NAME_COMBO))
            page->SetSelectedTextFontName(fonts->currentText());
        break;
    case ID_REPORT_FONT_SIZE_COMBO:
        if (QComboBox* sizes = m_wndToolBar.GetCombo(ID_REPORT_FONT_SIZE_COMBO))
            page->SetSelectedTextFontSize(sizes->currentText().toInt());
        break;
    default: return;
    }
    // Choosing from the toolbar can take the focus away from the text, so the editor gets it back
    // and typing can go on.
    if (CReportTextWin* text = page->SelectedText()) {
        text->Editor()->setFocus();
        text->update();
    }
    UpdateFormatToolbar();
}

// Hands the clipboard a way to reach pages by index instead of by pointer. The index is resolved
// when the function is called, so a page deleted in the meantime is not reached through an old
// pointer; an index outside the list gives null. The function captures this frame and must not
// outlive it.
ReportPageLookup CReportFrame::PageLookup() const
{
    return [this](int index) -> ReportPageContainers* {
        CReportDoc* page = GetPage(index);
        return page ? &page->Containers() : nullptr;
    };
}

// Accepts any index and answers null for one outside the list, so callers can pass -1 or an
// outdated index and test the result.
CReportDoc* CReportFrame::GetPage(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_Pages.size()))
        return nullptr;
    return m_Pages[static_cast<std::size_t>(index)];
}

QComboBox* CReportFrame::ZoomCombo() const
{
    return const_cast<CToolBar&>(m_wndToolBar).GetCombo(ID_REPORT_ZOOM_COMBO);
}

// The combo exists from CreatePageCombo until CloseReport or the deletion of the last page removes
// it, so the result has to be tested for null.
QComboBox* CReportFrame::PageCombo() const
{
    return const_cast<CToolBar&>(m_wndToolBar).GetCombo(ID_REPORT_PAGE_COMBO);
}

void CReportFrame::CreatePageCombo() { m_wndToolBar.ReplaceWithCombo(ID_REPORT_PAGE_COMBO, 100); }

// Rebuilds the entries from m_nPageCount, which must be updated beforehand. Clearing loses the
// current entry, so PlacePage and DeletePage select the right one afterwards.
void CReportFrame::FillPageCombo()
{
    QComboBox* combo = PageCombo();
    if (!combo)
        return;
    const QSignalBlocker quiet(combo);
    combo->clear();
    for (int i = 0; i < m_nPageCount; ++i)
        combo->addItem(PageEntry(i + 1));
}

// Creates a page with the report's current defaults for paper, margins, colours and grid. The page
// is not yet in m_Pages and not counted; that is up to the caller. On failure the page is deleted
// and null returned.
CReportDoc* CReportFrame::MakePage(int index, const RECT& rect)
{
    auto* page = new CReportDoc(this, m_DefaultPaper.width, m_DefaultPaper.height, m_crDefaultPage,
                                m_DefaultPaper.left, m_DefaultPaper.top, m_DefaultPaper.right, m_DefaultPaper.bottom,
                                m_crDefaultMargin, m_bDefaultMarginsVisible, m_bDefaultPortrait);
    page->SetPageIndex(index);
    page->ApplyGridSettings(m_DefaultGrid.spacing, m_DefaultGrid.style, m_DefaultGrid.colour, m_DefaultGrid.visible,
                            m_DefaultGrid.snap);
    if (!page->CreatePage(PageEntry(index + 1), WS_CHILD | WS_VISIBLE, rect, this)) {
        delete page;
        return nullptr;
    }
    return page;
}

// Shows the page whose own index matches and hides the others. It compares GetPageIndex here but
// uses the list position in GetPage below, so the two must agree for each page.
void CReportFrame::ShowOnly(int index)
{
    for (CReportDoc* page : m_Pages)
        page->setVisible(page->GetPageIndex() == index);
    if (CReportDoc* shown = GetPage(index))
        shown->raise();
    if (GetMDIClient())
        GetMDIClient()->RecalcLayout();
}

void CReportFrame::OnCreateNewReport()
{
    // With no page open nothing is asked. OnRunReport relies on this: it has already asked and
    // closed the report when it comes here for a new template.
    if (m_nPageCount > 0) {
        if (!AskSaveBeforeReplace())
            return;
        CloseReport();
    }
    m_Variables.layout = kLayoutR14;
    // A screen code of 6 or more gets no new page.
    if (m_nScreenCode >= 6)
        return;
    // The names depend on the layout, so the layout has to be set before this call.
    SetDefaultVariableNames();
    m_nPageCount = 0;
    CreatePageCombo();
    if (QComboBox* combo = PageCombo()) {
        combo->clear();
        combo->addItem(PageEntry(1));
    }
    if (QComboBox* zoom = ZoomCombo())
        zoom->setCurrentIndex(kZoomDefaultIndex);
    m_fZoom = 100.0f;
    ReportZoomFactor = 1.0f;
    // A new report is laid out against 96 dpi: a screen of 120 dpi gives a scale of 1.25, one of
    // 96 dpi gives 1. LoadTemplate divides by the resolution stored in the template instead.
    ReportTemplateScale = static_cast<float>(m_nLogPixelsX) / 96.0f;
    LoadInfoFiles();
    m_bDefaultPortrait = true;
    CReportDoc* page = MakePage(0, CRect(50, 50, 800, 800));
    if (!page)
        return;
    m_Pages.push_back(page);
    m_nPageCount = 1;
    m_nShownPage = 0;
    ShowOnly(0);
    if (QComboBox* combo = PageCombo())
        combo->setCurrentIndex(0);
    // Without a path the first save asks for a name. The new-report flag also decides what
    // OnSaveReportAs does with the path flag.
    m_bHasPath = false;
    m_bSavedOnce = false;
    m_bNewReport = true;
}

void CReportFrame::OnAddPage()
{
    if (!CanAddReportPage(m_nPageCount)) {
        theApp.MessageBoxFromIds(this, IDS_CANNOT_ADD_PAGE, IDS_REPORT_WARNING_CAPTION, MB_OK | MB_ICONWARNING);
        return;
    }
    if (m_nPageCount > 0 && GetMDIClient() && GetMDIClient()->HasVerticalScrollBar())
        GetMDIClient()->SendMessage(WM_VSCROLL, SB_LINEUP, 0);
    const bool first = m_Pages.empty();
    // The new page goes directly behind the shown one, or to position 0 in an empty report.
    const int index = first ? 0 : m_nShownPage + 1;
    // The page is made before the others are renumbered, so a failure leaves their indexes
    // untouched.
    CReportDoc* page = MakePage(index, CRect(0, 0, 800, 800));
    if (!page)
        return;
    if (first) {
        CreatePageCombo();
    } else {
        // Makes room for the new index. With three pages and the first one shown, the new page
        // takes 1 and the old pages 1 and 2 become 2 and 3. The new page is not in the list yet,
        // so its own index is not shifted.
        for (CReportDoc* later : m_Pages)
            if (later->GetPageIndex() >= index)
                later->SetPageIndex(later->GetPageIndex() + 1);
    }
    PlacePage(page, index);
}

// Inserts a page that already carries its index, then counts, lists and shows it. The index must
// lie between 0 and the current number of pages, and later pages must already be renumbered. The
// count rises before FillPageCombo because that reads it.
void CReportFrame::PlacePage(CReportDoc* page, int index)
{
    m_Pages.insert(m_Pages.begin() + index, page);
    ++m_nPageCount;
    FillPageCombo();
    if (QComboBox* combo = PageCombo()) {
        const QSignalBlocker quiet(combo);
        combo->setCurrentIndex(index);
    }
    m_nShownPage = index;
    ShowOnly(index);
}

// Removes one page and shows its predecessor, or the new first page when page 0 went. Deleting
// page 1 of three turns page 2 into page 1 and shows page 0. An index without a page does nothing.
void CReportFrame::DeletePage(int index)
{
    CReportDoc* page = GetPage(index);
    if (!page)
        return;
    m_Pages.erase(m_Pages.begin() + index);
    page->hide();
    page->deleteLater();   // the page's own command may still be running
    // The object lives on until the event loop deletes it; -1 makes sure it no longer claims a
    // position that another page now has.
    page->SetPageIndex(-1);
    for (CReportDoc* later : m_Pages)
        if (later->GetPageIndex() > index)
            later->SetPageIndex(later->GetPageIndex() - 1);
    --m_nPageCount;
    // The clipboard follows the pages: a source page that went is forgotten, a later one moves down.
    m_Clipboard.PageDeleted(index);
    // With the last page the combo goes too, and there is nothing left to show.
    if (m_nPageCount == 0) {
        m_wndToolBar.RemoveCombo(ID_REPORT_PAGE_COMBO);
        m_nShownPage = 0;
        return;
    }
    FillPageCombo();
    const int shown = index > 0 ? index - 1 : 0;
    if (QComboBox* combo = PageCombo()) {
        const QSignalBlocker quiet(combo);
        combo->setCurrentIndex(shown);
    }
    m_nShownPage = shown;
    ShowOnly(shown);
}

// Goes to page index when step is 0. A step of 1 or -1 counts from the combo's current entry
// instead and stops at the ends: on the last of three pages a step of 1 gives min(3, 2) = 2. An
// index of -1 or a combo without a current entry cancels the move.
void CReportFrame::SelectPage(int index, int step)
{
    QComboBox* combo = PageCombo();
    if (!combo)
        return;
    const int current = combo->currentIndex();
    if (current == -1 || index == -1)
        return;
    int target = index;
    if (step == 1)
        target = std::min(current + 1, m_nPageCount - 1);
    else if (step == -1)
        target = std::max(current - 1, 0);
    if (target < 0 || target >= m_nPageCount)
        return;
    {
        // The signal is held back because OnPageSelected is called directly below; otherwise the
        // change of entry could be handled twice.
        const QSignalBlocker quiet(combo);
        combo->setCurrentIndex(target);
    }
    OnPageSelected();
}

// Takes the combo's entry number as the page index, so the entries must be in page order, as
// FillPageCombo creates them.
void CReportFrame::OnPageSelected()
{
    QComboBox* combo = PageCombo();
    if (!combo || combo->currentIndex() < 0)
        return;
    if (CReportDoc* old = GetPage(m_nShownPage))
        old->hide();
    m_nShownPage = combo->currentIndex();
    ShowOnly(m_nShownPage);
}

void CReportFrame::OnZoomSelected()
{
    QComboBox* zoom = ZoomCombo();
    if (!zoom)
        return;
    ZoomInputs in;
    const QSize client = GetMDIClientSize();
    in.clientWidth = client.width();
    in.clientHeight = client.height();
    in.toolbarHeight = 0;   // the client lies below the toolbar already
    in.dpi = m_nLogPixelsX;
    in.defaultPaperWidth = m_DefaultPaper.width;
    in.defaultPaperHeight = m_DefaultPaper.height;
    // Saved before m_fZoom is overwritten, because the pages are handed the factor they had until
    // now: going from 100 to 150 percent passes 1.0.
    const float previous = m_fZoom / 100.0f;
    m_fZoom = ZoomPercentForEntry(zoom->currentIndex(), in, m_fZoom);
    for (CReportDoc* page : m_Pages)
        page->ApplyZoom(previous);
}

// Centres the pages across the new width. Their vertical position is kept, so resizing does not
// move them up or down.
void CReportFrame::OnSize(UINT type, int cx, int cy)
{
    CMenuMDIFrameWnd::OnSize(type, cx, cy);
    for (CReportDoc* page : m_Pages)
        page->move(CentredPageX(cx, page->GetPageWidthPixels()), page->y());
    if (GetMDIClient())
        GetMDIClient()->RecalcLayout();
}

// Discards the report without asking; callers put the save question first. Pages are deleted at
// once, not later as in DeletePage, so this must not run from inside a page's own handler. Paper
// size, orientation and page colour return to their defaults because a template may have replaced
// them.
void CReportFrame::CloseReport()
{
    for (CReportDoc* page : m_Pages)
        delete page;
    m_Pages.clear();
    m_wndToolBar.RemoveCombo(ID_REPORT_PAGE_COMBO);
    m_DefaultPaper.width = 8.5f;
    m_DefaultPaper.height = 11.0f;
    m_bDefaultPortrait = true;
    m_fZoom = 100.0f;
    m_crDefaultPage = 0xFFFFFF;
    m_nPageCount = 0;
    m_nShownPage = 0;
    m_Clipboard.Reset();
    m_bHasPath = false;
    // The path becomes a single blank, not an empty string, so m_bHasPath is what tells whether
    // there is a path.
    m_strTemplatePath = QStringLiteral(" ");
    if (m_pUndoStore)
        m_pUndoStore->RemoveAll();
}

void CReportFrame::OnCut()
{
    if (m_nPageCount > 0)
        m_Clipboard.Cut(PageLookup(), m_nShownPage);
}

void CReportFrame::OnCopy()
{
    if (m_nPageCount > 0)
        m_Clipboard.Copy(PageLookup(), m_nShownPage);
}

// Pastes into the shown page at the current zoom, whichever page the contents came from. The page
// takes over the container windows just when the paste succeeded.
void CReportFrame::OnPaste()
{
    CReportDoc* page = GetShownPageDoc();
    if (!page)
        return;
    ReportPasteTarget target;
    target.page = &page->Containers();
    target.index = m_nShownPage;
    target.metrics = page->Metrics();
    target.zoomPercent = m_fZoom;
    if (m_Clipboard.Paste(PageLookup(), target)) {
        page->AdoptContainerWindows();
        page->Invalidate();
    }
    // The source page may be a different one and is redrawn too, even if nothing was pasted;
    // GetPage gives null when there is no such page.
    if (CReportDoc* source = GetPage(m_Clipboard.SourcePage()))
        source->Invalidate();
}

void CReportFrame::OnSelectAll()
{
    if (CReportDoc* page = GetShownPageDoc()) {
        m_Clipboard.SelectAll(page->Containers(), m_nShownPage);
        page->Invalidate();
    }
}

// The combos come first because their notifications carry a code other than 0, which would
// otherwise go straight to the base class. OnOutputCommand is then asked before the switch, so an
// id it takes does not arrive there. The command states set by UpdateCommandStates are not
// consulted here, so handlers check for themselves whether there is a page.
BOOL CReportFrame::OnCommand(UINT id, UINT code)
{
    if (id == ID_REPORT_ZOOM_COMBO) {
        if (code == CBN_SELENDOK)
            OnZoomSelected();
        return TRUE;
    }
    if (id == ID_REPORT_PAGE_COMBO) {
        if (code == CBN_SELENDOK)
            OnPageSelected();
        return TRUE;
    }
    if (id == ID_REPORT_FONT_NAME_COMBO || id == ID_REPORT_FONT_SIZE_COMBO) {
        if (code == CBN_SELENDOK)
            OnFormatCommand(id);
        return TRUE;
    }
    if (code != 0)
        return CMenuMDIFrameWnd::OnCommand(id, code);
    if (OnOutputCommand(id))
        return TRUE;
    CReportDoc* shown = GetShownPageDoc();
    switch (id) {
    case ID_REPORT_ADD_PAGE: OnAddPage(); return TRUE;
    case ID_REPORT_PREVIOUS_PAGE:
        // The neighbour is tested here and passed as a direct target with step 0; at either end
        // the command is accepted without effect.
        if (m_nShownPage > 0)
            SelectPage(m_nShownPage - 1, 0);
        return TRUE;
    case ID_REPORT_NEXT_PAGE:
        if (m_nShownPage + 1 < m_nPageCount)
            SelectPage(m_nShownPage + 1, 0);
        return TRUE;
    case ID_REPORT_CUT: OnCut(); return TRUE;
    case ID_REPORT_COPY: OnCopy(); return TRUE;
    case ID_REPORT_PASTE: OnPaste(); return TRUE;
    case ID_REPORT_ALIGN_LEFT:
    case ID_REPORT_ALIGN_CENTER:
    case ID_REPORT_ALIGN_RIGHT:
    case ID_REPORT_BOLD:
    case ID_REPORT_ITALIC:
    case ID_REPORT_UNDERLINE:
    case ID_REPORT_FONT_COLOR: OnFormatCommand(id); return TRUE;
    case ID_REPORT_SELECT_ALL: OnSelectAll(); return TRUE;
    case ID_REPORT_BRING_TO_FRONT:
    case ID_REPORT_SEND_TO_BACK:
        // The windows on the page are stacked as print, PDF and the saved template have them.
        if (shown && (id == ID_REPORT_BRING_TO_FRONT ? shown->Containers().BringSelectedToFront()
                                                     : shown->Containers().SendSelectedToBack())) {
            shown->ApplyStackingOrder();
            shown->Invalidate();
        }
        return TRUE;
    case ID_REPORT_INSERT_TEXT:
        // Inserting is the page's own work, so the command is forwarded to it; without a shown
        // page it is dropped.
        if (shown)
            shown->SendMessage(WM_COMMAND, ID_REPORT_INSERT_TEXT, 0);
        return TRUE;
    case ID_REPORT_PAGE_SETUP: OnPageSetup(); return TRUE;
    case ID_REPORT_CLOSE: OnCloseReport(); return TRUE;
    case ID_REPORT_EXIT: OnExit(); return TRUE;
    case ID_REPORT_RUN:
    case ID_REPORT_MODIFY: OnRunReport(); return TRUE;
    case ID_REPORT_CREATE_NEW: OnCreateNewReport(); return TRUE;
    case ID_REPORT_SAVE: OnSaveReport(); return TRUE;
    case ID_REPORT_SAVE_AS: OnSaveReportAs(); return TRUE;
    case ID_REPORT_FIELDS: OnEditFields(); return TRUE;
    case ID_REPORT_REFRESH: OnRefreshVariables(); return TRUE;
    case ID_REPORT_INSERT_IMAGE:
        if (shown)
            shown->SendMessage(WM_COMMAND, ID_REPORT_INSERT_IMAGE, 0);
        return TRUE;
    default: return CMenuMDIFrameWnd::OnCommand(id, code);
    }
}

// Closing the window takes the same way as the exit command, including the question about unsaved
// changes.
void CReportFrame::OnClose() { OnExit(); }

// ---- Report commands: templates, questions, report folder, variables and command states ----

void CReportFrame::InitReportFolder()
{
    // Reads the folder under the same profile key that RememberReportFolder writes, with the
    // standard reports folder when nothing is stored.
    m_strReportFolder =
        theApp.GetProfileString(QStringLiteral("Defaults"), QStringLiteral("ReportDir"), vx::Places::ReportsFolder());
    // If the folder cannot be created the user is told, and the path is kept all the same.
    if (!vx::MakeFolderPath(m_strReportFolder))
        theApp.MessageBoxFromIds(this, IDS_UNABLE_TO_CREATE_FOLDER, IDS_REPORTS_CAPTION, MB_OK);
}

// An empty or unchanged folder is ignored, which avoids needless writes to the profile.
void CReportFrame::RememberReportFolder(const QString& folder)
{
    if (folder.isEmpty() || folder == m_strReportFolder)
        return;
    m_strReportFolder = folder;
    theApp.WriteProfileString(QStringLiteral("Defaults"), QStringLiteral("ReportDir"), folder);
}

// Returns true when the caller may discard the open report: after No, or after Yes with a
// completed save.
bool CReportFrame::AskSaveBeforeReplace()
{
    const int answer = theApp.MessageBoxFromIds(this, IDS_REPORT_THERE_QUESTION, IDS_REPORTS_CAPTION,
                                                MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDCANCEL)
        return false;
    // A save that fails or is cancelled keeps the report as it is.
    return answer != IDYES || OnSaveReport();
}

// The open report is closed before the dialog appears, so cancelling the dialog leaves the
// designer without a report.
void CReportFrame::OnRunReport()
{
    if (m_nPageCount > 0) {
        if (!AskSaveBeforeReplace())
            return;
        CloseReport();
    }
    CReportFileOpenSaveDlg dialog(this, CReportFileOpenSaveDlg::kLoadMode, m_nScreenCode);
    dialog.m_strFolder = m_strReportFolder;
    if (dialog.DoModal() != IDOK) {
        m_bOpenCancelled = true;
        return;
    }
    m_bOpenCancelled = false;
    RememberReportFolder(dialog.m_strFolder);
    if (dialog.m_bNewTemplate) {
        OnCreateNewReport();
        return;
    }
    m_strTemplatePath = dialog.GetPathName();
    m_strComment = dialog.GetComment();
    m_bHasPath = true;
    LoadTemplate();
}

// Collects the whole report into one structure for SaveTemplate. The members filled here are those
// LoadTemplate and AddTemplatePage read back, so a new value has to be added on both sides.
ReportTemplate CReportFrame::BuildTemplate()
{
    ReportTemplate report;
    report.variableLayout = m_Variables.layout;
    report.comment = m_strComment;
    report.screenCode = m_nScreenCode;
    report.dpi = m_nLogPixelsX;
    report.zoom = m_fZoom;
    // Stored as the slice count minus one: a study of 30 slices gives 29. LoadTemplate puts the
    // value unchanged into m_anTemplateAxes.
    report.slicesMinus1 = theApp.m_StudyInfo.m_nNumSlices - 1;
    report.columns = theApp.m_StudyInfo.m_nColumns;
    report.rows = theApp.m_StudyInfo.m_nRows;
    std::copy(std::begin(m_MarkerFlags), std::end(m_MarkerFlags), report.markerFlags);
    std::copy(std::begin(m_Markers), std::end(m_Markers), report.markers);
    report.variableNames = m_Variables.names;
    for (CReportDoc* page : m_Pages) {
        ReportTemplatePage stored;
        // The page record is brought up to date first; the copy on the next line would otherwise
        // hold older values.
        page->UpdatePageRecord();
        stored.record = page->PageRecord();
        // Containers are stored in stacking order, and AddTemplatePage creates them in the stored
        // order. A container that is none of the three types is left out.
        for (IReportContainer* container : page->Containers().StackingOrder())
            if (auto* text = dynamic_cast<CReportTextWin*>(container))
                stored.containers.emplace_back(text->ToRecord());
            else if (auto* image = dynamic_cast<CReportImageWin*>(container))
                stored.containers.emplace_back(image->ToRecord());
            else if (auto* multi = dynamic_cast<CReportMultiImageWin*>(container))
                stored.containers.emplace_back(multi->ToRecord());
        report.pages.push_back(std::move(stored));
    }
    return report;
}

// Asks for a file just when the report has no path yet. False means the dialog was cancelled or
// writing failed, and the closing commands then keep the report open. With no pages nothing is
// written and the result is true.
bool CReportFrame::OnSaveReport()
{
    if (!m_bHasPath) {
        CReportFileOpenSaveDlg dialog(this, CReportFileOpenSaveDlg::kSaveMode, m_nScreenCode);
        dialog.m_strFolder = m_strReportFolder;
        if (dialog.DoModal() != IDOK)
            return false;
        RememberReportFolder(dialog.m_strFolder);
        m_strTemplatePath = dialog.GetPathName();
        m_strComment = dialog.GetComment();
        m_bHasPath = true;
    }
    if (m_nPageCount > 0 && !SaveTemplate(m_strTemplatePath, BuildTemplate())) {
        theApp.MessageBoxFromIds(this, IDS_UNABLE_TO_SAVE_REPORT, IDS_ERROR_CAPTION, MB_OK);
        return false;
    }
    m_bModified = false;
    m_bSavedOnce = true;
    return true;
}

bool CReportFrame::OnSaveReportAs()
{
    // Dropping the path flag is what makes OnSaveReport show its dialog.
    m_bHasPath = false;
    const bool saved = OnSaveReport();
    // A report loaded from a template has its path back even after a cancelled dialog, since
    // m_strTemplatePath is replaced just after OK. For a new report the flag stays as OnSaveReport
    // left it.
    if (!m_bNewReport)
        m_bHasPath = true;
    return saved;
}

void CReportFrame::SelectTemplateZoom(float zoom)
{
    // The position in this table is used as the combo index, so it must follow the order of the
    // percent entries there: a zoom of 150 selects index 5. The comparison is exact, so 150.5
    // matches none.
    static constexpr int kEntries[] = {40, 60, 80, 100, 120, 150, 200, 250, 500};
    int index = -1;
    for (int k = 0; k < static_cast<int>(std::size(kEntries)); ++k)
        if (zoom == static_cast<float>(kEntries[k]))
            index = k;
    if (index < 0 && !m_Pages.empty()) {
        const QSize client = GetMDIClientSize();
        const double fullWidth = client.width() * 100.0 / (m_nLogPixelsX * m_Pages.front()->m_Paper.width);
        index = static_cast<float>(fullWidth) == zoom ? kZoomPercentEntries + 1 : kZoomPercentEntries;
    }
    if (QComboBox* combo = ZoomCombo(); combo && index >= 0) {
        const QSignalBlocker quiet(combo);
        combo->setCurrentIndex(index);
    }
    // The zoom is taken over as given even when no entry matches it; the combo then keeps its
    // entry. Percent and factor are set together, 150 giving 1.5.
    m_fZoom = zoom;
    ReportZoomFactor = zoom / 100.0f;
}

// Appends one stored page with its containers. False means that the page window could not be
// created; the page is then deleted here, as it is not in m_Pages yet.
bool CReportFrame::AddTemplatePage(const ReportTemplatePage& source, float templateZoom)
{
    const ReportPageRecord& r = source.record;
    auto* page = new CReportDoc(this, static_cast<float>(r.m_dPaperWidth), static_cast<float>(r.m_dPaperHeight),
                                r.m_crPage, static_cast<float>(r.m_dMarginLeft), static_cast<float>(r.m_dMarginTop),
                                static_cast<float>(r.m_dMarginRight), static_cast<float>(r.m_dMarginBottom),
                                r.m_crMargin, r.m_bMarginsVisible != 0, r.m_bPortrait != 0);
    const int index = m_nPageCount;
    page->SetPageIndex(index);
    page->ApplyGridSettings(r.m_dGridSpacing, r.m_nGridStyle, r.m_crGrid, r.m_bGridVisible != 0,
                            r.m_bSnapToGrid != 0);
    // The zoom belongs to the whole template, so it is set once, before the window of the first
    // page is created.
    if (m_Pages.empty())
        SelectTemplateZoom(templateZoom);
    if (!page->CreatePage(PageEntry(index + 1), WS_CHILD | WS_VISIBLE, CRect(50, 50, 800, 800), this)) {
        delete page;
        return false;
    }
    // The page joins the report before its containers are created. Its index equals the old page
    // count, so no other page needs renumbering.
    PlacePage(page, index);
    // The record's type decides which kind of container is made. Text and image containers also
    // receive the template's zoom as a factor, 80 percent giving 0.8.
    for (const ReportContainerRecord& container : source.containers)
        if (const auto* text = std::get_if<ReportTextRecord>(&container))
            page->AddTextContainerFrom(*text, templateZoom / 100.0f);
        else if (const auto* image = std::get_if<ReportImageProps>(&container))
            page->OpenImageContainer(*image, templateZoom / 100.0f);   // one that cannot be placed is logged and left out
        else if (const auto* multi = std::get_if<ReportMultiImageRecord>(&container))
            page->ReadMultiImageContainer(*multi, m_anTemplateAxes);
    page->AdoptContainerWindows();
    page->DeselectContainers(true);
    // The report now comes from a file, which OnSaveReportAs uses to restore the path flag.
    m_bNewReport = false;
    return true;
}

// Reads the file at m_strTemplatePath and rebuilds the report from it. Pages are appended, so an
// earlier report must be closed first, as OnRunReport does. A file that cannot be opened changes
// nothing; with other failures, what was read is still loaded and the message comes at the end.
int CReportFrame::LoadTemplate()
{
    ReportTemplate report;
    const int code = ReadTemplateFile(m_strTemplatePath, report, this);
    if (code == kTemplateOpenFailed) {
        theApp.MessageBoxFromIds(this, IDS_FAILED_OPENING_TEMPLATE, IDS_ERROR_CAPTION, MB_OK);
        return code;
    }
    m_Variables.layout = report.variableLayout;
    m_Variables.names = report.variableNames;
    m_SaveDate = report.saveDate;
    m_strComment = report.comment;
    std::copy(std::begin(report.markerFlags), std::end(report.markerFlags), m_MarkerFlags);
    std::copy(std::begin(report.markers), std::end(report.markers), m_Markers);
    m_anTemplateAxes[0] = report.slicesMinus1;
    m_anTemplateAxes[1] = report.columns;
    m_anTemplateAxes[2] = report.rows;
    // Converts from the resolution the template was made at: a template of 120 dpi on a screen of
    // 96 dpi gives 0.8. A stored value of 0 or less keeps the current scale and avoids a division
    // by zero.
    if (report.dpi > 0)
        ReportTemplateScale = static_cast<float>(m_nLogPixelsX) / static_cast<float>(report.dpi);
    // The combo has to exist before the first page is added, because PlacePage fills it and
    // selects the entry.
    CreatePageCombo();
    LoadInfoFiles();
    int failed = code;
    for (const ReportTemplatePage& page : report.pages)
        if (!AddTemplatePage(page, report.zoom)) {
            // The first page that fails ends the loading; the pages before it stay.
            failed = kTemplateLoadFailed;
            break;
        }
    // When the template asks for it, its first page supplies the defaults, so pages added later by
    // MakePage look like it. CloseReport sets some of them back.
    if (report.pageDefaultsFromFirstPage && !m_Pages.empty()) {
        const ReportPageRecord& first = report.pages.front().record;
        m_DefaultPaper.width = static_cast<float>(first.m_dPaperWidth);
        m_DefaultPaper.height = static_cast<float>(first.m_dPaperHeight);
        m_DefaultPaper.left = static_cast<float>(first.m_dMarginLeft);
        m_DefaultPaper.top = static_cast<float>(first.m_dMarginTop);
        m_DefaultPaper.right = static_cast<float>(first.m_dMarginRight);
        m_DefaultPaper.bottom = static_cast<float>(first.m_dMarginBottom);
        m_crDefaultPage = first.m_crPage;
        m_crDefaultMargin = first.m_crMargin;
        m_bDefaultMarginsVisible = first.m_bMarginsVisible != 0;
        m_DefaultGrid.spacing = first.m_dGridSpacing;
        m_DefaultGrid.style = first.m_nGridStyle;
        m_DefaultGrid.colour = first.m_crGrid;
        m_DefaultGrid.visible = first.m_bGridVisible != 0;
        m_DefaultGrid.snap = first.m_bSnapToGrid != 0;
        m_bDefaultPortrait = first.m_bPortrait != 0;
    }
    // PlacePage shows the page it has just added, so after loading the last one is visible; this
    // returns to the first.
    if (m_nPageCount > 0)
        SelectPage(0, 0);
    m_bModified = false;
    if (failed != kTemplateRead)
        theApp.MessageBoxFromIds(this, IDS_FAILED_LOADING_TEMPLATE, IDS_ERROR_CAPTION, MB_OK);
    return failed;
}

// Returns true when no report is open afterwards and false when it was kept. The question comes
// for any open report, while OnExit asks just when it is marked as modified.
bool CReportFrame::OnCloseReport()
{
    if (m_nPageCount <= 0)
        return true;
    const int answer = theApp.MessageBoxFromIds(this, IDS_SAVE_CHANGES_QUESTION, IDS_REPORTS_CAPTION,
                                                MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDCANCEL || (answer == IDYES && !OnSaveReport()))
        return false;
    CloseReport();
    return true;
}

// Cancel, or a save that did not succeed, stops the exit with the report intact.
void CReportFrame::OnExit()
{
    if (m_nPageCount > 0 && m_bModified) {
        const int answer = theApp.MessageBoxFromIds(this, IDS_SAVE_CURRENT_QUESTION, IDS_REPORTS_CAPTION,
                                                    MB_YESNOCANCEL | MB_ICONQUESTION);
        if (answer == IDCANCEL || (answer == IDYES && !OnSaveReport()))
            return;
    }
    CloseReport();
    // With a report dialog attached, that dialog ends the whole tool; a frame on its own destroys
    // its window.
    if (m_pReportDlg)
        m_pReportDlg->ExitReportingTool();
    else
        DestroyWindow();
}

void CReportFrame::SetDefaultVariableNames() { m_Variables.names = DefaultReportVariableNames(m_Variables.layout); }

// Goes back to the R14 layout with its default names, which also drops names set through
// SetVariableName. If that layout is already in use, the names are kept.
void CReportFrame::OnLastTextRemoved()
{
    if (m_Variables.layout == kLayoutR14)
        return;
    m_Variables.layout = kLayoutR14;
    SetDefaultVariableNames();
}

// Hands the info texts of the study to the report dialog. If they cannot be read, the user is
// asked for the fields instead. Without a report dialog there is nowhere to take them from.
void CReportFrame::LoadInfoFiles()
{
    if (!m_pReportDlg)
        return;
    const ReportLaunchSnapshot& snapshot = m_pReportDlg->Snapshot();
    ReportInfoEight texts;
    if (!ReadInfoTextsForReport(snapshot.imageRoot, snapshot.studyFolder, texts)) {
        OnEditFields();
        return;
    }
    m_pReportDlg->SetInfoVariables(QStringList(texts.begin(), texts.end()), kInfoTexts);
}

void CReportFrame::OnEditFields()
{
    CReportEditFieldDlg dialog(this);
    // The defaults are confirmed without showing the dialog just when the report dialog allows it,
    // the program runs unattended and no responder is set to answer; a modal dialog would
    // otherwise wait for input.
    if (m_pReportDlg && m_pReportDlg->m_bConfirmFieldsUnattended && vx::ui::IsUnattended() && !vx::ui::GetResponder())
        dialog.ConfirmDefaults();
    else
        dialog.DoModal();
}

// The screen context is refreshed before the texts are composed and the pictures renewed; keep
// this order. Hidden pages are covered too, not just the shown one.
void CReportFrame::OnRefreshVariables()
{
    if (m_pReportDlg)
        m_pReportDlg->RefreshScreenContext();
    for (CReportDoc* page : m_Pages)
        for (IReportContainer* container : page->Containers().OfKind(kTextContainer))
            if (auto* text = dynamic_cast<CReportTextWin*>(container)) {
                text->ComposeVariableText();
                text->update();
            }
    RefreshScreenPictures();
}

// Gives the state for the menu and the buttons. An id not named here counts as enabled, so a
// command that depends on the report needs its own case.
bool CReportFrame::IsCommandEnabled(UINT id) const
{
    const bool pages = m_nPageCount > 0;
    switch (id) {
    case ID_REPORT_SAVE:
    case ID_REPORT_SAVE_AS:
    case ID_REPORT_PRINT:
    case ID_REPORT_PRINT_BUTTON:
    case ID_REPORT_EXPORT_PDF:
    case ID_REPORT_EXPORT_IMAGE:
    case ID_REPORT_CLOSE: return pages;
    case ID_REPORT_CUT:
    case ID_REPORT_COPY: {
        // Cut and copy need something to take: a selected container on the shown page or an active
        // select all.
        CReportDoc* shown = GetShownPageDoc();
        return pages && shown &&
               (shown->Containers().SelectedKind() != kNoContainer || m_Clipboard.SelectAllActive());
    }
    // Paste depends on the clipboard alone.
    case ID_REPORT_PASTE: return m_Clipboard.CutPending() || m_Clipboard.CopyPending();
    case ID_REPORT_SELECT_ALL: {
        CReportDoc* first = GetPage(0);
        return first && !first->Containers().Empty();
    }
    // These commands stay disabled whatever the report holds.
    case ID_REPORT_UNDO:
    case ID_REPORT_REDO:
    case ID_REPORT_DOCUMENT:
    case ID_REPORT_SKETCH: return false;
    default: return true;
    }
}

void CReportFrame::UpdateCommandStates()
{
    // A command is greyed by this method just when it is in this list; a new case in
    // IsCommandEnabled has no effect on menu and toolbar without an entry here.
    static constexpr UINT kIds[] = {
        ID_REPORT_RUN,       ID_REPORT_CREATE_NEW,   ID_REPORT_MODIFY,       ID_REPORT_SAVE,   ID_REPORT_SAVE_AS,
        ID_REPORT_PRINT,     ID_REPORT_EXPORT_PDF,   ID_REPORT_EXPORT_IMAGE, ID_REPORT_PAGE_SETUP,
        ID_REPORT_CLOSE,     ID_REPORT_EXIT,         ID_REPORT_UNDO,         ID_REPORT_REDO,   ID_REPORT_CUT,
        ID_REPORT_COPY,      ID_REPORT_PASTE,        ID_REPORT_SELECT_ALL,   ID_REPORT_FIELDS, ID_REPORT_INSERT_IMAGE,
        ID_REPORT_INSERT_TEXT, ID_REPORT_ADD_PAGE,   ID_REPORT_DOCUMENT,     ID_REPORT_PRINT_BUTTON, ID_REPORT_SKETCH};
    for (UINT id : kIds) {
        const bool enabled = IsCommandEnabled(id);
        m_Menu.EnableMenuItem(id, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
        // Not every command has a toolbar button, so the action may be null while the menu item is
        // still updated.
        if (QAction* button = m_wndToolBar.ActionFor(id))
            button->setEnabled(enabled);
    }
}
