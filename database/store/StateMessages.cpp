#include "database/store/StateMessages.h"
#include "database/store/RefusedFolders.h"

#include "core/IBXFile.h"
#include "core/KORLog.h"
#include "core/StudyStateItem.h"
#include "database/store/RescanWorker.h"
#include "database/store/StudyGone.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/Places.h"
#include "platform/SharedFolders.h"
#include "platform/WinApp.h"
#include "volume/PacsStatusFile.h"
#include "volume/StatusFileHeader.h"
#include "volume/WorkerThreadDicomRead.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kServerStatus = QStringLiteral("(ServerStatus)");
const QString kPanFileSuffix = QStringLiteral("/PAN.dcm");
constexpr int kRenameAttempts = 11;
constexpr DWORD kRenameRetryMs = 500;
constexpr DWORD kRescanStopMs = 29000;
constexpr std::int32_t kRescanStartCount = 1000000;

// The leading decimal digits of a text, as the name fields are read; -1 when there are none.
int LeadingNumber(const QString& text)
{
    std::int64_t value = 0;
    int digits = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            break;
        value = std::min<std::int64_t>(value * 10 + (c.unicode() - u'0'), INT_MAX);
        ++digits;
    }
    return digits ? static_cast<int>(value) : -1;
}

bool IsUnder(const QString& path, const QString& root)
{
    return path == root || path.startsWith(root.endsWith(u'/') ? root : root + u'/');
}

std::unique_ptr<StudyStateItem> ReadItem(int type, const QString& path, bool& readable)
{
    std::unique_ptr<StudyStateItem> item;
    switch (type) {
    case STUDYSTATE_ANNOUNCE: item = std::make_unique<AnnounceItem>(); break;
    case STUDYSTATE_RECON: item = std::make_unique<ReconItem>(); break;
    case STUDYSTATE_ADD: item = std::make_unique<AddItem>(); break;
    case STUDYSTATE_SWEEPER: item = std::make_unique<SweeperItem>(); break;
    case STUDYSTATE_PACS: item = std::make_unique<PACSItem>(); break;
    case STUDYSTATE_RESCAN: item = std::make_unique<RescanItem>(); break;
    case STUDYSTATE_DELETE: item = std::make_unique<DeleteItem>(); break;
    default: item = std::make_unique<StudyStateItem>(); break;
    }
    readable = item->ReadMessage(path);
    return item;
}

} // namespace

QString GetFileNameField(const QString& name, int k)
{
    qsizetype start = 0;
    for (int i = 1; i < k; ++i) {
        const qsizetype u = name.indexOf(u'_', start);
        if (u < 0)
            return QString();
        start = u + 1;
    }
    qsizetype end = name.indexOf(u'_', start);
    if (end < 0)
        end = name.indexOf(u'.', start);
    if (end < 0)
        end = name.size();
    return name.mid(start, end - start);
}

void SortStateFileNames(QStringList& names)
{
    // Ordinal order of the UTF-16 code units: by type, then computer, then sequence.
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return QStringView(a).compare(QStringView(b)) < 0; });
}

bool ResolveMessageStudyFolder(const QString& imageRoot, const QString& storedPath, QString& folder)
{
    QString joined;
    if (!ResolveStudyStatePath(storedPath, imageRoot, joined))
        return false;
    const QString root = QFileInfo(imageRoot).canonicalFilePath();
    if (root.isEmpty())
        return false;
    // A study being announced need not exist yet: its nearest existing parent must stay under the root.
    QString existing = joined;
    while (!QFileInfo::exists(existing)) {
        const qsizetype slash = existing.lastIndexOf(u'/');
        if (slash <= 0)
            return false;
        existing.truncate(slash);
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical.isEmpty() || !IsUnder(canonical, root))
        return false;
    folder = joined;
    return true;
}

// --- Construction and the master period --------------------------------------------------------------------------

CImageRootDatabase::CImageRootDatabase(const QString& imageRoot, const QString& computerName)
    : m_csImageRoot(WithoutTrailingSeparator(imageRoot)),
      m_csComputerName(computerName.isEmpty() ? vx::Places::ComputerName() : computerName)
{
    m_csStateMsgFolder = m_csImageRoot + u'/' + kServerStatus;
    m_csQuickDBPath = m_csStateMsgFolder + u'/' + GetSnapshotFileName();
    m_header.szMaster = m_csComputerName;
}

CImageRootDatabase::~CImageRootDatabase()
{
    CleanPatlistThread();
}

void CImageRootDatabase::BeginMasterPeriod()
{
    m_bListsLoaded = false;
    m_bTempsSwept = false;
    ++m_nMasterPeriod;
    m_bMasterActive = true;
    m_sweeperWaits.clear();
    m_goneSince.clear();
}

DWORD CImageRootDatabase::NextLookDueInMs() const
{
    DWORD due = INFINITE;
    const DWORD now = GetTickCount();
    for (const auto& [name, since] : m_goneSince) {
        const DWORD waited = now - since;
        due = std::min(due, waited >= m_dwGoneLookAgainMs ? 0 : m_dwGoneLookAgainMs - waited);
    }
    return due;
}

bool CImageRootDatabase::EndMasterPeriod()
{
    m_bMasterActive = false;
    const bool stopped = CleanPatlistThread();
    m_csPendingRescan.clear();
    m_bListsLoaded = false;
    m_bRebuildOwed = false;
    m_bDBChanged = false;
    return stopped;
}

bool CImageRootDatabase::IsCurrentMasterPeriod(std::uint64_t period) const
{
    return m_bMasterActive && m_nMasterPeriod == period;
}

void CImageRootDatabase::Notify(const QString& text) const
{
    if (m_hooks.notify)
        m_hooks.notify({text, QString()});
}

