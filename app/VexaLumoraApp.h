// The program's application object and shared state: the one CVexaLumoraApp, `theApp`. It owns the loaded volume,
// the loaded study's description, the current window/level and display mode of every image view, the paths in use,
// the option flags and what start-up acquires. Every screen, worker and dialog reads and writes its members directly.
//
// The volume: m_nSlices buffers of rows x columns signed 16-bit samples (rows and columns are m_StudyInfo's m_nRows
// and m_nColumns), one after the other in one block, m_ppSlices pointing to the array of buffer pointers. The sample of column x,
// row y of slice z is m_ppSlices[z][y * columns + x]; samples carry the rescale intercept already.
//
// Volume states (m_nVolumeState): 1 empty; 3 allocated (later: pixel data being read); 2 allocated, the study's files
// being opened; 0 loaded and ready. The raw-data worker fills the volume on its thread and publishes the finished
// volume by storing state 0 with release order; a thread that loads the state (acquire) and sees 0 also sees every
// sample, the value range and m_StudyInfo as the loader left them.
//
// Start-up (InitInstance) is the program's whole life on the user-interface thread: it settles the image root, loads
// the settings and runs the main window modally; it always returns FALSE, and ExitInstance then releases what it
// acquired and gives the process's exit code (8 bits). While the main window runs, the object is the program's one
// message filter (PreTranslateMessage): the busy filter and the program-wide keys.
#pragma once

#include "app/AcquisitionLinkRecord.h"
#include "app/Plugins.h"
#include "volume/study/StudyInfo.h"
#include "app/ViewSlot.h"
#include "volume/study/ViewWindowLevel.h"
#include "core/ExecutableFile.h"
#include "core/KORApp.h"
#include "platform/LargeBlock.h"
#include "platform/WinTypes.h"
#include "platform/ui/DC.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/KeyFilter.h"
#include "platform/ui/WndBase.h"
#include "volume/VolumeState.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <atomic>
#include <cstdint>

class CLumoraArrayHandler;
class CVexaLumoraDlg;
class QCursor;
class QWidget;


class CVexaLumoraApp : public CKORApp, public vx::ui::MessageFilter {
public:
    CVexaLumoraApp();
    ~CVexaLumoraApp() override;

    // --- Start-up, exit and the message filter -------------------------------------------------------------------
    // Prepares the process, settles the image root, loads the settings, runs the main window modally and tidies up;
    // always FALSE. An early end (a second instance) leaves the exit code 255 for ExitInstance.
    BOOL InitInstance() override;
    // Releases what start-up acquired, saves the window/level table when start-up loaded it, ends the log; returns the
    // process's exit code (0 after a normal end, 255 after an early end, a fatal end's code in 8 bits).
    int ExitInstance() override;
    // Sees every key, mouse and window-closing message of the user-interface thread first; TRUE consumes it.
    BOOL PreTranslateMessage(MSG* pMsg) override;
    // The hot-key letters of the current language (strings 5641 and 5752); TRUE when both were found.
    BOOL LoadHotKeyLetters();
    // Command 35177 "Set Filters": the filter-settings sheet over the main window.
    void OnSetFilters();
    // The application's commands (35177, and the help command, which has no help file to show); TRUE when handled.
    BOOL OnAppCommand(UINT id);
    // Whether OnAppCommand handles the command.
    static BOOL IsAppCommand(UINT id);
    // The image-processing functions are compiled in: nothing is extracted or loaded, and this succeeds.
    BOOL ExtractIplLibraries();
    // The arguments after the program name that start-up reads (by default the application's own).
    void SetCommandLineArguments(const QStringList& arguments);

