/*
 * Builds the medium (program, start file, language files, studies) in a staging folder below the
 * destination and moves it into place by renames only once it is complete. Build fills the staged
 * tree, SetAsideEarlier and MoveInto publish it, and the steps they record let UndoMoves take the
 * publication back. Medium folder names depend on the order in which studies are seen, so a pass
 * that must agree with another needs a fresh name table and the same study order. Files due for
 * conversion are hard links to the study's own data until the conversion or CopyLinkedFiles
 * replaces them. The remaining functions compute the capacity gauge, find earlier exports and
 * delete folder trees behind a guard.
 */
#include "export/formats/ExportMedium.h"

#include "core/IBXFile.h"
#include "core/KORLog.h"
#include "database/store/WorkupLock.h"
#include "export/formats/DicomExport.h"
#include "export/formats/DicomImport.h"
#include "platform/Format.h"
#include "platform/Places.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "volume/ImportRecord.h"
#include "platform/SharedFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace {

// The bytes live only to the end of the full expression, so constData() goes straight into the
// system call and is not kept.
QByteArray Native(const QString& path) { return QFile::encodeName(path); }

// Reads the current errno, so it belongs right after the failed call, before another call can
// change it.
QString ErrnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Without a cancel flag the run cannot be cancelled.
bool Cancelled(const ExportMediumInputs& in) { return in.cancel && in.cancel->load() != 0; }

int ClampToInt(double value)
{
    // Tested before the cast, because converting a double beyond the int range is undefined.
    // Negative values give 0 and fractions are cut off: 12.7 becomes 12.
    if (value >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return value <= 0.0 ? 0 : static_cast<int>(value);
}

// The names in a folder (not "." and ".."), sorted; lstat decides what each one is.
QStringList EntryNames(const QString& folder)
{
    QStringList names;
    DIR* dir = ::opendir(Native(folder).constData());
    // A folder that cannot be opened gives the same empty list as an empty one.
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != QStringLiteral(".") && name != QStringLiteral(".."))
            names << name;
    }
    ::closedir(dir);
    // The list is complete and the folder closed before a caller renames or deletes entries, so
    // those changes cannot disturb the reading. Sorting gives every pass the same order.
    names.sort();
    return names;
}

// Link is a kind of its own, so that callers neither enter a linked folder nor take a linked file
// for a real one.
enum class Kind { None, File, Folder, Link, Other };

Kind KindOf(const QString& path)
{
    struct stat st {};
    // Any lstat failure counts as None, a denied access as well as a missing entry.
    if (::lstat(Native(path).constData(), &st) != 0)
        return Kind::None;
    if (S_ISLNK(st.st_mode))
        return Kind::Link;
    if (S_ISDIR(st.st_mode))
        return Kind::Folder;
    return S_ISREG(st.st_mode) ? Kind::File : Kind::Other;
}

// Makes one level only; the parent must exist. A real folder that is already there is a success,
// while a file or a link of that name, even a link to a folder, is a failure.
bool MakeFolder(const QString& path, QString& failure)
{
    if (::mkdir(Native(path).constData(), 0755) == 0 || (errno == EEXIST && KindOf(path) == Kind::Folder))
        return true;
    failure = QStringLiteral("%1: %2").arg(path, ErrnoText());
    return false;
}

// The folder road, one export.
class CMediumRun {
public:
    explicit CMediumRun(const ExportMediumInputs& in) : m_in(in) {}
    ExportMediumResult Run();

private:
    bool CopyFile(const QString& source, const QString& target, const QString& study);
    // A study file the conversion reads and writes anew: linked to its source, so that it is read once from there
    // and written once into the copy (copied where a link cannot be made).
    bool LinkFile(const QString& source, const QString& target, const QString& study);
    // The linked files the conversion left as they were become copies of their own.
    bool CopyLinkedFiles();
    bool CopyTree(const QString& source, const QString& target, const QString& study,
                  const QStringList& linked = {});
    // The import record of the study being copied, without this computer's folder it was imported from.
    bool CopyImportRecord(const QString& study);
    bool CopyStudy(const MediumPlace& place, const QString& study);
    // Returns false so that a caller can record the failure and leave in one statement. A later
    // call overwrites the earlier status and text.
    bool Fail(ExportMediumStatus status, const QString& failure)
    {
        m_result.status = status;
        m_result.failure = failure;
        return false;
    }
    bool Build();
    // `file` (in the staging folder) could not be written for lack of space, and `failed` files in all.
    void DiskFull(const QString& file, qsizetype failed)
    {
        m_result.destinationFull = true;
        // Swaps the staging root for the destination, so the user sees the path the file would
        // have had: with the root "/d/s/medium", "/d/s/medium/A/x.dcm" is reported as
        // "/d/A/x.dcm".
        m_result.fullFile = WithoutTrailingSeparator(m_in.destination) + file.mid(m_root.size());
        m_result.failedFiles = failed;
    }

