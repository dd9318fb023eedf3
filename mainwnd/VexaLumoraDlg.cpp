/*
 * Runs the application's main window: it builds the panes and status strip, lays them out, paints,
 * and passes messages, timers, keys and commands to the handlers of the screens. Set-up comes in
 * two stages: OnInitDialog makes the menu, caption bars, study list and lookup table, and the
 * first paint checks the display, creates the status controls and starts the observer. From then
 * on a re-arming timer refreshes the memory gauge, status text and study list. Leaving goes
 * through RequestExit, which may be refused, and then ContinueExit, which unloads the study before
 * the modal loop ends. Failures in set-up end the program through theApp's fatal-exit request.
 */
#include "mainwnd/VexaLumoraDlg.h"

#include "app/AboutDialog.h"
#include "app/DrawingHelpers.h"
#include "app/ScreenRegistry.h"
#include "app/SetupDialog.h"
#include "app/VexaLumoraApp.h"
#include "core/KORLog.h"
#include "database/store/RefusedFolders.h"
#include "database/ui/StudyListDlg.h"
#include "platform/Format.h"
#include "platform/Process.h"
#include "platform/Sync.h"
#include "platform/SystemInfo.h"
#include "platform/Thread.h"
#include "platform/UiService.h"
#include "platform/ui/ControlText.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DC.h"
#include "platform/ui/KeyFilter.h"
#include "platform/ui/ResourceTypes.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/UiConstants.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "uikit/MenuTheme.h"
#include "uikit/ProgramCursors.h"
#include "volume/WorkerThreadFilterImage.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QRadioButton>
#include <QTabBar>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cstdio>
#include <utility>
#include <new>

namespace {

// The window now in use, or null. The constructor stores it and the destructor clears it; the
// callbacks given to theApp read it at each call, so they have to cope with null.
std::atomic<CVexaLumoraDlg*> g_pMainWindow{nullptr};

constexpr int IDC_STATUS_PROGRESS = 5315;
constexpr int IDC_LEVEL_TEXT = 5397;
constexpr int IDC_WINDOW_TEXT = 5398;
// Shared by the five read-only edits for folder, status, mandible, maxilla and patient name. A
// lookup by id cannot tell them apart, so they are reached through the wrappers that theApp holds.
constexpr int IDC_STATUS_EDIT = 5396;
constexpr int IDC_STATIC_LABEL = 0xFFFF;
constexpr int IDC_VERSION_LABEL = 5314;
constexpr int IDC_QC_FRAMES = 5019;
constexpr int IDC_STUDY_INFO_LIST = 5295;
constexpr int IDC_INFO_PANEL = 5422;
constexpr int IDC_PANE_AP = 5420;
constexpr int IDC_PANE_CC = 5421;
constexpr int IDC_PANE_PAN = 5423;
constexpr int IDC_PANE_RL = 5424;
// The four caption bars all carry this id; code tells them apart by their member objects, not by
// id.
constexpr UINT IDC_CAPTION_BAR = 0xFFF;
constexpr UINT kSplashTemplate = 5445;

constexpr UINT ID_IMPLANT_SCREEN_CLOSED = 6261;
constexpr UINT ID_MPR_SCREEN_CLOSED = 6332;

constexpr int kMenuThemeMainWindow = 8;
// The view slot that is current after the first paint, and again once a held hot key is released.
constexpr int kFirstPaintView = 25;
constexpr int kMinDisplayBits = 24;
constexpr int kMinDisplayWidth = 1024;
constexpr int kMinDisplayHeight = 768;
constexpr int kFatalExitCode = -1;
// Refused folders reported within this time are told in one message.
constexpr int kRefusedFoldersGatherMs = 200;

// Holds the replacement for the system's memory figures. The static lives inside the function so
// that it is constructed at its first use; while it is empty, GetMemoryFigures asks the system.
std::function<MemoryFigures()>& MemoryFiguresSource()
{
    static std::function<MemoryFigures()> source;
    return source;
}

// Set through FailLookupTableForTest to make CreateLookupTable leave the table unallocated, which
// exercises the failure path of OnInitDialog.
std::atomic<bool> g_failLookupTable{false};

// The 23 cursors of the screens' drags: the system's shapes where the table names one, the closest system shape for
// the program's own cursor pictures.
// The default filter mode of every view, written by Reset To Default and at the first start.
struct FilterDefault {
    // The value name under the FilterSettings profile section.
    const char16_t* key;
    int value;
};
// Pre1 doubles as the marker for a first start: OnInitDialog writes the whole table when that
// entry is absent, so Pre1 has to stay in this list or the defaults would be written again at each
// start.
constexpr FilterDefault kFilterDefaults[] = {
    {u"Pre1", 4}, {u"Pre2", 4}, {u"Pre3", 4}, {u"Pre4", 4}, {u"Imp1", 4}, {u"Imp2", 4}, {u"Imp3", 2},
    {u"TMJ1", 4}, {u"TMJ2", 4}, {u"TMJ3", 4}, {u"TMJ4", 2}, {u"Ceph2", 4}, {u"Ceph3", 4}, {u"MPR1", 1},
    {u"MPR2", 1}, {u"MPR3", 1}, {u"Ceph1", 8}, {u"Ceph4", 4}, {u"Ceph5", 4}};

// A reversed rectangle becomes an empty one: left 10 and right 4 give width 0 instead of -6, so Qt
// is not handed a negative size.
QRect ToQRect(const CRect& r) { return QRect(r.left, r.top, std::max(0, r.Width()), std::max(0, r.Height())); }

// Skips a null widget, so the layout can run while some controls or wrappers have no widget.
void Place(QWidget* w, const CRect& r)
{
    if (w)
        w->setGeometry(ToQRect(r));
}

// Whether a focused control uses a key itself: Tab, Enter and Space move or act in every control; the arrows in
// lists, texts, numbers, choices, sliders and radio groups. A control without use for an arrow leaves it unhandled.
bool ControlUsesKey(const QWidget* control, WPARAM key)
{
    switch (key) {
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
        // Climbs the parents because the focus may sit on an inner part, such as the viewport of a
        // scroll area or the line edit within a spin box. The climb ends after the enclosing
        // window itself has been tested, so a dialog's owner has no say.
        for (const QWidget* w = control; w; w = w->parentWidget()) {
            if (qobject_cast<const QAbstractScrollArea*>(w) || qobject_cast<const QLineEdit*>(w)
                || qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w)
                || qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const QTabBar*>(w)
                || qobject_cast<const QRadioButton*>(w))
                return true;
            if (w->isWindow())
                break;
        }
        return false;
    // Every key other than the four arrows counts as used by the control, letters and function
    // keys included.
    default: return true;
    }
}

