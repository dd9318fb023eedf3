/*
 * Orders the patient and study arrays by a chosen column and decides which patients pass the name
 * and date filters. Each sort builds one comparable key per item, sorts an array of indexes
 * against those keys and then moves the items once into that order. The header click methods only
 * change the stored column, direction and name mode; they sort nothing themselves. The filter
 * keeps a lower-cased text and an earliest date, and reads the studies only when a date is set.
 */
#include "database/store/StudyListSort.h"

#include "platform/Format.h"
#include "resources/StringTable.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

namespace {

// Indexed by the filter choice minus one, so the bounds 1 to 7 in SetDateFilter must follow the
// length of this table.
constexpr int kDateFilterDays[] = {0, 1, 2, 6, 13, 20, 27};

// Numbers compare by their thousandths. Every value maps to one key, so the order is consistent whatever the
// values are (a comparison that calls a and b equal and b and c equal but a and c not would upset the sort).
std::int64_t NumberKey(double v)
{
    if (!std::isfinite(v))
        return INT64_MAX;
    // The small addend lifts a product that binary rounding left just below a whole number, so it
    // is not floored one step too low. 0.2004 and 0.2009 both give 200.
    const double k = std::floor(v * 1000.0 + 1e-6);
    // Beyond this bound the cast to 64 bits could overflow, which is undefined. Huge values share
    // the key just below that of non-finite ones.
    if (k >= 9.0e18)
        return INT64_MAX - 1;
    if (k <= -9.0e18)
        return INT64_MIN;
    return static_cast<std::int64_t>(k);
}

int CompareKeys(std::int64_t a, std::int64_t b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Moves the items into the order of `order`.
template <class T>
void Permute(std::vector<T>& items, const std::vector<std::size_t>& order)
{
    // `order` must name every index exactly once: a repeated index would read an item already
    // moved from, and a missing one would lose its item.
    std::vector<T> sorted;
    sorted.reserve(items.size());
    for (std::size_t i : order)
        sorted.push_back(std::move(items[i]));
    items.swap(sorted);
}

// Sorts indexes instead of items, so `less` can look up keys by original position while the items
// stay put. Items with equal keys end in no fixed order, as std::sort is not stable.
template <class T, class Less>
void SortByIndex(std::vector<T>& items, bool descending, Less less)
{
    std::vector<std::size_t> order(items.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Descending swaps the arguments; negating the result would make equal items each less than
    // the other, which std::sort does not allow.
    if (descending)
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return less(b, a); });
    else
        std::sort(order.begin(), order.end(), less);
    Permute(items, order);
}

// What a study sorts by: a study that is not ready counts with empty texts and zero numbers beyond its file type.
struct StudySortKey {
    QString dateTime;
    std::int64_t voxel = 0, fov = 0, kv = 0, ma = 0;
    int pacs = 0, brx = 0, rotated = 0;
};

} // namespace

void FormatLastNameFirst(QString& name)
{
    const qsizetype blank = name.lastIndexOf(u' ');
    if (blank < 0 || blank == name.size() - 1)
        return;
    name = vx::Format(u"%s, %s", name.mid(blank + 1), name.left(blank)).left(259);
}

