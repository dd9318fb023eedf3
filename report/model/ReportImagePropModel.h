// The image properties dialog as a model: its members, the state of each control (enabled, shown, read-only,
// checked, its text, a list's entries and selection), the handlers of its controls and the checks of OK. The dialog
// window shows this state and hands the user's input back to it.
#pragma once

#include "report/model/ReportImage.h"

#include <QString>
#include <QStringList>

#include <map>

namespace vx::report {

// Control ids of dialog 5484.
namespace imgdlg {
inline constexpr int kSingle = 5400, kRange = 5401, kAllVisible = 5402;
inline constexpr int kPictureList = 5288, kBrowse = 5013, kFileLabel = 5390, kFileName = 5350;
inline constexpr int kRangeStart = 5252, kRangeEnd = 5195, kViewList = 5297, kPerRow = 5299;
inline constexpr int kSpacingLabel = 5393, kSpacingList = 5360, kSpacingUnit = 5391;
inline constexpr int kRightCondyle = 5010, kLeftCondyle = 5011;
inline constexpr int kLifeSize = 5292, kFit = 5293, kAnchorList = 5428;
inline constexpr int kOverlaysYes = 5301, kOverlaysNo = 5302, kWindow = 5289, kLevel = 5287, kRulerList = 5395;
inline constexpr int kLeft = 5331, kTop = 5332, kWidth = 5333, kHeight = 5330;
} // namespace imgdlg

struct ImagePropControl {
    bool enabled = true;
    bool visible = true;
    bool readOnly = false;
    bool checked = false;
    QString text;
    QStringList entries;   // lists
    int selection = -1;
};

// The page the location and size are checked against, and the study the MPR ranges are.
struct ImagePropPage {
    double width = 8.5, height = 11, left = 0.25, top = 0.25, right = 0.25, bottom = 0.25;
};
struct ImagePropStudy {
    int slices = 0, columns = 0, rows = 0;
    double voxelSize = 0;
};

// A message of a failed check: its string and the text appended to it.
struct ImagePropMessage {
    unsigned id = 0;
    QString suffix;
    QString Text() const;
};

class ImagePropModel {
public:
    // Members as the callers fill and read them.
    int m_nImageMode = 1;
    int m_nRulerPos = 0;
    int m_nScreenCode = 1;
    int m_nImageKind = 0;
    int m_nAnchor = 0;
    int m_nWindow = 0, m_nLevel = 0;
    int m_nSectionLayout = 0;
    bool m_bTrueSize = false;
    bool m_bOverlays = false;
    bool m_bNewElement = false;
    bool m_bRightSide = false;
    bool m_bFileChosen = false;
    QString m_szFileName;
    float m_fRangeStart = 0, m_fRangeEnd = 0;
    int m_anMprRange[6] = {};
    int m_nView = -1;
    int m_nImagesPerRow = 0;
    int m_nFirstSection = 0, m_nLastSection = 0;
    double m_adMprSpacing[3] = {};
    double m_dSectionSpacing = 0;
    double m_dXInch = 0, m_dYInch = 0, m_dWidthInch = 0, m_dHeightInch = 0;

    std::map<int, ImagePropControl> controls;
    ImagePropControl& C(int id) { return controls[id]; }

    void OnInitDialog();
    void OnSelectPicture(int index);
    void OnSingleImage();
    void OnImagesInRange();
    void OnAllVisibleSections();
    void OnLifeSize();
    void OnFitToWindow();
    void OnOverlays(bool yes);
    void OnCondyle(bool right);
    void OnSelectView(int index);
    void OnSelectSpacing(int index);
    // A file chosen with "Browse" (the window's file picker).
    void OnBrowse(const QString& path);
    // OK's checks in order: the first that fails, or nothing (the dialog ends).
    std::optional<ImagePropMessage> OnOk(const ImagePropPage& page, const ImagePropStudy& study);

    // A new element's location: the insertion point (page pixels at `zoom`) in inches at 100 %, and after OK the page
    // point the element goes to. A location edit still showing the text it was opened with keeps the insertion
    // point's own coordinate (its two decimals would move it by a pixel); a typed one is placed at the nearest pixel.
    void SetInsertionPoint(ReportPoint at, int dpi, float zoom);
    ReportPoint PlacementPoint(ReportPoint at, int dpi, float zoom) const;

private:
    bool FileSelected();
    void EnableAttributes(bool enable);
    void FillSpacingList(int view);
    void ShowRange(const char16_t* format, double start, double end);
};

} // namespace vx::report
