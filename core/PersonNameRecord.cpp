/*
 * Converts DICOM person names between their text form and CPersonNameRecord: up to three groups
 * separated by '=', each with five components separated by '^'. ParsePNValue cuts the groups and
 * ParsePNGroup checks and stores them; FormatPNValue goes the other way through FormatPNGroup and
 * FormatPNComponent into a bounded OutBuffer. CDicomCharacterRepertoire decides which characters
 * are allowed. Errors are bit flags joined into the return value. With an error list the work
 * generally continues past an error and records it; without one it stops at the first.
 */
#include "core/PersonNameRecord.h"

#include "core/DicomCharacterRepertoire.h"
#include "platform/Format.h"

#include <algorithm>

namespace {

// Counted in characters with delimiters included, so a surrogate pair costs one although it takes
// two UTF-16 units.
constexpr int kGroupBudget = 64;
// One unit of each component array is kept for the terminating zero.
constexpr int kMaxComponentUnits = CPersonNameGroupRecord::kComponentSize - 1;
constexpr int kFormatBufferUnits = 321;

bool IsLineControl(char16_t ch)
{
    return ch == u'\r' || ch == u'\n' || ch == u'\f';
}

bool IsGroupSupported(const CDicomCharacterRepertoire& rep, int group)
{
    if (group == CPersonNameRecord::Ideographic)
        return rep.IsIdeographicGroupSupported();
    if (group == CPersonNameRecord::Phonetic)
        return rep.IsPhoneticGroupSupported();
    // The single-byte group needs no support from the repertoire.
    return true;
}

DWORD GroupNotSupportedFlag(int group)
{
    // Meaningful only after IsGroupSupported has said no, which it does not do for the single-byte
    // group.
    return group == CPersonNameRecord::Ideographic ? PN_IDEOGRAPHIC_NOT_SUPPORTED : PN_PHONETIC_NOT_SUPPORTED;
}

// The character-class test of the ideographic or phonetic group.
bool IsGroupCharAllowed(const CDicomCharacterRepertoire& rep, int group, char16_t ch, char16_t next)
{
    return group == CPersonNameRecord::Ideographic ? rep.IsIdeographicCharAllowed(ch, next)
                                                   : rep.IsPhoneticCharAllowed(ch, next);
}

// One character at a text position. `units` is how far to advance: 2 for a surrogate pair, 1
// otherwise, a lone surrogate included.
struct Cursor {
    char16_t ch;
    char16_t next;
    bool isPair;
    int units;
};

Cursor At(QStringView text, qsizetype i)
{
    Cursor c;
    c.ch = text[i].unicode();
    // 0 at the end of the text, so a high surrogate in last place is not taken for a pair.
    c.next = i + 1 < text.size() ? text[i + 1].unicode() : 0;
    c.isPair = QChar::isHighSurrogate(c.ch) && QChar::isLowSurrogate(c.next);
    c.units = c.isPair ? 2 : 1;
    return c;
}

// One group of a value (the text between its '=' delimiters).
DWORD ParsePNGroup(QStringView text, int group, const CDicomCharacterRepertoire& rep, CPersonNameGroupRecord* dest,
                   PNErrorList* list)
{
    DWORD all = 0;
    int component = CPersonNameGroupRecord::Family;
    // Where each component begins, -1 when it was not reached. "AB^CD" gives 0 and 3, then -1
    // three times.
    qsizetype starts[CPersonNameGroupRecord::kComponents] = {0, -1, -1, -1, -1};
    int counter = 0;
    const bool supported = IsGroupSupported(rep, group);
    for (qsizetype i = 0; i < text.size();) {
        Cursor c = At(text, i);
        if (c.ch == u'=')
            break;
        // Carets count too, so the 65th character of a group is the first to get PN_MAXCHARS.
        ++counter;
        DWORD flags = 0;
        if (c.ch == u'^') {
            // The suffix is the last component, so a further caret is an error instead of a new
            // start.
            if (component == CPersonNameGroupRecord::Suffix) {
                flags = PN_CARET;
            } else {
                ++component;
                starts[component] = i + 1;
            }
        } else if (c.ch == rep.GetValueDelimiter()) {
            // The tests run in order and the first match decides. Value delimiters and line
            // controls are therefore reported as such even in a group the repertoire does not
            // support.
            flags = PN_BACKSLASH;
        } else if (IsLineControl(c.ch)) {
            flags = PN_CTRLCHARS;
        } else if (!supported) {
            flags = GroupNotSupportedFlag(group);
        } else if (!rep.IsInRepertoire(c.ch, c.next, c.isPair)) {
            flags = PN_NOTINCR;
        } else if (group == CPersonNameRecord::SingleByte) {
            if (!rep.IsSingleByteCharAllowed(c.ch))
                flags = PN_NOTSINGLEBYTE | PN_BADCHARACTER;
        } else if (!IsGroupCharAllowed(rep, group, c.ch, c.next)) {
            flags = PN_BADCHARACTER;
        }
        if (counter > kGroupBudget)
            flags |= PN_MAXCHARS;
        if (flags) {
            flags |= MakePNErrorLocation(component, group);
            all |= flags;
            if (!list)
                break;
            // The index counts from the start of this group, not of the whole value.
            list->push_back(PNErrorItem::Make(flags, static_cast<int>(i), text));
            // The location bits are already in `flags`, so any error inside the suffix ends the
            // scan, as a surplus caret does.
            if (flags & (PN_CARET | PN_LOC_SUFFIX))
                break;
        }
        i += c.units;
    }
    if (dest) {
        // The text is stored as read, with flagged characters left in. Each slice runs to the end
        // of the group, so Set has to stop at the next delimiter. Components not reached, and
        // those of an unsupported group, become empty.
        for (int k = 0; k < CPersonNameGroupRecord::kComponents; ++k) {
            if (!supported || starts[k] < 0)
                dest->Set(k, QStringView());
            else
                dest->Set(k, text.sliced(starts[k]), TRUE);
        }
    }
    return all;
}

// A bounded writer over the caller's array. data[pos] is the terminating zero after each Put and
// TrimTo; Put does not check the size, so HasRoomFor must be asked first.
struct OutBuffer {
    char16_t* data;
    int capacity;
    int pos;

