// The plug-in table and the plug-in interface: which libraries are listed, starts and finishes by token, one unload
// per load, the folder rules, the study record and the host table's layout.
#include "app/PartnerHandOff.h"
#include "app/Plugins.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <dlfcn.h>
#include <sys/stat.h>

namespace {

// The tests pass this text to Scan, which lists it as the one entry when no plug-in can be listed.
// A comparison with a list holding just this text therefore proves that nothing else got in.
const QString kPlaceholder = QStringLiteral("No Plugin installed");

// A "Plugins" folder in the sandbox holding copies of the named test plug-ins ("alpha" -> alpha.so).
QString MakePluginFolder(const QStringList& plugins, mode_t folderMode = 0755)
{
    // The path is the same for each call in one sandbox, so files from an earlier call stay beside
    // the new ones. Where the exact folder content matters, the caller has to remove the folder
    // first.
    const QString folder = vx::test::SandboxRoot() + QStringLiteral("/Plugins");
    QDir().mkpath(folder);
    for (const QString& p : plugins) {
        const QString target = folder + u'/' + p + QStringLiteral(".so");
        // QFile::copy refuses to overwrite an existing file, so an older copy has to go first.
        QFile::remove(target);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value. The plug-in's name is added to tell which copy failed.
        EXPECT_TRUE(QFile::copy(QStringLiteral(VEXA_TEST_PLUGIN_DIR "/") + p + QStringLiteral(".so"), target)) << p.toStdString();
        ::chmod(QFile::encodeName(target).constData(), 0755);
    }
    ::chmod(QFile::encodeName(folder).constData(), folderMode);
    // Both modes are set with chmod and not left to creation, since the umask does not apply to
    // chmod. Under umask 022 a folder created with 0775 would come out as 0755 and the
    // group-writable case would test nothing.
    return folder;
}

// The loaded copy of a plug-in (a second reference, which the caller closes again).
void* LoadedCopy(const QString& path)
{
    // RTLD_NOLOAD gives a handle only when the library is already in the process and null
    // otherwise, so the same call reaches a plug-in's hooks and proves that it is gone. A non-null
    // result raises the reference count and needs its own dlclose.
    return ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_NOLOAD);
}

// The cast checks nothing: Fn has to match the exported function's real signature. An unknown name
// gives null.
template <class Fn>
Fn Hook(void* module, const char* name)
{
    return reinterpret_cast<Fn>(::dlsym(module, name));
}

QStringList Names(const CPluginTable& table)
{
    QStringList names;
    // Entries are numbered from 1, not 0. The names keep the table's order, so comparing the
    // result with a fixed list checks the order as well.
    for (int n = 1; n <= table.Count(); ++n)
        names << table.Entry(n).name;
    return names;
}