// The main window's part before the application frees the volume.
void BeforeVolumeFreed()
{
    // This runs as a plain function registered with theApp, so it looks the window up anew and
    // does nothing when there is none.
    if (CVexaLumoraDlg* dlg = CVexaLumoraDlg::GetMainWindow())
        dlg->CloseKiroMappings();
}

} // namespace

CVexaLumoraDlg::CVexaLumoraDlg(QWidget* parent) : CDialogEx(IDD, parent)
{
    // A manual-reset event that starts signalled: a wait on it returns at once until something
    // resets it. The destructor closes the handle.
    m_hRawdataLoadingStatusEvent = CreateEvent(nullptr, TRUE, TRUE, QString::fromUtf16(kRawdataLoadingStatusEventName));
    theApp.m_bLimitAxialSlab = 0;
    g_pMainWindow.store(this);
    theApp.SetBeforeVolumeFreedHook(&BeforeVolumeFreed);
    // The targets are added with OR, so bits already set by registered screens or member
    // initialisers are kept.
    m_nMenuTargets |= RegisteredMenuTargets();
    m_nMenuTargets |= vx::menu::TARGET_MANUAL;
    m_nMenuTargets |= vx::menu::TARGET_IMPORT;
    m_nMenuTargets |= vx::menu::TARGET_EXPORT_DICOM;
    m_nMenuTargets |= vx::menu::TARGET_QC_FRAMES;
    m_nMenuTargets |= vx::menu::TARGET_EXPORT_CD;
    m_nMenuTargets |= vx::menu::TARGET_REPORT;
}

CVexaLumoraDlg::~CVexaLumoraDlg()
{
    // The hook goes first, so that folders refused during the rest of the teardown are no longer
    // queued for a window that is going away.
    vx::store::SetRefusedFolderHook({});
    CloseExportCD();
    StopObserverWithWindow();
    ClearPanoramicState();
    m_pStudyListDlg.reset();   // writes its profile values while the window still exists
    StopStudyLoaders();
    ReleaseStudyWorkup();
    delete m_pSplashDlg;
    m_pSplashDlg = nullptr;
    CloseQCView();
    delete[] m_pLookupTable;
    m_pLookupTable = nullptr;
    ClosePartners();
    CVexaLumoraDlg* self = this;
    // Clears the global only if it still names this window. Had another window registered itself
    // meanwhile, the exchange fails and that registration stays.
    g_pMainWindow.compare_exchange_strong(self, nullptr);
    if (theApp.m_pMainDialog == this)
        theApp.m_pMainDialog = nullptr;
    if (m_hRawdataLoadingStatusEvent)
        CloseHandle(m_hRawdataLoadingStatusEvent);
    m_hRawdataLoadingStatusEvent = nullptr;
}

CVexaLumoraDlg* CVexaLumoraDlg::GetMainWindow()
{
    return g_pMainWindow.load();
}

// Gives theApp callbacks instead of a window pointer. They capture nothing and read g_pMainWindow
// when called, so the link can be set before a window exists and stays usable after it is
// destroyed.
void CVexaLumoraDlg::RegisterWithApp()
{
    CVexaLumoraApp::MainWindowLink link;
    // The window is a local of this callback: it is destroyed as soon as its modal loop returns.
    link.runModal = [] {
        CVexaLumoraDlg dlg;
        dlg.DoModal();
    };
    link.window = []() -> CDialog* { return g_pMainWindow.load(); };
    link.implantScreen = []() -> CWndBase* {
        CVexaLumoraDlg* main = g_pMainWindow.load();
        return main ? main->m_pImplantScreen : nullptr;
    };
    // Reports pending work if any of four signs is present: the in-progress flag, the selection
    // dialog, the panorama worker or the Zcf thread. Without a window nothing is pending.
    link.panoramicPending = []() -> bool {
        CVexaLumoraDlg* main = g_pMainWindow.load();
        return main && (main->m_bPanInProgress || main->m_pPanSelectDlg || main->m_pPanoWorker || main->m_pZcfThread);
    };
    theApp.SetMainWindowLink(link);
    RegisterScreens();
}

// Ends the modal loop with the requested code if a fatal exit was asked for, and tells whether it
// did. RequestFatalExit therefore has to come before this call; on its own this does nothing.
BOOL CVexaLumoraDlg::EndModalLoopOnFatalExit()
{
    if (!theApp.IsFatalExitRequested())
        return FALSE;
    EndDialog(theApp.GetFatalExitRequest());
    return TRUE;
}

// The font has to be put into the template before the dialog is created from it. If the system
// names no face or gives a size of zero or less, the template keeps its own font.
INT_PTR CVexaLumoraDlg::DoModal()
{
    int points = 0;
    const QString face = GetMessageFontName(points);
    if (!face.isEmpty() && points > 0)
        SetTemplateFont(face, points);
    return CDialog::DoModal();
}

void CVexaLumoraDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialogEx::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_STUDY_INFO_LIST, m_StudyInfoList);
    DDX_Control(pDX, IDC_PANE_AP, m_PaneAP);
    DDX_Control(pDX, IDC_PANE_RL, m_PaneRL);
    DDX_Control(pDX, IDC_PANE_CC, m_PaneCC);
    DDX_Control(pDX, IDC_INFO_PANEL, m_InfoPanel);
    DDX_Control(pDX, IDC_PANE_PAN, m_PanePan);
}

// --- Start -----------------------------------------------------------------------------------------------------------

