// The off-screen picture of a 3D view: a black canvas of the pane's size with yellow centred text, onto which a
// rendered picture is scaled to cover it. Windows keep one for painting; every render job keeps its own, in resize
// mode, and hands finished pictures to the window, so no canvas is ever drawn from two threads.
//
// The renderer's first, second and third channel land unchanged in the canvas's bytes 0, 1, 2 (blue, green, red of
// the display), so a colour value shows with red = its bits 16-23, green = bits 8-15, blue = bits 0-7.
#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>

class CVRCanvas {
public:
    // Creates the canvas for `rect` (its size is the canvas's); FALSE, not created, for an empty rectangle or no
    // memory. The old picture is released first.
    int Init(const QRect& rect);
    void Release();
    void Clear();
    void DrawCenteredText(const QString& text, bool clearFirst);
    // Scales a picture of `width` x `height` pixels, 3 bytes each, rows `stride` bytes apart, to cover the canvas
    // (centred). 0 when not created or out of memory, 1 when drawn.
    int DrawImage(const std::uint8_t* picture, int width, int height, int stride);
    // Puts a picture already of the canvas's kind at the canvas's top left (a job's finished picture).
    void DrawPicture(const QImage& picture);
    // The size a picture is scaled to: covering the canvas, each side raised to a multiple of 4; (-1, -1) when the
    // canvas is not created.
    QSize CoverSize(int width, int height) const;
    // Point size of the text: 4 % of the shorter side, at least 6.
    int TextSize() const;

    bool IsCreated() const { return !m_bNotCreated; }
    const QImage& Image() const { return m_image; }
    const QRect& Rect() const { return m_rcCanvas; }

    int m_nBytesPerPixel = 4;
    int m_nResizeMode = 0; // 1: pictures are scaled (render jobs); 0 in windows

private:
    QRect m_rcCanvas{0, 0, 1, 1};
    QImage m_image;
    int m_bNotCreated = 1;
};
