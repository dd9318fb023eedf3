// A person's name kept as data: the three component groups of a DICOM person name (single-byte, ideographic,
// phonetic), each of five texts, and the defined term of the character set the name came in ("?" while not set).
// DecodeDicomPersonName turns a DICOM person-name value into the given, middle and family name that the user
// interface shows, taken from the first group present in the preference order of the DICOM character-set settings.
#pragma once

#include "core/PersistObject.h"

#include <QString>

class CPersonNameRecord;
class CDicomCharacterRepertoire;

class CDataPersonNameGroup : public CPersistObject {
public:
    CDataPersonNameGroup() : CPersistObject(QStringLiteral("PatientNameGroup")) {}
    explicit CDataPersonNameGroup(const QString& elementName) : CPersistObject(elementName) {}
    CDataPersonNameGroup(const QString& prefix, const QString& given, const QString& middle, const QString& family,
                         const QString& suffix);
    CDataPersonNameGroup(const QString& given, const QString& middle, const QString& family);
    CDataPersonNameGroup(const CDataPersonNameGroup& other) = default;
    CDataPersonNameGroup& operator=(const CDataPersonNameGroup& other) = default;

    void Load(CXMLMgr* mgr, const QDomElement& element) override;
    void Save(CXMLMgr* mgr, QDomElement& parent) override;

    void GetNames(QString& given, QString& middle, QString& family) const;
    void SetNames(const QString& given, const QString& middle, const QString& family);
    void SetAll(const QString& prefix, const QString& given, const QString& middle, const QString& family,
                const QString& suffix);
    // All five texts empty.
    bool IsEmpty() const;
    // Given, middle and family empty.
    bool HasNoName() const;
    void Trim();
    void Clear();
    // The five texts, exactly; element names are not compared.
    bool operator==(const CDataPersonNameGroup& other) const;

    QString m_strPrefix;
    QString m_strGivenName;
    QString m_strMiddleName;
    QString m_strFamilyName;
    QString m_strSuffix;
};

class CDataPersonName : public CPersistObject {
public:
    CDataPersonName();
    explicit CDataPersonName(const QString& elementName);
    CDataPersonName(const CDataPersonName& other);
    // Empty element name, character set "?", groups from the record.
    explicit CDataPersonName(const CPersonNameRecord& record);
    CDataPersonName& operator=(const CDataPersonName& other);

    void Load(CXMLMgr* mgr, const QDomElement& element) override;
    void Save(CXMLMgr* mgr, QDomElement& parent) override;

    const QString& GetCharacterSet() const { return m_strCharacterSet; }
    void SetCharacterSet(const QString& characterSet) { m_strCharacterSet = characterSet; }
    bool IsCharacterSetSet() const { return m_strCharacterSet != QStringLiteral("?"); }
    void ResetCharacterSet() { m_strCharacterSet = QStringLiteral("?"); }
    // A character set "?" becomes the configured repertoire name.
    void ResolveCharacterSet();

    // Empties all fifteen texts; the character set becomes "?".
    void Clear();
    void SetFromPersonNameRecord(const CPersonNameRecord& record);
    // Fills the record's three groups (texts over 128 units are cut, see CPersonNameRecord); does not clear it first.
    void ToPersonNameRecord(CPersonNameRecord* record) const;
    // Given, middle and family name of the first present group in the preference order; all empty when none is.
    void GetNames(QString& given, QString& middle, QString& family) const;
    // Group by index (another index means group 0), and the preferred present group (null when none is present).
    CDataPersonNameGroup& GetGroup(int group);
    const CDataPersonNameGroup& GetGroup(int group) const;
    const CDataPersonNameGroup* SelectPNGroup() const;
    // All fifteen texts empty.
    bool IsEmpty() const;
    bool HasNoName() const;
    void Trim();
    bool operator==(const CDataPersonName& other) const;
    // Formats the name in its repertoire ("ISO_IR 100" when the character set is unknown to the registry, which then
    // also becomes the name's character set) and, when that reports a problem, replaces the groups by the parsed
    // result. Returns FALSE.
    BOOL NormalizeToRepertoire();

    CDataPersonNameGroup m_SingleByte;
    CDataPersonNameGroup m_Ideographic;
    CDataPersonNameGroup m_Phonetic;
    QString m_strCharacterSet;

private:
    void SetGroupElementNames();
};

// Given, middle and family name of a DICOM person-name value in the character set `characterSet` (a defined term of
// Specific Character Set; a term no repertoire has is read by the "ISO_IR 100" rules). An empty value gives three
// empty texts.
void DecodeDicomPersonName(const QString& characterSet, const QString& value, QString& given, QString& middle,
                           QString& family);

// The repertoire of a term, or the "ISO_IR 100" repertoire when the registry does not know it.
const CDicomCharacterRepertoire* FindRepertoireOrLatin1(const QString& characterSet);
// The name as a DICOM person-name value, formatted by the rules of `repertoire`.
QString FormatDicomPersonName(const CDataPersonName& name, const CDicomCharacterRepertoire& repertoire);
