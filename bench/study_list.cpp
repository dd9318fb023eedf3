// Speed of the study list: saving and loading the shared snapshot, and the refill of the pane (sort and fill of both
// lists), for image roots of 1,000, 10,000 and 50,000 studies (three per patient). The load is compared with reading
// the same bytes with one read call. The loaded lists are checked against what was saved.
//
// Usage: study_list [runs [study counts...]]
// Defaults: 7 timed runs after one warm-up; 1000, 10000 and 50000 studies. Each figure is the median. Runs under the
// offscreen platform when no other is set; the files go to a temporary folder removed at the end.

#include "app/VexaLumoraApp.h"
#include "bench/BenchImages.h"
#include "bench/BenchTiming.h"
#include "database/store/StudyListSnapshot.h"
#include "database/ui/StudyListDlg.h"
#include "platform/ui/Wnd.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

void MakeRoot(const QString& root, int studyCount, CPatientListArray& patients, CStudyListArray& studies)
{
    patients.clear();
    studies.clear();
    const int patientCount = (studyCount + 2) / 3;
    static const char* family[] = {"Smith", "Lee", "Garcia", "Muller", "Brown", "Novak", "Rossi", "Tanaka"};
    static const char* given[] = {"John", "Ann", "Maria", "Peter", "Li", "Eva", "Marco", "Yuki"};
    for (int p = 0; p < patientCount; ++p) {
        CPatientListItem item;
        item.m_szCharacterSet = "ISO_IR 100";
        item.m_szPatientName = QString("%1%2^%3").arg(family[p % 8]).arg(p).arg(given[(p / 8) % 8]);
        item.m_szPatientID = QString("ID%1").arg(p * 7919 % 1000003, 7, 10, QChar('0'));
        item.m_szBirthDate = QString("19%1%2%3").arg(40 + p % 60).arg(1 + p % 12, 2, 10, QChar('0')).arg(1 + p % 28, 2, 10, QChar('0'));
        item.m_szSex = p % 2 ? "F" : "M";
        item.m_szKey = MakePatientKey(item.m_szPatientID, item.m_szBirthDate, item.m_szPatientName);
        patients.push_back(item);
    }
    for (int s = 0; s < studyCount; ++s) {
        const CPatientListItem& p = patients[static_cast<std::size_t>(s / 3)];
        CStudyListItem item;
        item.m_szPatientKey = p.m_szKey;
        item.m_szFileType = s % 5 == 0 ? "RAW_CT" : "CT";
        item.m_szStudyDate = QString("20%1%2%3").arg(10 + s % 15).arg(1 + s % 12, 2, 10, QChar('0')).arg(1 + s % 28, 2, 10, QChar('0'));
        item.m_szStudyTime = QString("%1:%2:00").arg(s % 24, 2, 10, QChar('0')).arg(s % 60, 2, 10, QChar('0'));
        item.m_szOrientation = "HFS";
        item.m_dFOV = 80 + s % 5 * 20;
        item.m_dVoxelSize = 0.2 + (s % 4) * 0.1;
        item.m_dKV = 90;
        item.m_dMA = 8 + s % 4;
        item.m_szExposureTime = "14.7";
        item.m_szFolder = QString("%1/%2/%3_%4").arg(root, p.m_szPatientID).arg(item.m_szStudyDate).arg(s);
        item.m_nDataType = s % 5 == 0 ? 0 : 1;
        item.m_nPACSStatus = s % 6;
        studies.push_back(item);
    }
}