    // The extra 1 is for the terminator: with capacity 321 and pos 319 one more unit fits, a
    // surrogate pair does not.
    bool HasRoomFor(int units) const { return pos + units + 1 <= capacity; }
    void Put(char16_t unit)
    {
        data[pos++] = unit;
        data[pos] = 0;
    }
    void TrimTo(int pos0)
    {
        pos = pos0;
        data[pos] = 0;
    }
};

// Appends one component, drawing on the character budget that the whole group shares. The returned
// flags may lack the location; FormatPNGroup adds it.
DWORD FormatPNComponent(const CDicomCharacterRepertoire& rep, QStringView text, int group, int component,
                        OutBuffer& out, int& budget, PNErrorList* list)
{
    DWORD all = 0;
    const int start = out.pos;
    const bool supported = IsGroupSupported(rep, group);
    const DWORD groupBit = MakePNErrorLocation(-1, group);
    // Once a character has not fitted, the later ones are dropped as well. Otherwise a one-unit
    // character could slip in after a pair that was left out, and the text would have a gap.
    bool lackedRoom = false;
    for (qsizetype i = 0; i < text.size();) {
        Cursor c = At(text, i);
        DWORD flags = 0;
        if (!supported)
            flags = GroupNotSupportedFlag(group) | groupBit;
        else if (c.ch == rep.GetValueDelimiter())
            flags = PN_BACKSLASH | PN_BADCHARACTER;
        else if (IsLineControl(c.ch))
            flags = PN_CTRLCHARS | PN_BADCHARACTER;
        else if (!rep.IsInRepertoire(c.ch, c.next, c.isPair))
            flags = PN_NOTINCR | PN_BADCHARACTER;
        else if (c.ch == u'=')
            flags = PN_EQUALS | PN_BADCHARACTER;
        else if (c.ch == u'^')
            flags = PN_CARET | PN_BADCHARACTER;
        else if (group == CPersonNameRecord::SingleByte && !rep.IsSingleByteCharAllowed(c.ch))
            flags = PN_NOTSINGLEBYTE | PN_BADCHARACTER | groupBit;
        else if (group != CPersonNameRecord::SingleByte && !IsGroupCharAllowed(rep, group, c.ch, c.next))
            flags = PN_BADCHARACTER | groupBit;

        // With the budget spent, characters are flagged but no longer written. Until then each one
        // costs 1, even if it is replaced or finds no room.
        if (budget <= 0) {
            flags |= PN_MAXCHARS;
        } else {
            --budget;
            if (lackedRoom || !out.HasRoomFor(c.units)) {
                flags |= PN_MAXOUTSTRING;
                lackedRoom = true;
            } else if (flags & (PN_IDEOGRAPHIC_NOT_SUPPORTED | PN_PHONETIC_NOT_SUPPORTED)) {
                // nothing of a group the repertoire does not have
            } else if (flags & PN_BADCHARACTER) {
                // A bad surrogate pair becomes a single replacement character.
                out.Put(rep.GetReplacementChar());
            } else {
                out.Put(c.ch);
                if (c.isPair)
                    out.Put(c.next);
            }
        }
        if (flags) {
            all |= flags;
            if (!list)
                break;
            list->push_back(
                PNErrorItem::Make(flags | MakePNErrorLocation(component, group), static_cast<int>(i), text));
        }
        i += c.units;
    }
    int end = out.pos;
    // Stops at `start`, so the caret and the components written before this one are not touched.
    while (end > start && out.data[end - 1] == u' ')
        --end;
    out.TrimTo(end);
    return all;
}

DWORD FormatPNGroup(const CDicomCharacterRepertoire& rep, const CPersonNameGroupRecord& grp, int group, OutBuffer& out,
                    PNErrorList* list)
{
    DWORD all = 0;
    const int start = out.pos;
    int last = -1;
    // Finds the last filled component so that empty ones after it get no caret. With only the
    // first and third filled the result is "AB^^CD".
    for (int k = 0; k < CPersonNameGroupRecord::kComponents; ++k)
        if (!grp.IsEmpty(k))
            last = k;
    int budget = kGroupBudget;
    // The '=' is written for an empty group too, which keeps a later group in its place, and it
    // costs one of the 64 characters. FormatPNValue removes those left at the end.
    if (group > 0) {
        if (out.HasRoomFor(1))
            out.Put(u'=');
        budget = kGroupBudget - 1;
    }
    for (int k = 0; k <= last; ++k) {
        // Each caret costs one character of the budget as well.
        if (k > 0 && budget > 0) {
            --budget;
            if (out.HasRoomFor(1))
                out.Put(u'^');
        }
        DWORD flags = FormatPNComponent(rep, grp.Get(k), group, k, out, budget, list);
        if (flags) {
            all |= flags | MakePNErrorLocation(k, group);
            if (!list)
                break;
        }
    }
    int end = out.pos;
    // Carets can be left at the end when the components after them held just spaces or were
    // suppressed. The group's first unit is kept, since in the second and third group that is the
    // '='.
    while (end > start + 1 && (out.data[end - 1] == u'^' || out.data[end - 1] == u' '))
        --end;
    out.TrimTo(end);
    return all;
}

// Runs parallel to kErrorBits: the same index must mean the same error in both.
const char* const kErrorNames[] = {
    "Backslash",   "ESC",           "Caret",          "Equals",        "MaxChars", "CtrlChars", "NotInCR", "NullString",
    "BadCharacter", "PNMaxOutString", "Translation", "BadSurrogate", "NotSingleByte", "IdeographicNotSupported",
    "PhoneticNotSupported",
};
const DWORD kErrorBits[] = {
    PN_BACKSLASH,    PN_ESC,         PN_CARET,           PN_EQUALS,        PN_MAXCHARS,
    PN_CTRLCHARS,    PN_NOTINCR,     PN_NULLSTRING,      PN_BADCHARACTER,  PN_MAXOUTSTRING,
    PN_TRANSLATION,  PN_BADSURROGATE, PN_NOTSINGLEBYTE,  PN_IDEOGRAPHIC_NOT_SUPPORTED, PN_PHONETIC_NOT_SUPPORTED,
};
// Catches a differing number of entries, not a differing order.
static_assert(std::size(kErrorNames) == std::size(kErrorBits));

} // namespace