    // Held by reference: the inputs must outlive the run.
    const ExportMediumInputs& m_in;
    ExportMediumResult m_result;
    QString m_root;   // the medium root inside the staging folder
    QString m_source;   // the study folder being copied, and its copy
    QString m_copy;
    std::vector<std::pair<QString, QString>> m_links;   // source -> linked file of the study being converted
};

bool CMediumRun::CopyFile(const QString& source, const QString& target, const QString& study)
{
    // Cancelling is noticed between files; a copy that has begun is finished first.
    if (Cancelled(m_in))
        return Fail(ExportMediumStatus::Cancelled, QString());
    if (m_in.status)
        m_in.status(study, target.mid(m_root.size() + 1));
    QString reason;
    // Cleared so that a disk-full number left by an earlier call is not taken for this copy's when
    // the copy fails without setting errno.
    errno = 0;
    if (!CopyNewFile(source, target, reason)) {
        // errno is examined before the logging, which may change it.
        if (IsDiskFullError(errno))
            DiskFull(target, 1);
        LogError(u"Export medium : %s not copied: %s", source, reason);
        return Fail(ExportMediumStatus::CopyFailed, QStringLiteral("%1: %2").arg(source, reason));
    }
    return true;
}

bool CMediumRun::LinkFile(const QString& source, const QString& target, const QString& study)
{
    if (Cancelled(m_in))
        return Fail(ExportMediumStatus::Cancelled, QString());
    // A link does not pass through CopyNewFile, so the hook is asked here to let a linked file
    // fail as well.
    if (g_pfnImportCopyHook && g_pfnImportCopyHook(source))
        return Fail(ExportMediumStatus::CopyFailed, QStringLiteral("%1: the copy failed").arg(source));
    // Hard links fail across file systems and where the file system has none. The plain copy then
    // stands in and is not entered in m_links, since it is already independent of the study.
    if (::link(Native(source).constData(), Native(target).constData()) != 0)
        return CopyFile(source, target, study);
    if (m_in.status)
        m_in.status(study, target.mid(m_root.size() + 1));
    // From here on the target is the study's own file under a second name. It may be replaced by a
    // rename but never written through, or the study itself would change.
    m_links.emplace_back(source, target);
    return true;
}

