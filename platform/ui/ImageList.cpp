/*
 * Stores each image as its own ARGB32 picture, so transparency is settled once, when pixels come
 * in, and drawing is a plain blend. Create fixes the image size and whether mask colours count;
 * Add and Replace pass their input through the same colour-key step and then cut it to size. Until
 * Create has succeeded the size is 0 x 0 and Add refuses its input.
 */
#include "platform/ui/ImageList.h"

#include "platform/ui/DC.h"

#include <QPainter>

namespace {

QImage Masked(const QImage& image, COLORREF mask)
{
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    // This value stands for "no mask": the image is converted but no pixel is cleared.
    if (mask == 0xFFFFFFFFu)
        return out;
    // COLORREF keeps red in its lowest byte and QRgb keeps blue there, so the key is rebuilt:
    // 0x000000FF becomes 0xFFFF0000. The comparison below ignores alpha.
    const QRgb key = qRgb(GetRValue(mask), GetGValue(mask), GetBValue(mask));
    for (int y = 0; y < out.height(); ++y) {
        // scanLine() detaches shared pixel data, so the caller's image stays unchanged.
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if ((row[x] & 0x00FFFFFFu) == (key & 0x00FFFFFFu))
                row[x] = 0;
    }
    return out;
}

} // namespace

BOOL CImageList::Create(int cx, int cy, UINT flags, int initial, int)
{
    if (cx <= 0 || cy <= 0)
        return FALSE;
    m_size = CSize(cx, cy);
    m_masked = (flags & ILC_MASK) != 0;
    m_images.clear();
    m_images.reserve(static_cast<size_t>(std::max(initial, 0)));
    return TRUE;
}

BOOL CImageList::DeleteImageList()
{
    m_images.clear();
    m_size = CSize();
    return TRUE;
}

BOOL CImageList::GetIconSize(int* cx, int* cy) const
{
    if (cx)
        *cx = m_size.cx;
    if (cy)
        *cy = m_size.cy;
    return m_size.cx > 0 ? TRUE : FALSE;
}

int CImageList::Add(const QImage& strip, COLORREF mask)
{
    if (m_size.cx <= 0 || strip.isNull() || strip.width() < m_size.cx)
        return -1;
    const int first = GetImageCount();
    const QImage all = Masked(strip, m_masked ? mask : 0xFFFFFFFFu);
    // Columns that do not fill a whole image are dropped: a strip 50 wide cut at 16 gives images
    // at 0, 16 and 32.
    for (int x = 0; x + m_size.cx <= all.width(); x += m_size.cx)
        m_images.push_back(all.copy(x, 0, m_size.cx, m_size.cy));
    return first;
}

int CImageList::Add(const CBitmap* strip, COLORREF mask) { return strip ? Add(strip->Image(), mask) : -1; }

BOOL CImageList::Replace(int index, const QImage& image, COLORREF mask)
{
    if (index < 0 || index >= GetImageCount() || image.isNull())
        return FALSE;
    // A smaller image is padded with transparent pixels by copy(), a larger one is cut at the
    // right and bottom.
    m_images[static_cast<size_t>(index)] =
        Masked(image, m_masked ? mask : 0xFFFFFFFFu).copy(0, 0, m_size.cx, m_size.cy);
    return TRUE;
}

BOOL CImageList::Remove(int index)
{
    if (index == -1) {
        m_images.clear();
        return TRUE;
    }
    if (index < 0 || index >= GetImageCount())
        return FALSE;
    // Later images move down by one, so indices kept elsewhere must be adjusted.
    m_images.erase(m_images.begin() + index);
    return TRUE;
}

BOOL CImageList::Draw(CDC* dc, int index, const POINT& at, UINT) const
{
    if (!dc || !dc->GetPainter() || index < 0 || index >= GetImageCount())
        return FALSE;
    QPainter* p = dc->GetPainter();
    p->save();
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    p->drawImage(QPoint(at.x, at.y), m_images[static_cast<size_t>(index)]);
    p->restore();
    return TRUE;
}

QImage CImageList::GetImage(int index) const
{
    return index >= 0 && index < GetImageCount() ? m_images[static_cast<size_t>(index)] : QImage();
}