bool CImageRootDatabase::LoadFromSnapshot()
{
    CStudyListSnapshot snapshot(m_csImageRoot);
    CPatientListArray patients;
    CStudyListArray studies;
    int result = snapshot.Load(&patients, &studies);
    if (result == CStudyListSnapshot::SharingViolation || snapshot.Unreadable()) {
        // Busy, or a passing error of the share: the lists are not known, so nothing is applied until they are.
        LogInfo(u"CImageRootDatabase::LoadFromSnapshot() %s is busy or unreadable; tried again at the next pass",
                m_csQuickDBPath);
        return false;
    }
    if (result != CStudyListSnapshot::Ok) {
        const bool damaged = !snapshot.Missing();
        patients.clear();
        studies.clear();
        // Before starting empty, the previous snapshot.
        CStudyListSnapshot previous(m_csImageRoot);
        previous.SetPath(m_csQuickDBPath + QStringLiteral(".old"));
        result = previous.Load(&patients, &studies);
        if (result == CStudyListSnapshot::SharingViolation || previous.Unreadable()) {
            LogInfo(u"CImageRootDatabase::LoadFromSnapshot() %s.old is busy or unreadable; tried again at the next pass",
                    m_csQuickDBPath);
            return false;
        }
        if (result == CStudyListSnapshot::Ok) {
            LogWarning(u"CImageRootDatabase::LoadFromSnapshot() %s is %s; the lists start from %s.old", m_csQuickDBPath,
                       damaged ? QStringLiteral("damaged") : QStringLiteral("missing"), m_csQuickDBPath);
            // The next pass writes the snapshot again from these lists.
            m_bRebuildOwed = true;
        } else {
            patients.clear();
            studies.clear();
        }
        if (damaged) {
            // Not kept as the previous snapshot when the new one is written over it (see CreateQuickDB).
            m_damagedStamp = StampOf(m_csQuickDBPath);
            // A snapshot that cannot be read (damaged, a link, a pipe) is written again by the next pass, whatever
            // the lists start from: otherwise it would stay, and be refused at every load, while nothing changes.
            m_bRebuildOwed = true;
            // What changed since the previous snapshot, or everything, is found again by a rescan.
            LogError(u"CImageRootDatabase::LoadFromSnapshot() %s is damaged; requesting a rescan", m_csQuickDBPath);
            RescanItem rescan(m_csImageRoot);
            if (rescan.Write()) {
                // Handled by the pass that found the damage: the master's wait would not end for a message it wrote
                // itself before it began to watch the folder, so the rescan would wait for the master's quiet period.
                const QString written = rescan.GetFilePath().mid(rescan.GetFilePath().lastIndexOf(u'/') + 1);
                if (!m_aStateFiles.contains(written)) {
                    m_aStateFiles << written;
                    SortStateFileNames(m_aStateFiles);
                }
            } else {
                LogError(u"CImageRootDatabase::LoadFromSnapshot() Unable to create Rescan stat file %s",
                         rescan.GetFilePath());
            }
            Notify(QStringLiteral("The study list of the image root was damaged and is being rebuilt."));
        }
    }
    m_PatientList.swap(patients);
    m_StudyList.swap(studies);
    BuildIndexes();
    m_bListsLoaded = true;
    m_snapshotStamp = StampOf(m_csQuickDBPath);
    return true;
}

CImageRootDatabase::SnapshotStamp CImageRootDatabase::StampOf(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    SnapshotStamp stamp;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.seconds = st.st_mtim.tv_sec;
    stamp.nanoseconds = st.st_mtim.tv_nsec;
    return stamp;
}

// --- Indexes -------------------------------------------------------------------------------------------------

QString StudyFolderKey(const QString& folder)
{
    return folder.endsWith(kPanFileSuffix) ? folder.left(folder.size() - kPanFileSuffix.size()) : folder;
}

void CImageRootDatabase::BuildIndexes()
{
    m_abPatientRemoved.assign(m_PatientList.size(), false);
    m_abStudyRemoved.assign(m_StudyList.size(), false);
    m_bCompactWanted = false;
    m_studyIndex.clear();
    m_patientIndex.clear();
    m_studiesOfPatient.clear();
    m_studyIndex.reserve(m_StudyList.size());
    m_patientIndex.reserve(m_PatientList.size());
    for (std::size_t i = 0; i < m_PatientList.size(); ++i)
        m_patientIndex.emplace(m_PatientList[i].m_szKey, static_cast<int>(i));
    for (std::size_t i = 0; i < m_StudyList.size(); ++i) {
        m_studyIndex[StudyFolderKey(m_StudyList[i].m_szFolder)].push_back(static_cast<int>(i));
        m_studiesOfPatient[m_StudyList[i].m_szPatientKey].push_back(static_cast<int>(i));
    }
}

void CImageRootDatabase::Compact()
{
    if (!m_bCompactWanted)
        return;
    CPatientListArray patients;
    CStudyListArray studies;
    patients.reserve(m_PatientList.size());
    studies.reserve(m_StudyList.size());
    for (std::size_t i = 0; i < m_PatientList.size(); ++i)
        if (!m_abPatientRemoved[i])
            patients.push_back(std::move(m_PatientList[i]));
    for (std::size_t i = 0; i < m_StudyList.size(); ++i)
        if (!m_abStudyRemoved[i])
            studies.push_back(std::move(m_StudyList[i]));
    m_PatientList.swap(patients);
    m_StudyList.swap(studies);
    BuildIndexes();
}

const CPatientListArray& CImageRootDatabase::Patients()
{
    Compact();
    return m_PatientList;
}

const CStudyListArray& CImageRootDatabase::Studies()
{
    Compact();
    return m_StudyList;
}

int CImageRootDatabase::FindPatient(const QString& key) const
{
    const auto it = m_patientIndex.find(key);
    return it == m_patientIndex.end() ? -1 : it->second;
}

int CImageRootDatabase::FindStudyOfPatient(const QString& key) const
{
    const auto it = m_studiesOfPatient.find(key);
    return it == m_studiesOfPatient.end() || it->second.empty() ? -1 : it->second.front();
}

namespace {

// Index lists hold their entries in list order.
void InsertIndex(std::vector<int>& entries, int index)
{
    entries.insert(std::lower_bound(entries.begin(), entries.end(), index), index);
}

template <class Map>
void EraseIndex(Map& map, const QString& key, int index)
{
    const auto it = map.find(key);
    if (it == map.end())
        return;
    std::erase(it->second, index);
    if (it->second.empty())
        map.erase(it);
}

} // namespace

