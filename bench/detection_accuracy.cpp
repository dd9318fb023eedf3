// The arch and canal detections on the kinds of studies clinics send, at full size and as the program holds them once
// loaded (thick slices brought to the pixel spacing): per condition and detection
// the mean and largest distance from the truth, the coverage (arches: the truth from last molar to last molar
// within 1.5 mm; canals: the truth within 1 mm), the time, and whether the goals are met (or the detection failed
// where the study does not hold the anatomy).
//
// Usage: detection_accuracy [--small] [condition-substring ...]   (default: every condition at full size, the turned
// and tilted heads and the jawless skulls included; --small: the table tests' small conditions)

#include "bench/BenchTiming.h"
#include "tools/detectcheck/DetectionAccuracy.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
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
    for (const DetectionCondition& condition : conditions) {
        bool wanted = filters.empty();
        for (const std::string& f : filters)
            wanted = wanted || condition.name.find(f) != std::string::npos;
        if (!wanted)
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
    return 0;
}
