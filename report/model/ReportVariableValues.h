// The values of the report variables and the screen context a report is started from. The launcher takes a snapshot
// of the loaded study and of the screen the user came from; text containers show the values (layout R1.3 in slots 0
// to 28, layout R1.4 in slots 50 to 76) and image containers use the context to render their pictures again.
#pragma once

#include "platform/DateTime.h"

#include <QString>
#include <QStringList>

#include <array>
#include <vector>

namespace vx::report {

inline constexpr int kLayoutR14SlotBase = 50;
inline constexpr int kInfoSlotR13 = 12;   // clinic name ... notes in layout R1.3
inline constexpr int kInfoSlotR14 = 69;   // the same in layout R1.4
inline constexpr int kInfoTexts = 8;

// What the variables are made of: the loaded study's descriptive values, the clock and the clinic and patient texts.
struct ReportStudyInputs {
    QString patientName;        // DICOM person name
    QString characterSet;
    QString studyDate;          // DICOM date
    QString birthDate;          // DICOM date
    QString patientId;
    std::int32_t slices = 0;
    double spacing[3] = {};     // voxel size, column spacing, slice thickness
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    QString institution;
    QString manufacturer;
    QString exposure;           // the acquisition's exposure text
    double kv = 0.0;
    double ma = 0.0;
    QString sex;                // "M", "F" or anything else
    QString accessionNumber;
    QString acquisitionTime;    // DICOM time
    COleDateTime now;
    std::array<QString, kInfoTexts> info;
};

// The 100 value slots of both layouts.
QStringList CollectStudyVariables(const ReportStudyInputs& in);
// Stores `count` (at most 8) clinic and patient texts into slots 12.. and 69...
void SetInfoVariables(QStringList& values, const QStringList& texts, int count);

// The units of the raw data's values, cut from the string table: "kV", "mA" and "sec".
QString VoltageUnit();
QString CurrentUnit();
QString SecondsUnit();

// A text read from an older information file (written with labels) keeps only what follows its last colon.
QString KeepTextAfterLastColon(const QString& text, QChar ch = QLatin1Char(':'));

// The eight clinic and patient texts of the Fields dialog.
using ReportInfoEight = std::array<QString, kInfoTexts>;
// What the Fields dialog shows: the clinic file of `imageRoot` and the patient file of `studyFolder` (a field beyond a
// short file's end shows a single blank; an older file's texts lose their labels up to the last colon); a missing
// patient file shows the study's referring physician (given, middle and family name, blank separated) and comments.
// An empty folder leaves its half empty.
ReportInfoEight InfoTextsForEdit(const QString& imageRoot, const QString& studyFolder, const QString& characterSet,
                                 const QString& referringPhysician, const QString& patientComments);
// What Cancel hands to the variables: the files' texts as stored, empty for a missing file or an empty folder.
ReportInfoEight InfoTextsAsStored(const QString& imageRoot, const QString& studyFolder);
// OK: writes both files (a half with an empty folder is skipped); the paths that could not be written.
QStringList WriteInfoTexts(const QString& imageRoot, const QString& studyFolder, const ReportInfoEight& texts);
// The report's reading when a report opens: false when neither clinic file or neither patient file exists (the Fields
// dialog runs instead); otherwise the eight texts as stored.
bool ReadInfoTextsForReport(const QString& imageRoot, const QString& studyFolder, ReportInfoEight& texts);

// Halves away from zero.
int RoundToNearest(double x);

// What the report keeps of the Implant screen.
struct ImplantScreenInputs {
    int layoutCount = 0;             // 3, 10, 21, or 0 without a layout
    int windowWidthValue = 0;
    double windowWidthMm = 0.0;
    double spacingMm = 0.0;          // between cross-sections
    int panoramicLength = 0;
    int centreSection = 0;
    std::vector<int> sectionPositions;
    int archFrontSection = -1;       // the section nearest to the arch front
};

struct ImplantReportContext {
    int n = 0;
    int windowWidthValue = 0;
    double windowWidthMm = 0.0;
    double spacingMm = 0.0;
    int spacingSamples = 0;
    double voxelSize = 0.0;
    int panoramicLength = 0;
    int panoramicHalf = 0;
    int positionCount = 0;
    std::vector<int> positions;
    int archFrontIndex = -1;
    int centre = 0;
    int first = 0;
    int last = 0;
    int firstRelative = 0;
    int lastRelative = 0;
    int firstCopy = 0;
    int lastCopy = 0;
    int centreCopy = 0;
    int rangeStart = 0;              // centred on the arch front, inside the curve by whole spacing steps
    int rangeEnd = 0;
};

ImplantReportContext BuildImplantReportContext(const ImplantScreenInputs& in, double voxelSize);

// The screen the report was started from and the sizes of its views.
struct ReportViewSizes {
    int panoWidth = 0, panoHeight = 0;
    int rlWidth = 0, rlHeight = 0;
    int apWidth = 0, apHeight = 0;
    int ccWidth = 0, ccHeight = 0;
};

// What the report keeps of the TMJ screen: window 0's level (its level control's slice), and for the right and left
// condyle views (windows 1 and 2) their section control's position and spacing in picture columns, whether the
// side's line is turned, and the view's width in columns (the extent its sections are counted over).
struct TmjScreenInputs {
    int level = 0;
    std::array<int, 2> sectionPosition{};
    std::array<int, 2> sectionSpacing{};
    std::array<int, 2> turned{};
    std::array<int, 2> viewWidth{};
};

// What the report keeps of the MPR screen: for the axial, sagittal and coronal windows the positions (voxels) of
// their two slice controls, the lines of the other two planes in the windows' order.
struct MprScreenInputs {
    std::array<std::array<int, 2>, 3> controlPositions{};
};

struct ReportScreenContext {
    int screenCode = 1;
    ReportViewSizes sizes;
    ReportViewSizes lifeSizes;       // size x voxel size x dpi / 25.4, truncated
    double lifePanoWidth = 0.0, lifeRlWidth = 0.0, lifeApWidth = 0.0, lifeCcWidth = 0.0;
    int rlHeight = 0, ccWidth = 0, ccHeight = 0;
    double extentSlicesMm = 0.0, extentColumnsMm = 0.0, extentRowsMm = 0.0;
    // TMJ: the level in mm (kept twice) and as a slice, and per condyle view (right, left) the section spacing and
    // control position in mm, the orientation (the line's turn flag), and the view's extent in mm.
    double tmjLevelMm = 0.0, tmjLevelMmCopy = 0.0;
    int tmjLevel = 0;
    std::array<double, 2> tmjSectionSpacingMm{};
    std::array<double, 2> tmjSectionPositionMm{};
    std::array<int, 2> tmjOrientation{};
    std::array<double, 2> tmjViewExtentMm{};
    // MPR: per window (axial, sagittal, coronal) its two slice controls' positions in mm.
    std::array<std::array<double, 2>, 3> mprControlMm{};
};

ReportScreenContext BuildScreenContext(int screenCode, const ReportViewSizes& sizes, double voxelSize, int dpi,
                                       int slices, int columns, int rows);
// The TMJ and MPR parts of the context (values in voxels or columns times the voxel size).
void AddTmjScreenContext(ReportScreenContext& c, const TmjScreenInputs& in, double voxelSize);
void AddMprScreenContext(ReportScreenContext& c, const MprScreenInputs& in, double voxelSize);

} // namespace vx::report