TEST(PluginTableTest, ListsOnlyLibrariesThatAnnounceAName)
{
    struct Case {
        const char* name;
        QStringList files;
        QStringList listed;
    };
    // In the mixed case the files are copied as beta, silent, alpha but listed as Alpha, Beta: the
    // library without a name is dropped and the order does not follow the copying.
    const Case cases[] = {
        {"empty folder", {}, {kPlaceholder}},
        {"silent only", {QStringLiteral("silent")}, {kPlaceholder}},
        {"mixed", {QStringLiteral("beta"), QStringLiteral("silent"), QStringLiteral("alpha")},
         {QStringLiteral("Alpha"), QStringLiteral("Beta")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // MakePluginFolder only adds files, so the libraries of one case would otherwise still be
        // there in the next.
        QDir(vx::test::SandboxRoot() + QStringLiteral("/Plugins")).removeRecursively();
        const QString folder = MakePluginFolder(c.files);
        CPluginTable table;
        // The returned count includes the placeholder: the empty folder gives 1 and the mixed one
        // 2.
        EXPECT_EQ(table.Scan(folder, false, kPlaceholder), c.listed.size());
        EXPECT_EQ(Names(table), c.listed);
        for (int n = 1; n <= table.Count(); ++n) {
            EXPECT_EQ(table.Entry(n).id, n);
            EXPECT_EQ(table.Entry(n).module, nullptr);   // listing leaves nothing loaded
        }
        // The placeholder has the number 1 like a real first entry, so a caller can ask to start
        // it. Start then answers with a result of its own.
        if (c.listed == QStringList{kPlaceholder}) {
            EXPECT_TRUE(table.IsPlaceholder(1));
            EXPECT_EQ(table.Start(1), CPluginTable::StartResult::Placeholder);
        }
    }
}

TEST(PluginTableTest, FoldersAndFilesOthersMayChangeAreNotLoaded)
{
    struct Case {
        const char* name;
        mode_t folderMode;
        mode_t fileMode;
        bool removable;
        bool relative;
        bool listed;
    };
    // The refused cases differ from the first one in a single setting, so a failure points at one
    // rule. 0775 adds write permission for the group, 0757 for others.
    const Case cases[] = {
        {"private folder", 0755, 0755, false, false, true},
        {"group-writable folder", 0775, 0755, false, false, false},
        {"world-writable folder", 0757, 0755, false, false, false},
        {"group-writable library", 0755, 0775, false, false, false},
        {"removable medium", 0755, 0755, true, false, false},
        {"relative path", 0755, 0755, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // MakePluginFolder sets the library to 0755, so the file mode of the case has to be
        // applied after it.
        const QString folder = MakePluginFolder({QStringLiteral("alpha")}, c.folderMode);
        ::chmod(QFile::encodeName(folder + QStringLiteral("/alpha.so")).constData(), c.fileMode);
        // The relative path leads to the same private folder as the first case, so only the form
        // of the path can cause the refusal.
        const QString given = c.relative ? QDir::current().relativeFilePath(folder) : folder;
        CPluginTable table;
        table.Scan(given, c.removable, kPlaceholder);
        EXPECT_EQ(Names(table), c.listed ? QStringList{QStringLiteral("Alpha")} : QStringList{kPlaceholder});
        ::chmod(QFile::encodeName(folder).constData(), 0755);
    }
}

TEST(PluginTableTest, EachFinishEndsOnlyItsOwnStartAndUnloadsOnce)
{
    const QString folder = MakePluginFolder({QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("early")});
    CPluginTable table;
    // The 42 is handed to Alpha through the host table and read back below with
    // test_plugin_slices, which proves the whole way from the source to the plug-in. The source
    // has to be set before the start.
    table.SetStudySource([](LumoraStudyRecord& r) {
        r.slices = 42;
        return true;
    });
    table.Scan(folder, false, kPlaceholder);
    // This fixes the numbers used below: 1 is Alpha, 2 is Beta, 3 is Early. Nothing after it would
    // make sense with another order, hence ASSERT.
    ASSERT_EQ(Names(table), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Early")}));

    // The plug-in that reports its end inside its start is unloaded right after.
    EXPECT_EQ(table.Start(3), CPluginTable::StartResult::FinishedInStart);
    EXPECT_EQ(table.Entry(3).module, nullptr);
    EXPECT_FALSE(table.IsRunning(3));

    ASSERT_EQ(table.Start(1), CPluginTable::StartResult::Started);
    ASSERT_EQ(table.Start(2), CPluginTable::StartResult::Started);
    EXPECT_EQ(table.Start(1), CPluginTable::StartResult::AlreadyRunning);
    // Kept as a value because the entry gets another token when Alpha is started again, and the
    // end of the test compares the two.
    const std::uint64_t alphaToken = table.Entry(1).token;
    EXPECT_NE(alphaToken, table.Entry(2).token);

    // These second references have to be closed before the checks that the libraries are gone.
    // While one is open the library stays in the process, even after the table has unloaded its
    // own.
    void* alpha = LoadedCopy(table.Entry(1).path);
    void* beta = LoadedCopy(table.Entry(2).path);
    ASSERT_NE(alpha, nullptr);
    ASSERT_NE(beta, nullptr);
    EXPECT_EQ(Hook<int32_t (*)()>(alpha, "test_plugin_slices")(), 42);
    EXPECT_EQ(Hook<int32_t (*)()>(alpha, "test_plugin_record_size")(), static_cast<int32_t>(sizeof(LumoraStudyRecord)));

    // Beta finishes: only Beta is marked, and it goes at the next plug-in command; Alpha keeps running.
    EXPECT_EQ(Hook<int (*)()>(beta, "test_plugin_finish")(), 1);
    ::dlclose(beta);
    // The finish call comes from code inside Beta and returns there, so unloading during the call
    // would take away the code being run. That is why the entry is only marked here.
    EXPECT_EQ(table.Entry(2).state, CPluginTable::kFinishedState);
    EXPECT_TRUE(table.IsRunning(1));
    // Starting Early serves as the next plug-in command: on the way it unloads the marked Beta and
    // leaves the running Alpha alone.
    EXPECT_EQ(table.Start(3), CPluginTable::StartResult::FinishedInStart);
    EXPECT_EQ(table.Entry(2).module, nullptr);
    EXPECT_EQ(LoadedCopy(table.Entry(2).path), nullptr);   // one unload per load: gone from the process
    EXPECT_TRUE(table.IsRunning(1));
    EXPECT_NE(table.Entry(1).module, nullptr);

    // A finish of an ended start (and of no start) changes nothing.
    EXPECT_FALSE(table.OnFinished(table.Entry(2).token));
    EXPECT_FALSE(table.OnFinished(0));
    // Alpha's token plus 1000 is far above the few numbers given out here. OnFinished answers
    // false for it, and Alpha, whose own token is still good, keeps running.
    EXPECT_FALSE(table.OnFinished(alphaToken + 1000));
    EXPECT_TRUE(table.IsRunning(1));

    EXPECT_EQ(Hook<int (*)()>(alpha, "test_plugin_finish")(), 1);
    ::dlclose(alpha);
    // Does the unloading of marked entries directly, without another start. The test's own
    // reference was closed just before, so the library really leaves the process.
    table.UnloadFinished();
    EXPECT_EQ(table.Entry(1).module, nullptr);
    EXPECT_EQ(LoadedCopy(table.Entry(1).path), nullptr);
    // Started again, it gets a new token.
    ASSERT_EQ(table.Start(1), CPluginTable::StartResult::Started);
    // Because tokens grow, a late finish carrying the token of the first run cannot end the second
    // one.
    EXPECT_GT(table.Entry(1).token, alphaToken);
    // Alpha is running and has reported no end at this point, so CloseAll has to unload running
    // entries too, not just marked ones.
    table.CloseAll();
    EXPECT_EQ(table.Entry(1).module, nullptr);
}

TEST(PluginTableTest, FinishFromAnotherThreadDuringStartWaitsForTheNextCommand)
{
    // The plug-in's own thread may still be inside the library when start returns: it is not unloaded then.
    const QString folder = MakePluginFolder({QStringLiteral("threaded"), QStringLiteral("early")});
    CPluginTable table;
    table.Scan(folder, false, kPlaceholder);
    ASSERT_EQ(Names(table), (QStringList{QStringLiteral("Early"), QStringLiteral("Threaded")}));
    // The result is Started although the finish has already arrived, as the next line shows.
    // FinishedInStart is kept for a plug-in like Early, which can be unloaded at once.
    EXPECT_EQ(table.Start(2), CPluginTable::StartResult::Started);
    EXPECT_FALSE(table.IsRunning(2));
    EXPECT_EQ(table.Entry(2).state, CPluginTable::kFinishedState);
    EXPECT_NE(table.Entry(2).module, nullptr);
    EXPECT_EQ(table.Start(1), CPluginTable::StartResult::FinishedInStart);
    EXPECT_EQ(table.Entry(2).module, nullptr);
    EXPECT_EQ(LoadedCopy(table.Entry(2).path), nullptr);
}

// The host table and the record are a stored interface: their layout is fixed.
static_assert(offsetof(LumoraHost, size) == 0 && offsetof(LumoraHost, version) == 4);
// Size and version fill bytes 0 to 7; then five members of 8 bytes follow at 8, 16, 24, 32 and 40,
// which ends the table at 48. This holds only where pointers take 8 bytes.
static_assert(offsetof(LumoraHost, host_data) == 8 && offsetof(LumoraHost, announce) == 16);
static_assert(offsetof(LumoraHost, get_study_record) == 24 && offsetof(LumoraHost, finished) == 32);
static_assert(offsetof(LumoraHost, render_key) == 40 && sizeof(LumoraHost) == 48);
static_assert(offsetof(LumoraStudyRecord, slices) == 4 && offsetof(LumoraStudyRecord, smallest_sample) == 20);
static_assert(offsetof(LumoraStudyRecord, voxel_size) == 24 && offsetof(LumoraStudyRecord, panoramic_width) == 48);
static_assert(offsetof(LumoraStudyRecord, lateral_height) == 76 && offsetof(LumoraStudyRecord, study_folder) == 80);
// The texts advance in steps of 520 bytes from offset 80: 80 + 520 = 600, 80 + 7 * 520 = 3720, and
// the record ends at 80 + 8 * 520 = 4240. Widening one field would move what follows and break
// plug-ins already built.
static_assert(offsetof(LumoraStudyRecord, patient_name) == 600 && offsetof(LumoraStudyRecord, study_text_3) == 3720);
static_assert(sizeof(LumoraStudyRecord) == 4240);

// A later host with a longer table (version 2 with one more member).
struct LaterHost {
    // Has to stay the first member: a pointer to it is then also the start of the longer table,
    // and a plug-in that knows the shorter one finds its members at the usual offsets.
    LumoraHost v1;
    void (*request_picture)(const LumoraHost*, const char*);
    // The callbacks are lambdas without captures, as a plain function pointer requires, so they
    // leave their results in these statics.
    static inline QString announced;
    static inline std::uint32_t recordSize = 0;
    static inline std::uint64_t finishedToken = 0;
};

TEST(PluginTableTest, PluginOfTheFirstTableRunsWithALongerHostTable)
{
    const QString path = QStringLiteral(VEXA_TEST_PLUGIN_DIR "/alpha.so");
    void* module = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr);
    auto probe = Hook<LumoraPluginProbeFn>(module, LUMORA_PLUGIN_PROBE_SYMBOL);
    auto start = Hook<LumoraPluginStartFn>(module, LUMORA_PLUGIN_START_SYMBOL);
    ASSERT_TRUE(probe && start);

    // The braces set the members not assigned below to null, among them render_key and
    // request_picture. The plug-in has to get through probe, start and finish without them.
    LaterHost host{};
    // The size of the whole longer table, 48 + 8 = 56 bytes where pointers take 8; the static
    // members do not count.
    host.v1.size = sizeof host;
    host.v1.version = 2;
    host.v1.announce = [](const LumoraHost*, const uint16_t* name, int32_t n) {
        LaterHost::announced = QString::fromUtf16(reinterpret_cast<const char16_t*>(name), n);
    };
    // Writes no further than the size the caller passes in, and stores that size in the record.
    host.v1.get_study_record = [](const LumoraHost*, LumoraStudyRecord* r, uint32_t size) -> int32_t {
        LaterHost::recordSize = size;
        std::memset(r, 0, size);
        r->size = size;
        r->slices = 7;
        return 1;
    };
    host.v1.finished = [](const LumoraHost*, uint64_t token) { LaterHost::finishedToken = token; };
    EXPECT_EQ(probe(&host.v1), LUMORA_INTERFACE_VERSION);
    EXPECT_EQ(LaterHost::announced, QStringLiteral("Alpha"));
    // The token 77 goes into the plug-in here and has to come back unchanged through finished when
    // the hook is called.
    start(&host.v1, 77);
    EXPECT_EQ(LaterHost::recordSize, sizeof(LumoraStudyRecord));
    EXPECT_EQ(Hook<int32_t (*)()>(module, "test_plugin_slices")(), 7);
    EXPECT_EQ(Hook<int (*)()>(module, "test_plugin_finish")(), 1);
    EXPECT_EQ(LaterHost::finishedToken, 77u);
    ::dlclose(module);
}

TEST(PluginTableTest, StudyRecordIsFilledUpToTheSizeTheCallerKnows)
{
    CPluginTable table;
    // slices lies at offset 4, within the first 16 bytes, and study_folder at 80, beyond them. The
    // short request below therefore tells the two apart.
    table.SetStudySource([](LumoraStudyRecord& r) {
        r.slices = 9;
        r.columns = 64;
        r.study_folder[0] = u'S';
        return true;
    });
    const LumoraHost* host = table.Host();
    EXPECT_EQ(host->size, sizeof(LumoraHost));
    EXPECT_EQ(host->version, static_cast<uint32_t>(LUMORA_INTERFACE_VERSION));

    // A caller that knows only the first 16 bytes gets those and nothing after them.
    unsigned char buffer[sizeof(LumoraStudyRecord)];
    // 0xEE marks untouched bytes. Byte 16 still holding it after the short request shows that
    // writing stopped at byte 15.
    std::memset(buffer, 0xEE, sizeof buffer);
    auto* record = reinterpret_cast<LumoraStudyRecord*>(buffer);
    EXPECT_EQ(host->get_study_record(host, record, 16), 1);
    EXPECT_EQ(record->size, 16u);
    EXPECT_EQ(record->slices, 9);
    EXPECT_EQ(buffer[16], 0xEE);
    EXPECT_EQ(host->get_study_record(host, record, sizeof(LumoraStudyRecord)), 1);
    EXPECT_EQ(record->columns, 64);
    EXPECT_EQ(record->study_folder[0], u'S');

    // Without a volume: zeros, 0.
    CStudyInfo info;
    // The slice count is set although there is no volume, so the 0 expected below comes from the
    // missing volume and not from empty study data.
    info.m_nNumSlices = 5;
    LumoraStudyRecord filled;
    EXPECT_FALSE(FillStudyRecord(info, false, filled));
    EXPECT_EQ(filled.slices, 0);
    EXPECT_EQ(filled.size, sizeof filled);
    info.m_csStudyFolder = QString(400, u'x');   // longer than the text field: cut, terminated
    EXPECT_TRUE(FillStudyRecord(info, true, filled));
    EXPECT_EQ(filled.slices, 5);
    // The cut text uses the field up to its second to last unit, and the last one holds the
    // terminating zero.
    EXPECT_EQ(filled.study_folder[LUMORA_TEXT_UNITS - 2], u'x');
    EXPECT_EQ(filled.study_folder[LUMORA_TEXT_UNITS - 1], 0);
}

} // namespace

// The version 2 picture request: the size first, then the pixels when the caller's room holds them; an empty render,
// a key without a terminator within reach and a table without a source give nothing.
TEST(PluginTableTest, PictureRequestHandsOverTheRenderedKey)
{
    const QString folder = MakePluginFolder({QStringLiteral("alpha")});
    CPluginTable table;
    // Keeps the last key that reached the source. It shows whether a request was refused by the
    // source or stopped before it.
    QString asked;
    table.SetKeySource([&](const QString& key, int& w, int& h, std::vector<std::uint8_t>& pixels) {
        asked = key;
        if (!key.startsWith(u'P'))
            return false;
        // Three by two pixels of four bytes make the 24 bytes expected below. Each byte holds its
        // own index except the fourth of a pixel, which is 0: byte 5 is 5 and byte 7 is 0.
        w = 3;
        h = 2;
        pixels.assign(24, 0);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = std::uint8_t(i % 4 == 3 ? 0 : i);
        return true;
    });
    table.Scan(folder, false, kPlaceholder);
    ASSERT_EQ(table.Start(1), CPluginTable::StartResult::Started);
    void* alpha = LoadedCopy(table.Entry(1).path);
    ASSERT_NE(alpha, nullptr);
    auto render = Hook<int64_t (*)(const char*, int32_t*, int32_t*, uint8_t*, uint64_t)>(alpha, "test_plugin_render");
    ASSERT_NE(render, nullptr);

    // Starting at -1 makes it visible that the request writes both values.
    int32_t w = -1, h = -1;
    EXPECT_EQ(render("PCY000-00001-00001-1.00", &w, &h, nullptr, 0), 24);
    EXPECT_EQ(asked, QStringLiteral("PCY000-00001-00001-1.00"));
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    std::uint8_t small[8];
    std::memset(small, 0xEE, sizeof small);
    // The answer is the size needed, 24, not the 8 bytes offered, so a caller can tell that its
    // room was too small.
    EXPECT_EQ(render("PCY000-00001-00001-1.00", &w, &h, small, sizeof small), 24);
    EXPECT_EQ(small[0], 0xEE);   // too little room: nothing copied
    std::uint8_t pixels[24];
    EXPECT_EQ(render("PCY000-00001-00001-1.00", &w, &h, pixels, sizeof pixels), 24);
    EXPECT_EQ(pixels[5], 5);
    EXPECT_EQ(pixels[7], 0);

    // The source refuses this key because it does not begin with P. Width and height are set to 0
    // and do not keep the 3 and 2 of the request before.
    EXPECT_EQ(render("IcY000-00001-00001-1.00", &w, &h, pixels, sizeof pixels), 0);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    const std::string tooLong(200, 'P');
    // Cleared so that a key arriving now would show. The long key begins with P, which the source
    // would accept, so an empty text proves that it was stopped earlier.
    asked.clear();
    EXPECT_EQ(render(tooLong.c_str(), &w, &h, nullptr, 0), 0);
    EXPECT_TRUE(asked.isEmpty());
    // Takes the source away while Alpha is running: the key that gave 24 bytes above now gives 0.
    table.SetKeySource({});
    EXPECT_EQ(render("PCY000-00001-00001-1.00", &w, &h, nullptr, 0), 0);

    EXPECT_EQ(Hook<int (*)()>(alpha, "test_plugin_finish")(), 1);
    ::dlclose(alpha);
}
