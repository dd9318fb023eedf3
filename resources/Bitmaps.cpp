#include "resources/Bitmaps.h"

#include "platform/ui/DC.h"
#include "resources/BitmapData.h"

#include <QByteArray>

namespace vx::res {

QImage LoadBitmapImage(UINT id)
{
    for (const BitmapEntry& entry : kBitmaps) {
        if (entry.id != id)
            continue;
        const QByteArray png = QByteArray::fromBase64(QByteArray(entry.base64Png));
        QImage image;
        if (png.isEmpty() || !image.loadFromData(png, "PNG"))
            return QImage();
        return image.convertToFormat(QImage::Format_RGB32);
    }
    return QImage();
}

BOOL LoadBitmap(CBitmap& bitmap, UINT id)
{
    const QImage image = LoadBitmapImage(id);
    if (image.isNull())
        return FALSE;
    bitmap.SetImage(image);
    return TRUE;
}

} // namespace vx::res