    // --- The volume ---------------------------------------------------------------------------------------------
    // Frees an existing volume, then allocates nSlices buffers of width x height samples in one block (not cleared;
    // the block of the last volume is reused when the size is the same). TRUE with
    // state 3. FALSE when width x height is 0 or negative (nothing allocated; an existing volume has been freed) or
    // when an allocation fails (everything freed, state 1). A slice count of 0 gives an empty volume in state 3.
    bool AllocVolumeSlices(int nSlices, int width, int height);
    // Runs the "before the volume is freed" hook (the main window closes the 3D partner program's slice mappings
    // there, waiting until it has been shut down), releases the slices and the pointer array (the slices' block is
    // kept for the next volume of the same size); state 1 and no slices, also when there was no volume.
    void FreeVolumeSlices();
    // Puts `block` (nSlices slices of the volume's width x height samples, one after the other) in the place of the
    // volume's slices; the old slices' block goes to `block`. The volume state stays. FALSE (nothing changed) when the
    // block is too small for them or the slice pointers cannot be allocated.
    bool ReplaceVolumeSlices(vx::LargeBlock& block, int nSlices, int width, int height);
    // The "before the volume is freed" hook, registered by the main window (null: none). Called on the thread that
    // frees the volume.
    using VolumeHook = void (*)();
    void SetBeforeVolumeFreedHook(VolumeHook hook) { m_pfnBeforeVolumeFreed.store(hook); }

    // --- The main window --------------------------------------------------------------------------------------
    // The application object reaches the main window only through what the main window's module registers here
    // (the application's files never include the main window's). The runner constructs the main window and runs it
    // modally; the window itself sets and clears the two lookups while it exists.
    struct MainWindowLink {
        void (*runModal)() = nullptr;            // InitInstance's modal main window
        CDialog* (*window)() = nullptr;          // the main window, or null
        CWndBase* (*implantScreen)() = nullptr;  // its open Implant screen, or null
        bool (*panoramicPending)() = nullptr;    // the Preview's panoramic step has not settled yet
    };
    void SetMainWindowLink(const MainWindowLink& link) { m_MainWindowLink = link; }
    CDialog* GetMainWindowDialog() const { return m_MainWindowLink.window ? m_MainWindowLink.window() : nullptr; }
    CWndBase* GetImplantScreenWindow() const
    {
        return m_MainWindowLink.implantScreen ? m_MainWindowLink.implantScreen() : nullptr;
    }
    bool IsPanoramicPending() const { return m_MainWindowLink.panoramicPending && m_MainWindowLink.panoramicPending(); }
    // The state with acquire order, and a new state with release order.
    std::int32_t GetVolumeState() const { return m_nVolumeState.load(std::memory_order_acquire); }
    // A volume published as loaded gets a new number first (m_nVolumeGeneration).
    void SetVolumeState(std::int32_t state)
    {
        if (state == VOLUME_STATE_LOADED)
            m_nVolumeGeneration.store(NewVolumeGeneration(), std::memory_order_relaxed);
        m_nVolumeState.store(state, std::memory_order_release);
    }

    // Writes the default mode, jaw and slot of slots 0-3, 26-42 and 46 into m_aViewMode; m_dSliceScale = 5.0.
    void ResetViewModes();
    // The colour table's entries 1 to 9 (entry 0 stays black).
    void SetMeasurementColours();

    // --- Message boxes from the string table ---------------------------------------------------------------------
    // Text and caption (up to 1024 characters each) from the string table of the current resource module, shown over
    // `owner` or, when it is null, over the active window. Returns the button pressed. Callable from any thread.
    int MessageBoxFromIds(QWidget* owner, UINT textId, UINT captionId, UINT style);
    int MessageBoxWithCaptionId(QWidget* owner, const QString& text, UINT captionId, UINT style);

    // --- Window/level table ---------------------------------------------------------------------------------------
    // Fills m_aWindowLevel from the presets and the profile (start-up).
    void LoadWindowLevels();
    // Writes back the pairs that differ from what the profile gives; nothing unless LoadWindowLevels ran (an early
    // end of start-up leaves the profile untouched).
    void SaveWindowLevels();

