// The report designer's frame: a multiple-document frame whose document windows are the report's pages (one shown
// at a time), with the toolbar and its combo boxes, the page defaults, the zoom, the clipboard of containers and
// the undo store.
#pragma once

#include "report/designer/ReportDoc.h"
#include "report/model/ReportClipboard.h"
#include "report/model/ReportOutput.h"
#include "report/model/ReportPageLayout.h"
#include "report/model/ReportTemplate.h"
#include "report/model/ReportText.h"
#include "report/model/ReportUndoStore.h"
#include "uikit/MenuEx.h"
#include "uikit/MenuMDIFrameWnd.h"

#include <memory>
#include <vector>

class QComboBox;
class CReportDlg;

class CReportFrame : public CMenuMDIFrameWnd {
public:
    explicit CReportFrame(QWidget* parent = nullptr);
    ~CReportFrame() override;

    // A new report: no page yet, zoom 100, the template scale from the screen's dpi, one page from the defaults.
    // With pages, the save question first (Cancel: nothing happens).
    void OnCreateNewReport();
    // Run Report and Modify Existing Report: the save question, then the template dialog; a chosen template is read
    // (or a new report made when the dialog's New was pressed).
    void OnRunReport();
    // Save: to the known path, else the template dialog asks for one (false when cancelled or not written).
    bool OnSaveReport();
    // Save As: always asks; a cancelled Save As of a loaded template keeps its path.
    bool OnSaveReportAs();
    // Reads the template at the frame's path into a report without pages: 0 read, else the reader's code (the pages
    // read before a failure stay).
    int LoadTemplate();
    // Close: the question 5877 with pages (false when cancelled), then the report is closed.
    bool OnCloseReport();
    // Exit and the close box: the question 5878 for a modified report, then the launcher's Exit.
    void OnExit();
    // Yes/No/Cancel "Report is already there! Do you want to save?": false for Cancel.
    bool AskSaveBeforeReplace();
    // The report folder ("Defaults"/"ReportDir", default "Reports" in the application-data folder).
    QString ReportFolder() const { return m_strReportFolder; }
    void RememberReportFolder(const QString& folder);
    void SetDefaultVariableNames();
    // A page lost its last text container: a report of the older variable layout takes the newer one and its names.
    void OnLastTextRemoved();
    // The clinic and patient texts into the variables; the Fields dialog when a pair of files is missing.
    void LoadInfoFiles();
    // Fields (35126): the modal clinic and patient dialog.
    void OnEditFields();
    // Refresh Report (35181): the launcher collects the screen and the study again.
    void OnRefreshVariables();
    void SetLauncher(CReportDlg* launcher) { m_pReportDlg = launcher; }
    CReportDlg* Launcher() const { return m_pReportDlg; }
    // The report as a template model (what Save writes).
    vx::report::ReportTemplate BuildTemplate();
    // Whether the menu or toolbar command is enabled now.
    bool IsCommandEnabled(UINT id) const;
    void UpdateCommandStates();
    void OnAddPage();
    // Removes the page with this index and renumbers the pages after it.
    void DeletePage(int index);
    // Shows the page `index` (step 0), or the one after (1) or before (-1) the page shown.
    void SelectPage(int index, int step);
    void OnPageSelected();
    void OnZoomSelected();
    void CloseReport();

    void OnCut();
    void OnCopy();
    void OnPaste();
    void OnSelectAll();

    int GetPageCount() const { return m_nPageCount; }
    int GetShownPage() const { return m_nShownPage; }
    CReportDoc* GetPage(int index) const;
    CReportDoc* GetShownPageDoc() const { return GetPage(m_nShownPage); }
    float GetZoom() const { return m_fZoom; }
    int GetLogPixelsX() const { return m_nLogPixelsX; }
    QComboBox* ZoomCombo() const;
    QComboBox* PageCombo() const;
    CToolBar& ToolBar() { return m_wndToolBar; }
    vx::report::ReportClipboard& Clipboard() { return m_Clipboard; }
    CReportUndoStore* UndoStore() const { return m_pUndoStore.get(); }
    vx::report::ReportPageLookup PageLookup() const;

    // The report variables: both layouts' names and the 100 value slots (the launcher fills the values).
    const vx::report::ReportVariables& Variables() const { return m_Variables; }
    void SetVariableValues(const QStringList& values);
    // Renames variable `index` when 1 <= index < 20.
    void SetVariableName(int index, const QString& name);
    // The format combos and buttons follow the selected text container.
    void UpdateFormatToolbar();
    // The toolbar's format commands on the shown page's selected text container.
    void OnFormatCommand(UINT id);

    // The page defaults for new pages.
    vx::report::ReportPaper m_DefaultPaper;
    COLORREF m_crDefaultMargin = 0;
    bool m_bDefaultMarginsVisible = true;
    COLORREF m_crDefaultPage = 0xFFFFFF;
    vx::report::ReportGridSettings m_DefaultGrid;
    bool m_bDefaultPortrait = true;

