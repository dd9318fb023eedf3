// The main window: so far the services that the application object and the loading workers use of it.
//
//  - The constructor creates the manual-reset event "RawdataLoadingStatusEvent" (signalled: no load is running),
//    clears theApp's m_bLimitAxialSlab and records the window as the program's main window for the workers
//    (GetMainWindow). The destructor ends the partner hand-offs and the plug-ins and forgets itself.
//  - CloseKiroMappings: ends the volume's hand-off to the 3D partner program (asking while the program it started
//    still runs). FreeVolumeSlices calls it first (through the hook the window registers on theApp).
//  - GetWorkupFolders / ClearWorkupFolder: the study's work-up folders "LoadStatus/Workup000"... (000 is the working
//    copy the screens read and write; 001 to 998 are saved work-ups, numbered without gaps).
//  - OnResetWindowLevel: the context view's preset window/level for its current mode and jaw.
//  - EndModalLoopOnFatalExit: the one call by which the main window's polling ends the program after a worker asked
//    for a fatal end (CVexaLumoraApp::RequestFatalExit).
//  - DoModal runs the window from template 5465 in the system's message font; its initialisation makes it theApp's
//    main dialog; commands that the window does not handle go on to the application's commands.
//  - The window's life: OnInitDialog (title, work area, the four caption bars, the splash without a command-line
//    study, cursors, measurements, lookup table, filter defaults); the first paint (display check, status strip,
//    layout, the command-line study's selection, the observer); the status line every 500 ms (timer 1001); the
//    study list's caption on message 2028; the program's keys ('C' held, Alt+S); leaving through RequestExit and
//    ContinueExit, which closes the screens, asks to save a changed work-up and stops the observer.
#pragma once

#include "app/PartnerHandOff.h"
#include "database/store/DatabaseNotice.h"
#include "database/store/LookOnly.h"
#include "database/store/WorkupLock.h"
#include "detection/zcf/BitVolume.h"
#include "detection/zcf/WorkerThreadZCF.h"
#include "detection/zcf/ZCFCurveFinder.h"
#include "detection/zcf/ZCFPointList.h"
#include "mainwnd/MainWindowLayout.h"
#include "mainwnd/WorkerThreadGetStudyInfo.h"
#include "mainwnd/ZCFMessageSink.h"
#include "platform/WinTypes.h"
#include "platform/ui/Dialog.h"
#include "screens/ceph/model/AirwayTagging.h"
#include "screens/implant/WorkerThreadGetPano.h"
#include "screens/pipeline/model/Measurements.h"
#include "screens/implant/model/PanoStatusFiles.h"
#include "screens/preview/model/ImageKey.h"
#include "screens/preview/model/MainMenuState.h"
#include "screens/preview/model/OutputFileName.h"
#include "screens/preview/model/PreviewCompose.h"
#include "screens/twod/model/TwoDImage.h"
#include "uikit/DialogEx.h"
#include "uikit/MenuEx.h"
#include "uikit/TitleBarEx.h"
#include "volume/PreviewProjections.h"
#include "volume/StudyLoadSteps.h"
#include "volume/VolumeRotation.h"
#include "volume/study/StudyInfo.h"
#include "volume/study/StudySummary.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class CAboutDialog;
struct ImplantData;
class CPanSelectDlg;
class CQCDialog;
class CScreenDialog;
class CProgressCtrlWaitLoadReadyDialog;
class CStudyListDlg;
class CWinThread;
class CWorkerThreadFilterImage;
class QEventLoop;
struct MSG;
struct ReportLaunchSnapshot;

// Manual-reset event: set while no raw-data load runs, reset when a study load starts, set again by the main window
// once the raw data is loaded. The study-info worker waits for it before it touches theApp's study description.
inline constexpr char16_t kRawdataLoadingStatusEventName[] = u"RawdataLoadingStatusEvent";

class CVexaLumoraDlg : public CDialogEx {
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

    // Ends the 3D partner program's hand-off: while the program the viewer started still runs, asks whether to go on
    // (then the hand-off stays until the program ends) or to check again; otherwise removes the shared objects.
    // Callable from any thread.
    void CloseKiroMappings();
    // TRUE while the 3D partner program that this window started runs.
    bool IsKiroRunning() const;

    // --- Work-ups and the Preview's status file (VexaLumoraDlgWorkups.cpp) --------------------------------------
    // Creates the study folder's "LoadStatus" folder and its work-up folder 000 when missing and lists the work-up
    // folders (full paths, 000 first, then every saved work-up by its number, also after a gap) into `folders`.
    // Returns the number of saved work-ups (0 when only the working copy exists), or -1 with an empty list when the
    // folders cannot be made or examined (read-only medium, no permission, I/O error); `failedPath` (optional) then
    // names what failed. With `lookOnly` (the study opened to look only) the working copy need not be writable.
    static int GetWorkupFolders(const QString& studyFolder, QStringList& folders, QString* failedPath = nullptr,
                                bool lookOnly = false);
    // Deletes every file (not sub-folders) of the work-up folder; with `keepInfo` the work-up information file
    // "WUInfo.bin" and the folder stay, without it the folder is removed afterwards (when it is then empty).
    static void ClearWorkupFolder(const QString& folder, BOOL keepInfo);
    // Copies the files of work-up `from` into work-up `to` (indices into `folders`), with `skipInfo` without the
    // name file. FALSE when an index is outside the list or a file could not be copied; the source is never changed.
    static BOOL CopyWorkupFolder(int from, int to, const QStringList& folders, BOOL skipInfo);
    // Asks to save the changed work-up: 2 when the user cancels (also inside the save-target dialog; the work-up
    // then stays modified), else 1.
    int AskSaveWorkup();
    // Saves the working copy into a saved work-up the user picks: 0 saved (`number` set), 1 failed, 2 cancelled,
    // 3 refused: the study's folder is gone from the disk (also when it went while the work-up was chosen: the changes
    // then stay to be saved), or the study is open to look only (the user was told; nothing was made).
    int SaveWorkup(int& number);
    // TRUE, after telling the user, when the open study's folder no longer exists, was replaced by another, or a link
    // stands on its way: a work-up cannot be saved then, and nothing is made in the folder's place. A study whose path
    // leads nowhere is announced to the database master as deleted; a link is named as the link it is.
    BOOL StudyFolderGone();
    // Tells the user that the work-up was not saved: the study's folder went away from its path while it was being
    // saved (the work-up dialog found it so, and made nothing). A study still gone is announced as deleted.
    void TellWorkupNotSaved();
    // The box of a study folder gone (`textId` with the folder), with the announcement as deleted when it is still gone.
    void TellStudyFolderGone(UINT textId);
    // The box of a study not opened: its folder was renamed or replaced by another while it was being opened.
    void TellStudyFolderSwapped(const QString& folder);
    // TRUE, after telling the user why, when the path of a study about to be opened leads nowhere any more: a study
    // gone from the disk is announced as deleted, a link on the way that leads nowhere is named as a link.
    BOOL RefuseGoneStudy(const QString& path);
    // Announces a study found gone to the database master (a delete message), so that every workstation's list drops
    // it; logs what it did. TRUE when the message was written.
    BOOL AnnounceGoneStudy(const QString& path);
    // TRUE, after telling the user why (the workstation that keeps the work-up named), while the open study is open
    // to look only: nothing of it may be saved or deleted.
    BOOL RefuseLookOnlyWrite();
    // "Save This Workup" of the Preview's context menu.
    void OnSaveThisWorkup();
    // The Preview's measurements in theApp's work-up folder: "Params.bin", and in Zavrin mode also "ZCFMeas.bin".
    // FALSE when one could not be written.
    BOOL WritePreviewMeasurementFiles();
    // The Preview's status file "PreviewScreen.bin" in theApp's work-up folder.
    BOOL WritePreviewStatusFile();
    void ReadPreviewStatusFile();
    // The restore step of the Preview status read: method 4, and whether the work-up's panoramic can be restored.
    void RestorePanoramicFromWorkup();

    BYTE m_bMandible = 1;
    BYTE m_bPreviewStatusLoaded = 0;
    // Set by a study's load when its Zavrin state was not taken: the projections' arrival reads it again.
    BYTE m_bZcfStatusPending = 0;
    BYTE m_bManualArchesDeclined = 0;
    double m_dPanZoom = -1.0;

    // Copies the preset window/level pair of the context view slot (for its current mode and jaw) into theApp's
    // window/level table; nothing for a slot without a preset.
    void OnResetWindowLevel();

    // When a worker has asked for a fatal end of the program: ends the main window's modal loop with the requested
    // exit code (8 bits) and returns TRUE. Called from the main window's load polling on the GUI thread.
    BOOL EndModalLoopOnFatalExit();

    // Template 5465 with the system's message font, run modally; -1 when the template cannot be loaded.
    INT_PTR DoModal() override;

