/*
 * Turns patient and study records into what the two lists show and what a click on a study asks
 * for, without keeping any state of its own. The column tables give title, alignment and width by
 * position, and the cell functions answer for the same positions, so a table and its switch must
 * change together. Texts come from the string table or the locale formatters, and an unknown
 * column gives an empty cell.
 */
#include "database/store/StudyListColumns.h"

#include "core/DataPersonName.h"
#include "core/DateNumberText.h"
#include "database/store/StudyListSort.h"
#include "platform/Format.h"
#include "resources/StringTable.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr StudyListColumn kPatientColumnTable[] = {
    {10355, kColumnLeft, 140}, {5716, kColumnLeft, 120}, {5653, kColumnCentre, 120},
    {10291, kColumnCentre, 80}, {5657, kColumnCentre, 80},
};
constexpr StudyListColumn kStudyColumnTable[] = {
    {5694, kColumnCentre, 80},  {5643, kColumnRight, 160}, {6231, kColumnCentre, 60}, {5669, kColumnCentre, 60},
    {5713, kColumnCentre, 120}, {5679, kColumnCentre, 60}, {5686, kColumnCentre, 60}, {5658, kColumnCentre, 120},
    {6296, kColumnLeft, 120},   {6297, kColumnLeft, 60},   {6331, kColumnLeft, 60},
};
// Callers get only a bare pointer to a table, without its length, so the shared counts must match
// the rows exactly.
static_assert(std::size(kPatientColumnTable) == kPatientColumns && std::size(kStudyColumnTable) == kStudyColumns);

// A number in the user's locale; empty when it is not finite.
QString Number(double value, const char16_t* format)
{
    QString out;
    FormatDouble(out, value, QString::fromUtf16(format), FALSE);
    return out;
}

// Short date, a blank, time without seconds; an empty part is left out with its blank.
QString DateTimeText(const CStudyListItem& study)
{
    const QString date = DicomDateToText(study.m_szStudyDate, 1, FALSE);
    const QString time = DicomTimeToText(study.m_szStudyTime, 2, FALSE);
    // With both parts empty this returns the empty time, so the cell stays blank.
    if (date.isEmpty())
        return time;
    if (time.isEmpty())
        return date;
    return date + u' ' + time;
}

} // namespace

const StudyListColumn* PatientListColumns() { return kPatientColumnTable; }
const StudyListColumn* StudyListColumns() { return kStudyColumnTable; }

int ClampColumnWidth(int width)
{
    return std::clamp(width, 10, 300);
}

QString MakeDisplayName(const CPatientListItem& patient)
{
    // The middle name is decoded but not shown.
    QString given, middle, family;
    DecodeDicomPersonName(patient.m_szCharacterSet, patient.m_szPatientName, given, middle, family);
    return given + u' ' + family;
}

QString PatientCellText(const CPatientListItem& patient, int column, bool nameMode)
{
    switch (column) {
    case 0: {
        // Works on a copy, so switching the name mode leaves the stored display name as it was.
        QString name = patient.m_szDisplayName;
        if (nameMode)
            FormatLastNameFirst(name);
        return name;
    }
    case 1: return patient.m_szPatientID;
    case 2: return patient.m_szBirthDate.isEmpty() ? QString() : DicomDateToText(patient.m_szBirthDate, 1, FALSE);
    case 3:
        // Only the first letter counts, in upper case; any other value gives an empty cell.
        if (patient.m_szSex.startsWith(u'M'))
            return vx::res::LoadString(5687);
        if (patient.m_szSex.startsWith(u'F'))
            return vx::res::LoadString(5659);
        return QString();
    case 4: return patient.m_szEthnicGroup;
    default: return QString();
    }
}

QString StudyStateText(int state)
{
    if (state == 1)
        return vx::res::LoadString(6304);
    if (state == 2)
        return vx::res::LoadString(6305);
    // The percentage is stored shifted by 3 to leave room for the fixed states: 3 shows 0% and 45
    // shows 42%.
    if (state >= 3)
        return vx::Format(u"%d%s", state - 3, vx::res::LoadString(6306));
    return QString();
}

QString PacsStatusText(int status)
{
    // Indexed by status - 1, and the ids do not ascend: status 2 takes 6301 and status 3 takes
    // 6300.
    static constexpr UINT kIds[] = {6299, 6301, 6300, 6302, 6303};
    return status >= 1 && status <= 5 ? vx::res::LoadString(kIds[status - 1]) : QString();
}

QString StudyCellText(const CStudyListItem& study, int column)
{
    // Answered before the ready check, so a study still in progress shows its file type beside its
    // state text.
    if (column == 0)
        return study.m_szFileType;
    if (!study.IsReady())
        return column == 1 ? StudyStateText(study.m_nState) : QString();
    switch (column) {
    case 1: return DateTimeText(study);
    case 2: return Number(study.m_dVoxelSize, u"%.3f");
    case 3: return Number(study.m_dFOV, u"%.2f");
    case 4: return study.m_szOrientation;
    case 5: return Number(study.m_dKV, u"%.0f");
    case 6: return Number(study.m_dMA, u"%.0f");
    case 7: return study.m_szExposureTime;
    case 8: return PacsStatusText(study.m_nPACSStatus);
    case 9: return study.m_bBRX ? vx::res::LoadString(6298) : QString();
    case 10: return study.m_bRotated ? vx::res::LoadString(6298) : QString();
    default: return QString();
    }
}

UINT StudyOpenMessage(const CStudyListItem& study)
{
    if (study.m_nDataType == 0 || study.m_nDataType == 2 || study.m_nDataType == 3 ||
        study.m_szFileType.startsWith(u"RAW") || study.m_szFileType.startsWith(u"DX"))
        return WM_OPEN_STUDY_2D;
    return WM_OPEN_STUDY_VOLUME;
}

int LoadProgressPercent(int foldersTotal, int foldersDone)
{
    // Widened to 64 bits so that the products below cannot overflow.
    const long long d = foldersTotal;
    const long long c = foldersDone;
    if (d == 0)
        return 0;
    // The first half of the folders counts for 10 percent and the second for the other 90. Of 200
    // folders, 50 done give 50 * 20 / 200 = 5, 100 give 10, and 150 give 100 * 90 / 200 + 10 = 55.
    // The clamp guards only the conversion to int, so more folders done than the total gives over
    // 100.
    const long long percent = c > d / 2 ? (2 * c - d) * 90 / d + 10 : c * 20 / d;
    return static_cast<int>(std::clamp<long long>(percent, INT32_MIN, INT32_MAX));
}
