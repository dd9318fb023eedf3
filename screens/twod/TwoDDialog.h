// The 2D image window: a study's raw CT projection frames, raw panoramic frames or reconstructed panoramic image, laid
// over the main window's client area like a screen. It is a screen of the display pipeline with one pane that fills
// it: window/level (factor 0.08, with inversion), pan and zoom drags, the leave corner (which closes the window), and
// for several frames a frame marker dragged to browse them. The natural-size frame is stretched at every paint (the
// window keeps no zoomed copy and is never filtered); a reconstructed panoramic image shows its text band above it.
//
// The main window prepares it (path, image type, preview flag, patient, the type 3 zoom), reads its status file
// (LoadStatusFile), creates it and keeps it until it posts 2027 (closed, or a failed load). The window loads its file
// once it is shown (command 6258 to itself), saves what it shows as a JPEG (through the main window's Save as JPEG,
// which asks it for RenderForExport) or a 16-bit TIFF of the current frame, and writes its status file when it goes,
// but only after an image was shown.
#pragma once

#include "screens/pipeline/ScreenDialog.h"
#include "screens/twod/model/TwoDImage.h"

#include <QImage>

#include <array>
#include <functional>
#include <memory>

class CData;
class CDC;
class CSliceControl;

// The picture RenderForExport hands out: the caller owns the pixels.
struct TwoDExportImage {
    std::unique_ptr<BYTE[]> pBits;
    int nWidth = 0;
    int nHeight = 0;
    int nBytesPerPixel = 0;
    double dZoom = 0.0;
};

class CTwoDDialog : public CScreenDialog {
public:
    static constexpr UINT IDD = 5443;
    static constexpr UINT IDR_TWOD_MENU = 5598;
    static constexpr UINT ID_LOAD_IMAGE = 6258;
    static constexpr UINT ID_INVERT = 35219;
    static constexpr UINT ID_RESET_ZOOM = 35234;
    static constexpr UINT ID_RESET_WINDOW_LEVEL = 35238;
    static constexpr UINT ID_SAVE_AS_JPEG = 35236;
    static constexpr UINT ID_SAVE_AS_TIF = 35182;
    // The main window's Save as JPEG, and the view slot it renders for this window.
    static constexpr UINT ID_MAIN_SAVE_AS_JPEG = 35235;
    static constexpr int kExportViewSlot = 43;

    explicit CTwoDDialog(QWidget* mainWindow);
    ~CTwoDDialog() override;

    // --- Set by the main window before the window is created ------------------------------------------------------
    QString m_strPath;
    int m_nImageType = 0;
    BYTE m_bPreviewFrames = 0;
    vx::twod::CPersonNameText* m_pPatient = nullptr;
    double m_dResetZoom = -1.0;
    // The main window's per-type records (kImageStateCount of them); null: nothing is remembered.
    vx::twod::TwoDImageState* m_pImageStates = nullptr;
    // What the window needs of the main window beside the pipeline's host: the proposed path of a saved picture
    // (the main window writes the picture name into its view name first), and the start of its Save as JPEG.
    struct TwoDHost {
        std::function<QString(const QString& viewName, const QString& extension, int source)> outputFileName;
        std::function<void()> saveAsJpeg;
    } m_TwoDHost;

    // Reads the status file of the type into its record; the record is applied when the image is loaded.
    void LoadStatusFile();
    // The zoom the pane shows (below 0.1: fit at the next paint).
    double Zoom() const;
    void SetZoom(double zoom);

    // --- Read back by the main window ------------------------------------------------------------------------------
    QString m_szExportPath;
    // Paints once more at `zoom` (-1.0: the current one) and returns a copy of the image with its band; the window's
    // own zoom is restored. No pixels when nothing is shown or the memory cannot be had.
    TwoDExportImage RenderForExport(double zoom);

    // --- State, for the main window and tests -----------------------------------------------------------------------
    int m_nFrame = 0;
    int m_nFrames = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
    BYTE m_bInvert = 0;
    short m_sMinSample = 0;
    short m_sMaxSample = 0;
    int m_nBandHeight = 0;
    QRect m_rcImage;
    bool m_bImageShown = false;      // an image was shown: the status file is written at the end
    CData* Data() const { return m_pData.get(); }
    CSliceControl* FrameMarker() const { return m_pFrameMarker.get(); }
    const QImage& Picture() const;
    // The frame drag's and the commands' steps, callable by tests.
    void ShowFrame(int frame);
    void OnLoadImage();
    void OnSaveAsJpeg();
    void OnSaveAsTif();
    // Closes the window: posts 2027 to the main window, which destroys it.
    void OnClose() override;
    // The record of the current state, as the destructor stores it.
    vx::twod::TwoDImageState CurrentState() const;

protected:
    BOOL OnInitDialog() override;
    void OnSize(UINT type, int cx, int cy) override;
    BOOL OnScreenCommand(UINT id) override;
    void OnInitMenuPopup(CMenu* popup, UINT index, BOOL sysMenu) override;
    void OnMouseMove(UINT flags, CPoint point) override;
    void OnLButtonDown(UINT flags, CPoint point) override;
    void OnLButtonUp(UINT flags, CPoint point) override;

    vx::pipeline::PaneView PaneViewOf(int index) const override;
    WindowLevelPair PanePair(int index) const override;
    void SetPanePair(int index, WindowLevelPair pair) override;
    bool HasLeaveCorner(int) const override { return true; }
    UINT LeaveCommand() const override { return vx::pipeline::kTwoDClosedCommand; }
    vx::pipeline::WindowLevelLimits WindowLevelLimits() const override;
    bool PaneZoomsAndFilters(int) const override { return false; }
    bool PaneInverted(int) const override { return m_bInvert != 0; }
    bool ComposeOwnPicture(CScreenPaneWnd& pane) override;
    double ZoomDragVoxelSize() const override { return 1.0; }
    void WriteStatusFile() override;

private:
    int PairSlot() const;
    vx::twod::LoadResult LoadImageData();
    void ApplyStoredView();
    void Refresh();
    void DrawTextBand(CDC* dc, int width, int height, double zoom) const;
    vx::twod::TextBandFields BandFields() const;
    void DrawFrameMarkerAndLabel(QImage& picture);
    QRect PaneClient() const;
    void PostToMain(UINT command);

    std::unique_ptr<CData> m_pData;
    std::unique_ptr<CSliceControl> m_pFrameMarker;
    vx::twod::TwoDImageState m_StoredState;
    bool m_bStoredStateRead = false;
    bool m_bExporting = false;
    QImage m_pExportImage;
    int m_nDragStartFrame = 0;
    QPoint m_ptFrameDragOrigin;
    bool m_bFrameDrag = false;
    double m_dStartZoom = -1.0;   // the zoom set before the pane exists
};