int CImageRootDatabase::FindStudyFolder(const QString& folder) const
{
    const auto it = m_studyIndex.find(StudyFolderKey(folder));
    return it == m_studyIndex.end() || it->second.empty() ? -1 : it->second.front();
}

int CImageRootDatabase::FindStudy(const QString& storedPath) const
{
    QString folder;
    if (!ResolveStudyStatePath(storedPath, m_csImageRoot, folder))
        return -1;
    return FindStudyFolder(folder);
}

bool CImageRootDatabase::AddPatient(const CPatientListItem& patient)
{
    if (FindPatient(patient.m_szKey) >= 0)
        return false;
    CPatientListItem item = patient;
    item.m_nMasterIndex = static_cast<std::int32_t>(m_PatientList.size());
    m_patientIndex.emplace(item.m_szKey, static_cast<int>(m_PatientList.size()));
    m_PatientList.push_back(std::move(item));
    m_abPatientRemoved.push_back(false);
    return true;
}

void CImageRootDatabase::AppendStudy(const CStudyListItem& study)
{
    const int index = static_cast<int>(m_StudyList.size());
    m_StudyList.push_back(study);
    m_abStudyRemoved.push_back(false);
    m_studyIndex[StudyFolderKey(study.m_szFolder)].push_back(index);
    m_studiesOfPatient[study.m_szPatientKey].push_back(index);
}

void CImageRootDatabase::RemoveStudy(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_StudyList.size() || m_abStudyRemoved[index])
        return;
    const CStudyListItem& study = m_StudyList[index];
    EraseIndex(m_studyIndex, StudyFolderKey(study.m_szFolder), index);
    EraseIndex(m_studiesOfPatient, study.m_szPatientKey, index);
    m_abStudyRemoved[index] = true;
    m_bCompactWanted = true;
}

void CImageRootDatabase::ReplaceStudy(int index, const CStudyListItem& study)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_StudyList.size() || m_abStudyRemoved[index])
        return;
    RemoveStudy(index);
    // The entry keeps its place in the list.
    m_abStudyRemoved[index] = false;
    m_StudyList[index] = study;
    InsertIndex(m_studyIndex[StudyFolderKey(study.m_szFolder)], index);
    InsertIndex(m_studiesOfPatient[study.m_szPatientKey], index);
}

void CImageRootDatabase::RemovePatient(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_PatientList.size() || m_abPatientRemoved[index])
        return;
    const auto it = m_patientIndex.find(m_PatientList[index].m_szKey);
    if (it != m_patientIndex.end() && it->second == index) {
        m_patientIndex.erase(it);
        // A later entry with the same key (a damaged list may hold one) takes its place.
        for (std::size_t i = index + 1; i < m_PatientList.size(); ++i)
            if (!m_abPatientRemoved[i] && m_PatientList[i].m_szKey == m_PatientList[index].m_szKey) {
                m_patientIndex.emplace(m_PatientList[i].m_szKey, static_cast<int>(i));
                break;
            }
    }
    m_abPatientRemoved[index] = true;
    m_bCompactWanted = true;
}

StudyListSnapshotHeader CImageRootDatabase::GetHeader() const
{
    StudyListSnapshotHeader h = m_header;
    h.nFoldersTotal = m_progress.nFoldersTotal;
    h.nFoldersDone = m_progress.nFoldersDone;
    h.nFoldersFailed = m_progress.nFoldersFailed;
    h.nSecondsLeft = m_progress.nSecondsLeft;
    return h;
}

// --- The folder scan -----------------------------------------------------------------------------------------

bool CImageRootDatabase::CollectStatFile()
{
    m_aStateFiles.clear();
    std::vector<vx::FindEntry> entries;
    if (vx::FindFiles(m_csStateMsgFolder + QStringLiteral("/*.txt"), entries) != 0 || entries.empty())
        return false;
    m_header.nSlaves = 0;
    for (const vx::FindEntry& e : entries) {
        if (e.isDirectory)
            continue;
        const QString& name = e.name;
        if (name.startsWith(QStringLiteral("ss_"))) {
            m_aStateFiles << name;
            if (name.startsWith(QStringLiteral("ss_03_")))
                m_setSweeperComputers.insert(GetFileNameField(name, 3));
        } else if (name.startsWith(QStringLiteral("Cs_"))) {
            ++m_header.nSlaves;
            if (GetFileNameField(name, 3) == u"fast")
                m_csFasterSlaveFlag = m_csStateMsgFolder + u'/' + name;
        }
        if (ToldToQuit()) {
            LogInfo(u"CWorkerthreadObserveImageRoot::ToldToQuit():WTObserveIR Killed");
            LogInfo(u"CWorkerthreadObserveImageRoot::CollectStatFile() : <----------  told to quit ---------------");
            return true;
        }
    }
    SortStateFileNames(m_aStateFiles);
    return false;
}

// --- The pass ------------------------------------------------------------------------------------------------

bool CImageRootDatabase::ProcessStateMsg(StateMsgPassResult* result)
{
    StateMsgPassResult local;
    StateMsgPassResult& r = result ? *result : local;
    r = StateMsgPassResult();
    m_bPending = false;
    if (!StillMaster() || CollectStatFile() || (m_hooks.fasterMachineOnline && m_hooks.fasterMachineOnline()))
        return true;
    return ProcessCollectedStateMsg(&r);
}

