// "Export Image" (template 5480): the folder, the file name, JPEG or BMP, the resolution (120, 300 or 600 dpi) and
// the JPEG compression (0 to 100 in steps of 10) of the report's page pictures.
#pragma once

#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"

#include <QString>

// The report designer's folder browser (image export and templates): the chosen folder, or empty when the user
// cancelled.
QString BrowseForReportFolder(QWidget* owner, const QString& initialFolder, const QString& title);

class CReportImageSaveDlg : public CDialog {
public:
    static constexpr UINT IDD = 5480;
    static constexpr int IDC_COMPRESSION = 5349;
    static constexpr int IDC_HIDDEN_LIST = 5351;
    static constexpr int IDC_HIDDEN_BITS = 5352;
    static constexpr int IDC_RESOLUTION = 5353;
    static constexpr int IDC_FILE_NAME = 5354;
    static constexpr int IDC_EXPORT_TYPE = 5355;
    static constexpr int IDC_HIDDEN_COMBO = 5356;
    static constexpr int IDC_FOLDER = 5357;
    static constexpr int IDC_BROWSE = 5358;

    explicit CReportImageSaveDlg(QWidget* parent = nullptr);

    // Set by the caller before DoModal, read after IDOK.
    QString m_strFileType = QStringLiteral("*.jpg");   // "*.jpg" or "*.bmp"
    QString m_strFolder;
    QString m_strFileName;
    int m_nResolution = 600;
    int m_nBitsPerPixel = 24;
    int m_nCompression = 20;

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(UINT id, UINT code) override;
    void OnOK() override;

private:
    void OnResolutionSelected();
    void OnExportTypeSelected();
    void OnCompressionReleased();
    void OnBrowse();
};
