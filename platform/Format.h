// printf-style formatting with the rules the program's formats were written for: in a wide format %s takes a
// wide string and %hs a narrow one (in a narrow format the other way round), %ld/%lu are 32-bit, %I64d is 64-bit,
// widths and precisions may come from the arguments (*). Numbers always use the "C" conventions (a point as the
// decimal separator), whatever the user's locale is, unless the caller asks for the current locale explicitly.
// Arguments are type-checked: outside data is always an argument, never the format.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

namespace vx {

struct FmtArg {
    enum class Kind { Int, UInt, Double, WStr, NStr, Ptr, NullStr };
    Kind kind = Kind::Int;
    long long i = 0;
    unsigned long long u = 0;
    double d = 0.0;
    const void* p = nullptr;
    QStringView ws;
    std::string_view ns;

    FmtArg(bool v) : kind(Kind::Int), i(v ? 1 : 0) {}
    FmtArg(char v) : kind(Kind::Int), i(static_cast<unsigned char>(v)) {}
    FmtArg(char16_t v) : kind(Kind::Int), i(v) {}
    FmtArg(QChar v) : kind(Kind::Int), i(v.unicode()) {}
    template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>, int> = 0>
    FmtArg(T v) : kind(Kind::Int), i(static_cast<long long>(v)) {}
    template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T>, int> = 0>
    FmtArg(T v) : kind(Kind::UInt), u(static_cast<unsigned long long>(v)) {}
    template <class T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
    FmtArg(T v) : kind(Kind::Int), i(static_cast<long long>(v)) {}
    FmtArg(float v) : kind(Kind::Double), d(v) {}
    FmtArg(double v) : kind(Kind::Double), d(v) {}
    FmtArg(long double v) : kind(Kind::Double), d(static_cast<double>(v)) {}
    FmtArg(const QString& v) : kind(Kind::WStr), ws(v) {}
    FmtArg(QStringView v) : kind(Kind::WStr), ws(v) {}
    FmtArg(const char16_t* v) : kind(v ? Kind::WStr : Kind::NullStr), ws(v ? QStringView(v) : QStringView()) {}
    FmtArg(const std::u16string& v) : kind(Kind::WStr), ws(v) {}
    FmtArg(const char* v) : kind(v ? Kind::NStr : Kind::NullStr), ns(v ? std::string_view(v) : std::string_view()) {}
    FmtArg(char* v) : FmtArg(static_cast<const char*>(v)) {}
    FmtArg(const std::string& v) : kind(Kind::NStr), ns(v) {}
    FmtArg(std::string_view v) : kind(Kind::NStr), ns(v) {}
    FmtArg(const QByteArray& v) : kind(Kind::NStr), ns(v.constData(), static_cast<std::size_t>(v.size())) {}
    FmtArg(const void* v) : kind(Kind::Ptr), p(v) {}
    FmtArg(std::nullptr_t) : kind(Kind::NullStr) {}
};

using FmtArgs = std::initializer_list<FmtArg>;

// Wide format, wide result ("C" numbers).
QString FormatV(QStringView format, FmtArgs args);
// Wide format, wide result with the process's current numeric locale (for the few texts meant for the user's eyes
// that the design formats with the user's conventions).
QString FormatVCurrentLocale(QStringView format, FmtArgs args);
// Narrow format, narrow (UTF-8) result ("C" numbers).
std::string FormatAV(std::string_view format, FmtArgs args);
std::string FormatAVCurrentLocale(std::string_view format, FmtArgs args);

template <class... A>
QString Format(QStringView format, const A&... args)
{
    return FormatV(format, {FmtArg(args)...});
}
template <class... A>
QString Format(const char16_t* format, const A&... args)
{
    return FormatV(QStringView(format), {FmtArg(args)...});
}
template <class... A>
QString Format(const QString& format, const A&... args)
{
    return FormatV(QStringView(format), {FmtArg(args)...});
}
template <class... A>
std::string FormatA(std::string_view format, const A&... args)
{
    return FormatAV(format, {FmtArg(args)...});
}

// The inserts of system messages: "%1!s! failed with error %2!d!: %3!s!". %n without "!...!" takes "s";
// "%%" gives "%", "%n" a CR LF, "%r" a CR, "%t" a tab, "%0" ends the text.
QString FormatMessageV(QStringView pattern, FmtArgs args);
template <class... A>
QString FormatMessageInserts(QStringView pattern, const A&... args)
{
    return FormatMessageV(pattern, {FmtArg(args)...});
}

// "C" locale number parsing. `end` receives the number of characters used (0 when none).
double StrToDoubleC(const char* text, std::size_t* used = nullptr);
double StrToDoubleCurrentLocale(const char* text, std::size_t* used = nullptr);
double WcsToDoubleC(QStringView text, std::size_t* used = nullptr);
long StrToLongC(const char* text, std::size_t* used = nullptr, int base = 10);
long WcsToLongC(QStringView text, std::size_t* used = nullptr, int base = 10);
// atoi/_wtoi: leading white space, optional sign, digits; 0 when there is no number; saturates at the 32-bit limits.
int AtoiC(std::string_view text);
int WtoiC(QStringView text);

} // namespace vx
