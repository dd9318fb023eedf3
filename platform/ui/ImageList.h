// A list of equally sized images, as menus and list controls show them: added from a bitmap strip (cut into
// images of the list's width) with a mask colour that becomes transparent, replaced, and drawn into a CDC.
#pragma once

#include "platform/WinTypes.h"
#include "platform/ui/Geometry.h"

#include <QImage>

#include <vector>

class CBitmap;
class CDC;

constexpr UINT ILC_MASK = 0x0001;
constexpr UINT ILC_COLOR32 = 0x0020;
constexpr UINT ILD_NORMAL = 0x0000;
constexpr UINT ILD_TRANSPARENT = 0x0001;

class CImageList {
public:
    BOOL Create(int cx, int cy, UINT flags, int initial, int grow);
    BOOL DeleteImageList();
    int GetImageCount() const { return static_cast<int>(m_images.size()); }
    // Size of one image; 0 x 0 before Create.
    BOOL GetIconSize(int* cx, int* cy) const;
    // Adds the images of a strip (its width a multiple of the list's); pixels of `mask` become transparent.
    // Returns the index of the first image added, -1 on failure.
    int Add(const QImage& strip, COLORREF mask = 0xFFFFFFFFu);
    int Add(const CBitmap* strip, COLORREF mask);
    BOOL Replace(int index, const QImage& image, COLORREF mask = 0xFFFFFFFFu);
    BOOL Remove(int index);   // -1 removes every image
    BOOL Draw(CDC* dc, int index, const POINT& at, UINT style) const;
    // The image (ARGB32, transparent where masked); null for an index out of range.
    QImage GetImage(int index) const;

private:
    CSize m_size;
    bool m_masked = false;
    std::vector<QImage> m_images;
};