// Two names are one file when device and inode agree. A missing name gives false, which is how a
// target that the conversion merged away is passed over.
bool SameFile(const QString& a, const QString& b)
{
    struct stat first {}, second {};
    return ::lstat(Native(a).constData(), &first) == 0 && ::lstat(Native(b).constData(), &second) == 0
           && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool CMediumRun::CopyLinkedFiles()
{
    for (const auto& [source, target] : m_links) {
        if (!SameFile(source, target))
            continue;   // written anew or merged away
        // The copy is made under a name of its own and renamed over the link. The rename replaces
        // only the directory entry, so the study's file keeps its data, and a failed copy leaves
        // no half-written target.
        const QString part = target + QStringLiteral(".part");
        ::unlink(Native(part).constData());
        QString reason;
        errno = 0;
        if (!CopyNewFile(source, part, reason)
            || std::rename(Native(part).constData(), Native(target).constData()) != 0) {
            if (IsDiskFullError(errno))
                DiskFull(target, 1);
            ::unlink(Native(part).constData());
            if (reason.isEmpty())
                reason = ErrnoText();
            LogError(u"Export medium : %s not copied: %s", source, reason);
            return Fail(ExportMediumStatus::CopyFailed, QStringLiteral("%1: %2").arg(source, reason));
        }
    }
    m_links.clear();
    return true;
}

// The folder's files and sub-folders; symbolic links are left out. The files named in `linked` are linked.
bool CMediumRun::CopyTree(const QString& source, const QString& target, const QString& study,
                          const QStringList& linked)
{
    // Looked up once per entry: a study holds hundreds of files.
    const QSet<QString> toLink(linked.begin(), linked.end());
    // Built from the study's top folder, not from the folder at hand, so during the recursion only
    // the record at the top matches; a file of the same name deeper down is copied unchanged.
    const QString importRecord = ImportRecordPath(m_source);
    for (const QString& name : EntryNames(source)) {
        const QString from = source + u'/' + name;
        const QString to = target + u'/' + name;
        // The lock of a session that has the study open: it names that session's computer, no medium's.
        if (name.compare(QLatin1String(vx::workup::kWorkupLockFileName), Qt::CaseInsensitive) == 0)
            continue;
        switch (KindOf(from)) {
        case Kind::File:
            // Tested ahead of the linking, so the record is rewritten rather than linked even if
            // its name were in the list.
            if (from == importRecord) {
                if (!CopyImportRecord(study))
                    return false;
                break;
            }
            if (!(toLink.contains(name) ? LinkFile(from, to, study) : CopyFile(from, to, study)))
                return false;
            break;
        case Kind::Folder: {
            QString failure;
            if (!MakeFolder(to, failure))
                return Fail(ExportMediumStatus::CopyFailed, failure);
            // The list of linked names is not handed down: it holds for the study's top folder,
            // and files in sub-folders are copied even when they bear a listed name.
            if (!CopyTree(from, to, study))
                return false;
            break;
        }
        // Links, devices and entries that vanished since the listing are skipped without failing
        // the export.
        default: break;
        }
    }
    return true;
}

bool CMediumRun::CopyImportRecord(const QString& study)
{
    if (Cancelled(m_in))
        return Fail(ExportMediumStatus::Cancelled, QString());
    ImportRecord record;
    // An unreadable record costs the medium only that record; the study's export goes on.
    if (!ReadImportRecord(m_source, record)) {
        LogInfo(u"Export medium : the import record of %s cannot be read; it is left off the medium", m_source);
        return true;
    }
    if (m_in.status)
        m_in.status(study, ImportRecordPath(m_copy).mid(m_root.size() + 1));
    record.sourceFolder.clear();
    if (!WriteImportRecord(m_copy, record)) {
        const QString path = ImportRecordPath(m_copy);
        if (IsDiskFullError(errno))
            DiskFull(path, 1);
        LogError(u"Export medium : %s not written", path);
        return Fail(ExportMediumStatus::CopyFailed, QStringLiteral("%1: not written").arg(path));
    }
    return true;
}

bool CMediumRun::CopyStudy(const MediumPlace& place, const QString& study)
{
    QString folder = m_root;
    QString failure;
    // The levels are made one by one, and those made for an earlier study are accepted: "A/B/C"
    // followed by "A/B/D" adds only the last folder.
    for (const QString& part : place.relative.split(u'/')) {
        folder += u'/' + part;
        if (!MakeFolder(folder, failure))
            return Fail(ExportMediumStatus::CopyFailed, failure);
    }
    // A single-file study leaves here, so it is never linked or converted.
    if (place.singleFile)
        return CopyFile(place.source, folder + u'/' + QFileInfo(place.source).fileName(), study);
    // The conversion writes the study's files anew (re-coded, stamped, in the standard form): they are linked, not
    // copied, and each is read once from the study and written once into the copy.
    m_links.clear();
    // Both must be set before CopyTree, which finds the import record through m_source and has it
    // rewritten into m_copy.
    m_source = place.source;
    m_copy = folder;
    // Without a conversion nothing would replace the links, so the list stays empty and every file
    // is copied.
    const QStringList linked = m_in.convert ? ExportConversionFileNames(place.source) : QStringList();
    if (!CopyTree(place.source, folder, study, linked))
        return false;
    if (m_in.convert) {
        if (m_in.status)
            m_in.status(study, place.relative);
        ExportConversionResult converted = m_in.convert(folder);
        // Links left behind by a failed conversion go with the staging folder; removing a link
        // takes away one name and leaves the study's file.
        if (!converted.Succeeded()) {
            m_result.status = ExportMediumStatus::ConversionFailed;
            m_result.failure = converted.failures.join(u'\n');
            m_result.failedStudy = study;
            // Reads the conversion's result and so has to come before the move below.
            if (converted.destinationFull)
                DiskFull(converted.fullFile, converted.failures.size());
            m_result.conversion = std::move(converted);
            return false;
        }
        // Only after the conversion can one tell which targets still share their data with the
        // study.
        return CopyLinkedFiles();
    }
    return true;
}

bool CMediumRun::Build()
{
    // The program, then the start file and the language files.
    const QString program = MediumProgramSource(m_in.programPath);
    // A missing program is reported but does not stop the export: the start file is left out with
    // it, while the language files and the studies are still copied.
    m_result.programMissing = KindOf(program) != Kind::File;
    if (m_result.programMissing) {
        LogInfo(u"Export medium : the program %s is missing; the medium gets neither program nor start file", program);
    } else {
        if (!CopyFile(program, m_root + u'/' + kMediumProgramName, QString()))
            return false;
        ::chmod(Native(m_root + u'/' + kMediumProgramName).constData(), 0755);
        // With the program present the start file is required, so an empty path is a failure here.
        if (m_in.startFilePath.isEmpty())
            return Fail(ExportMediumStatus::CopyFailed, QStringLiteral("%1: not written").arg(kMediumStartFileName));
        if (!CopyFile(m_in.startFilePath, m_root + u'/' + kMediumStartFileName, QString()))
            return false;
        ::chmod(Native(m_root + u'/' + kMediumStartFileName).constData(), 0755);
    }
    for (const QString& file : MediumLanguageFiles(QFileInfo(program).absolutePath())) {
        if (!CopyFile(file, m_root + u'/' + QFileInfo(file).fileName(), QString()))
            return false;
    }
    // One table for the whole run: studies under the same top folder share a medium folder, and
    // different tops never do.
    CMediumTopNames names;
    for (const QString& study : m_in.studies) {
        const MediumPlace place = MediumPlaceOf(study, names);
        if (!place.failure.isEmpty())
            return Fail(ExportMediumStatus::CopyFailed, place.failure);
        if (!CopyStudy(place, study))
            return false;
        // Several studies can lie under one top, which is listed once.
        if (!m_result.tops.contains(place.top, Qt::CaseInsensitive))
            m_result.tops << place.top;
    }
    return true;
}

// Moves the entries below `from` into `to`: what `to` lacks is moved whole, folders on both sides are merged, and
// an entry of the same name is set aside into `aside` first. Every step is recorded so that it can be undone.
struct PublishStep {
    QString from;       // empty: the entry was only set aside
    QString to;
    QString setAside;   // where the replaced entry went; empty when none
};

// The real folder (or file) at `relative` below `root`: every part a folder of its own, none a link. Empty when
// there is none.
QString RealEntryBelow(const QString& root, const QString& relative, Kind wanted)
{
    const QStringList parts = relative.split(u'/', Qt::SkipEmptyParts);
    QString path = root;
    for (int i = 0; i < parts.size(); ++i) {
        // A dot part could lead out of the root or hide a level from the check below, so such a
        // path counts as not there.
        if (parts[i] == QStringLiteral("..") || parts[i] == QStringLiteral("."))
            return QString();
        path += u'/' + parts[i];
        // The parts before the last must be real folders and only the last is of the wanted kind:
        // for "A/B/x.dcm" with File, A and B must be folders and x.dcm a regular file.
        if (KindOf(path) != (i + 1 == parts.size() ? wanted : Kind::Folder))
            return QString();
    }
    // An empty relative path gives nothing rather than the root, which would otherwise be set
    // aside as a whole.
    return parts.isEmpty() ? QString() : path;
}

// The studies' earlier folders in the destination go aside, whole, before the new ones move in.
bool SetAsideEarlier(const QStringList& studies, const QString& destination, const QString& aside,
                     std::vector<PublishStep>& steps, QString& failure)
{
    // A fresh table fed the same studies in the same order assigns the names that Build used, so
    // the folders found are those about to be replaced.
    CMediumTopNames names;
    for (const QString& study : studies) {
        const MediumPlace place = MediumPlaceOf(study, names);
        if (!place.failure.isEmpty() || place.singleFile)
            continue;   // a single file is replaced by its name
        // A study listed twice finds nothing the second time, as its folder has already gone
        // aside.
        const QString earlier = RealEntryBelow(destination, place.relative, Kind::Folder);
        if (earlier.isEmpty())
            continue;
        // The number of recorded steps serves as the name in the aside folder. It is unique there
        // because a successful set-aside adds a step before the next name is formed, and MoveInto
        // continues the same count.
        PublishStep step{QString(), earlier, aside + u'/' + QString::number(steps.size())};
        if (std::rename(Native(earlier).constData(), Native(step.setAside).constData()) != 0) {
            failure = QStringLiteral("%1: %2").arg(earlier, ErrnoText());
            return false;
        }
        steps.push_back(step);
    }
    return true;
}

bool MoveInto(const QString& from, const QString& to, const QString& aside, std::vector<PublishStep>& steps,
              QString& failure)
{
    for (const QString& name : EntryNames(from)) {
        const QString source = from + u'/' + name;
        const QString target = to + u'/' + name;
        const Kind old = KindOf(target);
        // Only two real folders are merged. The emptied staging folder stays behind and is removed
        // with the rest of the stage; a link in the destination is replaced, not entered.
        if (old == Kind::Folder && KindOf(source) == Kind::Folder) {
            if (!MoveInto(source, target, aside, steps, failure))
                return false;
            continue;
        }
        PublishStep step{source, target, QString()};
        // The old entry is moved away instead of being overwritten by the rename, because an
        // overwritten file could not be brought back by UndoMoves.
        if (old != Kind::None) {
            step.setAside = aside + u'/' + QString::number(steps.size());
            if (std::rename(Native(target).constData(), Native(step.setAside).constData()) != 0) {
                failure = QStringLiteral("%1: %2").arg(target, ErrnoText());
                return false;
            }
        }
        if (std::rename(Native(source).constData(), Native(target).constData()) != 0) {
            failure = QStringLiteral("%1: %2").arg(target, ErrnoText());
            // This step is not recorded yet, so UndoMoves would not know of it: its own set-aside
            // is reversed here. The failure text is taken first, while errno still belongs to the
            // failed move.
            if (!step.setAside.isEmpty())
                std::rename(Native(step.setAside).constData(), Native(target).constData());
            return false;
        }
        steps.push_back(step);
    }
    return true;
}

void UndoMoves(const std::vector<PublishStep>& steps)
{
    // Backwards, because steps can share a path: if step 0 set the old "A/B/C" aside and step 5
    // moved the new one in, the new folder must leave before the old one can return.
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        if (!it->from.isEmpty())
            std::rename(Native(it->to).constData(), Native(it->from).constData());
        if (!it->setAside.isEmpty())
            std::rename(Native(it->setAside).constData(), Native(it->to).constData());
    }
}

