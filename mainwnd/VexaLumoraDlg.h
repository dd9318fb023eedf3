// The main window: so far the services that the application object and the loading workers use of it.
//
//  - The constructor creates the manual-reset event "RawdataLoadingStatusEvent" (signalled: no load is running),
//    clears theApp's m_bLimitAxialSlab and records the window as the program's main window for the workers
//    (GetMainWindow). The destructor closes the 3D partner program's slice mappings and forgets itself.
//  - CloseKiroMappings: waits (with a message each round) until the 3D partner program is shut down, then closes its
//    5000 slice-mapping handles. FreeVolumeSlices calls it first (through the hook the window registers on theApp).
//  - GetWorkupFolders / ClearWorkupFolder: the study's work-up folders "LoadStatus/Workup000"... (000 is the working
//    copy the screens read and write; 001 to 998 are saved work-ups, numbered without gaps).
//  - OnResetWindowLevel: the context view's preset window/level for its current mode and jaw.
//  - EndModalLoopOnFatalExit: the one call by which the main window's polling ends the program after a worker asked
//    for a fatal end (CVexaLumoraApp::RequestFatalExit).
//  - DoModal runs the window from template 5465 in the system's message font; its initialisation makes it theApp's
//    main dialog; commands that the window does not handle go on to the application's commands.
#pragma once

#include "volume/study/StudyInfo.h"
#include "volume/study/StudySummary.h"
#include "platform/WinTypes.h"
#include "platform/ui/Dialog.h"

#include <QString>
#include <QStringList>

#include <array>
#include <mutex>

// Manual-reset event: set while no raw-data load runs, reset when a study load starts, set again by the main window
// once the raw data is loaded. The study-info worker waits for it before it touches theApp's study description.
inline constexpr char16_t kRawdataLoadingStatusEventName[] = u"RawdataLoadingStatusEvent";

class CVexaLumoraDlg : public CDialog {
public:
    static constexpr UINT IDD = 5465;
    static constexpr int kKiroSliceMappings = 5000;

    explicit CVexaLumoraDlg(QWidget* parent = nullptr);
    ~CVexaLumoraDlg() override;

    // The program's main window while one exists, else null.
    static CVexaLumoraDlg* GetMainWindow();
    // Registers the main window's runner and lookups with the application object (Lumora's main and the start-up
    // tests call it before InitInstance).
    static void RegisterWithApp();

    // While the 3D partner program runs, shows 5751 "Please shut down Kiro before proceeding" (caption 5764, OK)
    // over the main window, again until it no longer runs; then closes every open slice-mapping handle and nulls it.
    // Callable from any thread.
    void CloseKiroMappings();
    // TRUE while a process of the 3D partner program runs (from the list of running processes).
    static bool IsKiroRunning();

    // Creates the study folder's "LoadStatus" folder and its work-up folder 000 when missing and lists the work-up
    // folders (full paths, 000 first, then 001, 002... as long as they exist without a gap) into `folders`. Returns
    // the highest existing work-up number (0 when only the working copy exists).
    static int GetWorkupFolders(const QString& studyFolder, QStringList& folders);
    // Deletes every file (not sub-folders) of the work-up folder; with `keepInfo` the work-up information file
    // "WUInfo.bin" and the folder stay, without it the folder is removed afterwards (when it is then empty).
    static void ClearWorkupFolder(const QString& folder, BOOL keepInfo);

    // Copies the preset window/level pair of the context view slot (for its current mode and jaw) into theApp's
    // window/level table; nothing for a slot without a preset.
    void OnResetWindowLevel();

    // When a worker has asked for a fatal end of the program: ends the main window's modal loop with the requested
    // exit code (8 bits) and returns TRUE. Called from the main window's load polling on the GUI thread.
    BOOL EndModalLoopOnFatalExit();

    // Template 5465 with the system's message font, run modally; -1 when the template cannot be loaded.
    INT_PTR DoModal() override;

    // --- Members that the loading workers use ------------------------------------------------------------------
    HANDLE m_hRawdataLoadingStatusEvent = nullptr;
    CStudySummary m_StudySummary;
    CStudyTextBlock m_StudyText;
    // The view slot of the context menu's view (-1: none).
    int m_nContextViewSlot = -1;
    // The 3D partner program's slice mappings (null when not open).
    std::array<HANDLE, kKiroSliceMappings> m_ahKiroSliceMappings{};
    // The open Implant screen (null while none is open); F2 and F3 go to it.
    CWndBase* m_pImplantScreen = nullptr;

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(UINT id, UINT code) override;

private:
    std::mutex m_kiroMutex;
};
