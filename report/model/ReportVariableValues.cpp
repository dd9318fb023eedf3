/*
 * Turns the loaded study, the information files and the state of the user's screen into the plain
 * values a report works from. CollectStudyVariables fills the R1.3 slots first and copies most of
 * the R1.4 slots from them. The information texts travel as one array, clinic half before patient
 * half, and PutHalf places each half when files are read. BuildScreenContext makes a fresh
 * context, to which the TMJ and MPR functions then add their own members.
 */
#include "report/model/ReportVariableValues.h"

#include "core/DataPersonName.h"
#include "core/DateNumberText.h"
#include "platform/Format.h"
#include "report/model/ReportInfoFiles.h"
#include "resources/StringTable.h"

#include <algorithm>
#include <cmath>

namespace vx::report {

namespace {

constexpr UINT kVoltageText = 5679;
constexpr UINT kCurrentText = 5686;
constexpr UINT kAcquisitionText = 5742;
constexpr UINT kMale = 12066;
constexpr UINT kFemale = 12067;
constexpr UINT kUnspecified = 12029;
constexpr int kShortDate = 1;
constexpr int kTimeNoSeconds = 2;

// The R1.3 slot copied into each R1.4 index (-1: a value of its own).
constexpr int kR14FromR13[] = {-1, 1, 4, -1, 3, 2, 28, 27, 26, 25, 11, 5, 6, 7, -1, 21, 22, 20, 10};

} // namespace

// Joins the first character in lower case to the last one unchanged, so "KV" gives "kV"; a missing
// string gives an empty unit.
QString VoltageUnit()
{
    const QString kv = vx::res::LoadString(kVoltageText);
    return kv.isEmpty() ? QString() : kv.left(1).toLower() + kv.right(1);
}

QString CurrentUnit() { return vx::res::LoadString(kCurrentText); }

QString SecondsUnit() { return vx::res::LoadString(kAcquisitionText).right(3); }

// "a:b:c" gives "c", a text without the character comes back whole, and one that ends with it
// becomes empty. Blanks after the colon are kept.
QString KeepTextAfterLastColon(const QString& text, QChar ch)
{
    const qsizetype at = text.lastIndexOf(ch);
    return at < 0 ? text : text.mid(at + 1);
}

namespace {

// The test for missing fields comes first: with fieldsHeld 2, fields 2 and up show a blank, while
// 0 and 1 are kept and lose their labels if the file is older. Without forEdit the fields are
// copied as they are.
void PutHalf(ReportInfoEight& out, int at, const ReportInfoTexts& texts, bool forEdit)
{
    for (int k = 0; k < kInfoFields; ++k) {
        QString text = texts.fields[static_cast<std::size_t>(k)];
        if (forEdit && k >= texts.fieldsHeld)
            text = QStringLiteral(" ");
        else if (forEdit && texts.older)
            text = KeepTextAfterLastColon(text);
        out[static_cast<std::size_t>(at + k)] = text;
    }
}

} // namespace

ReportInfoEight InfoTextsForEdit(const QString& imageRoot, const QString& studyFolder, const QString& characterSet,
                                 const QString& referringPhysician, const QString& patientComments)
{
    ReportInfoEight out;
    ReportInfoTexts texts;
    if (!imageRoot.isEmpty() && ReadReportInfoFile(imageRoot, ReportInfoKind::Clinic, texts))
        PutHalf(out, 0, texts, true);
    if (!studyFolder.isEmpty()) {
        if (ReadReportInfoFile(studyFolder, ReportInfoKind::Patient, texts)) {
            PutHalf(out, kInfoFields, texts, true);
        } else {
            QString given, middle, family;
            DecodeDicomPersonName(characterSet, referringPhysician, given, middle, family);
            // Indices 4 and 6 are the first and third texts of the patient half; its other texts
            // stay empty here.
            out[4] = given + QLatin1Char(' ') + middle + QLatin1Char(' ') + family;
            out[6] = patientComments;
        }
    }
    return out;
}

ReportInfoEight InfoTextsAsStored(const QString& imageRoot, const QString& studyFolder)
{
    ReportInfoEight out;
    ReportInfoTexts texts;
    if (!imageRoot.isEmpty() && ReadReportInfoFile(imageRoot, ReportInfoKind::Clinic, texts))
        PutHalf(out, 0, texts, false);
    if (!studyFolder.isEmpty() && ReadReportInfoFile(studyFolder, ReportInfoKind::Patient, texts))
        PutHalf(out, kInfoFields, texts, false);
    return out;
}

QStringList WriteInfoTexts(const QString& imageRoot, const QString& studyFolder, const ReportInfoEight& texts)
{
    QStringList failed;
    const std::pair<const QString*, ReportInfoKind> halves[] = {{&imageRoot, ReportInfoKind::Clinic},
                                                                {&studyFolder, ReportInfoKind::Patient}};
    // Half h takes its texts from h * kInfoFields on, so the table's order must match the
    // clinic-then-patient order of the array. A failed write is noted and the other file is still
    // tried.
    for (int h = 0; h < 2; ++h) {
        const QString& folder = *halves[h].first;
        if (folder.isEmpty())
            continue;
        std::array<QString, kInfoFields> fields;
        for (int k = 0; k < kInfoFields; ++k)
            fields[static_cast<std::size_t>(k)] = texts[static_cast<std::size_t>(h * kInfoFields + k)];
        if (!WriteReportInfoFile(folder, halves[h].second, fields))
            failed << folder + QLatin1Char('/') + ReportInfoFileName(halves[h].second);
    }
    return failed;
}

bool ReadInfoTextsForReport(const QString& imageRoot, const QString& studyFolder, ReportInfoEight& texts)
{
    // Cleared first, and filled only after both reads have succeeded, so a false return leaves
    // eight empty texts even when one file was readable.
    texts = ReportInfoEight();
    ReportInfoTexts clinic, patient;
    if (imageRoot.isEmpty() || studyFolder.isEmpty() ||
        !ReadReportInfoFile(imageRoot, ReportInfoKind::Clinic, clinic) ||
        !ReadReportInfoFile(studyFolder, ReportInfoKind::Patient, patient))
        return false;
    PutHalf(texts, 0, clinic, false);
    PutHalf(texts, kInfoFields, patient, false);
    return true;
}

// The cast cuts towards zero, so the half is added with the sign of x: 2.5 gives 3, -2.5 gives -3
// and -2.4 gives -2. The result must fit an int.
int RoundToNearest(double x) { return static_cast<int>(x >= 0.0 ? x + 0.5 : x - 0.5); }

QStringList CollectStudyVariables(const ReportStudyInputs& in)
{
    // Slots that nothing below assigns stay empty.
    QStringList v(100, QString());
    QString given, middle, family;
    DecodeDicomPersonName(in.characterSet, in.patientName, given, middle, family);
    v[0] = QStringLiteral(" ");
    v[1] = given + QLatin1Char(' ') + family;
    v[2] = DicomDateToText(in.studyDate, kShortDate, FALSE);
    v[3] = DicomDateToText(in.birthDate, kShortDate, FALSE);
    v[4] = in.patientId;
    v[5] = QString::number(in.slices);
    v[6] = QStringLiteral("%1 x %2").arg(in.columns).arg(in.rows);
    for (int k = 0; k < 3; ++k)
        v[7 + k] = vx::Format(u"%2.1f", in.spacing[k]);
    v[10] = in.institution;
    v[11] = in.manufacturer;
    for (int k = 0; k < kInfoTexts; ++k)
        v[kInfoSlotR13 + k] = in.info[static_cast<std::size_t>(k)];
    // An empty exposure shows no unit, whereas voltage and current are printed with theirs even at
    // 0, rounded to whole numbers.
    v[20] = in.exposure.isEmpty() ? QString() : in.exposure + QLatin1Char(' ') + SecondsUnit();
    v[21] = QString::number(in.kv, 'f', 0) + QLatin1Char(' ') + VoltageUnit();
    v[22] = QString::number(in.ma, 'f', 0) + QLatin1Char(' ') + CurrentUnit();
    v[25] = FormatTimeText(in.now, kTimeNoSeconds, FALSE);
    v[26] = FormatDateText(in.now, kShortDate, FALSE);
    v[27] = in.accessionNumber;
    v[28] = DicomTimeToText(in.acquisitionTime, kTimeNoSeconds, FALSE);

    // Must follow the R1.3 assignments, since it copies their finished texts: table index 6 holds
    // 28, so slot 56 repeats the acquisition time. The 19 entries cover slots 50 to 68 and end
    // just before the information texts at 69; the three entries of -1 are set below.
    const int base = kLayoutR14SlotBase;
    for (int k = 0; k < static_cast<int>(std::size(kR14FromR13)); ++k)
        if (kR14FromR13[k] >= 0)
            v[base + k] = v[kR14FromR13[k]];
    v[base] = QString();
    // The comparison is exact, so a lower-case "m" or an empty value counts as unspecified.
    v[base + 3] = vx::res::LoadString(in.sex == QLatin1String("M")   ? kMale
                                      : in.sex == QLatin1String("F") ? kFemale
                                                                     : kUnspecified);
    // Millimetres over 10 give centimetres, rounded by the added half: 430 columns of 0.2 mm are
    // 86 mm, shown as 9cm. The height uses the slice thickness instead.
    const int fovW = static_cast<int>(in.columns * in.spacing[0] / 10.0 + 0.5);
    const int fovH = static_cast<int>(in.slices * in.spacing[2] / 10.0 + 0.5);
    v[base + 14] = QStringLiteral("%1cm x %2cm").arg(fovW).arg(fovH);
    for (int k = 0; k < kInfoTexts; ++k)
        v[kInfoSlotR14 + k] = in.info[static_cast<std::size_t>(k)];
    return v;
}

void SetInfoVariables(QStringList& values, const QStringList& texts, int count)
{
    // A shorter list is padded so that both slot ranges can be indexed.
    while (values.size() < 100)
        values.append(QString());
    // A negative count stores nothing, and a count of 8 with only 5 texts writes slots 12 to 16
    // and 69 to 73; the later slots keep their values.
    const int n = std::clamp(count, 0, std::min<int>(kInfoTexts, static_cast<int>(texts.size())));
    for (int k = 0; k < n; ++k) {
        values[kInfoSlotR13 + k] = texts[k];
        values[kInfoSlotR14 + k] = texts[k];
    }
}

ImplantReportContext BuildImplantReportContext(const ImplantScreenInputs& in, double voxelSize)
{
    ImplantReportContext c;
    c.n = in.layoutCount;
    c.windowWidthValue = in.windowWidthValue;
    c.windowWidthMm = in.windowWidthMm;
    c.spacingMm = in.spacingMm;
    c.voxelSize = voxelSize;
    // Truncated to whole samples: 2.0 mm at a voxel size of 0.3 gives 6. A voxel size of 0 or less
    // gives 0 rather than a division by zero.
    c.spacingSamples = voxelSize > 0.0 ? static_cast<int>(in.spacingMm / voxelSize) : 0;
    c.panoramicLength = in.panoramicLength;
    c.panoramicHalf = in.panoramicLength / 2;
    c.positions = in.sectionPositions;
    c.positionCount = static_cast<int>(c.positions.size());
    c.archFrontIndex = in.archFrontSection;
    c.centre = in.centreSection;
    // The offset comes to n / 2 rounded down: 3 sections run from centre - 1 to centre + 1, 10
    // from centre - 5 to centre + 4. With n = 0, last is one below first, an empty range.
    c.first = c.centre - static_cast<int>((c.n + 0.5) * 0.5);
    c.last = c.first + c.n - 1;
    // An unknown arch front (-1) counts as position 0 here, while archFrontIndex keeps the -1.
    const int front = std::max(0, c.archFrontIndex);
    c.firstRelative = c.first - front;
    c.lastRelative = c.last - front;
    c.firstCopy = c.first;
    c.lastCopy = c.last;
    c.centreCopy = c.centre;
    // The range centred on the arch front moves inside the curve's positions by whole spacing steps; a spacing below
    // one sample moves by one, so that the loops end.
    const int step = std::max(1, c.spacingSamples);
    c.rangeStart = front - static_cast<int>((c.n + 0.5) * 0.5);
    c.rangeEnd = c.rangeStart + c.n - 1;
    if (c.positionCount > 0) {
        // With front 3, n 10 and step 4, the range -2 to 7 moves to 2 to 11.
        while (c.rangeStart < 0) {
            c.rangeStart += step;
            c.rangeEnd += step;
        }
        // Stops before the start would turn negative; what still lies beyond the curve is then cut
        // off. In the same example with 10 positions, 2 to 11 cannot move back by 4 and ends as 2
        // to 9, shorter than n.
        while (c.rangeEnd > c.positionCount - 1 && c.rangeStart - step >= 0) {
            c.rangeStart -= step;
            c.rangeEnd -= step;
        }
        c.rangeEnd = std::min(c.rangeEnd, c.positionCount - 1);
    }
    return c;
}

ReportScreenContext BuildScreenContext(int screenCode, const ReportViewSizes& s, double voxelSize, int dpi, int slices,
                                       int columns, int rows)
{
    ReportScreenContext c;
    c.screenCode = screenCode;
    c.sizes = s;
    // Device dots per voxel at life size: 0.3 mm at 96 dpi gives about 1.134, so a view of 400
    // becomes 453 after truncation. The double widths below keep the fraction.
    const double f = voxelSize * dpi / 25.4;
    auto life = [f](int size) { return static_cast<int>(size * f); };
    // Filled by position, so this order must follow the member order of ReportViewSizes.
    c.lifeSizes = {life(s.panoWidth), life(s.panoHeight), life(s.rlWidth), life(s.rlHeight),
                   life(s.apWidth),   life(s.apHeight),   life(s.ccWidth), life(s.ccHeight)};
    c.lifePanoWidth = s.panoWidth * f;
    c.lifeRlWidth = s.rlWidth * f;
    c.lifeApWidth = s.apWidth * f;
    c.lifeCcWidth = s.ccWidth * f;
    c.rlHeight = s.rlHeight;
    c.ccWidth = s.ccWidth;
    c.ccHeight = s.ccHeight;
    c.extentSlicesMm = slices * voxelSize;
    c.extentColumnsMm = columns * voxelSize;
    c.extentRowsMm = rows * voxelSize;
    return c;
}

// Index 0 is the right condyle and 1 the left. A spacing of 10 columns at 0.2 mm becomes 2 mm; the
// turn flag is copied unscaled. Call it after BuildScreenContext, whose returned context starts
// with these members at zero.
void AddTmjScreenContext(ReportScreenContext& c, const TmjScreenInputs& in, double voxelSize)
{
    c.tmjLevel = in.level;
    c.tmjLevelMm = in.level * voxelSize;
    c.tmjLevelMmCopy = c.tmjLevelMm;
    for (std::size_t s = 0; s < 2; ++s) {
        c.tmjSectionSpacingMm[s] = in.sectionSpacing[s] * voxelSize;
        c.tmjSectionPositionMm[s] = in.sectionPosition[s] * voxelSize;
        c.tmjOrientation[s] = in.turned[s];
        c.tmjViewExtentMm[s] = in.viewWidth[s] * voxelSize;
    }
}

// Touches only mprControlMm, and keeps the input's order of windows and controls: a control at
// voxel 100 with 0.3 mm voxels is stored as 30 mm.
void AddMprScreenContext(ReportScreenContext& c, const MprScreenInputs& in, double voxelSize)
{
    for (std::size_t w = 0; w < 3; ++w)
        for (std::size_t k = 0; k < 2; ++k)
            c.mprControlMm[w][k] = in.controlPositions[w][k] * voxelSize;
}

} // namespace vx::report
