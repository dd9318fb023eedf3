// The main window's side of the pipeline screens (MPR, TMJ, Ceph and the 2D window): which one is open, making the
// registered screen of a Preview pane, closing it when the user leaves it, the window/level resets that reach it, the
// slice indicators' commands routed to it first, and the screen asked for on the command line.
#include "mainwnd/VexaLumoraDlg.h"

#include "app/ScreenRegistry.h"
#include "app/VexaLumoraApp.h"
#include "app/ViewSlot.h"
#include "screens/implant/vPanDialog.h"
#include "screens/pipeline/ScreenDialog.h"

#include <QCoreApplication>
#include <QMenuBar>

namespace {

// The display-mode menu of a slice indicator: "Show as MIP" and "Show as Radiograph".
constexpr UINT kSliceShowAsMip = 35245;
constexpr UINT kSliceShowAsRadiograph = 35246;

} // namespace

CScreenDialog* CVexaLumoraDlg::OpenPipelineScreen() const
{
    for (CScreenDialog* screen : {m_pTMJScreen, m_pMPRScreen, m_pCephScreen})
        if (screen)
            return screen;
    return dynamic_cast<CScreenDialog*>(m_pTwoDScreen);
}

bool CVexaLumoraDlg::OpenPipelineScreenAtPoint(int viewSlot)
{
    const ScreenEntry* entry = FindScreenOfSlot(viewSlot);
    if (!entry)
        return false;
    CScreenDialog*& member = viewSlot == VS_AP ? m_pMPRScreen : viewSlot == VS_RL ? m_pCephScreen : m_pTMJScreen;
    if (!member) {
        CScreenDialog* screen = entry->create(this);
        if (!screen)
            return true;
        PrepareScreenHost(*screen);
        if (!screen->Create(screen->GetTemplateId(), this)) {
            delete screen;
            return true;
        }
        member = screen;
        // A study that cannot be saved is marked changed by the screen only for a change made by hand.
        if (m_LookOnly.IsSet())
            screen->WatchHandChanges();
    }
    member->show();
    member->raise();
    return true;
}

void CVexaLumoraDlg::PrepareScreenHost(CScreenDialog& screen)
{
    screen.m_Host.setViewContext = [this](const QString& name, int view, int index, bool setView) {
        m_szViewName = name;
        if (setView) {
            m_nContextView = view;
            m_nContextViewSlot = view;
        }
        m_nContextIndex = index;
    };
    screen.m_Host.showWindowLevel = [](int window, int level) {
        theApp.m_pWindowText.SetWindowText(QString::number(window));
        theApp.m_pLevelText.SetWindowText(QString::number(level));
    };
    screen.m_Host.isCommandHandled = [this](UINT id) { return IsCommandHandled(id); };
    screen.m_Host.lookupTable = m_pLookupTable;
    CRect client;
    GetClientRect(&client);
    if (auto* bar = findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly); bar && !bar->isHidden())
        client.top = bar->geometry().bottom() + 1;
    screen.SetHostArea(client, m_rcBottomBar.Height());
}

void CVexaLumoraDlg::ClosePipelineScreen()
{
    // The 2D window closes through its own close command instead.
    for (CScreenDialog** member : {&m_pTMJScreen, &m_pMPRScreen, &m_pCephScreen}) {
        CScreenDialog* screen = *member;
        if (!screen)
            continue;
        *member = nullptr;
        screen->CloseScreen();
        delete screen;
    }
}

bool CVexaLumoraDlg::ResetPipelineScreenView(int slot)
{
    CScreenDialog* screen = OpenPipelineScreen();
    if (!screen)
        return false;
    screen->OnViewWindowLevelReset(slot);
    return true;
}

bool CVexaLumoraDlg::ResetAllPipelineScreenViews()
{
    CScreenDialog* screen = OpenPipelineScreen();
    if (!screen)
        return false;
    const int saved = m_nContextViewSlot;
    for (int slot : screen->ResetViewSlots()) {
        m_nContextViewSlot = slot;
        OnResetWindowLevel();
    }
    m_nContextViewSlot = saved;
    return true;
}

int CVexaLumoraDlg::SliceMenuCommandState(UINT id) const
{
    if (id != kSliceShowAsMip && id != kSliceShowAsRadiograph)
        return -1;
    // The slice controls' menus open with this window as their owner: their items are live while a screen takes them
    // (the Implant screen's controls or a pipeline screen's).
    return m_pImplantScreen || OpenPipelineScreen() ? 1 : 0;
}

BOOL CVexaLumoraDlg::RouteSliceMenuCommand(UINT id)
{
    if (SliceMenuCommandState(id) != 1)
        return FALSE;
    if (m_pImplantScreen) {
        m_pImplantScreen->SendMessage(WM_COMMAND, id, 0);
        return TRUE;
    }
    CScreenDialog* screen = OpenPipelineScreen();
    return screen && screen->RouteCommand(id);
}

void CVexaLumoraDlg::RegisterScreens()
{
    ScreenEntry implant;
    implant.name = QStringLiteral("implant");
    implant.command = ID_OPEN_IMPLANT_SCREEN;
    implant.ready = [] {
        auto* main = dynamic_cast<CVexaLumoraDlg*>(theApp.GetMainWindowDialog());
        ImplantData data;
        return main && !main->m_pImplantScreen && main->GetImplantPanoramic(data);
    };
    implant.firstPaintWindow = [] { return theApp.GetImplantScreenWindow(); };
    implant.viewSlot = VS_PANO;
    RegisterScreen(implant);
    RegisterCephScreen();
    RegisterMPRScreen();
    RegisterTMJScreen();

    // The 2D window opens on a 2D image given on the command line (or chosen in the study list), never by a screen
    // command: it is registered for its name, its first paint and its menu target.
    ScreenEntry twoD;
    twoD.name = QStringLiteral("2d");
    twoD.ready = [] { return false; };
    // Its pane covers the whole window: the pane's paint is the window's first.
    twoD.firstPaintWindow = []() -> CWndBase* {
        auto* main = dynamic_cast<CVexaLumoraDlg*>(theApp.GetMainWindowDialog());
        CScreenDialog* screen = main ? dynamic_cast<CScreenDialog*>(main->m_pTwoDScreen) : nullptr;
        return screen ? screen->Pane(0) : nullptr;
    };
    twoD.menuTarget = vx::menu::TARGET_TWOD;
    RegisterScreen(twoD);
    RegisterQCView();
}

void CVexaLumoraDlg::OpenRequestedScreen()
{
    const ScreenEntry* entry = FindScreen(RequestedScreen(QCoreApplication::arguments()));
    // The box that tells what the load did is read first: a later paint serves the request.
    if (m_bImplantRequestServed || !entry || (entry->ready && !entry->ready()) || m_bTellingLoad)
        return;
    m_bImplantRequestServed = 1;
    PostMessage(WM_COMMAND, entry->command, 0);
}