bool CImageRootDatabase::ProcessCollectedStateMsg(StateMsgPassResult* result)
{
    StateMsgPassResult local;
    StateMsgPassResult& r = result ? *result : local;
    r = StateMsgPassResult();
    const DWORD start = GetTickCount();
    m_bPending = false;
    if (!m_bMasterActive)
        BeginMasterPeriod();
    // Temporary message files whose writers ended before publishing them (a workstation killed while writing) are
    // nobody's to remove but the master's: looked for at the first pass of a master period and then now and then.
    if (!m_bTempsSwept || GetTickCount() - m_dwTempsSweptTick >= kTempSweepIntervalMs) {
        m_bTempsSwept = true;
        m_dwTempsSweptTick = GetTickCount();
        RemoveStaleStudyStateTemps(m_csStateMsgFolder);
    }
    r.nCollected = static_cast<int>(m_aStateFiles.size());
    // The snapshot is looked at in every pass: removed, or written over by someone else, it is written again from
    // the master's lists rather than left so until the next message.
    if (m_bListsLoaded && !m_bRebuildOwed && !(StampOf(m_csQuickDBPath) == m_snapshotStamp)) {
        LogWarning(u"CImageRootDatabase::ProcessStateMsg() %s was removed or changed by someone else; it is written "
                   u"again",
                   m_csQuickDBPath);
        m_bRebuildOwed = true;
    }
    // The lists are loaded at the first pass of a master period even when no message waits: a snapshot that cannot
    // be read (damaged, a link, a pipe) is found then and written again, rather than left so while nothing changes.
    if (m_aStateFiles.isEmpty() && !IsRebuildWanted() && m_bListsLoaded)
        return false;
    if (!m_bListsLoaded && !LoadFromSnapshot()) {
        m_bPending = true;
        return false;
    }
    // The load may have asked for a rescan of its own.
    r.nCollected = static_cast<int>(m_aStateFiles.size());

    m_aProcessed.clear();
    m_aTransferQueue.clear();
    m_bRescanRequested = false;
    const bool fallback = LocalRootFallback();
    std::set<QString> seenSweepers;
    for (const QString& name : std::as_const(m_aStateFiles)) {
        if (GetTickCount() - start >= kPassTimeLimitMs)
            break;
        bool unreadable = false;
        bool rejected = false;
        bool quit = false;
        const End end = HandleFile(name, unreadable, rejected, quit);
        if (quit)
            return true;
        if (unreadable) {
            m_bPending = true;
            continue;
        }
        ++r.nHandled;
        if (rejected)
            ++r.nRejected;
        if (name.startsWith(QStringLiteral("ss_03_")))
            seenSweepers.insert(name);
        if (end == End::Done && !fallback)
            m_aProcessed << name;
        if (ToldToQuit() || !StillMaster())
            return true;
    }
    // Waits of SWEEPER and DELETE files that are gone.
    for (auto it = m_sweeperWaits.begin(); it != m_sweeperWaits.end();)
        it = seenSweepers.count(it->first) ? std::next(it) : m_sweeperWaits.erase(it);
    for (auto it = m_goneSince.begin(); it != m_goneSince.end();)
        it = m_aStateFiles.contains(it->first) ? std::next(it) : m_goneSince.erase(it);

    QString finishedRescan;
    if (m_bRescanRequested) {
        LogInfo(u"CWorkerthreadObserveImageRoot::ProcessStateMsg() rescan requested");
        StartRescan();
        r.bRescanStarted = true;
    } else if (!m_csPendingRescan.isEmpty() && m_progress.nFoldersTotal == 0) {
        CleanPatlistThread();
        finishedRescan = m_csPendingRescan;
        m_csPendingRescan.clear();
        m_bDBChanged = true;
    }

    // The rescan worker may set the flag meanwhile: it is taken and cleared in one step.
    r.bChanged = m_bDBChanged.exchange(false);
    m_bRebuildFailed = false;
    if (r.bChanged || m_bRebuildOwed) {
        const bool periodEnds = CreateQuickDB();
        ResumeRescan();
        if (periodEnds)
            return true;
        r.bRebuilt = !m_bRebuildFailed;
        r.bRebuildFailed = m_bRebuildFailed;
        m_bRebuildOwed = m_bRebuildFailed;
    }
    ResumeRescan();
    // After a failed rebuild the messages stay for the next pass, which applies them again and retries the rebuild.
    // The finished rescan's message goes in any case: its only change is the progress the owed rebuild carries.
    QStringList toDelete;
    if (!m_bRebuildFailed)
        toDelete = m_aProcessed;
    if (!finishedRescan.isEmpty() && !fallback)
        toDelete << finishedRescan;
    for (const QString& name : std::as_const(toDelete))
        if (vx::RemoveFile(m_csStateMsgFolder + u'/' + name))
            ++r.nDeleted;
    LogInfo(u"CWorkerthreadObserveImageRoot::ProcessStateMsg() processed %d of %d stat files in %d ms", r.nHandled,
            r.nCollected, static_cast<int>(GetTickCount() - start));
    return false;
}

