/*
 * Holds a 32-bit picture that is black until drawn on, and scales 3-byte renderings to cover it.
 * Init creates the picture and Release drops it; in between, text, finished pictures and
 * renderings can be drawn, and without a picture the drawing calls do nothing. DrawImage takes its
 * scaled size from CoverSize and cuts out the middle part that fits the canvas.
 */
#include "screens/vr/model/VRCanvas.h"

#include "platform/imaging/Resize.h"

#include <QFont>
#include <QPainter>

#include <algorithm>
#include <new>
#include <vector>

int CVRCanvas::Init(const QRect& rect)
{
    if (rect.width() <= 0 || rect.height() <= 0)
        return 0;
    Release();
    m_rcCanvas = rect;
    QImage image(rect.size(), QImage::Format_RGB32);
    // QImage reports a failed allocation as a null image, not by an exception.
    if (image.isNull())
        return 0;
    image.fill(Qt::black);
    m_image = std::move(image);
    m_bNotCreated = 0;
    return 1;
}

void CVRCanvas::Release()
{
    m_image = QImage();
    m_bNotCreated = 1;
}

void CVRCanvas::Clear()
{
    if (!m_bNotCreated)
        m_image.fill(Qt::black);
}

int CVRCanvas::TextSize() const
{
    // A shorter side of 500 pixels gives 20 points; 100 pixels would give 4 and is raised to 6.
    const int s = static_cast<int>(0.04 * std::min(m_rcCanvas.width(), m_rcCanvas.height()));
    return std::max(s, 6);
}

void CVRCanvas::DrawCenteredText(const QString& text, bool clearFirst)
{
    if (m_bNotCreated)
        return;
    if (clearFirst)
        Clear();
    QPainter painter(&m_image);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(TextSize());
    painter.setFont(font);
    painter.setPen(QColor(255, 255, 0));
    painter.drawText(QRect(QPoint(0, 0), m_image.size()), Qt::AlignCenter, text);
}

void CVRCanvas::DrawPicture(const QImage& picture)
{
    if (m_bNotCreated || picture.isNull())
        return;
    QPainter painter(&m_image);
    painter.drawImage(0, 0, picture);
}

QSize CVRCanvas::CoverSize(int width, int height) const
{
    if (m_bNotCreated || width <= 0 || height <= 0)
        return {-1, -1};
    const int w = m_rcCanvas.width();
    const int h = m_rcCanvas.height();
    const double aspect = static_cast<double>(width) / height;
    const int c = static_cast<int>(w / aspect);
    // Fits the width first and switches to the height if that leaves a gap. A square picture on a
    // 301 x 200 canvas gives 301 x 301, raised to 304 x 304.
    int cw = w, ch = c;
    if (c < h) {
        cw = static_cast<int>(aspect * h);
        ch = h;
    }
    auto up4 = [](int v) { return v > 0 ? (v + 3) / 4 * 4 : v; };
    return {up4(cw), up4(ch)};
}

int CVRCanvas::DrawImage(const std::uint8_t* picture, int width, int height, int stride)
{
    if (m_bNotCreated || !picture)
        return 0;
    const QSize cover = CoverSize(width, height);
    const int W = cover.width(), H = cover.height();
    const int w = m_rcCanvas.width(), h = m_rcCanvas.height();
    if (W <= 0 || H <= 0)
        return 0;
    std::vector<std::uint8_t> scaled;
    try {
        scaled.assign(static_cast<std::size_t>(W) * H * 3, 0);
    } catch (const std::bad_alloc&) {
        // The canvas is cleared only after the scaling has worked, so a failure up to there leaves
        // the former picture standing.
        return 0;
    }
    if (!vx::imaging::ResizeCubicRgb8(picture, width, height, stride, scaled.data(), W, H, W * 3))
        return 0;
    int col0 = 0, row0 = 0;
    // For a square picture the canvas's shorter side is the one cropped. On the 301 x 200 canvas
    // row0 = (304 - 200 x 304 / 301) / 2 = 51, and 200 rows are copied from there.
    if (w < h)
        col0 = static_cast<int>((W - static_cast<double>(w) * H / h) * 0.5);
    else
        row0 = static_cast<int>((H - static_cast<double>(h) * W / w) * 0.5);
    col0 = std::clamp(col0, 0, std::max(W - 1, 0));
    row0 = std::clamp(row0, 0, std::max(H - 1, 0));
    m_image.fill(Qt::black);
    const int rows = std::min(h, H - row0);
    const int cols = std::min(w, W - col0);
    for (int y = 0; y < rows; ++y) {
        const std::uint8_t* s = scaled.data() + (static_cast<std::size_t>(row0 + y) * W + col0) * 3;
        std::uint8_t* d = m_image.scanLine(y);
        for (int x = 0; x < cols; ++x) {
            d[4 * x] = s[3 * x];
            d[4 * x + 1] = s[3 * x + 1];
            d[4 * x + 2] = s[3 * x + 2];
            // Format_RGB32 expects its unused fourth byte to be 0xFF.
            d[4 * x + 3] = 0xFF;
        }
    }
    return 1;
}
