/*
 * Turns image keys into their parts and back through two constant tables, one for screens and one
 * for views. ParseImageKey reads fields at fixed positions: letters at 0 to 2, index at 3, window
 * at 6, level at 12 and scale from 18 to the end; the first field that fails ends the parse with
 * no result. MakeImageKey writes the same layout, and KeyLetterOfSlot finds a view letter for it.
 */
#include "screens/preview/model/ImageKey.h"

#include "platform/Format.h"
#include "volume/study/ViewKinds.h"

#include <algorithm>

namespace vx::preview {

namespace {

// The table is read in both directions, so row order matters: the first row with a slot gives its
// letter, P for VS_PANO. Case matters too: C and c are different views.
struct LetterSlot {
    char16_t letter;
    int slot;
};
// "P" and "H" both name the panoramic pane; the mode decides which of its two images.
constexpr LetterSlot kLetters[] = {
    {u'C', VS_CC},         {u'F', VS_AP},         {u'R', VS_RL},         {u'P', VS_PANO},       {u'H', VS_PANO},
    {u'A', VS_AXIAL},      {u'c', VS_ORTHO},      {u'a', VS_TMJRL},      {u'X', VS_RCONDYL},    {u'Y', VS_LCONDYL},
    {u'b', VS_TMJAX},      {u'O', VS_CONDYLPERP}, {u'S', VS_CEPHRL},     {u'T', VS_CEPHRLHALF}, {u'U', VS_CEPHLRHALF},
    {u'V', VS_CEPHAP},     {u'W', VS_CEPHMID},    {u'x', VS_MPRCC},      {u'z', VS_MPRRL},      {u'y', VS_MPRAP},
    {u'w', VS_MPRIRREG},   {u'3', VS_IMPLANT3D},
};

struct ScreenPrefix {
    char16_t letter;
    int screen;
    const char16_t* viewPrefix;
};
constexpr ScreenPrefix kScreens[] = {
    {u'P', kKeyPreview, u"PRE"}, {u'T', kKeyTMJ, u"TMJ"},   {u'I', kKeyImplant, u"IMP"},
    {u'M', kKeyMPR, u"MPR"},     {u'C', kKeyCeph, u"CEPH"},
};

// Accepts ASCII digits only, so that subtracting u'0' gives 0 to 9.
bool IsDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Six characters of "%06i": a sign or a digit, then digits; within 16 bits.
bool ParseSigned6(QStringView text, short& out)
{
    if (text.size() != 6 || !(IsDigit(text[0]) || text[0] == u'-' || text[0] == u'+'))
        return false;
    long value = 0;
    for (qsizetype i = 1; i < 6; ++i) {
        if (!IsDigit(text[i]))
            return false;
        value = value * 10 + (text[i].unicode() - u'0');
    }
    // The first character is either a sign or the hundred-thousands digit: "001500" gives 1500,
    // "-00200" gives -200.
    if (IsDigit(text[0]))
        value += long(text[0].unicode() - u'0') * 100000;
    if (text[0] == u'-')
        value = -value;
    if (value < -32768 || value > 32767)
        return false;
    out = short(value);
    return true;
}

// A plain decimal number in the "C" conventions: an optional minus, digits, and an optional point with digits.
bool ParseScale(QStringView text, double& out)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && text[i] == u'-') {
        negative = true;
        ++i;
    }
    double value = 0.0;
    int digits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i, ++digits)
        value = value * 10.0 + (text[i].unicode() - u'0');
    if (i < text.size() && text[i] == u'.') {
        ++i;
        double unit = 0.1;
        for (; i < text.size() && IsDigit(text[i]); ++i, ++digits, unit /= 10.0)
            value += (text[i].unicode() - u'0') * unit;
    }
    // Refuses "-" and ".", which hold no digit, and trailing text as in "1.5x"; ".5" and "2."
    // pass.
    if (digits == 0 || i != text.size())
        return false;
    out = negative ? -value : value;
    return true;
}

} // namespace

std::optional<ImageKey> ParseImageKey(const QString& key, bool zcfMode)
{
    // Must come first: the fixed positions read below, up to 17, exist only in a key of sufficient
    // length.
    if (key.size() < kKeyMinLength || key.size() > kKeyMaxLength)
        return std::nullopt;
    ImageKey k;
    for (const ScreenPrefix& s : kScreens)
        if (key[0] == s.letter)
            k.screen = s.screen;
    if (k.screen == 0)
        return std::nullopt;
    for (const LetterSlot& l : kLetters)
        if (key[1] == l.letter) {
            k.viewLetter = l.letter;
            k.viewSlot = l.slot;
        }
    if (k.viewLetter == 0)
        return std::nullopt;
    // Tests the slot and not the letter, so H is switched as well as P.
    if (k.viewSlot == VS_PANO && zcfMode)
        k.viewSlot = VS_PREZCF;
    k.overlays = key[2] == u'Y';
    const QStringView view(key);
    if (!IsDigit(view[3]) || !IsDigit(view[4]) || !IsDigit(view[5]))
        return std::nullopt;
    k.index = (view[3].unicode() - u'0') * 100 + (view[4].unicode() - u'0') * 10 + (view[5].unicode() - u'0');
    if (!ParseSigned6(view.mid(6, 6), k.window) || !ParseSigned6(view.mid(12, 6), k.level))
        return std::nullopt;
    double scale = 0.0;
    if (!ParseScale(view.mid(18), scale))
        return std::nullopt;
    // -1 is a marker and skips the clamp; other values are pulled into range, so 12.5 gives 8.0
    // and -2 gives 0.1.
    if (scale != -1.0)
        scale = std::clamp(scale, kKeyMinScale, kKeyMaxScale);
    k.scale = scale;
    return k;
}

QString MakeImageKey(const QString& viewName, char16_t viewLetter, int index, int window, int level, double scale)
{
    if (viewLetter == 0)
        return QString();
    // A "PRE" view with letter F, index 7, window 1500, level -200 and scale 1 gives
    // "PFY007001500-002001.00". The widths are minimums, so the positions hold only for an index
    // of at most three characters.
    for (const ScreenPrefix& s : kScreens)
        if (viewName.startsWith(QString::fromUtf16(s.viewPrefix)))
            return vx::Format(u"%c%cY%03ld%06i%06i%02.2f", QChar(s.letter), QChar(viewLetter), index, window, level,
                              scale);
    return QString();
}

char16_t KeyLetterOfSlot(int viewSlot)
{
    // VS_PREZCF has no row in kLetters, so the search below would give 0 for it.
    if (viewSlot == VS_PREZCF)
        return u'H';
    for (const LetterSlot& l : kLetters)
        if (l.slot == viewSlot)
            return l.letter;
    return 0;
}

} // namespace vx::preview
