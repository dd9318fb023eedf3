/*
 * Formats text with printf-style and numbered patterns and reads numbers under a chosen locale.
 * Engine walks a printf format once, lets ReadConversion parse what follows each '%' and hands the
 * next argument to a Write function; numbers are rendered by snprintf, texts and characters are
 * padded here. The same templates serve UTF-16 and byte output, with WideOut and NarrowOut
 * supplying how text is appended and in which unit its length counts. FormatMessageV picks its
 * arguments by number and renders each through FormatV. Functions named CurrentLocale follow the
 * active locale, while their counterparts use the fixed "C" locale.
 */
#include "platform/Format.h"

#include <algorithm>
#include <clocale>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <vector>

namespace vx {
namespace {

// The largest field width or precision a conversion gets, written or taken from the arguments.
constexpr int kMaxFieldWidth = 100000;

// Created on first use, which C++ guards against concurrent callers, and then kept for the life of
// the process.
locale_t CLocale()
{
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// Runs snprintf on one conversion with the chosen numeric conventions.
template <class... T>
std::string SnprintfOne(bool cLocale, const char* spec, T... values)
{
    // uselocale switches only the calling thread, so other threads keep their conventions. The old
    // locale has to be put back before returning, or the caller's later number formatting would
    // change.
    locale_t old = static_cast<locale_t>(nullptr);
    if (cLocale)
        old = uselocale(CLocale());
    char buf[512];
    int n = std::snprintf(buf, sizeof buf, spec, values...);
    std::string out;
    // snprintf returns the length it needs without the terminator. Up to 511 characters fit the
    // stack buffer; from 512 on, the conversion runs again into a buffer of n + 1 bytes. A
    // negative result leaves the text empty.
    if (n >= 0 && static_cast<size_t>(n) < sizeof buf) {
        out.assign(buf, static_cast<size_t>(n));
    } else if (n >= 0) {
        std::vector<char> big(static_cast<size_t>(n) + 1);
        std::snprintf(big.data(), big.size(), spec, values...);
        out.assign(big.data(), static_cast<size_t>(n));
    }
    if (cLocale)
        uselocale(old);
    return out;
}

// Collects UTF-16. Narrow texts are read as UTF-8 and lengths count UTF-16 units, so a two-byte
// "é" takes one place of a field's width.
struct WideOut {
    QString s;
    void ascii(const std::string& a) { s += QString::fromLatin1(a.data(), static_cast<qsizetype>(a.size())); }
    void unit(char32_t c)
    {
        if (c > 0xFFFF) {
            char32_t v = c;
            s += QString::fromUcs4(&v, 1);
        } else {
            s += QChar(static_cast<char16_t>(c));
        }
    }
    void wide(QStringView w) { s += w; }
    void narrow(std::string_view n) { s += QString::fromUtf8(n.data(), static_cast<qsizetype>(n.size())); }
    static qsizetype lenW(QStringView w) { return w.size(); }
    static qsizetype lenN(std::string_view n)
    {
        return QString::fromUtf8(n.data(), static_cast<qsizetype>(n.size())).size();
    }
};

// Collects bytes. Wide texts are written as UTF-8 and lengths count bytes, so the same "é" takes
// two places of a field's width.
struct NarrowOut {
    std::string s;
    void ascii(const std::string& a) { s += a; }
    void unit(char32_t c)
    {
        if (c < 0x100 && c < 0x80) {
            s += static_cast<char>(c);
        } else {
            char32_t v = c;
            s += QString::fromUcs4(&v, 1).toUtf8().toStdString();
        }
    }
    void wide(QStringView w) { s += w.toUtf8().toStdString(); }
    void narrow(std::string_view n) { s.append(n.data(), n.size()); }
    static qsizetype lenW(QStringView w) { return w.toUtf8().size(); }
    static qsizetype lenN(std::string_view n) { return static_cast<qsizetype>(n.size()); }
};

enum class Len { None, hh, h, l, ll, L, I64, I32, I, w };

template <class Ch>
char32_t At(const Ch* f, size_t i)
{
    // Going through the unsigned type keeps a byte such as 0xE9 at 0xE9; a signed char would be
    // extended to a huge value.
    return static_cast<char32_t>(static_cast<std::make_unsigned_t<Ch>>(f[i]));
}

// The cursor over the arguments: each conversion takes the next one (none when they have run out).
struct ArgCursor {
    const FmtArg* a;
    const FmtArg* end;
    const FmtArg* Next() { return a < end ? a++ : nullptr; }
};

// An integer argument for '*' widths and precisions, bounded as a written one is: a hostile value must not make the
// text grow without limit.
int StarValue(const FmtArg* v)
{
    // A missing argument counts as 0. Unsigned values are bounded as unsigned, so a very large one
    // becomes the maximum and does not turn negative.
    if (!v)
        return 0;
    if (v->kind == FmtArg::Kind::UInt)
        return static_cast<int>(std::min<unsigned long long>(v->u, kMaxFieldWidth));
    return static_cast<int>(std::clamp<long long>(v->i, -kMaxFieldWidth, kMaxFieldWidth));
}

// One conversion's flags, width, precision and length.
struct Conversion {
    std::string flags;
    // -1 means that no width or precision was written, which differs from 0: "%.0f" prints no
    // decimals, "%f" prints six.
    int width = -1;
    int prec = -1;
    Len len = Len::None;

    bool LeftAligned() const { return flags.find('-') != std::string::npos; }
    // The printf conversion up to its letter ("%-8.3").
    std::string Spec() const
    {
        // The length is left out on purpose: each writer appends the one that fits the C++ type it
        // passes to snprintf.
        std::string spec = "%" + flags;
        if (width >= 0)
            spec += std::to_string(width);
        if (prec >= 0)
            spec += "." + std::to_string(prec);
        return spec;
    }
};

// A decimal number of the format at i, held at kMaxFieldWidth.
template <class Ch>
int ReadDecimal(const Ch* f, size_t n, size_t& i, int value)
{
    while (i < n && At(f, i) >= '0' && At(f, i) <= '9') {
        // Holding the value after each digit keeps the product small: at most 100000 * 10 + 9,
        // well within an int. The remaining digits are still consumed, so they do not end up in
        // the output.
        value = value * 10 + static_cast<int>(At(f, i) - '0');
        if (value > kMaxFieldWidth)
            value = kMaxFieldWidth;
        ++i;
    }
    return value;
}

// Moves i past the length letters and leaves it at the conversion letter; without a length it
// stays where it is.
template <class Ch>
Len ReadLength(const Ch* f, size_t n, size_t& i)
{
    if (i >= n)
        return Len::None;
    const char32_t lc = At(f, i);
    if (lc == 'h' || lc == 'l') {
        ++i;
        const bool twice = i < n && At(f, i) == lc;
        if (twice)
            ++i;
        return lc == 'h' ? (twice ? Len::hh : Len::h) : (twice ? Len::ll : Len::l);
    }
    // For floating conversions the length has no effect, since WriteFloating passes a double in
    // any case; "%Lf" and "%f" print alike.
    if (lc == 'L' || lc == 'q' || lc == 'j') {
        ++i;
        return Len::ll;
    }
    if (lc == 'z' || lc == 't') {
        ++i;
        return Len::I;
    }
    if (lc == 'w') {
        ++i;
        return Len::w;
    }
    if (lc == 'I') {
        // "I64" and "I32" are recognised as a whole before a lone "I", which stands for the
        // pointer size and is handled as 64 bits.
        if (i + 2 < n && At(f, i + 1) == '6' && At(f, i + 2) == '4') {
            i += 3;
            return Len::I64;
        }
        if (i + 2 < n && At(f, i + 1) == '3' && At(f, i + 2) == '2') {
            i += 3;
            return Len::I32;
        }
        ++i;
        return Len::I;
    }
    return Len::None;
}

// Reads the flags, width, precision and length that follow '%' at i ('*' takes them from the arguments).
template <class Ch>
Conversion ReadConversion(const Ch* f, size_t n, size_t& i, ArgCursor& args)
{
    // The parts are read in their fixed order, which is also the order in which stars take
    // arguments: "%*.*f" with 8, 2 and 3.14159 uses 8 as width and 2 as precision, and gives four
    // blanks and "3.14".
    Conversion c;
    while (i < n) {
        const char32_t fc = At(f, i);
        // '0' counts as a flag here, so "%08d" yields the flag '0' and the width 8.
        if (fc != '-' && fc != '+' && fc != ' ' && fc != '#' && fc != '0')
            break;
        c.flags += static_cast<char>(fc);
        ++i;
    }
    if (i < n && At(f, i) == '*') {
        c.width = StarValue(args.Next());
        // As in C, a negative width from an argument means left alignment: -6 becomes the flag '-'
        // and width 6. StarValue's bounds make the negation free of overflow.
        if (c.width < 0) {
            c.flags += '-';
            c.width = -c.width;
        }
        ++i;
    } else if (i < n && At(f, i) >= '0' && At(f, i) <= '9') {
        c.width = ReadDecimal(f, n, i, 0);
    }
    if (i < n && At(f, i) == '.') {
        ++i;
        if (i < n && At(f, i) == '*') {
            c.prec = StarValue(args.Next());
            // A negative precision from an argument counts as none given.
            if (c.prec < 0)
                c.prec = -1;
            ++i;
        } else {
            // A dot without digits gives precision 0, as C defines it.
            c.prec = ReadDecimal(f, n, i, 0);
        }
    }
    c.len = ReadLength(f, n, i);
    return c;
}

// `body` written within the conversion's width, padded with blanks on the left or (flag '-') on the right.
template <class Out, class Body>
void Pad(Out& out, const Conversion& c, qsizetype contentLen, Body body)
{
    // `contentLen` must be counted in the unit that Out writes, or columns shift. Width 6 with 4
    // units of content gives 2 blanks; content longer than the width is written whole, and an
    // unset width of -1 gives no blanks.
    const qsizetype fill = c.width > contentLen ? c.width - contentLen : 0;
    if (!c.LeftAligned())
        for (qsizetype k = 0; k < fill; ++k)
            out.unit(' ');
    body();
    if (c.LeftAligned())
        for (qsizetype k = 0; k < fill; ++k)
            out.unit(' ');
}

// %d %i %u %x %X %o: the argument cut to the length's size (int without one), signed for d and i.
template <class Out>
void WriteInteger(Out& out, const Conversion& c, char32_t conv, const FmtArg* v, bool cLocale)
{
    // The argument is first brought to 64 raw bits, whatever its kind. A floating value loses its
    // fraction, and a text or a missing argument counts as 0.
    unsigned long long raw = 0;
    if (v) {
        switch (v->kind) {
        case FmtArg::Kind::Int: raw = static_cast<unsigned long long>(v->i); break;
        case FmtArg::Kind::UInt: raw = v->u; break;
        case FmtArg::Kind::Double: raw = static_cast<unsigned long long>(static_cast<long long>(v->d)); break;
        case FmtArg::Kind::Ptr: raw = reinterpret_cast<std::uintptr_t>(v->p); break;
        default: raw = 0; break;
        }
    }
    std::string s = c.Spec();
    if (conv == 'd' || conv == 'i') {
        long long sv;
        // Cutting to the size reproduces C's narrowing: 70000 under "%hd" keeps its low 16 bits
        // and prints 4464, and 4294967301 under "%d" prints 5.
        switch (c.len) {
        case Len::hh: sv = static_cast<signed char>(raw); break;
        case Len::h: sv = static_cast<short>(raw); break;
        case Len::ll:
        case Len::I64:
        case Len::I: sv = static_cast<long long>(raw); break;
        default: sv = static_cast<int>(static_cast<unsigned int>(raw)); break;
        }
        // The value has been widened to long long by now, so the spec must say "ll" whatever
        // length the format had; anything else would make snprintf read the wrong size.
        s += "lld";
        out.ascii(SnprintfOne(cLocale, s.c_str(), sv));
        return;
    }
    unsigned long long uv;
    // Works on the raw bits, so -1 prints 4294967295 under "%u" and ff under "%hhx".
    switch (c.len) {
    case Len::hh: uv = static_cast<unsigned char>(raw); break;
    case Len::h: uv = static_cast<unsigned short>(raw); break;
    case Len::ll:
    case Len::I64:
    case Len::I: uv = raw; break;
    default: uv = static_cast<unsigned int>(raw); break;
    }
    s += "ll";
    s += static_cast<char>(conv);
    out.ascii(SnprintfOne(cLocale, s.c_str(), uv));
}

// %f %F %e %E %g %G %a %A.
template <class Out>
void WriteFloating(Out& out, const Conversion& c, char32_t conv, const FmtArg* v, bool cLocale)
{
    // A whole number is converted, so "%f" with 3 prints 3.000000; a missing argument or a text
    // prints as zero.
    double dv = 0.0;
    if (v) {
        switch (v->kind) {
        case FmtArg::Kind::Double: dv = v->d; break;
        case FmtArg::Kind::Int: dv = static_cast<double>(v->i); break;
        case FmtArg::Kind::UInt: dv = static_cast<double>(v->u); break;
        default: break;
        }
    }
    std::string s = c.Spec();
    s += static_cast<char>(conv);
    out.ascii(SnprintfOne(cLocale, s.c_str(), dv));
}

// %c %C.
template <class Out>
void WriteCharacter(Out& out, const Conversion& c, char32_t conv, const FmtArg* v, bool wideFormat)
{
    // A missing argument still writes one character, the one with code 0.
    char32_t ch = 0;
    if (v)
        ch = static_cast<char32_t>(v->kind == FmtArg::Kind::UInt ? v->u : static_cast<unsigned long long>(v->i));
    // %hc is a narrow character; narrow characters are single bytes of the ANSI code page.
    const bool narrowChar = (c.len == Len::h) || (conv == 'C' ? wideFormat : !wideFormat);
    // In a wide format %c is wide and %C narrow; in a narrow format it is the other way round. The
    // mask follows that choice: 0x141 taken as narrow becomes 0x41, "A".
    if (narrowChar)
        ch &= 0xFF;
    else
        ch &= 0xFFFF;
    Pad(out, c, 1, [&] { out.unit(ch); });
}

// %s %S %Z: a wide or narrow text, cut to the precision; "(null)" for a null text.
template <class Out>
void WriteText(Out& out, const Conversion& c, const FmtArg* v)
{
    // The argument's own kind decides between wide and narrow, so %s, %S and %Z behave alike and a
    // length such as "l" has no influence.
    const int prec = c.prec;
    if (!v || v->kind == FmtArg::Kind::NullStr) {
        static const char16_t nullText[] = u"(null)";
        QStringView t(nullText);
        if (prec >= 0 && prec < t.size())
            t = t.left(prec);
        Pad(out, c, t.size(), [&] { out.wide(t); });
    } else if (v->kind == FmtArg::Kind::WStr) {
        QStringView t = v->ws;
        // The precision counts UTF-16 units of the source, whereas the width below counts units of
        // the output.
        if (prec >= 0 && prec < t.size())
            t = t.left(prec);
        Pad(out, c, Out::lenW(t), [&] { out.wide(t); });
    } else if (v->kind == FmtArg::Kind::NStr) {
        std::string_view t = v->ns;
        if (prec >= 0) {
            // For wide output the text is decoded before it is cut, so the precision counts UTF-16
            // units and cannot split a UTF-8 sequence. Narrow output counts bytes.
            if constexpr (std::is_same_v<Out, WideOut>) {
                QString w = QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
                if (prec < w.size())
                    w = w.left(prec);
                Pad(out, c, w.size(), [&] { out.wide(w); });
                return;
            } else {
                if (static_cast<size_t>(prec) < t.size())
                    t = t.substr(0, static_cast<size_t>(prec));
            }
        }
        Pad(out, c, Out::lenN(t), [&] { out.narrow(t); });
    } else {
        // A number where a text was expected: print nothing but the padding rather than read memory.
        Pad(out, c, 0, [] {});
    }
}

// %p: the address as 16 upper-case hexadecimal digits.
template <class Out>
void WritePointer(Out& out, const FmtArg* v, bool cLocale)
{
    // Flags, width and precision do not reach this function, so the result has 16 digits whatever
    // the format asked for; a missing argument prints as sixteen zeros.
    unsigned long long pv = 0;
    if (v)
        pv = v->kind == FmtArg::Kind::Ptr ? reinterpret_cast<std::uintptr_t>(v->p)
             : v->kind == FmtArg::Kind::UInt ? v->u
                                             : static_cast<unsigned long long>(v->i);
    out.ascii(SnprintfOne(cLocale, "%016llX", pv));
}

// The formatter: copies the format, replacing each conversion by its argument written as the conversion says.
template <class Out, class Ch>
void Engine(Out& out, const Ch* f, size_t n, FmtArgs args, bool cLocale, bool wideFormat)
{
    ArgCursor cursor{args.begin(), args.end()};
    size_t i = 0;
    while (i < n) {
        const char32_t c = At(f, i);
        if (c != '%') {
            out.unit(c);
            ++i;
            continue;
        }
        // The position of '%' is remembered so that an unknown or incomplete conversion can be
        // copied from its beginning.
        const size_t start = i;
        ++i;
        // A single '%' at the very end of the format is dropped.
        if (i >= n)
            break;
        if (At(f, i) == '%') {
            out.unit('%');
            ++i;
            continue;
        }
        // Has to run before the switch takes the value, since arguments for '*' come ahead of the
        // one they format.
        const Conversion conversion = ReadConversion(f, n, i, cursor);
        if (i >= n) {
            // An incomplete conversion at the end is copied as it stands.
            for (size_t k = start; k < n; ++k)
                out.unit(At(f, k));
            break;
        }
        const char32_t conv = At(f, i);
        ++i;
        switch (conv) {
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'o': WriteInteger(out, conversion, conv, cursor.Next(), cLocale); break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A': WriteFloating(out, conversion, conv, cursor.Next(), cLocale); break;
        case 'c':
        case 'C': WriteCharacter(out, conversion, conv, cursor.Next(), wideFormat); break;
        case 's':
        case 'S':
        case 'Z': WriteText(out, conversion, cursor.Next()); break;
        case 'p': WritePointer(out, cursor.Next(), cLocale); break;
        // Nothing is stored through the argument and nothing is printed. It is still taken, so the
        // conversions that follow keep their own arguments.
        case 'n': cursor.Next(); break;
        default:
            // Unknown conversion: copy it as it stands.
            for (size_t k = start; k < i; ++k)
                out.unit(At(f, k));
            break;
        }
    }
}

} // namespace

QString FormatV(QStringView format, FmtArgs args)
{
    WideOut out;
    // The two flags select the "C" locale, which gives a decimal point under any user settings,
    // and the wide meaning of %c and %C.
    Engine(out, format.utf16(), static_cast<size_t>(format.size()), args, true, true);
    return out.s;
}

QString FormatVCurrentLocale(QStringView format, FmtArgs args)
{
    WideOut out;
    // Here the decimal separator is that of the active locale: 3.14 appears as "3,14" under one
    // that uses a comma.
    Engine(out, format.utf16(), static_cast<size_t>(format.size()), args, false, true);
    return out.s;
}

std::string FormatAV(std::string_view format, FmtArgs args)
{
    NarrowOut out;
    // The last flag marks the format as narrow, which makes %c a single byte and %C wide.
    Engine(out, format.data(), format.size(), args, true, false);
    return out.s;
}

std::string FormatAVCurrentLocale(std::string_view format, FmtArgs args)
{
    NarrowOut out;
    Engine(out, format.data(), format.size(), args, false, false);
    return out.s;
}

// Unlike in the printf functions, inserts name their argument by number, counted from 1, so they
// may come in any order or repeat. The list of pointers gives access by number and is valid while
// `args` lives.
QString FormatMessageV(QStringView pattern, FmtArgs args)
{
    QString out;
    const qsizetype n = pattern.size();
    qsizetype i = 0;
    std::vector<const FmtArg*> list;
    for (const FmtArg& a : args)
        list.push_back(&a);
    while (i < n) {
        QChar c = pattern[i];
        // A '%' as the last character has nothing to introduce and is copied.
        if (c != u'%' || i + 1 >= n) {
            out += c;
            ++i;
            continue;
        }
        QChar d = pattern[i + 1];
        if (d.isDigit()) {
            int num = d.digitValue();
            i += 2;
            // "%0" ends the message at once; whatever follows it in the pattern is not written.
            if (num == 0)
                break;
            // At most two digits belong to the number: "%12" is insert 12, and "%123" is insert 12
            // followed by the character "3".
            if (i < n && pattern[i].isDigit()) {
                num = num * 10 + pattern[i].digitValue();
                ++i;
            }
            // Without a format of its own an insert is written as text, and WriteText prints
            // nothing for a number; numeric arguments need the long form, such as "%1!d!".
            QString spec = QStringLiteral("%s");
            if (i < n && pattern[i] == u'!') {
                qsizetype close = pattern.indexOf(u'!', i + 1);
                if (close > i) {
                    // "%1!5d!" becomes the printf format "%5d". If the closing '!' is missing, the
                    // first one is left in place and comes out as ordinary text.
                    spec = QStringLiteral("%") + pattern.mid(i + 1, close - i - 1).toString();
                    i = close + 1;
                }
            }
            // An insert whose number has no argument is left out of the result.
            if (num >= 1 && static_cast<size_t>(num) <= list.size())
                out += FormatV(spec, {*list[static_cast<size_t>(num - 1)]});
            continue;
        }
        i += 2;
        switch (d.unicode()) {
        case u'n': out += QStringLiteral("\r\n"); break;
        case u'r': out += u'\r'; break;
        case u't': out += u'\t'; break;
        case u'0': return out;
        default: out += d; break; // %% %. %! and "% " give the character itself
        }
    }
    return out;
}

// `used` receives the number of characters read, leading blanks included: "3.5mm" gives 3.5 and 3.
// Text that does not start with a number gives 0.0 and 0, which is how a caller tells it from a
// real zero.
double StrToDoubleC(const char* text, std::size_t* used)
{
    if (!text) {
        if (used)
            *used = 0;
        return 0.0;
    }
    char* end = nullptr;
    double v = strtod_l(text, &end, CLocale());
    if (used)
        *used = static_cast<std::size_t>(end - text);
    return v;
}

double StrToDoubleCurrentLocale(const char* text, std::size_t* used)
{
    if (!text) {
        if (used)
            *used = 0;
        return 0.0;
    }
    char* end = nullptr;
    // The separator depends on the active locale: "3,5" reads as 3.5 with 3 characters used where
    // the comma separates decimals, but as 3 with 1 used where the point does.
    double v = std::strtod(text, &end);
    if (used)
        *used = static_cast<std::size_t>(end - text);
    return v;
}

namespace {
// Wide texts are parsed through their ASCII prefix: numbers hold only ASCII characters, and the count of
// characters used is the same in both forms.
std::string AsciiPrefix(QStringView text)
{
    std::string s;
    s.reserve(static_cast<size_t>(text.size()));
    for (QChar c : text) {
        char16_t u = c.unicode();
        if (u == 0 || u >= 0x80)
            break;
        s += static_cast<char>(u);
    }
    return s;
}
} // namespace

double WcsToDoubleC(QStringView text, std::size_t* used)
{
    // A view need not end in a zero, which strtod requires; the copy supplies it.
    std::string s = AsciiPrefix(text);
    return StrToDoubleC(s.c_str(), used);
}

long StrToLongC(const char* text, std::size_t* used, int base)
{
    if (!text) {
        if (used)
            *used = 0;
        return 0;
    }
    char* end = nullptr;
    // On 64-bit Linux a long has 64 bits, so 4294967296 comes back unchanged rather than held at
    // the 32-bit limit. Base 0 lets the prefix decide: "0x1F" gives 31 and "017" gives 15.
    long v = strtol_l(text, &end, base, CLocale());
    if (used)
        *used = static_cast<std::size_t>(end - text);
    return v;
}

long WcsToLongC(QStringView text, std::size_t* used, int base)
{
    std::string s = AsciiPrefix(text);
    return StrToLongC(s.c_str(), used, base);
}

// Reads within the view's bounds and needs no terminator. Reading stops at the first character
// that is not a digit, so "42px" gives 42, and text without digits gives 0.
int AtoiC(std::string_view text)
{
    size_t i = 0;
    // The range from tab to carriage return, with the blank, covers the characters that the "C"
    // locale counts as white space.
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool neg = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        neg = text[i] == '-';
        ++i;
    }
    long long v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        v = v * 10 + (text[i] - '0');
        // The hold is one above INT_MAX because the sign is applied later: "-2147483648" must come
        // out exactly. It also keeps the multiplication from overflowing, however many digits
        // follow.
        if (v > static_cast<long long>(INT_MAX) + 1)
            v = static_cast<long long>(INT_MAX) + 1;
        ++i;
    }
    if (neg)
        v = -v;
    // "2147483648" and anything larger end up here and give INT_MAX.
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

int WtoiC(QStringView text)
{
    // The temporary string lives until AtoiC has returned, so the view onto it stays valid.
    return AtoiC(AsciiPrefix(text));
}

} // namespace vx