BOOL CVexaLumoraDlg::OnInitDialog()
{
    // The base class comes first: the steps below work on a window and controls that already
    // exist.
    CDialogEx::OnInitDialog();
    InstallPreviewPainters();
    InitPreviewMouse();
    SetWindowText(vx::res::LoadString(IDS_PRODUCT_TITLE));
    theApp.m_pMainDialog = this;
    theApp.m_hMainDlgWnd = GetSafeHwnd();
    m_nMouseMode = 0;

    SelectMenuTheme(kMenuThemeMainWindow);
    const CRect work = vx::ui::GetWorkArea();
    setGeometry(ToQRect(work));
    // The main menu as the menu bar: its pop-ups are updated as they open (CDialogEx::OnInitMenuPopup).
    if (m_MainMenu.LoadMenu(IDR_MAIN_MENU))
        SetMenu(&m_MainMenu);
    InitPartners();
    SetMenuBarBackground(&m_MainMenu);
    // A study folder that the image root's readers refuse is told once, on this window's thread.
    QPointer<CVexaLumoraDlg> self(this);
    vx::store::SetRefusedFolderHook([self](const QString& folder, const QString& reason) {
        // The call is queued to the application object, which outlives this window, so the reader
        // that refuses a folder neither waits for nor touches the window. The QPointer is tested
        // only when the queued call runs, and a window destroyed by then is skipped.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, folder, reason] {
                if (self)
                    self->TellRefusedFolder(folder, reason);
            },
            Qt::QueuedConnection);
    });

    const std::pair<CTitleBarEx*, UINT> bars[] = {{&m_TitleStudyList, IDS_STUDY_LIST},
                                                  {&m_TitlePanoramic, IDS_PANORAMIC_VIEW},
                                                  {&m_TitleStudyInfo, IDS_STUDY_INFORMATION},
                                                  {&m_TitleVOI, IDS_VOLUME_OF_INTEREST}};
    for (const auto& [bar, title] : bars) {
        if (!bar->Create(WS_CHILD | WS_VISIBLE, CRect(), this, IDC_CAPTION_BAR))
            return -1;
    }
    // Titles are set in a second pass, after all four bars were created.
    for (const auto& [bar, title] : bars)
        bar->SetTitle(vx::res::LoadString(title));

    // The study list pane; it stays hidden until the first layout places it.
    m_pStudyListDlg = std::make_unique<CStudyListDlg>(this);
    // On failure the pointer is reset to null. The layout, the status timer and
    // CreateStatusControls test it, so the window goes on without a study list.
    if (!m_pStudyListDlg->CreateWithMessageFont(this)) {
        LogError(u"The study list pane could not be created.");
        m_pStudyListDlg.reset();
    }

    // A start with a study path on the command line shows no splash. Otherwise the splash is
    // modeless and the TIMER_SPLASH branch of OnTimer destroys and deletes it.
    if (theApp.m_szCommandLinePath.isEmpty()) {
        m_pSplashDlg = new CAboutDialog(this);
        m_pSplashDlg->m_bSplash = true;
        m_pSplashDlg->Create(kSplashTemplate, this);
        m_pSplashDlg->ShowWindow(SW_SHOW);
        SetTimer(TIMER_SPLASH, TIMER_SPLASH_MS);
    }

    const std::array<QCursor, vx::ui::kProgramCursorCount>& cursors = vx::ui::ProgramCursorTable();
    // theApp keeps the addresses of the table's cursors, not copies, so the table has to outlive
    // their use. The loop stops at the shorter of the two arrays.
    for (size_t i = 0; i < cursors.size() && i < theApp.m_ahCursors.size(); ++i)
        theApp.m_ahCursors[i] = &cursors[i];

    // Measurements and their counts are cleared together for every slot, so that no count refers
    // to entries left empty.
    for (int slot = 0; slot < kMeasurementSlots; ++slot) {
        for (MeasurementState& m : m_aDistance[slot])
            m = MeasurementState{};
        for (MeasurementState& m : m_aHUBox[slot])
            m = MeasurementState{};
        m_anDistanceCount[slot] = 0;
        m_anHUCount[slot] = 0;
    }

    if (!m_pLookupTable)
        CreateLookupTable();
    // The allocation failed or was made to fail. The request is recorded before
    // EndModalLoopOnFatalExit, which reads it, and returning here skips the filter defaults.
    if (!m_pLookupTable) {
        theApp.MessageBoxFromIds(nullptr, IDS_LOOKUP_TABLE_FAILED, IDS_ERROR, MB_OK);
        // The program ends through the modal loop's end and the application's exit, not inside the set-up.
        theApp.RequestFatalExit(kFatalExitCode);
        EndModalLoopOnFatalExit();
        return TRUE;
    }

    // 9999 is the fallback handed back when the entry is absent, and none of the defaults uses it,
    // so it marks a first start. The defaults are then written without a question. A stored Pre1
    // leaves every entry as it is.
    if (theApp.GetProfileInt(QStringLiteral("FilterSettings"), QStringLiteral("Pre1"), 9999) == 9999)
        ResetFilterDefaults(FALSE);
    return TRUE;
}

// Fills the table with the identity mapping, so entry 0 holds 0 and entry 255 holds 255. The
// non-throwing new leaves the pointer null on failure, which the caller checks.
void CVexaLumoraDlg::CreateLookupTable()
{
    if (g_failLookupTable.load())
        return;
    m_pLookupTable = new (std::nothrow) BYTE[256];
    if (m_pLookupTable)
        for (int i = 0; i < 256; ++i)
            m_pLookupTable[i] = static_cast<BYTE>(i);
}

void CVexaLumoraDlg::FailLookupTableForTest(bool fail) { g_failLookupTable.store(fail); }

