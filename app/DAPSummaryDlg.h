// The dose-area-product summary of one study (template 6327): the patient's name and ID, the scan type and date, and
// the DAP values of the primary scan and the previews. The caller fills it through the setters and the scan date
// member, then runs it; it only displays.
#pragma once

#include "core/DAPStudyValues.h"
#include "platform/DateTime.h"
#include "platform/ui/Dialog.h"

#include <QString>

class CDAPSummaryDlg : public CDialog {
public:
    explicit CDAPSummaryDlg(QWidget* parent = nullptr);

    // Decodes a DICOM person-name value in its Specific Character Set and shows it as "family, given middle" (the
    // separators also stand around empty parts).
    void SetPatientName(const QString& dicomName, const QString& characterSet);
    void SetPatientId(const QString& id) { m_szPatientId = id; }
    // The study list's kind code: "CT" for 0 and 1, "DX" for 2 and 3, nothing for any other code.
    void SetModality(int typeCode);
    void SetStudyValues(CDAPStudyValues values) { m_DAPValues = std::move(values); }

    QString m_szPatientName;
    QString m_szPatientId;
    QString m_szScanType;
    COleDateTime m_dtScanDate;   // assigned by the caller
    CDAPStudyValues m_DAPValues;

protected:
    BOOL OnInitDialog() override;
};
