/*
 * Lists the templates of a folder from the fixed-size head of each file, without parsing pages,
 * and copies templates back from a backup folder. Listing and restoring both go through the sorted
 * names of TemplateFiles and keep the files whose screen code matches the one asked for.
 */
#include "report/model/ReportTemplateList.h"

#include "core/DateNumberText.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace vx::report {

namespace {

constexpr int kTagBytes = 10;
constexpr int kDateBytes = 100;
constexpr int kCommentBytes = 1024;
// The tag fills bytes 0 to 9, the date 10 to 109 and the comment 110 to 1133, so the screen code
// stands at 1134 and the page count at 1138.
constexpr int kHeaderTextBytes = kTagBytes + kDateBytes + kCommentBytes;
constexpr int kShortDate = 1;

QString FieldText(const QByteArray& bytes, int offset, int width)
{
    QByteArray field = bytes.mid(offset, width);
    // A text ends at its first zero byte, or at the full field width when it has none.
    if (const qsizetype zero = field.indexOf('\0'); zero >= 0)
        field.truncate(zero);
    return QString::fromUtf8(field);
}

std::int32_t Int32At(const QByteArray& bytes, int offset)
{
    // The caller must have checked that four bytes exist at `offset`. The offset need not be
    // aligned, and 1134 is not.
    return qFromLittleEndian<std::int32_t>(bytes.constData() + offset);
}

QStringList TemplateFiles(const QString& folder)
{
    if (folder.isEmpty())
        return {};
    return QDir(folder).entryList({QStringLiteral("*.tpl")}, QDir::Files, QDir::Name);
}

} // namespace

std::int32_t ReadTemplateListHeader(const QString& path, TemplateListRow& row)
{
    QByteArray bytes;
    if (vx::ReadRegularFileHead(path, kHeaderTextBytes + 8, bytes) != vx::RegularFileStatus::Ok
        || bytes.size() < kHeaderTextBytes + 8)
        return 0;
    COleDateTime date;
    // Set to invalid first, so a text that yields no date shows as an empty string.
    date.SetStatus(COleDateTime::invalid);
    ParseDateText(date, FieldText(bytes, kTagBytes, kDateBytes), TRUE);
    row.date = date.GetStatus() == COleDateTime::valid ? FormatDateText(date, kShortDate, FALSE) : QString();
    row.comment = FieldText(bytes, kTagBytes + kDateBytes, kCommentBytes);
    row.pages = Int32At(bytes, kHeaderTextBytes + 4);
    return Int32At(bytes, kHeaderTextBytes);
}

std::int32_t TemplateScreenCodeForRestore(const QString& path)
{
    QByteArray bytes;
    if (vx::ReadRegularFileHead(path, kHeaderTextBytes + 4, bytes) != vx::RegularFileStatus::Ok)
        return 0;
    // A head starting with 'R' has the screen code behind the header texts; any other head is
    // taken to start with the code itself.
    if (bytes.startsWith('R'))
        return bytes.size() >= kHeaderTextBytes + 4 ? Int32At(bytes, kHeaderTextBytes) : 0;
    return bytes.size() >= 4 ? Int32At(bytes, 0) : 0;
}

std::vector<TemplateListRow> ListTemplates(const QString& folder, std::int32_t screenCode)
{
    std::vector<TemplateListRow> rows;
    for (const QString& name : TemplateFiles(folder)) {
        TemplateListRow row;
        // Zero is also the result for an unreadable or short file, so asking for code 0 lists
        // nothing.
        if (ReadTemplateListHeader(QDir(folder).filePath(name), row) != screenCode || screenCode == 0)
            continue;
        row.fileName = name;
        row.shownName = name.endsWith(QLatin1String(".tpl")) ? name.chopped(4) : name;
        rows.push_back(row);
    }
    return rows;
}

bool TemplateExists(const QString& name, const QString& folder) { return TemplateFiles(folder).contains(name); }

QString ProposedTemplateName(const QString& base, int listed) { return base + QStringLiteral("_%1").arg(listed); }

bool CopyTemplateFile(const QString& from, const QString& to)
{
    if (QFileInfo(from).absoluteFilePath() == QFileInfo(to).absoluteFilePath())
        return QFileInfo::exists(from);
    // Written beside the target first, so a failed copy leaves the old file whole.
    const QString temporary = to + QStringLiteral(".part");
    QFile::remove(temporary);
    QString reason;
    if (!vx::CopyRegularFileToNew(from, temporary, reason))
        return false;
    // QFile::rename does not replace an existing file, so the target has to go first.
    QFile::remove(to);
    if (!QFile::rename(temporary, to)) {
        QFile::remove(temporary);
        return false;
    }
    return true;
}

std::vector<QString> RestoreTemplates(const QString& backup, const QString& folder, std::int32_t screenCode)
{
    std::vector<QString> failed;
    if (backup.isEmpty() || !QFileInfo(backup).isDir())
        return failed;
    for (const QString& name : TemplateFiles(backup)) {
        if (TemplateScreenCodeForRestore(QDir(backup).filePath(name)) != screenCode)
            continue;
        // A failed copy is noted and the loop goes on with the next file.
        if (!CopyTemplateFile(QDir(backup).filePath(name), QDir(folder).filePath(name)))
            failed.push_back(name);
    }
    return failed;
}

} // namespace vx::report
