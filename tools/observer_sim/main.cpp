// observer_sim: one workstation of a shared image root, without windows. It runs the image-root observer with a given
// computer name, fast flag and timings in milliseconds, keeps the study lists the way the study list pane does (a
// reload request loads the snapshot), and writes one JSON line per event to its log: the observer's steps (attempts,
// role changes, passes, step-down, stale flags, frozen and recovered master, no master, an ignored fast flag), every
// reload with a checksum of the loaded lists, the reports for the main window ("notify", with --database), and the
// stop. SIGTERM or SIGINT stops it the way the main window does at exit. As the program's start does, it makes the
// server-status folder when missing; the file layer's notices (a replaced link, another user's file replaced) are
// logged as "file_notice".
//
// The master's pass here only keeps the snapshot's header current: whenever the number of live slaves or the master's
// name differ from what it last wrote, it writes the snapshot again with the lists it holds.
//
// observer_sim --root DIR --name NAME --log FILE [--fast] [--listing]
//              [--timings MASTER,SLAVE,DIED,FORCESCAN,DBFILE,WAITSTEP,QUIETSTEP] [--stop-timeout MS]
#include "core/KORLog.h"
#include "database/store/DatabaseMasterPass.h"
#include "database/store/ImageRootObserver.h"
#include "database/store/StudyListSnapshot.h"
#include "platform/DateTime.h"
#include "platform/SharedFolders.h"
#include "platform/Sync.h"

#include <QCoreApplication>
#include <QStringList>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <mutex>

#include <sys/prctl.h>
#include <unistd.h>

namespace {

std::atomic<int> g_stopSignal{0};

class EventLog;
// Where the file layer's notices (a replaced link, another user's file replaced) go: the event log as well.
EventLog* g_noticeLog = nullptr;
void LogFileNotice(const QString& text);

void OnStopSignal(int signal) { g_stopSignal = signal; }

std::int64_t MonotonicNs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

QString JsonText(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        if (c == u'"' || c == u'\\')
            out += u'\\' + QString(c);
        else if (c.unicode() < 0x20)
            out += QString::asprintf("\\u%04x", c.unicode());
        else
            out += c;
    }
    return out + u'"';
}

class EventLog {
public:
    EventLog(const QString& path, const QString& name) : m_name(name)
    {
        m_file = std::fopen(path.toLocal8Bit().constData(), "a");
    }
    ~EventLog()
    {
        if (m_file)
            std::fclose(m_file);
    }
    bool IsOpen() const { return m_file != nullptr; }
    // `fields`: further JSON members, already formatted (",\"k\":v...").
    void Write(const QString& event, const QString& fields = QString())
    {
        const QString line = QStringLiteral("{\"t\":%1,\"pid\":%2,\"name\":%3,\"ev\":%4%5}\n")
                                 .arg(MonotonicNs())
                                 .arg(::getpid())
                                 .arg(JsonText(m_name), JsonText(event), fields);
        std::lock_guard<std::mutex> lock(m_mx);
        std::fputs(line.toUtf8().constData(), m_file);
        std::fflush(m_file);
    }

private:
    std::FILE* m_file = nullptr;
    QString m_name;
    std::mutex m_mx;
};

// FNV-1a over the patients' keys and the studies' folders and states.
QString ListChecksum(const CPatientListArray& patients, const CStudyListArray& studies)
{
    std::uint64_t h = 1469598103934665603ull;
    auto add = [&](const QString& text) {
        for (QChar c : text) {
            h ^= c.unicode();
            h *= 1099511628211ull;
        }
        h ^= 0xFFFF;
        h *= 1099511628211ull;
    };
    for (const CPatientListItem& p : patients)
        add(p.m_szKey);
    for (const CStudyListItem& s : studies)
        add(s.m_szFolder + QString::number(s.m_nState));
    return QString::asprintf("%016llx", (unsigned long long)h);
}

// The lists as the study list pane keeps them.
struct SimStudyList {
    CCriticalSection cs;
    CPatientListArray patients;
    CStudyListArray studies;
    std::atomic<BYTE> reload{1};
};