    // --- Small services ------------------------------------------------------------------------------------------
    // The preset window/level pair of the slot, mode and jaw ({-9999, -9999} when there is none).
    WindowLevelPair GetDefaultWindowLevel(int slot, int mode, int jaw) const;
    // TRUE when a file search for the path or pattern finds anything.
    static bool PathExists(const QString& pathOrPattern);
    // The executable's fixed file version as major, minor, build, private; FALSE (version untouched) when the file has
    // no version block.
    static bool GetFileVersion(const QString& path, int version[4]);
    // "a, b, c, d": the four parts with the C library's integer conversion; TRUE only when four parts were found
    // (the version is written only then).
    static bool ParseVersion(const QString& text, int version[4]);

    // --- Installing, updating and one-time use ---------------------------------------------------------------------
    // TRUE when the executable's file version (written to `version`) is higher than the installed "Version", or when
    // no version is stored.
    bool IsNewerThanInstalled(const QString& path, int version[4]);
    void WriteInstalledVersion(const int version[4]);
    // TRUE when the path lies on a local, non-removable file system (not optical, removable or network).
    bool IsOnFixedDisk(const QString& path) const;
    // The private folder "TempVexaLumoraEXE" (TRUE) or "TempVexaLumoraRoot" (FALSE) in the per-user temporary
    // folder, made and emptied into the trash; empty when the place is not a private folder of this user.
    QString GetTempWorkFolder(BOOL forExecutable);
    // The default installation folder (program files, "KORP", the product name), made.
    QString GetDefaultInstallDir();
    // The desktop entry that starts `path`, on the desktop and in the applications menu; an empty path removes both.
    void CreateDesktopShortcut(const QString& path);
    // Tests put a removable medium under the program: when set, it answers IsOnFixedDisk.
    std::function<bool(const QString&)> m_fnFixedDiskTest;
    // A program started from a medium that holds studies offers them: imported into the image root or a temporary
    // root, which then becomes the root in use. FALSE when start-up ends here (no root could be made).
    bool OfferMediumStudies();
    QString m_szMediumSource;   // the program's own path as started (the medium's folder is its folder)

    // --- Fatal end of the program ----------------------------------------------------------------------------------
    // A worker that meets a condition the program must end for (a study whose slices do not follow each other, a
    // header that cannot be converted) shows its messages and records the exit code here instead of ending the
    // process under the other threads. The main window's polling sees the request and ends its modal loop
    // (CVexaLumoraDlg::EndModalLoopOnFatalExit); start-up then returns that code as the process's exit code.
    // The first request wins.
    void RequestFatalExit(int exitCode);
    // The requested exit code as the process reports it (8 bits: -100 is 156, -1 is 255), or -1 when none was asked
    // for (a request of exit code 0 is not possible).
    int GetFatalExitRequest() const;
    bool IsFatalExitRequested() const { return m_nFatalExitCode.load(std::memory_order_acquire) != 0; }
    void ClearFatalExitRequest() { m_nFatalExitCode.store(0, std::memory_order_release); }

