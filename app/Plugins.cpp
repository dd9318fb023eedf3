/*
 * Lists, starts and unloads the viewer's plug-in libraries and gives them a C table of callbacks
 * into the viewer. Scan loads each library briefly through Probe to learn its name; Start loads
 * the chosen one again and passes a token, which OnFinished later matches to its entry. The static
 * callbacks find their object through host_data. m_mutex guards the entries, the sources and the
 * probe state, but is released while a plug-in's exported functions or a source run, since these
 * may call back. A finished library stays loaded until the next Start or CloseAll, unless it
 * finished within its own start call.
 */
#include "app/Plugins.h"

#include "core/KORLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

// Keeps at most 259 units, so the terminator fits into the array of 260; a text of 300 units loses
// its last 41. Units after the terminator are not touched, which is why the caller zeroes the
// record first.
void CopyText(const QString& text, std::uint16_t (&out)[LUMORA_TEXT_UNITS])
{
    const qsizetype n = std::min<qsizetype>(text.size(), LUMORA_TEXT_UNITS - 1);
    std::memcpy(out, text.utf16(), static_cast<size_t>(n) * sizeof(std::uint16_t));
    out[n] = 0;
}

// A folder or file may hold code that runs in this process only when this user or root owns it and neither group
// nor others may change it.
bool OwnedAndNotWritableByOthers(const struct stat& st)
{
    // Mode 0755 passes; 0775 fails on the group's write bit and 0757 on that of others.
    return (st.st_uid == ::geteuid() || st.st_uid == 0) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

// Without a volume the record holds only its size and zeros, and the result is false.
bool FillStudyRecord(const CStudyInfo& info, bool volumeReady, LumoraStudyRecord& record)
{
    std::memset(&record, 0, sizeof record);
    record.size = sizeof record;
    if (!volumeReady)
        return false;
    record.slices = info.m_nNumSlices;
    record.multi_frame = info.m_bMultiFrame ? 1 : 0;
    record.columns = info.m_nColumns;
    record.rows = info.m_nRows;
    record.smallest_sample = info.m_sMinValue;
    record.largest_sample = info.m_sMaxValue;
    record.voxel_size = info.m_dVoxelSize;
    record.column_spacing = info.m_dColumnSpacing;
    record.slice_thickness = info.m_dSliceThickness;
    record.panoramic_width = info.m_nPanoWidth;
    record.panoramic_height = info.m_nPanoHeight;
    record.frontal_width = info.m_nFrontWidth;
    record.frontal_height = info.m_nFrontHeight;
    record.axial_width = info.m_nAxialWidth;
    record.axial_height = info.m_nAxialHeight;
    record.lateral_width = info.m_nSideWidth;
    record.lateral_height = info.m_nSideHeight;
    CopyText(info.m_csStudyFolder, record.study_folder);
    CopyText(info.m_csPatientName, record.patient_name);
    CopyText(info.m_csCharacterSet, record.character_set);
    CopyText(info.m_csModel, record.acquisition_system);
    CopyText(info.m_csStudyDate, record.examination_date);
    CopyText(info.m_csModelName, record.study_text_1);
    CopyText(info.m_csInstanceUid, record.study_text_2);
    CopyText(info.m_csReserved, record.study_text_3);
    return true;
}

CPluginTable::CPluginTable()
{
    // Plug-ins compare this size through LUMORA_HOST_HAS before they use a member, so it must
    // cover exactly the members filled in here.
    m_host.size = sizeof m_host;
    m_host.version = LUMORA_INTERFACE_VERSION;
    // The callbacks cast this pointer back, so the object must stay at its address as long as a
    // plug-in can use the table.
    m_host.host_data = this;
    m_host.announce = &HostAnnounce;
    m_host.get_study_record = &HostGetStudyRecord;
    m_host.finished = &HostFinished;
    m_host.render_key = &HostRenderKey;
}

CPluginTable::~CPluginTable()
{
    // The host table is a member of this object, so running plug-ins are told and unloaded before
    // it goes away.
    CloseAll();
}

void CPluginTable::SetStudySource(StudySource source)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A request already under way works on its own copy of the old source; the new one serves the
    // requests after it.
    m_studySource = std::move(source);
}