void CVexaLumoraDlg::paintEvent(QPaintEvent*)
{
    if (isMinimized())
        return;
    // The second stage of set-up waits for the first paint of a window that is not minimised. It
    // comes before the drawing because it also creates and places the status controls.
    if (!m_bFirstPaintDone)
        OnFirstPaint();
    PaintPreview();
    // No gauge is drawn until the first round of the status timer has computed one.
    if (!m_bGaugeValid)
        return;
    CPaintDC dc(this);
    const MemoryGauge& g = m_MemoryGauge;
    // The parts are filled in order from used physical through free to used virtual, and a part
    // with no area is left out.
    for (const auto& [r, colour] : {std::pair{g.rcUsedPhys, kGaugeUsedColour}, std::pair{g.rcFree, kGaugeFreeColour},
                                    std::pair{g.rcUsedVirtual, kGaugeUsedColour}})
        if (!r.IsRectEmpty())
            dc.FillSolidRect(&r, colour);
    dc.Draw3dRect(&g.rcFrame, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
    // The boundary line comes last, one pixel wide and as high as the frame, so that the coloured
    // parts and the frame do not cover it.
    dc.FillSolidRect(g.xBoundary, g.rcFrame.top, 1, g.rcFrame.Height(), RGB(0, 0, 0));
}

void CVexaLumoraDlg::OnFirstPaint()
{
    if (m_bFirstPaintDone)
        return;
    m_bFirstPaintDone = 1;   // set first: the display check's message box lets further paints through
    GetClientRect(&m_rcClient);
    // With an unsuitable display the fatal exit is already under way, so no status controls,
    // status timer or observer are started.
    if (!CheckDisplay())
        return;
    CreateStatusControls();
    BuildPluginMenu();
    // Once this paint is over: what the command-line study may have to tell (a message box) is not shown from inside
    // a paint, which would paint the window again within its own paint.
    QTimer::singleShot(0, this, [this] { OpenCommandLineStudy(); });
    m_nCurrentView = kFirstPaintView;
    StartObserver();
    StartLeftoverWorkupSweep();
}

// Checks colour depth first and screen size second, and reports one failure at most. The bytes per
// pixel are stored in either case, but the screen's width and height only when the depth suffices.
// A refusal also requests the fatal exit, so the caller just has to stop.
BOOL CVexaLumoraDlg::CheckDisplay()
{
    const int bits = vx::ui::ScreenDeviceCaps(BITSPIXEL);
    // 32 bits give 4 bytes per pixel.
    theApp.m_nDisplayBytesPerPixel = bits / 8;
    UINT failure = 0;
    if (bits < kMinDisplayBits) {
        failure = IDS_DISPLAY_DEPTH;
    } else {
        theApp.m_nScreenWidth = vx::ui::ScreenDeviceCaps(HORZRES);
        theApp.m_nScreenHeight = vx::ui::ScreenDeviceCaps(VERTRES);
        // The limits themselves pass: 1024 x 768 is accepted, while 1280 x 720 is refused for its
        // height.
        if (theApp.m_nScreenWidth < kMinDisplayWidth || theApp.m_nScreenHeight < kMinDisplayHeight)
            failure = IDS_DISPLAY_SIZE;
    }
    if (!failure)
        return TRUE;
    theApp.MessageBoxFromIds(this, failure, IDS_ERROR, MB_OK);
    theApp.RequestFatalExit(kFatalExitCode);
    EndModalLoopOnFatalExit();
    return FALSE;
}

// --- Status strip ----------------------------------------------------------------------------------------------------

void CVexaLumoraDlg::CreateStatusControls()
{
    using vx::res::ControlKind;
    // Controls are made with an empty rectangle and get their real place from LayoutControls at
    // the end of this function.
    auto make = [this](ControlKind kind, int id, const QString& text, DWORD style) {
        QWidget* w = vx::ui::CreateControl(this, this, kind, id, text, style, QRect());
        w->setProperty(vx::ui::kBuiltProperty, true);
        w->setFocusPolicy(Qt::ClickFocus);   // shown texts, not stops of the keyboard's tour
        return w;
    };
    theApp.m_pLoadProgress.Attach(make(ControlKind::Progress, IDC_STATUS_PROGRESS, QString(), 0));
    // Starts the chain of status rounds; each round sets the timer again when it has finished.
    SetTimer(TIMER_STATUS_LINE, TIMER_STATUS_LINE_MS);
    const DWORD centred = ES_READONLY | ES_CENTER;
    const QString dashes = QStringLiteral("---");
    theApp.m_pLevelText.Attach(make(ControlKind::Edit, IDC_LEVEL_TEXT, dashes, centred));
    theApp.m_pWindowText.Attach(make(ControlKind::Edit, IDC_WINDOW_TEXT, dashes, centred));
    m_LabelW.Attach(make(ControlKind::Static, IDC_STATIC_LABEL, vx::res::LoadString(IDS_LABEL_WINDOW), SS_CENTER));
    m_LabelL.Attach(make(ControlKind::Static, IDC_STATIC_LABEL, vx::res::LoadString(IDS_LABEL_LEVEL), SS_CENTER));
    theApp.m_pFolderText.Attach(
        make(ControlKind::Edit, IDC_STATUS_EDIT, vx::res::LoadString(IDS_FOLDER_TEXT), ES_READONLY | ES_RIGHT));
    theApp.m_pStatusText.Attach(make(ControlKind::Edit, IDC_STATUS_EDIT, vx::res::LoadString(IDS_IMAGE_NOT_YET_LOADED), centred));
    theApp.m_pMandibleStatusText.Attach(
        make(ControlKind::Edit, IDC_STATUS_EDIT, vx::res::LoadString(IDS_MANDIBLE_STATUS), centred));
    theApp.m_pMaxillaStatusText.Attach(
        make(ControlKind::Edit, IDC_STATUS_EDIT, vx::res::LoadString(IDS_MAXILLA_STATUS), centred));
    theApp.m_pPatientNameText.Attach(
        make(ControlKind::Edit, IDC_STATUS_EDIT, vx::res::LoadString(IDS_PATIENT_NAME), centred));
    SetDlgItemText(IDC_VERSION_LABEL, vx::res::LoadString(IDS_VERSION) + u' ' + theApp.m_szVersionText);
    // The layout has to follow the creation of all the controls, since Place passes over those
    // that do not exist. It also sets the strip rectangle from which the memory gauge is computed.
    LayoutControls();
    // The next round of the status line loads the study list.
    if (m_pStudyListDlg)
        m_pStudyListDlg->m_bReloadDB = 1;
}

MainLayoutMetrics CVexaLumoraDlg::GetLayoutMetrics()
{
    MainLayoutMetrics m;
    m.nMenuHeight = GetSystemMetrics(SM_CYMENU);
    m.nEdgeHeight = GetSystemMetrics(SM_CYEDGE);
    m.nBorderHeight = GetSystemMetrics(SM_CYBORDER);
    return m;
}

// Computes all regions from the client area in one go and then moves the widgets, so it can be
// repeated at any time. It also stores the rectangles that other methods use later, such as the
// bottom strip for the gauge.
void CVexaLumoraDlg::LayoutControls()
{
    CRect client;
    GetClientRect(&client);
    // The menu bar is a child along the top here: the regions start below it.
    if (auto* bar = findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly); bar && !bar->isHidden()) {
        bar->setGeometry(0, 0, client.Width(), bar->sizeHint().height());
        // QRect::bottom() is the last row inside the rectangle, hence the added 1: a bar 22 pixels
        // high at the top has bottom 21, and the regions start at row 22.
        client.top = bar->geometry().bottom() + 1;
    }
    const MainLayoutMetrics metrics = GetLayoutMetrics();
    const MainLayout l = ComputeMainLayout(client, metrics);
    m_rcBottomBar = l.rcBottomBar;

    Place(theApp.m_pLoadProgress.GetSafeHwnd(), l.rcProgress);
    Place(theApp.m_pLevelText.GetSafeHwnd(), l.rcLevel);
    Place(theApp.m_pWindowText.GetSafeHwnd(), l.rcWindow);
    Place(m_LabelW.GetSafeHwnd(), l.rcLabelW);
    Place(m_LabelL.GetSafeHwnd(), l.rcLabelL);
    Place(theApp.m_pFolderText.GetSafeHwnd(), l.rcFolder);
    Place(theApp.m_pStatusText.GetSafeHwnd(), l.rcStatus);
    Place(theApp.m_pMandibleStatusText.GetSafeHwnd(), l.rcMandible);
    Place(theApp.m_pMaxillaStatusText.GetSafeHwnd(), l.rcMaxilla);
    Place(theApp.m_pPatientNameText.GetSafeHwnd(), l.rcPatientName);
    Place(GetDlgItemWidget(IDC_VERSION_LABEL), l.rcVersion);

    Place(&m_TitleStudyList, l.rcTitleStudyList);
    Place(&m_TitlePanoramic, l.rcTitlePanoramic);
    Place(&m_TitleStudyInfo, l.rcTitleStudyInfo);
    Place(&m_TitleVOI, l.rcTitleVOI);
    Place(m_PanePan.GetSafeHwnd(), l.rcPanePan);
    Place(m_InfoPanel.GetSafeHwnd(), l.rcInfoPanel);
    Place(m_PaneRL.GetSafeHwnd(), l.rcPaneRL);
    Place(m_PaneAP.GetSafeHwnd(), l.rcPaneAP);
    Place(m_PaneCC.GetSafeHwnd(), l.rcPaneCC);
    // The study-information rows are held by the list control; the information panel shows them.
    if (QWidget* list = m_StudyInfoList.GetSafeHwnd()) {
        list->setGeometry(QRect());
        list->hide();
    }
    if (QWidget* qc = GetDlgItemWidget(IDC_QC_FRAMES)) {
        // The button keeps its own size and only its position is computed. The rectangle is stored
        // as well as applied.
        m_rcQCButton = PlaceQCButton(l.rcInfoPanel, qc->width(), qc->height(), metrics.nEdgeHeight);
        Place(qc, m_rcQCButton);
        qc->setVisible(m_pQCDialog == nullptr);   // an open QC view has its own buttons in that corner
        // The button lies over the information panel, so it is brought to the front of its
        // siblings.
        qc->raise();
        // Every layout disables the button, so code that enables it has to run after the layout.
        qc->setEnabled(false);
    }
    m_rcStudyListArea = l.rcStudyList;
    if (m_pStudyListDlg)
        PlaceStudyListPane(*m_pStudyListDlg, m_rcStudyListArea);
    ApplyStudyListVisibility();
    m_arcCaptionBars = {l.rcTitleStudyList, l.rcTitlePanoramic, l.rcTitleStudyInfo, l.rcTitleVOI};
}