DWORD MakePNErrorLocation(int component, int group)
{
    // An index out of range adds no bit, so passing -1 as component gives the group bit alone. The
    // shifts need the location bits to follow each other in the order of the component and group
    // indexes.
    DWORD bits = 0;
    if (component >= 0 && component < CPersonNameGroupRecord::kComponents)
        bits |= PN_LOC_FAMILY << component;
    if (group >= 0 && group < CPersonNameRecord::kGroups)
        bits |= PN_LOC_SINGLEBYTE << group;
    return bits;
}

void CPersonNameGroupRecord::Clear()
{
    for (auto& c : m_szComponents)
        std::fill(std::begin(c), std::end(c), char16_t(0));
}

QString CPersonNameGroupRecord::Get(int component) const
{
    // Reads up to the terminating zero that Set and Clear leave; the index is not checked.
    return QString::fromUtf16(m_szComponents[component]);
}

// Copies up to kMaxComponentUnits units and always terminates. Longer text is cut and the result
// is FALSE, but the part that fits stays stored.
BOOL CPersonNameGroupRecord::Set(int component, QStringView text, BOOL stopAtDelimiter)
{
    char16_t* dst = m_szComponents[component];
    qsizetype n = 0;
    BOOL fits = TRUE;
    for (; n < text.size(); ++n) {
        char16_t u = text[n].unicode();
        // Tested before the length, so a delimiter right after a component of full length still
        // counts as a fit.
        if (stopAtDelimiter && (u == u'^' || u == u'='))
            break;
        if (n == kMaxComponentUnits) {
            fits = FALSE;
            break;
        }
        dst[n] = u;
    }
    dst[n] = 0;
    return fits;
}

