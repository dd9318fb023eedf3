/*
 * Converts between UTF-16 text and bytes in four encodings, and checks whether bytes are
 * well-formed UTF-8. UTF-8, and Latin-1 when reading, go through Qt; the other directions work one
 * unit at a time. Both Windows-1252 directions share one table for the bytes 0x80 to 0x9F, so they
 * have to stay each other's inverse: a byte read to text and written again gives the same byte.
 */
#include "platform/CodePage.h"

namespace vx {
namespace {

// Windows-1252 bytes 0x80..0x9F; 0 marks the five bytes the code page leaves undefined.
const char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

// Gives the byte for one UTF-16 unit, or -1 when there is none. Outside 0x80..0x9F the code page
// equals Latin-1, so those units are their own byte; the rest are searched in the table. U+20AC is
// entry 0 and gives 0x80, U+201C is entry 19 and gives 0x93. U+0080 gives -1, because byte 0x80 is
// taken by U+20AC.
int Cp1252FromUnicode(char16_t u)
{
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return u;
    for (int k = 0; k < 32; ++k)
        if (kCp1252High[k] == u && u != 0)
            return 0x80 + k;
    // The undefined bytes round-trip through their C1 controls.
    if (u >= 0x80 && u <= 0x9F && kCp1252High[u - 0x80] == 0)
        return u;
    return -1;
}

} // namespace

// Walks the bytes one sequence at a time: the lead byte tells how many continuation bytes follow,
// and the code point is assembled to test its range. Empty input is valid.
bool IsValidUtf8(const char* bytes, qsizetype size)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
    qsizetype i = 0;
    while (i < size) {
        unsigned char c = p[i];
        int extra;
        char32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            // A continuation byte without a lead (0x80..0xBF), or a byte from 0xF8 up, cannot
            // start a sequence.
            return false;
        }
        // The last byte of the sequence has index i + extra, so a sequence cut off by the end of
        // the input fails before it is read.
        if (i + extra >= size)
            return false;
        for (int k = 1; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Well-formed bit patterns can still be forbidden: C0 80 is an overlong form of 0, ED A0
        // 80 is the surrogate U+D800, and F4 90 80 80 is 0x110000, past the last code point.
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

QByteArray ToCodePage(QStringView text, CodePage cp, bool* lossless, char replacement)
{
    bool ok = true;
    QByteArray out;
    switch (cp) {
    case CodePage::Utf8: {
        // Lone surrogates cannot be represented.
        for (qsizetype k = 0; k < text.size(); ++k) {
            // This loop only decides `lossless`; the bytes themselves come from toUtf8 below. A
            // proper surrogate pair is skipped as a whole.
            QChar c = text[k];
            if (c.isHighSurrogate() && k + 1 < text.size() && text[k + 1].isLowSurrogate()) {
                ++k;
                continue;
            }
            if (c.isSurrogate())
                ok = false;
        }
        out = text.toUtf8();
        break;
    }
    case CodePage::Ascii:
    case CodePage::Latin1:
    case CodePage::Windows1252: {
        out.reserve(text.size());
        for (qsizetype k = 0; k < text.size(); ++k) {
            char16_t u = text[k].unicode();
            // -1 means not representable; 0 cannot serve for that, because NUL is a valid byte in
            // these code pages.
            int b = -1;
            if (cp == CodePage::Ascii)
                b = u < 0x80 ? u : -1;
            else if (cp == CodePage::Latin1)
                b = u < 0x100 ? u : -1;
            else
                b = Cp1252FromUnicode(u);
            if (b < 0) {
                ok = false;
                out += replacement;
                // A surrogate pair is one character: one replacement.
                if (QChar(u).isHighSurrogate() && k + 1 < text.size() && text[k + 1].isLowSurrogate())
                    ++k;
            } else {
                out += static_cast<char>(b);
            }
        }
        break;
    }
    }
    // Empty text counts as lossless.
    if (lossless)
        *lossless = ok;
    return out;
}

QString FromCodePage(const char* bytes, qsizetype size, CodePage cp)
{
    if (!bytes || size <= 0)
        return QString();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
    QString out;
    switch (cp) {
    case CodePage::Utf8:
        return QString::fromUtf8(bytes, size);
    case CodePage::Latin1:
        return QString::fromLatin1(bytes, size);
    case CodePage::Ascii:
        out.reserve(size);
        for (qsizetype k = 0; k < size; ++k)
            out += p[k] < 0x80 ? QChar(p[k]) : QChar(0xFFFD);
        return out;
    case CodePage::Windows1252:
        out.reserve(size);
        for (qsizetype k = 0; k < size; ++k) {
            unsigned char b = p[k];
            // A table entry of 0 passes the byte through as the control of the same number, 0x81
            // as U+0081, which Cp1252FromUnicode turns back into 0x81.
            if (b >= 0x80 && b <= 0x9F)
                out += QChar(kCp1252High[b - 0x80] ? kCp1252High[b - 0x80] : b);
            else
                out += QChar(b);
        }
        return out;
    }
    return out;
}

QString FromCodePage(const QByteArray& bytes, CodePage cp)
{
    // The size is passed along, so NUL bytes inside the array are converted and do not end the
    // text.
    return FromCodePage(bytes.constData(), bytes.size(), cp);
}

} // namespace vx
