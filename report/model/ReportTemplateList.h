// The templates of a report folder as the template dialog lists them: each ".tpl" file's header (screen code, page
// count, save date and comment), the rows of one screen, the save proposals, and the copies of Backup and Restore.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace vx::report {

struct TemplateListRow {
    QString fileName;    // the real file name, ".tpl" included
    QString shownName;   // the file name without its final ".tpl"
    std::int32_t pages = 0;
    QString date;        // the save date as the user's short date, empty when it does not parse
    QString comment;
};

// The screen code of a template's header (0 when the file cannot be read), with its page count, date and comment.
std::int32_t ReadTemplateListHeader(const QString& path, TemplateListRow& row);
// Restore's reading: a file whose first byte is "R" has the screen code after its tag, date and comment; any other
// file begins with it. 0 when the file is too short.
std::int32_t TemplateScreenCodeForRestore(const QString& path);
// The ".tpl" files of `folder` whose header names `screenCode`, in name order.
std::vector<TemplateListRow> ListTemplates(const QString& folder, std::int32_t screenCode);
// Whether `folder` holds a ".tpl" file named exactly `name`.
bool TemplateExists(const QString& name, const QString& folder);
// The name proposed for a save: base + "_" + the number of listed templates.
QString ProposedTemplateName(const QString& base, int listed);
// Copies a file over whatever is at `to`; false when it cannot.
bool CopyTemplateFile(const QString& from, const QString& to);
// Restore: copies every ".tpl" file of `backup` for `screenCode` into `folder`; the names that failed.
std::vector<QString> RestoreTemplates(const QString& backup, const QString& folder, std::int32_t screenCode);

} // namespace vx::report
