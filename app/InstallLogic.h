// The plain rules of installing and updating: version comparison and the text of a desktop entry. No windows.
#pragma once

#include <QString>
#include <QStringList>

namespace vx::install {

// The installed version as stored ("%d, %d, %d, %d"): parts missing at the end count as 0.
void ParseStoredVersion(const QString& text, int version[4]);
// The first part that differs decides: > 0 when `a` is higher, < 0 when lower, 0 when equal.
int CompareVersions(const int a[4], const int b[4]);

// The text of a freedesktop ".desktop" entry that starts `executable` (an absolute path) in its folder, named `name`,
// with `comment`. Empty when a path cannot be written into an entry (it holds a line break).
QString DesktopEntryText(const QString& name, const QString& comment, const QString& executable);

// The folders of a medium that the program was started from: the first entry is the program's folder, then every
// folder below it, breadth first, each with a trailing '/'. Folders whose name begins with "." and "loadstatus"
// folders are neither listed nor entered; links to folders are not entered (a loop would never end).
QStringList FindMediumStudies(const QString& executablePath);
// From that list: the folders of studies (one or two levels below a top-level folder) stay, in tree order, after the
// first entry; `names` gets each top-level (patient) folder's name once.
void MakeMediumStudyNames(QStringList& folders, QStringList& names);
// The question that lists a medium's patients: one line "\t\t<name>\n" per name, then `question`.
QString MediumStudiesText(const QStringList& names, const QString& question);

} // namespace vx::install
