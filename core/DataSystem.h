// The system that produces a study, as a persistent record: the identifiers and texts its DICOM files carry (UIDs,
// institution, station, versions, serial number, model), the folders and file-name formats of the acquisition side,
// and the output settings. Its XML form lives in two documents: "VexaSystem" (institution, output settings) and
// "VexaConfig" (model, raw-data folder, file-name formats, clamping).
#pragma once

#include "core/PersistObject.h"

#include <QString>

class CDataSystem : public CPersistObject {
public:
    CDataSystem();
    CDataSystem(const CDataSystem& other) = default;
    CDataSystem& operator=(const CDataSystem& other) = default;

    // Reads the fields of the document the element belongs to ("VexaSystem" or "VexaConfig"); other documents are
    // skipped.
    void Load(CXMLMgr* mgr, const QDomElement& element) override;
    // Writes into a "VexaSystem" document only. With an empty element name (the default) the fields go straight into
    // `parent`, the way Load reads them back from the document element.
    void Save(CXMLMgr* mgr, QDomElement& parent) override;
    // Every field but the current study UID takes its default.
    void SetDefaults() override;

    QString m_strInstanceCreatorUID;
    QString m_strFrameOfReferenceUID;
    QString m_strInstanceUID;
    QString m_strCurrentStudyUID;
    QString m_strInstitutionName;
    QString m_strInstitutionAddress;
    QString m_strStationName;
    QString m_strUserName;
    QString m_strSoftwareVersions;
    QString m_strVersionText2;
    QString m_strVersionText3;
    QString m_strCode1;
    QString m_strCode2;
    QString m_strDeviceSerialNumber;
    QString m_strMachineModelName;
    QString m_strImageRoot;
    QString m_strRawDataFolder;
    QString m_strProjectionNameFormat;
    QString m_strSliceNameFormat;
    QString m_strAutoSend;
    BOOL m_bImageDataClamped = TRUE;
    int m_nOutputFormat = 0;       // 0 to 2
    int m_nReconCTJpegMode = 0;    // 0 or 1
};