    bool m_bModified = false;
    bool m_bNewReport = false;
    bool m_bHasPath = false;
    bool m_bSavedOnce = false;
    bool m_bOpenCancelled = false;
    int m_nScreenCode = vx::report::kReportPreview;
    QString m_strTemplatePath = QStringLiteral(" ");
    QString m_strComment;
    COleDateTime m_SaveDate;
    std::uint8_t m_MarkerFlags[3] = {};
    double m_Markers[6] = {};

    // Page Setup (the menu's command, a double click on a page, the page popup's Page Properties): the page
    // setup dialog for the page shown, applied to it or to every page and the page defaults.
    void OnPageSetup();

protected:
    int OnCreate() override;
    BOOL OnCommand(UINT id, UINT code) override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnClose() override;

private:
    void CreatePageCombo();
    void FillPageCombo();
    CReportDoc* MakePage(int index, const RECT& rect);
    void ShowOnly(int index);
    // Puts a made page at `index` of the page list, lists it in the page combo and shows it.
    void PlacePage(CReportDoc* page, int index);
    // A page made from a template page and its containers; false when the page cannot be made.
    bool AddTemplatePage(const vx::report::ReportTemplatePage& source, float templateZoom);
    void SelectTemplateZoom(float zoom);
    void InitReportFolder();

    std::vector<CReportDoc*> m_Pages;   // in page order; the frame owns them
    int m_nPageCount = 0;
    int m_nShownPage = 0;
    float m_fZoom = 100.0f;
    int m_nLogPixelsX = 96;
    int m_nLogPixelsY = 96;
    CToolBar m_wndToolBar;
    CStatusBar m_wndStatusBar;
    vx::report::ReportClipboard m_Clipboard;
    std::unique_ptr<CReportUndoStore> m_pUndoStore;
    vx::report::ReportVariables m_Variables;
    CMenuEx m_Menu;

    // ---- output: printing, the PDF printer and page pictures (ReportFrameOutput.cpp) ----
public:
    // Print (57607, toolbar 35134): the print dialog, then PrintRange.
    void OnPrint();
    // The print command's steps after the dialog: the PDF first when asked, the printer's physical offsets (0 for
    // a PDF) against every page's margins (question 6211; Cancel prints nothing), then PrintPages.
    void PrintRange(vx::report::IReportPrinter& printer, int first, int last, bool toPdf);
    // Prints pages first to last (1-based; -1, -1 the page shown; 0, 0 none); FALSE after a failure it has shown.
    BOOL PrintPages(vx::report::IReportPrinter& printer, int first, int last);
    // The pages first to last on the PDF printer, into the PDF file the user names (PDF, 35059: all pages).
    void PrintToPdf(int first, int last);
    // The printer of a name; FALSE when there is none (the PDF printer is always there, writing into `pdfPath`).
    BOOL GetPrinterDevice(const QString& name, std::unique_ptr<vx::report::IReportPrinter>& device,
                          const QString& pdfPath = QString());
    // Image (35058): the image export dialog, then ExportPageImages with its choice.
    void OnExportImage();
    // One picture per page; a file that cannot be written is named in a message and ends the export.
    bool ExportPageImages(const QString& folder, const QString& fileName, bool jpeg, int dpi, int compression);
    // The name proposed for page pictures and PDF files: from the loaded study's patient and date.
    static QString DefaultOutputFileName();
    std::vector<vx::report::ReportOutputPage> OutputPages();
    // Remembered between image exports, and the last printer's physical offsets (inch).
    QString m_strImageType = QStringLiteral("*.jpg");
    int m_nImageCompression = 20;
    int m_nImageResolution = 600;
    double m_dPhysicalOffsetX = 0;
    double m_dPhysicalOffsetY = 0;

private:
    bool OnOutputCommand(UINT id);

    // ---- multi-image ranges (ReportFrameRange.cpp) ----
public:
    // The rest of a range on new pages: each page gets one container of up to `rowsPerPage` rows of `block`'s
    // settings, its first position running on from `first`; at 50 pages filling stops with "Unable to add more
    // page". Returns the index of the last page shown.
    int AddRangePages(int pictures, float first, int rowsPerPage, int columns,
                      const vx::report::MultiImagePropertiesBlock& block, double cellWidth, double cellHeight);
    // The image elements' range marks follow the multi-image containers of a page (-1: every page).
    void UpdateRangeMarks(int pageIndex);
    // Refresh Report: every image element and multi-image container fetches its pictures from the screens again.
    void RefreshScreenPictures();
    // The axes of the template being read (slices less one, columns, rows).
    int m_anTemplateAxes[3] = {};

    CReportDlg* m_pReportDlg = nullptr;
    QString m_strReportFolder;
};
