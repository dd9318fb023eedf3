#include "database/store/RescanWorker.h"

#include "database/store/RefusedFolders.h"

#include "core/BinaryFields.h"
#include "core/KORLog.h"
#include "core/StudyStateItem.h"
#include "core/TextConvert.h"
#include "database/store/StateMessages.h"
#include "database/store/StudyListSnapshot.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/RegularFile.h"
#include "platform/SharedFolders.h"
#include "volume/StatusFileHeader.h"
#include "volume/WorkerThreadDicomRead.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

#include <sys/stat.h>

namespace {

constexpr int kTitleChars = 60;
static_assert(sizeof(kQuickRawDirTitle) - 1 == kTitleChars);
// A text of the cache longer than this is damage (the fields are short DICOM values and one path).
constexpr std::int32_t kMaxCacheText = 4096;
// A cache larger than this is not read (a folder holds at most a few dozen raw files).
constexpr qint64 kMaxCacheBytes = 64 * 1024 * 1024;
constexpr int kManyRawFiles = 50;
constexpr DWORD kPaceStepMs = 125;
const QString kWritingMarker = QStringLiteral("_WRITING");
const QString kRawPrefix = QStringLiteral("RAW_");

// The leading decimal number of a text (0 when it has none), at most 9 digits.
std::int64_t LeadingNumber(QStringView text)
{
    std::int64_t n = 0;
    for (int i = 0; i < text.size() && i < 9; ++i) {
        const QChar c = text[i];
        if (c < u'0' || c > u'9')
            break;
        n = n * 10 + (c.unicode() - u'0');
    }
    return n;
}

void WriteCacheText(vx::BinaryWriter& out, const QString& text)
{
    const QByteArray bytes = ConvertWideToUtf8Cut(text, kMaxCacheText);
    out.WriteInt32(static_cast<std::int32_t>(bytes.size()));
    out.WriteBytes(bytes);
}

QString NumberText(double value) { return vx::Format(u"%f", value); }

double ParseNumber(const QString& text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok ? v : 0.0;
}

// The study's folder or file is known to be missing (and not merely unreachable).
bool ConfirmedAbsent(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0)
        return false;
    return errno == ENOENT || errno == ENOTDIR;
}

} // namespace

std::int32_t RescanSecondsLeft(std::int64_t elapsedMs, std::int64_t total, std::int64_t processed)
{
    if (processed <= 0 || total <= processed)
        return 0;
    const std::int64_t seconds = elapsedMs * (total - processed) / (1000 * processed);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(seconds, 0, INT_MAX));
}

// --- "QuickRawdir5.bin" ----------------------------------------------------------------------------------------

QByteArray EncodeQuickRawDir(const std::vector<CRawDataInfo>& records, int fileCount, const QString& imageRoot)
{
    vx::BinaryWriter out;
    out.WriteBytes(StatusFileHeader::Make(kQuickRawDirTitle));
    const std::int32_t count = static_cast<std::size_t>(fileCount) == records.size() ? fileCount : 0;
    out.WriteInt32(count);
    if (count == 0)
        return out.Take();
    for (const CRawDataInfo& r : records) {
        for (const QString* text : {&r.m_csCharacterSet, &r.m_csPatientName, &r.m_csPatientId, &r.m_csStudyTime,
                                    &r.m_csStudyDate, &r.m_csBirthDate, &r.m_csSex, &r.m_csModality,
                                    &r.m_csEthnicGroup})
            WriteCacheText(out, *text);
        for (double value : {r.m_dFieldOfView, r.m_dKvp, r.m_dTubeCurrent})
            WriteCacheText(out, NumberText(value));
        WriteCacheText(out, r.m_csExposureTime);
        WriteCacheText(out, r.m_csScanOptions);
        out.WriteDouble(r.m_dPixelSpacing);
        out.WriteInt32(r.m_nDataType);
        QString relative;
        if (!MakeSnapshotRelativeFolder(imageRoot, r.m_szFilePath, relative))
            relative = u'\\' + QFileInfo(r.m_szFilePath).fileName();
        WriteCacheText(out, relative);
    }
    return out.Take();
}

