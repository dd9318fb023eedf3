#include "platform/VersionInfo.h"

#include "platform/Format.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <cstring>

#ifndef VEXA_VERSION_TEXT
#define VEXA_VERSION_TEXT "1.0.0.0"
#endif

namespace {

// The block as it sits in the executable: a marker that no other data holds, the fields, and an end mark. Kept in
// the binary even though nothing refers to it by address.
#define VEXA_BLOCK_BEGIN "@@VEXA-VERSION-BLOCK@@"
#define VEXA_BLOCK_END "@@END-VERSION-BLOCK@@"
[[gnu::used]] const char kVersionBlock[] =
    VEXA_BLOCK_BEGIN "CompanyName=Corvane;ProductName=VexaLumora;FileDescription=VexaLumora CT viewer;"
                     "ProductVersion=" VEXA_VERSION_TEXT ";FileVersion=" VEXA_VERSION_TEXT ";" VEXA_BLOCK_END;

bool ParseFour(const QString& text, std::array<std::uint16_t, 4>& out)
{
    QStringList parts = text.split(QRegularExpression(QStringLiteral("[.,]")));
    if (parts.size() != 4)
        return false;
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        uint v = parts[i].trimmed().toUInt(&ok);
        if (!ok || v > 0xFFFF)
            return false;
        out[static_cast<size_t>(i)] = static_cast<std::uint16_t>(v);
    }
    return true;
}

} // namespace

namespace vx {

VersionBlock ParseVersionBlockText(const QString& text)
{
    VersionBlock b;
    bool haveProduct = false;
    for (const QString& field : text.split(u';', Qt::SkipEmptyParts)) {
        qsizetype eq = field.indexOf(u'=');
        if (eq <= 0)
            continue;
        QString key = field.left(eq).trimmed();
        QString value = field.mid(eq + 1).trimmed();
        if (key == u"CompanyName")
            b.companyName = value;
        else if (key == u"ProductName")
            b.productName = value;
        else if (key == u"FileDescription")
            b.fileDescription = value;
        else if (key == u"ProductVersion")
            haveProduct = ParseFour(value, b.productVersion);
        else if (key == u"FileVersion")
            ParseFour(value, b.fileVersion);
    }
    b.valid = haveProduct;
    return b;
}

const VersionBlock& OwnVersionBlock()
{
    static const VersionBlock block = [] {
        const char* begin = kVersionBlock + std::strlen(VEXA_BLOCK_BEGIN);
        const char* end = std::strstr(kVersionBlock, VEXA_BLOCK_END);
        return ParseVersionBlockText(QString::fromLatin1(begin, end ? end - begin : 0));
    }();
    return block;
}

namespace {

// The marks are put together at run time so that the only complete copies in a binary are those of its block.
QByteArray BeginMark() { return QByteArray("@@VEXA-VERSION") + QByteArray("-BLOCK@@"); }
QByteArray EndMark() { return QByteArray("@@END-VERSION") + QByteArray("-BLOCK@@"); }
// A block is never longer than this; pieces of a file are read overlapping by it.
constexpr qint64 kBlockOverlap = 4096;

// The first valid block in `data`.
bool FindVersionBlock(const QByteArray& data, VersionBlock& found)
{
    const QByteArray beginMark = BeginMark();
    const QByteArray endMark = EndMark();
    for (qsizetype b = data.indexOf(beginMark); b >= 0; b = data.indexOf(beginMark, b + 1)) {
        qsizetype e = data.indexOf(endMark, b + beginMark.size());
        if (e < 0)
            break;
        if (e - b < kBlockOverlap) {
            VersionBlock block =
                ParseVersionBlockText(QString::fromLatin1(data.mid(b + beginMark.size(), e - b - beginMark.size())));
            if (block.valid) {
                found = block;
                return true;
            }
        }
    }
    return false;
}

} // namespace

VersionBlock ReadVersionBlockOfFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return VersionBlock{};
    // Executables are read in pieces that overlap by the block's largest size, so a block across a boundary is found.
    const qint64 chunk = 4 << 20;
    QByteArray carry;
    VersionBlock block;
    while (!f.atEnd()) {
        QByteArray data = carry + f.read(chunk);
        if (FindVersionBlock(data, block))
            return block;
        carry = data.right(kBlockOverlap);
    }
    return VersionBlock{};
}

VersionBlock ReadVersionBlockOfData(const QByteArray& data)
{
    VersionBlock block;
    return FindVersionBlock(data, block) ? block : VersionBlock{};
}

QString VersionText(const std::array<std::uint16_t, 4>& v)
{
    return Format(u"%d,%d,%d,%d", v[0], v[1], v[2], v[3]);
}

} // namespace vx