ExportMediumResult CMediumRun::Run()
{
    if (m_in.studies.isEmpty()) {
        m_result.status = ExportMediumStatus::NothingSelected;
        return m_result;
    }
    // The program's and the language files' folder is derived from this path, so a relative one
    // would depend on the working directory.
    if (!QFileInfo(m_in.programPath).isAbsolute()) {
        m_result.status = ExportMediumStatus::ProgramPathBad;
        return m_result;
    }
    const QString destination = WithoutTrailingSeparator(m_in.destination);
    const QString base = destination + u'/' + kDicomExportStagingFolder;
    // Below the destination no staging folder is entered or removed through a link.
    RemoveStaleStagingFolders(base, destination);
    m_result.staging = MakeStagingFolderIn(base, destination);
    QString failure;
    if (m_result.staging.isEmpty()) {
        vx::RemoveEmptyFolder(base, destination);
        Fail(ExportMediumStatus::CopyFailed, QStringLiteral("%1: no staging folder can be made there").arg(destination));
        return m_result;
    }
    // "medium" holds the tree to publish and "replaced" what gives way to it. Both lie below the
    // destination, so that publishing can work by renames instead of copies.
    m_root = m_result.staging + QStringLiteral("/medium");
    const QString aside = m_result.staging + QStringLiteral("/replaced");
    if (MakeFolder(m_root, failure) && MakeFolder(aside, failure)) {
        // The last look at the cancel flag: once publishing starts it either completes or is
        // undone because of an error.
        if (Build() && !Cancelled(m_in)) {
            std::vector<PublishStep> steps;
            // Setting aside comes first, so that files only the earlier export had do not survive.
            // Without it the new tree is merged into the old folders and replaces entries of the
            // same name only.
            if ((m_in.replaceEarlier && !SetAsideEarlier(m_in.studies, destination, aside, steps, failure))
                || !MoveInto(m_root, destination, aside, steps, failure)) {
                LogError(u"Export medium : %s", failure);
                UndoMoves(steps);
                Fail(ExportMediumStatus::CopyFailed, failure);
            }
        } else if (m_result.status == ExportMediumStatus::Done) {
            m_result.status = ExportMediumStatus::Cancelled;
        }
    } else {
        Fail(ExportMediumStatus::CopyFailed, failure);
    }
    // After a publication this discards the replaced entries; after a failure or a cancel it
    // discards the unpublished medium. The guard must list the staging folder as created, or the
    // deletion is refused.
    DeleteFolderTree(m_result.staging, DeleteFolderGuard{QString(), QString(), {m_result.staging}});
    vx::RemoveEmptyFolder(base, destination);   // only when empty
    return m_result;
}

