// The plug-in table: the shared libraries of the "Plugins" folder that answer the plug-in interface
// (PluginInterface.h), listed once, started from the Tools > Plug_ins submenu and unloaded when they report that
// they finished.
//
// Entries are numbered from 1; entry n is the submenu's item n. An entry is idle (not loaded), running (loaded, its
// start token live), or finished (still loaded, waiting to be unloaded). A finish reported from inside the start
// call unloads the library right after the call returned; a finish reported later, or from another thread of the
// plug-in, unloads it at the next plug-in command (or when the table is closed). Every load is matched by exactly one unload, and a finish only ever
// concerns the start whose token it carries.
//
// Libraries are loaded only by absolute path, only from a folder owned by this user or by root and not writable by
// group or others, only from files with the same rule, and never when the program runs from a removable medium.
// Every load and unload is logged.
#pragma once

#include "app/PluginInterface.h"
#include "volume/study/StudyInfo.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

struct PluginEntry {
    std::int32_t id = 0;
    // 0 idle; raised by 1 at each load; kPlaceholderState for "No Plugin installed"; kFinishedState finished,
    // waiting to be unloaded.
    std::int32_t state = 0;
    void* module = nullptr;
    std::int32_t running = 0;
    QString name;
    QString path;
    // The token of the start in progress (0: none). Tokens are never reused.
    std::uint64_t token = 0;
    // Set while the start call has not returned.
    bool inStart = false;
    // The finish came from inside the start call, on its thread: the library goes as soon as the call returned.
    bool finishedInStartCall = false;
};

// Fills the record from the study description; FALSE (record zeroed, its size set) when no volume is ready.
bool FillStudyRecord(const CStudyInfo& info, bool volumeReady, LumoraStudyRecord& record);

class CPluginTable {
public:
    static constexpr std::int32_t kPlaceholderState = 999;
    static constexpr std::int32_t kFinishedState = 99999;
    // Names longer than this are cut.
    static constexpr int kMaxNameLength = 1023;

    CPluginTable();
    ~CPluginTable();
    CPluginTable(const CPluginTable&) = delete;
    CPluginTable& operator=(const CPluginTable&) = delete;

    // Where the study record comes from (none: no study).
    using StudySource = std::function<bool(LumoraStudyRecord& record)>;
    void SetStudySource(StudySource source);
    // Where pictures by image key come from (none: every render is empty): width, height and 4-byte pixels
    // (blue, green, red, 0).
    using KeySource = std::function<bool(const QString& key, int& width, int& height, std::vector<std::uint8_t>& pixels)>;
    void SetKeySource(KeySource source);

    // Why a folder's libraries are not loaded: empty when they may be.
    static QString RefuseFolderReason(const QString& folder, bool onRemovableMedium);
    // Lists the folder's libraries ("*.so") that announce a name; the placeholder entry (name `placeholderName`)
    // when none does or the folder may not be used. Returns the number of entries. Running plug-ins are closed first.
    int Scan(const QString& folder, bool onRemovableMedium, const QString& placeholderName);
    // Loads the library, lets it announce its name and unloads it; TRUE with the name when it announced one.
    bool Probe(const QString& path, QString& name);

    enum class StartResult { NoSuchEntry, Placeholder, AlreadyRunning, LoadFailed, Started, FinishedInStart };
    // Starts entry `number` (1..count): finished entries are unloaded first.
    StartResult Start(int number);
    // The plug-in with this token finished (any thread). FALSE when no running start has the token.
    bool OnFinished(std::uint64_t token);
    // Unloads every finished entry whose start call has returned.
    void UnloadFinished();
    // Tells running plug-ins that the host closes, then unloads every loaded library.
    void CloseAll();

    int Count() const;
    // A copy of entry `number` (1..count); an empty entry for another number.
    PluginEntry Entry(int number) const;
    bool IsRunning(int number) const;
    bool IsPlaceholder(int number) const;

    // The host table the libraries see (for tests of the interface).
    const LumoraHost* Host() const { return &m_host; }

private:
    static void HostAnnounce(const LumoraHost* host, const std::uint16_t* name, std::int32_t length);
    static std::int32_t HostGetStudyRecord(const LumoraHost* host, LumoraStudyRecord* record, std::uint32_t size);
    static void HostFinished(const LumoraHost* host, std::uint64_t token);
    static std::int64_t HostRenderKey(const LumoraHost* host, const char* key, std::int32_t* width,
                                      std::int32_t* height, std::uint8_t* pixels, std::uint64_t capacity);
    // Unloads an entry's library (mutex held); the entry becomes idle.
    void UnloadLocked(PluginEntry& entry);
    static bool IsSafeFile(const QString& path);

    LumoraHost m_host{};
    mutable std::mutex m_mutex;
    std::vector<PluginEntry> m_entries;
    StudySource m_studySource;
    KeySource m_keySource;
    std::uint64_t m_nextToken = 1;
    // The thread running a start call (finishes from it come from inside the call).
    std::thread::id m_startThread;
    // The name announced during the probe in progress.
    QString m_probeName;
    bool m_probing = false;
};
