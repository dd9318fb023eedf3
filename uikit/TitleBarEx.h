// A caption strip (CTitleBarEx): a vertical gradient from the 3D face colour (solid yellow while highlighted), a
// column of raised dots at its right end, a one-pixel frame and the centred title in the system's message font,
// shortened with "..." when it does not fit. CGradientClr builds the gradient in a memory bitmap.
#pragma once

#include "platform/WinTypes.h"
#include "platform/ui/DC.h"
#include "platform/ui/Wnd.h"

#include <QString>

#include <memory>

class CGradientClr {
public:
    CGradientClr(int width, int height);
    virtual ~CGradientClr();

    // Paints the gradient of `face` (or the highlight) into a new memory bitmap; false when it cannot be made.
    bool Create(CDC* target, bool highlight, COLORREF face);
    // Copies the gradient to the target (BitBlt from the memory bitmap).
    BOOL Draw(CDC* target, int x, int y, int xSrc, int ySrc, int width, int height, DWORD rop);
    const QImage* Image() const { return m_pBitmap ? &m_pBitmap->Image() : nullptr; }

private:
    // The bitmap outlives the memory DC that paints on it.
    std::unique_ptr<CBitmap> m_pBitmap;
    std::unique_ptr<CDC> m_pMemDC;
    int m_nWidth;
    int m_nHeight;
};

class CTitleBarEx : public CWnd {
public:
    explicit CTitleBarEx(const QString& title = QStringLiteral("Title"), QWidget* parent = nullptr);

    // Places the bar as child `id` of `parent` (always a child window).
    BOOL Create(DWORD style, const RECT& rect, QWidget* parent, UINT id);
    // Stores the text and repaints the bar now.
    void SetTitle(const QString& title);
    QString GetTitle() const { return m_strTitle; }

    // Paints the whole bar on `dc` (what a paint does).
    void DrawTitleBar(CDC& dc);

    BYTE m_bHighlight = 0;   // the owner writes it: the strip is solid yellow
    CRect m_rcClient;        // (0, 0, width, height), kept by resizing; empty until the first resize

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QString m_strTitle;
};
