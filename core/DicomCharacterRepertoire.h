// The DICOM character repertoires the program supports, one object each, found by the defined term of Specific
// Character Set (0008,0005): the empty term (the default repertoire, ASCII), "ISO_IR 100" (Latin alphabet No. 1) and
// "ISO_IR 192" (Unicode in UTF-8). A repertoire converts between wide text and the bytes of a DICOM value, says which
// characters its values may hold, and gives the rules of the three person-name component groups.
//
// The registry is built once, on first use, and only read afterwards: lookups and every repertoire operation may be
// called from any thread. Callers keep plain pointers to the registry's objects and never delete them.
#pragma once

#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <string_view>

class CPersonNameRecord;

class CDicomCharacterRepertoire {
public:
    virtual ~CDicomCharacterRepertoire() = default;

    // `next` is the code unit after `ch` (0 at the end); `isPair` is TRUE when `ch` is a high surrogate and `next`
    // its low surrogate.
    virtual BOOL IsInRepertoire(char16_t ch, char16_t next, BOOL isPair) const = 0;
    // Empty for an empty text or a failed conversion.
    virtual QByteArray Encode(QStringView text) const;
    // Characters the code page lacks are substituted ('?'), not reported; TRUE unless the text is missing.
    virtual BOOL WideToMultiByte(QStringView text, QByteArray& out) const = 0;
    virtual QString Decode(const QByteArray& text) const;
    virtual BOOL MultiByteToWide(const QByteArray& text, QString& out) const = 0;
    // The defined term of Specific Character Set.
    virtual QByteArray GetName() const = 0;
    virtual char16_t GetValueDelimiter() const { return u'\\'; }
    virtual BOOL IsSingleByteCharAllowed(char16_t) const { return TRUE; }
    virtual BOOL IsIdeographicCharAllowed(char16_t, char16_t) const { return FALSE; }
    virtual BOOL IsIdeographicGroupSupported() const { return FALSE; }
    virtual BOOL IsPhoneticCharAllowed(char16_t, char16_t) const { return FALSE; }
    virtual BOOL IsPhoneticGroupSupported() const { return FALSE; }
    virtual char16_t GetReplacementChar() const { return u'#'; }

    // Person names in this repertoire (see PersonNameRecord.h); the flags are the PN_* error flags.
    // A null text gives PN_NULLSTRING and leaves the record as it was.
    DWORD ParsePersonName(const QString* text, CPersonNameRecord* record) const;
    DWORD ParsePersonName(const QString& text, CPersonNameRecord* record) const;
    DWORD FormatPersonName(const CPersonNameRecord* record, QString* out) const;

    // Exact, case-sensitive match of the whole term; null when no repertoire has it.
    static const CDicomCharacterRepertoire* FindByNameA(std::string_view term);
    // The term in the ANSI code page, then FindByNameA.
    static const CDicomCharacterRepertoire* FindByName(QStringView term);
    static const CDicomCharacterRepertoire* GetDefault();
};

// The default repertoire: ASCII (code page 20127).
class CDicomCRDefault : public CDicomCharacterRepertoire {
public:
    BOOL IsInRepertoire(char16_t ch, char16_t next, BOOL isPair) const override;
    BOOL WideToMultiByte(QStringView text, QByteArray& out) const override;
    BOOL MultiByteToWide(const QByteArray& text, QString& out) const override;
    QByteArray GetName() const override { return QByteArray(); }
};

// "ISO_IR 100": ISO 8859-1 (code page 28591).
class CDicomCRLatin1 : public CDicomCRDefault {
public:
    BOOL IsInRepertoire(char16_t ch, char16_t next, BOOL isPair) const override;
    BOOL WideToMultiByte(QStringView text, QByteArray& out) const override;
    BOOL MultiByteToWide(const QByteArray& text, QString& out) const override;
    QByteArray GetName() const override { return QByteArrayLiteral("ISO_IR 100"); }
};

// "ISO_IR 192": UTF-8 (code page 65001), with ideographic and phonetic person-name groups.
class CDicomCRUTF8 : public CDicomCharacterRepertoire {
public:
    BOOL IsInRepertoire(char16_t ch, char16_t next, BOOL isPair) const override;
    BOOL WideToMultiByte(QStringView text, QByteArray& out) const override;
    BOOL MultiByteToWide(const QByteArray& text, QString& out) const override;
    QByteArray GetName() const override { return QByteArrayLiteral("ISO_IR 192"); }
    BOOL IsSingleByteCharAllowed(char16_t ch) const override { return ch < 0x80; }
    BOOL IsIdeographicCharAllowed(char16_t, char16_t) const override { return TRUE; }
    BOOL IsIdeographicGroupSupported() const override { return TRUE; }
    BOOL IsPhoneticCharAllowed(char16_t, char16_t) const override { return TRUE; }
    BOOL IsPhoneticGroupSupported() const override { return TRUE; }
};

// Builds the registry (the default, Latin-1 and UTF-8 repertoires, in this order; the first object under a term keeps
// it). Lookups build it themselves on first use, so calling this is optional; it is safe from any thread.
void InitCharacterRepertoireRegistry();
