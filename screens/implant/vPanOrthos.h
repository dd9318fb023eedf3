// One cell of the Implant screen's cross-section grid: a child window of the screen that shows one cross-section.
// Until it is given a section it shows black.
#pragma once

#include "platform/ui/Wnd.h"

class CvPanOrthos : public CWnd {
public:
    static constexpr UINT IDD = 5471;

    CvPanOrthos(QWidget* parent, int index);

    // The main window's two arch slices and the cell's index in the grid.
    void SetArchSlices(int mandible, int maxilla);
    int Index() const { return m_nIndex; }

    int m_nArchSliceMand = -1;
    int m_nArchSliceMax = -1;
    BYTE m_bEnlarged = 0;
    CRect m_rcBeforeEnlarging;
    // The unrotated volume point under a client point of the cell's section (x = -1: none).
    void ImageToVolume(CPoint client, double volume[3]);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int m_nIndex = 0;
};