void SortPatientArray(CPatientListArray& patients, int column, bool descending, bool nameMode)
{
    if (patients.size() < 2 || column < 0 || column >= kPatientColumns)
        return;
    std::vector<QString> keys(patients.size());
    for (std::size_t i = 0; i < patients.size(); ++i) {
        const CPatientListItem& p = patients[i];
        switch (column) {
        case 0:
            keys[i] = p.m_szDisplayName;
            if (nameMode)
                FormatLastNameFirst(keys[i]);
            break;
        case 1: keys[i] = p.m_szPatientID; break;
        case 2: keys[i] = p.m_szBirthDate; break;
        case 3: keys[i] = p.m_szSex; break;
        default: keys[i] = p.m_szEthnicGroup; break;
        }
        keys[i] = keys[i].toCaseFolded();
    }
    SortByIndex(patients, descending, [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
}

void SortStudyArray(CStudyListArray& studies, int column, bool descending)
{
    if (studies.size() < 2 || column < 0 || column >= kStudyColumns)
        return;
    std::vector<StudySortKey> keys(studies.size());
    for (std::size_t i = 0; i < studies.size(); ++i) {
        const CStudyListItem& s = studies[i];
        // Its key stays at the defaults, so in ascending order it comes before studies with
        // positive measurements.
        if (!s.IsReady())
            continue;
        StudySortKey& k = keys[i];
        // The date leads, so eight-digit dates order by day and the time decides within a day.
        if (column == 1)
            k.dateTime = s.m_szStudyDate + s.m_szStudyTime;
        k.voxel = NumberKey(s.m_dVoxelSize);
        k.fov = NumberKey(s.m_dFOV);
        k.kv = NumberKey(s.m_dKV);
        k.ma = NumberKey(s.m_dMA);
        k.pacs = s.m_nPACSStatus;
        k.brx = s.m_bBRX;
        k.rotated = s.m_bRotated;
    }
    auto text = [&](std::size_t i) -> QString {
        const CStudyListItem& s = studies[i];
        switch (column) {
        case 0: return s.m_szFileType;
        case 1: return keys[i].dateTime;
        case 4: return s.IsReady() ? s.m_szOrientation : QString();
        default: return s.IsReady() ? s.m_szExposureTime : QString();
        }
    };
    if (column == 0 || column == 1 || column == 4 || column == 7) {
        std::vector<QString> folded(studies.size());
        for (std::size_t i = 0; i < studies.size(); ++i)
            folded[i] = text(i).toCaseFolded();
        SortByIndex(studies, descending, [&](std::size_t a, std::size_t b) { return folded[a] < folded[b]; });
        return;
    }
    auto compare = [&](std::size_t a, std::size_t b) {
        const StudySortKey& x = keys[a];
        const StudySortKey& y = keys[b];
        switch (column) {
        case 2: return CompareKeys(x.voxel, y.voxel);
        case 3: return CompareKeys(x.fov, y.fov);
        case 5: return CompareKeys(x.kv, y.kv);
        case 6: return CompareKeys(x.ma, y.ma);
        case 8: return CompareKeys(x.pacs, y.pacs);
        case 9: return CompareKeys(x.brx, y.brx);
        default: return CompareKeys(x.rotated, y.rotated);
        }
    };
    SortByIndex(studies, descending, [&](std::size_t a, std::size_t b) { return compare(a, b) < 0; });
}

bool StudyListSortState::ClickPatientHeader(int column)
{
    if (column < 0 || column >= kPatientColumns)
        return false;
    // From ascending by first name, repeated clicks on column 0 give descending by first name,
    // ascending by last name, descending by last name, then the start again.
    if (column == nSortColumnPatient) {
        bSortDescPatient = !bSortDescPatient;
        if (column == 0 && !bSortDescPatient)
            bSortNameMode = !bSortNameMode;
    } else {
        nSortColumnPatient = column;
    }
    return true;
}

bool StudyListSortState::ClickStudyHeader(int column)
{
    if (column < 0 || column >= kStudyColumns)
        return false;
    if (column == nSortColumnStudy)
        bSortDescStudy = !bSortDescStudy;
    else
        nSortColumnStudy = column;
    return true;
}

QString PatientNameHeaderText(int sortColumnPatient, bool nameMode)
{
    const QString title = vx::res::LoadString(10355);
    if (sortColumnPatient != 0)
        return title;
    return vx::Format(u"%s (%s)", title, vx::res::LoadString(nameMode ? 6180 : 6181));
}

COleDateTime StudyDateFromText(const QString& text)
{
    COleDateTime date;
    date.SetStatus(COleDateTime::invalid);
    // With eight plain digits the conversions below cannot fail. "20230230" passes here and is
    // turned down by the status check at the end.
    if (text.size() != 8 || !std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return date;
    const int year = text.left(4).toInt();
    const int month = text.mid(4, 2).toInt();
    const int day = text.mid(6, 2).toInt();
    COleDateTime parsed(year, month, day, 0, 0, 0);
    return parsed.GetStatus() == COleDateTime::valid ? parsed : date;
}

void StudyListFilter::SetNameFilterText(const QString& text)
{
    // "Smi**" becomes "smi", and a lone "*" becomes empty, which switches the name filter off. A
    // '*' elsewhere stays and is matched literally.
    QString f = text.toLower();
    while (f.endsWith(u'*'))
        f.chop(1);
    m_szNameFilter = f;
}

void StudyListFilter::SetDateFilter(int choice, const COleDateTime& now)
{
    // Reset first, so every early return leaves no date filter.
    m_dtFilterDate = InvalidDate();
    if (choice < 1 || choice > 7 || now.GetStatus() != COleDateTime::valid)
        return;
    // Midnight, because study dates carry no time: at 14:30 on 10 May, choice 4 goes back 6 days
    // to 4 May 00:00, and a study of 4 May still passes.
    const COleDateTime today(now.GetYear(), now.GetMonth(), now.GetDay(), 0, 0, 0);
    if (today.GetStatus() != COleDateTime::valid)
        return;
    const COleDateTime from = today - COleDateTimeSpan(kDateFilterDays[choice - 1], 0, 0, 0);
    if (from.GetStatus() == COleDateTime::valid)
        m_dtFilterDate = from;
}

void StudyListFilter::Clear()
{
    m_szNameFilter.clear();
    m_dtFilterDate = InvalidDate();
}

bool StudyListFilter::PatientMatchesNameFilter(const CPatientListItem& patient) const
{
    if (m_szNameFilter.isEmpty())
        return true;
    return patient.m_szDisplayName.toLower().contains(m_szNameFilter) ||
           patient.m_szPatientID.toLower().contains(m_szNameFilter);
}

// False for every study while no date filter is set, so PatientPasses asks HasDateFilter before
// relying on it.
bool StudyListFilter::StudyPassesDateFilter(const CStudyListItem& study) const
{
    const COleDateTime date = StudyDateFromText(study.m_szStudyDate);
    return date.GetStatus() == COleDateTime::valid && HasDateFilter() && date >= m_dtFilterDate;
}

bool StudyListFilter::PatientHasStudyInRange(const QString& patientKey, const CStudyListArray& studies) const
{
    return std::any_of(studies.begin(), studies.end(), [&](const CStudyListItem& s) {
        return s.m_szPatientKey == patientKey && StudyPassesDateFilter(s);
    });
}

bool StudyListFilter::PatientPasses(const CPatientListItem& patient, const CStudyListArray& studies) const
{
    if (!IsActive())
        return true;
    if (!PatientMatchesNameFilter(patient))
        return false;
    // With a date filter set, a patient without studies fails here.
    return !HasDateFilter() || PatientHasStudyInRange(patient.m_szKey, studies);
}