CImageRootDatabase::End CImageRootDatabase::HandleFile(const QString& name, bool& unreadable, bool& rejected,
                                                       bool& quit)
{
    const int type = LeadingNumber(GetFileNameField(name, 2));
    const QString path = m_csStateMsgFolder + u'/' + name;
    bool readable = false;
    std::unique_ptr<StudyStateItem> item = ReadItem(type, path, readable);
    if (!readable) {
        // Something other than a file under a message's name (a pipe, a device, a link) is never read: it is dropped
        // rather than tried at every pass.
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
            LogWarning(u"CImageRootDatabase::ProcessStateMsg() %s is not a file; it is dropped", name);
            rejected = true;
            return End::Done;
        }
        unreadable = true;
        return End::Kept;
    }
    // Every path is checked before it is used; a refused message is logged and deleted.
    auto refuse = [&](const QString& studyPath) {
        LogWarning(u"CImageRootDatabase::ProcessStateMsg() %s names the path \"%s\", which is not a study path below "
                   u"the image root; the message is dropped",
                   name, studyPath.left(260));
        rejected = true;
        return End::Done;
    };
    QString folder;
    switch (type) {
    case STUDYSTATE_ANNOUNCE: {
        auto* a = static_cast<AnnounceItem*>(item.get());
        if (!ResolveMessageStudyFolder(m_csImageRoot, a->m_strStudyPath, folder))
            return refuse(a->m_strStudyPath);
        const QString key = MakePatientKey(a->m_strPatientID, a->m_strBirthDate, a->m_strPatientName);
        if (FindPatient(key) < 0) {
            CPatientListItem p;
            p.m_szPatientName = a->m_strPatientName;
            p.m_szCharacterSet = a->m_strPatientText2;
            p.m_szPatientID = a->m_strPatientID;
            p.m_szBirthDate = a->m_strBirthDate;
            p.m_szSex = a->m_strSex;
            p.m_szEthnicGroup = a->m_strEthnicGroup;
            p.m_szKey = key;
            AddPatient(p);
            LogInfo(u"CWorkerthreadObserveImageRoot::ProcessStateMsg() Announce item %s added to PatientList",
                    a->m_strPatientID);
        }
        if (FindStudyFolder(folder) < 0) {
            CStudyListItem s;
            s.m_szFolder = folder;
            s.m_szPatientKey = key;
            s.m_szFileType = DataTypeToModality(a->m_nDataType);
            s.m_nDataType = a->m_nDataType;
            s.m_nState = 1;
            AppendStudy(s);
            m_bDBChanged = true;
        }
        return End::Done;
    }
    case STUDYSTATE_RECON: {
        auto* rc = static_cast<ReconItem*>(item.get());
        if (!ResolveMessageStudyFolder(m_csImageRoot, rc->m_strStudyPath, folder))
            return refuse(rc->m_strStudyPath);
        const int idx = FindStudyFolder(folder);
        if (idx >= 0) {
            CStudyListItem& s = m_StudyList[idx];
            // In 64 bits: a percentage near the limit of int must not wrap into a small state.
            const std::int64_t state = std::min<std::int64_t>(std::int64_t(rc->m_nProgress) + 3, INT_MAX);
            if (s.m_nState != 0 && s.m_nState != 2 && s.m_nState < state) {
                s.m_nState = static_cast<std::int32_t>(state);
                m_bDBChanged = true;
            }
        }
        return End::Done;
    }
    case STUDYSTATE_ADD: {
        auto* add = static_cast<AddItem*>(item.get());
        if (!ResolveMessageStudyFolder(m_csImageRoot, add->m_strStudyPath, folder))
            return refuse(add->m_strStudyPath);
        const int source = add->GetSource();
        if ((source == STUDYSTATE_SOURCE_ACQ || source == STUDYSTATE_SOURCE_RCN) &&
            m_setSweeperComputers.count(add->GetComputer()) && !LocalRootFallback()) {
            // Written by an acquisition computer that moves studies over the network: the study is ready when its
            // SWEEPER message says the transfer is complete.
            const int idx = FindStudyFolder(folder);
            if (idx < 0) {
                LogError(u"CWorkerthreadObserveImageRoot::ProcessStateMsg(): Add : Failed locating record for %s",
                         add->m_strStudyPath);
                return End::Kept;
            }
            CStudyListItem& s = m_StudyList[idx];
            if (s.m_nState != 2 && s.m_nState != 0) {
                s.m_nState = 2;
                m_bDBChanged = true;
            }
            if (s.m_nState == 2) {
                m_aTransferQueue << name;
                return End::Kept;
            }
            return End::Done;
        }
        if (MakeReady(add->m_strStudyPath)) {
            m_bDBChanged = true;
            LogInfo(u"CWorkerthreadObserveImageRoot::ProcessStateMsg() Study path %s made ready", add->m_strStudyPath);
        } else {
            LogWarning(u"CWorkerthreadObserveImageRoot::ProcessStateMsg() Study path %s not found or already ready ",
                       add->m_strStudyPath);
        }
        return End::Done;
    }
    case STUDYSTATE_SWEEPER: {
        auto* sw = static_cast<SweeperItem*>(item.get());
        if (!sw->m_strStudyPath.isEmpty() && !ResolveMessageStudyFolder(m_csImageRoot, sw->m_strStudyPath, folder))
            return refuse(sw->m_strStudyPath);
        bool matched = false;
        for (qsizetype q = 0; q < m_aTransferQueue.size();) {
            const QString addName = m_aTransferQueue[q];
            AddItem add;
            bool taken = false;
            if (add.ReadMessage(m_csStateMsgFolder + u'/' + addName) && add.GetComputer() == sw->GetComputer() &&
                (add.m_strStudyPath == sw->m_strStudyPath ||
                 (sw->m_strStudyPath.isEmpty() && sw->GetSequence() == add.GetSequence() && sw->m_nValues[0] == 0))) {
                matched = true;
                if (MakeReady(add.m_strStudyPath)) {
                    if (!LocalRootFallback())
                        m_aProcessed << addName;
                    m_bDBChanged = true;
                    m_aTransferQueue.removeAt(q);
                    taken = true;
                } else {
                    LogError(u"CWorkerthreadObserveImageRoot::ProcessStateMsg() Sweeper item failed reading study to "
                             u"make ready. %s",
                             add.m_strStudyPath);
                }
            }
            if (ToldToQuit() || !StillMaster()) {
                quit = true;
                return End::Kept;
            }
            if (!taken)
                ++q;
        }
        if (matched) {
            m_sweeperWaits.erase(name);
            return End::Done;
        }
        // Its ADD may not have arrived yet: the SWEEPER waits a few passes for it.
        const int waited = ++m_sweeperWaits[name];
        if (waited < kSweeperWaitPasses)
            return End::Kept;
        LogWarning(u"CImageRootDatabase::ProcessStateMsg() %s matched no ADD message in %d passes; dropped", name,
                   waited);
        m_sweeperWaits.erase(name);
        return End::Done;
    }
    case STUDYSTATE_PACS: {
        auto* pacs = static_cast<PACSItem*>(item.get());
        if (!ResolveMessageStudyFolder(m_csImageRoot, pacs->m_strStudyPath, folder))
            return refuse(pacs->m_strStudyPath);
        const int idx = FindStudyFolder(folder);
        if (idx < 0 || m_StudyList[idx].m_nState != 0)
            return End::Kept;
        CStudyListItem& s = m_StudyList[idx];
        if (s.m_nPACSStatus != pacs->m_nPACSState) {
            s.m_nPACSStatus = pacs->m_nPACSState;
            if (CreatePACSStatFile(pacs->m_strStudyPath, pacs->m_nPACSState))
                m_bDBChanged = true;
        }
        return End::Done;
    }
    case STUDYSTATE_RESCAN:
        if (m_bRescanRequested)
            return End::Done;
        if (!m_csPendingRescan.isEmpty())
            return End::Kept;
        m_csPendingRescan = name;
        m_bRescanRequested = true;
        return End::Kept;
    case STUDYSTATE_DELETE: {
        auto* del = static_cast<DeleteItem*>(item.get());
        // The deleted folder is gone: its nearest existing parent must lie under the root.
        if (!ResolveMessageStudyFolder(m_csImageRoot, del->m_strStudyPath, folder))
            return refuse(del->m_strStudyPath);
        const int idx = FindStudyFolder(folder);
        if (idx < 0) {
            m_goneSince.erase(name);
            return End::Done;
        }
        // A folder that is away for a moment (renamed and renamed back, a share out of reach) is no deleted study:
        // the study is dropped only when its folder is still gone when the master looks again, a list pass after
        // it first found it gone. While nothing can be known of it (the root out of reach) it waits as well.
        const vx::store::StudyPathState state = vx::store::LookAtStudyPath(StudyFolderKey(folder), m_csImageRoot);
        if (state == vx::store::StudyPathState::Present || state == vx::store::StudyPathState::Link) {
            LogInfo(u"CImageRootDatabase::ProcessStateMsg() %s announces %s as deleted, but its folder is there: the "
                    u"study stays listed",
                    name, del->m_strStudyPath);
            m_goneSince.erase(name);
            return End::Done;
        }
        const DWORD now = GetTickCount();
        const auto since = m_goneSince.try_emplace(name, now).first;
        if (state != vx::store::StudyPathState::Gone) {
            since->second = now;   // nothing known: looked at again a list pass later
            return End::Kept;
        }
        if (now - since->second < m_dwGoneLookAgainMs)
            return End::Kept;
        m_goneSince.erase(since);
        const QString key = m_StudyList[idx].m_szPatientKey;
        RemoveStudy(idx);
        if (FindStudyOfPatient(key) < 0)
            RemovePatient(FindPatient(key));
        m_bDBChanged = true;
        return End::Done;
    }
    default:
        return End::Done;
    }
}

