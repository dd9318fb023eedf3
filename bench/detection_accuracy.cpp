// The arch and canal detections on the kinds of studies clinics send, at full size and as the program holds them once
// loaded (thick slices brought to the pixel spacing): per condition and detection
// the mean and largest distance from the truth, the coverage (arches: the truth from last molar to last molar
// within 1.5 mm; canals: the truth within 1 mm), the time, and whether the goals are met (or the detection failed
// where the study does not hold the anatomy).
//
// Usage: detection_accuracy [--small] [condition-substring ...]   (default: every condition at full size, the turned
// and tilted heads, the heads with uneven teeth (rows "uneven teeth ...") and the jawless skulls included; --small:
// the table tests' small conditions)
//
// Then the geometry of gantry-tilted series (rows "tilted series ..."; chosen by the substring "tilted series" too):
// studies holding a box of known size, written the two ways scanners write a tilt (axial slices whose positions move
// along y; slices whose orientation carries the tilt while the table steps along z), loaded by the study reader as the
// program loads them; the box's size along the volume's three axes and the slice spacing the study is shown with,
// against the truth. Full: 512 x 512 pixels of 0.45 mm, 60 slices 2.5 mm apart along z, tilts 18.5 and -16.5 degrees;
// --small: 64 x 64 pixels of 0.5 mm, 18 slices.

#include "app/VexaLumoraApp.h"
#include "bench/BenchTiming.h"
#include "tools/detectcheck/DetectionAccuracy.h"
#include "tools/seriesgeometry/TiltedSeries.h"
#include "volume/WorkerThreadDicomRead.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace vx::detectcheck;