// Replaces the system's figures for the gauge; passing an empty function brings the system's
// figures back.
void CVexaLumoraDlg::SetMemoryFiguresSource(std::function<MemoryFigures()> source)
{
    MemoryFiguresSource() = std::move(source);
}

MemoryFigures CVexaLumoraDlg::GetMemoryFigures()
{
    if (MemoryFiguresSource())
        return MemoryFiguresSource()();
    const vx::MemoryStatus s = vx::GetMemoryStatus();
    // Byte counts are divided as doubles, so fractions of a megabyte survive: 17179869184 bytes
    // give 16384 MB.
    constexpr double kMB = 1024.0 * 1024.0;
    MemoryFigures f;
    f.dTotalPhys = s.totalPhys / kMB;
    f.dAvailPhys = s.availPhys / kMB;
    // The smaller of address space and page file is the real limit: with 32768 MB of page file and
    // a far larger address space, the total is 32768.
    f.dTotalVirtual = std::min(s.totalVirtual, s.totalPageFile) / kMB;
    f.dAvailVirtual = std::min(s.availVirtual, s.availPageFile) / kMB;
    return f;
}

// Only computes the gauge and asks for a repaint; paintEvent does the drawing. It relies on
// LayoutControls having set the strip rectangle. Invalidating the frame is enough, because the
// frame encloses the parts: with the strip's bottom at 700 it covers rows from 682 to 692, and the
// parts those from 683 to 691.
void CVexaLumoraDlg::DrawMemoryGauge()
{
    m_MemoryGauge = ComputeMemoryGauge(GetMemoryFigures(), m_rcBottomBar.bottom);
    m_bGaugeValid = true;
    InvalidateRect(&m_MemoryGauge.rcFrame, FALSE);
}

void CVexaLumoraDlg::UpdateStatusLine()
{
    // The slice pointer is loaded once and only compared with null, so the slices are not read
    // here.
    const UINT id = StatusLineTextId(theApp.GetVolumeState(), theApp.m_ppSlices.load() != nullptr,
                                     m_pTwoDScreen != nullptr);
    // A study open to look only says so, and why (the workstation that keeps its work-ups...), while it is in memory.
    if (id == IDS_IMAGE_DATA_IN_MEMORY && m_LookOnly.IsSet() && !m_pTwoDScreen)
        theApp.m_pStatusText.SetWindowText(m_LookOnly.StatusText());
    else
        theApp.m_pStatusText.SetWindowText(vx::res::LoadString(id));
}