void CPluginTable::HostAnnounce(const LumoraHost* host, const std::uint16_t* name, std::int32_t length)
{
    if (!host || !name || length <= 0)
        return;
    auto* self = static_cast<CPluginTable*>(host->host_data);
    std::lock_guard<std::mutex> lock(self->m_mutex);
    if (!self->m_probing)
        return;   // a name counts only while the library is being listed
    // The length is given, so the name needs no terminator. A second announcement in the same
    // probe replaces the first.
    self->m_probeName = QString::fromUtf16(reinterpret_cast<const char16_t*>(name), std::min(length, kMaxNameLength));
}

std::int32_t CPluginTable::HostGetStudyRecord(const LumoraHost* host, LumoraStudyRecord* record, std::uint32_t size)
{
    if (!host || !record || size == 0)
        return 0;
    auto* self = static_cast<CPluginTable*>(host->host_data);
    StudySource source;
    {
        std::lock_guard<std::mutex> lock(self->m_mutex);
        // Copied under the lock and called after it is released, so a source that uses this table
        // does not deadlock on m_mutex.
        source = self->m_studySource;
    }
    LumoraStudyRecord full;
    std::memset(&full, 0, sizeof full);
    const bool loaded = source && source(full);
    // The source always fills a whole record and only the part the caller has room for is copied.
    // A size of 600 gets everything up to the end of study_folder; a size above 4240 leaves the
    // extra bytes untouched.
    const std::uint32_t n = std::min<std::uint32_t>(size, sizeof full);
    // Set after the source has run, because a source may write its own size, as FillStudyRecord
    // does.
    full.size = n;
    std::memcpy(record, &full, n);
    return loaded ? 1 : 0;
}

void CPluginTable::SetKeySource(KeySource source)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_keySource = std::move(source);
}

std::int64_t CPluginTable::HostRenderKey(const LumoraHost* host, const char* key, std::int32_t* width,
                                         std::int32_t* height, std::uint8_t* pixels, std::uint64_t capacity)
{
    // Zeroed before any check, so each early return below reports an empty picture.
    if (width)
        *width = 0;
    if (height)
        *height = 0;
    if (!host || !key)
        return 0;
    // The key is read up to its terminator, never beyond the longest key there is.
    constexpr std::size_t kMaxKey = 63;
    // Looks at 64 bytes at most. A key of 63 characters gives 63 and passes; with no terminator
    // among the 64 bytes the result is 64 and the key is refused.
    const std::size_t length = ::strnlen(key, kMaxKey + 1);
    if (length > kMaxKey)
        return 0;
    auto* self = static_cast<CPluginTable*>(host->host_data);
    KeySource source;
    {
        std::lock_guard<std::mutex> lock(self->m_mutex);
        source = self->m_keySource;
    }
    int w = 0, h = 0;
    std::vector<std::uint8_t> bits;
    // The picture counts only if its bytes match its dimensions, for example 20,000 for 100 x 50.
    // The copy and the returned size both rely on that.
    if (!source || !source(QString::fromLatin1(key, qsizetype(length)), w, h, bits) || w <= 0 || h <= 0
        || bits.size() != std::size_t(w) * std::size_t(h) * 4)
        return 0;
    if (width)
        *width = w;
    if (height)
        *height = h;
    // When capacity is too small nothing is copied, yet the dimensions and the needed size are
    // still reported, so the caller can retry with a larger buffer.
    if (pixels && capacity >= bits.size())
        std::memcpy(pixels, bits.data(), bits.size());
    return std::int64_t(bits.size());
}

void CPluginTable::HostFinished(const LumoraHost* host, std::uint64_t token)
{
    if (host)
        static_cast<CPluginTable*>(host->host_data)->OnFinished(token);
}

// An empty result means the folder is accepted. stat follows links, so owner and mode are those of
// the link's target.
QString CPluginTable::RefuseFolderReason(const QString& folder, bool onRemovableMedium)
{
    if (onRemovableMedium)
        return QStringLiteral("the program runs from a removable medium");
    if (!QDir::isAbsolutePath(folder))
        return QStringLiteral("the folder is not an absolute path");
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return QStringLiteral("the folder does not exist");
    if (!OwnedAndNotWritableByOthers(st))
        return QStringLiteral("the folder belongs to another user or others may change it");
    return QString();
}

bool CPluginTable::IsSafeFile(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
           OwnedAndNotWritableByOthers(st);
}