// Whether a load gave back what was saved, field by field, under the format's rules: an empty text is stored as one
// blank, which the character set, the name and the birth date drop again with their trailing blanks.
bool SameAsSaved(const CPatientListArray& saved, const CStudyListArray& savedStudies, const CPatientListArray& loaded,
                 const CStudyListArray& loadedStudies)
{
    const auto stored = [](const QString& t) { return t.isEmpty() ? QStringLiteral(" ") : t; };
    const auto trimmed = [](QString t) {
        while (!t.isEmpty() && t.back().isSpace())
            t.chop(1);
        return t;
    };
    if (saved.size() != loaded.size() || savedStudies.size() != loadedStudies.size())
        return false;
    for (std::size_t i = 0; i < saved.size(); ++i) {
        const CPatientListItem &a = saved[i], &b = loaded[i];
        if (trimmed(a.m_szCharacterSet) != b.m_szCharacterSet || trimmed(a.m_szPatientName) != b.m_szPatientName ||
            stored(a.m_szPatientID) != b.m_szPatientID || trimmed(a.m_szBirthDate) != b.m_szBirthDate ||
            stored(a.m_szSex) != b.m_szSex || stored(a.m_szEthnicGroup) != b.m_szEthnicGroup || a.m_szKey != b.m_szKey)
            return false;
    }
    for (std::size_t i = 0; i < savedStudies.size(); ++i) {
        const CStudyListItem &a = savedStudies[i], &b = loadedStudies[i];
        if (stored(a.m_szPatientKey) != b.m_szPatientKey || stored(a.m_szFileType) != b.m_szFileType ||
            stored(a.m_szStudyTime) != b.m_szStudyTime || stored(a.m_szStudyDate) != b.m_szStudyDate ||
            stored(a.m_szOrientation) != b.m_szOrientation || stored(a.m_szExposureTime) != b.m_szExposureTime ||
            a.m_szFolder != b.m_szFolder || std::abs(a.m_dFOV - b.m_dFOV) > 5e-7 ||
            std::abs(a.m_dVoxelSize - b.m_dVoxelSize) > 5e-7 || std::abs(a.m_dKV - b.m_dKV) > 5e-7 ||
            std::abs(a.m_dMA - b.m_dMA) > 5e-7 || a.m_nDataType != b.m_nDataType || a.m_nState != b.m_nState ||
            a.m_nPACSStatus != b.m_nPACSStatus || a.m_bBRX != b.m_bBRX || a.m_bRotated != b.m_bRotated)
            return false;
    }
    return true;
}

double RawReadMs(int runs, const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    std::vector<char> buffer(static_cast<std::size_t>(QFile(path).size()) + 1);
    return vx::bench::MedianMs(runs, [&] {
        const int fd = ::open(native.constData(), O_RDONLY);
        if (fd >= 0) {
            if (::read(fd, buffer.data(), buffer.size()) < 0)
                std::perror("read");
            ::close(fd);
        }
    });
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir temp;
    if (!temp.isValid())
        return 1;
    // The log and the profile stay inside the temporary folder.
    vx::bench::KeepSettingsIn(temp.path());
    QApplication app(argc, argv);

    const int runs = vx::bench::Argument(argc, argv, 1, 7);
    std::vector<int> counts;
    for (int i = 2; i < argc; ++i)
        if (std::atoi(argv[i]) > 0)
            counts.push_back(std::atoi(argv[i]));
    if (counts.empty())
        counts = {1000, 10000, 50000};

    const QString root = temp.path() + "/ImageRoot";
    QDir().mkpath(root + "/(ServerStatus)");
    theApp.m_szImageRoot = root;

    for (int count : counts) {
        CPatientListArray patients;
        CStudyListArray studies;
        MakeRoot(root, count, patients, studies);
        CStudyListSnapshot snapshot(root);

        const double saveMs = vx::bench::MedianMs(runs, [&] { snapshot.Save(patients, studies); });
        CPatientListArray loadedPatients;
        CStudyListArray loadedStudies;
        const double loadMs = vx::bench::MedianMs(runs, [&] { snapshot.Load(&loadedPatients, &loadedStudies); });
        const double rawMs = RawReadMs(runs, snapshot.GetPath());
        if (!SameAsSaved(patients, studies, loadedPatients, loadedStudies)) {
            std::fprintf(stderr, "load of %d studies did not give what was saved (%zu studies)\n", count,
                         loadedStudies.size());
            return 1;
        }

        // The pane's refill after a load: both lists sorted and filled, one patient's studies shown.
        CWnd host;
        host.resize(1000, 700);
        CStudyListDlg pane;
        pane.CreateWithMessageFont(&host);
        PlaceStudyListPane(pane, RECT{0, 0, 990, 690});
        pane.LoadFromDB();
        QCoreApplication::processEvents();
        pane.SelectPatientOrStudy(studies[studies.size() / 2].m_szFolder);
        const double refillMs = vx::bench::MedianMs(
            runs, [&] { pane.SendMessage(WM_STUDYLIST_REFILL); },
            [&] {
                pane.m_bResortPatients = true;
                pane.m_bResortStudies = true;
                pane.m_sort.nSortColumnPatient = (pane.m_sort.nSortColumnPatient + 1) % 2;
            });
        const long long bytes = QFile(snapshot.GetPath()).size();
        std::printf("snapshot size %d studies: %lld bytes\n", count, bytes);
        std::printf("save %d studies: %.2f ms\n", count, saveMs);
        std::printf("load %d studies: %.2f ms\n", count, loadMs);
        std::printf("raw read %d studies: %.3f ms\n", count, rawMs);
        std::printf("refill %d studies: %.2f ms\n", count, refillMs);
        std::printf("ratio load/raw read %d studies: %.1f\n", count, rawMs > 0 ? loadMs / rawMs : 0.0);
        pane.DestroyWindow();
    }
    return 0;
}
