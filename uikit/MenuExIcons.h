// Icon stores: the menu images of the commands of a toolbar resource, three per command (normal, darkened,
// disabled) at 3p, 3p + 1 and 3p + 2 for the command at position p of the toolbar's ids. Stores are shared by all
// menus through the hook object's list and counted by the items that use them.
#pragma once

#include "platform/WinTypes.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/ImageList.h"

#include <QImage>

#include <vector>

class CMenuExIcons {
public:
    CMenuExIcons() = default;
    virtual ~CMenuExIcons();
    CMenuExIcons(const CMenuExIcons&) = delete;
    CMenuExIcons& operator=(const CMenuExIcons&) = delete;

    // 3 x the position of the command's last occurrence, -1 when absent.
    virtual int FindIndex(UINT id) const;
    // Loads the bitmap again and rebuilds the image sets (the disabled images follow the system colours).
    virtual BOOL Reload();
    virtual BOOL LoadToolBar(UINT id);
    virtual BOOL IsSameResource(UINT id) const { return m_nResource == id; }
    virtual BOOL LoadBitmapResource(int width, int height, UINT id);
    // Adds (index -1) or replaces the darkened / disabled form of `image`; the new index, or -1.
    virtual int AddDarkenedImage(const QImage& image, int index);
    virtual int AddDisabledImage(const QImage& image, int index);
    virtual BOOL BuildImageSets();

    CSize GetIconSize() const;
    const std::vector<UINT>& GetIds() const { return m_ids; }
    CImageList& ImageList() { return m_imageList; }
    const CImageList& ImageList() const { return m_imageList; }

    UINT m_nResource = 0;
    int m_nReserved = 0;
    int m_nColorCount = 0;
    COLORREF m_clrMask = 0xFFFFFFFFu;
    int m_nRefCount = 0;

private:
    CImageList m_imageList;
    std::vector<UINT> m_ids;
};

// Every pixel per channel (amount x grey + (255 - amount) x tint) / 256 with grey = (r + g + b) / 3.
QImage RecolorBitmap(const QImage& image, int amount, COLORREF tint);
// Decrements the store's count; at 0 it leaves the list and is deleted.
void ReleaseIconStore(CMenuExIcons* icons);
// After a system colour change: reloads every store, at most once per 2000 ms (`now` in ms of the tick clock).
void OnMenuExSysColorChange(DWORD now);