    // --- Timers and messages ----------------------------------------------------------------------------------
    static constexpr UINT_PTR TIMER_SPLASH = 101;
    static constexpr UINT TIMER_SPLASH_MS = 6000;
    static constexpr UINT_PTR TIMER_STATUS_LINE = 1001;
    static constexpr UINT TIMER_STATUS_LINE_MS = 500;
    static constexpr UINT WM_OPEN_SELECTED_STUDY = 2025;
    static constexpr UINT WM_OPEN_SELECTED_STUDY_2D = 2026;
    static constexpr UINT WM_DATABASE_CHANGED = 2028;
    static constexpr UINT ID_APP_EXIT_COMMAND = 35053;
    static constexpr UINT ID_SETUP_COMMAND = 35173;
    static constexpr UINT ID_RESET_FILTERS_COMMAND = 35069;
    static constexpr UINT ID_SAVE_THIS_WORKUP_COMMAND = 35218;
    // The main menu, shown as the window's menu bar.
    static constexpr UINT IDR_MAIN_MENU = 5587;
    // How long the exit waits for the image-root observer to stop.
    static constexpr DWORD OBSERVER_STOP_TIMEOUT_MS = 30000;

    // --- First paint ------------------------------------------------------------------------------------------
    // The set-up of the first paint: display check, status strip, command-line study, observer. Once.
    void OnFirstPaint();
    // The display's depth and size into theApp; below 24 bits or 1024 x 768 the message and an end with 255 (through
    // the modal loop). FALSE then.
    BOOL CheckDisplay();
    void StartObserver();
    // The observer's and the rescan's summary hooks (callable from any thread): every summary goes to the log, the
    // first one also into the status strip, beside the version (no box), until it is withdrawn (the trouble it told
    // is over: the strip shows the version alone again, and the next summary is shown). The strip shows a summary's
    // brief; its full text is the strip's tooltip, and a click on the strip shows it in a box.
    struct DatabaseSummaryHooks {
        std::function<void(const DatabaseNotice&)> notify;
        std::function<void(const QString& text)> withdraw;
    };
    DatabaseSummaryHooks MakeDatabaseSummaryHooks();
    // The version label with the summary's brief beside it (the version alone for an empty text).
    void ShowDatabaseSummary(const DatabaseNotice& notice);
    // A click on the version label: the summary shown there, in full, in a box (nothing without one).
    void OnDatabaseSummaryClicked();
    // The status strip's controls, timer 1001, the layout and the study list's reload request.
    void CreateStatusControls();
    // Places every region of the client area (see MainWindowLayout.h).
    void LayoutControls();
    // The memory gauge from the memory figures (drawn at the next paint).
    void DrawMemoryGauge();
    // The status line's text (timer 1001).
    void UpdateStatusLine();
    // Message 2028: the study list's caption.
    void OnDatabaseChanged(WPARAM wParam, LPARAM lParam);

    // --- Commands ---------------------------------------------------------------------------------------------
    // The Setup dialog; its restart result ends the program with 255 through the exit path.
    void ShowSetupDialog();
    // Writes the default filter modes; with `ask` only after the user's Yes.
    void ResetFilterDefaults(BOOL ask);
    BOOL IsCommandHandled(UINT id) const override;

    // --- Leaving ----------------------------------------------------------------------------------------------
    // TRUE while a study-info, panoramic, raw-data or panoramic-filter worker exists.
    BOOL IsAnyLoaderRunning() const;
    // Closes the open screen, asks to save a changed work-up (Cancel keeps the program open), signals the observer
    // to stop, keeps the partner program to start afterwards and continues. FALSE when the program stays open.
    BOOL RequestExit(const QStringList& exitProgram = QStringList());
    // Unloads, waits for the observer (abandoning it after the time-out, logged), starts the partner program, ends
    // the modal loop.
    void ContinueExit();

    // --- Members of the window ----------------------------------------------------------------------------------
    CRect m_rcBottomBar;
    CMenuEx m_MainMenu;
    CTitleBarEx m_TitleStudyList, m_TitlePanoramic, m_TitleStudyInfo, m_TitleVOI;
    CRect m_rcStudyListArea;
    // The study list pane, made at the start and placed in m_rcStudyListArea by every layout (null if it failed).
    std::unique_ptr<CStudyListDlg> m_pStudyListDlg;
    std::array<CRect, 4> m_arcCaptionBars{};
    BYTE m_bFirstPaintDone = 0;
    BYTE m_bPluginMenuBuilt = 0;
    double m_dWLDragStep = 0.05;
    CRect m_rcClient;
    CAboutDialog* m_pSplashDlg = nullptr;
    // Workers (the loaders and the panoramic ones come with their own code).
    CWinThread* m_pRawDataThread = nullptr;
    CWinThread* m_pStudyInfoThread = nullptr;
    CWinThread* m_pPanoWorker = nullptr;
    CWinThread* m_pPanoFilterThread = nullptr;
    CWinThread* m_pObserverThread = nullptr;
    // The computer that blocks the observer's updates, as the observer reports it (empty: none).
    std::function<QString()> m_fnObserverBlockingComputer;
    // The summary the status strip shows, in full (empty: none); a click on the strip shows it.
    QString m_szDatabaseSummary;
    int m_nCurrentView = 0;
    int m_nMouseMode = 0;
    double m_dZoomCC = -1.0, m_dZoomRL = -1.0, m_dZoomAP = -1.0;
    std::array<int, 4> m_anArrowKeyDown{};
    WORD m_nHeldKey = 0;
    std::unique_ptr<QStringList> m_aExitPrograms;
    BYTE* m_pLookupTable = nullptr;
    CRect m_rcQCButton;
    // The panoramic method of a study whose panoramic is restored from its work-up.
    static constexpr int kPanMethodRestore = 4;
    int m_nPanMethod = kPanMethodRestore, m_nPrevPanMethod = kPanMethodRestore;
    BYTE m_bPanAvailable = 1;
    int m_nKeyView = 24;
    // Measurements of the Preview per view slot: 10 distances and 5 HU boxes, reset at start and unload.
    static constexpr int kMeasurementSlots = 48;
    struct MeasurementState {
        BYTE m_bActive = 1;
        CRect m_rcLabel;
    };
    std::array<std::array<MeasurementState, 10>, kMeasurementSlots> m_aDistance{};
    std::array<std::array<MeasurementState, 5>, kMeasurementSlots> m_aHUBox{};
    std::array<int, kMeasurementSlots> m_anDistanceCount{};
    std::array<int, kMeasurementSlots> m_anHUCount{};
    // The memory gauge as last computed.
    MemoryGauge m_MemoryGauge;
    bool m_bGaugeValid = false;

    // The open 2D screen, or null.
    CWndBase* m_pTwoDScreen = nullptr;
    // The template's controls (DoDataExchange).
    CWndRef m_StudyInfoList, m_InfoPanel, m_PanePan, m_PaneAP, m_PaneRL, m_PaneCC;

    // --- Test seams -------------------------------------------------------------------------------------------
    // Where the memory figures come from (the system's by default).
    static void SetMemoryFiguresSource(std::function<MemoryFigures()> source);
    static MemoryFigures GetMemoryFigures();
    // How long the exit waits for the observer (OBSERVER_STOP_TIMEOUT_MS unless a test shortens it).
    DWORD m_dwObserverStopTimeout = OBSERVER_STOP_TIMEOUT_MS;
    // Makes the lookup table's allocation fail (tests).
    static void FailLookupTableForTest(bool fail);

    // --- Members that the loading workers use ------------------------------------------------------------------
    HANDLE m_hRawdataLoadingStatusEvent = nullptr;
    CStudySummary m_StudySummary;
    CStudyTextBlock m_StudyText;
    // The view slot of the context menu's view (-1: none).
    int m_nContextViewSlot = -1;
    // The open Implant screen (null while none is open); F2 and F3 go to it.
    CWndBase* m_pImplantScreen = nullptr;
    // A screen lies over the Preview: its panes take no mouse work then.
    bool IsScreenOpen() const { return m_pImplantScreen || m_pTwoDScreen; }

    // --- Preview panes display (VexaLumoraDlgPreview.cpp) -------------------------------------------------------
    static constexpr UINT ID_FILTER_HARD = 35085;
    static constexpr UINT ID_FILTER_NORMAL = 35086;
    static constexpr UINT ID_FILTER_SHARP = 35087;
    static constexpr UINT ID_FILTER_SHARPEN_MILD = 35088;
    static constexpr UINT ID_FILTER_VERY_SHARP = 35089;
    static constexpr UINT ID_RESET_ALL_WINDOW_LEVELS = 35237;
    static constexpr UINT ID_RESET_WINDOW_LEVEL = 35238;
    static constexpr UINT ID_PREVIEW_RECOMPUTE = 35253;
    // The view slot value meaning "no view being recomputed".
    static constexpr int kNoCurrentView = 25;