// --- Studies on disk ---------------------------------------------------------------------------------------------

QString CImageRootDatabase::DataTypeToModality(int dataType)
{
    switch (dataType) {
    case 0: return QStringLiteral("RAW_CT");
    case 1: return QStringLiteral("CT");
    case 2: return QStringLiteral("OT");
    case 3: return QStringLiteral("DX");
    default:
        LogError(u"CWorkerthreadObserveImageroot::DataTypeToModality() %d is invalid Modality type.", dataType);
        return QString();
    }
}

bool CImageRootDatabase::MakeReady(const QString& storedPath)
{
    QString folder;
    if (!ResolveMessageStudyFolder(m_csImageRoot, storedPath, folder))
        return false;
    const int idx = FindStudyFolder(folder);
    if (idx >= 0 && m_StudyList[idx].m_nState == 0) {
        CStudyListItem& s = m_StudyList[idx];
        if (s.m_szFileType == u"CT" || s.m_szFileType == u"DX") {
            const int pacs = CWorkerThreadDicomRead::ReadPACSStatus(StudyFolderKey(folder));
            if (pacs != s.m_nPACSStatus) {
                s.m_nPACSStatus = pacs;
                LogInfo(u"CWorkerthreadObserveImageRoot::MakeReady(): Update PAC status for %s.", storedPath);
                return true;
            }
        }
        return false;
    }
    CPatientListItem patient;
    CStudyListItem study;
    if (!ReadDICOMInfo(storedPath, patient, study))
        return false;
    AddPatient(patient);
    if (idx < 0)
        AppendStudy(study);
    else
        ReplaceStudy(idx, study);
    return true;
}

