// DICOM person names (value representation PN): up to three component groups separated by '=' (single-byte,
// ideographic, phonetic), each of up to five components separated by '^' (family, given, middle, prefix, suffix).
// CPersonNameRecord holds a parsed name in fixed-size storage; the parser and the formatter apply the rules of one
// character repertoire and report every problem as error flags (names below), with optional error items.
//
// Limits and replacements: a component holds at most 128 UTF-16 units (longer texts are cut); a group holds at most
// 64 characters, '^' separators included (the '=' that opens groups 1 and 2 counts too when formatting); a formatted
// value holds at most 320 units. Formatting writes the repertoire's replacement character '#' for a character that may
// not stand where it stands, and leaves out characters beyond a group's 64, characters of a group the repertoire does
// not have, and characters that no longer fit.
#pragma once

#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <vector>

class CDicomCharacterRepertoire;

// Error bits.
constexpr DWORD PN_BACKSLASH = 0x1;
constexpr DWORD PN_ESC = 0x2;
constexpr DWORD PN_CARET = 0x4;
constexpr DWORD PN_EQUALS = 0x8;
constexpr DWORD PN_MAXCHARS = 0x10;
constexpr DWORD PN_CTRLCHARS = 0x20;
constexpr DWORD PN_NOTINCR = 0x40;
constexpr DWORD PN_NULLSTRING = 0x80;
constexpr DWORD PN_BADCHARACTER = 0x10000;
constexpr DWORD PN_MAXOUTSTRING = 0x20000;
constexpr DWORD PN_TRANSLATION = 0x40000;
constexpr DWORD PN_BADSURROGATE = 0x80000;
constexpr DWORD PN_NOTSINGLEBYTE = 0x100000;
constexpr DWORD PN_IDEOGRAPHIC_NOT_SUPPORTED = 0x200000;
constexpr DWORD PN_PHONETIC_NOT_SUPPORTED = 0x400000;
// Location bits: the component (family 0x100 ... suffix 0x1000) and the group.
constexpr DWORD PN_LOC_FAMILY = 0x100;
constexpr DWORD PN_LOC_GIVEN = 0x200;
constexpr DWORD PN_LOC_MIDDLE = 0x400;
constexpr DWORD PN_LOC_PREFIX = 0x800;
constexpr DWORD PN_LOC_SUFFIX = 0x1000;
constexpr DWORD PN_LOC_SINGLEBYTE = 0x2000;
constexpr DWORD PN_LOC_IDEOGRAPHIC = 0x4000;
constexpr DWORD PN_LOC_PHONETIC = 0x8000;

// Location bits of a component (0..4) in a group (0..2); an index outside its range adds nothing.
DWORD MakePNErrorLocation(int component, int group);

// One component group: five components of at most 128 UTF-16 units each.
class CPersonNameGroupRecord {
public:
    enum Component { Family = 0, Given = 1, Middle = 2, Prefix = 3, Suffix = 4 };
    static constexpr int kComponents = 5;
    static constexpr int kComponentSize = 129;  // 128 units and the terminator

    CPersonNameGroupRecord() { Clear(); }
    void Clear();
    QString Get(int component) const;
    bool IsEmpty(int component) const { return m_szComponents[component][0] == 0; }
    // A null text empties the component. A text longer than 128 units is cut after its 128th unit and gives FALSE.
    // With `stopAtDelimiter` the copy also ends at the first '^' or '='.
    BOOL Set(int component, QStringView text, BOOL stopAtDelimiter = FALSE);

private:
    char16_t m_szComponents[kComponents][kComponentSize];
};

class CPersonNameRecord {
public:
    enum Group { SingleByte = 0, Ideographic = 1, Phonetic = 2 };
    static constexpr int kGroups = 3;

    CPersonNameRecord() = default;
    void Clear();

    QString GetComponent(int group, int component) const;
    BOOL SetComponent(int group, int component, QStringView text);
    // Each sets its group's components in the order prefix, given, middle, family, suffix and stops at the first that
    // does not fit (the ones not reached keep what they held); TRUE when all five fit.
    BOOL SetSingleByteGroup(QStringView prefix, QStringView given, QStringView middle, QStringView family, QStringView suffix);
    BOOL SetIdeographicGroup(QStringView prefix, QStringView given, QStringView middle, QStringView family, QStringView suffix);
    BOOL SetPhoneticGroup(QStringView prefix, QStringView given, QStringView middle, QStringView family, QStringView suffix);
    // The same for a group chosen by index; another index changes nothing and gives FALSE.
    BOOL SetGroup(int group, QStringView prefix, QStringView given, QStringView middle, QStringView family, QStringView suffix);

    // Any index other than 1 or 2 gives group 0.
    CPersonNameGroupRecord& GetGroup(int group);
    const CPersonNameGroupRecord& GetGroup(int group) const;

private:
    CPersonNameGroupRecord m_Groups[kGroups];
};

// One problem met by a parse or a format: the character (a unit or a surrogate pair), its index in the text that was
// scanned, and the flags.
struct PNErrorItem {
    char16_t m_szChar[3] = {0, 0, 0};
    int m_nIndex = 0;
    DWORD m_dwFlags = 0;

    static PNErrorItem Make(DWORD flags, int index, QStringView text);
    // "CG(group); C(component); Char(c); Index(i); Err(names)", or "NoError" for an item without flags.
    QString GetText() const;
};
using PNErrorList = std::vector<PNErrorItem>;

// The names of the error bits set ("Backslash,MaxChars"), in the order of their values.
QString GetPNErrorFlagNames(DWORD flags);
// Each item's text followed by CR LF.
QString GetPNErrorListText(const PNErrorList& list);

// Parses a value into the record (when given). With a list every problem is recorded and the scan goes on (a surplus
// '^' or a problem in the name suffix ends its group); without one the parse stops at the first group with a problem.
// A null text gives PN_NULLSTRING and leaves the record as it was.
DWORD ParsePNValue(const CDicomCharacterRepertoire& repertoire, const QString* text, CPersonNameRecord* record,
                   PNErrorList* list);
// Formats the record into `buffer` of `capacity` units (terminator included). Without a list the value ends after the
// first group with a problem.
DWORD FormatPNValue(const CDicomCharacterRepertoire& repertoire, const CPersonNameRecord& record, char16_t* buffer,
                    int capacity, PNErrorList* list);

// FormatPersonName, then the repertoire's bytes; PN_TRANSLATION when the conversion fails.
DWORD FormatPersonNameEncoded(const CDicomCharacterRepertoire* repertoire, const CPersonNameRecord* record, QByteArray* out);
