/*
 * Scans the compiled-in table for the id and decodes that entry's Base64 PNG; the first match
 * decides, so a picture that fails to decode gives a null image.
 */
#include "resources/Bitmaps.h"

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

} // namespace vx::res