void CPersonNameRecord::Clear()
{
    for (auto& g : m_Groups)
        g.Clear();
}

QString CPersonNameRecord::GetComponent(int group, int component) const
{
    return GetGroup(group).Get(component);
}

BOOL CPersonNameRecord::SetComponent(int group, int component, QStringView text)
{
    return GetGroup(group).Set(component, text);
}

BOOL CPersonNameRecord::SetGroup(int group, QStringView prefix, QStringView given, QStringView middle,
                                 QStringView family, QStringView suffix)
{
    // A bad group is refused here, while GetGroup falls back to the single-byte group.
    if (group < 0 || group >= kGroups)
        return FALSE;
    CPersonNameGroupRecord& g = m_Groups[group];
    // The chain stops at the first text that does not fit: that component holds the cut text and
    // those after it keep their old content.
    return g.Set(CPersonNameGroupRecord::Prefix, prefix) && g.Set(CPersonNameGroupRecord::Given, given) &&
           g.Set(CPersonNameGroupRecord::Middle, middle) && g.Set(CPersonNameGroupRecord::Family, family) &&
           g.Set(CPersonNameGroupRecord::Suffix, suffix);
}

BOOL CPersonNameRecord::SetSingleByteGroup(QStringView prefix, QStringView given, QStringView middle,
                                           QStringView family, QStringView suffix)
{
    return SetGroup(SingleByte, prefix, given, middle, family, suffix);
}

