/*
 * Loads toolbar picture strips into an image list and derives a darkened and a greyed, tinted
 * variant of each picture for menu drawing. A load fills the list with plain pictures, then
 * BuildImageSets rebuilds it as consecutive groups of three, which is the layout FindIndex relies
 * on. The tint depends on the current menu theme and its colours, so a system colour change
 * reloads the stores listed in the menu hook. Stores are reference counted and leave that list
 * before they are deleted.
 */
#include "uikit/MenuExIcons.h"

#include "platform/ui/SystemMetrics.h"
#include "resources/Bitmaps.h"
#include "resources/Toolbars.h"
#include "uikit/MenuColours.h"
#include "uikit/MenuExHook.h"
#include "uikit/MenuTheme.h"

#include <algorithm>

CMenuExIcons::~CMenuExIcons() = default;

// Gives the index of the plain picture, with its darkened and disabled variants at +1 and +2; the
// id at position 2 yields 6. Searching from the end makes the last of duplicate ids win.
int CMenuExIcons::FindIndex(UINT id) const
{
    for (int p = static_cast<int>(m_ids.size()) - 1; p >= 0; --p)
        if (m_ids[static_cast<size_t>(p)] == id)
            return 3 * p;
    return -1;
}

CSize CMenuExIcons::GetIconSize() const
{
    int cx = 0, cy = 0;
    if (!m_imageList.GetIconSize(&cx, &cy))
        return CSize(0, 0);
    return CSize(cx, cy);
}

BOOL CMenuExIcons::LoadToolBar(UINT id)
{
    m_nResource = id;
    const vx::res::ToolbarResource* toolbar = vx::res::FindToolbar(id);
    if (!toolbar)
        return FALSE;
    BOOL result = FALSE;
    if (LoadBitmapResource(toolbar->width, toolbar->height, id)) {
        m_ids.clear();
        // Zero entries take no position, so items {10, 0, 11} put 11 at position 1 and its
        // pictures at index 3.
        for (WORD item : toolbar->items)
            if (item)
                m_ids.push_back(item);
        result = !m_ids.empty();
    }
    BuildImageSets();
    return result;
}

BOOL CMenuExIcons::LoadBitmapResource(int width, int height, UINT id)
{
    const QImage strip = vx::res::LoadBitmapImage(id);
    // Checked before the old list is deleted, so a failed load leaves the existing pictures in
    // place.
    if (strip.isNull() || width <= 0 || height <= 0)
        return FALSE;
    m_nColorCount = 0;   // the program's pictures have more than 256 colours
    m_imageList.DeleteImageList();
    m_imageList.Create(width, height, ILC_MASK | ILC_COLOR32, 0, 10);
    // The default mask colour takes the strip's top-left pixel as transparent.
    const QRgb corner = strip.pixel(0, 0);
    const COLORREF mask = (m_clrMask == 0xFF000000 || m_clrMask == 0xFFFFFFFFu)
                              ? RGB(qRed(corner), qGreen(corner), qBlue(corner))
                              : m_clrMask;
    return m_imageList.Add(strip, mask) >= 0;
}

namespace {

QImage Darkened(const QImage& image, int amount)
{
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb c = row[x];
            // Scales each channel towards black: amount 51 turns 200 into 200 * 204 / 255 = 160.
            // Alpha is kept.
            auto d = [amount](int v) { return vx::ui::MulDiv(v, 255 - amount, 255); };
            row[x] = qRgba(d(qRed(c)), d(qGreen(c)), d(qBlue(c)), qAlpha(c));
        }
    }
    return out;
}

int AddOrReplace(CImageList& list, const QImage& image, int index)
{
    if (index < 0)
        return list.Add(image);
    return list.Replace(index, image) ? index : -1;
}

} // namespace

// The amount is the weight of the picture's grey, the remainder that of the tint: amount 110, grey
// 200 and tint 240 give (22000 + 34800) / 256 = 221.
QImage RecolorBitmap(const QImage& image, int amount, COLORREF tint)
{
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    const int tr = GetRValue(tint), tg = GetGValue(tint), tb = GetBValue(tint);
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb c = row[x];
            const int grey = (qRed(c) + qGreen(c) + qBlue(c)) / 3;
            row[x] = qRgba((amount * grey + (255 - amount) * tr) / 256, (amount * grey + (255 - amount) * tg) / 256,
                           (amount * grey + (255 - amount) * tb) / 256, qAlpha(c));
        }
    }
    return out;
}

int CMenuExIcons::AddDarkenedImage(const QImage& image, int index)
{
    if (image.isNull())
        return -1;
    return AddOrReplace(m_imageList, Darkened(image, GetMenuExSettings().nDarkenAmount), index);
}

int CMenuExIcons::AddDisabledImage(const QImage& image, int index)
{
    if (image.isNull())
        return -1;
    const int theme = GetMenuThemeId();
    COLORREF tint;
    if (theme == 2 || theme == 3)
        tint = LightenColor(115, GetMenuBarFaceColor());
    else if (theme >= 8 && theme <= 11)
        tint = LightenColor(115, GetThemeBarColor());
    else
        tint = LightenColor(115, GetMenuBarColor(nullptr));
    return AddOrReplace(m_imageList, RecolorBitmap(image, 110, tint), index);
}

BOOL CMenuExIcons::BuildImageSets()
{
    // Expects plain pictures only, since every image present becomes three.
    const int count = m_imageList.GetImageCount();
    if (count == 0)
        return FALSE;
    // The pictures and their size are copied out first because the list is deleted before it is
    // refilled.
    std::vector<QImage> images;
    for (int i = 0; i < count; ++i)
        images.push_back(m_imageList.GetImage(i));
    const CSize size = GetIconSize();
    m_imageList.DeleteImageList();
    m_imageList.Create(size.cx, size.cy, ILC_MASK | ILC_COLOR32, 0, 10);
    for (const QImage& image : images) {
        m_imageList.Add(image);
        AddDarkenedImage(image, -1);
        AddDisabledImage(image, -1);
    }
    return TRUE;
}

BOOL CMenuExIcons::Reload()
{
    if (!m_nResource)
        return FALSE;
    // The size comes from the current list, so a store whose list is empty cannot be reloaded this
    // way. The ids stay as they are.
    const CSize size = GetIconSize();
    if (size.cx <= 0 || size.cy <= 0)
        return FALSE;
    if (!LoadBitmapResource(size.cx, size.cy, m_nResource))
        return FALSE;
    return BuildImageSets();
}

void ReleaseIconStore(CMenuExIcons* icons)
{
    if (!icons || --icons->m_nRefCount > 0)
        return;
    auto& stores = GetMenuExHook().IconStores();
    // Unlisted before deletion, or the next colour change would call Reload on a dead store.
    stores.erase(std::remove(stores.begin(), stores.end(), icons), stores.end());
    delete icons;
}

void OnMenuExSysColorChange(DWORD now)
{
    static bool ran = false;
    static DWORD last = 0;
    // Unsigned subtraction keeps the interval right when the counter wraps: from 0xFFFFFF00 to
    // 0x100 is 512. Skipped calls leave the last time unchanged, so a steady stream still reloads
    // periodically.
    if (ran && now - last <= 2000)
        return;
    ran = true;
    last = now;
    for (CMenuExIcons* store : GetMenuExHook().IconStores())
        store->Reload();
}
