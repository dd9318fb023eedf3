/*
 * Converts between UTF-16 and narrow text by two routes: UTF-8 output is encoded here byte by
 * byte, and the other conversions use the platform's code page calls. The functions for a fixed
 * code page are thin wrappers that forward to the general pair. Text is cut at its first NUL
 * before conversion on either route.
 */
#include "core/TextConvert.h"

namespace {

QStringView UpToNul(QStringView text)
{
    qsizetype nul = text.indexOf(QChar(u'\0'));
    return nul < 0 ? text : text.left(nul);
}

QByteArrayView UpToNul(QByteArrayView text)
{
    qsizetype nul = text.indexOf('\0');
    return nul < 0 ? text : text.first(nul);
}

} // namespace

QByteArray ConvertWideToUtf8(QStringView text)
{
    text = UpToNul(text);
    QByteArray out;
    // Three bytes per unit is the upper bound, since a surrogate pair gives four bytes for two
    // units.
    out.reserve(text.size() * 3);
    for (qsizetype k = 0; k < text.size(); ++k) {
        char32_t cp = text[k].unicode();
        // A pair is joined before encoding: D83D DE00 becomes U+1F600, written as F0 9F 98 80.
        if (QChar::isHighSurrogate(cp) && k + 1 < text.size() && text[k + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text[k].unicode(), text[k + 1].unicode());
            ++k;
        } else if (QChar::isSurrogate(cp)) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

QByteArray ConvertWideToUtf8Cut(QStringView text, qsizetype maxBytes)
{
    QByteArray bytes = ConvertWideToUtf8(text);
    if (bytes.size() <= maxBytes)
        return bytes;
    // Back to the start of the character that would be split.
    qsizetype cut = maxBytes < 0 ? 0 : maxBytes;
    // bytes[cut] is the first byte to be dropped, so a continuation byte there means a split
    // character. With 61 C3 A9 and a limit of 2, cut moves from 2 to 1 and only 61 stays.
    while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80)
        --cut;
    bytes.truncate(cut);
    return bytes;
}

QString ConvertUtf8ToWide(QByteArrayView text)
{
    return CodePageToWide(text, vx::CodePage::Utf8);
}

QByteArray WideToCodePage(QStringView text, vx::CodePage cp)
{
    // Taking the encoder above makes an unpaired surrogate U+FFFD here instead of '?'.
    if (cp == vx::CodePage::Utf8)
        return ConvertWideToUtf8(text);
    return vx::ToCodePage(UpToNul(text), cp, nullptr, '?');
}

QString CodePageToWide(QByteArrayView text, vx::CodePage cp)
{
    text = UpToNul(text);
    return vx::FromCodePage(text.data(), text.size(), cp);
}

QByteArray WideToAnsi(QStringView text)
{
    return WideToCodePage(text, vx::CodePage::Windows1252);
}

QString AnsiToWide(QByteArrayView text)
{
    return CodePageToWide(text, vx::CodePage::Windows1252);
}

QString Latin1ToWide(QByteArrayView text)
{
    return CodePageToWide(text, vx::CodePage::Latin1);
}

QByteArray WideToWindows1252(QStringView text)
{
    return WideToAnsi(text);
}