bool IsBelowOrSame(const QString& inner, const QString& outer)
{
    if (outer.isEmpty())
        return false;
    // The slash keeps siblings apart: "/data/ab" is not below "/data/a". An outer path of "/"
    // already ends in one and is used unchanged.
    return inner == outer || inner.startsWith(outer.endsWith(u'/') ? outer : outer + u'/');
}

// The resolved path of a folder (its links followed); the cleaned path when it is not there.
QString Resolved(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

// Empties the folder but leaves the folder itself to the caller. A link to a folder is unlinked,
// so what it points to is untouched.
bool RemoveBelow(const QString& folder)
{
    bool ok = true;
    for (const QString& name : EntryNames(folder)) {
        const QString path = folder + u'/' + name;
        if (KindOf(path) == Kind::Folder) {
            // The removal stands before "&& ok" so that it runs even after an earlier failure; as
            // much as possible is deleted and the result still tells of the failure.
            ok = RemoveBelow(path) && ok;
            ok = ::rmdir(Native(path).constData()) == 0 && ok;
        } else {
            ok = ::unlink(Native(path).constData()) == 0 && ok;
        }
    }
    return ok;
}

} // namespace

// --- Capacity gauge --------------------------------------------------------------------------------------------------

MediumGauge ComputeMediumGauge(double megabytes, std::int64_t freeKB)
{
    MediumGauge g;
    // A selection that is not empty is charged 10 MB on top of its size; zero or less counts as
    // nothing to write.
    g.mbToWrite = megabytes > 0.0 ? megabytes + 10.0 : std::max(megabytes, 0.0);
    // Whole megabytes, rounded down: 2047 KB count as 1 MB, and a negative figure as none.
    g.availableMB = std::max<std::int64_t>(freeKB, 0) / 1024;
    g.valueText = QString::asprintf("(%4.2f / %lld) ", g.mbToWrite, static_cast<long long>(g.availableMB));
    // Compares the exact amount: 690.5 MB selected give 700.5 to write, which is red against 700
    // available.
    g.red = static_cast<double>(g.availableMB) < g.mbToWrite;
    g.rangeMax = ClampToInt(static_cast<double>(g.availableMB));
    g.position = ClampToInt(g.mbToWrite);
    const auto whole = static_cast<std::int64_t>(g.mbToWrite);
    // Compares whole megabytes, so the same 700.5 against 700 leaves this enabled. No space or
    // nothing to write disables it.
    g.createCDEnabled = !(whole > g.availableMB || g.availableMB == 0 || g.mbToWrite == 0.0);
    // Depends on the selection alone, not on the free space given here.
    g.outputToFolderEnabled = megabytes > 0.0;
    return g;
}

