/*
 * Holds a person's name as three groups of five texts plus a character set, and converts it
 * between XML, the person-name record and DICOM text. Groups are addressed by index, 0
 * single-byte, 1 ideographic and 2 phonetic, and the same index is used for the element names, the
 * record and the preference order. DICOM text passes through CPersonNameRecord in both directions,
 * with a repertoire doing the formatting and parsing. The groups do not know their character set;
 * the enclosing name holds it, with "?" for not set.
 */
#include "core/DataPersonName.h"

#include "core/DicomCharacterRepertoire.h"
#include "core/DicomCharsetSettings.h"
#include "core/PersonNameRecord.h"
#include "core/XMLMgr.h"

namespace {

// Must stay equal to the literal that the inline IsCharacterSetSet and ResetCharacterSet use in
// the class definition.
const QString kUnknownCharacterSet = QStringLiteral("?");

// One row for each text of a group. Loading, saving, trimming, clearing and comparing all run over
// this table, so a text without a row would be left out of all five.
struct GroupField {
    const char16_t* element;
    QString CDataPersonNameGroup::*member;
};

// Element names in the order they are written.
const GroupField kGroupFields[] = {
    {u"Prefix", &CDataPersonNameGroup::m_strPrefix},
    {u"GivenName", &CDataPersonNameGroup::m_strGivenName},
    {u"MiddleName", &CDataPersonNameGroup::m_strMiddleName},
    {u"FamilyName", &CDataPersonNameGroup::m_strFamilyName},
    {u"Suffix", &CDataPersonNameGroup::m_strSuffix},
};

// The position is the group index that GetGroup takes, so reordering these names would load and
// save groups under the wrong tags.
const char16_t* const kGroupElementNames[3] = {u"SingleByte", u"Ideographic", u"Phonetic"};

} // namespace

// ---- CDataPersonNameGroup ------------------------------------------------------------------------------------------

CDataPersonNameGroup::CDataPersonNameGroup(const QString& prefix, const QString& given, const QString& middle,
                                           const QString& family, const QString& suffix)
    : CDataPersonNameGroup()
{
    SetAll(prefix, given, middle, family, suffix);
}

CDataPersonNameGroup::CDataPersonNameGroup(const QString& given, const QString& middle, const QString& family)
    : CDataPersonNameGroup()
{
    SetNames(given, middle, family);
}

// Overwrites only the texts whose elements are present; the others keep their values. Call Clear
// first to read into a used group.
void CDataPersonNameGroup::Load(CXMLMgr*, const QDomElement& element)
{
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        for (const GroupField& f : kGroupFields)
            if (child.tagName() == QStringView(f.element))
                this->*f.member = CXMLMgr::GetNodeText(child);
    }
}

// Adds the group element even if all texts are empty. CDataPersonName::Save tests IsEmpty
// beforehand to avoid such an empty element.
void CDataPersonNameGroup::Save(CXMLMgr* mgr, QDomElement& parent)
{
    QDomElement element = mgr->AddChildElement(parent, m_strElementName);
    for (const GroupField& f : kGroupFields)
        if (!(this->*f.member).isEmpty())
            mgr->AddChildElement(element, QString::fromUtf16(f.element), this->*f.member);
}

void CDataPersonNameGroup::GetNames(QString& given, QString& middle, QString& family) const
{
    given = m_strGivenName;
    middle = m_strMiddleName;
    family = m_strFamilyName;
}

// Leaves prefix and suffix untouched; SetAll replaces those as well.
void CDataPersonNameGroup::SetNames(const QString& given, const QString& middle, const QString& family)
{
    m_strGivenName = given;
    m_strMiddleName = middle;
    m_strFamilyName = family;
}

void CDataPersonNameGroup::SetAll(const QString& prefix, const QString& given, const QString& middle,
                                  const QString& family, const QString& suffix)
{
    m_strPrefix = prefix;
    SetNames(given, middle, family);
    m_strSuffix = suffix;
}

bool CDataPersonNameGroup::IsEmpty() const
{
    return m_strPrefix.isEmpty() && HasNoName() && m_strSuffix.isEmpty();
}

// Differs from IsEmpty in ignoring prefix and suffix: a group holding only the prefix "Dr." has no
// name but is not empty.
bool CDataPersonNameGroup::HasNoName() const
{
    return m_strGivenName.isEmpty() && m_strMiddleName.isEmpty() && m_strFamilyName.isEmpty();
}

void CDataPersonNameGroup::Trim()
{
    for (const GroupField& f : kGroupFields)
        this->*f.member = (this->*f.member).trimmed();
}

