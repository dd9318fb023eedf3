// The main window's geometry and status texts, computed without any window so that the window only applies them:
//  - ComputeMainLayout: every region of the client area (caption bars, study list, panoramic pane, information panel,
//    the three projection panes) and the two-row status strip along the bottom, from the client rectangle and the
//    system's menu, edge and border heights;
//  - StatusLineTextId: the status line's text for the volume state;
//  - ComputeMemoryGauge: the three coloured parts of the memory gauge from the memory figures;
//  - DatabaseChangedCaption: the study list's caption for the database-changed message.
#pragma once

#include "platform/WinTypes.h"
#include "platform/ui/Geometry.h"

#include <QString>

#include <cstdint>

struct MainLayoutMetrics {
    int nMenuHeight = 0;     // M
    int nEdgeHeight = 0;     // E
    int nBorderHeight = 0;   // B
};

struct MainLayout {
    CRect rcBottomBar;
    // The status strip's controls.
    CRect rcProgress, rcLevel, rcWindow, rcLabelW, rcLabelL, rcFolder, rcStatus, rcMandible, rcMaxilla,
        rcPatientName, rcVersion, rcGauge;
    // The regions above the strip.
    CRect rcTitleStudyList, rcStudyList, rcTitlePanoramic, rcPanePan, rcTitleStudyInfo, rcInfoPanel, rcTitleVOI,
        rcPaneRL, rcPaneAP, rcPaneCC;
};

MainLayout ComputeMainLayout(const CRect& client, const MainLayoutMetrics& metrics);

// Where the "QC Frames" button goes: a rectangle of the button's size whose bottom-right corner lies `edge` pixels
// left of and above the information panel's bottom-right corner.
CRect PlaceQCButton(const CRect& infoPanel, int buttonWidth, int buttonHeight, int edge);

// The string id of the status line's text for the volume state, whether slices are allocated and whether a 2D screen
// is open.
UINT StatusLineTextId(std::int32_t volumeState, bool slicesSet, bool twoDScreenOpen);

// Memory figures in megabytes.
struct MemoryFigures {
    double dTotalPhys = 0;
    double dAvailPhys = 0;
    double dTotalVirtual = 0;   // min(total virtual, total page file)
    double dAvailVirtual = 0;   // min(available virtual, available page file)
};
// The gauge spans x 8..242 and y from the strip bottom - 17 to - 9: dark red (used physical), green (free physical
// and free virtual), dark red (used virtual); the black line at the boundary between physical and virtual memory;
// the frame from bottom - 18 to bottom - 8.
struct MemoryGauge {
    CRect rcUsedPhys, rcFree, rcUsedVirtual, rcFrame;
    int xBoundary = 0;
};
MemoryGauge ComputeMemoryGauge(const MemoryFigures& figures, int stripBottom);
inline constexpr COLORREF kGaugeUsedColour = RGB(160, 30, 30);
inline constexpr COLORREF kGaugeFreeColour = RGB(100, 200, 100);

// The study list caption for message 2028: the blocking computer's name (empty when none) wins, else the scan's
// percent while it runs, else the plain caption. `alert` tells whether the caption bar shows its alert colours.
struct DatabaseCaption {
    QString text;
    bool alert = false;
};
DatabaseCaption DatabaseChangedCaption(const QString& blockingComputer, WPARAM wParam, LPARAM lParam);
