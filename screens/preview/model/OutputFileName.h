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

// "<study>/Output/<view><given>_<family>^<date>^NNN.<extension>" with the first NNN (from 000) whose file does not
// exist. In the patient's name every "\", "/", ".", "," and blank becomes "_"; trailing white space of the date is
// dropped, and so is any path separator in the view name or the date, so that the name never leaves the folder.
// Empty when no study folder is given or no number up to 999 is free.
QString OutputFileName(const OutputFileNameInputs& in, const std::function<bool(const QString&)>& exists);

} // namespace vx::preview