namespace {

void Print(const std::string& condition, const char* detection, const DetectionFigures& f, bool arch, bool holds)
{
    const char* c = condition.c_str();
    std::printf("%s %s found: %d%s%s\n", c, detection, f.found ? 1 : 0, f.note.empty() ? "" : " ", f.note.c_str());
    if (f.found) {
        std::printf("%s %s slice: %d\n", c, detection, f.slice);
        std::printf("%s %s mean: %.2f mm\n", c, detection, f.meanMm);
        std::printf("%s %s max: %.2f mm\n", c, detection, f.maxMm);
        std::printf("%s %s %s: %.1f %%\n", c, detection, arch ? "coverage" : "within 1 mm", 100.0 * f.coverage);
    }
    std::printf("%s %s time: %.1f ms\n", c, detection, f.ms);
    const bool met = arch ? (holds ? f.MeetsArchGoals() : !f.found || f.MeetsArchGoals()) : f.MeetsCanalGoals();
    std::printf("%s %s goals: %s\n", c, detection, met ? "met" : "NOT met");
}

bool Wanted(const std::string& name, const std::vector<std::string>& filters)
{
    bool wanted = filters.empty();
    for (const std::string& f : filters)
        wanted = wanted || name.find(f) != std::string::npos;
    return wanted;
}

// ---- gantry-tilted series: their geometry once loaded ----

// Writes the series, loads it as the program does and prints its figures; its goals are met when every figure lies
// within a voxel of the truth (the slice spacing within a micrometre).
bool CheckTiltedSeries(const vx::seriesgeometry::TiltedSeries& series, bool full, const QString& imageRoot, int index)
{
    using namespace vx::seriesgeometry;
    const int pixels = full ? 512 : 64;
    const int count = full ? 60 : 18;
    const double pixelMm = full ? 0.45 : 0.5;
    vx::studygen::StudySpec spec = TiltedBoxStudy(series, pixels, pixels, count, pixelMm, 2.5);
    spec.patientId = QStringLiteral("TILT%1").arg(index);
    const std::string name = "tilted series " + series.name;
    const char* c = name.c_str();
    QDir().mkpath(imageRoot);
    vx::studygen::WrittenStudy written;
    if (vx::studygen::WriteStudy(spec, imageRoot, &written).isEmpty()) {
        std::printf("%s: not written (%s)\n", c, qPrintable(written.error));
        return false;
    }
    CWorkerThreadDicomRead reader;
    CStudyInfo info;
    reader.m_szStudyFolder = written.studyFolder;
    reader.m_bShowLoadPreview = false;
    reader.m_bResampleToPixelSpacing = true;
    const auto start = std::chrono::steady_clock::now();
    reader.LoadDICOMHeaders(&info, false, false);
    if (!reader.LoadSlices(false) || theApp.GetVolumeState() != VOLUME_STATE_LOADED) {
        std::printf("%s: not loaded\n", c);
        return false;
    }
    const double ms = vx::bench::MillisecondsSince(start);
    const int slices = theApp.m_nSlices.load();
    const double spacing = TrueSliceSpacing(spec);
    const double shown = reader.StudySliceThickness();
    const BoxSize truth = TrueBoxSize(spec);
    const BoxSize seen = MeasureBox(theApp.m_ppSlices.load(), pixels, pixels, slices, pixelMm, info.m_dSliceThickness);
    std::printf("%s tilt: %.1f degrees, measured %.2f\n", c, series.tiltDeg, reader.m_SliceShear.angleDeg);
    std::printf("%s slices: %d to %d of %.3f mm (true height %.2f mm) in %.0f ms\n", c, count, slices,
                info.m_dSliceThickness, (count - 1) * spacing, ms);
    std::printf("%s slice spacing shown: %.3f mm (true %.3f mm)\n", c, shown, spacing);
    std::printf("%s box x: %.2f mm (true %.2f mm)\n", c, seen.x, truth.x);
    std::printf("%s box y: %.2f mm (true %.2f mm)\n", c, seen.y, truth.y);
    std::printf("%s box z: %.2f mm (true %.2f mm)\n", c, seen.z, truth.z);
    const bool met = std::fabs(shown - spacing) <= 1e-3 && std::fabs(seen.x - truth.x) <= pixelMm
                     && std::fabs(seen.y - truth.y) <= pixelMm && std::fabs(seen.z - truth.z) <= pixelMm
                     && std::fabs((slices - 1) * info.m_dSliceThickness - (count - 1) * spacing) <= pixelMm;
    std::printf("%s goals: %s\n", c, met ? "met" : "NOT met");
    std::fflush(stdout);
    theApp.FreeVolumeSlices();
    QDir(written.studyFolder).removeRecursively();
    return met;
}

// Every tilted series the filters choose.
void CheckTiltedSeriesGeometry(bool full, const std::vector<std::string>& filters, const QString& imageRoot)
{
    using vx::seriesgeometry::TiltedSeries;
    const TiltedSeries series[] = {
        {"untilted", 0.0, false, false},
        {"axial +18.5", 18.5, false, false},
        {"axial -16.5", -16.5, false, false},
        {"tilted orientation +18.5", 18.5, true, false},
        {"tilted orientation -16.5", -16.5, true, false},
        {"tilted orientation frames +16.5", 16.5, true, true},
    };
    int index = 0;
    for (const TiltedSeries& s : series) {
        const std::string name = "tilted series " + s.name;
        if (Wanted(name, filters))
            CheckTiltedSeries(s, full, imageRoot, ++index);
    }
}

// A dry skull's cranium without lower jaw and teeth, untilted and straightened after gantry tilts both ways, as the
// program holds it once loaded (the lowest sample outside each slice's moved field): no detection may find an arch
// ("goals: met" only when nothing was found).
void RunJawlessSkullRows(const std::vector<std::string>& filters, bool full)
{
    for (const DetectionCondition& condition : JawlessSkullConditions(full)) {
        if (!Wanted(condition.name, filters))
            continue;
        const auto start = std::chrono::steady_clock::now();
        double resampleMs = 0.0;
        const PhantomVolume volume = StraightenedPhantom(condition, &resampleMs);
        std::printf("%s phantom: %.0f ms\n", condition.name.c_str(), vx::bench::MillisecondsSince(start));
        std::printf("%s resampled: %d slices of %.2f mm to %d of %.2f mm in %.0f ms\n", condition.name.c_str(),
                    condition.spec.slices, condition.spec.sliceSpacingMm, volume.slices, volume.sliceSpacingMm,
                    resampleMs);
        const ArchFigures pano = RunPanoramicDetection(volume, LowestSample(volume));
        Print(condition.name, "panoramic mandible", pano.mandible, true, false);
        Print(condition.name, "panoramic maxilla", pano.maxilla, true, false);
        Print(condition.name, "zavrin", RunZavrinDetection(volume), true, false);
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    vx::bench::KeepSettingsIn(home.path());
    QCoreApplication app(argc, argv);
    std::vector<std::string> filters;
    bool full = true;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--small")
            full = false;
        else
            filters.emplace_back(argv[i]);
    }
    std::vector<DetectionCondition> conditions = DetectionConditions(full);
    for (DetectionCondition& turned : TurnedHeadConditions(full))
        conditions.push_back(std::move(turned));
    // Heads with uneven teeth, upright and pitched: where the arch's ends meet the last molars (full size only).
    if (full)
        for (DetectionCondition& uneven : UnevenTeethConditions())
            conditions.push_back(std::move(uneven));
    for (const DetectionCondition& condition : conditions) {
        if (!Wanted(condition.name, filters))
            continue;
        const auto start = std::chrono::steady_clock::now();
        double resampleMs = 0.0;
        const PhantomVolume volume = LoadedPhantom(condition.spec, &resampleMs);
        std::printf("%s phantom: %.0f ms\n", condition.name.c_str(), vx::bench::MillisecondsSince(start));
        if (volume.slices != condition.spec.slices)
            std::printf("%s resampled: %d slices of %.2f mm to %d of %.2f mm in %.0f ms\n", condition.name.c_str(),
                        condition.spec.slices, condition.spec.sliceSpacingMm, volume.slices, volume.sliceSpacingMm,
                        resampleMs);
        const ArchFigures pano = RunPanoramicDetection(volume);
        Print(condition.name, "panoramic mandible", pano.mandible, true, condition.holdsArches);
        Print(condition.name, "panoramic maxilla", pano.maxilla, true, condition.holdsArches);
        Print(condition.name, "zavrin", RunZavrinDetection(volume), true, condition.holdsArches);
        if (!condition.holdsArches)
            continue;
        for (const char* side : {"right", "left"})
            Print(condition.name, side[0] == 'r' ? "canal right" : "canal left", RunCanalDetection(volume, side),
                  false, true);
        std::fflush(stdout);
    }
    RunJawlessSkullRows(filters, full);
    CheckTiltedSeriesGeometry(full, filters, home.path() + QStringLiteral("/ImageRoot"));
    return 0;
}
