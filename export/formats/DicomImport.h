// Importing DICOM studies from a folder (a medium or any folder) into an image root: the scan, the grouping of the
// files into entries, the target path of each entry, the copy through a staging folder, the checks, the publishing
// under its final name and the study-state ADD message that announces it. No windows: the import dialog runs
// RunDicomImport on its thread and hears of it through IDicomImportSink.
//
// Entries, imported in this order:
//   folder entries: a folder holding a ".dcm" file (the program's own media) is imported as one series, into
//     <root>/<Patient ID>/<YYYYMMDD>/<Series Instance UID>:
//     its files and its "LoadStatus" folder (the study's own state) go in; its other sub-folders are scanned on their
//     own; a copy of them whose headers were edited elsewhere (anonymised: its maker's checksums no longer match) goes
//     in as another maker's series does, with its import record and without the medium's "LoadStatus" (its study
//     information, work-ups and import record were made for the files before the edit), and the entry says so in a
//     note;
//   series entries: DICOM files with other names (other makers' media) are grouped by Series Instance UID; each series
//     goes to <root>/<Patient ID>/<YYYYMMDD>/<Series Instance UID> byte for byte with an import record
//     (volume/ImportRecord.h), so that the study reader opens it; a series that the reader would refuse, a scout,
//     images of mixed sizes, unequal slice spacing, a step wider than the series' own slice spacing (a missing
//     slice) or a transfer syntax that cannot be decoded is refused (a gantry tilt is not: the load moves the slices
//     back into place and tells); a file that cannot be read at all refuses the series of its folder;
//   file entries: a raw panoramic file "RAWPAN_<id>" and its companions ("<id>*" beside it) go to the day folder.
// Every DICOM file of an entry is checked from its header before anything is copied (readable, pixel data complete
// for every frame, an image size the program can show); the entry is then copied into its own staging folder
// "(Import)/<computer>-<pid>-<n>" below the root, opened there by the study reader as the program will open it, and
// only then renamed into place: an interrupted import never leaves half a series under a study's name, and nothing
// goes in that the study list would not show. A file that fails refuses its whole entry, named with its reason.
// Nothing at the target is overwritten: an identical series, or the same series in another form, is reported as
// already there; a different one fails. Every file is read only as a regular file, never through a link.
#pragma once

#include "platform/WinTypes.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <vector>

enum ImportEntryKind {
    IMPORT_ENTRY_FOLDER = 0,   // path: the first ".dcm" file of the folder; files: its DICOM files
    IMPORT_ENTRY_FILE = 1,     // path: a "RAWPAN_" file
    IMPORT_ENTRY_SERIES = 2,   // path: the series' first file; files: all of them
};

// The codes of the import's status message to its dialog.
enum ImportStatusCode {
    IMPORT_STATUS_DONE = 0,       // every entry imported
    IMPORT_STATUS_FAILURES = 1,   // value: the failed entries
    IMPORT_STATUS_CLOSE = 2,      // cancelled
    IMPORT_STATUS_START = 3,      // value: the entries
    IMPORT_STATUS_PROGRESS = 4,   // value: the entry about to be processed (the count at the end)
    IMPORT_STATUS_PRESENT = 5,    // no entry failed, and this many were already in the image root
};

inline constexpr int kImportScanDepth = 8;   // folders at most this many levels below the source are scanned
inline const QString kImportStagingFolder = QStringLiteral("(Import)");
inline const QString kNoSeriesUidFolder = QStringLiteral("NoSeriesInstUID");

