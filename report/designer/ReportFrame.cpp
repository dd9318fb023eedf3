#include "report/designer/ReportFrame.h"

#include "app/VexaLumoraApp.h"
#include "platform/UiService.h"
#include "platform/ui/CommonDialogs.h"
#include "report/designer/ReportIds.h"
#include "report/designer/ReportTextWin.h"
#include "report/model/ReportTemplate.h"
#include "resources/StringTable.h"
#include "resources/Toolbars.h"

#include <QAction>
#include <QComboBox>
#include <QSignalBlocker>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>

using namespace vx::report;

namespace {

QString PageEntry(int number) { return vx::res::LoadString(IDS_PAGE) + QStringLiteral(" %1").arg(number); }

} // namespace

CReportFrame::CReportFrame(QWidget* parent) : CMenuMDIFrameWnd(parent) { ReportTemplateScale = 1.0f; }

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
    std::vector<UINT> entries;
    if (const vx::res::ToolbarResource* bar = vx::res::FindToolbar(IDR_REPORT_TOOLBAR))
        for (WORD id : bar->items)
            entries.push_back(id);
    if (!m_wndToolBar.LoadToolBar(entries, [](UINT id) {
            const QString tip = CReportDoc::ToolTipText(id);
            return tip.isEmpty() ? QString::number(id) : tip;
        }))
        return -1;
    m_wndToolBar.SetToolTipSource([this](UINT id) {
        CReportDoc* page = GetShownPageDoc();
        return page ? CReportDoc::ToolTipText(id) : QString();
    });
    setWindowTitle(vx::res::LoadString(IDS_REPORT_FRAME_TITLE));

    if (QComboBox* zoom = m_wndToolBar.ReplaceWithCombo(ID_REPORT_ZOOM_COMBO, 100)) {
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
        for (int size = 4; size <= 40; ++size)
            sizes->addItem(QString::number(size));
        sizes->setCurrentIndex(4);
    }
    m_wndStatusBar.Create(this);
    // The menu bar; the commands whose windows come with the launcher, the templates and the output stay grey.
    if (m_Menu.LoadMenu(IDR_REPORT_MENU)) {
        for (UINT id : {35060u, 35062u, 35056u, 35068u, 35067u, 57607u, 35059u, 35058u, 35064u, 35130u, 35128u,
                        35126u, ID_REPORT_INSERT_IMAGE, 35077u})
            m_Menu.EnableMenuItem(id, MF_BYCOMMAND | MF_GRAYED);
        m_Menu.EnableMenuItem(ID_REPORT_INSERT_IMAGE, MF_BYCOMMAND | MF_ENABLED);   // image elements
        SetMenu(&m_Menu);
    }

    // Screen resolution; a screen that reports none counts as 96 dpi.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        m_nLogPixelsX = std::max(1, static_cast<int>(std::lround(screen->logicalDotsPerInchX())));
        m_nLogPixelsY = std::max(1, static_cast<int>(std::lround(screen->logicalDotsPerInchY())));
    }
    m_fZoom = 100.0f;
    m_pUndoStore = std::make_unique<CReportUndoStore>(10);
    m_Variables.layout = kLayoutR14;
    m_Variables.names = DefaultReportVariableNames(kLayoutR14);
    m_Variables.values = QStringList(kValueSlots, QString());
    return 0;
}

void CReportFrame::SetVariableValues(const QStringList& values)
{
    m_Variables.values = values.mid(0, kValueSlots);
    while (m_Variables.values.size() < kValueSlots)
        m_Variables.values.append(QString());
}

void CReportFrame::SetVariableName(int index, const QString& name)
{
    if (index >= 1 && index < kMaxTextVariables && index < m_Variables.names.size())
        m_Variables.names[index] = name;
}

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
            const QSignalBlocker block(fonts);
            fonts->setCurrentIndex(at);
        }
    }
    if (QComboBox* sizes = m_wndToolBar.GetCombo(ID_REPORT_FONT_SIZE_COMBO)) {
        const int size = page->GetSelectedTextFontSize();
        if (size > 0) {
            const int at = sizes->findText(QString::number(size));
            if (at >= 0) {
                const QSignalBlocker block(sizes);
                sizes->setCurrentIndex(at);
            }
        }
    }
    const std::pair<UINT, int> states[] = {
        {ID_REPORT_BOLD, page->GetSelectedTextBold()},          {ID_REPORT_ITALIC, page->GetSelectedTextItalic()},
        {ID_REPORT_UNDERLINE, page->GetSelectedTextUnderline()}, {ID_REPORT_ALIGN_LEFT, page->GetSelectedTextAlign(1)},
        {ID_REPORT_ALIGN_CENTER, page->GetSelectedTextAlign(2)}, {ID_REPORT_ALIGN_RIGHT, page->GetSelectedTextAlign(3)},
    };
    for (const auto& [id, state] : states)
        if (QAction* button = m_wndToolBar.ActionFor(id)) {
            button->setCheckable(true);
            button->setChecked(state == 1);
        }
}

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
    if (CReportTextWin* text = page->SelectedText()) {
        text->Editor()->setFocus();
        text->update();
    }
    UpdateFormatToolbar();
}

