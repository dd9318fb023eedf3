/*
 * Keeps a patient record in memory and moves it to and from XML. Member-pointer tables tie element
 * names to plain fields; Copy and Load walk them, while Save lists its elements one by one to fix
 * their order and the conditions for writing them. The two person names are objects that read and
 * write their own subtrees. Each carries a character set, and "?" means not set; the character-set
 * methods and the end of Load settle that state for both names together. A new plain field
 * therefore needs a table row, a line in Save and a default in SetDefaults.
 */
#include "core/DataPatient.h"

#include "core/DateNumberText.h"
#include "core/DicomCharsetSettings.h"
#include "core/XMLMgr.h"
#include "core/DicomCharacterRepertoire.h"
#include "platform/Format.h"

namespace {

const QString kUnknown = QStringLiteral("?");

// Pairs an XML tag with the member that holds its text. The member pointer lets one loop serve
// every row, both for assigning from another patient and for storing a parsed value.
struct TextField {
    const char16_t* element;
    QString CDataPatient::*member;
};
// Dates have their own table because Load has to parse them, and parses the birth date differently
// from the others.
struct DateField {
    const char16_t* element;
    COleDateTime CDataPatient::*member;
};
struct NumberField {
    const char16_t* element;
    int CDataPatient::*member;
};

// The tags must match the literals in Save exactly, including case; a row that differs would still
// be copied but no longer loaded. PatientName and RefPhysicianName are left out because they are
// nested elements, not texts.
const TextField kTextFields[] = {
    {u"ID", &CDataPatient::m_strPatientID},         {u"AccessionNumber", &CDataPatient::m_strAccessionNumber},
    {u"Ethnicity", &CDataPatient::m_strEthnicity},  {u"Sex", &CDataPatient::m_strSex},
    {u"Source", &CDataPatient::m_strSource},        {u"Status", &CDataPatient::m_strStatus},
    {u"Remarks", &CDataPatient::m_strRemarks},      {u"Station", &CDataPatient::m_strStation},
    {u"Modality", &CDataPatient::m_strModality},    {u"ProcedureCode", &CDataPatient::m_strProcedureCode},
};
const DateField kDateFields[] = {
    {u"BirthDate", &CDataPatient::m_dtBirthDate},
    {u"StartDate", &CDataPatient::m_dtStartDate},
    {u"EndDate", &CDataPatient::m_dtEndDate},
    {u"RecordDate", &CDataPatient::m_dtRecordDate},
};
const NumberField kNumberFields[] = {
    {u"NumberStudies", &CDataPatient::m_nNumberStudies},
    {u"AcqMode", &CDataPatient::m_nAcqMode},
    {u"ExtCmd", &CDataPatient::m_nExtCmd},
    {u"Projection", &CDataPatient::m_nProjection},
};

} // namespace

// Sets the status explicitly so that the value counts as absent: Save leaves out a null date, and
// GetSearchKey leaves its date part empty.
COleDateTime NullDateTime()
{
    COleDateTime dt;
    dt.SetStatus(COleDateTime::null);
    return dt;
}

CDataPatient::CDataPatient() : CDataPatient(QStringLiteral("Patient")) {}

CDataPatient::CDataPatient(const QString& elementName) : CPersistObject(elementName)
{
    // The qualified call runs this class's version. A derived class's override cannot run from
    // here, so a derived class has to set its own defaults in its own constructor.
    CDataPatient::SetDefaults();
}

CDataPatient::CDataPatient(const CDataPatient& other) : CPersistObject(other)
{
    // Copy then overwrites these defaults. The element name is not Copy's concern; it is left to
    // the base-class part of the construction.
    CDataPatient::SetDefaults();
    Copy(other);
}

CDataPatient& CDataPatient::operator=(const CDataPatient& other)
{
    CPersistObject::operator=(other);
    // Copy is virtual, so assigning to a derived object through this operator runs the derived
    // override. In the copy constructor the same call stays with this class.
    Copy(other);
    return *this;
}