    // Converts the pane's 16-bit image (its zoomed copy while valid) with the slot's window/level when asked, then
    // composes and repaints the pane at once; m_nCurrentView becomes 25. Slots 26-29 and 46 only.
    void UpdateViewImage(int viewSlot, BOOL applyWindowLevel);
    // Filters and resizes a pane image into its zoomed copy (blocking), then converts and repaints it.
    void ApplyPreviewFilter(int viewSlot, short* source, int width, int height, short* zoomed, int zoomedWidth,
                            int zoomedHeight);
    // Fresh display bitmaps, fit zooms and filtered zoomed copies of the three projection panes.
    void PrepareProjectionPanes();
    // Makes the pane's zoomed 16-bit copy and its bitmap zoomWidth x zoomHeight and filters the natural image into
    // them (the copy is then valid and shown); FALSE without an image, with a size that is not positive or without
    // the memory.
    BOOL FilterIntoZoomedCopy(int viewSlot, int zoomWidth, int zoomHeight);
    // The three projections of the loaded study are in m_Projections: prepares their panes, then the panoramic one.
    void OnProjectionsReady(BOOL newCurve);
    // Recomputes the image of m_nCurrentView; FALSE when nothing was done or the panoramic image failed.
    BOOL RecalculateCurrentView(BOOL extra, int mode);
    void RecalculateAxialView();
    void OnResetAllWindowLevels();
    // Stores the filter mode of the context view's pane and filters the pane again.
    void OnFilterCommand(int filterMode);
    // Re-evaluates the "QC Frames" button once a study's raw-frames file is known.
    void UpdateQCFramesButton();
    // Composes every Preview picture (hidden-list notice, information panel, the four panes) and has them copied.
    void PaintPreview();
    // Composes one pane's picture into m_aPanePicture (slots 26-29, 46; 29 and 46 are the same pane). FALSE when
    // the paint ended early to rebuild the panes.
    BOOL ComposePanePicture(int viewSlot);
    // The information panel's picture for the current study state.
    void ComposeInfoPanelPicture();
    // Hooks the pane controls so that their paint copies the composed pictures.
    void InstallPreviewPainters();
    // Rendering by image key: copies the drawn display bitmap (bits of width x height pixels of
    // theApp.m_nDisplayBytesPerPixel bytes) into m_pKeyImage, with the Zavrin mark for slot 46 in Zavrin mode and,
    // when asked, the pane's arch overlays drawn from the origin.
    void CopyPaneForKey(const vx::preview::DisplayBitmap& bits, int width, int height, BOOL overlays, int viewSlot);
    BYTE m_bRenderForKey = 0;
    // Set while the window's paint composes the panes: a pane changed then is redrawn by a queued update, since
    // a widget cannot be repainted from inside a paint.
    BYTE m_bInPreviewPaint = 0;
    BYTE m_bKeyOverlays = 0;
    std::vector<BYTE> m_pKeyImage;
    int m_nKeyImageWidth = 0, m_nKeyImageHeight = 0;
    // The picture last composed for a pane or the information panel (null pane: the panel).
    const QImage& PanePicture(int viewSlot) const;

    // One pane's members, reached by its slot.
    struct PreviewPaneRefs {
        int slot = 0;
        short* image = nullptr;            // the natural 16-bit image (null: none) and its size
        int* width = nullptr;
        int* height = nullptr;
        vx::preview::DisplayBitmap* display = nullptr;
        vx::preview::DisplayBitmap* displayZoom = nullptr;
        std::vector<short>* rawZoom = nullptr;
        double* zoom = nullptr;
        BYTE* zoomValid = nullptr;
        int* zoomWidth = nullptr;
        int* zoomHeight = nullptr;
        CRect* rcImage = nullptr;
        CWinThread** filterThread = nullptr;
        CWndRef* window = nullptr;
        const char16_t* filterKey = u"";
        int sizeMultiple = 4;
    };
    bool GetPreviewPane(int viewSlot, PreviewPaneRefs& refs);
    // The steps of a pane's filter: whether the images fit the filter; the filter worker started on them, on its own
    // thread (running unless its thread could not be made); its end awaited and the worker freed; the copy's
    // window/level taken as the current one, its bitmap made and the pane shown from it. While the job runs the pane's
    // filter-thread member holds the worker, so that code which stops the pane's filter can stop and wait for it.
    bool PreviewFilterFits(const PreviewPaneRefs& r, const short* source, int width, int height, const short* zoomed,
                           int zoomedWidth, int zoomedHeight) const;
    CWorkerThreadFilterImage* StartPreviewFilter(const PreviewPaneRefs& r, short* source, int width, int height,
                                                 short* zoomed, int zoomedWidth, int zoomedHeight);
    void EndPreviewFilter(const PreviewPaneRefs& r, CWorkerThreadFilterImage* worker);
    void ShowFilteredCopy(int viewSlot, const PreviewPaneRefs& r);
    // The pane's zoomed 16-bit copy (zeroed) and its bitmap made zoomWidth x zoomHeight; false without the memory.
    bool MakeZoomedCopy(const PreviewPaneRefs& r, int zoomWidth, int zoomHeight);

    CPreviewProjections m_Projections;     // the natural images of CC, AP and RL (m_psRawMatrixCC...)
    vx::preview::DisplayBitmap m_pDisplayMatrixCC, m_pDisplayMatrixAP, m_pDisplayMatrixRL;
    vx::preview::DisplayBitmap m_pDisplayMatrixZoomCC, m_pDisplayMatrixZoomAP, m_pDisplayMatrixZoomRL;
    std::vector<short> m_psRawMatrixZoomCC, m_psRawMatrixZoomAP, m_psRawMatrixZoomRL;
    BYTE m_bZoomValidCC = 0, m_bZoomValidAP = 0, m_bZoomValidRL = 0;
    int m_nZoomWidthCC = -1, m_nZoomHeightCC = -1, m_nZoomWidthAP = -1, m_nZoomHeightAP = -1;
    int m_nZoomWidthRL = -1, m_nZoomHeightRL = -1;
    CRect m_rcImageCC, m_rcImageAP, m_rcImageRL, m_rcImagePan;
    CWinThread* m_pCCFilterThread = nullptr;
    CWinThread* m_pAPFilterThread = nullptr;
    CWinThread* m_pRLFilterThread = nullptr;
    CWinThread* m_pZcfFilterThread = nullptr;
    BYTE m_bVoiPending = 0;
    QString m_csVoiProgress;
    BYTE m_bRebuildPanes = 0;
    short m_sCurrentWindow = 0, m_sCurrentLevel = 0;
    // Reference segments (start x, y, z, end x, y, z in voxels) and show flags: panoramic, CC, AP, RL.
    double m_adRefLine[4][6] = {};
    BYTE m_abShowRefLine[4] = {};
    // Control points of the CC pane's current jaw as last drawn, main-window client coordinates; element 0 holds
    // the count in x.
    std::vector<POINT> m_pArchPointScreenMand, m_pArchPointScreenMax;
    BYTE m_bStudyInfoReady = 0;
    int m_nLoadCount = 0;
    BYTE m_bCheckQCFrames = 1;
    // The composed pictures: CC, AP, RL, panoramic, information panel; the hidden-list notice.
    std::array<QImage, 5> m_aPanePicture;
    QImage m_imgHiddenListNotice;

    // Set by the loading when the work-up's working copy was filled from a saved work-up.
    BYTE m_bLoadedSavedWorkup = 0;

    // --- Panoramic and automatic arch curve (VexaLumoraDlgPanoramic.cpp) -----------------------------------------
    static constexpr UINT WM_START_PANORAMIC_STEP = 6280;
    static constexpr UINT WM_ZCF_DONE = 6282;
    static constexpr UINT ID_PANORAMIC_DONE = 6252;
    static constexpr UINT ID_ARCH_CURVE_UPDATED = 6257;
    static constexpr UINT ID_PAN_METHOD_AUTOMATIC = 6283;
    static constexpr UINT ID_PAN_METHOD_MANUAL = 6284;
    static constexpr UINT ID_PAN_METHOD_ZCF = 6285;
    static constexpr UINT ID_PAN_METHOD_RECOMPUTE = 6286;
    static constexpr UINT ID_PAN_METHOD_NONE = 6287;
    static constexpr UINT ID_MANUAL_ARCHES = 35211;
    static constexpr UINT ID_RESET_VOLUME_ROTATION = 35233;
    static constexpr UINT ID_PANORAMIC_REQUEST = 35249;
    static constexpr UINT ID_ZCF_OFF = 35252;
    static constexpr UINT ID_SELECT_PANORAMIC_METHOD = 35254;
    static constexpr UINT_PTR TIMER_ARCH_EDIT = 2001;
    static constexpr UINT TIMER_ARCH_EDIT_MS = 750;
    static constexpr int kPanoramicSlot = 29;
    static constexpr int kZcfSlot = 46;

