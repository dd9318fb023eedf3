/*
 * Turns an import record into escaped "Key=Value" text and back, and stores it in a series folder.
 * Writing goes from ImportRecordText through Escape to the file; reading goes from the file
 * through ParseImportRecord and Unescape. Both directions apply the same ValuesFit test, so a
 * record that could not be written is not accepted when read either.
 */
#include "volume/ImportRecord.h"

#include "platform/RegularFile.h"
#include "platform/ReplaceFile.h"
#include "platform/SharedFolders.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr char kPatientKey[] = "Patient ID";
constexpr char kStudyKey[] = "Study Instance UID";
constexpr char kSeriesKey[] = "Series Instance UID";
constexpr char kSourceKey[] = "Source Folder";

// Bounds of the values in characters: a Patient ID (LO) holds 64, a UID 64; a source folder a long path.
constexpr qsizetype kMaxIdLength = 64;
// Lengths count UTF-16 units, each at most 3 bytes after UTF-8 and escaping. The largest record is
// 3 * 4096 + 3 * 3 * 64 bytes of values plus 68 of keys, '=' and line ends: 12932, below
// kImportRecordMaxBytes. Raising a bound must keep this true.
constexpr qsizetype kMaxSourceLength = 4096;

// A value on one line: '\' and line breaks are escaped.
QByteArray Escape(const QString& value)
{
    QByteArray out;
    // Working on bytes is enough: in UTF-8 every byte of a multi-byte character is 0x80 or more,
    // so none matches these three.
    for (const char c : value.toUtf8()) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

bool Unescape(const QByteArray& text, QString& value)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\') {
            // A lone '\' at the end has nothing to escape and fails the whole value.
            if (++i >= text.size())
                return false;
            switch (text[i]) {
            case '\\': c = '\\'; break;
            case 'n': c = '\n'; break;
            case 'r': c = '\r'; break;
            default: return false;
            }
        }
        out += c;
    }
    value = QString::fromUtf8(out);
    return true;
}

bool ValuesFit(const ImportRecord& r)
{
    // The source folder may be empty; only the three identifiers are required.
    return !r.patientId.isEmpty() && !r.studyUid.isEmpty() && !r.seriesUid.isEmpty()
           && r.patientId.size() <= kMaxIdLength && r.studyUid.size() <= kMaxIdLength
           && r.seriesUid.size() <= kMaxIdLength && r.sourceFolder.size() <= kMaxSourceLength;
}

} // namespace

QString ImportRecordPath(const QString& seriesFolder)
{
    return seriesFolder + QStringLiteral("/LoadStatus/ImportRecord.txt");
}

QByteArray ImportRecordText(const ImportRecord& record)
{
    if (!ValuesFit(record))
        return QByteArray();
    QByteArray text;
    for (const auto& [key, value] : {std::pair{kPatientKey, &record.patientId}, std::pair{kStudyKey, &record.studyUid},
                                     std::pair{kSeriesKey, &record.seriesUid}, std::pair{kSourceKey, &record.sourceFolder}})
        text += QByteArray(key) + '=' + Escape(*value) + '\n';
    return text;
}

bool ParseImportRecord(const QByteArray& text, ImportRecord& record)
{
    if (text.size() > kImportRecordMaxBytes)
        return false;
    // Filled first and copied out only at the end, so a failure midway leaves the caller's record
    // as it was.
    ImportRecord read;
    bool seen[4] = {false, false, false, false};
    const char* keys[4] = {kPatientKey, kStudyKey, kSeriesKey, kSourceKey};
    QString* values[4] = {&read.patientId, &read.studyUid, &read.seriesUid, &read.sourceFolder};
    for (QByteArray line : text.split('\n')) {
        // Tolerates CRLF line ends. A carriage return belonging to a value was written as "\r" in
        // two characters, so none is lost here.
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        // The first '=' ends the key, so "Source Folder=/a=b" yields "/a=b".
        const qsizetype equals = line.indexOf('=');
        if (equals <= 0)
            return false;
        const QByteArray key = line.left(equals);
        // A line with an unknown key matches nothing and is ignored.
        for (int k = 0; k < 4; ++k) {
            if (key != keys[k])
                continue;
            if (seen[k] || !Unescape(line.mid(equals + 1), *values[k]))
                return false;
            seen[k] = true;
        }
    }
    // seen[3] is not required: without its line the source folder stays empty.
    if (!seen[0] || !seen[1] || !seen[2] || !ValuesFit(read))
        return false;
    record = read;
    return true;
}

bool WriteImportRecord(const QString& seriesFolder, const ImportRecord& record)
{
    const QByteArray text = ImportRecordText(record);
    if (text.isEmpty())
        return false;
    // Into the series' own folder, made and written without following a link below the root.
    const QString folder = seriesFolder + QStringLiteral("/LoadStatus");
    return vx::MakeFolderPath(folder) && vx::ReplaceFileContents(ImportRecordPath(seriesFolder), text);
}

bool ReadImportRecord(const QString& seriesFolder, ImportRecord& record)
{
    QByteArray text;
    if (vx::ReadRegularFile(ImportRecordPath(seriesFolder), kImportRecordMaxBytes, text) != vx::RegularFileStatus::Ok)
        return false;
    return ParseImportRecord(text, record);
}

bool ImportRecordNames(const ImportRecord& record, const QString& patientId, const QString& studyUid,
                       const QString& seriesUid)
{
    // Empty identifiers are refused first, as they would otherwise equal those of a
    // default-constructed record.
    return !patientId.isEmpty() && !studyUid.isEmpty() && !seriesUid.isEmpty() && record.patientId == patientId
           && record.studyUid == studyUid && record.seriesUid == seriesUid;
}
