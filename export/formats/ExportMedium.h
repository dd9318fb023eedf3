// The export medium: the studies checked in the study list, converted to the export DICOM form, with a copy of the
// viewer and the start file that opens them from the medium. This file holds the rules the export dialog shows and
// follows (the capacity gauge, where each study lands on the medium) and the folder road, which writes the medium
// into a folder the user chose.
//
// Medium contents:
//   "autorun.sh"           the start file (the embedded "Autorun" file), only together with the program;
//   "Lumora"               the running program (a "...Q" edition's file without the "Q", from the same folder);
//   "Lumora*.lang"         the language files beside the program, those with "q" or "Q" after "Lumora" left out;
//   <top>/<part2>/<part3>  one tree per study, top and parts taken from the study's own path (MediumPlaceOf).
//
// The folder road builds the whole medium in a staging folder inside the destination ("(Export)/<computer>-<pid>-<n>")
// and moves its entries into place (replacing entries of the same name, and, when the user chose so, the studies'
// earlier folders whole) only when every study is copied and converted; a failure or cancel removes the staging
// folder, so the destination stays as it was. The open session's "Workup.lock" never goes onto a medium, and the
// record of an imported study ("LoadStatus/ImportRecord.txt") goes without the folder of this computer's that the
// study was imported from (its identifiers stay: the viewer on the medium opens the study by them).
// A study's files that the conversion writes anew are hard links to the study's own files in the staging folder (copies
// where the file systems allow no link): each is read once from the image root and written once into the medium, and
// the conversion only ever replaces them (a new file renamed over the link). What the conversion leaves as it was is
// copied after it, so that no file of the medium shares its data with the image root.
#pragma once

#include "export/formats/ExportConversion.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>

// --- Capacity gauge --------------------------------------------------------------------------------------------------

struct MediumGauge {
    double mbToWrite = 0.0;          // the checked studies' megabytes, plus 10 when any
    std::int64_t availableMB = 0;    // free space of the medium
    QString valueText;               // "(%4.2f / %ld) "
    bool red = false;                // the studies do not fit
    int rangeMax = 0;                // the gauge's range 0 .. rangeMax and its position
    int position = 0;
    bool createCDEnabled = false;
    bool outputToFolderEnabled = false;
};

// The gauge for the checked studies' megabytes against the medium's free space in KB.
MediumGauge ComputeMediumGauge(double megabytes, std::int64_t freeKB);

// --- Layout ----------------------------------------------------------------------------------------------------------

// Whether a top folder name keeps its own name on the medium: only "A"-"Z", "a"-"z", "0"-"9", ".", "-", "_" and
// blank; and the decimal sum of its UTF-16 code units that replaces it otherwise.
bool IsPlainMediumName(const QString& top);
int MediumNameSum(const QString& top);

// The top folder names of one medium: the name rule, and a second name whose medium name is already taken by another
// (two anagrams have the same sum) gets "_2", "_3", ... Names compare without regard to case.
class CMediumTopNames {
public:
    QString Assign(const QString& top);

private:
    std::map<QString, QString> m_byMediumName;   // lower-cased medium name -> the study's own top name
    std::map<QString, QString> m_byTop;          // the study's own top name -> its medium name
};

struct MediumPlace {
    QString source;     // what is copied: the study folder (a ".dcm" study's folder), or the single study file
    bool singleFile = false;
    QString top;        // the top folder's name on the medium
    QString relative;   // the folders below the medium root, "/"-separated, beginning with top
    QString failure;    // empty when the study has a place
};

// Where a study of the list lands: the path's last parts become top/part2/part3 (a folder study is copied into
// part3, a single file into part2); a "RAWPAN_" file goes into its date folder. A path with too few parts fails.
MediumPlace MediumPlaceOf(const QString& studyPath, CMediumTopNames& names);

// The program file that goes onto the medium for the running program's path ("...Q" mapped to the name without "Q").
QString MediumProgramSource(const QString& programPath);
inline const QString kMediumProgramName = QStringLiteral("Lumora");
inline const QString kMediumStartFileName = QStringLiteral("autorun.sh");
// The language files beside the program that go onto the medium (full paths, sorted by name).
QStringList MediumLanguageFiles(const QString& programFolder);

// --- Folder road -----------------------------------------------------------------------------------------------------

struct ExportMediumInputs {
    QStringList studies;          // the checked studies' paths, in list order
    QString destination;          // an existing folder
    QString programPath;          // the running program
    QString startFilePath;        // the written "autorun.sh"
    // Converts a study's copy (in the staging folder); null: no conversion.
    std::function<ExportConversionResult(const QString& studyFolder)> convert;
    const std::atomic<int>* cancel = nullptr;   // polled between files; non-zero cancels
    // The study and the file being written; called on the export's thread.
    std::function<void(const QString& study, const QString& file)> status;
    // The user chose to replace the destination's earlier export of these studies (EarlierExports): each
    // study's earlier folder goes, whatever its files were, before the new one moves in.
    bool replaceEarlier = false;
};

enum class ExportMediumStatus {
    Done,
    NothingSelected,    // 5885
    ProgramPathBad,     // 5887
    CopyFailed,         // 5894, with the failure naming the file
    ConversionFailed,   // the conversion's own messages
    Cancelled,
};

struct ExportMediumResult {
    ExportMediumStatus status = ExportMediumStatus::Done;
    bool programMissing = false;     // 5889: the medium holds neither program nor start file
    QString failure;                 // "<file>: <reason>"
    // The destination's disk was full: the first file that could not be written there (its place in the
    // destination), and how many failed.
    bool destinationFull = false;
    QString fullFile;
    qsizetype failedFiles = 0;
    QString failedStudy;             // the study whose conversion failed
    ExportConversionResult conversion;   // of the failed study
    QStringList tops;                // the top folders written, in order of first use
    QString staging;                 // the staging folder used (removed again in every case)
};

ExportMediumResult ExportMediumToFolder(const ExportMediumInputs& inputs);

// Where an export puts the studies in its destination folder.
enum class ExportLayout {
    Medium,   // each study in its tree of folders, as on an export medium (MediumPlaceOf)
    Files,    // the study's DICOM files directly in the folder (the DICOM export, the rotated export)
};

// What an earlier export of the same studies left in `destination`, which the new export would mix with: on a medium
// the places of the studies ("/"-separated, below the destination) where it holds a study folder or file; in a folder
// of files the names of the DICOM files of an export of the same study (export/formats/DicomExport.h). Links are
// neither followed nor counted.
QStringList EarlierExports(const QStringList& studies, const QString& destination,
                           ExportLayout layout = ExportLayout::Medium);

// The entries of an earlier export as the question shows them: each on a line of its own, or, when there are many,
// the first few, "...", the last and their number.
QString ExportEntriesText(const QStringList& entries);
// The question before an earlier export of the studies in `destination` is replaced (string 12171).
QString EarlierExportsQuestion(const QString& destination, const QStringList& entries);

// --- Deleting a tree -------------------------------------------------------------------------------------------------

struct DeleteFolderGuard {
    QString imageRoot;
    QString programFolder;
    // The folders this export (or caller) made; anything else is refused.
    QStringList created;
};

// Deletes `folder` (an absolute path) and everything below it, never following symbolic links (a link is removed, not
// what it points to). Refuses an empty or relative path, "/", the home folder, the image root, the program folder,
// a folder that is a symbolic link, and any folder not listed as created; false when refused or not all was removed.
bool DeleteFolderTree(const QString& folder, const DeleteFolderGuard& guard);

// Tests: g_pfnImportCopyHook (export/formats/DicomImport.h) is called before each file is copied onto the medium.