void CVexaLumoraDlg::OnDatabaseChanged(WPARAM wParam, LPARAM lParam)
{
    QString blocking;
    // The blocking computer is asked for only while an observer thread exists. Otherwise the name
    // stays empty, and the caption comes from the message's parameters alone.
    if (m_pObserverThread && m_fnObserverBlockingComputer)
        blocking = m_fnObserverBlockingComputer();
    const DatabaseCaption caption = DatabaseChangedCaption(blocking, wParam, lParam);
    m_TitleStudyList.m_bHighlight = caption.alert ? 1 : 0;
    m_TitleStudyList.SetTitle(caption.text);
}

// --- Messages, timers, keys ------------------------------------------------------------------------------------------

LRESULT CVexaLumoraDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The window's own messages are answered first, then those of the panoramic step, and whatever
    // is left goes to the base class.
    if (message == WM_DATABASE_CHANGED) {
        OnDatabaseChanged(wParam, lParam);
        return 0;
    }
    if (message == WM_LOADER_ENDED) {
        // The notice comes just before the thread's end is signalled: a short wait sees the end, then the timer's
        // own look follows. A notice of an earlier load finds no worker or a running one, which the look re-arms.
        CWinThread* worker = wParam == TIMER_STUDY_INFO ? m_pStudyInfoThread
                           : wParam == TIMER_RAW_DATA   ? m_pRawDataThread
                                                        : nullptr;
        // The wait is limited to 20 ms because it holds up the window's thread. If the worker has
        // not ended by then, the timer handler called next still looks at it.
        if (worker)
            WaitForSingleObject(worker->m_hThread, 20);
        if (wParam == TIMER_STUDY_INFO)
            OnStudyInfoTimer();
        else if (wParam == TIMER_RAW_DATA)
            OnRawDataTimer();
        return 0;
    }
    if (message == WM_OPEN_SELECTED_STUDY) {
        OnStudySelected();
        return 0;
    }
    if (message == WM_OPEN_SELECTED_STUDY_2D) {
        OnOpenInTwoD(wParam);
        return 0;
    }
    if (OnPanoramicMessage(message, wParam, lParam))
        return 0;
    return CDialogEx::OnMessage(message, wParam, lParam);
}

void CVexaLumoraDlg::OnTimer(UINT_PTR id)
{
    switch (id) {
    case TIMER_SPLASH:
        // The timer is stopped at its first tick, since the splash is removed once.
        KillTimer(TIMER_SPLASH);
        if (m_pSplashDlg) {
            m_pSplashDlg->DestroyWindow();
            delete m_pSplashDlg;
            m_pSplashDlg = nullptr;
        }
        return;
    case TIMER_STATUS_LINE:
        // The timer is stopped during the round and set again at its end. Loading the study list
        // may take longer than the interval, and rounds would otherwise overlap if messages were
        // handled meanwhile.
        KillTimer(TIMER_STATUS_LINE);
        DrawMemoryGauge();
        UpdateStatusLine();
        // The observer asks for the study list to be read again when the snapshot changed.
        if (m_pStudyListDlg && m_pStudyListDlg->m_bReloadDB)
            m_pStudyListDlg->LoadFromDB();
        ReapKiroShares();
        SetTimer(TIMER_STATUS_LINE, TIMER_STATUS_LINE_MS);
        return;
    case TIMER_STUDY_INFO: OnStudyInfoTimer(); return;
    case TIMER_RAW_DATA: OnRawDataTimer(); return;
    case TIMER_ARCH_EDIT: OnArchEditTimer(); return;
    case TIMER_SCREEN_READY: OnScreenReadyTimer(); return;
    case TIMER_NO_WAIT_CURSOR: OnNoWaitCursorTimer(); return;
    case TIMER_COMMAND_LINE_STUDY: OnCommandLineStudyTimer(); return;
    default: CDialogEx::OnTimer(id); return;
    }
}

// Sorts out keys before the normal dispatch. TRUE means the key is used up here; keys for other
// controls go on to the base class, and the held hot key is also passed to the Implant screen when
// one is open.
BOOL CVexaLumoraDlg::PreTranslateMessage(MSG* pMsg)
{
    if (!pMsg)
        return FALSE;
    bool toScreen = false;
    // With no key held, releases fall through to the base class.
    if (pMsg->message == WM_KEYUP && m_nHeldKey) {
        // The held-key view ends with the key's real release (the platform passes no repeat releases on).
        m_nHeldKey = 0;
        m_nCurrentView = kFirstPaintView;
        OnHeldKeyReleased();
        toScreen = true;
    } else if (pMsg->message == WM_KEYDOWN && pMsg->wParam == theApp.m_wHotKeyMain) {
        m_nHeldKey = static_cast<WORD>(pMsg->wParam);
        toScreen = true;
    } else if (pMsg->message == WM_SYSKEYDOWN && pMsg->wParam == theApp.m_wHotKeyAlt) {
        // While the Implant screen keeps its marking, the Setup hot key is treated like any other
        // key and opens nothing.
        if (ImplantScreenKeepsMarking())
            return CDialogEx::PreTranslateMessage(pMsg);
        ShowSetupDialog();
        return TRUE;
    } else if (pMsg->message == WM_KEYDOWN && !IsKeyForArchEdit(pMsg)) {
        // A key aimed at a control that uses it (the study list, its edits and buttons) reaches the control.
        return CDialogEx::PreTranslateMessage(pMsg);
    } else if (pMsg->message == WM_KEYDOWN) {
        // The array's order is left, up, right, down, but OnArchCurveEdited is passed left, right,
        // up, down. So Up is index 1: it sets m_anArrowKeyDown[1] and makes the third argument
        // true. Both orders have to be kept in step when either changes.
        const WPARAM arrows[4] = {VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN};
        for (int i = 0; i < 4; ++i)
            if (pMsg->wParam == arrows[i]) {
                m_anArrowKeyDown[i] = 1;
                OnArchCurveEdited(i == 0, i == 2, i == 1, i == 3, 0);
            }
        // Any key press that gets this far is used up, whether or not it was an arrow.
        return TRUE;
    } else {
        return CDialogEx::PreTranslateMessage(pMsg);
    }
    if (toScreen && m_pImplantScreen)
        return m_pImplantScreen->PreTranslateMessage(pMsg);
    return TRUE;
}