// Not everything becomes empty: sex, source and status get fixed texts. Clearing the names also
// puts their character sets back to "?", so a record loaded afterwards can be recognised as having
// brought none. The element name stays as it is.
void CDataPatient::SetDefaults()
{
    m_strPatientID.clear();
    m_PatientName.Clear();
    m_strAccessionNumber.clear();
    m_dtBirthDate = NullDateTime();
    m_RefPhysicianName.Clear();
    m_strEthnicity.clear();
    m_strSex = QStringLiteral("O");
    m_strSource = QStringLiteral("Manual");
    m_strStatus = QStringLiteral("Queued");
    m_strRemarks.clear();
    m_nNumberStudies = 0;
    m_dtStartDate = NullDateTime();
    m_dtEndDate = NullDateTime();
    m_dtRecordDate = NullDateTime();
    m_strStation.clear();
    m_strModality.clear();
    m_strProcedureCode.clear();
    m_nAcqMode = 0;
    m_nExtCmd = 0;
    m_nProjection = 0;
}

void CDataPatient::Copy(const CDataPatient& other)
{
    if (&other == this)
        return;
    // Held across the assignments and put back at the end, so that the target keeps the tag it is
    // saved under even when the source uses another.
    const QString elementName = m_strElementName;
    for (const TextField& f : kTextFields)
        this->*f.member = other.*f.member;
    for (const DateField& f : kDateFields)
        this->*f.member = other.*f.member;
    for (const NumberField& f : kNumberFields)
        this->*f.member = other.*f.member;
    m_PatientName = other.m_PatientName;
    m_RefPhysicianName = other.m_RefPhysicianName;
    m_strElementName = elementName;
}

QString CDataPatient::GetBirthDateText() const
{
    return FormatDateText(m_dtBirthDate, 1, TRUE);
}

QString CDataPatient::GetBirthDateTextLocal() const
{
    return FormatDateText(m_dtBirthDate, 1, FALSE);
}

QString CDataPatient::GetSearchKey() const
{
    // The name's own character set selects the formatting rules, with Latin-1 as the fallback for
    // a term that is not registered, including "?".
    const QString name =
        FormatDicomPersonName(m_PatientName, *FindRepertoireOrLatin1(m_PatientName.GetCharacterSet()));
    // ID "A12" born on 5 March 1970 gives "a12", tab, "19700305", tab and the name. Zero padding
    // keeps the date at eight digits for four-digit years. Any status other than valid, not just
    // null, leaves the date empty, but both tabs remain so the name is still the third part.
    QString key = m_dtBirthDate.GetStatus() == COleDateTime::valid
                      ? vx::Format(u"%s\t%04d%02d%02d\t%s", m_strPatientID, m_dtBirthDate.GetYear(),
                                   m_dtBirthDate.GetMonth(), m_dtBirthDate.GetDay(), name)
                      : vx::Format(u"%s\t\t%s", m_strPatientID, name);
    return key.toLower();
}

BOOL CDataPatient::HasCharacterSet() const
{
    // Only "?" counts as not set; an empty character set counts as set.
    return (m_PatientName.IsCharacterSetSet() || m_RefPhysicianName.IsCharacterSetSet()) ? TRUE : FALSE;
}

QString CDataPatient::GetCharacterSet() const
{
    // When neither is set the result is "?", taken from the physician's name; HasCharacterSet
    // tells that case apart.
    return m_PatientName.IsCharacterSetSet() ? m_PatientName.GetCharacterSet() : m_RefPhysicianName.GetCharacterSet();
}

void CDataPatient::UnifyCharacterSets()
{
    // Both states are read before anything is assigned, because setting one name changes what it
    // would report. If both are already set, nothing happens, even when they differ.
    const bool patientSet = m_PatientName.IsCharacterSetSet();
    const bool physicianSet = m_RefPhysicianName.IsCharacterSetSet();
    if (!patientSet && !physicianSet) {
        m_PatientName.SetCharacterSet(GetDicomCharacterRepertoireName());
        m_RefPhysicianName.SetCharacterSet(GetDicomCharacterRepertoireName());
    } else if (!patientSet) {
        m_PatientName.SetCharacterSet(m_RefPhysicianName.GetCharacterSet());
    } else if (!physicianSet) {
        m_RefPhysicianName.SetCharacterSet(m_PatientName.GetCharacterSet());
    }
}

void CDataPatient::SetCharacterSet(const QString& characterSet)
{
    m_PatientName.SetCharacterSet(characterSet);
    m_RefPhysicianName.SetCharacterSet(characterSet);
}

