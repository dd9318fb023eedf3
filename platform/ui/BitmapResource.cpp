/*
 * Looks up a compiled-in picture by id and hands it to the caller's bitmap once it is known to
 * exist.
 */
#include "platform/ui/BitmapResource.h"

#include "platform/ui/DC.h"
#include "resources/Bitmaps.h"

namespace vx::res {

BOOL LoadBitmap(CBitmap& bitmap, UINT id)
{
    const QImage image = LoadBitmapImage(id);
    if (image.isNull())
        return FALSE;
    bitmap.SetImage(image);
    return TRUE;
}

} // namespace vx::res
