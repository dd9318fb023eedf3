/*
 * Collects the settings for exporting report pages as pictures. OnInitDialog puts the caller's
 * members on the controls, the command handlers write the user's choices back as they happen, and
 * OnOK reads the file name and the slider last. Choosing a file type also resets resolution and
 * compression to that type's defaults. Cancelling does not restore the members, so they count only
 * after IDOK.
 */
#include "report/designer/ReportImageSaveDlg.h"

#include "platform/UiService.h"
#include "report/designer/ReportFrame.h"
#include "resources/StringTable.h"

#include <QDir>

namespace {

constexpr UINT IDS_DPI = 5654;
constexpr UINT IDS_SELECT_REPORT_FOLDER = 6104;
constexpr UINT IDS_JPG = 6140;
constexpr UINT IDS_BMP = 6141;

// The position in this table is the position in the combo box; OnExportTypeSelected relies on 120
// being at 0 and 300 at 1.
constexpr int kResolutions[] = {120, 300, 600};

} // namespace

QString BrowseForReportFolder(QWidget* owner, const QString& initialFolder, const QString& title)
{
    QString start = initialFolder;
    // Trailing separators are cut before the picker gets the folder: "D:/Reports//" becomes
    // "D:/Reports". A lone "/" stays, as the loop stops at one character.
    while (start.size() > 1 && (start.endsWith(u'/') || start.endsWith(u'\\')))
        start.chop(1);
    QString chosen;
    if (!vx::ui::PickFolder(owner, title, start, chosen))
        return {};
    return chosen;
}

CReportImageSaveDlg::CReportImageSaveDlg(QWidget* parent) : CDialog(IDD, parent) {}

BOOL CReportImageSaveDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The proposed name comes from the loaded study's patient, made safe as a file name.
    SetDlgItemText(IDC_FILE_NAME, CReportFrame::DefaultOutputFileName());
    SetDlgItemText(IDC_FOLDER, QDir::toNativeSeparators(m_strFolder));

    CComboBox resolutions(GetDlgItemWidget(IDC_RESOLUTION));
    resolutions.ResetContent();
    // A resolution that is not in the table leaves the list without a selection, and m_nResolution
    // keeps its value until the user picks one.
    int current = -1;
    for (int i = 0; i < 3; ++i) {
        resolutions.AddString(QString::number(kResolutions[i]) + QStringLiteral(" ") + vx::res::LoadString(IDS_DPI));
        if (kResolutions[i] == m_nResolution)
            current = i;
    }
    resolutions.SetCurSel(current);

    CSliderCtrl slider(GetDlgItemWidget(IDC_COMPRESSION));
    slider.SetRange(0, 10);
    // The slider counts in tens, so the division drops the rest: 25 shows as 2 and is read back as
    // 20 on OK.
    slider.SetPos(m_nCompression / 10);

    CComboBox types(GetDlgItemWidget(IDC_EXPORT_TYPE));
    types.ResetContent();
    types.AddString(vx::res::LoadString(IDS_JPG).toUpper());
    types.AddString(vx::res::LoadString(IDS_BMP).toUpper());
    if (m_strFileType == QStringLiteral("*.jpg"))
        types.SetCurSel(0);
    else if (m_strFileType == QStringLiteral("*.bmp"))
        types.SetCurSel(1);
    // A BMP is never compressed.
    slider.EnableWindow(m_strFileType == QStringLiteral("*.bmp") ? FALSE : TRUE);
    // Whatever the caller set, the dialog ends with 24 bits per pixel.
    m_nBitsPerPixel = 24;
    return TRUE;
}

void CReportImageSaveDlg::OnResolutionSelected()
{
    const int at = CComboBox(GetDlgItemWidget(IDC_RESOLUTION)).GetCurSel();
    // GetCurSel gives a negative index when nothing is selected; the old resolution then stays.
    if (at >= 0 && at < 3)
        m_nResolution = kResolutions[at];
}

// A new type replaces the earlier resolution and compression: JPEG sets 120 dpi and 20, BMP 300
// dpi and 0. Members and controls are set together, because OnOK reads the compression back from
// the slider.
void CReportImageSaveDlg::OnExportTypeSelected()
{
    CComboBox resolutions(GetDlgItemWidget(IDC_RESOLUTION));
    CSliderCtrl slider(GetDlgItemWidget(IDC_COMPRESSION));
    switch (CComboBox(GetDlgItemWidget(IDC_EXPORT_TYPE)).GetCurSel()) {
    case 0:
        m_strFileType = QStringLiteral("*.jpg");
        m_nResolution = 120;
        resolutions.SetCurSel(0);
        m_nCompression = 20;
        slider.SetPos(2);
        slider.EnableWindow(TRUE);
        break;
    case 1:
        m_strFileType = QStringLiteral("*.bmp");
        m_nResolution = 300;
        resolutions.SetCurSel(1);
        m_nCompression = 0;
        slider.SetPos(0);
        slider.EnableWindow(FALSE);
        break;
    default: break;
    }
}

void CReportImageSaveDlg::OnCompressionReleased()
{
    m_nCompression = CSliderCtrl(GetDlgItemWidget(IDC_COMPRESSION)).GetPos() * 10;
}

void CReportImageSaveDlg::OnBrowse()
{
    const QString folder = BrowseForReportFolder(this, m_strFolder, vx::res::LoadString(IDS_SELECT_REPORT_FOLDER));
    // An empty result is a cancelled picker; the folder chosen before stays.
    if (folder.isEmpty())
        return;
    m_strFolder = folder;
    SetDlgItemText(IDC_FOLDER, QDir::toNativeSeparators(folder));
}

// Notifications of the dialog's own controls count as handled even when their code is not acted
// on, so they do not reach the base class.
BOOL CReportImageSaveDlg::OnCommand(UINT id, UINT code)
{
    switch (id) {
    case IDC_RESOLUTION:
        if (code == CBN_SELENDOK)
            OnResolutionSelected();
        return TRUE;
    case IDC_EXPORT_TYPE:
        if (code == CBN_SELENDOK)
            OnExportTypeSelected();
        return TRUE;
    case IDC_COMPRESSION:
        if (code == NM_RELEASEDCAPTURE)
            OnCompressionReleased();
        return TRUE;
    case IDC_BROWSE:
        if (code == BN_CLICKED)
            OnBrowse();
        return TRUE;
    default: return CDialog::OnCommand(id, code);
    }
}

void CReportImageSaveDlg::OnOK()
{
    // The name is taken as typed; without one the dialog stays open.
    m_strFileName = GetDlgItemText(IDC_FILE_NAME);
    if (m_strFileName.isEmpty())
        return;
    // The compression written is the one the slider shows, however it was moved (a groove click or the keys end no
    // drag).
    OnCompressionReleased();
    CDialog::OnOK();
}