// --- Layout ----------------------------------------------------------------------------------------------------------

bool IsPlainMediumName(const QString& top)
{
    // Only ASCII letters and digits, dot, hyphen, underscore and space pass; accented letters do
    // not. An empty name passes, as nothing in it is refused.
    return std::all_of(top.begin(), top.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'.'
               || u == u'-' || u == u'_' || u == u' ';
    });
}

int MediumNameSum(const QString& top)
{
    // Adds up the UTF-16 units, so the order of the characters does not count: "ÄB" and "BÄ" both
    // give 196 + 66 = 262. Assign tells such names apart.
    int sum = 0;
    for (QChar c : top)
        sum += c.unicode();
    return sum;
}

QString CMediumTopNames::Assign(const QString& top)
{
    // A top seen before keeps its name, which brings all its studies into one medium folder.
    if (auto it = m_byTop.find(top); it != m_byTop.end())
        return it->second;
    const QString base = IsPlainMediumName(top) ? top : QString::number(MediumNameSum(top));
    QString name = base;
    // Names are compared in lower case because a medium may be read where case does not count:
    // "ABC" followed by "abc" gives "ABC" and "abc_2". Two tops with the sum 262 become "262" and
    // "262_2".
    for (int n = 2; m_byMediumName.count(name.toLower()) != 0; ++n)
        name = QStringLiteral("%1_%2").arg(base).arg(n);
    m_byMediumName[name.toLower()] = top;
    m_byTop[top] = name;
    return name;
}

