// The names of the pictures a user saves from a view: a file in the study folder's "Output" folder named after the
// view, the patient and the study date, with a running number that makes it new.
#pragma once

#include <QString>

#include <functional>

namespace vx::preview {

struct OutputFileNameInputs {
    QString studyFolder;       // the loaded (or 2D) study's folder
    QString viewName;          // the view name the screen wrote ("PRE^PAN", "TWOD^PAN^R^"...)
    QString givenName;         // of the patient the picture shows
    QString familyName;
    QString studyDate;         // the study date text as the information panel shows it
    QString extension;         // without its dot ("jpg", "tif")
};

// The longest file name (UTF-8 bytes) the file systems take.
inline constexpr int kMaxFileNameBytes = 255;

// The file name without folder and number: "<view><given>_<family>^<date>". In the patient's name every "\", "/",
// ".", "," and blank becomes "_"; trailing white space of the date is dropped; then every path separator, control
// character and character that other systems refuse in names (":*?\"<>|") becomes "_" in the whole name, and the name
// is cut at a character boundary so that it fits kMaxFileNameBytes with `suffixBytes` more bytes after it.
QString OutputFileStem(const OutputFileNameInputs& in, int suffixBytes);

// "<study>/Output/<stem>^NNN.<extension>" with the first NNN (from 000) whose file does not exist. Empty when no
// study folder is given or no number up to 999 is free.
QString OutputFileName(const OutputFileNameInputs& in, const std::function<bool(const QString&)>& exists);

// What CreateOutputFile reports.
enum class OutputFileStatus { Created, NoStudy, FolderFailed, NameFailed };

// Makes the "Output" folder when missing and takes the first free name by creating its file exclusively (an empty
// file, so that two workstations saving at once into the shared folder never take the same number): on a clash the
// next number is tried. `path` is the file made (Created) or the folder that could not be made (FolderFailed).
OutputFileStatus CreateOutputFile(const OutputFileNameInputs& in, QString& path);

} // namespace vx::preview