bool CImageRootDatabase::ReadDICOMInfo(const QString& storedPath, CPatientListItem& patient, CStudyListItem& study)
{
    QString full;
    const QFileInfo info(ResolveMessageStudyFolder(m_csImageRoot, storedPath, full) ? full : QString());
    if (full.isEmpty() || !info.exists()) {
        LogError(u"CWorkerthreadObserveImageroot::ReadDICOMInfo() Failed locating study %s", storedPath);
        return false;
    }
    CWorkerThreadDicomRead reader;
    // The observer reads studies while the user works on a loaded one: the program's own slice table is not touched.
    reader.m_bFillAppSliceTable = false;
    reader.m_bShowLoadPreview = false;
    if (info.isDir()) {
        reader.m_szStudyFolder = full;
        CStudyInfo studyInfo;
        reader.LoadDICOMHeaders(&studyInfo, true, false);
        if (reader.m_nSliceCount <= 0) {
            LogWarning(u"CWorkerthreadObserveImageroot::ReadDICOMInfo() Dicom problem: no images in %s", storedPath);
            const QString why = vx::store::RefusalReason(reader.m_csManufacturer, reader.m_bChecksumPresent);
            vx::store::ReportRefusedFolder(full, why);
            return false;
        }
        patient.m_szPatientName = reader.m_csPatientName;
        patient.m_szCharacterSet = reader.m_csCharacterSet;
        patient.m_szPatientID = reader.m_csPatientId;
        patient.m_szBirthDate = reader.m_csBirthDate;
        patient.m_szSex = reader.m_csSex;
        patient.m_szEthnicGroup = reader.m_csEthnicGroup;
        study.m_szStudyDate = reader.m_csStudyDate;
        study.m_szStudyTime = reader.m_csStudyTime;
        study.m_szFileType = reader.m_csModality;
        study.m_dFOV = reader.m_dFieldOfView;
        study.m_dKV = reader.m_dKvp;
        study.m_dMA = reader.m_dTubeCurrent;
        study.m_szExposureTime = reader.m_csExposureTime;
        study.m_szOrientation = reader.m_csScanOptions;
        if (reader.m_dVoxelSize > DBL_EPSILON)
            study.m_dVoxelSize = reader.m_dVoxelSize;
        study.m_szFolder = reader.m_szStudyFolder;
        study.m_nDataType = reader.m_csDataType.toInt();
        study.m_bBRX = reader.m_bBrellixSeries;
        study.m_nPACSStatus = reader.m_nPACSStatus;
        study.m_bRotated = reader.m_bNonIdentityOrientation;
        study.m_nState = 0;
        if (reader.m_csModality.left(2).compare(u"DX", Qt::CaseInsensitive) == 0 && reader.m_paFiles &&
            !reader.m_paFiles->isEmpty())
            study.m_szFolder = reader.m_paFiles->first();
    } else {
        std::vector<CRawDataInfo> records;
        if (!reader.IsValidDICOMFileAndFillInfo(full, records) || records.empty())
            return false;
        const CRawDataInfo& rec = records.front();
        patient.m_szPatientName = rec.m_csPatientName;
        patient.m_szCharacterSet = rec.m_csCharacterSet;
        patient.m_szPatientID = rec.m_csPatientId;
        patient.m_szBirthDate = rec.m_csBirthDate;
        patient.m_szSex = rec.m_csSex;
        patient.m_szEthnicGroup = rec.m_csEthnicGroup;
        study.m_szStudyDate = rec.m_csStudyDate;
        study.m_szStudyTime = rec.m_csStudyTime;
        if (rec.m_csModality == u"CT") {
            study.m_szFileType = QStringLiteral("RAW_CT");
            study.m_nDataType = 0;
        } else {
            study.m_szFileType = rec.m_csModality;
            study.m_nDataType = rec.m_nDataType;
        }
        study.m_dFOV = rec.m_dFieldOfView;
        study.m_dKV = rec.m_dKvp;
        study.m_dMA = rec.m_dTubeCurrent;
        study.m_szExposureTime = rec.m_csExposureTime;
        study.m_szOrientation = rec.m_csScanOptions;
        if (rec.m_dPixelSpacing > DBL_EPSILON)
            study.m_dVoxelSize = rec.m_dPixelSpacing;
        study.m_szFolder = rec.m_szFilePath;
        study.m_nState = 0;
        study.m_nPACSStatus = 0;
        study.m_bBRX = 0;
        study.m_bRotated = 0;
    }
    patient.m_szKey = MakePatientKey(patient.m_szPatientID, patient.m_szBirthDate, patient.m_szPatientName);
    study.m_szPatientKey = patient.m_szKey;
    return true;
}

bool CImageRootDatabase::CreatePACSStatFile(const QString& storedPath, int state)
{
    QString folder;
    if (!ResolveMessageStudyFolder(m_csImageRoot, storedPath, folder))
        return false;
    folder = StudyFolderKey(folder);
    // Only into a study folder that exists below the root (checked through its links).
    const QFileInfo info(folder);
    const QString root = QFileInfo(m_csImageRoot).canonicalFilePath();
    if (!info.isDir() || root.isEmpty() || !IsUnder(info.canonicalFilePath(), root) ||
        info.canonicalFilePath() == root)
        return false;
    const std::int32_t value = state;
    QByteArray data(4, '\0');
    for (int i = 0; i < 4; ++i)
        data[i] = static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xFF);
    if (!SaveStatusFile(folder + u'/' + kPacsStatusFileName, data)) {
        LogError(u"CWorkerthreadObserveImageRoot::CreatePACSStatFile(): Failed saving PACS status file under %s",
                 storedPath);
        return false;
    }
    return true;
}

// --- The rebuild ---------------------------------------------------------------------------------------------------