MediumPlace MediumPlaceOf(const QString& studyPath, CMediumTopNames& names)
{
    MediumPlace place;
    const QString listed = QDir::cleanPath(QDir::fromNativeSeparators(studyPath));
    const QFileInfo info(listed);
    // A raw panoramic study is its file; another ".dcm" study is the folder that holds it.
    const bool rawPan = info.completeBaseName().startsWith(QStringLiteral("RAWPAN_"));
    // For "/img/P/S/T/x.dcm" the source becomes the folder "/img/P/S/T", and everything in it
    // belongs to the study.
    const bool dcm = !rawPan && info.suffix().toLower() == QStringLiteral("dcm");
    place.source = dcm ? info.absolutePath() : listed;
    const Kind kind = KindOf(place.source);
    // Links are not followed here, so a study path that is itself a link counts as not there.
    if (kind != Kind::File && kind != Kind::Folder) {
        place.failure = QStringLiteral("%1: the study is not there").arg(studyPath);
        return place;
    }
    place.singleFile = kind == Kind::File;
    // The last three parts of the path: top, part 2 and the study's own name.
    QStringList parts = place.source.split(u'/', Qt::SkipEmptyParts);
    if (parts.size() > 3)
        parts = parts.mid(parts.size() - 3);
    // The raw file's own name is no folder level: "/img/P/S/RAWPAN_1.dcm" leaves P and S, and the
    // file is later copied into "P/S" under its own name.
    if (rawPan && !parts.isEmpty())
        parts.removeLast();
    // A folder goes into the third level, a file into the second.
    const int needed = place.singleFile ? 2 : 3;
    if (parts.size() < needed) {
        place.failure = QStringLiteral("%1: the path has too few folders for the medium's tree").arg(studyPath);
        return place;
    }
    // For another single file, such as "/img/P/S/x.ext", this drops the file name and leaves
    // "P/S".
    parts = parts.mid(0, needed);
    // Only the top level is renamed. The name is assigned after the failure checks, so a study
    // that cannot be placed uses up no name and does not shift those of later studies.
    place.top = names.Assign(parts[0]);
    parts[0] = place.top;
    place.relative = parts.join(u'/');
    return place;
}

QString MediumProgramSource(const QString& programPath)
{
    const QFileInfo info(programPath);
    QString name = info.fileName();
    // Just one capital Q at the end is dropped: "AppQ" leads to "App" in the same folder, and a
    // name without it is used as it is.
    if (name.endsWith(u'Q'))
        name.chop(1);
    return info.absolutePath() + u'/' + name;
}

QStringList MediumLanguageFiles(const QString& programFolder)
{
    QStringList files;
    const QString prefix = kMediumProgramName;
    for (const QString& name : EntryNames(programFolder)) {
        if (!name.startsWith(prefix) || !name.endsWith(QStringLiteral(".lang")))
            continue;
        // Only the part after the program's name is searched, in either case, so a q within the
        // program's name itself would not exclude its files.
        if (name.mid(prefix.size()).contains(u'q', Qt::CaseInsensitive))
            continue;
        if (KindOf(programFolder + u'/' + name) == Kind::File)
            files << programFolder + u'/' + name;
    }
    return files;
}

