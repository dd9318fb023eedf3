/*
 * Turns dates, times and numbers into texts and back, leaving locale rules to the vx platform
 * functions and keeping here the style codes, the edge cases and the failure values. Dates and
 * times, whether from a COleDateTime or from a scanned DICOM text, end in FormatDateFromParts and
 * FormatTimeFromParts, where style 0 yields an empty text. Parsing goes through one helper that
 * marks a failed result as invalid. The number parsers differ in what they give for a text without
 * a number, 0 or dInfinity, so a caller has to pick the one whose failure value it can handle. The
 * functions keep no state of their own between calls.
 */
#include "core/DateNumberText.h"

#include "platform/LocaleFormat.h"

#include <cstdio>
#include <cstring>
#include <cmath>

namespace {

// Style 0 would also become a long date here, so FormatDateFromParts has to filter it out first.
DWORD DateFlags(int style) { return style == 1 ? DATE_SHORTDATE : DATE_LONGDATE; }

// The low four bits and the 0x10 bit are independent: style 0x12 gives both flags, a 24-hour time
// without seconds.
DWORD TimeFlags(int style)
{
    DWORD flags = 0;
    if ((style & 0x0F) == 2)
        flags |= TIME_NOSECONDS;
    if (style & 0x10)
        flags |= TIME_FORCE24HOURFORMAT;
    return flags;
}

// One "%Nd" conversion of scanf: white space skipped, then at most `width` characters of sign and digits.
bool ScanInt(const QString& text, qsizetype& pos, int width, int& value)
{
    // White space skipped here stays skipped even when the scan then fails, as the position is
    // only set back to `start`.
    while (pos < text.size() && text[pos].isSpace())
        ++pos;
    qsizetype start = pos;
    // The sign counts towards the width: "-123" with width 3 reads as -12. Width 0 means no limit.
    qsizetype limit = width > 0 ? start + width : text.size();
    bool neg = false;
    if (pos < text.size() && pos < limit && (text[pos] == u'+' || text[pos] == u'-')) {
        neg = text[pos] == u'-';
        ++pos;
    }
    long long v = 0;
    qsizetype digits = 0;
    while (pos < text.size() && pos < limit && text[pos] >= u'0' && text[pos] <= u'9') {
        v = v * 10 + (text[pos].unicode() - u'0');
        // Holding the value at 1000000000 keeps a long run of digits from overflowing, both here
        // and in the cast to int.
        if (v > 1000000000)
            v = 1000000000;
        ++pos;
        ++digits;
    }
    // Without a digit, a sign already passed is given back and `value` keeps what the caller put
    // in it; the DICOM readers rely on that for their zero defaults.
    if (digits == 0) {
        pos = start;
        return false;
    }
    value = static_cast<int>(neg ? -v : v);
    return true;
}

// Moves on only when the character matches and, unlike ScanInt, does not skip white space before
// it.
bool ScanLiteral(const QString& text, qsizetype& pos, QChar c)
{
    if (pos < text.size() && text[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

} // namespace

QString FormatDateText(const COleDateTime& dt, int dateStyle, BOOL invariant)
{
    if (dt.GetStatus() == COleDateTime::null)
        return QString();
    QString out;
    FormatDateFromParts(invariant, dateStyle, out, dt.GetYear(), dt.GetMonth(), dt.GetDay());
    return out;
}

QString FormatTimeText(const COleDateTime& dt, int timeStyle, BOOL invariant)
{
    if (dt.GetStatus() == COleDateTime::null)
        return QString();
    QString out;
    FormatTimeFromParts(invariant, timeStyle, out, dt.GetHour(), dt.GetMinute(), dt.GetSecond());
    return out;
}

// Joins the parts with a space only when both exist, so style 0 for one of them gives the other
// alone, with no stray space.
QString FormatDateTimeText(const COleDateTime& dt, int dateStyle, int timeStyle, BOOL invariant)
{
    QString d = FormatDateText(dt, dateStyle, invariant);
    QString t = FormatTimeText(dt, timeStyle, invariant);
    if (d.isEmpty())
        return t;
    if (t.isEmpty())
        return d;
    return d + u' ' + t;
}

void FormatDateFromParts(BOOL invariant, int dateStyle, QString& out, int year, int month, int day)
{
    out.clear();
    if (dateStyle == 0)
        return;
    out = vx::FormatDateParts(invariant != FALSE, DateFlags(dateStyle), year, month, day);
}

void FormatTimeFromParts(BOOL invariant, int timeStyle, QString& out, int hour, int minute, int second)
{
    out.clear();
    if (timeStyle == 0)
        return;
    out = vx::FormatTimeParts(invariant != FALSE, TimeFlags(timeStyle), hour, minute, second);
}

QString FormatDicomDate(const COleDateTime& dt)
{
    return vx::Format(u"%04d%02d%02d", dt.GetYear(), dt.GetMonth(), dt.GetDay());
}

QString FormatDicomTime(const COleDateTime& dt)
{
    return vx::Format(u"%02d%02d%02d", dt.GetHour(), dt.GetMinute(), dt.GetSecond());
}

QString DicomDateToText(const QString& da, int dateStyle, BOOL invariant)
{
    if (da.isEmpty())
        return QString();
    int y = 0, m = 0, d = 0;
    qsizetype pos = 0;
    // Fixed widths split a text without separators: "20240307" gives 2024, 3 and 7. The first
    // failed part ends the chain, so "2024" leaves month and day at 0, and those zeros go on to
    // the formatter.
    if (ScanInt(da, pos, 4, y) && ScanInt(da, pos, 2, m))
        ScanInt(da, pos, 2, d);
    QString out;
    FormatDateFromParts(invariant, dateStyle, out, y, m, d);
    return out;
}

QString DicomTimeToText(const QString& tm, int timeStyle, BOOL invariant)
{
    if (tm.isEmpty())
        return QString();
    int h = 0, m = 0, s = 0;
    qsizetype pos = 0;
    // A colon selects free-width parts, so "9:05:30" gives 9, 5 and 30. Otherwise two digits are
    // taken at a time: "143015.25" gives 14, 30 and 15, and the fraction stays unread.
    if (tm.contains(u':')) {
        if (ScanInt(tm, pos, 0, h) && ScanLiteral(tm, pos, u':') && ScanInt(tm, pos, 0, m) && ScanLiteral(tm, pos, u':'))
            ScanInt(tm, pos, 0, s);
    } else {
        if (ScanInt(tm, pos, 2, h) && ScanInt(tm, pos, 2, m))
            ScanInt(tm, pos, 2, s);
    }
    QString out;
    FormatTimeFromParts(invariant, timeStyle, out, h, m, s);
    return out;
}

// The date leads: without a time it is returned alone, but a time without a date gives an empty
// text, unlike FormatDateTimeText.
QString DicomDateTimeToText(const QString& da, const QString& tm, int dateStyle, int timeStyle, BOOL invariant)
{
    QString d = DicomDateToText(da, dateStyle, invariant);
    QString t = DicomTimeToText(tm, timeStyle, invariant);
    if (!d.isEmpty() && !t.isEmpty())
        return d + u' ' + t;
    return d;
}

namespace {
void Parse(COleDateTime& out, const QString& text, BOOL invariant, bool wantDate, bool wantTime)
{
    // Left unset on purpose of use: they are read only after the parser has reported success.
    int y, mo, d, h, mi, s;
    if (vx::ParseLocaleDateTime(text, invariant != FALSE, wantDate, wantTime, y, mo, d, h, mi, s)) {
        out.SetDateTime(y, mo, d, h, mi, s);
    } else {
        // A failed parse leaves a zero value with the status invalid, so callers must look at the
        // status, not at the value.
        out.m_dt = 0.0;
        out.SetStatus(COleDateTime::invalid);
    }
}
} // namespace

void ParseDateText(COleDateTime& out, const QString& text, BOOL invariant) { Parse(out, text, invariant, true, false); }
void ParseTimeText(COleDateTime& out, const QString& text, BOOL invariant) { Parse(out, text, invariant, false, true); }
void ParseDateTimeText(COleDateTime& out, const QString& text, BOOL invariant) { Parse(out, text, invariant, true, true); }
void ParseDateAndTimeText(COleDateTime& out, const QString& dateText, const QString& timeText, BOOL invariant)
{
    Parse(out, dateText + u' ' + timeText, invariant, true, true);
}

QString GetDateFormatPattern(int dateStyle, BOOL invariant)
{
    // Style 0 gives the long pattern here, whereas FormatDateFromParts gives an empty text for it.
    return vx::DatePattern(invariant != FALSE, dateStyle != 1);
}

QString GetTimeFormatPattern(int timeStyle, BOOL invariant)
{
    QString p = vx::TimePattern(invariant != FALSE);
    // Reads the style bits as TimeFlags does, so that the pattern follows the same choice of
    // seconds and 24-hour clock as the formatted time.
    if ((timeStyle & 0x0F) == 2)
        p = vx::DropSeconds(p, vx::TimeSeparator(invariant != FALSE));
    if (timeStyle & 0x10)
        p.replace(u'h', u'H');
    return p;
}

void FormatDouble(QString& out, double value, const QString& format, BOOL cLocale)
{
    out.clear();
    if (!std::isfinite(value))
        return;
    out = cLocale ? vx::FormatV(format, {value}) : vx::FormatVCurrentLocale(format, {value});
    // Longer results are cut, not refused: 1e200 through "%f" needs 208 characters, of which the
    // first 127 remain.
    if (out.size() > 127)
        out.truncate(127);
}

void FormatDoubleC(QString& out, double value, const QString& format) { FormatDouble(out, value, format, TRUE); }

void FormatDoubleA(std::string& out, double value, const char* format, BOOL cLocale)
{
    out.clear();
    if (!std::isfinite(value) || !format)
        return;
    out = cLocale ? vx::FormatAV(format, {value}) : vx::FormatAVCurrentLocale(format, {value});
    if (out.size() > 127)
        out.resize(127);
}

// Six decimals: 0.1 gives "0.100000", and an infinite or NaN value gives an empty text.
std::string FormatDoubleDefaultA(double value)
{
    std::string out;
    FormatDoubleA(out, value, "%f", TRUE);
    return out;
}

double ParseDoubleA(const char* text, BOOL cLocale)
{
    std::size_t used = 0;
    double v = cLocale ? vx::StrToDoubleC(text, &used) : vx::StrToDoubleCurrentLocale(text, &used);
    // The count of characters used tells a real 0 from a text without a number. Text left over
    // after the number is not checked.
    return used == 0 ? dInfinity : v;
}

double ParseDoubleC(const QString& text)
{
    std::size_t used = 0;
    double v = vx::WcsToDoubleC(text, &used);
    // 0 stands both for the text "0" and for no number; ParseDoubleWC keeps the two apart.
    return used == 0 ? 0.0 : v;
}

double ParseDoubleWC(const QString& text)
{
    std::size_t used = 0;
    double v = vx::WcsToDoubleC(text, &used);
    return used == 0 ? dInfinity : v;
}

double ParseDoubleNarrowC(const char* text)
{
    return ParseDoubleA(text, TRUE);
}

double ParseDoubleCA(const char* text)
{
    std::size_t used = 0;
    double v = vx::StrToDoubleC(text, &used);
    return used == 0 ? 0.0 : v;
}

int SPrintfCV(char* buffer, std::size_t size, const char* format, vx::FmtArgs args)
{
    if (!buffer || size == 0)
        return -1;
    if (!format) {
        buffer[0] = 0;
        return -1;
    }
    std::string s = vx::FormatAV(format, args);
    // The whole text is built before the buffer is touched, so the buffer never holds a cut text.
    // A size of 8 takes 7 characters and the terminator; the returned length leaves the terminator
    // out.
    if (s.size() + 1 > size) {
        buffer[0] = 0;
        return -1;
    }
    std::memcpy(buffer, s.data(), s.size());
    buffer[s.size()] = 0;
    return static_cast<int>(s.size());
}

int VSWPrintfC(char16_t* buffer, std::size_t size, const char16_t* format, vx::FmtArgs args)
{
    if (!buffer || size == 0)
        return -1;
    if (!format) {
        buffer[0] = 0;
        return -1;
    }
    QString s = vx::FormatV(QStringView(format), args);
    // `size` counts char16_t units, not bytes, which is why only the copy below multiplies by the
    // unit size.
    if (static_cast<std::size_t>(s.size()) + 1 > size) {
        buffer[0] = 0;
        return -1;
    }
    std::memcpy(buffer, s.utf16(), static_cast<std::size_t>(s.size()) * sizeof(char16_t));
    buffer[s.size()] = 0;
    return static_cast<int>(s.size());
}

int FPrintfCV(std::FILE* file, const char* format, vx::FmtArgs args)
{
    if (!file || !format)
        return -1;
    std::string s = vx::FormatAV(format, args);
    return std::fwrite(s.data(), 1, s.size(), file) == s.size() ? static_cast<int>(s.size()) : -1;
}

int FWPrintfCV(std::FILE* file, const char16_t* format, vx::FmtArgs args)
{
    if (!file || !format)
        return -1;
    QString s = vx::FormatV(QStringView(format), args);
    const std::size_t bytes = static_cast<std::size_t>(s.size()) * sizeof(char16_t);
    // Writes the UTF-16 units in memory order, without a byte order mark or terminator. The result
    // counts units, not bytes: "AB" writes 4 bytes and returns 2.
    return std::fwrite(s.utf16(), 1, bytes, file) == bytes ? static_cast<int>(s.size()) : -1;
}

void PadAnsiString(std::string* text, int length)
{
    if (!text || length <= 0)
        return;
    // The added NULs count in size(): "AB" padded to 4 has size 4, though a C string reader stops
    // after 2.
    if (text->size() < static_cast<std::size_t>(length))
        text->resize(static_cast<std::size_t>(length), '\0');
}

QString GetUserUILanguageIso639() { return vx::UiLanguageIso639(); }
// The system variants ask the same platform functions as the user variants, so both give the same
// answer.
QString GetSystemUILanguageIso639() { return vx::UiLanguageIso639(); }
QString GetUserUICountryIso3166() { return vx::UiCountryIso3166(); }
QString GetSystemUICountryIso3166() { return vx::UiCountryIso3166(); }
// Language and country joined by a hyphen, as in "en-US".
QString GetUserUILanguageTag() { return GetUserUILanguageIso639() + u'-' + GetUserUICountryIso3166(); }
QString GetSystemUILanguageTag() { return GetSystemUILanguageIso639() + u'-' + GetSystemUICountryIso3166(); }
QString GetUserUILanguageAbbrev() { return vx::UiLanguageAbbrev(false); }
QString GetUserUIPrimaryLanguageAbbrev() { return vx::UiLanguageAbbrev(true); }
QString GetSystemUILanguageAbbrev() { return vx::UiLanguageAbbrev(false); }
QString GetSystemUIPrimaryLanguageAbbrev() { return vx::UiLanguageAbbrev(true); }
QString GetUserUILanguageName() { return vx::UiLanguageName(); }
QString GetSystemUILanguageName() { return vx::UiLanguageName(); }