// Loads the library, lets it announce itself and unloads it again. `name` is filled only when the
// result is true.
bool CPluginTable::Probe(const QString& path, QString& name)
{
    name.clear();
    if (!QDir::isAbsolutePath(path) || !IsSafeFile(path)) {
        LogWarning(u"Plug-in %s refused: not an absolute path to a file of this user that only its owner may change",
                   path);
        return false;
    }
    LogInfo(u"Plug-in probe: loading %s", path);
    // RTLD_NOW makes a missing function fail here and not in the middle of a later call.
    // RTLD_LOCAL keeps the symbols private, as every plug-in exports the same names.
    void* module = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* error = ::dlerror();
        LogWarning(u"Plug-in %s could not be loaded: %hs", path, error ? error : "");
        return false;
    }
    auto probe = reinterpret_cast<LumoraPluginProbeFn>(::dlsym(module, LUMORA_PLUGIN_PROBE_SYMBOL));
    auto start = reinterpret_cast<LumoraPluginStartFn>(::dlsym(module, LUMORA_PLUGIN_START_SYMBOL));
    std::int32_t version = 0;
    // start is not called here, but a library without it could never be run, so it is not listed.
    if (probe && start) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Clearing the name keeps an earlier library's announcement from being credited to
            // this one. The lock ends before the call because HostAnnounce takes it.
            m_probeName.clear();
            m_probing = true;
        }
        version = probe(&m_host);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_probing = false;
        name = m_probeName;
    }
    ::dlclose(module);
    LogInfo(u"Plug-in probe: unloaded %s", path);
    if (version <= 0 || name.isEmpty()) {
        name.clear();
        LogInfo(u"Plug-in %s did not announce itself", path);
        return false;
    }
    return true;
}

int CPluginTable::Scan(const QString& folder, bool onRemovableMedium, const QString& placeholderName)
{
    // The entries are about to be replaced, and with them the module handles needed for unloading.
    CloseAll();
    std::vector<PluginEntry> found;
    const QString reason = RefuseFolderReason(folder, onRemovableMedium);
    if (!reason.isEmpty()) {
        LogWarning(u"Plug-ins of %s not loaded: %s", folder, reason);
    } else {
        // The folder's real place: every library is then loaded by an absolute path without links above it.
        const QString real = QFileInfo(folder).canonicalFilePath();
        const QStringList files = QDir(real).entryList({QStringLiteral("*.so")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
        for (const QString& file : files) {
            const QString path = real + u'/' + file;
            QString name;
            if (!Probe(path, name))
                continue;
            PluginEntry e;
            // Ids count the accepted libraries, not the files: if the second of three is refused,
            // the others get 1 and 2. The id thus equals the number that Start and Entry expect.
            e.id = static_cast<std::int32_t>(found.size()) + 1;
            e.name = name;
            e.path = path;
            found.push_back(e);
        }
    }
    // The list is never left empty: a single placeholder stands in, and Start answers it with
    // Placeholder. A result of 1 therefore does not prove that a plug-in was found.
    if (found.empty()) {
        PluginEntry e;
        e.id = 1;
        e.state = kPlaceholderState;
        e.name = placeholderName;
        found.push_back(e);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries = std::move(found);
    return static_cast<int>(m_entries.size());
}

// The caller holds m_mutex. Token 0 marks an entry without a run, and OnFinished refuses that
// value. A placeholder keeps its state, which is what identifies it.
void CPluginTable::UnloadLocked(PluginEntry& e)
{
    if (e.module) {
        ::dlclose(e.module);
        LogInfo(u"Plug-in %s unloaded", e.path);
    }
    e.module = nullptr;
    e.running = 0;
    e.token = 0;
    if (e.state != kPlaceholderState)
        e.state = 0;
}

void CPluginTable::UnloadFinished()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (PluginEntry& e : m_entries)
        if (e.state == kFinishedState && !e.inStart)
            UnloadLocked(e);
}

CPluginTable::StartResult CPluginTable::Start(int number)
{
    // Without this, a plug-in that finished earlier would still have its module set and be
    // answered with AlreadyRunning.
    UnloadFinished();
    LumoraPluginStartFn start = nullptr;
    std::uint64_t token = 0;
    QString path;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (number < 1 || number > static_cast<int>(m_entries.size()))
            return StartResult::NoSuchEntry;
        PluginEntry& e = m_entries[static_cast<size_t>(number - 1)];
        if (e.state == kPlaceholderState)
            return StartResult::Placeholder;
        if (e.running || e.module)
            return StartResult::AlreadyRunning;
        path = e.path;
        // Checked again because the file may have changed since Scan.
        if (!IsSafeFile(path)) {
            LogWarning(u"Plug-in %s refused: the file has changed owner or may be changed by others", path);
            return StartResult::LoadFailed;
        }
        LogInfo(u"Plug-in start: loading %s", path);
        void* module = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char* error = ::dlerror();
            LogWarning(u"Plug-in %s could not be loaded: %hs", path, error ? error : "");
            return StartResult::LoadFailed;
        }
        start = reinterpret_cast<LumoraPluginStartFn>(::dlsym(module, LUMORA_PLUGIN_START_SYMBOL));
        // Stored before start is tested, so that UnloadLocked can close the library if the
        // function is missing.
        e.module = module;
        if (!start) {
            UnloadLocked(e);
            return StartResult::LoadFailed;
        }
        e.state += 1;
        e.running = 1;
        // The token must be in the entry before the call, as the plug-in may finish before start
        // returns. Each start takes a new number, so a late report from an earlier run does not
        // end this one.
        e.token = token = m_nextToken++;
        e.inStart = true;
        e.finishedInStartCall = false;
        m_startThread = std::this_thread::get_id();
    }
    // Without the lock: the plug-in may report its end, or ask for the study, from inside the call.
    start(&m_host, token);
    std::lock_guard<std::mutex> lock(m_mutex);
    // The entry is found again by its number, so the list must not be replaced while start runs.
    PluginEntry& e = m_entries[static_cast<size_t>(number - 1)];
    e.inStart = false;
    m_startThread = std::thread::id();
    // If the end was reported on this thread, the report has returned along with start and the
    // library can go. If another thread reported it, that thread may still be returning through
    // the library's code, so unloading waits for the next Start or CloseAll.
    if (e.state == kFinishedState && e.finishedInStartCall) {
        UnloadLocked(e);
        return StartResult::FinishedInStart;
    }
    return StartResult::Started;
}