void CVexaLumoraDlg::TellRefusedFolder(const QString& folder, const QString& reason)
{
    // The folders a scan refuses one after the other are told together, in one message.
    m_aRefusedFolders << QDir::toNativeSeparators(folder) + QStringLiteral(": ") + reason;
    // The timer runs from the first folder; later ones just join the list. Three folders refused
    // within 200 ms give one message with three lines.
    if (m_bRefusedFoldersPending)
        return;
    m_bRefusedFoldersPending = true;
    QTimer::singleShot(kRefusedFoldersGatherMs, this, [this] {
        m_bRefusedFoldersPending = false;
        // The list is emptied and the pending flag cleared before the message box opens. The box
        // lets events through, so a folder refused while it is shown starts a new round instead of
        // being lost or told twice.
        const QStringList folders = std::exchange(m_aRefusedFolders, {});
        if (folders.isEmpty())
            return;
        const QString text = vx::Format(vx::res::LoadString(IDS_FOLDER_REFUSED), folders.join(u'\n'));
        LogInfo(u"Told the user: %s", text);
        theApp.MessageBoxWithCaptionId(this, text, IDS_WARNING_CAPTION, MB_OK | MB_ICONINFORMATION);
    });
}

// Decides whether a key press belongs to the main window and not to a control. Keys without a
// target, or aimed at the window or at one of the four image panes or their children, belong to
// it; for other controls ControlUsesKey decides.
bool CVexaLumoraDlg::IsKeyForArchEdit(const MSG* pMsg) const
{
    QWidget* target = pMsg->hwnd;
    if (!target || target == this)
        return true;
    for (const CWndRef* pane : {&m_PaneCC, &m_PaneAP, &m_PaneRL, &m_PanePan})
        if (QWidget* w = pane->GetSafeHwnd(); w && (target == w || w->isAncestorOf(target)))
            return true;
    return !ControlUsesKey(target, pMsg->wParam);
}

// --- Commands ----------------------------------------------------------------------------------------------------------

BOOL CVexaLumoraDlg::OnCommand(UINT id, UINT code)
{
    // Leaving a screen asks the open report launcher first; a cancelled save question keeps the screen.
    if (id == ID_LEAVE_SCREEN && code == 0 && !AskReportBeforeLeavingScreen())
        return TRUE;
    // A screen that closed leaves the whole Preview to be drawn again.
    if (id == ID_IMPLANT_SCREEN_CLOSED || id == ID_MPR_SCREEN_CLOSED) {
        // Invalidate marks the whole window and UpdateWindow paints it at once, before the
        // handlers below see the command.
        Invalidate(FALSE);
        UpdateWindow();
    }
    // Each handler in this chain returns TRUE when it has taken the command, and the first to do
    // so ends the routing, so the order settles who gets an id that two of them know. A code other
    // than 0 is a control's notification and skips the chain.
    if (code == 0 && HandleImplantCommand(id))
        return TRUE;
    if (code == 0 && HandleCephCommand(id))
        return TRUE;
    if (code == 0 && HandleTMJCommand(id))
        return TRUE;
    if (code == 0 && RouteSliceMenuCommand(id))
        return TRUE;
    if (code == 0 && HandleKeyRenderCommand(id))
        return TRUE;
    if (code == 0 && HandleTwoDCommand(id))
        return TRUE;
    if (code == 0 && HandleQCCommand(id))
        return TRUE;
    if (code == 0 && OnMenuCommand(id))
        return TRUE;
    if (code == 0 && id == vx::menu::ID_CREATE_REPORT) {
        OnCreateReport();
        return TRUE;
    }
    if (code == 0) {
        switch (id) {
        case ID_APP_EXIT_COMMAND: RequestExit(); return TRUE;
        case ID_SETUP_COMMAND: ShowSetupDialog(); return TRUE;
        case ID_RESET_FILTERS_COMMAND: ResetFilterDefaults(TRUE); return TRUE;
        case ID_SAVE_THIS_WORKUP_COMMAND: OnSaveThisWorkup(); return TRUE;
        case ID_FILTER_NORMAL: OnFilterCommand(FILTER_NORMAL); return TRUE;
        case ID_FILTER_SHARPEN_MILD: OnFilterCommand(FILTER_SHARPEN_MILD); return TRUE;
        case ID_FILTER_HARD: OnFilterCommand(FILTER_HARD); return TRUE;
        case ID_FILTER_SHARP: OnFilterCommand(FILTER_SHARP); return TRUE;
        case ID_FILTER_VERY_SHARP: OnFilterCommand(FILTER_VERY_SHARP); return TRUE;
        case ID_RESET_WINDOW_LEVEL: OnResetWindowLevel(); return TRUE;
        case ID_RESET_ALL_WINDOW_LEVELS: OnResetAllWindowLevels(); return TRUE;
        case ID_PREVIEW_RECOMPUTE: OnProjectionsReady(TRUE); return TRUE;
        case ID_RAW_DATA_LOADED: OnRawDataLoaded(); return TRUE;
        case ID_STUDY_INFO_READY: OnStudyInfoReady(); return TRUE;
        case ID_BUILD_PREVIEW: OnBuildPreview(); return TRUE;
        case ID_LOAD_DIFFERENT_WORKUP: OnLoadDifferentWorkup(); return TRUE;
        case ID_REMOVE_OUTSIDE_SCANFIELD: OnRemoveOutsideScanField(); return TRUE;
        case ID_MEASURE_DISTANCE:
        case ID_MEASURE_HU:
        case ID_TOGGLE_MEASUREMENTS_ACTIVE:
        case ID_REMOVE_ALL_MEASUREMENTS:
        case ID_REMOVE_MEASUREMENT:
        case ID_SHOW_AS_MIP:
        // The result is returned directly, so a measurement command that OnMouseCommand turns down
        // is not offered to the partners, the base class or theApp.
        case ID_SHOW_AS_RADIOGRAPH: return OnMouseCommand(id);
        default:
            if (OnPanoramicCommand(id))
                return TRUE;
            break;
        }
        if (OnPartnerCommand(id))
            return TRUE;
    }
    if (CDialogEx::OnCommand(id, code))
        return TRUE;
    // theApp comes last, and gets commands only, not control notifications.
    return code == 0 && theApp.OnAppCommand(id);
}