// --- Folder road -----------------------------------------------------------------------------------------------------

ExportMediumResult ExportMediumToFolder(const ExportMediumInputs& inputs)
{
    return CMediumRun(inputs).Run();
}

QStringList EarlierExports(const QStringList& studies, const QString& destination, ExportLayout layout)
{
    QStringList earlier;
    const QString root = WithoutTrailingSeparator(destination);
    if (layout == ExportLayout::Files) {
        for (const QString& study : studies) {
            ExportStudyIdentity identity;
            // A study whose identity cannot be read contributes no names and does not stop the
            // search.
            if (!ReadExportStudyIdentity(study, identity))
                continue;
            for (const QString& name : ExportFilesOfStudy(root, identity))
                if (!earlier.contains(name))
                    earlier << name;
        }
        earlier.sort();
        return earlier;
    }
    // Names are assigned in the same way and order as in the export, so the paths asked about are
    // those it would write to.
    CMediumTopNames names;
    for (const QString& study : studies) {
        const MediumPlace place = MediumPlaceOf(study, names);
        if (!place.failure.isEmpty())
            continue;
        // The place of a single file names only its folder, so the file's name is added to find
        // the file itself.
        const QString relative =
            place.singleFile ? place.relative + u'/' + QFileInfo(place.source).fileName() : place.relative;
        // The same check as before setting aside: an entry reached through a link in the
        // destination is not reported.
        if (!RealEntryBelow(root, relative, place.singleFile ? Kind::File : Kind::Folder).isEmpty())
            earlier << relative;
    }
    return earlier;
}

QString ExportEntriesText(const QStringList& entries)
{
    constexpr qsizetype kShownWhole = 8;
    QStringList shown;
    for (const QString& entry : entries)
        shown << QDir::toNativeSeparators(entry);
    // Up to eight entries are shown in full. Twelve become six lines: the first three, "...", the
    // last one and "(12 in all)".
    if (shown.size() > kShownWhole)
        shown = shown.mid(0, 3) + QStringList{QStringLiteral("..."), shown.last(),
                                              QStringLiteral("(%1 in all)").arg(entries.size())};
    return shown.join(u'\n');
}

QString EarlierExportsQuestion(const QString& destination, const QStringList& entries)
{
    return vx::Format(vx::res::LoadString(IDS_MEDIUM_REPLACE_EARLIER), QDir::toNativeSeparators(destination),
                      ExportEntriesText(entries));
}

// --- Deleting a tree -------------------------------------------------------------------------------------------------

bool DeleteFolderTree(const QString& folder, const DeleteFolderGuard& guard)
{
    // A relative path would mean a different folder with each working directory, so it is refused
    // before anything is looked up.
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) {
        LogError(u"DeleteFolderTree : refused the path \"%s\"", folder);
        return false;
    }
    const QString path = QDir::cleanPath(folder);
    // Only a folder the caller names as created may go. Both sides are cleaned, so a trailing
    // slash or a "." does not prevent the match.
    const bool listed = std::any_of(guard.created.begin(), guard.created.end(),
                                    [&](const QString& made) { return QDir::cleanPath(made) == path; });
    bool refused = path == QStringLiteral("/") || !listed || KindOf(path) != Kind::Folder;
    // Neither a protected folder nor one that holds it.
    for (const QString& kept : {vx::Places::HomeFolder(), guard.imageRoot, guard.programFolder}) {
        // Links are resolved on both sides, so another spelling cannot hide that a kept folder
        // lies inside. With "/a/b" kept, "/a" and "/a/b" are refused; "/a/b/c" is not refused by
        // this test.
        if (!kept.isEmpty() && IsBelowOrSame(Resolved(kept), Resolved(path)))
            refused = true;
    }
    if (refused) {
        LogError(u"DeleteFolderTree : refused %s", path);
        return false;
    }
    const bool removed = RemoveBelow(path);
    // The folder itself is tried even when something inside could not be removed; the result is
    // true only if both succeeded.
    return ::rmdir(Native(path).constData()) == 0 && removed;
}