class SimMasterPass : public ObserverMasterPass {
public:
    SimMasterPass(EventLog& log, const QString& root) : m_log(log), m_root(root) {}
    bool ProcessMessages(CWorkerthreadObserveImageroot& observer) override
    {
        const StudyListSnapshotHeader header = *observer.m_pHeader;
        if (m_written && header.nSlaves == m_lastSlaves && header.szMaster == m_lastMaster)
            return false;
        CStudyListSnapshot current(m_root);
        CPatientListArray patients;
        CStudyListArray studies;
        current.Load(&patients, &studies);
        current.Close();
        CStudyListSnapshot snapshot(m_root);
        snapshot.SetHeader(header);
        const int result = snapshot.Save(patients, studies);
        m_log.Write(QStringLiteral("snapshot_written"),
                    QStringLiteral(",\"result\":%1,\"slaves\":%2").arg(result).arg(header.nSlaves));
        if (result == CStudyListSnapshot::Ok) {
            m_written = true;
            m_lastSlaves = header.nSlaves;
            m_lastMaster = header.szMaster;
        }
        return !observer.StillMaster();
    }

private:
    EventLog& m_log;
    QString m_root;
    bool m_written = false;
    std::int32_t m_lastSlaves = -1;
    QString m_lastMaster;
};

void LogFileNotice(const QString& text)
{
    LogWarning(u"%s", text);   // into the application log too, as the program tells them
    if (g_noticeLog)
        g_noticeLog->Write(QStringLiteral("file_notice"), QStringLiteral(",\"detail\":%1").arg(JsonText(text)));
}