ReportPageLookup CReportFrame::PageLookup() const
{
    return [this](int index) -> ReportPageContainers* {
        CReportDoc* page = GetPage(index);
        return page ? &page->Containers() : nullptr;
    };
}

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

QComboBox* CReportFrame::PageCombo() const
{
    return const_cast<CToolBar&>(m_wndToolBar).GetCombo(ID_REPORT_PAGE_COMBO);
}

void CReportFrame::CreatePageCombo() { m_wndToolBar.ReplaceWithCombo(ID_REPORT_PAGE_COMBO, 100); }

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
    if (m_nPageCount > 0)
        CloseReport();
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
    ReportTemplateScale = static_cast<float>(m_nLogPixelsX) / 96.0f;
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
    m_bHasPath = false;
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
    const int index = first ? 0 : m_nShownPage + 1;
    CReportDoc* page = MakePage(index, CRect(0, 0, 800, 800));
    if (!page)
        return;
    if (first) {
        CreatePageCombo();
    } else {
        for (CReportDoc* later : m_Pages)
            if (later->GetPageIndex() >= index)
                later->SetPageIndex(later->GetPageIndex() + 1);
    }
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

void CReportFrame::DeletePage(int index)
{
    CReportDoc* page = GetPage(index);
    if (!page)
        return;
    m_Pages.erase(m_Pages.begin() + index);
    page->hide();
    page->deleteLater();   // the page's own command may still be running
    page->SetPageIndex(-1);
    for (CReportDoc* later : m_Pages)
        if (later->GetPageIndex() > index)
            later->SetPageIndex(later->GetPageIndex() - 1);
    --m_nPageCount;
    // The clipboard follows the pages: a source page that went is forgotten, a later one moves down.
    m_Clipboard.PageDeleted(index);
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
        const QSignalBlocker quiet(combo);
        combo->setCurrentIndex(target);
    }
    OnPageSelected();
}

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
    const float previous = m_fZoom / 100.0f;
    m_fZoom = ZoomPercentForEntry(zoom->currentIndex(), in, m_fZoom);
    for (CReportDoc* page : m_Pages)
        page->ApplyZoom(previous);
}

void CReportFrame::OnSize(UINT type, int cx, int cy)
{
    CMenuMDIFrameWnd::OnSize(type, cx, cy);
    for (CReportDoc* page : m_Pages)
        page->move(CentredPageX(cx, page->GetPageWidthPixels()), page->y());
    if (GetMDIClient())
        GetMDIClient()->RecalcLayout();
}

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
    CReportDoc* shown = GetShownPageDoc();
    switch (id) {
    case ID_REPORT_ADD_PAGE: OnAddPage(); return TRUE;
    case ID_REPORT_PREVIOUS_PAGE:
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
        if (shown)
            shown->Containers().BringSelectedToFront();
        return TRUE;
    case ID_REPORT_SEND_TO_BACK:
        if (shown && shown->Containers().SendSelectedToBack())
            shown->Invalidate();
        return TRUE;
    case ID_REPORT_INSERT_TEXT:
        if (shown)
            shown->SendMessage(WM_COMMAND, ID_REPORT_INSERT_TEXT, 0);
        return TRUE;
    case ID_REPORT_INSERT_IMAGE:
        if (shown)
            shown->SendMessage(WM_COMMAND, ID_REPORT_INSERT_IMAGE, 0);
        return TRUE;
    case ID_REPORT_CLOSE: CloseReport(); return TRUE;
    case ID_REPORT_EXIT: OnClose(); return TRUE;
    default: return CMenuMDIFrameWnd::OnCommand(id, code);
    }
}

void CReportFrame::OnClose()
{
    CloseReport();
    DestroyWindow();
}
