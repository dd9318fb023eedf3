// The files of the DICOM export of the loaded study (or of the 2D window's panoramic image) into a folder the user
// chose. Everything is copied and converted in a staging folder inside the destination ("(Export)/<computer>-<pid>-<n>")
// and moved into the destination only when all of it succeeded, so the destination holds the whole export or nothing
// of it; files of an earlier export are never read, converted or merged with this study's.
//
// The caller (the export dialog) asks before writing beside DICOM files already in the destination
// (DicomExportForeignFiles), stages the files (StageDicomExport), converts the staging folder and then publishes it
// (PublishDicomExport) or throws it away (RemoveDicomExportStaging).
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

inline const QString kDicomExportStagingFolder = QStringLiteral("(Export)");

// Creates the destination and its parents; TRUE when it is (or already was) a folder.
bool CreateExportFolder(const QString& path);

// The DICOM files (and DICOMDIR files) directly in `destination` that this export did not write: the export writes
// beside them only when the user agrees.
QStringList DicomExportForeignFiles(const QString& destination);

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
// staging folder. Either all of them are in place or none (the replaced files are put back); FALSE with `failure`.
bool PublishDicomExport(const QString& staging, const QString& destination, QString& failure);

// Removes the staging folder (and its "(Export)" parent when that is empty).
void RemoveDicomExportStaging(const QString& staging);

// Tests: called before each file is copied into the staging folder (its source); TRUE makes the copy fail.
inline std::function<bool(const QString& source)> g_pfnDicomExportCopyForTest;
// Tests: called before each file is moved into the destination (its name); TRUE makes the move fail.
inline std::function<bool(const QString& name)> g_pfnDicomExportMoveForTest;
