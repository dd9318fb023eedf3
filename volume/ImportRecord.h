// The import record of a series folder that the DICOM import made from another maker's files:
// "LoadStatus/ImportRecord.txt" names the Patient ID, the Study and Series Instance UIDs of the series and the folder
// it came from. The study reader accepts another maker's file only in a folder whose record names that file's three
// identifiers; a foreign folder opened directly (no record) stays refused.
//
// The record lies on the shared image root, so it is outside input: it is read only as a regular file of at most
// kImportRecordMaxBytes, as UTF-8 "Key=Value" lines; a value longer than its bound, a key given twice or a missing
// identifier makes the record invalid.
#pragma once

#include <QByteArray>
#include <QString>

inline constexpr qint64 kImportRecordMaxBytes = 16 * 1024;

struct ImportRecord {
    QString patientId;
    QString studyUid;
    QString seriesUid;
    QString sourceFolder;

    bool operator==(const ImportRecord&) const = default;
};

// <series folder>/LoadStatus/ImportRecord.txt
QString ImportRecordPath(const QString& seriesFolder);
// The record's text; empty when a value cannot be stored (too long, or the Patient ID or a UID is empty).
QByteArray ImportRecordText(const ImportRecord& record);
// Parses a record's text; false (record untouched) when it is not a valid record.
bool ParseImportRecord(const QByteArray& text, ImportRecord& record);
// Writes the record into the folder's "LoadStatus" (made when missing) under a temporary name, then renames it into
// place; false when it could not be written.
bool WriteImportRecord(const QString& seriesFolder, const ImportRecord& record);
// Reads the folder's record; false when there is none or it is not valid.
bool ReadImportRecord(const QString& seriesFolder, ImportRecord& record);
// True when the record names these three identifiers (exactly).
bool ImportRecordNames(const ImportRecord& record, const QString& patientId, const QString& studyUid,
                       const QString& seriesUid);