    // The step's control.
    void SelectPanoramicMethod(BOOL automatic);
    // Whether the automatic curve may be offered for a volume `heightMm` high and `widthMm` wide.
    static BOOL IsZcfOffered(double heightMm, double widthMm, int minHeightMm, int minDiameterMm);
    void OnStartPanoramicStep(WPARAM wParam);
    void OnPanMethodAutomatic();
    void OnPanMethodManual();
    void OnManualArches();
    void OnPanMethodZcf();
    void OnPanMethodNone();
    void StartZcf();
    void OnZcfDone(WPARAM wParam);
    void InterruptZcf();
    void ClearZcf();
    void OnPanoramicDone();
    void RecalculatePanoramic(BYTE useCache, BYTE redetect);
    int ComputeZcfPanoramic(int mode);
    void PreparePanoramicView(int slot);
    BOOL PrepareZcfPanoramicView();
    void ConvertPanoramicToDisplay();
    // TRUE while the Implant screen marks a nerve canal: its instructions blink instead of the window closing or
    // Setup opening.
    BOOL ImplantScreenKeepsMarking();
    // The Preview's panoramic pane shows the panoramic image an arch edit just computed into the state.
    void ShowRecomputedPanoramic();
    // Stops the panoramic pane's filter job (it reads the panoramic image) and waits for it.
    void StopPanoramicFilter();
    void ConvertZcfToDisplay();
    void ClearPanoramicCurves();
    void ResetVolumeRotation(BOOL recompute);
    void OnResetVolumeRotation();
    void OnArchCurveUpdated();
    // Stops the panoramic worker (cancel signal, then its end) and deletes it.
    void StopPanoramicWorker();
    // Everything of the panoramic step back to its state before a study (the unload calls it).
    void ClearPanoramicState();
    // The message and command entries of this area; TRUE when handled.
    BOOL OnPanoramicMessage(UINT message, WPARAM wParam, LPARAM lParam);
    BOOL OnPanoramicCommand(UINT id);

    // The decision of OnPanoramicDone after a run, as a table of its inputs.
    struct PanoramicDoneInputs {
        int method = 4;
        int prevMethod = 4;
        bool detectionFailed = false;
        bool twoDOpen = false;
        bool mandibleExists = false;   // the arch has a slice and a sampled curve
        bool maxillaExists = false;
        bool contoursStored = false;   // "Contours.bin" passes its check
    };
    enum class PanoramicDoneAction {
        Settle,            // the run's result stands
        KeepArchesManual,  // method 2 with the arches kept, rotation saved and redrawn
        AskManual,         // curves cleared, the manual arch dialog
        StoredArches,      // method 2 from the stored arches (arch edits replayed)
    };
    struct PanoramicDoneDecision {
        PanoramicDoneAction action = PanoramicDoneAction::Settle;
        int method = 4;
        int prevMethod = 4;
        bool clearDetectionFailed = false;
        bool clearStatusTexts = false;
    };
    static PanoramicDoneDecision DecidePanoramicDone(const PanoramicDoneInputs& in);
    // Whether the step counts as settled with a result when nothing else produced one (step 7).
    static BOOL SettledAvailable(int method, bool manualDeclined, bool restoreFailed);

    // Arch editing and services.
    void OnArchCurveEdited(int left, int right, int up, int down, short steps);
    void OnArchEditTimer();
    BOOL AskForManualArches();
    int FindNearestArchNormal(int x, int y, BOOL mandible) const;
    int FindArchFrontSample();
    void UpdateArchFrontSample();
    static BOOL IsArchCurveReversed(const std::vector<vx::pano::ArchPoint>& points);
    BOOL IsManualCurveMode() const { return m_bZcfMode ? FALSE : TRUE; }
    void ShowSwappedContourWarning(BOOL show);
    int SelectImplantCrossSection(int position);
    int SetMPRSlicePosition(int which, int ignored, int position);
    void RotatePointAboutCentre(double point[3]) const;
    BOOL ClearNerveCanalPoints(BOOL ask);
    // The manual arch of a jaw for a volume `columns` wide (the templates are drawn for 512 columns).
    static std::vector<vx::pano::ArchPoint> ManualArchTemplate(BOOL mandible, int columns);

    // The automatic curve's files in the work-up.
    BOOL WriteZcfPreviewStatusFile();
    void ReadZcfPreviewStatusFile();
    BOOL WriteZcfImageFile();
    BOOL ReadZcfImageFile(int mode);
    BOOL WriteZcfMeasFile();
    BOOL ReadZcfMeasFile();
    BOOL WriteZcfContourFile();
    BOOL ReadZcfContourFile();
    void DeleteZcfImageFiles();
    // Marks the work-up changed after the automatic curve's files were written. A study open to look only is not
    // marked: what the program writes by itself into its working copy of its own is no change of the user's, and only
    // changes made by hand are told to be lost at its close.
    void MarkZcfFilesWritten();

    // The current jaw's panoramic image of display mode `mode` (2: the stored one) found in the work-up's cache or
    // computed into it, then loaded (`extra`: with the arch slices); FALSE when it can be neither found nor computed.
    BOOL RecalculatePanoramicImage(BOOL extra, int mode);
    // The pane bitmaps of the panoramic images freed (and the worker's display buffer with them).
    void FreePanoramicDisplay();

    // Of the screen switching: the rotation saved and the Preview redrawn.
    void SaveRotationAndRedraw(BOOL recompute);