// Only marks the entry: the caller is still inside the library, so it cannot be unloaded here. A
// repeated report finds running at 0, is logged and returns false.
bool CPluginTable::OnFinished(std::uint64_t token)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (token == 0)
        return false;
    for (PluginEntry& e : m_entries) {
        if (e.token == token && e.running) {
            e.running = 0;
            e.state = kFinishedState;
            e.finishedInStartCall = e.inStart && std::this_thread::get_id() == m_startThread;
            LogInfo(u"Plug-in %s finished", e.path);
            return true;
        }
    }
    LogWarning(u"Plug-in finish for a start that does not run (token %I64u) ignored", static_cast<unsigned long long>(token));
    return false;
}

// Works in three steps: collect the closing functions under the lock, call them without it, then
// unload under the lock again.
void CPluginTable::CloseAll()
{
    std::vector<std::pair<LumoraPluginHostClosingFn, std::uint64_t>> closing;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (PluginEntry& e : m_entries) {
            if (e.module && e.running) {
                // This export is optional; a running plug-in without it is unloaded with no
                // notice.
                if (auto fn = reinterpret_cast<LumoraPluginHostClosingFn>(::dlsym(e.module, LUMORA_PLUGIN_HOST_CLOSING_SYMBOL)))
                    closing.emplace_back(fn, e.token);
            }
        }
    }
    // A plug-in may call finished from here, which needs the mutex. Whether it does or not, the
    // loop below unloads it.
    for (const auto& [fn, token] : closing)
        fn(&m_host, token);
    std::lock_guard<std::mutex> lock(m_mutex);
    for (PluginEntry& e : m_entries)
        if (e.module && !e.inStart)
            UnloadLocked(e);
}

// After a Scan this is at least 1, as the placeholder counts too.
int CPluginTable::Count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_entries.size());
}

// Returns a copy, which the caller can read without the lock; it does not follow later changes. A
// number outside 1..Count() gives a default entry.
PluginEntry CPluginTable::Entry(int number) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (number < 1 || number > static_cast<int>(m_entries.size()))
        return PluginEntry{};
    return m_entries[static_cast<size_t>(number - 1)];
}

bool CPluginTable::IsRunning(int number) const
{
    return Entry(number).running != 0;
}

bool CPluginTable::IsPlaceholder(int number) const
{
    return Entry(number).state == kPlaceholderState;
}