BOOL CPersonNameRecord::SetIdeographicGroup(QStringView prefix, QStringView given, QStringView middle,
                                            QStringView family, QStringView suffix)
{
    return SetGroup(Ideographic, prefix, given, middle, family, suffix);
}

BOOL CPersonNameRecord::SetPhoneticGroup(QStringView prefix, QStringView given, QStringView middle,
                                         QStringView family, QStringView suffix)
{
    return SetGroup(Phonetic, prefix, given, middle, family, suffix);
}

CPersonNameGroupRecord& CPersonNameRecord::GetGroup(int group)
{
    return m_Groups[(group == Ideographic || group == Phonetic) ? group : SingleByte];
}

const CPersonNameGroupRecord& CPersonNameRecord::GetGroup(int group) const
{
    return m_Groups[(group == Ideographic || group == Phonetic) ? group : SingleByte];
}

PNErrorItem PNErrorItem::Make(DWORD flags, int index, QStringView text)
{
    PNErrorItem item;
    item.m_dwFlags = flags;
    item.m_nIndex = index;
    const int length = static_cast<int>(text.size());
    if (text.isNull() || index < 0 || index >= length || text[index].unicode() == 0) {
        // An index past the end moves to the last character and the item names no character. For
        // the two-character value "AB", index 2 becomes 1; for an empty text it becomes -1.
        if (index > length - 1)
            item.m_nIndex = length - 1;
        return item;
    }
    Cursor c = At(text, index);
    item.m_szChar[0] = c.ch;
    if (c.isPair)
        item.m_szChar[1] = c.next;
    else if (QChar::isSurrogate(c.ch))
        item.m_dwFlags |= PN_BADSURROGATE;
    return item;
}

QString GetPNErrorFlagNames(DWORD flags)
{
    QString names;
    // Names come in table order, joined by commas. Location bits have no entry here; GetText
    // prints them separately.
    for (std::size_t k = 0; k < std::size(kErrorBits); ++k) {
        if (flags & kErrorBits[k]) {
            if (!names.isEmpty())
                names += u',';
            names += QLatin1String(kErrorNames[k]);
        }
    }
    return names;
}

QString PNErrorItem::GetText() const
{
    if (m_dwFlags == 0)
        return QStringLiteral("NoError");
    // The first matching bit wins, so an item whose flags cover several components names just the
    // first of them, here and in the component name below.
    const char16_t* groupName = (m_dwFlags & PN_LOC_SINGLEBYTE)    ? u"SingleByte"
                                : (m_dwFlags & PN_LOC_IDEOGRAPHIC) ? u"Ideographic"
                                : (m_dwFlags & PN_LOC_PHONETIC)    ? u"Phonetic"
                                                                   : u"NoComponentGroup";
    const char16_t* componentName = (m_dwFlags & PN_LOC_FAMILY)   ? u"FamilyName"
                                    : (m_dwFlags & PN_LOC_GIVEN)  ? u"GivenName"
                                    : (m_dwFlags & PN_LOC_MIDDLE) ? u"MiddleName"
                                    : (m_dwFlags & PN_LOC_PREFIX) ? u"NamePrefix"
                                    : (m_dwFlags & PN_LOC_SUFFIX) ? u"NameSuffix"
                                                                  : u"NoComponent";
    return vx::Format(u"CG(%-10s); C(%-16s); Char(%s); Index(%4d); Err(%s)", groupName, componentName,
                      QString::fromUtf16(m_szChar), m_nIndex, GetPNErrorFlagNames(m_dwFlags));
}

QString GetPNErrorListText(const PNErrorList& list)
{
    QString text;
    for (const PNErrorItem& item : list)
        text += item.GetText() + QStringLiteral("\r\n");
    return text;
}

