// The QC frame view: a child over the main window's study-information pane that shows the earlier QC frame
// ("First"), the last one ("Last") or their difference with its figures, read from the study's raw-frames file. The
// title bar above the pane reads "QC Frame View" while the view is open. The mapping, the difference and the
// figures are the model's (screens/qc/model/QCFrames.h); the window keeps the buffers and draws.
#pragma once

#include "platform/ui/Dialog.h"
#include "screens/qc/model/QCFrames.h"
#include "uikit/QCFrameWindowTarget.h"

#include <QPointer>
#include <QRect>

#include <cstdint>
#include <functional>
#include <vector>

#include "uikit/TitleBarEx.h"

class CQCDialog : public CDialog, public CQCFrameWindowTarget {
public:
    static constexpr UINT IDD = 5478;
    static constexpr int IDC_SUBTRACTION = 5020;
    static constexpr int IDC_TOGGLE = 5021;
    static constexpr int IDC_FIGURES = 5186;
    static constexpr int IDC_CANCEL_VIEW = 35031;

    CQCDialog(QWidget* parentPane, CTitleBarEx* titleBar);
    ~CQCDialog() override;

    // Reads the two frames of the study's raw-frames file and shows the first; FALSE only after the user was told
    // that there are no frames.
    BOOL LoadQCFrames();
    // Shows the current mode: the field's text, the Subtraction button and the display pixels.
    void Show();

    // CQCFrameWindowTarget
    HWND GetQCWindow() const override { return GetSafeHwnd(); }
    short* GetQCFrameBuffer(int index) const override;
    int GetQCFrameRows() const override { return m_nRows; }
    int GetQCFrameColumns() const override { return m_nColumns; }

    QWidget* m_pParentPane;
    std::vector<std::int16_t> m_psFirstFrame, m_psLastFrame, m_psDifference;
    QPointer<CTitleBarEx> m_pTitleBar;   // may be none; cleared when the bar goes first
    QRect m_rcImage;
    int m_nColumns = 0, m_nRows = 0;
    std::int16_t m_asWindow[3] = {vx::qc::kWindow[0], vx::qc::kWindow[1], vx::qc::kWindow[2]};
    std::int16_t m_asLevel[3] = {vx::qc::kLevel[0], vx::qc::kLevel[1], vx::qc::kLevel[2]};
    int m_nMode = vx::qc::kModeFirst;
    double m_dDeviation = 0.0;
    std::int16_t m_sMeanDifference = 0;
    std::vector<BYTE> m_pDisplay;
    int m_nDisplayBytesPerPixel = 4;

    // Set by the owner: the grey table the frames are shown through (identity when null) and what Cancel does
    // after the dialog ended (the owner deletes the view).
    const BYTE* m_pLookupTable = nullptr;
    std::function<void()> m_onCancel;

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(UINT id, UINT code) override;
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnCancel() override;
    void OnOK() override {}
    void paintEvent(QPaintEvent* e) override;

private:
    void AllocateFrames(int columns, int rows);
    void ComputeDifference();
};