// The counterpart of OnCommand that answers without running anything. A command added there needs
// an answer here too, from the list or from one of the state functions.
BOOL CVexaLumoraDlg::IsCommandHandled(UINT id) const
{
    switch (id) {
    case ID_APP_EXIT_COMMAND:
    case ID_SETUP_COMMAND:
    case ID_RESET_FILTERS_COMMAND:
    case ID_SAVE_THIS_WORKUP_COMMAND:
    case ID_FILTER_NORMAL:
    case ID_FILTER_SHARPEN_MILD:
    case ID_FILTER_HARD:
    case ID_FILTER_SHARP:
    case ID_FILTER_VERY_SHARP:
    case ID_RESET_WINDOW_LEVEL:
    case ID_RESET_ALL_WINDOW_LEVELS:
    case ID_PREVIEW_RECOMPUTE:
    case ID_OPEN_IMPLANT_SCREEN:
    case ID_CEPH_SCREEN:
    case vx::menu::ID_CREATE_REPORT:
    case ID_LEAVE_SCREEN:
    case ID_LOAD_DIFFERENT_WORKUP:
    case ID_REMOVE_OUTSIDE_SCANFIELD:
    case ID_RESET_VOLUME_ROTATION:
    case ID_SELECT_PANORAMIC_METHOD:
    case ID_LOAD_PREVIEW_FRAMES:
    case ID_TWOD_CLOSED:
    case ID_SAVE_AS_JPEG:
    case ID_OPEN_OUTPUT_FOLDER: return TRUE;
    default:
        // The state functions answer in three ways: a negative value means the id is not theirs
        // and the next one is asked, 0 means not handled now, and a positive value means handled.
        // A 0 therefore ends the search as well.
        if (const int partner = PartnerCommandState(id); partner >= 0)
            return partner;
        if (const int menu = MenuCommandState(id); menu >= 0)
            return menu;
        if (const int slice = SliceMenuCommandState(id); slice >= 0)
            return slice;
        return CDialogEx::IsCommandHandled(id) || theApp.IsAppCommand(id) || IsMouseCommand(id);
    }
}

void CVexaLumoraDlg::OnOK()
{
    // Enter does not end the program.
}

void CVexaLumoraDlg::OnCancel()
{
    // Cancelling the dialog takes the same way out as the exit command, with the question about
    // unsaved work.
    RequestExit();
}

void CVexaLumoraDlg::OnClose()
{
    if (ImplantScreenKeepsMarking())
        return;
    RequestExit();
}

void CVexaLumoraDlg::ShowSetupDialog()
{
    CSetupDialog dlg(this);
    if (dlg.DoModal() != IDSETUP_RESTART)
        return;
    // The change takes effect at the next start: the program leaves through its normal exit with 255.
    m_nExitCode = SETUP_RESTART_EXIT_CODE;
    // ContinueExit reads the exit code during this call, so it is set beforehand. If the exit is
    // refused, it goes back to 0; otherwise a later ordinary exit would end with the restart code.
    if (!RequestExit()) {
        m_nExitCode = 0;
        return;
    }
    // Said where it is seen without a screen too: whoever started the program learns that it ended to be started
    // again, and on which image root it will start (run.sh reads these two lines).
    const QString root = QDir::toNativeSeparators(theApp.m_szImageRoot);
    std::fprintf(stderr, "Lumora: ends to be restarted: %s\nLumora: image root: %s\n",
                 vx::res::LoadString(IDS_RESTART).toLocal8Bit().constData(), root.toLocal8Bit().constData());
    // Flushed at once, so the lines are out before the program ends.
    std::fflush(stderr);
    LogInfo(u"The program ends to be restarted after a Setup change; its image root is %s", root);
}

// Overwrites the stored filter mode of every view in the table. The menu command passes TRUE and
// asks first; the first start passes FALSE, as there is nothing to lose.
void CVexaLumoraDlg::ResetFilterDefaults(BOOL ask)
{
    if (ask && theApp.MessageBoxFromIds(this, IDS_RESET_FILTERS_QUESTION, IDS_WARNING_CAPTION,
                                        MB_YESNO | MB_ICONWARNING) != IDYES)
        return;
    for (const FilterDefault& d : kFilterDefaults)
        theApp.WriteProfileInt(QStringLiteral("FilterSettings"), QString::fromUtf16(d.key), d.value);
}

// --- Leaving -----------------------------------------------------------------------------------------------------------

BOOL CVexaLumoraDlg::IsAnyLoaderRunning() const
{
    // Looks at the pointers, not at the threads: a worker that has finished still counts as
    // running until its pointer is cleared.
    return m_pStudyInfoThread || m_pPanoWorker || m_pRawDataThread || m_pPanoFilterThread;
}

BOOL CVexaLumoraDlg::RequestExit(const QStringList& exitProgram)
{
    // The nerve-canal marking holds the program open; otherwise whichever screen is open closes first, writing its
    // status file into the work-up that the question below saves.
    if (ImplantScreenKeepsMarking())
        return FALSE;
    OnLeaveScreen();
    // The question comes up only for a modified work-up with no 2D study open. The answer 2
    // refuses the exit, and the program stays open although the current screen has been left by
    // then.
    if (theApp.m_abWorkupModified[0] && !theApp.m_bTwoDStudyOpen && AskSaveWorkup() == 2)
        return FALSE;
    // ContinueExit is about to stop the observer, which runs at a raised priority from here on.
    if (m_pObserverThread)
        m_pObserverThread->SetThreadPriority(THREAD_PRIORITY_ABOVE_NORMAL);
    // Kept in a member because StartExitProgram runs later, from ContinueExit. An empty list
    // leaves the member as it was.
    if (!exitProgram.isEmpty())
        m_aExitPrograms = std::make_unique<QStringList>(exitProgram);
    ContinueExit();
    return TRUE;
}

// The part of leaving that can no longer be refused. The data set is unloaded and the work-up
// released before the observer stops, and the exit program starts after all three, while its list
// still exists.
void CVexaLumoraDlg::ContinueExit()
{
    UnloadDataset(FALSE);
    ReleaseStudyWorkup();
    StopObserverWithWindow();
    StartExitProgram();
    m_aExitPrograms.reset();
    // A code other than 0 reaches the application through this request and not through the
    // dialog's result, which is 0 either way. It is set before EndDialog so that it is in place
    // when the modal loop returns.
    if (m_nExitCode != 0)
        theApp.RequestFatalExit(m_nExitCode);
    EndDialog(0);
}