    // --- Members, in the design's order ---------------------------------------------------------------------------
    CLumoraArrayHandler* m_pArrayHandler = nullptr;
    std::int32_t m_nDisplayBytesPerPixel = 0;
    std::array<COLORREF, 10> m_aColours{};
    std::int16_t m_sVolumeMin = 0;
    std::int16_t m_sVolumeMax = 0;
    std::atomic<short**> m_ppSlices{nullptr};
    std::atomic<std::int32_t> m_nSlices{0};
    QString m_szStudyFolder;
    QString m_szStartFolder;
    QString m_szPluginFolder;
    QString m_szImageRoot;
    QString m_szRawFrameFolder;
    QString m_csLocalRoot;
    BYTE m_bLocalRootFallback = 0;
    BYTE m_bTwoDStudyOpen = 0;     // a study is open in the 2D window (the study list clears it on a new choice)
    BYTE m_bShowDapSummary = 0;    // the study menu offers "Show DAP Summary"; nothing turns it on yet
    std::int32_t m_bRotatedVolumeNewStudy = 0;
    std::array<const QCursor*, 23> m_ahCursors{};
    HWND m_hMainDlgWnd;
    HANDLE m_hPluginEvent = nullptr;
    ViewWindowLevel m_aWindowLevel[VIEW_SLOT_COUNT]{};
    ViewModeRecord m_aViewMode[VIEW_SLOT_COUNT]{};
    std::int32_t m_nScreenWidth = 0;    // found by the main window's display check
    std::int32_t m_nScreenHeight = 0;
    CStudyInfo m_StudyInfo;
    // The plug-ins of m_szPluginFolder (listed by the main window).
    CPluginTable m_aPlugins;
    SliceOrderEntry* m_pSliceOrder = nullptr;   // kSliceOrderRows rows
    CRawDataInfo m_RawDataInfo;
    // Status controls of the main window (null handles until it creates them).
    CWndRef m_pLevelText;
    CWndRef m_pWindowText;
    CWndRef m_pFolderText;
    CWndRef m_pStatusText;
    CWndRef m_pMandibleStatusText;
    CWndRef m_pMaxillaStatusText;
    CWndRef m_pPatientNameText;
    CWndRef m_pStatusText2;
    CWndRef m_pStatusText3;
    CWndRef m_pLoadProgress;
    CVexaLumoraDlg* m_pMainDialog = nullptr;
    std::atomic<VolumeHook> m_pfnBeforeVolumeFreed{nullptr};
    MainWindowLink m_MainWindowLink;
    std::array<BYTE, 2> m_abWorkupModified{};
    BYTE m_bMPRWorkupModified = 0;
    BYTE m_bTMJWorkupModified = 0;
    double m_dSliceScale = 5.0;
    BYTE m_bImplantMenuFlag = 0;
    std::int32_t m_nArchFrontSample = 0;
    std::int32_t m_nArchFrontX = 0;
    std::int32_t m_nStatusFileValue = 0;   // cleared by the main window whenever it reads or writes its status files
    QString m_szWorkupFolder;
    std::int32_t m_nWorkupNumber = 0;    // the open work-up (0: the working copy)
    BYTE m_bTemporaryStorage = 0;        // the study is in temporary storage: its changes cannot be kept
    std::int32_t m_nPanoFirstSlice = 0;    // computed by the panoramic worker
    std::int32_t m_nPanoLastSlice = 0;
    BYTE m_bTallVolume = 0;                 // the volume is taller than 140 mm (set at load and by the panoramic step)
    std::int32_t m_nTallVolumeTopSlices = 0; // slices above the 130 mm that the Implant screen shows of it
    BYTE m_bExportCDRunning = 0;
    QStringList m_aSelectedStudies;
    QString m_szExePath;
    BYTE m_bTempImageRoot = 0;
    BYTE m_bTempInstall = 0;
    QString m_csSavedImageRoot;
    QString m_csPreviousInstallDir;
    QString m_szIplPath;
    QString m_szIplPxPath;
    QString m_szCommandLinePath;
    // Set while the study named on the command line waits for the image root's scan to list it: until its open is
    // asked for or the wait is given up.
    BYTE m_bCommandLineStudyAwaited = 0;
    // The study argument as the main window opens it: made absolute when it names something relative to the
    // current folder, else as given.
    static QString CommandLineStudyPath(const QString& argument);
    BYTE m_bStudyListHidden = 0;
    std::atomic<std::int32_t> m_nVolumeState{VOLUME_STATE_EMPTY};
    // The number of the volume last published as loaded: engines keep what they derive from its samples under it.
    std::atomic<std::uint64_t> m_nVolumeGeneration{0};
    double m_adPickPoint[3] = {0.0, 0.0, 0.0};
    // The volume's size as the slice loader allocated it.
    std::int32_t m_nLoadedColumns = 0;
    std::int32_t m_nLoadedRows = 0;
    std::int32_t m_nLoadedSlices = 0;
    void* m_hIpl = nullptr;
    void* m_hIplPx = nullptr;
    BYTE m_bScanFieldRemoved = 0;
    AcquisitionLinkRecord m_AcquisitionLinkRecord;
    BYTE m_bBusy = 0;
    BYTE m_bNerveCanalOverlay = 0;
    void* m_pNerveCanalPoints = nullptr;
    void* m_pNerveCanalPath = nullptr;
    std::array<std::int32_t, 3> m_anCephPick = {-1, -1, -1};   // point-picking state of the Ceph screen
    std::array<std::int32_t, 3> m_anAirwaySeed = {-1, -1, -1};   // the Ceph screen's airway seed (x, y, z), -1: none
    std::int32_t m_nLoadPreviewInterval = 5;
    QString m_szVersionText;
    BYTE m_bSaveWorkupPrompt = 0;
    CExecutableFile m_ExecutableFile;
    CBitmap m_bmpZavrinLogo;
    QStringList m_aComboList1;
    QStringList m_aComboList2;
    std::array<BYTE, 9> m_abFlags{};
    BYTE m_bLimitAxialSlab = 0;
    QString m_szQCFramesFile;            // the study's raw-frames file name (set by the raw-data loader)
    double m_dPanLayerSlices = 0.0;      // the panoramic layer's thickness in slices
    // Overlay buffers of the Implant screen and the nerve-canal overlay pixel lists (panes 1-3, visible
    // cross-sections): allocated with malloc by their owners; whatever is left is freed with the application object.
    std::array<void*, 25> m_apImplantOverlay{};
    std::array<void*, 4> m_apNerveOverlayPane{};
    std::array<void*, 21> m_apNerveOverlaySection{};
    char16_t m_wHotKeyMain = u'C';
    char16_t m_wHotKeyAlt = u'S';
    // The loaded study's state that the study load sets: the side projections were cut to the central band; the
    // volume is higher than 140 mm, with the number of its top slices beyond 130 mm; the volume's rotation angles
    // (degrees); the study folders checked for the export medium.
    BYTE m_bCentreBandApplied = 0;
    double m_adRotationAngles[3] = {0.0, 0.0, 0.0};
    QStringList m_aCDStudyPaths;

private:
    // Frees the pointer array (the block of the slices stays for the next volume); the count becomes 0.
    void ReleaseSlices();

