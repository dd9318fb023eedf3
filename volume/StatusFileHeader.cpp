/*
 * Builds and recognises the fixed-size title block of a status file, and hands whole-file writes
 * to the platform's replace routine.
 */
#include "volume/StatusFileHeader.h"

#include "platform/Format.h"

#include "platform/ReplaceFile.h"

QByteArray StatusFileHeader::Make(QByteArrayView title)
{
    const std::string text = vx::FormatA("%-*s", kSize, title.toByteArray().constData());
    QByteArray header(text.data(), static_cast<qsizetype>(text.size()));
    // The format width only pads; a longer title comes out whole and is cut here.
    header.resize(kSize);
    return header;
}

int StatusFileHeader::Find(QByteArrayView header, QByteArrayView title, int count)
{
    // At most 60 characters, so the comparison at byte 4 still ends within the header.
    if (header.size() < kSize || count < 0 || count > title.size() || count > kSize - 4)
        return -1;
    const QByteArrayView expected = title.first(count);
    for (int offset : {0, 4}) {
        if (header.sliced(offset, count) == expected)
            return offset;
    }
    return -1;
}

bool SaveStatusFile(const QString& path, QByteArrayView bytes)
{
    return vx::ReplaceFileContents(path, bytes);
}
