// The orders and filters of the study list: the sorts of the patient and study arrays by a column, the header clicks
// that choose column and direction (the patient name column cycles through first-name and last-name order), the
// last-name-first form of a display name, and the name and date filters of the patient list.
#pragma once

#include "database/store/StudyListItems.h"
#include "platform/DateTime.h"

#include <QString>

inline constexpr int kPatientColumns = 5;
inline constexpr int kStudyColumns = 11;

// "%s, %s" of the text after the name's last blank and the text before it, at most 259 characters: "John Smith" gives
// "Smith, John", " Smith" gives "Smith, ". A name without a blank, or whose last blank is its final character, stays.
void FormatLastNameFirst(QString& name);

// Sorts the patients by column 0 display name (last name first in name mode), 1 ID, 2 birth date, 3 sex, 4 ethnic
// group, every text compared case-insensitively. The items are only moved: no field changes.
void SortPatientArray(CPatientListArray& patients, int column, bool descending, bool nameMode);
// Sorts the studies by column 0 file type, 1 date and time as one text, 2 voxel size, 3 FOV, 4 orientation, 5 kV,
// 6 mA, 7 exposure time, 8 PACS status, 9 BRX flag, 10 rotated flag. Texts compare case-insensitively; numbers by
// their thousandths, so values closer than 0.001 are mostly equal, and values that are not finite after all others.
// A study that is not ready sorts as if its measurements, date, time, PACS status and flags were empty or zero, but
// keeps them. The items are only moved.
void SortStudyArray(CStudyListArray& studies, int column, bool descending);

// The sort choice of both lists and what a header click does to it.
struct StudyListSortState {
    int nSortColumnPatient = 0;
    int nSortColumnStudy = 0;
    bool bSortDescPatient = false;
    bool bSortDescStudy = false;
    bool bSortNameMode = false;

    // The same column turns the direction (for the name column turning back to ascending also switches the name
    // mode); another column becomes the sort column with the direction kept. False for a column the list lacks.
    bool ClickPatientHeader(int column);
    bool ClickStudyHeader(int column);
};

// The patient name column's title: plain unless it is the sort column, then "%s (%s)" with "by Last Name" in name
// mode or "by First Name".
QString PatientNameHeaderText(int sortColumnPatient, bool nameMode);

// The date of an eight-digit DICOM date text at 00:00:00; invalid for any other text or a day the calendar lacks.
COleDateTime StudyDateFromText(const QString& text);

// The name and date filters of the patient list.
class StudyListFilter {
public:
    // The edit's text: lower-cased, trailing '*' removed.
    void SetNameFilterText(const QString& text);
    // Choice 1..7 keeps studies dated on or after today minus 0, 1, 2, 6, 13, 20 or 27 days (today from `now`);
    // 0 or any other value removes the date filter.
    void SetDateFilter(int choice, const COleDateTime& now);
    void Clear();

    // A name or date filter is set.
    bool IsActive() const { return !m_szNameFilter.isEmpty() || HasDateFilter(); }
    bool HasDateFilter() const { return m_dtFilterDate.GetStatus() == COleDateTime::valid; }
    const QString& NameFilter() const { return m_szNameFilter; }
    const COleDateTime& FilterDate() const { return m_dtFilterDate; }

    // The filter occurs in the lower-cased display name or patient ID (an empty filter matches every patient).
    bool PatientMatchesNameFilter(const CPatientListItem& patient) const;
    // The study's date is valid and on or after the filter date.
    bool StudyPassesDateFilter(const CStudyListItem& study) const;
    // Some study of the patient's key (exact comparison) passes the date filter.
    bool PatientHasStudyInRange(const QString& patientKey, const CStudyListArray& studies) const;
    // Whether the patient is shown: always without a filter, else by the name filter and, when set, the date filter.
    bool PatientPasses(const CPatientListItem& patient, const CStudyListArray& studies) const;

private:
    QString m_szNameFilter;
    COleDateTime m_dtFilterDate = InvalidDate();

    static COleDateTime InvalidDate()
    {
        COleDateTime d;
        d.SetStatus(COleDateTime::invalid);
        return d;
    }
};