void CDataPersonNameGroup::Clear()
{
    for (const GroupField& f : kGroupFields)
        (this->*f.member).clear();
}

bool CDataPersonNameGroup::operator==(const CDataPersonNameGroup& other) const
{
    for (const GroupField& f : kGroupFields)
        if (this->*f.member != other.*f.member)
            return false;
    return true;
}

// ---- CDataPersonName -----------------------------------------------------------------------------------------------

CDataPersonName::CDataPersonName() : CDataPersonName(QStringLiteral("PatientName")) {}

CDataPersonName::CDataPersonName(const QString& elementName)
    : CPersistObject(elementName), m_strCharacterSet(kUnknownCharacterSet)
{
    // The groups are built with a general default name. They need their specific tags before Save,
    // because Load recognises the groups only by those tags.
    SetGroupElementNames();
}

CDataPersonName::CDataPersonName(const CDataPersonName& other) : CPersistObject(other)
{
    *this = other;
}

CDataPersonName::CDataPersonName(const CPersonNameRecord& record) : CDataPersonName(QString())
{
    // A record carries texts only here, so the character set stays at "?" and the caller has to
    // set it if it matters.
    SetFromPersonNameRecord(record);
}

CDataPersonName& CDataPersonName::operator=(const CDataPersonName& other)
{
    CPersistObject::operator=(other);
    m_SingleByte = other.m_SingleByte;
    m_Ideographic = other.m_Ideographic;
    m_Phonetic = other.m_Phonetic;
    m_strCharacterSet = other.m_strCharacterSet;
    return *this;
}

void CDataPersonName::SetGroupElementNames()
{
    for (int g = 0; g < 3; ++g)
        GetGroup(g).SetElementName(QString::fromUtf16(kGroupElementNames[g]));
}

// An index other than 1 or 2 falls back to the single-byte group instead of failing, so a wrong
// index reads or changes that group unnoticed.
CDataPersonNameGroup& CDataPersonName::GetGroup(int group)
{
    return group == 1 ? m_Ideographic : group == 2 ? m_Phonetic : m_SingleByte;
}

const CDataPersonNameGroup& CDataPersonName::GetGroup(int group) const
{
    return group == 1 ? m_Ideographic : group == 2 ? m_Phonetic : m_SingleByte;
}

void CDataPersonName::Load(CXMLMgr* mgr, const QDomElement& element)
{
    // Cleared to empty, not to "?". A name element without a CharacterSet child therefore ends up
    // with an empty character set, which IsCharacterSetSet reports as set. The groups are not
    // cleared, and a group missing from the XML keeps its old texts.
    m_strCharacterSet.clear();
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const QString name = child.tagName();
        for (int g = 0; g < 3; ++g)
            if (name == QStringView(kGroupElementNames[g]))
                GetGroup(g).Load(mgr, child);
        if (name == QStringLiteral("CharacterSet"))
            m_strCharacterSet = CXMLMgr::GetNodeText(child);
    }
}

void CDataPersonName::Save(CXMLMgr* mgr, QDomElement& parent)
{
    QDomElement element = mgr->AddChildElement(parent, m_strElementName);
    for (int g = 0; g < 3; ++g)
        if (!GetGroup(g).IsEmpty())
            GetGroup(g).Save(mgr, element);
    // "?" is not empty, so it is written like any other term, and a name whose character set was
    // not set comes back in that state after loading.
    if (!m_strCharacterSet.isEmpty())
        mgr->AddChildElement(element, QStringLiteral("CharacterSet"), m_strCharacterSet);
}

void CDataPersonName::ResolveCharacterSet()
{
    // A term that is already there is kept, even an empty one; only "?" is replaced from the
    // settings.
    if (!IsCharacterSetSet())
        m_strCharacterSet = GetDicomCharacterRepertoireName();
}

void CDataPersonName::Clear()
{
    for (int g = 0; g < 3; ++g)
        GetGroup(g).Clear();
    m_strCharacterSet = kUnknownCharacterSet;
}

// Replaces all fifteen texts, since an empty part in the record overwrites the old text. The
// character set is left alone.
void CDataPersonName::SetFromPersonNameRecord(const CPersonNameRecord& record)
{
    for (int g = 0; g < 3; ++g) {
        const CPersonNameGroupRecord& r = record.GetGroup(g);
        GetGroup(g).SetAll(r.Get(CPersonNameGroupRecord::Prefix), r.Get(CPersonNameGroupRecord::Given),
                           r.Get(CPersonNameGroupRecord::Middle), r.Get(CPersonNameGroupRecord::Family),
                           r.Get(CPersonNameGroupRecord::Suffix));
    }
}

