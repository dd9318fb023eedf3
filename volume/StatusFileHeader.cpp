#include "volume/StatusFileHeader.h"

#include "platform/Format.h"

QByteArray StatusFileHeader::Make(QByteArrayView title)
{
    const std::string text = vx::FormatA("%-*s", kSize, title.toByteArray().constData());
    QByteArray header(text.data(), static_cast<qsizetype>(text.size()));
    header.resize(kSize);
    return header;
}

bool StatusFileHeader::Matches(QByteArrayView header, QByteArrayView title, int count)
{
    if (header.size() < kSize || count < 0 || count > title.size() || count > kSize - 4)
        return false;
    const QByteArrayView expected = title.first(count);
    return header.sliced(0, count) == expected || header.sliced(4, count) == expected;
}