DWORD ParsePNValue(const CDicomCharacterRepertoire& rep, const QString* text, CPersonNameRecord* record,
                   PNErrorList* list)
{
    // A null pointer returns before the list and the record are cleared, so both keep their old
    // content.
    if (!text)
        return PN_NULLSTRING;
    if (list)
        list->clear();
    // Cleared up front, so groups the text does not have, or that are not reached after an error,
    // are empty.
    if (record)
        record->Clear();
    DWORD all = 0;
    const QStringView value(*text);
    qsizetype start = 0;
    for (int g = 0; g < CPersonNameRecord::kGroups; ++g) {
        // "AB^CD=EF" gives "AB^CD" with `end` at 5, then "EF" from 6 to 8, where the value ends. A
        // trailing '=' gives one more, empty group.
        qsizetype end = value.indexOf(u'=', start);
        if (end < 0)
            end = value.size();
        DWORD flags = ParsePNGroup(value.sliced(start, end - start), g, rep, record ? &record->GetGroup(g) : nullptr, list);
        all |= flags;
        // Adds a closing item per group with its combined flags, even when they are 0, which
        // GetText shows as "NoError". Its index refers to the whole value.
        if (list)
            list->push_back(PNErrorItem::Make(flags, static_cast<int>(end), value));
        else if (flags)
            break;
        if (end >= value.size())
            break;
        start = end + 1;
    }
    return all;
}

DWORD FormatPNValue(const CDicomCharacterRepertoire& rep, const CPersonNameRecord& record, char16_t* buffer,
                    int capacity, PNErrorList* list)
{
    if (!buffer || capacity <= 0)
        return PN_MAXOUTSTRING;
    OutBuffer out{buffer, capacity, 0};
    // Terminates the buffer before any output, so it holds a valid string even if nothing is
    // written. Unlike ParsePNValue, this function adds to the list without clearing it.
    out.TrimTo(0);
    DWORD all = 0;
    for (int g = 0; g < CPersonNameRecord::kGroups; ++g) {
        DWORD flags = FormatPNGroup(rep, record.GetGroup(g), g, out, list);
        all |= flags;
        // Returns with the text written so far, before the final trimming.
        if (flags && !list)
            return all;
    }
    int end = out.pos;
    // Drops the '=' of empty groups at the end: "AB^CD==" becomes "AB^CD", while the empty middle
    // group in "AB==EF" stays.
    while (end > 0 && (buffer[end - 1] == u'=' || buffer[end - 1] == u' '))
        --end;
    out.TrimTo(end);
    return all;
}

DWORD CDicomCharacterRepertoire::ParsePersonName(const QString* text, CPersonNameRecord* record) const
{
    // The list is thrown away, but passing it makes the parser go on after an error, so the result
    // joins the flags of the groups instead of just the first error.
    PNErrorList list;
    return ParsePNValue(*this, text, record, &list);
}

DWORD CDicomCharacterRepertoire::ParsePersonName(const QString& text, CPersonNameRecord* record) const
{
    return ParsePersonName(&text, record);
}

DWORD CDicomCharacterRepertoire::FormatPersonName(const CPersonNameRecord* record, QString* out) const
{
    if (!out || !record)
        return PN_NULLSTRING;
    char16_t buffer[kFormatBufferUnits];
    // Given for the same reason as in ParsePersonName: formatting goes on after an error, and
    // `out` gets the whole text with replacement characters.
    PNErrorList list;
    DWORD flags = FormatPNValue(*this, *record, buffer, kFormatBufferUnits, &list);
    *out = QString::fromUtf16(buffer);
    return flags;
}

DWORD FormatPersonNameEncoded(const CDicomCharacterRepertoire* repertoire, const CPersonNameRecord* record, QByteArray* out)
{
    // A null record is not refused here: FormatPersonName answers PN_NULLSTRING and the empty text
    // is still encoded.
    if (!repertoire || !out)
        return PN_NULLSTRING;
    QString text;
    DWORD flags = repertoire->FormatPersonName(record, &text);
    // A failed conversion adds its flag to those from formatting, so the caller sees both.
    if (!repertoire->WideToMultiByte(text, *out))
        flags |= PN_TRANSLATION;
    return flags;
}