void CDataPatient::Save(CXMLMgr* mgr, QDomElement& parent)
{
    QDomElement e = mgr->AddChildElement(parent, m_strElementName);
    // Empty texts get no element. Load leaves a member alone when its element is missing, so
    // loading into a used object keeps the old value there.
    auto text = [&](const QString& name, const QString& value) {
        if (!value.isEmpty())
            mgr->AddChildElement(e, name, value);
    };
    // Only null is skipped; a date with any other status is handed on for writing.
    auto date = [&](const QString& name, const COleDateTime& value) {
        if (value.GetStatus() != COleDateTime::null)
            mgr->AddChildElementDate(e, name, value);
    };
    // With `always` a zero is written too. NumberStudies uses this, so a count of 0 is stored
    // explicitly, while the other numbers appear only when they are not zero.
    auto number = [&](const QString& name, int value, bool always) {
        if (always || value != 0)
            mgr->AddChildElementUInt(e, name, static_cast<unsigned int>(value));
    };
    text(QStringLiteral("ID"), m_strPatientID);
    // The name adds its own element under its own element name, and Load looks for exactly
    // "PatientName" and "RefPhysicianName". A name that has only a character set and no texts is
    // not saved.
    if (!m_PatientName.IsEmpty())
        m_PatientName.Save(mgr, e);
    text(QStringLiteral("AccessionNumber"), m_strAccessionNumber);
    date(QStringLiteral("BirthDate"), m_dtBirthDate);
    text(QStringLiteral("Ethnicity"), m_strEthnicity);
    if (!m_RefPhysicianName.IsEmpty())
        m_RefPhysicianName.Save(mgr, e);
    text(QStringLiteral("Sex"), m_strSex);
    text(QStringLiteral("Source"), m_strSource);
    text(QStringLiteral("Status"), m_strStatus);
    text(QStringLiteral("Remarks"), m_strRemarks);
    date(QStringLiteral("StartDate"), m_dtStartDate);
    date(QStringLiteral("EndDate"), m_dtEndDate);
    date(QStringLiteral("RecordDate"), m_dtRecordDate);
    text(QStringLiteral("Station"), m_strStation);
    text(QStringLiteral("Modality"), m_strModality);
    text(QStringLiteral("ProcedureCode"), m_strProcedureCode);
    number(QStringLiteral("NumberStudies"), m_nNumberStudies, true);
    number(QStringLiteral("AcqMode"), m_nAcqMode, false);
    number(QStringLiteral("ExtCmd"), m_nExtCmd, false);
    number(QStringLiteral("Projection"), m_nProjection, false);
}

// Goes through the children by tag, so their order does not matter, unknown tags are ignored and
// the last of repeated elements wins. Nothing is reset first: call SetDefaults before reusing an
// object if old values must not remain.
void CDataPatient::Load(CXMLMgr* mgr, const QDomElement& element)
{
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const QString name = child.tagName();
        const QString value = CXMLMgr::GetNodeText(child);
        for (const TextField& f : kTextFields)
            if (name == QStringView(f.element))
                this->*f.member = value;
        for (const DateField& f : kDateFields) {
            if (name == QStringView(f.element)) {
                // The birth date is read as a plain date, the other three as date with time.
                if (f.member == &CDataPatient::m_dtBirthDate)
                    ParseDateText(this->*f.member, value, TRUE);
                else
                    ParseDateTimeText(this->*f.member, value, TRUE);
            }
        }
        for (const NumberField& f : kNumberFields)
            if (name == QStringView(f.element))
                this->*f.member = vx::WtoiC(value);
        if (name == QStringLiteral("PatientName"))
            m_PatientName.Load(mgr, child);
        else if (name == QStringLiteral("RefPhysicianName"))
            m_RefPhysicianName.Load(mgr, child);
        // Elements of older records.
        else if (name == QStringLiteral("LastName"))
            m_PatientName.m_SingleByte.m_strFamilyName = value;
        else if (name == QStringLiteral("FirstName"))
            m_PatientName.m_SingleByte.m_strGivenName = value;
        else if (name == QStringLiteral("MiddleName"))
            m_PatientName.m_SingleByte.m_strMiddleName = value;
        else if (name == QStringLiteral("ReferringPhysician"))
            m_RefPhysicianName.m_SingleByte.m_strGivenName = value;
    }
    // The patient's name must be settled first because the physician's name may inherit from it.
    // For example, an older record with only LastName, loaded into a fresh object, leaves both at
    // "?"; the patient's name becomes Latin-1 and the physician's name takes the same.
    if (!m_PatientName.IsCharacterSetSet())
        m_PatientName.SetCharacterSet(GetLatin1RepertoireName());
    if (!m_RefPhysicianName.IsCharacterSetSet())
        m_RefPhysicianName.SetCharacterSet(m_PatientName.GetCharacterSet());
}
