// Four-part version numbers (major.minor.third.fourth) and lists of version ranges written as text, such as the
// supported-versions setting "11.5-9999" that a partner program's file version is checked against.
#pragma once

#include "platform/WinTypes.h"

#include <QStringView>

#include <compare>
#include <vector>

class CVersionNumber {
public:
    CVersionNumber() = default;
    CVersionNumber(DWORD major, DWORD minor, DWORD third, DWORD fourth)
        : m_dwMajor(major), m_dwMinor(minor), m_dwThird(third), m_dwFourth(fourth)
    {
    }

    // TRUE when the non-empty text is one whole version (one to four numbers); missing parts become 0.
    BOOL Parse(QStringView text);

    // Lexicographic on the four parts, each compared unsigned.
    friend auto operator<=>(const CVersionNumber&, const CVersionNumber&) = default;

    DWORD m_dwMajor = 0;
    DWORD m_dwMinor = 0;
    DWORD m_dwThird = 0;
    DWORD m_dwFourth = 0;
};

class CVersionRange {
public:
    CVersionRange() = default;
    CVersionRange(const CVersionNumber& low, const CVersionNumber& high) : m_Low(low), m_High(high) {}

    // TRUE when the non-empty text is one whole range.
    BOOL Parse(QStringView text);
    // TRUE when low <= version <= high.
    BOOL Contains(const CVersionNumber& version) const;

    CVersionNumber m_Low;
    CVersionNumber m_High;
};

class CVersionRangeList {
public:
    CVersionRangeList() = default;

    // Appends the ranges read; TRUE when the text is not empty and all of it was read. Ranges read before a
    // failure stay in the list.
    BOOL Parse(QStringView text);
    // TRUE when some range holds the version.
    BOOL Contains(const CVersionNumber& version) const;

    const std::vector<CVersionRange>& GetRanges() const { return m_Ranges; }

private:
    friend int ParseVersionRangeList(CVersionRangeList& list, QStringView text);
    std::vector<CVersionRange> m_Ranges;
};

// Text forms. Digits are the ASCII digits; blanks are space, tab, line feed, vertical tab, form feed and carriage
// return. A part whose digits exceed 32 bits reads as 0xFFFFFFFF.
//
// A version: leading blanks, then up to four numbers joined by single points. All four parts start as `fill`;
// parts present replace them. Returns the characters consumed (a point after the last number counts).
int ParseVersionNumber(DWORD fill, CVersionNumber& out, QStringView text);
// A range: a version, or two versions joined by a minus sign, blanks allowed before the first version and around
// the minus. A single version x means x with missing parts 0 up to x with missing parts 0xFFFFFFFF. Returns the
// characters up to the end of the last version read (0 when none).
int ParseVersionRange(CVersionRange& out, QStringView text);
// Ranges joined by commas, blanks allowed before the first range and around the commas; each range read is
// appended to the list. Returns the characters up to the end of the last range (0 when none).
int ParseVersionRangeList(CVersionRangeList& list, QStringView text);
