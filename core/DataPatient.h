// The patient of a study as a persistent record: identification, names (with their character sets), dates and the
// acquisition bookkeeping that the study data objects write into and read from their DICOM files.
#pragma once

#include "core/DataPersonName.h"
#include "core/PersistObject.h"
#include "platform/DateTime.h"

#include <QString>

class CDataPatient : public CPersistObject {
public:
    CDataPatient();
    explicit CDataPatient(const QString& elementName);
    CDataPatient(const CDataPatient& other);
    CDataPatient& operator=(const CDataPatient& other);

    BOOL IsValid() const override { return TRUE; }
    void Load(CXMLMgr* mgr, const QDomElement& element) override;
    void Save(CXMLMgr* mgr, QDomElement& parent) override;
    void SetDefaults() override;
    // Every field but the element name.
    virtual void Copy(const CDataPatient& other);

    // Short date in the invariant locale; empty for a null birth date.
    QString GetBirthDateText() const;
    // The same in the user's locale.
    QString GetBirthDateTextLocal() const;
    // "ID\tYYYYMMDD\tname" (or "ID\t\tname" without a valid birth date), lower-cased; the name formatted as a DICOM
    // person-name value in its repertoire.
    QString GetSearchKey() const;

    // TRUE unless both names' character sets are unknown ("?").
    BOOL HasCharacterSet() const;
    // The patient name's character set, else the referring physician's.
    QString GetCharacterSet() const;
    // Both unknown: each takes the configured repertoire name; one unknown: it takes the other's.
    void UnifyCharacterSets();
    void SetCharacterSet(const QString& characterSet);

    QString m_strPatientID;
    CDataPersonName m_PatientName{QStringLiteral("PatientName")};
    QString m_strAccessionNumber;
    COleDateTime m_dtBirthDate;
    CDataPersonName m_RefPhysicianName{QStringLiteral("RefPhysicianName")};
    QString m_strEthnicity;
    QString m_strSex;
    QString m_strSource;
    QString m_strStatus;
    QString m_strRemarks;
    int m_nNumberStudies = 0;
    COleDateTime m_dtStartDate;
    COleDateTime m_dtEndDate;
    COleDateTime m_dtRecordDate;
    QString m_strStation;
    QString m_strModality;
    QString m_strProcedureCode;
    int m_nAcqMode = 0;
    int m_nExtCmd = 0;
    int m_nProjection = 0;
};

// A date-time value with the null status.
COleDateTime NullDateTime();
