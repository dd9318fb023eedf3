// File-system operations of the image-root observer on an idle image root: one master and one slave (two observers
// in this process, as two workstations) run with the default periods scaled down, and their operations are counted
// per idle minute of the unscaled periods. The goal is that an idle slave does no more than one status query per
// look at the snapshot.
//
// Usage: observer_idle [scale [minutes]]
// Defaults: periods divided by 30 (an idle minute lasts 2 s), 3 measured minutes after one minute of warm-up. The
// image root is a temporary folder removed at the end.

#include "database/store/ImageRootObserver.h"
#include "database/store/StudyListSnapshot.h"
#include "platform/DateTime.h"
#include "platform/Sync.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

ObserverTimings Scaled(unsigned scale)
{
    ObserverTimings t;
    for (DWORD* v : {&t.nMasterTestMaster, &t.nSlaveTestMaster, &t.nMasterHasDied, &t.nMasterForceScan,
                     &t.nSlaveTestDBFile, &t.nWaitStep, &t.nQuietStep})
        *v = std::max<DWORD>(1, *v / scale);
    return t;
}

struct Counts {
    std::uint64_t status = 0, other = 0, checks = 0;
};

Counts Read(const CWorkerthreadObserveImageroot& o)
{
    return {o.GetStatusQueryCount(), o.GetOtherFileOpCount(), o.GetSnapshotCheckCount()};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const unsigned scale = argc > 1 ? unsigned(std::max(1, std::atoi(argv[1]))) : 30u;
    const unsigned minutes = argc > 2 ? unsigned(std::max(1, std::atoi(argv[2]))) : 3u;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "observer_idle: no temporary folder\n");
        return 1;
    }
    const QString root = dir.path();
    QDir().mkpath(root + QStringLiteral("/(ServerStatus)"));
    CStudyListSnapshot(root).Save({}, {});

    std::atomic<int> masters[2] = {0, 0};
    auto start = [&](const char* name, int index) {
        ObserveImagerootInputs in;
        in.fnTrace = [&masters, index](ObserverEvent event, const QString&) {
            if (event == ObserverEvent::MasterStart)
                ++masters[index];
            else if (event == ObserverEvent::MasterEnd)
                --masters[index];
        };
        in.szImageRoot = root;
        in.szComputerName = QString::fromLatin1(name);
        in.timings = Scaled(scale);
        auto* o = new CWorkerthreadObserveImageroot(WorkerThreadProc, in);
        o->CreateThread(CREATE_SUSPENDED);
        o->ResumeThread();
        return o;
    };
    CWorkerthreadObserveImageroot* first = start("BENCHMASTER", 0);
    Sleep(200);   // the first one takes the lock
    CWorkerthreadObserveImageroot* second = start("BENCHSLAVE", 1);
    const DWORD minuteMs = 60000 / scale;
    Sleep(minuteMs);   // warm-up: both settled in their roles
    CWorkerthreadObserveImageroot* master = masters[0].load() > 0 ? first : second;
    CWorkerthreadObserveImageroot* slave = master == first ? second : first;
    const Counts m0 = Read(*master), s0 = Read(*slave);
    Sleep(minuteMs * minutes);
    const Counts m1 = Read(*master), s1 = Read(*slave);

    const double perMinute = 1.0 / minutes;
    const double slaveStatus = double(s1.status - s0.status) * perMinute;
    const double slaveChecks = double(s1.checks - s0.checks) * perMinute;
    std::printf("slave status queries: %.1f per idle minute\n", slaveStatus);
    std::printf("slave snapshot checks: %.1f per idle minute\n", slaveChecks);
    std::printf("slave other file operations: %.1f per idle minute\n", double(s1.other - s0.other) * perMinute);
    std::printf("master status queries: %.1f per idle minute\n", double(m1.status - m0.status) * perMinute);
    std::printf("master other file operations: %.1f per idle minute\n", double(m1.other - m0.other) * perMinute);
    std::printf("ratio slave status queries per snapshot check: %.2f\n",
                slaveChecks > 0 ? slaveStatus / slaveChecks : 0.0);

    for (CWorkerthreadObserveImageroot* o : {first, second})
        o->SetThreadPriority(THREAD_PRIORITY_ABOVE_NORMAL);
    for (CWorkerthreadObserveImageroot* o : {first, second}) {
        WaitForSingleObject(o->m_hThread, 30000);
        delete o;
    }
    return 0;
}