    // The panoramic worker's tables, image and files (the worker writes them while it runs; nothing else touches
    // them then).
    vx::pano::PanoState m_PanoState;
    std::vector<std::int16_t>& m_psRawMatrixPan = m_PanoState.panImage;
    std::int32_t& m_nPanWidth = m_PanoState.panWidth;
    std::int32_t& m_nPanHeight = m_PanoState.panHeight;
    std::int32_t& m_nArchSliceMand = m_PanoState.mandible.slice;
    std::int32_t& m_nArchSliceMax = m_PanoState.maxilla.slice;
    std::vector<std::int16_t> m_psRawMatrixPanZoom;
    // The pane's bitmaps of the panoramic image (natural and zoomed); negative zoomed sizes ask the paint to refit.
    vx::preview::DisplayBitmap m_pDisplayMatrixPan, m_pDisplayMatrixPanZoom;
    int m_nPanZoomWidth = -1, m_nPanZoomHeight = -1;
    BYTE m_bPanZoomValid = 0;
    // The automatic curve: its job, the image (the job's), display and zoomed copies, the run's work data.
    CZCFJob m_ZCFJob;
    std::int16_t* m_psRawMatrixZcf = nullptr;
    int m_nZcfWidth = 0, m_nZcfHeight = 0;
    vx::preview::DisplayBitmap m_pDisplayMatrixZcf, m_pDisplayMatrixZcfZoom;
    std::vector<std::int16_t> m_psRawMatrixZcfZoom;
    int m_nZcfZoomWidth = -1, m_nZcfZoomHeight = -1;
    double m_dZcfZoom = -1.0;
    BYTE m_bZcfZoomValid = 0;
    std::vector<std::unique_ptr<ZCFRayRecord[]>> m_apZcfSliceRecords;
    std::vector<ZCFRayRecord*> m_apZcfSliceTable;
    int m_nZcfSliceRecords = 0;
    std::unique_ptr<CBitVolume> m_pZcfBitVolume;
    std::unique_ptr<CZCFPointListArray> m_pZcfPointLists;
    CWorkerThreadZCF* m_pZcfThread = nullptr;
    HANDLE m_hZcfInterruptEvent = nullptr;
    std::unique_ptr<CZCFMessageSink> m_pZcfResultSink;
    std::unique_ptr<CZCFMessageSink> m_pZcfProgressSink;
    CPanSelectDlg* m_pPanSelectDlg = nullptr;
    CVolumeRotation m_VolumeRotation;
    QString m_csPanoProgress;
    BYTE m_bPanResult = 0;
    BYTE m_bPanSettled = 0;
    BYTE m_bArchDetectionFailed = 0;
    BYTE m_bPanRestoreFailed = 0;
    BYTE m_bZcfCancelled = 0;
    BYTE m_bPanInProgress = 0;
    BYTE m_bZcfMode = 0;
    int m_nArchEditMode = 0;
    int m_nSelectedPointMand = 1, m_nSelectedPointMax = 1;
    // The suspended worker of an arch edit, waiting for timer 2001; computations counted for tests.
    std::unique_ptr<CWorkerThreadGetPano> m_pArchEditWorker;
    int m_nArchEditComputations = 0;
    std::unique_ptr<CDialog> m_pWarnSwappedContourDlg;
    // Automatic curve's worker made by this factory (tests put a failing one in).
    std::function<CWorkerThreadZCF*()> m_fnMakeZcfWorker;
    // Make the run's work data fail to allocate (tests).
    bool m_bFailZcfRayRecordsForTest = false;
    bool m_bFailZcfBitVolumeForTest = false;
    // The last panoramic worker's failed write, shown once the worker has ended.
    vx::pano::WriteFailure m_PanoWriteFailure;
    // --- Image-root observer (VexaLumoraDlgObserver.cpp) ---
    // Stops the observer (priority raised, waited for at most m_dwObserverStopTimeout, freed only when ended) and
    // cuts its link to the windows. Called by the exit path and by the destructor.
    void StopObserverWithWindow();
    // What the observer's thread may reach of the windows (the pane's reload request, message 2028).
    std::shared_ptr<struct ObserverWindowLink> m_pObserverLink;
    // --- Partner programs and plug-ins (VexaLumoraDlgPartners.cpp) ---
    // The items of Tools > Plug_ins carry the command kPluginCommandBase + the plug-in's number (1..).
    static constexpr UINT kPluginCommandBase = 40000;
    static constexpr UINT kMaxPluginCommands = 1024;
    static constexpr UINT ID_START_3DMD = 35174;
    static constexpr UINT ID_START_KIRO = 35175;
    static constexpr UINT ID_START_DOLPHIN = 35176;
    static constexpr UINT ID_START_INVIVO = 35250;
    static constexpr UINT ID_START_INVIVO_SELECTED = 35258;
    static constexpr UINT ID_SEND_TO_REMOTE = 35046;
    // At the start: hand-offs left by ended runs are removed and the plug-ins listed.
    void InitPartners();
    // Lists the plug-ins of theApp's plug-in folder.
    void ScanPlugins();
    // Fills Tools > Plug_ins with one item per plug-in (the first paint).
    void BuildPluginMenu();
    // The commands of this area; FALSE for any other command.
    BOOL OnPartnerCommand(UINT id);
    // For the menu update: -1 when the command is not one of this area's, else 1 enabled or 0 grayed.
    int PartnerCommandState(UINT id) const;
    void OnPluginCommand(int number);
    void OnStartKiro();
    // The shared objects for the 3D partner program; a message and FALSE when they cannot be made.
    BOOL CreateKiroMappings();
    // Removes hand-offs kept for a 3D partner program that has ended since.
    void ReapKiroShares();
    void OnStartDolphin();
    void OnStartInVivoDental();
    void OnStartInVivoDentalSelected();
    void OnStart3DMD();
    void OnSendToRemote();
    BOOL GetDicomPathNameLoadedStudy();
    BOOL GetDicomPathNameSelectedStudy();
    // Starts the program kept by RequestExit (m_aExitPrograms: the program, then its arguments), without waiting.
    void StartExitProgram();
    // The window closes: running plug-ins are told and unloaded, the 3D hand-off ended.
    void ClosePartners();
    // The program kept for after the exit (its path and arguments) and the DICOM path a partner gets.
    QString m_szPartnerProgramPath;
    QString m_szPartnerDicomPath;
    // The 3D partner program: the current hand-off, the process started for it, and hand-offs kept for a program
    // that still ran when they were ended.
    std::unique_ptr<CKiroShare> m_pKiroShare;
    HANDLE m_hKiroProcess = nullptr;
    struct RetiredKiroShare {
        std::unique_ptr<CKiroShare> share;
        HANDLE process = nullptr;
    };
    std::vector<RetiredKiroShare> m_aRetiredKiroShares;
    // The exit program's process once started (tests wait for it).
    HANDLE m_hExitProgramProcess = nullptr;