QuickRawDirResult DecodeQuickRawDir(QByteArrayView bytes, int fileCount, const QString& imageRoot,
                                    const QString& rawFolder, std::vector<CRawDataInfo>& records)
{
    if (bytes.size() < StatusFileHeader::kSize ||
        !StatusFileHeader::Matches(bytes.first(StatusFileHeader::kSize), kQuickRawDirTitle, kTitleChars))
        return QuickRawDirResult::NoTitle;
    vx::BinaryReader in(bytes);
    in.Seek(StatusFileHeader::kSize);
    std::int32_t count = 0;
    if (!in.ReadInt32(count))
        return QuickRawDirResult::Damaged;
    if (count != fileCount)
        return QuickRawDirResult::CountDiffers;
    std::vector<CRawDataInfo> read;
    read.reserve(static_cast<std::size_t>(std::clamp(count, 0, 1000)));
    for (std::int32_t i = 0; i < count; ++i) {
        CRawDataInfo r;
        for (QString* text : {&r.m_csCharacterSet, &r.m_csPatientName, &r.m_csPatientId, &r.m_csStudyTime,
                              &r.m_csStudyDate, &r.m_csBirthDate, &r.m_csSex, &r.m_csModality, &r.m_csEthnicGroup})
            in.ReadCountedText(*text, kMaxCacheText);
        for (double* value : {&r.m_dFieldOfView, &r.m_dKvp, &r.m_dTubeCurrent}) {
            QString text;
            in.ReadCountedText(text, kMaxCacheText);
            *value = ParseNumber(text);
        }
        in.ReadCountedText(r.m_csExposureTime, kMaxCacheText);
        in.ReadCountedText(r.m_csScanOptions, kMaxCacheText);
        in.ReadDouble(r.m_dPixelSpacing);
        in.ReadInt32(r.m_nDataType);
        QString relative;
        in.ReadCountedText(relative, kMaxCacheText);
        if (!in.Ok())
            return QuickRawDirResult::Damaged;
        // The path comes from the shared folder: it must name a file directly in this raw folder.
        QString path;
        if (!relative.startsWith(u'\\') || !ResolveSnapshotFolder(imageRoot, relative, path) ||
            QFileInfo(path).path() != rawFolder)
            return QuickRawDirResult::Damaged;
        r.m_szFilePath = path;
        read.push_back(std::move(r));
    }
    records.insert(records.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
    return QuickRawDirResult::Ok;
}

// --- The worker --------------------------------------------------------------------------------------------------

CWorkerThreadGetPatList::CWorkerThreadGetPatList() = default;

CWorkerThreadGetPatList::CWorkerThreadGetPatList(AFX_THREADPROC pfnThreadProc) : CWorkerThread(pfnThreadProc) {}

bool CWorkerThreadGetPatList::CheckForKill()
{
    if (!IsStopRequested() && !m_bOrphaned)
        return false;
    LogInfo(u"WTGetPatList::CheckForKill() WTGetPatlist thread Killed");
    return true;
}

void CWorkerThreadGetPatList::SetCounter(std::atomic<std::int32_t> RescanProgress::*counter, std::int64_t value)
{
    if (m_pProgress)
        (m_pProgress->*counter) = static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

void CWorkerThreadGetPatList::AddFailed()
{
    if (m_pProgress)
        ++m_pProgress->nFoldersFailed;
}

void CWorkerThreadGetPatList::DBChanged()
{
    if (m_fnDBChanged)
        m_fnDBChanged();
}

QString CWorkerThreadGetPatList::RelativePath(const QString& path) const
{
    return MakeStudyStatePath(path, m_csImageRoot);
}

bool CWorkerThreadGetPatList::UnderUnlistable(const QString& path) const
{
    for (const QString& folder : m_aUnlistable)
        if (path == folder || path.startsWith(folder + u'/'))
            return true;
    return false;
}

DWORD CWorkerThreadGetPatList::ListFolder(const QString& folder, std::vector<vx::FindEntry>& entries)
{
    return vx::FindFiles(folder + QStringLiteral("/*"), entries);
}

bool CWorkerThreadGetPatList::MayWrite()
{
    if (m_bOrphaned)
        return false;
    if (StillCurrentMaster())
        return true;
    // The master that started the rescan has stepped down: a later master runs its own.
    LogWarning(u"WTGetPatList: no longer started by the current master; the rescan stops");
    m_bOrphaned = true;
    return false;
}

bool CWorkerThreadGetPatList::WriteAddItem(const QString& path)
{
    if (!MayWrite())
        return false;
    AddItem item(STUDYSTATE_SOURCE_RESCAN, RelativePath(path), m_csImageRoot);
    if (!item.Write())
        return false;
    ++m_nAddsWritten;
    return true;
}

bool CWorkerThreadGetPatList::WriteDeleteItem(const QString& path)
{
    if (!MayWrite())
        return false;
    DeleteItem item(RelativePath(path), m_csImageRoot);
    if (!item.Write())
        return false;
    ++m_nDeletesWritten;
    return true;
}

bool CWorkerThreadGetPatList::IsKnownStudy(const QString& path, KnownStudyMap& known, PatientMap& patients)
{
    const auto it = known.find(path);
    if (it == known.end())
        return false;
    patients.erase(it->second);
    known.erase(it);
    return true;
}

bool CWorkerThreadGetPatList::PaceUntil(DWORD from, DWORD until)
{
    while (GetTickCount() - from < until) {
        if (CheckForKill())
            return false;
        Sleep(kPaceStepMs);
    }
    return true;
}

void CWorkerThreadGetPatList::BuildPatListItems(const QString& path, int depth, FolderList& folders)
{
    const int next = depth + 1;
    std::vector<vx::FindEntry> entries;
    const DWORD error = ListFolder(path, entries);
    if (error != 0 && error != ERROR_FILE_NOT_FOUND) {
        // A folder that cannot be listed now (a network hiccup, a permission) is left out with everything below it.
        LogWarning(u"WTGetPatList::BuildPatListItems() cannot list %s (error %d); its studies are left as they are",
                   path, static_cast<int>(error));
        m_aUnlistable << path;
        return;
    }
    for (const vx::FindEntry& e : entries) {
        if (e.isDirectory && e.name != u"." && e.name != u".." && e.name != u"(ServerStatus)"
            && e.name != u"(Import)") {
            const QString sub = path + u'/' + e.name;
            // A link in a folder's place is never entered: what it names lies outside the root's own folders.
            struct stat st {};
            if (::lstat(QFile::encodeName(sub).constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
                LogWarning(u"WTGetPatList::BuildPatListItems() %s is a link, not a folder; not entered", sub);
                continue;
            }
            if (next == 1) {
                BuildPatListItems(sub, 1, folders);
            } else if (next == 2) {
                folders.emplace(kRawKeyBase - LeadingNumber(e.name), kRawPrefix + sub);
                BuildPatListItems(sub, 2, folders);
            } else if (next == 3) {
                if (e.name != u"Output" && !sub.contains(kWritingMarker) && !QFileInfo::exists(sub + kWritingMarker))
                    folders.emplace(-LeadingNumber(QStringView(path).right(8)), sub);
            }
        }
        if (CheckForKill())
            return;
    }
}

bool CWorkerThreadGetPatList::GetQuickRawDir(const QString& folder, const QStringList& files,
                                             std::vector<CRawDataInfo>& records)
{
    const QString cache = folder + u'/' + kQuickRawDirFileName;
    // Only a regular file is read: a pipe or a link of that name would stall the rescan or lead outside the root.
    // The folder's files are then read afresh and the cache written anew in its place.
    QByteArray bytes;
    const vx::RegularFileStatus status = vx::ReadRegularFile(cache, kMaxCacheBytes, bytes);
    if (status == vx::RegularFileStatus::NotRegular)
        LogWarning(u"WTGetPatList::GetQuickRawDir() %s is %s", cache, vx::RegularFileStatusText(status));
    if (status != vx::RegularFileStatus::Ok && status != vx::RegularFileStatus::TooLarge)
        return false;
    std::vector<CRawDataInfo> read;
    const QuickRawDirResult result =
        DecodeQuickRawDir(bytes, static_cast<int>(files.size()), m_csImageRoot, folder, read);
    if (result == QuickRawDirResult::NoTitle && bytes.size() >= StatusFileHeader::kSize)
        return false;
    if (result == QuickRawDirResult::CountDiffers)
        LogWarning(u"WTGetPatList::GetQuickRawDir() Dicom problem: GetQuickRawdir filecount changed for %s", cache);
    bool ok = result == QuickRawDirResult::Ok;
    if (ok) {
        // Every record must name one of the files listed now.
        const QSet<QString> listed(files.begin(), files.end());
        for (const CRawDataInfo& r : read)
            if (!listed.contains(r.m_szFilePath))
                ok = false;
    }
    if (!ok) {
        vx::RemoveFile(cache);
        return false;
    }
    records.insert(records.end(), read.begin(), read.end());
    return true;
}

void CWorkerThreadGetPatList::WriteQuickRawDir(const QString& folder, const QStringList& files,
                                               const std::vector<CRawDataInfo>& records)
{
    const QString cache = folder + u'/' + kQuickRawDirFileName;
    if (!SaveStatusFile(cache, EncodeQuickRawDir(records, static_cast<int>(files.size()), m_csImageRoot))) {
        LogError(u"WTGetPatList::WriteQuickRawDir() Cannot write to the file %s", cache);
        ++m_nCacheWriteFailures;
    }
}

void CWorkerThreadGetPatList::GetPatlistInfoFromRawfile(const QString& folder, std::vector<CRawDataInfo>& records,
                                                        const KnownStudyMap& known)
{
    QStringList files;
    CWorkerThreadDicomRead::ListDICOMFiles(folder, false, files);
    records.clear();
    if (files.isEmpty())
        return;
    if (std::all_of(files.begin(), files.end(), [&](const QString& f) { return known.count(f) != 0; })) {
        // Every file is a known study: nothing needs to be read.
        for (const QString& f : files) {
            CRawDataInfo r;
            r.m_szFilePath = f;
            records.push_back(r);
        }
        return;
    }
    if (files.size() > kManyRawFiles)
        LogWarning(u"WTGetPatList::GetPatlistInfoFromRawfile() Dicom problem: More than 50 Raw files in %s", folder);
    if (GetQuickRawDir(folder, files, records))
        return;
    CWorkerThreadDicomRead reader;
    reader.ShareStopSignal(this);
    reader.m_bFillAppSliceTable = false;
    for (qsizetype i = 0; i < files.size();) {
        if (CheckForKill()) {
            files.clear();
            records.clear();
            return;
        }
        if (reader.IsValidDICOMFileAndFillInfo(files[i], records)) {
            ++i;
        } else {
            files.removeAt(i);
            AddFailed();
        }
    }
    if (!files.isEmpty())
        WriteQuickRawDir(folder, files, records);
}

void CWorkerThreadGetPatList::Go()
{
    // A stop requested before the run began is not overwritten.
    if (!IsStopRequested())
        SetThreadPriority(THREAD_PRIORITY_BELOW_NORMAL);
    const DWORD start = GetTickCount();
    LogInfo(u"WTGetPatList::Go() WTGetPatlist starting");

    PatientMap patients;
    KnownStudyMap known;
    for (const CPatientListItem& p : m_aPatients)
        patients.emplace(p.m_szKey, 0);
    for (const CStudyListItem& s : m_aStudies)
        if (s.m_nState == 0 && patients.count(s.m_szPatientKey))
            known.emplace(StudyFolderKey(s.m_szFolder), s.m_szPatientKey);
    LogInfo(u"WTGetPatList::Go() Created patient/study list copies in %d ms", static_cast<int>(GetTickCount() - start));

    FolderList folders;
    const DWORD walkStart = GetTickCount();
    BuildPatListItems(m_csImageRoot, 0, folders);
    LogInfo(u"WTGetPatList::Go() BuildPatListItems found %d important folders in %d ms",
            static_cast<int>(folders.size()), static_cast<int>(GetTickCount() - walkStart));

    SetCounter(&RescanProgress::nFoldersFailed, 0);
    const DWORD loopStart = GetTickCount();
    DWORD lastUpdate = loopStart;
    DWORD lastAdd = loopStart;
    const std::int64_t total = static_cast<std::int64_t>(folders.size());
    std::int64_t processed = 0;
    for (const auto& [key, entry] : folders) {
        if (CheckForKill())
            break;
        const DWORD now = GetTickCount();
        if (m_dwRefreshMs == 0 || now - lastUpdate > m_dwRefreshMs) {
            lastUpdate = now;
            SetCounter(&RescanProgress::nFoldersDone, processed);
            SetCounter(&RescanProgress::nFoldersTotal, total);
            if (processed >= 1)
                SetCounter(&RescanProgress::nSecondsLeft, RescanSecondsLeft(now - loopStart, total, processed));
            DBChanged();
            LogInfo(u"WTGetPatList::Go() in-process progress update: %d%% completed = %d processed of %d total",
                    static_cast<int>(total ? processed * 100 / total : 0), static_cast<int>(processed),
                    static_cast<int>(total));
        }
        if (!entry.startsWith(kRawPrefix)) {
            ++m_nImageFolders;
            if (!IsKnownStudy(entry, known, patients)) {
                CWorkerThreadDicomRead reader;
                reader.ShareStopSignal(this);
                reader.m_bFillAppSliceTable = false;
                reader.m_szStudyFolder = entry;
                CStudyInfo info;
                reader.LoadDICOMHeaders(&info, true, false);
                if (CheckForKill())
                    break;
                if (reader.m_nSliceCount <= 0) {
                    LogWarning(u"WTGetPatList::Go() Dicom problem: WTGetPatList no images in %s", entry);
                    const QString why = vx::store::RefusalReason(reader.m_csManufacturer, reader.m_bChecksumPresent);
                    vx::store::ReportRefusedFolder(entry, why);
                    AddFailed();
                } else {
                    WriteAddItem(entry);
                }
            }
        } else {
            const QString folder = entry.mid(kRawPrefix.size());
            std::vector<CRawDataInfo> records;
            GetPatlistInfoFromRawfile(folder, records, known);
            for (const CRawDataInfo& r : records) {
                if (CheckForKill())
                    break;
                if (QFileInfo::exists(r.m_szFilePath + kWritingMarker))
                    continue;
                ++m_nRawFiles;
                if (IsKnownStudy(r.m_szFilePath, known, patients))
                    continue;
                WriteAddItem(r.m_szFilePath);
                if (m_bPaceAdds) {
                    const DWORD wait = r.m_dPixelSpacing < kFineVoxelSize ? kFinePaceMs : kPaceMs;
                    if (!PaceUntil(lastAdd, wait))
                        break;
                }
                lastAdd = GetTickCount();
            }
        }
        ++processed;
    }

    // Ready studies not met on the walk: gone only when their own folder or file is confirmed missing.
    for (const auto& [path, patientKey] : known) {
        if (CheckForKill())
            break;
        patients.erase(patientKey);
        if (UnderUnlistable(path) || !ConfirmedAbsent(path)) {
            LogInfo(u"WTGetPatList::Go() %s was not met on the walk but is not known to be gone; kept", path);
            continue;
        }
        WriteDeleteItem(path);
    }
    for (const auto& [patientKey, unused] : patients) {
        if (CheckForKill())
            break;
        LogWarning(u"WTGetPatList::Go() patient %s has no studies - need to rebuild QuickDB.", patientKey);
    }

    LogInfo(u"WTGetPatList::Go() WTGetPatlist done in %d ms.  (%d raw + %d img = %d total).  Final progress update %d "
            u"total / %d processed",
            static_cast<int>(GetTickCount() - start), m_nRawFiles, m_nImageFolders, m_nRawFiles + m_nImageFolders,
            static_cast<int>(total), static_cast<int>(processed));
    if ((m_nCacheWriteFailures > 0 || !m_aUnlistable.isEmpty()) && m_fnNotify) {
        QString text = vx::Format(u"The rescan of %s could not", m_csImageRoot);
        if (m_nCacheWriteFailures > 0)
            text += vx::Format(u" write %d raw-data summary files", m_nCacheWriteFailures);
        if (m_nCacheWriteFailures > 0 && !m_aUnlistable.isEmpty())
            text += QStringLiteral(" and could not");
        if (!m_aUnlistable.isEmpty())
            text += vx::Format(u" list %d folders", static_cast<int>(m_aUnlistable.size()));
        m_fnNotify({text + QStringLiteral("; see the log."), QString()});
    }
    SetCounter(&RescanProgress::nFoldersTotal, 0);
    SetCounter(&RescanProgress::nFoldersDone, 0);
    DBChanged();
    m_bFinished = true;
}
