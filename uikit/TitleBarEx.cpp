/*
 * Paints a caption strip in layers: a banded gradient built off screen, a column of gripper dots,
 * a one-pixel frame in the face colour, and then the centred title. CGradientClr holds the
 * off-screen bitmap and must be created successfully before Draw copies anything. CTitleBarEx
 * builds a new one on each paint, sized from the client rectangle that resizeEvent stores.
 */
#include "uikit/TitleBarEx.h"

#include "platform/ui/SystemMetrics.h"
#include "uikit/GradientColours.h"

#include <QResizeEvent>

namespace {
constexpr int kThinWeight = 100;
}

// --- CGradientClr ---------------------------------------------------------------------------------------------------

CGradientClr::CGradientClr(int width, int height) : m_nWidth(width), m_nHeight(height) {}

CGradientClr::~CGradientClr() = default;

bool CGradientClr::Create(CDC* target, bool highlight, COLORREF face)
{
    // The memory DC is released first because the bitmap is still selected into it.
    m_pMemDC.reset();
    m_pBitmap.reset();
    if (m_nWidth <= 0 || m_nHeight <= 0)
        return false;
    auto dc = std::make_unique<CDC>();
    auto bitmap = std::make_unique<CBitmap>();
    if (!dc->CreateCompatibleDC(target) || !bitmap->CreateCompatibleBitmap(target, m_nWidth, m_nHeight))
        return false;
    dc->SelectObject(bitmap.get());
    const GradientColours colours = GradientEndColours(face, highlight);
    for (int n = 0; n < kGradientBands; ++n) {
        const GradientBandRows band = GradientBand(colours, n, m_nHeight);
        // A band can come out with no rows, and is then skipped.
        if (band.bottom > band.top)
            dc->FillSolidRect(0, band.top, m_nWidth, band.bottom - band.top, band.colour);
    }
    // The members are set only once everything has succeeded, so after a failure Draw finds no DC
    // and returns FALSE.
    m_pMemDC = std::move(dc);
    m_pBitmap = std::move(bitmap);
    return true;
}

BOOL CGradientClr::Draw(CDC* target, int x, int y, int xSrc, int ySrc, int width, int height, DWORD rop)
{
    if (!m_pMemDC || !target)
        return FALSE;
    return target->BitBlt(x, y, width, height, m_pMemDC.get(), xSrc, ySrc, rop);
}

// --- CTitleBarEx ----------------------------------------------------------------------------------------------------

CTitleBarEx::CTitleBarEx(const QString& title, QWidget* parent) : CWnd(parent), m_strTitle(title) {}

BOOL CTitleBarEx::Create(DWORD style, const RECT& rect, QWidget* parent, UINT id)
{
    return CWnd::Create(QString(), style | WS_CHILD, rect, parent, id);
}

void CTitleBarEx::SetTitle(const QString& title)
{
    m_strTitle = title;
    // Invalidate only marks the area; UpdateWindow makes the new title appear at once.
    Invalidate(TRUE);
    UpdateWindow();
}

void CTitleBarEx::resizeEvent(QResizeEvent* e)
{
    CWnd::resizeEvent(e);
    m_rcClient = CRect(0, 0, e->size().width(), e->size().height());
}

void CTitleBarEx::paintEvent(QPaintEvent*)
{
    CPaintDC dc(this);
    DrawTitleBar(dc);
}

void CTitleBarEx::DrawTitleBar(CDC& dc)
{
    CRect r = m_rcClient;
    const int w = r.Width();
    const int h = r.Height();
    {
        CGradientClr gradient(w, h);
        // The strip is copied one pixel up and left of the client area.
        if (gradient.Create(&dc, m_bHighlight != 0, GetSysColor(COLOR_BTNFACE)))
            gradient.Draw(&dc, r.left - 1, r.top - 1, 0, 0, w, h, SRCCOPY);
    }

    // Dots repeat every 5 rows from row 4. The shadow square is drawn second and covers the one
    // pixel it shares with the highlight, (x, y + 1).
    const int dots = GripperDotCount(h);
    const int x = r.right - 5;
    for (int k = 0; k < dots; ++k) {
        const int y = r.top + 4 + 5 * k;
        dc.FillSolidRect(x, y + 1, 2, 2, GetSysColor(COLOR_BTNHIGHLIGHT));
        dc.FillSolidRect(x - 1, y, 2, 2, GetSysColor(COLOR_BTNSHADOW));
    }
    CBrush face(GetSysColor(COLOR_BTNFACE));
    // Also fills the last column and row, which the shifted gradient leaves bare: at a width of
    // 200 the copy ends at column 198.
    dc.FrameRect(&r, &face);

    if (m_strTitle.isEmpty())
        return;
    const vx::ui::MessageFont messageFont = vx::ui::GetMessageFont();
    CFont font;
    font.CreateFont(messageFont.height, 0, 0, 0, kThinWeight, 0, 0, 0, 0, 0, 0, 0, 0, messageFont.face);
    CFont* old = dc.SelectObject(&font);
    dc.SetBkMode(TRANSPARENT);
    // The font must already be selected, since the callback measures candidate texts with whatever
    // font the DC holds.
    const QString text = ShortenTitle(m_strTitle, w, [&dc](const QString& t) { return dc.GetTextExtent(t).cx; });
    dc.DrawText(text, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    // Puts the old font back before the local CFont is destroyed, so the DC never holds a deleted
    // font.
    dc.SelectObject(old);
}