int Usage()
{
    std::fputs("usage: observer_sim --root DIR --name NAME --log FILE [--fast] [--listing] [--database]\n"
               "         [--timings MASTER,SLAVE,DIED,FORCESCAN,DBFILE,WAITSTEP,QUIETSTEP] [--stop-timeout MS]\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QString root, name, logPath;
    bool fast = false, listing = false, database = false;
    ObserverTimings timings;
    DWORD stopTimeout = 30000;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == u"--root" && hasValue) {
            root = args[++i];
        } else if (a == u"--name" && hasValue) {
            name = args[++i];
        } else if (a == u"--log" && hasValue) {
            logPath = args[++i];
        } else if (a == u"--fast") {
            fast = true;
        } else if (a == u"--listing") {
            listing = true;
        } else if (a == u"--database") {
            database = true;
        } else if (a == u"--stop-timeout" && hasValue) {
            stopTimeout = args[++i].toUInt();
        } else if (a == u"--timings" && hasValue) {
            const QStringList v = args[++i].split(u',');
            if (v.size() != 7)
                return Usage();
            DWORD* fields[] = {&timings.nMasterTestMaster, &timings.nSlaveTestMaster, &timings.nMasterHasDied,
                               &timings.nMasterForceScan, &timings.nSlaveTestDBFile, &timings.nWaitStep,
                               &timings.nQuietStep};
            for (int k = 0; k < 7; ++k) {
                bool ok = false;
                *fields[k] = v[k].toUInt(&ok);
                if (!ok || *fields[k] == 0)
                    return Usage();
            }
        } else {
            return Usage();
        }
    }
    if (root.isEmpty() || name.isEmpty() || logPath.isEmpty())
        return Usage();
    // The study-state messages this workstation writes carry the same name.
    qputenv("VEXA_COMPUTER_NAME", name.toUtf8());

    EventLog log(logPath, MakeObserverComputerName(name));
    if (!log.IsOpen()) {
        std::fprintf(stderr, "observer_sim: cannot write %s\n", logPath.toLocal8Bit().constData());
        return 1;
    }
    std::signal(SIGTERM, OnStopSignal);
    std::signal(SIGINT, OnStopSignal);
    // A workstation started by a harness stops with it, even when the harness dies.
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent)
        g_stopSignal = SIGTERM;

    g_noticeLog = &log;
    vx::SetFileNoticeSink(&LogFileNotice);
    // As the program's start does: the server-status folder is made when missing (for every user of the root).
    vx::AddSharedRoot(root);
    vx::MakeFolder(root + QStringLiteral("/(ServerStatus)"));

    SimStudyList list;
    CWorkerthreadObserveImageroot* observer = nullptr;
    ObserveImagerootInputs in;
    in.szImageRoot = root;
    in.szComputerName = name;
    in.timings = timings;
    in.bForceListing = listing;
    in.fnIsFastComputer = [fast] { return fast; };
    in.fnRequestReload = [&list] { list.reload = 1; };
    in.fnPostDatabaseChanged = [&log, &observer] {
        log.Write(QStringLiteral("db_changed"), QStringLiteral(",\"frozen\":%1").arg(JsonText(observer->GetFrozenMaster())));
    };
    in.fnTrace = [&log](ObserverEvent event, const QString& detail) {
        log.Write(QString::fromLatin1(ObserverEventName(event)),
                  detail.isEmpty() ? QString() : QStringLiteral(",\"detail\":%1").arg(JsonText(detail)));
    };
    if (database) {
        // The real pass: study-state messages, the snapshot rebuilt from the master's own lists, the rescan.
        ImageRootHooks hooks;
        hooks.reloadStudyList = [&list] { list.reload = 1; };
        // The one-line reports the main window shows in its status strip.
        hooks.notify = [&log](const DatabaseNotice& notice) {
            log.Write(QStringLiteral("notify"), QStringLiteral(",\"detail\":%1").arg(JsonText(notice.text)));
        };
        in.pMasterPass = std::make_shared<CDatabaseMasterPass>(root, name, hooks);
    } else {
        in.pMasterPass = std::make_shared<SimMasterPass>(log, root);
    }
    observer = new CWorkerthreadObserveImageroot(WorkerThreadProc, in);
    log.Write(QStringLiteral("start"), QStringLiteral(",\"fast\":%1,\"full_name\":%2")
                                           .arg(fast ? "true" : "false", JsonText(name)));
    if (!observer->CreateThread(CREATE_SUSPENDED)) {
        log.Write(QStringLiteral("error"), QStringLiteral(",\"detail\":\"no thread\""));
        return 1;
    }
    observer->ResumeThread();

    const DWORD tick = std::max<DWORD>(10, timings.nQuietStep / 2);
    while (!g_stopSignal) {
        if (list.reload.exchange(0)) {
            CStudyListSnapshot snapshot(root);
            CPatientListArray patients;
            CStudyListArray studies;
            const int result = snapshot.Load(&patients, &studies);
            snapshot.Close();
            if (result == CStudyListSnapshot::SharingViolation) {
                list.reload = 1;
            } else {
                CSingleLock lock(&list.cs, TRUE);
                if (result == CStudyListSnapshot::Ok || snapshot.EmptiedArrays()) {
                    list.patients.swap(patients);
                    list.studies.swap(studies);
                }
                log.Write(QStringLiteral("reload"), QStringLiteral(",\"result\":%1,\"checksum\":\"%2\",\"patients\":%3,"
                                                                   "\"studies\":%4,\"slaves\":%5")
                                                        .arg(result)
                                                        .arg(ListChecksum(list.patients, list.studies))
                                                        .arg(list.patients.size())
                                                        .arg(list.studies.size())
                                                        .arg(snapshot.GetHeader().nSlaves));
            }
        }
        Sleep(tick);
    }

    // As the main window at exit: raise the priority, wait, free only an ended thread.
    const DWORD start = GetTickCount();
    observer->SetThreadPriority(THREAD_PRIORITY_ABOVE_NORMAL);
    const bool ended = WaitForSingleObject(observer->m_hThread, stopTimeout) != WAIT_TIMEOUT;
    log.Write(QStringLiteral("stop"), QStringLiteral(",\"ms\":%1,\"ended\":%2,\"signal\":%3")
                                          .arg(GetTickCount() - start)
                                          .arg(ended ? "true" : "false")
                                          .arg(g_stopSignal.load()));
    if (!ended)
        ::_exit(1);   // the thread still runs: its object is not freed under it
    delete observer;
    return 0;
}
