#include "screens/implant/vPanOrthos.h"

#include "platform/ui/DC.h"

CvPanOrthos::CvPanOrthos(QWidget* parent, int index) : CWnd(parent), m_nIndex(index) {}

void CvPanOrthos::SetArchSlices(int mandible, int maxilla)
{
    m_nArchSliceMand = mandible;
    m_nArchSliceMax = maxilla;
}

void CvPanOrthos::paintEvent(QPaintEvent*)
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, 0);
}
