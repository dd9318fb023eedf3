// Speed of the database master: one pass over 100 and 1,000 study-state messages against lists of 10,000 and
// 50,000 studies (the snapshot rewritten at its end), and a rescan walk of 1,000 patients with three studies each,
// every study already known (warm caches, no pacing). The pass's lookups are compared with a linear search of the
// same lists.
//
// Usage: database_pass [runs [patients [study counts...]]]
// Defaults: 5 timed runs after one warm-up; 1000 patients for the walk; 10000 and 50000 studies. Each figure is the
// median. The files go to a temporary folder removed at the end.

#include "bench/BenchImages.h"
#include "bench/BenchTiming.h"
#include "core/StudyStateItem.h"
#include "database/store/RescanWorker.h"
#include "database/store/StateMessages.h"
#include "database/store/StudyListSnapshot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <sys/resource.h>

namespace {

// Processor time of this process (user and system), in ms: the machine's other load does not count.
double CpuMs()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

double PeakMegabytes()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

QString StudyPath(int s) { return QStringLiteral("P%1\\2024%2\\%3").arg(s / 3).arg(1000 + s % 3).arg(s); }

// A snapshot of `count` studies, three per patient; every fifth study is still reconstructing.
void MakeSnapshot(const QString& root, int count)
{
    CPatientListArray patients;
    CStudyListArray studies;
    for (int p = 0; p < (count + 2) / 3; ++p) {
        CPatientListItem item;
        item.m_szCharacterSet = QStringLiteral("ISO_IR 100");
        item.m_szPatientName = QStringLiteral("Family%1^Given").arg(p);
        item.m_szPatientID = QStringLiteral("P%1").arg(p);
        item.m_szBirthDate = QStringLiteral("19700615");
        item.m_szKey = MakePatientKey(item.m_szPatientID, item.m_szBirthDate, item.m_szPatientName);
        patients.push_back(item);
    }
    for (int s = 0; s < count; ++s) {
        CStudyListItem item;
        item.m_szPatientKey = patients[s / 3].m_szKey;
        item.m_szFileType = QStringLiteral("CT");
        item.m_szStudyDate = QStringLiteral("2024%1").arg(1000 + s % 3);
        item.m_szFolder = root + u'/' + QString(StudyPath(s)).replace(u'\\', u'/');
        item.m_nDataType = 1;
        item.m_nState = s % 5 == 0 ? 3 : 0;
        studies.push_back(item);
    }
    CStudyListSnapshot snapshot(root);
    if (snapshot.Save(patients, studies) != CStudyListSnapshot::Ok)
        std::fprintf(stderr, "the snapshot was not written\n");
}

// `count` messages: announcements of new studies, reconstruction steps, deletions and PACS states of studies in
// progress (which wait), in equal parts.
void WriteMessages(const QString& root, int studies, int count)
{
    for (int i = 0; i < count; ++i) {
        const int s = (i * 7919) % studies;
        switch (i % 4) {
        case 0: {
            AnnounceItem a(root, STUDYSTATE_SOURCE_ACQ, 1, QStringLiteral("New%1^Name").arg(i),
                           QStringLiteral("ISO_IR 100"), QStringLiteral("19800101"), QStringLiteral("N%1").arg(i),
                           QStringLiteral("N%1\\20241201\\1").arg(i), QStringLiteral("F"), QString());
            a.Write();
            break;
        }
        case 1: {
            ReconItem r(root, StudyPath(s - s % 5), 10 + i % 80);
            r.Write();
            break;
        }
        case 2: {
            DeleteItem d(StudyPath(s), root);
            d.Write();
            break;
        }
        default: {
            PACSItem p(root, StudyPath(s - s % 5), PACS_SENT_OK);
            p.Write();
            break;
        }
        }
    }
}

void ClearMessages(const QString& root)
{
    QDir status(root + QStringLiteral("/(ServerStatus)"));
    for (const QString& name : status.entryList({QStringLiteral("ss_*.txt")}, QDir::Files))
        status.remove(name);
}

// 1,000 patients x 3 days, one volume folder and one raw file each, all known.
void MakeWalkRoot(const QString& root, int patients, CPatientListArray& known, CStudyListArray& studies)
{
    for (int p = 0; p < patients; ++p) {
        CPatientListItem patient;
        patient.m_szKey = QStringLiteral("key%1").arg(p);
        known.push_back(patient);
        for (int d = 0; d < 3; ++d) {
            const QString day = root + QStringLiteral("/W%1/2024%2").arg(p).arg(1010 + d);
            QDir().mkpath(day + QStringLiteral("/1.2.%1").arg(d));
            QFile raw(day + QStringLiteral("/raw.dcm"));
            raw.open(QIODevice::WriteOnly);
            for (const QString& folder : {day + QStringLiteral("/1.2.%1").arg(d), day + QStringLiteral("/raw.dcm")}) {
                CStudyListItem s;
                s.m_szPatientKey = patient.m_szKey;
                s.m_szFolder = folder;
                studies.push_back(s);
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir temp;
    if (!temp.isValid())
        return 1;
    // The log, the profile and the named locks stay inside the temporary folder.
    vx::bench::KeepSettingsIn(temp.path());
    qputenv("XDG_RUNTIME_DIR", (temp.path() + "/run").toUtf8());
    QDir().mkpath(temp.path() + "/run");
    QCoreApplication app(argc, argv);

    const int runs = vx::bench::Argument(argc, argv, 1, 5);
    const int walkPatients = vx::bench::Argument(argc, argv, 2, 1000);
    std::vector<int> counts;
    for (int i = 3; i < argc; ++i)
        if (std::atoi(argv[i]) > 0)
            counts.push_back(std::atoi(argv[i]));
    if (counts.empty())
        counts = {10000, 50000};

    const QString root = temp.path() + "/ImageRoot";
    QDir().mkpath(root + "/(ServerStatus)");
    for (int studies : counts) {
        MakeSnapshot(root, studies);
        const QByteArray snapshotBytes = [&] {
            QFile f(root + "/(ServerStatus)/" + GetSnapshotFileName());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        for (int messages : {100, 1000}) {
            std::unique_ptr<CImageRootDatabase> db;
            int handled = 0;
            std::vector<double> cpu;
            const double passMs = vx::bench::MedianMs(
                runs,
                [&] {
                    const double before = CpuMs();
                    StateMsgPassResult r;
                    db->ProcessStateMsg(&r);
                    handled = r.nHandled;
                    cpu.push_back(CpuMs() - before);
                },
                [&] {
                    ClearMessages(root);
                    QFile f(root + "/(ServerStatus)/" + GetSnapshotFileName());
                    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                        f.write(snapshotBytes);
                    f.close();
                    WriteMessages(root, studies, messages);
                    db = std::make_unique<CImageRootDatabase>(root);
                    db->BeginMasterPeriod();
                    db->LoadFromSnapshot();
                });
            cpu.erase(cpu.begin());   // the warm-up
            std::printf("pass %d messages %d studies: %.1f ms\n", messages, studies, passMs);
            std::printf("pass cpu %d messages %d studies: %.1f ms\n", messages, studies, vx::bench::Median(cpu));
            std::printf("handled %d messages %d studies: %d\n", messages, studies, handled);
        }
        // The lookups a pass makes, by index and by the linear search the lists would otherwise need.
        CImageRootDatabase db(root);
        db.LoadFromSnapshot();
        const CStudyListArray& list = db.Studies();
        int found = 0;
        const auto [indexedMs, linearMs] = vx::bench::MedianPairMs(
            runs,
            [&] {
                for (int i = 0; i < 1000; ++i)
                    found += db.FindStudy(StudyPath((i * 7919) % studies)) >= 0;
            },
            [&] {
                for (int i = 0; i < 1000; ++i) {
                    const QString folder = root + u'/' + StudyPath((i * 7919) % studies).replace(u'\\', u'/');
                    found += std::find_if(list.begin(), list.end(), [&](const CStudyListItem& s) {
                                 return s.m_szFolder == folder;
                             }) != list.end();
                }
            });
        std::printf("lookups 1000 indexed %d studies: %.2f ms\n", studies, indexedMs);
        std::printf("lookups 1000 linear %d studies: %.2f ms\n", studies, linearMs);
        std::printf("ratio indexed/linear lookups %d studies: %.4f\n", studies,
                    linearMs > 0 ? indexedMs / linearMs : 0.0);
        std::printf("peak memory after %d studies: %.1f MB\n", studies, PeakMegabytes());
        ClearMessages(root);
    }

    // The rescan walk over a root whose studies are all known.
    const QString walkRoot = temp.path() + "/WalkRoot";
    QDir().mkpath(walkRoot + "/(ServerStatus)");
    CPatientListArray patients;
    CStudyListArray studies;
    MakeWalkRoot(walkRoot, walkPatients, patients, studies);
    RescanProgress progress;
    int written = 0;
    const double walkMs = vx::bench::MedianMs(runs, [&] {
        CWorkerThreadGetPatList w;
        w.m_csImageRoot = walkRoot;
        w.m_aPatients = patients;
        w.m_aStudies = studies;
        w.m_pProgress = &progress;
        w.m_bPaceAdds = false;
        w.Go();
        written = w.m_nAddsWritten + w.m_nDeletesWritten;
    });
    std::printf("rescan walk %d patients x 3 studies: %.1f ms\n", walkPatients, walkMs);
    std::printf("rescan messages written %d patients: %d\n", walkPatients, written);
    std::printf("peak memory: %.1f MB\n", PeakMegabytes());
    return 0;
}