// What the import needs of one file's header.
struct ImportHeader {
    bool loaded = false;       // the toolkit read it
    QString loadReason;        // why not, when not
    QByteArray characterSet;   // (0008,0005) as stored, every value; empty when absent
    bool hasPatientId = false;
    QByteArray patientId;      // as stored, not decoded
    QString studyDate;         // as stored
    QString studyUid;
    QString seriesUid;
    // For the series checks.
    bool hasPixelData = false;
    QString pixelProblem;      // why the pixel data is not a whole image the program can show; empty when it is
    int rows = 0;
    int columns = 0;
    int frames = 1;
    QString imageType;
    QString transferSyntax;    // UID
    bool decodable = true;     // the toolkit can decode the pixel data's transfer syntax
    bool hasPosition = false;
    double position[3] = {0, 0, 0};
    bool hasOrientation = false;
    double orientation[6] = {0, 0, 0, 0, 0, 0};
    double gantryTilt = 0.0;
    double sliceThickness = 0.0;         // (0018,0050); 0 when absent
    double spacingBetweenSlices = 0.0;   // (0018,0088); 0 when absent
};

struct ImportEntry {
    int kind = IMPORT_ENTRY_FOLDER;
    QString path;
    QStringList files;                   // series entries: every file of the series
    std::vector<ImportHeader> headers;   // folder and series entries: the header of each file, as read by the scan
};
using ImportList = std::vector<ImportEntry>;

// Reads one file's header (values longer than 4096 bytes stay in the file); false with header.loadReason when it
// cannot be read: not a regular file, cut short ("truncated at 1000 bytes: ..."), or not readable by the toolkit.
bool ReadImportHeader(const QString& path, ImportHeader& header);
// Why the toolkit could not read a file, as precisely as its bytes tell: where an element runs past the file's end
// ("truncated at 1000 bytes: element (7FE0,0010) (524288 bytes) would end at byte 525620"), else the toolkit's own
// words.
QString DescribeUnreadableFile(const QString& path, const QString& toolkitReason);

// A folder the scan leaves out by its name, and why.
struct SkippedImportFolder {
    QString path;
    QString reason;
};
using SkippedImportFolders = std::vector<SkippedImportFolder>;

// Scans `folder` (at `depth` below the source) into `list`: a folder holding a ".dcm" file (any case) makes a folder
// entry of its first one (its files belong to it); in other folders DICOM files (preamble and "DICM"; never "DICOMDIR")
// become file candidates that GroupImportEntries sorts. Every sub-folder within kImportScanDepth is scanned, apart from
// "(ServerStatus)", "(Import)" (each named in `skipped` with its reason) and a folder entry's "LoadStatus"; links are
// never followed. FALSE when cancelled.
BOOL ScanImportFolder(ImportList& list, int depth, const QString& folder, const std::atomic<int>* cancel,
                      SkippedImportFolders* skipped = nullptr);
// Turns the scan's file candidates into series and file entries, reads the headers of the folder and series entries'
// files, and puts the list in import order. A file that cannot be read joins the series entries of its folder, which it
// makes fail (it may have been one of their slices); alone in its folder it is an entry of its own. FALSE when
// cancelled.
BOOL GroupImportEntries(ImportList& list, const std::atomic<int>* cancel);

// One folder name of a header value: separators, control characters and the characters a Windows workstation cannot
// hold in a name (<>:"|?*) become '_', as do a trailing dot or blank; a name the program keeps in the image root
// itself ("(ServerStatus)", "(Import)", any case) has its brackets replaced by '_', and a device name a Windows
// workstation reserves ("CON", "NUL", "COM1", "LPT1", ..., also with an extension) gets '_' after its first part.
QString MakeImportFolderName(const QString& text);
// The entry's target folder: <root>/<Patient ID>/<YYYYMMDD>, for folder and series entries followed by
// /<Series Instance UID>. FALSE with `reason` for a header that cannot be read, a character set without a repertoire,
// an empty Patient ID, one that is "." or "..", a missing or invalid Study Date, a UID that is "." or "..", or a path
// that would not lie below the root.
BOOL BuildImportTargetPath(const QString& root, const ImportHeader& header, int kind, QString& out, QString& reason);