void CDataPersonName::ToPersonNameRecord(CPersonNameRecord* record) const
{
    // A null target is accepted and ignored.
    if (!record)
        return;
    for (int g = 0; g < 3; ++g) {
        const CDataPersonNameGroup& n = GetGroup(g);
        record->SetGroup(g, n.m_strPrefix, n.m_strGivenName, n.m_strMiddleName, n.m_strFamilyName, n.m_strSuffix);
    }
}

// Tries the groups in the configured order. With the order 1, 0, 2 and an empty ideographic group,
// the single-byte group is returned. Being present means not IsEmpty, so a group with just a
// prefix can be chosen although its three names are empty. The pointer refers into this object and
// must not outlive it.
const CDataPersonNameGroup* CDataPersonName::SelectPNGroup() const
{
    int order[3];
    GetPNGroupOrder(order);
    for (int g : order)
        if (!GetGroup(g).IsEmpty())
            return &GetGroup(g);
    return nullptr;
}

void CDataPersonName::GetNames(QString& given, QString& middle, QString& family) const
{
    if (const CDataPersonNameGroup* group = SelectPNGroup()) {
        group->GetNames(given, middle, family);
    } else {
        // The outputs are cleared so that the caller never sees texts left over from an earlier
        // call.
        given.clear();
        middle.clear();
        family.clear();
    }
}

bool CDataPersonName::IsEmpty() const
{
    return m_SingleByte.IsEmpty() && m_Ideographic.IsEmpty() && m_Phonetic.IsEmpty();
}

bool CDataPersonName::HasNoName() const
{
    return m_SingleByte.HasNoName() && m_Ideographic.HasNoName() && m_Phonetic.HasNoName();
}

void CDataPersonName::Trim()
{
    for (int g = 0; g < 3; ++g)
        GetGroup(g).Trim();
}

// The character set takes part in the comparison as plain text: the same name under "?" and under
// "ISO_IR 100" is not equal.
bool CDataPersonName::operator==(const CDataPersonName& other) const
{
    return m_SingleByte == other.m_SingleByte && m_Ideographic == other.m_Ideographic &&
           m_Phonetic == other.m_Phonetic && m_strCharacterSet == other.m_strCharacterSet;
}

BOOL CDataPersonName::NormalizeToRepertoire()
{
    const CDicomCharacterRepertoire* rep = CDicomCharacterRepertoire::FindByName(m_strCharacterSet);
    // The fallback is also stored in the name, so that its character set agrees with the rules
    // used from here on. This change remains even when the formatting below reports nothing.
    if (!rep) {
        m_strCharacterSet = GetLatin1RepertoireName();
        rep = CDicomCharacterRepertoire::FindByName(m_strCharacterSet);
    }
    CPersonNameRecord record;
    ToPersonNameRecord(&record);
    QString value;
    // A nonzero result means the texts did not pass unchanged through the rules. The formatted
    // value is then parsed back, so the groups hold what that value can express. The record is
    // emptied first so that parts missing from the value do not survive.
    if (rep->FormatPersonName(&record, &value) != 0) {
        record.Clear();
        rep->ParsePersonName(value, &record);
        SetFromPersonNameRecord(record);
    }
    return FALSE;
}

// Callers use the result without a null test, so the registry has to contain the Latin-1
// repertoire.
const CDicomCharacterRepertoire* FindRepertoireOrLatin1(const QString& characterSet)
{
    const CDicomCharacterRepertoire* rep = CDicomCharacterRepertoire::FindByName(characterSet);
    return rep ? rep : CDicomCharacterRepertoire::FindByName(GetLatin1RepertoireName());
}

QString FormatDicomPersonName(const CDataPersonName& name, const CDicomCharacterRepertoire& repertoire)
{
    CPersonNameRecord record;
    name.ToPersonNameRecord(&record);
    QString value;
    repertoire.FormatPersonName(&record, &value);
    return value;
}

void DecodeDicomPersonName(const QString& characterSet, const QString& value, QString& given, QString& middle,
                           QString& family)
{
    // An empty value needs no repertoire; the outputs are still cleared, as they may hold earlier
    // texts.
    if (value.isEmpty()) {
        given.clear();
        middle.clear();
        family.clear();
        return;
    }
    CPersonNameRecord record;
    FindRepertoireOrLatin1(characterSet)->ParsePersonName(value, &record);
    // The temporary name serves only to apply the group preference. Its character set stays "?",
    // which does no harm because GetNames looks at the groups alone. For example, "Doe^John^Q"
    // gives given "John", middle "Q" and family "Doe".
    CDataPersonName(record).GetNames(given, middle, family);
}
