// What the study list shows, without any window: the columns of both lists, the texts of every cell, the state and
// PACS texts, the display name of a patient, which request a click on a study makes, and the load progress.
#pragma once

#include "database/store/StudyListItems.h"
#include "platform/WinTypes.h"

#include <QString>

// Column alignment, with the list control's format values.
inline constexpr int kColumnLeft = 0;
inline constexpr int kColumnRight = 1;
inline constexpr int kColumnCentre = 2;

struct StudyListColumn {
    UINT titleId;
    int format;       // kColumnLeft, kColumnCentre or kColumnRight
    int width;        // default width in pixels
};

// Columns of the patient list (5) and of the study list (11).
const StudyListColumn* PatientListColumns();
const StudyListColumn* StudyListColumns();

// A stored column width is used between 10 and 300 and clamped to that range.
int ClampColumnWidth(int width);

// Given name, a blank, family name, as the person-name text decodes in the patient's character set.
QString MakeDisplayName(const CPatientListItem& patient);

// The texts of a patient row (column 0 the display name, last name first in name mode) and of a study row (a study
// that is not ready shows only its state text, in column 1). Dates, times and numbers follow the user's locale; a
// number that is not finite gives an empty cell.
QString PatientCellText(const CPatientListItem& patient, int column, bool nameMode);
QString StudyCellText(const CStudyListItem& study, int column);
// "In progress", "Transferring", or n followed by "% Reconstructing" for state 3 + n; empty for a ready study.
QString StudyStateText(int state);
// "Sent", "Committed", "Sent failed", "Committment failed", "Partial sent failed" for 1..5, else empty.
QString PacsStatusText(int status);

// The requests a study click posts to the main window.
inline constexpr UINT WM_OPEN_STUDY_VOLUME = 2025;
inline constexpr UINT WM_OPEN_STUDY_2D = 2026;
inline constexpr UINT WM_STUDY_LIST_LOADED = 2028;
// 2026 for data type 0, 2 or 3 or a file type beginning with "RAW" or "DX" (case-sensitive), else 2025.
UINT StudyOpenMessage(const CStudyListItem& study);

// The load progress of a rescan (percent) from the folders to examine and those done.
int LoadProgressPercent(int foldersTotal, int foldersDone);