// Why one file cannot be imported (empty when it can), from its header: unreadable, no image, pixel data incomplete or
// too large to show, a transfer syntax that cannot be decoded.
QString CheckImportFile(const ImportHeader& header);
// A file the toolkit reads that holds no image (no pixel data): a report, a dose record or a presentation state beside
// a medium's volumes.
bool IsImportFileNotImage(const ImportHeader& header);
// Why a folder or series entry cannot become a study (empty when it can): each file checked, the first failing one
// named; a series entry's headers also checked as a volume: one orientation, slices along it at equal steps, and no
// step wider than the series' own slice spacing (Spacing Between Slices, else Slice Thickness): a missing slice. A
// step out of line is told with the two slices it lies between, each by its file and position.
QString CheckImportSeries(const ImportEntry& entry);

// The staging folders of this computer's imports that have ended (their process is gone) are removed.
void RemoveStaleImportStaging(const QString& root);

// Staging folders of the import and the exports: "<computer>-<pid>-<n>" below `base` (made when missing); empty when
// none can be made. The stale ones are those of this computer whose process is gone. Below `root` (the image root or
// the export's destination; by default the shared root `base` lies below) no step is entered or removed through a
// link: a link in the place of `base` is replaced by a folder of the program's own.
QString MakeStagingFolderIn(const QString& base, const QString& root = QString());
void RemoveStaleStagingFolders(const QString& base, const QString& root = QString());

// Copies a regular file (never through a link) to a new file (never over an existing one), writable by its owner;
// FALSE with `reason` when it failed (the partial copy is removed).
bool CopyNewFile(const QString& source, const QString& target, QString& reason);

// What the import tells its dialog; called on the import's thread.
class IDicomImportSink {
public:
    virtual ~IDicomImportSink() = default;
    virtual void PostStatus(int code, long value) = 0;
    // An entry that failed, once: its file and the reason; for an entry whose files failed their checks, the first of
    // them, its reason followed by the others' names and reasons.
    virtual void EntryFailed(const QString& file, const QString& reason) = 0;
    // An entry that was already in the image root (identical, or the same series in another form): its file and the
    // folder that holds it.
    virtual void EntryPresent(const QString& file, const QString& target) { (void)file, (void)target; }
    // An entry that went in with something the user should know (another maker's series after all): its file and the
    // note.
    virtual void EntryNoted(const QString& file, const QString& note) { (void)file, (void)note; }
    // A failed entry none of whose files is an image (files without pixel data beside a medium's volumes): a failure
    // as any other, told as one unless the sink counts these apart.
    virtual void EntryNotImage(const QString& file, const QString& reason) { EntryFailed(file, reason); }
    // A folder the scan left out by its name, with the reason; told once each, before the entries.
    virtual void FolderSkipped(const QString& folder, const QString& reason) { (void)folder, (void)reason; }
};

// How an import ended, as its dialog tells it: the entries, and those that failed (some of them files that are not
// images), were there already or went in with a note, and the folders the scan left out; one line for each but the
// total and the entries that are not images (counted among the failures).
struct ImportTally {
    int total = 0;
    int failed = 0;
    int notImages = 0;
    int present = 0;
    int noted = 0;
    int skipped = 0;
};
// The status line at the end: the failures (string 5684, or with those that are not images 6336 / 6337) with the log
// file's place, the entries already there (6317), the entries imported when some went in with a note or a folder was
// left out (6320); the counts those of the lines listed.
QString ImportEndText(const ImportTally& tally, const QString& logFile);
// The lines listed, one per entry: "<file>: <reason or note>", "<file>: already in the image root as <folder>".
QString ImportEntryLine(const QString& file, const QString& text);
QString ImportPresentLine(const QString& file, const QString& target);

struct DicomImportInputs {
    QString sourceFolder;
    QString targetRoot;
    const std::atomic<int>* cancel = nullptr;   // polled; non-zero cancels
    int entryPauseMs = 50;   // after each entry
    int endPauseMs = 100;    // before the final status
};

// The whole import; 0 after the final status DONE, FAILURES or PRESENT, -1 after CLOSE (cancelled). The import's
// staging folder "(Import)" is removed from the root when the import leaves it empty.
int RunDicomImport(const DicomImportInputs& inputs, IDicomImportSink& sink);

// Tests: called before each file is copied; a TRUE result makes that copy fail.
inline bool (*g_pfnImportCopyHook)(const QString& source) = nullptr;
