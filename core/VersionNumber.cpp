#include "core/VersionNumber.h"

namespace {

constexpr DWORD kMaxPart = 0xFFFFFFFFu;

bool IsDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

bool IsBlank(QChar c)
{
    switch (c.unicode()) {
    case u' ':
    case u'\t':
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
        return true;
    default:
        return false;
    }
}

qsizetype SkipBlanks(QStringView text, qsizetype pos)
{
    while (pos < text.size() && IsBlank(text[pos]))
        ++pos;
    return pos;
}

bool DigitAt(QStringView text, qsizetype pos)
{
    return pos < text.size() && IsDigit(text[pos]);
}

bool CharAt(QStringView text, qsizetype pos, char16_t c)
{
    return pos < text.size() && text[pos] == c;
}

// Reads the run of digits at `pos` as a decimal number, saturating at 0xFFFFFFFF; moves `pos` past it.
DWORD ReadNumber(QStringView text, qsizetype& pos)
{
    unsigned long long value = 0;
    while (pos < text.size() && IsDigit(text[pos])) {
        value = value * 10 + (text[pos].unicode() - u'0');
        if (value > kMaxPart)
            value = kMaxPart + 1ull;  // stays above the limit without overflowing
        ++pos;
    }
    return value > kMaxPart ? kMaxPart : static_cast<DWORD>(value);
}

// The version reader; `numbers` receives how many parts were present.
int ReadVersion(DWORD fill, CVersionNumber& out, QStringView text, int* numbers)
{
    DWORD* parts[4] = {&out.m_dwMajor, &out.m_dwMinor, &out.m_dwThird, &out.m_dwFourth};
    for (DWORD* part : parts)
        *part = fill;
    *numbers = 0;
    qsizetype pos = SkipBlanks(text, 0);
    // A number, then for each further part a point and a number; a point without a number stays consumed.
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (!CharAt(text, pos, u'.'))
                break;
            ++pos;
        }
        if (!DigitAt(text, pos))
            break;
        *parts[i] = ReadNumber(text, pos);
        ++*numbers;
    }
    return static_cast<int>(pos);
}

} // namespace

int ParseVersionNumber(DWORD fill, CVersionNumber& out, QStringView text)
{
    int numbers = 0;
    return ReadVersion(fill, out, text, &numbers);
}

int ParseVersionRange(CVersionRange& out, QStringView text)
{
    // Start: blanks, then the low version read twice (missing parts 0 for the low end, all ones for the high end).
    qsizetype pos = SkipBlanks(text, 0);
    if (!DigitAt(text, pos))
        return 0;
    const QStringView first = text.mid(pos);
    ParseVersionNumber(0, out.m_Low, first);
    pos += ParseVersionNumber(kMaxPart, out.m_High, first);
    const int end = static_cast<int>(pos);
    // After the low version: blanks, then a minus sign and blanks lead to the high version.
    pos = SkipBlanks(text, pos);
    if (!CharAt(text, pos, u'-'))
        return end;
    pos = SkipBlanks(text, pos + 1);
    if (!DigitAt(text, pos))
        return end;
    pos += ParseVersionNumber(kMaxPart, out.m_High, text.mid(pos));
    return static_cast<int>(pos);
}

int ParseVersionRangeList(CVersionRangeList& list, QStringView text)
{
    qsizetype pos = 0;
    int end = 0;
    for (;;) {
        // Expecting a range after blanks.
        pos = SkipBlanks(text, pos);
        if (!DigitAt(text, pos))
            return end;
        CVersionRange range;
        pos += ParseVersionRange(range, text.mid(pos));
        list.m_Ranges.push_back(range);
        end = static_cast<int>(pos);
        // After a range: blanks, then a comma leads to the next range.
        pos = SkipBlanks(text, pos);
        if (!CharAt(text, pos, u','))
            return end;
        ++pos;
    }
}

BOOL CVersionNumber::Parse(QStringView text)
{
    CVersionNumber read;
    int numbers = 0;
    const int used = ReadVersion(0, read, text, &numbers);
    if (text.isEmpty() || numbers == 0 || used != text.size())
        return FALSE;
    *this = read;
    return TRUE;
}

BOOL CVersionRange::Parse(QStringView text)
{
    CVersionRange read;
    if (text.isEmpty() || ParseVersionRange(read, text) != text.size())
        return FALSE;
    *this = read;
    return TRUE;
}

BOOL CVersionRange::Contains(const CVersionNumber& version) const
{
    return (m_Low <= version && version <= m_High) ? TRUE : FALSE;
}

BOOL CVersionRangeList::Parse(QStringView text)
{
    const int used = ParseVersionRangeList(*this, text);
    return (!text.isEmpty() && used == text.size()) ? TRUE : FALSE;
}

BOOL CVersionRangeList::Contains(const CVersionNumber& version) const
{
    for (const CVersionRange& range : m_Ranges) {
        if (range.Contains(version))
            return TRUE;
    }
    return FALSE;
}