    vx::LargeBlock m_VolumeBlock;

    bool m_bWindowLevelsLoaded = false;
    std::atomic<int> m_nFatalExitCode{0};

    // Start-up's own state.
    void ReportIncompatibleLanguage(const CIncompatibleLanguageDLLEx& e);
    void ReadCommandLine();
    void SettleImageRoot();
    void PrepareLocalRoot();
    void TestImageRootAccess();
    QStringList Arguments() const;
    // Install, update and one-time use (start-up's decisions and the restore at its end).
    void WaitForHandoverParent();
    bool DecideInstallation();   // FALSE: start-up ends here
    bool HandOverToNewerExecutable(const int own[4]);
    // Removes the private copies ("update-XXXXXX" in the temporary folder) that hand-overs started from: with
    // `ownOnly` the running program's own, once it runs from elsewhere; otherwise those of earlier starts.
    void RemoveHandoverCopies(bool ownOnly);
    void RestoreTemporaryInstall();
    bool m_bFixedDisk = true;
    bool m_bUpgradeInProgress = false;
    QStringList m_aArguments;
    bool m_bArgumentsSet = false;
    QString m_szCommandLineText;      // every argument followed by a blank, at most 1024 characters
    QString m_szImageRootCandidate;   // the second plain argument
    bool m_bImageRootNotSet = false;
    bool m_bInstallationKnown = false;
    int m_nExitCode = 0;
};

extern CVexaLumoraApp theApp;

// A message box over `owner` with text and caption from the string table (an id without a string gives an empty
// text); returns the button pressed. The screens' form of MessageBoxFromIds.
int MessageBoxFromStringIds(QWidget* owner, UINT textId, UINT captionId, UINT type);