    BOOL PreTranslateMessage(MSG* pMsg) override;
    // A key-down drives the arch edit when it is aimed at a Preview pane or the window itself, or at a control
    // that has no use for it.
    bool IsKeyForArchEdit(const MSG* pMsg) const;
    // A study folder the image root's readers refused (no images of this maker): told once, with the others
    // refused at the same time, in one message box.
    void TellRefusedFolder(const QString& folder, const QString& reason);
    QStringList m_aRefusedFolders;
    bool m_bRefusedFoldersPending = false;
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT_PTR id) override;
    void OnClose() override;

    // --- Implant screen (VexaLumoraDlgImplant.cpp) ---
    static constexpr UINT ID_OPEN_IMPLANT_SCREEN = 35145;
    static constexpr UINT ID_LEAVE_SCREEN = 35180;
    // Makes the Implant screen over the client area and sets it up (the screen switching calls it once the study is
    // ready); nothing while one is open or while the loaded study has no panoramic image.
    void OnOpenImplantScreen();
    // Leaving the screen and the exit: closes the open Implant screen through its own close path (status file
    // written).
    void CloseImplantScreen();
    // 35145 (the screen request of the panoramic pane) and 35180 (leave the screen); TRUE when handled.
    BOOL HandleImplantCommand(UINT id);
    // What the Implant screen shows: the loaded volume, the panoramic step's arches and panoramic image of the shown
    // jaw, the volume rotation and, in Zavrin mode, the Zavrin image and job. FALSE without a loaded volume, while
    // the panoramic worker runs, or without a panoramic image (the Zavrin image in Zavrin mode).
    bool GetImplantPanoramic(ImplantData& data);
    // "--screen=implant" on the command line: once the loaded study's panoramic is shown, posts 35145 as the screen
    // command does (once per program run). Called at the end of the panoramic step.
    void OpenImplantScreenIfRequested();
    BYTE m_bImplantRequestServed = 0;

    // --- Study loading (VexaLumoraDlgLoad.cpp) --------------------------------------------------------------------
    static constexpr UINT_PTR TIMER_STUDY_INFO = 1003;
    static constexpr UINT_PTR TIMER_RAW_DATA = 1004;
    static constexpr UINT TIMER_LOADER_MS = 50;
    static constexpr UINT TIMER_STUDY_INFO_AGAIN_MS = 45;
    static constexpr UINT ID_RAW_DATA_LOADED = 6254;
    static constexpr UINT ID_STUDY_INFO_READY = 6255;
    static constexpr UINT ID_BUILD_PREVIEW = 6256;
    static constexpr UINT ID_LOAD_DIFFERENT_WORKUP = 35215;
    static constexpr UINT ID_REMOVE_OUTSIDE_SCANFIELD = 35232;
    // Posted by a loader's thread as it ends (wParam: the timer that polls it), so that its timer's look comes at
    // once instead of at the next tick.
    static constexpr UINT WM_LOADER_ENDED = WM_USER + 0x7100;
    // How long an owner waits for a worker it stops, and for the raw data of a study being loaded.
    static constexpr DWORD WORKER_STOP_WAIT_MS = 8000;
    static constexpr DWORD RAW_DATA_WAIT_MS = 210000;
    // WaitForRawData's results.
    enum RawDataWait { RAW_DATA_READY = 0, RAW_DATA_ABORTED = 1, RAW_DATA_TIMEOUT = -1 };

    // Message 2025: updates the export medium's gauge while that dialog is open; otherwise loads the selected study
    // unless a loader is still at work (then the request is ignored).
    void OnStudySelected();
    // Chooses the work-up, unloads the previous study, reads the status file and starts the loaders; TRUE when a load
    // was started.
    BOOL LoadSelectedStudy(int index, BOOL keepLoading);
    // The bytes of the files of a study folder and its sub-folders (64 bits; 0 unless the export dialog is open).
    std::uint64_t GetSelectedStudiesSize(const QString& path) const;
    void OnLoadDifferentWorkup();
    // Frees what the study holds; with keepLoading the volume and its raw-data worker stay. Always TRUE.
    BOOL UnloadDataset(BOOL keepLoading);
    void ClearPreviewPanes();
    void StartStudyLoaders(BOOL skipRawData);
    // Stops and frees the two loaders (the window's end).
    void StopStudyLoaders();
    void StartRawDataLoader();
    void StopRawDataLoader();
    void CancelRawDataLoader();
    void OnStudyInfoReady();
    void OnBuildPreview();
    void OnRawDataLoaded();
    void OnStudyInfoTimer();
    void OnRawDataTimer();
    // Restores the rotation, reads the cached projections or computes them, cuts them to the band and redraws.
    void LoadRotationAndViews(BOOL redraw, BOOL noRedraw);
    // Waits (dispatching the window's messages) until the raw data is loaded (0), an unload ends the wait (1) or the
    // wait's time has passed (-1).
    int WaitForRawData();
    // The three Preview projections of the loaded volume, computed side by side; FALSE when they could not be made.
    BOOL ComputePreviewProjections(BOOL applyFilter);
    void CutToCentreBand();
    void RemoveOutsideScanField(BOOL recompute);
    void OnRemoveOutsideScanField();
    // The first paint's command-line study: selected in the study list and opened once when found, as a click on its
    // row opens it. A study folder or a raw-frame file of the image root that the list does not hold yet is looked
    // for again (timer 6001) until the root's scan has listed it; the image root itself opens nothing (the program
    // starts on its study list); anything else, and a study still unlisted after m_nCommandLineStudyWaitMs, is
    // refused with one message that names the path, why, and what to name instead. A study that cannot be listed
    // because the root's status folder cannot be opened here gets one message that says so, at once.
    void OpenCommandLineStudy();
    void OnCommandLineStudyTimer();
    void OpenListedCommandLineStudy();
    QString CommandLineStudyRefusal(const QString& why) const;
    // TRUE, after telling the user (once) and ending the wait, when the image root's status folder cannot be opened
    // here, so that the study list that would show the command-line study cannot be kept.
    BOOL TellUnlistableCommandLineStudy();
    static constexpr UINT_PTR TIMER_COMMAND_LINE_STUDY = 6001;
    static constexpr UINT TIMER_COMMAND_LINE_STUDY_MS = 1000;
    int m_nCommandLineStudyWaitMs = 120000;
    int m_nCommandLineStudyWaitedMs = 0;
    // Message 2026: a study of two-dimensional images (raw frames, panoramic images) chosen in the study list or on
    // the command line (wParam 1: its preview frames) opens in the 2D window (VexaLumoraDlgTwoD.cpp).
    void OnOpenInTwoD(WPARAM wParam);
    QString RebaseStudyPathOnImageRoot(const QString& path) const;
    // The Preview display's buffers, freed at unload (the display's code owns them).
    void FreePreviewDisplayBuffers();
    // The three projection panes' bitmaps, zoomed copies and zoom-valid flags freed.
    void FreeProjectionPaneBitmaps();
    // Stops and deletes the projection workers. The three projection jobs run inside ComputePreviewProjections,
    // which returns only when they have ended, so none is left running between calls.
    void StopAllProjectionThreads();
    // The three projections computed again with the current rotation, cut to the band and shown.
    void RecomputePreviewProjections();

    std::vector<SliceInfoRow> m_aStudyInfoRows;
    int m_nBandFirstSlice = 0;
    int m_nBandLastSlice = 0;
    int m_nSliceCount = 0;
    int m_nLoadedStudyIndex = -1;
    // The export medium's dialog while it is open (its own code sets it), and the megabytes of its checked studies.
    CWndBase* m_pExportCDDlg = nullptr;
    double m_dCDMegabytes = 0.0;
    // Counts full unloads: a raw-data wait that sees it change was aborted.
    std::uint64_t m_nUnloadGeneration = 0;
    // While the box that tells what the load did to the study (a gantry tilt) is open, the study's open waits for it:
    // the Preview's build (and the panoramic step with its own boxes after it) comes once the box is closed, not
    // behind it and on top of it. The generation of the study it tells of, and whether the build waits.
    BYTE m_bTellingLoad = 0;
    std::uint64_t m_nTellingLoadGeneration = 0;
    BYTE m_bPreviewWaitsForLoadBox = 0;
    // How long WaitForRawData waits (tests shorten it).
    DWORD m_dwRawDataWaitMs = RAW_DATA_WAIT_MS;
    // The lock on the open study's working copy (null when none is held).
    std::unique_ptr<vx::workup::WorkupLock> m_pWorkupLock;
    // While the open study is open to look only (another workstation keeps its work-up, its lock cannot be had, or its
    // folder cannot be written): why, and this workstation's own working copy outside the image root, which is
    // theApp's work-up folder then.
    vx::workup::LookOnly m_LookOnly;
    QString m_szLookOnlyWorkup;
    // The work-up's changed flag before the last press on the Preview marked it: the press of a double click that
    // opens a screen is a visit, not a change, in a study that cannot be saved.
    BYTE m_bModifiedBeforePress = 0;
    // Set while a study is being opened: its questions and the work-up choice run the window's messages, and a second
    // open request that arrives meanwhile (a click queued while the window was busy) is ignored.
    BYTE m_bOpeningStudy = 0;
    // What the study list's row of the study being opened names of it (none for a study without a row): the slices
    // read must be that study's, or the open is refused.
    std::optional<vx::load::StudyIdentity> m_OpenedRowStudy;
    // Ends the open study's hold on its work-up: drops the lock, or removes the working copy of a study open to look
    // only.
    void ReleaseStudyWorkup();
    // Shows whether the open study is open to look only, and who keeps its work-ups: in the window's caption and,
    // while the study is in memory, in the status line.
    void ShowLookOnlyState();
    // The running raw-data wait's loop, and the guard that keeps the rotation and views from running twice at once.
    QEventLoop* m_pRawDataWaitLoop = nullptr;
    BYTE m_bInRotationAndViews = 0;
    // Deletes the files of the previous working copy, moved aside when a study is opened; the window's end waits for
    // it.
    std::jthread m_WorkupCleanup;
    // Runs `job` on a new clean-up thread, which first waits for the one before it (never the window's thread).
    void StartWorkupCleanup(std::function<void()> job);
    // At start-up: removes, on the clean-up thread, the work-ups this workstation set aside over a day ago and never
    // removed.
    void StartLeftoverWorkupSweep();

    // --- Main menu and screen switching (VexaLumoraDlgMenu.cpp, VexaLumoraDlgScreens.cpp) -------------------------
    static constexpr UINT ID_PREVIEW_SCREEN = 35146;
    static constexpr UINT ID_SELECT_MANDIBLE = 35242;
    static constexpr UINT ID_SELECT_MAXILLA = 35243;
    static constexpr UINT ID_MPR_CLOSED = 6332;
    static constexpr UINT_PTR TIMER_SCREEN_READY = 4001;
    static constexpr UINT TIMER_SCREEN_READY_MS = 100;

    // The pop-up update of the main menu and of the menus tracked for the window: the toolkit's rule (items without a
    // handler greyed), then the program's rules (vx::menu::MainMenuItemRule), the first opening of File without
    // "&New Patient", and everything greyed while the Implant screen marks nerve-canal points.
    void OnInitMenuPopup(CMenu* popup, UINT index, BOOL sysMenu) override;
    // The inputs of the menu rules from the program's state now.
    vx::menu::MainMenuInputs GetMenuStateInputs() const;
    // Applies the rules to every command item of `popup` and its sub-menus.
    void ApplyMenuRules(CMenu* popup, const vx::menu::MainMenuInputs& in);
    // The commands of the menu area; FALSE for any other command.
    BOOL OnMenuCommand(UINT id);
    // For the menu update: -1 when the command is not one of this area's, else 1 handled.
    int MenuCommandState(UINT id) const;
    void OnAbout();
    // Export DICOM > Rotated Study: the loaded volume through the current rotation as a new series in the DICOM
    // export folder, under a wait box with the progress and a Cancel.
    void OnExportRotatedStudy();
    void OnExportOriginalStudy();
    // Create Export CD: opens the export medium's dialog with the study list in check mode, or closes both.
    void OnCreateExportCD();
    // Hands the checked studies' megabytes to the open export medium's dialog.
    void UpdateExportCDGauge();
    // Closes the export medium's dialog when open (the main window ends).
    void CloseExportCD();
    // Check Read/Write Access: the selected study's folder, or message 5820 without a selection.
    void OnCheckAccess();
    // Hide/Show Study List: toggles theApp's flag, the pane and the patient-name text, then the item's text.
    void OnHideStudyList();
    void UpdateStudyListMenuText();
    // The study list pane and the patient-name text as the flag says (every layout shows the pane first).
    void ApplyStudyListVisibility();
    // Delete of the study list's menu: two confirmations, the loaded study unloaded first, the folder removed below
    // the image root (vx::store::DeleteStudyFolder) with an error when it could not be.
    void OnDeleteStudy();
    void OnShowDAPSummary();
    // View Quickstart Manual: the embedded manual written to the private temporary folder and opened with the
    // desktop's program for PDF files; when that cannot start, message 5819 and the file removed.
    void OnViewQuickstartManual();
    void OnImportStudy();
    // New Patient, Acquire New Scan, Reconstruct: nothing happens.
    void NoOperation() {}
    // For the report launcher: 2 Implant, 3 TMJ, 4 MPR, 5 Ceph, 1 without a screen.
    int GetActiveScreenKind() const;
    // 0 without an Implant screen, else 3, 10 or 21 for its section layout.
    int GetImplantSectionCount() const;
    // Which targets of the menu's commands exist (vx::menu::MenuTarget bits); the parts that bring them set theirs.
    unsigned m_nMenuTargets = 0;
    // The report launcher while it is open.
    CWndBase* m_pReportDlg = nullptr;

    // The screen commands: the open screen left, then the screen of the pane chosen once the study is ready. Refused
    // with a beep unless the volume state is 0, 2 or 3, and while another request waits.
    void OnScreenCommand(int viewSlot);
    // Leaves the open screen through its own close path; FALSE when a report refused to close.
    BOOL OnLeaveScreen();
    // A double click on a Preview pane of a loaded study opens the pane's screen (only panes whose screen exists).
    void OnLButtonDblClk(UINT flags, CPoint point) override;
    // The Preview pane under a client point (view slot 26-29, tested frontal, lateral, axial, panoramic), -1 for none.
    int PaneSlotAtPoint(CPoint point) const;
    // Whether the screen of a pane's slot exists in the program.
    bool PaneScreenExists(int viewSlot) const;
    // Opens the chosen screen now when the study is ready (timer 4001 next), else shows the wait dialog that mirrors
    // the load progress until it is.
    void WaitUntilReady();
    void OnScreenReadyTimer();
    // The readiness test of a screen request; `loaded` adds the volume state 0.
    BOOL IsReadyForScreen(bool loaded) const;
    // Ends a waiting request: its timer, its flag and its wait dialog (also when a study is unloaded).
    void EndScreenRequest();
    // Creates or shows the screen of the pane under m_ptOpenScreen.
    void OpenScreenAtPoint();
    void OnSelectMandible();
    void OnSelectMaxilla();
    void SelectJaw(int jaw);
    // A screen reported that it closed (6261 Implant, 6332 MPR): "Rot.bin" written, the study list and caption bars
    // redrawn, and the projections and the panoramic computed again when the rotation moved more than 1 degree.
    void OnScreenClosed(BOOL isMPR);
    BOOL HandleScreenCommand(UINT id);

    CPoint m_ptOpenScreen;
    // The wait dialog of a request (a child of the window: it goes with the window at the latest).
    CProgressCtrlWaitLoadReadyDialog* m_pWaitReadyDlg = nullptr;
    BYTE m_bScreenRequestPending = 0;
    double m_adScreenAngles[3] = {0.0, 0.0, 0.0};

    // --- The pipeline screens (VexaLumoraDlgPipeline.cpp) -------------------------------------------------------
    // The open MPR, TMJ or Ceph screen (at most one, never beside the Implant screen or the 2D window), and the QC
    // view.
    CScreenDialog* m_pMPRScreen = nullptr;
    CScreenDialog* m_pTMJScreen = nullptr;
    CScreenDialog* m_pCephScreen = nullptr;
    CWndBase* m_pQCDialog = nullptr;
    // The QC frame view (VexaLumoraDlgQC.cpp): "QC Frames" opens it, replacing an open one.
    CQCDialog* QCView() const;
    void OnQCFrames();
    void CloseQCView();
    // At a full unload: forgets the study's raw-frames file and disables the QC Frames button until it is decided
    // again for the next study.
    void ResetQCFramesCheck();
    BOOL HandleQCCommand(UINT id);
    static void RegisterQCView();
    // The open pipeline screen, checked TMJ, MPR, Ceph, then the 2D window; null when none is open.
    CScreenDialog* OpenPipelineScreen() const;
    // Makes and shows the registered screen of a Preview pane's slot (nothing when one is open already; only shown
    // again); FALSE when no screen is registered for the slot.
    bool OpenPipelineScreenAtPoint(int viewSlot);
    // Closes the open pipeline screen through its close path and clears its member.
    void ClosePipelineScreen();
    // Reset Window/Level of `slot` reaches the open pipeline screen; FALSE when none is open.
    bool ResetPipelineScreenView(int slot);
    // Reset All Window/Levels over the open pipeline screen's views; FALSE when none is open.
    bool ResetAllPipelineScreenViews();
    // The slice controls' display-mode commands go to the open Implant screen or pipeline screen first; TRUE when one
    // handled it.
    BOOL RouteSliceMenuCommand(UINT id);
    // 1: a slice control's display-mode command an open screen takes; 0: the same without such a screen; -1: another.
    int SliceMenuCommandState(UINT id) const;
    // Registers the screens that the main window opens by name (the Implant screen; the pipeline screens register
    // themselves).
    static void RegisterScreens();
    // The MPR screen's entry (VexaLumoraDlgMPR.cpp).
    static void RegisterMPRScreen();
    // The screen asked for on the command line ("--screen=NAME"): posts its command once the study is ready for it
    // (once per program run).
    void OpenRequestedScreen();
    // Create Report: the report launcher, run modally (raised when it is open).
    void OnCreateReport();
    // "--report": once the study (and a screen asked for with --screen=) is shown, Create Report is posted once and
    // its launcher creates a new report.
    static void ArmReportRequest();
    // The report's screen code: 2 with the Implant screen open, else 1.
    int GetScreenCode() const;
    // What the report launcher takes of the study and the screen shown.
    ReportLaunchSnapshot ReportSnapshot();
    // Leaving a screen while the launcher is open: its Exit first; FALSE when the user cancelled (the screen stays).
    BOOL AskReportBeforeLeavingScreen();

    // --- The Ceph screen (VexaLumoraDlgCeph.cpp) ---------------------------------------------------------------------
    // The display mode of the lateral slot when the screen opened (put back when it closes), and the airway tagging's
    // state, which outlives the screen: tagged (also while a seed click is awaited), the marked voxels' records and
    // the region's volume per slice (empty: none).
    static constexpr UINT ID_CEPH_SCREEN = 35144;
    int m_nSavedRLMode = 0;
    BYTE m_bAirwaysTagged = 0;
    std::vector<vx::ceph::CAirwayVoxel> m_vecAirwayVoxels;
    std::vector<double> m_pAirwayProfile;
    // Registers "ceph": opened by 35144, a double click on the lateral pane, or "--screen=ceph".
    static void RegisterCephScreen();
    BOOL HandleCephCommand(UINT id);

    // --- The TMJ screen (VexaLumoraDlgTMJ.cpp) -----------------------------------------------------------------------
    // Registers "tmj": opened by 35148, a double click on the axial pane, or "--screen=tmj".
    static void RegisterTMJScreen();
    BOOL HandleTMJCommand(UINT id);

    // --- Preview mouse and measurements (VexaLumoraDlgMouse.cpp) ---
    static constexpr UINT_PTR TIMER_NO_WAIT_CURSOR = 5001;
    static constexpr UINT ID_MEASURE_DISTANCE = 35212;
    static constexpr UINT ID_MEASURE_HU = 35213;
    static constexpr UINT ID_TOGGLE_MEASUREMENTS_ACTIVE = 35214;
    static constexpr UINT ID_REMOVE_ALL_MEASUREMENTS = 35216;
    static constexpr UINT ID_REMOVE_MEASUREMENT = 35217;
    static constexpr UINT ID_SHOW_AS_MIP = 35240;
    static constexpr UINT ID_SHOW_AS_RADIOGRAPH = 35241;
    static constexpr UINT IDR_DISTANCE_MENU = 5582;
    static constexpr UINT IDR_HU_MENU = 5583;
    static constexpr UINT IDR_PREVIEW_MENU = 5594;
    static constexpr UINT IDR_DISPLAY_MODE_MENU = 5596;
    // The handlers take the point in client coordinates (the context menu's in screen coordinates); tests call
    // them directly as well as through the pointer's events.
    void OnLButtonDown(UINT flags, CPoint point) override;
    void OnMouseMove(UINT flags, CPoint point) override;
    void OnLButtonUp(UINT flags, CPoint point) override;
    void OnContextMenu(CWndRef wnd, CPoint screenPoint) override;
    // The cursor of the point (an index of theApp's cursor table, or a vx::preview system cursor); sets
    // m_nCurrentView to the pane under the point (25 none), m_bOverHandle and the selected control point.
    int GetPreviewCursor(CPoint point);
    int HitTestArchPointMand(CPoint point);
    int HitTestArchPointMax(CPoint point);
    static CPoint PaneToImage(const CRect& image, CPoint point, double zoom);
    // The client point in image pixels of the slot's pane.
    CPoint ClientToPaneImage(int slot, CPoint point);
    // Captures the mouse; the drag clamps its points to the pane's window rectangle shrunk by `inset`.
    QRect CapturePane(int slot, int inset);
    void ReleasePane();
    CPoint ClampedDragPoint(CPoint point) const;
    void OpenDisplayModeMenu(int x, int y);
    void ShowWindowLevelText();
    // The readout of one slot's window and level (the slot of a window/level drag, wherever the pointer is).
    void ShowWindowLevelTextOf(int slot);
    void FindReferenceSegment(CPoint point);
    void SpreadReferenceLines();
    void ClearReferenceLines();
    // The hold key went up: the reference lines go and the panes are redrawn.
    void OnHeldKeyReleased();
    // The volume point of a panoramic column and row: the arch normal's first end or middle (slot 29), the Zavrin
    // contour point (46); x = -10000 and FALSE outside.
    BOOL GetPanoramicVoxel(int slot, int column, int row, BOOL firstEnd, double point[3]);
    void SaveArchCurveBackup(BOOL mandible);
    void RotatePreviewPicture();
    int HitTestMeasurementLabel(int slot, CPoint screenPoint, BOOL distances);
    void OnMeasureDistance();
    void OnMeasureHUStatistics();
    void OnToggleMeasurementsActive();
    void OnRemoveAllMeasurements();
    void OnRemoveMeasurement();
    void OnShowAsMip();
    void OnShowAsRadiograph();
    void SetViewDisplayMode(int mode);
    // The measurements of the slot drawn over its composed pane picture (labels recorded for the hit tests).
    void DrawPaneMeasurements(int slot, QImage& picture);
    void DrawHUStatistics(CDC* dc, const CRect& image, const CRect& pane, int slot);
    void DrawDistances(CDC* dc, const CRect& image, int slot);
    // Every count 0, every record active with an empty label (start and unload).
    void ResetPreviewMeasurements();
    // Millimetres per pixel of the slot's image across (x) and down (y); the CC pane's area takes the column
    // spacing on y.
    vx::measure::Spacing PaneSpacing(int slot, bool forArea) const;
    BOOL OnMouseCommand(UINT id);
    BOOL IsMouseCommand(UINT id) const;
    // Set while a menu with greyed measurement items is up.
    BYTE m_bRemovalsGreyed = 0, m_bMeasureToolsGreyed = 0;
    void OnNoWaitCursorTimer();
    void InitPreviewMouse();
    // Panes by slot: window rectangle and image rectangle in client coordinates, zoom; the pane under a point.
    QRect PaneWindowRect(int slot);
    QRect PaneImageRect(int slot);
    double PaneZoom(int slot);
    // How much taller than wide a pane draws its image pixels (slice spacing over pixel spacing down the frontal,
    // lateral and panoramic panes, 1 elsewhere), and the pane's zoom down the image (PaneZoom x PaneStretch).
    double PaneStretch(int slot) const;
    double PaneZoomY(int slot);
    int PanoramicSlot() const;
    int PaneSlotAt(CPoint point);
    const std::int16_t* PaneSamples(int slot, int& width, int& height);
    int HitTestArchPoint(const std::vector<POINT>& table, CPoint point);
    BOOL IsPreviewBusy() const;
    void SetPreviewCursor(int cursor);
    void SwitchJaw(BOOL mandible, BOOL allPreviewSlots);
    void StartRotationDrag(int slot, CPoint point);
    void StartArchSliceDrag(int slot, CPoint point);
    void StartControlPointDrag(BOOL mandible, CPoint point);
    void MoveControlPoint(CPoint point);
    void MoveArchSlice(CPoint point);
    void FinishControlPointDrag(BOOL mandible);
    void FinishRotationDrag();
    BOOL HoldRotationPicture(int source, const std::vector<BYTE>& bits);
    void FreeRotationPicture();

    CPoint m_ptDragStart;
    int m_nDragStartWindow = 0, m_nDragStartLevel = 0, m_nDragStartSlice = 0;
    CPoint m_ptArchPointStart;
    BYTE m_bOverHandle = 0;
    BYTE m_bTrackingPan = 0;
    std::vector<vx::pano::ArchSample> m_pTrackCurve;
    std::vector<std::int16_t> m_psTrackPanImage;
    int m_nTrackPanWidth = 0, m_nTrackPanHeight = 0;
    int m_nRotationAxis = 0;
    int m_nRotationSource = 27;
    CPoint m_ptRotationStart, m_ptRotationLast;
    // The pane's display bitmap as it was at the press of a rotation drag.
    // Held in theApp's named buffers; null outside a rotation drag.
    BYTE* m_pHoldRotMatrix = nullptr;
    int m_nHoldRotWidth = 0, m_nHoldRotHeight = 0, m_nHoldRotBytes = 4;
    BYTE m_bDistanceTool = 0, m_bHUTool = 0, m_bMeasureTool = 0;
    int m_nSelectedDistance = -1, m_nSelectedHUBox = -1;
    CRect m_rcHUBoxStart;
    int m_nContextView = 25;
    int m_nContextIndex = 0;
    QString m_szViewName;
    BYTE m_bNoWaitCursor = 0;
    BYTE m_bArchSliceChanged = 0;
    int m_nWindowLevelSlot = 25;
    int m_nSliceDragSlot = 27;
    int m_nRefHoverSlot = 25;
    int m_nShownCursor = -1;
    QRect m_rcDragClamp;
    // Counted for tests: panoramic images computed at control-point releases, projections recomputed at rotation
    // releases.
    int m_nDragPanoComputations = 0;
    int m_nRotationRecomputes = 0;

    // --- 2D image window (VexaLumoraDlgTwoD.cpp) ---
    static constexpr UINT ID_TWOD_CLOSED = 2027;
    static constexpr UINT ID_LOAD_PREVIEW_FRAMES = 35095;
    static constexpr UINT ID_SAVE_AS_JPEG = 35235;
    static constexpr UINT ID_OPEN_OUTPUT_FOLDER = 35228;
    // The 2D window's patient and its view state per image type (the valid bytes are cleared at every unload).
    vx::twod::CPersonNameText m_PatientName;
    std::array<vx::twod::TwoDImageState, vx::twod::kImageStateCount> m_aTwoDImageState{};
    // 2027: the 2D window is destroyed; no study is loaded afterwards.
    void OnTwoDClosed();
    // 35095: the selection's preview frames in the 2D window.
    void OnLoadPreviewFrames();
    // 35235 for the 2D window's picture (view 43): rendered at zoom 1.0 and written as a JPEG at the path the window
    // chose. FALSE for any other view (not handled here).
    BOOL SaveTwoDPictureAsJpeg();
    // The proposed path of a saved picture in the study's "Output" folder (made when missing), named after
    // m_szViewName and the patient: for sources 2 and 3 the 2D window's, otherwise the loaded study's.
    QString GetOutputFileName(const QString& extension, int source);
    // The commands of this area; FALSE for any other.
    BOOL HandleTwoDCommand(UINT id);
    // --- Rendering by image key, Save as JPEG, Output folder (VexaLumoraDlgKeyRender.cpp) ---
    // The picture of a render: m_pKeyImage's pixels (rows from the top, blue, green, red and at 4 bytes an unused
    // byte), valid until the next render; null with width and height 0 when nothing was rendered.
    struct KeyImage {
        const BYTE* pBits = nullptr;
        int nWidth = 0;
        int nHeight = 0;
        int nBytesPerPixel = 3;
        double dZoom = 0.0;
    };
    // Renders the pane an image key names at its zoom and window/level, with the pane put back as it was.
    KeyImage RenderImageForKey(const QString& key);
    // The width and height of the picture RenderImageForKey would give for an Implant key at a zoom of its own,
    // without rendering; nothing for other keys or when the key would render nothing.
    std::optional<QSize> KeyPictureSize(const QString& key);
    // 35235 for every view but the 2D window's: the context pane's picture as a JPEG in the study's "Output" folder.
    void OnSaveAsJpeg();
    // 35228: the study's "Output" folder in the desktop's file browser.
    void OnOpenOutputFolder();
    BOOL HandleKeyRenderCommand(UINT id);
    KeyImage EmptyKeyImage();
    KeyImage TakeKeyImage(double zoom);
    KeyImage RenderPreviewForKey(const vx::preview::ImageKey& key);
    KeyImage RenderImplantForKey(const vx::preview::ImageKey& key);
    KeyImage RenderPipelineForKey(CScreenDialog* screen, const vx::preview::ImageKey& key);
    void ShowJpegStoreError(const QString& detail);
    // A plug-in's picture request: the key rendered on this window's thread, its pixels widened to 4 bytes.
    bool RenderKeyForPlugin(const QString& key, int& width, int& height, std::vector<std::uint8_t>& pixels);
    vx::preview::OutputFileNameInputs OutputNameInputs(const QString& extension, int source) const;
    // The 2D window, when one is open.
    class CTwoDDialog* TwoDScreen() const;
    // Gives a screen of the pipeline what it needs of the main window: the context view, the window and level texts,
    // the shared commands, the grey table and the area it lies in.
    void PrepareScreenHost(CScreenDialog& screen);

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(UINT id, UINT code) override;
    void OnOK() override;
    void OnCancel() override;
    void paintEvent(QPaintEvent* e) override;
    void DoDataExchange(CDataExchange* pDX) override;
    // Allocates the 256-entry grey table (identity); stays null when the memory cannot be had.
    void CreateLookupTable();
    // The system's menu, edge and border heights.
    static MainLayoutMetrics GetLayoutMetrics();

private:
    std::mutex m_kiroMutex;
    CWndRef m_LabelW, m_LabelL;
    // The exit code the program leaves with after the exit path (0, or 255 after a Setup change needing a restart).
    int m_nExitCode = 0;
};
