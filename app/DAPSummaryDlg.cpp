/*
 * Shows one study's dose figures as plain text. The setters convert their input and only store it;
 * OnInitDialog copies the stored values into the controls once. Values set after that do not reach
 * the controls.
 */
#include "app/DAPSummaryDlg.h"

#include "core/DataPersonName.h"
#include "core/DateNumberText.h"
#include "platform/Format.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"

CDAPSummaryDlg::CDAPSummaryDlg(QWidget* parent) : CDialog(6327, parent) {}

void CDAPSummaryDlg::SetPatientName(const QString& dicomName, const QString& characterSet)
{
    QString given, middle, family;
    DecodeDicomPersonName(characterSet, dicomName, given, middle, family);
    // With an empty middle name the text ends in a space, because the separators are added
    // unconditionally.
    m_szPatientName = family + QStringLiteral(", ") + given + u' ' + middle;
}

// An unlisted code clears the text, so the type from an earlier call cannot remain.
void CDAPSummaryDlg::SetModality(int typeCode)
{
    if (typeCode == 0 || typeCode == 1)
        m_szScanType = QStringLiteral("CT");
    else if (typeCode == 2 || typeCode == 3)
        m_szScanType = QStringLiteral("DX");
    else
        m_szScanType.clear();
}

BOOL CDAPSummaryDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetDlgItemText(6319, m_szPatientName);
    SetDlgItemText(6320, m_szPatientId);
    SetDlgItemText(6321, m_szScanType);
    SetDlgItemText(6322, FormatDateText(m_dtScanDate, 1, FALSE));

    const QString notAvailable = vx::res::LoadString(IDS_DAP_NOT_AVAILABLE);
    const QString dapFormat = vx::res::LoadString(IDS_DAP_FORMAT);
    // One check decides all four fields, so the preview count also reads as not available rather
    // than as a number when the values are invalid.
    if (m_DAPValues.IsValid()) {
        SetDlgItemText(6326, vx::Format(dapFormat, m_DAPValues.GetTotalStudyDAP()));
        SetDlgItemText(6323, vx::Format(dapFormat, m_DAPValues.GetPrimaryScanDAP()));
        SetDlgItemText(6325, vx::Format(dapFormat, m_DAPValues.GetTotalPreviewDAP()));
        SetDlgItemText(6324, vx::Format(u"%d", m_DAPValues.GetPreviewCount()));
    } else {
        for (int id : {6323, 6324, 6325, 6326})
            SetDlgItemText(id, notAvailable);
    }
    return TRUE;
}
