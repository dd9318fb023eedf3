// One patient and one study of the image database, as the shared snapshot file, the image-root observer and the
// study list pane exchange them, and the key that ties a study to its patient.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

class CPatientListItem {
public:
    virtual ~CPatientListItem() = default;

    QString m_szDisplayName;    // given name, a blank, family name; made by the pane at every refill, never stored
    QString m_szCharacterSet;   // DICOM Specific Character Set of the patient's files
    QString m_szPatientName;    // DICOM person-name text as stored (components joined by '^')
    QString m_szPatientID;
    QString m_szBirthDate;      // DICOM DA text (YYYYMMDD)
    QString m_szSex;
    QString m_szEthnicGroup;
    QString m_szKey;            // MakePatientKey of ID, birth date and person-name text
    std::int32_t m_nMasterIndex = 0;   // position in the master's array when it added the patient; not stored
};

class CStudyListItem {
public:
    virtual ~CStudyListItem() = default;

    // A study can be selected, opened, checked or given a context menu only when it is ready.
    bool IsReady() const { return m_nState == 0; }

    QString m_szPatientKey;
    QString m_szFileType;       // modality text: "CT", "DX"..., "RAW_CT" for raw CT data
    QString m_szStudyTime;      // normally "hh:mm:ss"
    QString m_szStudyDate;      // DICOM DA text (YYYYMMDD)
    double m_dFOV = 0.0;
    QString m_szOrientation;
    double m_dVoxelSize = 0.0;  // mm
    double m_dKV = 0.0;
    double m_dMA = 0.0;
    QString m_szExposureTime;
    QString m_szFolder;         // full path of the study folder (of the first DICOM file for a DX study)
    std::int32_t m_nDataType = 0;   // 0 raw CT, 1 CT volume, 2 other, 3 2-D radiograph
    std::int32_t m_nState = 0;      // 0 ready, 1 in progress, 2 transferring, 3 + n: n percent reconstructed
    std::int32_t m_nPACSStatus = 0; // 0 nothing sent, 1 sent, 2 committed, 3 sending failed, 4 commitment failed,
                                    // 5 partial sending failed
    std::int32_t m_bBRX = 0;
    std::int32_t m_bRotated = 0;
};

using CPatientListArray = std::vector<CPatientListItem>;
using CStudyListArray = std::vector<CStudyListItem>;

// lower("%s\t%s\t%s") of patient ID, birth date and person-name text: two patients are the same patient exactly when
// their keys are equal.
QString MakePatientKey(const QString& patientId, const QString& birthDate, const QString& personName);