bool CImageRootDatabase::CreateQuickDB()
{
    m_bRebuildFailed = false;
    auto fail = [this] {
        m_bRebuildFailed = true;
        return false;
    };
    const QString newPath = m_csQuickDBPath + QStringLiteral(".new");
    vx::RemoveFile(newPath);
    CStudyListSnapshot snapshot(m_csImageRoot);
    snapshot.SetHeader(GetHeader());
    if (snapshot.Save(Patients(), Studies(), newPath) != CStudyListSnapshot::Ok) {
        LogError(u"CWorkerthreadObserveImageRoot::CreateQuickDB() Failed writing new QuickDB %s", newPath);
        vx::RemoveFile(newPath);
        return fail();
    }
    if (!StillMaster())
        return true;
    const QString oldPath = m_csQuickDBPath + QStringLiteral(".old");
    QString folder, currentName;
    vx::SplitLastName(m_csQuickDBPath, folder, currentName);
    // Everything below happens in the server-status folder as opened (never through a link), by name.
    const vx::WorkFolder dir(folder);
    if (!dir.IsOpen()) {
        LogError(u"CWorkerthreadObserveImageRoot::CreateQuickDB(): %s cannot be opened", folder);
        return fail();
    }
    const QByteArray current = QFile::encodeName(currentName);
    const QByteArray old = current + ".old";
    const QByteArray fresh = current + ".new";
    // A snapshot found damaged when the lists were loaded is no previous snapshot: ".old" stays as it is (the lists
    // came from it when it read) and the new snapshot replaces the damaged one.
    const bool currentDamaged = !(m_damagedStamp == SnapshotStamp{}) && StampOf(m_csQuickDBPath) == m_damagedStamp;
    // Whatever has the name ".old" (a dangling link and a folder included) goes first; what cannot be removed is set
    // aside, and when even that fails the rebuild goes on without a previous snapshot.
    struct stat st {};
    bool keepOld = !currentDamaged;
    if (keepOld && ::fstatat(dir.Fd(), old.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
        && ::unlinkat(dir.Fd(), old.constData(), 0) != 0 && ::unlinkat(dir.Fd(), old.constData(), AT_REMOVEDIR) != 0) {
        const QString aside = vx::Format(u"%s.aside-%u", oldPath, static_cast<unsigned>(GetTickCount()));
        if (::renameat(dir.Fd(), old.constData(), dir.Fd(), QFile::encodeName(QFileInfo(aside).fileName()).constData()) == 0) {
            LogError(u"CWorkerthreadObserveImageRoot::CreateQuickDB(): Failed removing old QuickDB %s; set aside as %s",
                     oldPath, aside);
        } else {
            LogError(u"CWorkerthreadObserveImageRoot::CreateQuickDB(): Failed removing old QuickDB %s; no previous "
                     u"snapshot is kept",
                     oldPath);
            keepOld = false;
        }
    }
    // The current snapshot stays in place while ".old" becomes a second name of it; the rename of ".new" then
    // replaces it in one step, so a reader always finds a whole snapshot. Where links are refused (another user's
    // file under fs.protected_hardlinks, a file system without them) the current file itself becomes ".old": nothing
    // is copied, so a snapshot of any size costs one rename. Only a file is kept: a link or a pipe in the snapshot's
    // place is no snapshot, and the new one replaces it.
    const bool currentIsFile = ::fstatat(dir.Fd(), current.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (currentIsFile && !S_ISREG(st.st_mode))
        vx::TellFileNotice(vx::Format(u"%s was %s; it was replaced by the program's file, not followed", m_csQuickDBPath,
                                      vx::FileKindText(st.st_mode)));
    if (keepOld && currentIsFile && S_ISREG(st.st_mode)) {
        bool linkRefused = false;
        for (int attempt = 1;; ++attempt) {
            const int error = m_hooks.hardLink ? m_hooks.hardLink(m_csQuickDBPath, oldPath)
                              : ::linkat(dir.Fd(), current.constData(), dir.Fd(), old.constData(), 0) == 0 ? 0
                                                                                                             : errno;
            if (error == 0)
                break;
            if (error == EPERM || error == EXDEV || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS ||
                error == EMLINK) {
                linkRefused = true;
                break;
            }
            if (attempt >= kRenameAttempts) {
                LogError(u"CWorkerthreadObserveImageRoot::CreateQuickDB(): Failed renaming current QuickDB to %s",
                         oldPath);
                return fail();
            }
            if (ToldToQuit()) {
                LogInfo(u"CWorkerthreadObserveImageRoot::ToldToQuit():WTObserveIR Killed");
                return true;
            }
            if (!StillMaster())
                return true;
            Sleep(kRenameRetryMs);
        }
        if (linkRefused && ::renameat(dir.Fd(), current.constData(), dir.Fd(), old.constData()) != 0)
            LogError(u"CWorkerthreadObserveImageRoot::CreateQuickDB(): Failed renaming current QuickDB to %s; no "
                     u"previous snapshot is kept",
                     oldPath);
    }
    if (::renameat(dir.Fd(), fresh.constData(), dir.Fd(), current.constData()) != 0) {
        LogError(u"CWorkerthreadObserveImageRoot::CreateQuickDB(): Failed renaming new QuickDB %s", newPath);
        return fail();
    }
    m_snapshotStamp = StampOf(m_csQuickDBPath);
    m_damagedStamp = {};
    if (!StillMaster())
        return true;
    if (m_hooks.reloadStudyList)
        m_hooks.reloadStudyList();
    return false;
}

// --- Rescan ----------------------------------------------------------------------------------------------------

void CImageRootDatabase::StartRescan()
{
    CleanPatlistThread();
    auto* worker = new CWorkerThreadGetPatList(WorkerThreadProc);
    worker->m_csImageRoot = m_csImageRoot;
    worker->m_aPatients = Patients();
    worker->m_aStudies = Studies();
    worker->m_pProgress = &m_progress;
    worker->m_fnDBChanged = [this, changed = m_hooks.changed] {
        m_bDBChanged = true;
        if (changed)
            changed();
    };
    const std::uint64_t period = m_nMasterPeriod;
    worker->m_fnStillCurrentMaster = [this, period] { return IsCurrentMasterPeriod(period); };
    worker->m_fnNotify = m_hooks.notify;
    if (CWinApp* app = AfxGetApp()) {
        const int seconds =
            static_cast<int>(app->GetProfileInt(QStringLiteral("Timing"), QStringLiteral("PatlistRefresh"), 20));
        worker->m_dwRefreshMs = static_cast<DWORD>(std::max(1, seconds)) * 1000;
    }
    m_progress.nFoldersTotal = kRescanStartCount;
    m_progress.nFoldersDone = 0;
    m_progress.nSecondsLeft = 0;
    m_bDBChanged = true;
    m_pRescanThread = worker;
    if (!worker->CreateThread(CREATE_SUSPENDED)) {
        LogError(u"CImageRootDatabase::StartRescan() the rescan thread could not be created");
        m_progress.nFoldersTotal = 0;
        delete worker;
        m_pRescanThread = nullptr;
        return;
    }
    // The worker starts once the pass has written the snapshot that tells every workstation a rescan runs.
    m_bRescanResumePending = true;
}

void CImageRootDatabase::ResumeRescan()
{
    if (m_pRescanThread && m_bRescanResumePending)
        m_pRescanThread->ResumeThread();
    m_bRescanResumePending = false;
}

bool CImageRootDatabase::IsRescanRunning() const
{
    return m_pRescanThread && !m_pRescanThread->m_bFinished;
}

bool CImageRootDatabase::CleanPatlistThread()
{
    if (!m_pRescanThread)
        return true;
    if (m_bRescanResumePending) {
        // Never started: it starts with the stop signal already set and ends at once.
        m_pRescanThread->SetThreadPriority(THREAD_PRIORITY_ABOVE_NORMAL);
        m_pRescanThread->ResumeThread();
        m_bRescanResumePending = false;
    }
    const bool timedOut = StopWorkerThread(m_pRescanThread, kRescanStopMs) == WAIT_TIMEOUT;
    if (timedOut)
        LogError(u"CWTObserveImageroot::CleanPatlistThread timeout on waiting for WTGetPatlist to finish");
    // Freed at once when its thread has ended, else as soon as it does.
    DeleteWorkerThread(m_pRescanThread);
    m_pRescanThread = nullptr;
    return !timedOut;
}
