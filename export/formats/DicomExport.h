// The files of the DICOM export of the loaded study (or of the 2D window's panoramic image) into a folder the user
// chose. Everything is copied and converted in a staging folder inside the destination ("(Export)/<computer>-<pid>-<n>")
// and moved into the destination only when all of it succeeded, so the destination holds the whole export or nothing
// of it; files of an earlier export are never read, converted or merged with this study's.
//
// The caller (the export dialog) asks before it replaces an earlier export of the same study in the destination
// (EarlierExports, export/formats/ExportMedium.h) and before it writes beside other DICOM files there
// (DicomExportForeignFiles), stages the files (StageDicomExport), converts the staging folder and then publishes it
// (PublishDicomExport) or throws it away (RemoveDicomExportStaging).
//
// The rotated export writes into such a folder too and recognises the same earlier exports.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

inline const QString kDicomExportStagingFolder = QStringLiteral("(Export)");

// Creates the destination and its parents; TRUE when it is (or already was) a folder.
bool CreateExportFolder(const QString& path);

// The DICOM files (and DICOMDIR files) directly in `destination`, but for the names in `except` (an earlier export
// of the same study): the export writes beside them only when the user agrees. Only regular files count; links,
// pipes and folders are neither read nor counted.
QStringList DicomExportForeignFiles(const QString& destination, const QStringList& except = {});

// --- An earlier export of the same study ------------------------------------------------------------------------------
// A folder that takes a study's DICOM files directly holds an earlier export of the study when it holds DICOM files of
// the same volume: the study's Patient ID and Study Instance UID together with the Frame of Reference that the study's
// files carry or that their exports for other systems carry (export/formats/StandardForm.h), or, in a file without
// one, the study's Series Instance UID. The study's panoramic image or another study's files are no export of it; a
// rotated export of the volume is one.

// The values of a DICOM file that tell whose export it is. Files in an export folder are outside input: only a regular
// file is read (never through a link, never waiting on a pipe), and only its header up to the Frame of Reference.
struct ExportFileHeader {
    QByteArray patientId;
    QByteArray studyUid;
    QByteArray seriesUid;
    QByteArray frameOfReferenceUid;
};
// False when the file is no DICOM file that can be read that way.
bool ReadExportFileHeader(const QString& path, ExportFileHeader& header);

struct ExportStudyIdentity {
    QByteArray patientId;
    QByteArray studyUid;
    QByteArray seriesUid;    // for files that carry no Frame of Reference
    QByteArrayList frames;   // the Frame of Reference UIDs its files and their exports carry
    bool IsValid() const { return !studyUid.isEmpty() && !frames.isEmpty(); }
};
// The identity of a study given as its folder (its first DICOM file by name that names a study) or as one file;
// false when none can be read.
bool ReadExportStudyIdentity(const QString& study, ExportStudyIdentity& identity);
bool IsExportOf(const ExportFileHeader& header, const ExportStudyIdentity& identity);

// The regular files directly in `folder` that are DICOM files of an export of the study (names, sorted).
QStringList ExportFilesOfStudy(const QString& folder, const ExportStudyIdentity& identity);

// Files of a folder moved out of the way into a folder of their own on the same file system while an export takes
// their place: put back when the export fails (never over a name taken meanwhile), removed with that folder when it
// succeeded.
class CSetAsideFiles {
public:
    CSetAsideFiles(QString folder, QString aside) : m_folder(std::move(folder)), m_aside(std::move(aside)) {}
    // Moves the entry `name` of the folder aside; false with `failure` when it cannot be moved.
    bool SetAside(const QString& name, QString& failure);
    // Every entry set aside goes back to its name, the last first.
    void PutBack();
    qsizetype Count() const { return static_cast<qsizetype>(m_moved.size()); }

private:
    QString m_folder;
    QString m_aside;
    std::vector<std::pair<QString, QString>> m_moved;   // name -> where it went
};

struct DicomExportStage {
    QString staging;          // the staging folder (empty when none could be made)
    QStringList copied;       // the names copied into it
    QStringList failures;     // "<file>: <reason>"
    int skipped = 0;          // files that are no DICOM files
    bool Succeeded() const { return !staging.isEmpty() && failures.isEmpty(); }
};

// Copies the files of the study folder (not its sub-folders) into a new staging folder in `destination` (which must
// exist): names beginning with "DICOMDIR" unchanged, every other file only when DCMTK reads it as a DICOM file.
// A failed copy stops the staging: the caller removes the staging folder.
DicomExportStage StageDicomExport(const QString& studyFolder, const QString& destination);
// The panoramic image alone, as "PAN.dcm"; the file must be read by DCMTK.
DicomExportStage StageDicomPanExport(const QString& panFile, const QString& destination);

// Moves every file of the staging folder into the destination, replacing files of the same name, and removes the
// staging folder; the files named in `earlier` (an earlier export of the same study that the user chose to replace)
// go first. Either all of them are in place or none (the replaced files are put back); FALSE with `failure`.
bool PublishDicomExport(const QString& staging, const QString& destination, QString& failure,
                        const QStringList& earlier = {});

// Removes the staging folder (and its "(Export)" parent when that is empty).
void RemoveDicomExportStaging(const QString& staging);

// Tests: called before each file is copied into the staging folder (its source); TRUE makes the copy fail.
inline std::function<bool(const QString& source)> g_pfnDicomExportCopyForTest;
// Tests: called before each file is moved into the destination (its name); TRUE makes the move fail.
inline std::function<bool(const QString& name)> g_pfnDicomExportMoveForTest;
