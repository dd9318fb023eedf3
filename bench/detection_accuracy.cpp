// The arch and canal detections on the kinds of studies clinics send, at full size and as the program holds them once
// loaded (thick slices brought to the pixel spacing): per condition and detection
// the mean and largest distance from the truth, the coverage (arches: the truth from last molar to last molar
// within 1.5 mm; canals: the truth within 1 mm), the time, and whether the goals are met (or the detection failed
// where the study does not hold the anatomy).
//
// Usage: detection_accuracy [--small] [condition-substring ...]   (default: every condition at full size, the turned
// and tilted heads, the heads with uneven teeth (rows "uneven teeth ..."), the jawless skulls, the upper jaw alone,
// make-study's crania, its toothless jaws (rows "toothless ..."), its upper jaws scanned alone (rows "upper jaw
// scan ...") and its jaws of real proportions (rows "lower jaw / ramus 14 mm ...", "jaws with teeth / upper incisors
// ...") included; --small: the table tests' small
// conditions)
//
// The panoramic detection runs each condition twice: handed the axial projection the Preview shows, and without one
// (rows "panoramic ..., no projection"); both must answer alike.
//
// Then the geometry of gantry-tilted series (rows "tilted series ..."; chosen by the substring "tilted series" too):
// studies holding a box of known size, written the two ways scanners write a tilt (axial slices whose positions move
// along y; slices whose orientation carries the tilt while the table steps along z), loaded by the study reader as the
// program loads them; the box's size along the volume's three axes and the slice spacing the study is shown with,
// against the truth. Full: 512 x 512 pixels of 0.45 mm, 60 slices 2.5 mm apart along z, tilts 18.5 and -16.5 degrees;
// --small: 64 x 64 pixels of 0.5 mm, 18 slices.

#include "bench/BenchDetection.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace vx::detectcheck;

namespace {

// `holds`: the arch must be found within the goals; otherwise found within them or not at all, and with `never`
// not at all.
void Print(const std::string& condition, const char* detection, const DetectionFigures& f, bool arch, bool holds,
           bool never = false)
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
    const bool met = never  ? !f.found
                     : arch ? (holds ? f.MeetsArchGoals() : !f.found || f.MeetsArchGoals())
                            : f.MeetsCanalGoals();
    std::printf("%s %s goals: %s\n", c, detection, met ? "met" : "NOT met");
}

// The panoramic detection of both jaws run both ways: handed the axial projection the Preview shows, and without one
// (a study opened straight to the Implant screen, the projection of another size): the rows of the second way are
// named "..., no projection".
void PrintPanoramic(const std::string& condition, const PhantomVolume& volume, short fillValue, bool mandibleHolds,
                    bool maxillaHolds)
{
    for (bool withProjection : {true, false}) {
        const ArchFigures pano = RunPanoramicDetection(volume, fillValue, withProjection);
        const char* way = withProjection ? "" : ", no projection";
        Print(condition, (std::string("panoramic mandible") + way).c_str(), pano.mandible, true, mandibleHolds);
        Print(condition, (std::string("panoramic maxilla") + way).c_str(), pano.maxilla, true, maxillaHolds);
    }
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
    vx::studygen::WrittenStudy written;
    CWorkerThreadDicomRead reader;
    CStudyInfo info;
    double ms = 0.0;
    if (!vx::bench::WriteAndLoad(spec, imageRoot, name, reader, info, &written, &ms))
        return false;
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
    vx::RemoveFolderTree(written.studyFolder, imageRoot);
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

// Skulls' crania as the program holds them once loaded (thick slices brought to the pixel spacing; a gantry-tilted
// one straightened, the lowest sample outside each slice's moved field): without lower jaw and teeth, untilted and
// tilted both ways, where no detection may find an arch ("goals: met" only when nothing was found); and the upper jaw
// alone (a cranium with its upper teeth), whose maxilla meets its goals while no mandible is found.
void RunCraniumRows(const std::vector<DetectionCondition>& conditions, const std::vector<std::string>& filters,
                    bool maxillaHolds)
{
    for (const DetectionCondition& condition : conditions) {
        if (!Wanted(condition.name, filters))
            continue;
        const auto start = std::chrono::steady_clock::now();
        double resampleMs = 0.0;
        const PhantomVolume volume = StraightenedPhantom(condition, &resampleMs);
        std::printf("%s phantom: %.0f ms\n", condition.name.c_str(), vx::bench::MillisecondsSince(start));
        std::printf("%s resampled: %d slices of %.2f mm to %d of %.2f mm in %.0f ms\n", condition.name.c_str(),
                    condition.spec.slices, condition.spec.sliceSpacingMm, volume.slices, volume.sliceSpacingMm,
                    resampleMs);
        PrintPanoramic(condition.name, volume, LowestSample(volume), false, maxillaHolds);
        Print(condition.name, "zavrin", RunZavrinDetection(volume), true, false);
        std::fflush(stdout);
    }
}

// A dry skull's cranium as make-study writes it (--anatomy cranium --size 320x320x56 --thickness 2.5, pixels of
// 0.5 mm; with --no-teeth, or with its upper teeth) and the program loads it: untilted, and gantry-tilted by +16.5,
// -18.5 and +10 degrees written both ways scanners write a tilt (axial slices moving along y; the tilt in the
// slices' orientation), the toothless one tilted by +16.5 in the orientation with seeds 1 and 2, and on a 128 mm field
// (--size 256x256x60) with seed 5, whose toothless upper jaw lies at the field's front; the toothless one on 5 mm
// slices (--size 320x320x28 and 256x256x30, --thickness 5) tilted +16.5 and +20 both ways with seeds 1 and 2; and
// make-study's cranium as it
// comes (--anatomy cranium: 320 x 320 x 280 voxels of 0.5 mm, its upper teeth). The head stands upright
// in the loaded volume; the tilt leaves the field of the lower slices moved along the rows (behind for a positive
// tilt, in front for a negative one), where the loader puts the volume's lowest value, which the program tells the
// detections as the fill outside the field. No mandible may be found, nor any arch on the toothless cranium ("goals:
// met" only when nothing was found); the maxilla of the upper teeth is found within the goals where the field holds
// it whole (not for a negative tilt, which moves the lowest slices' field away from the front teeth); Zavrin, given
// the loaded study's lowest sample as its fill as the program gives it, never finds a wrong arch.
void RunWrittenCraniumRows(const std::vector<std::string>& filters, const QString& imageRoot)
{
    struct Written {
        bool teeth;
        double tilt;
        bool orientation;
        int seed;
        int slices;
        double thickness;
        int size = 320;   // columns and rows
    };
    const std::pair<double, bool> tilts[] = {{0.0, false},  {16.5, false}, {-18.5, false}, {10.0, false},
                                             {16.5, true},  {-18.5, true}, {10.0, true}};
    std::vector<Written> studies = {{true, 0.0, false, 1, 280, 0.5}};
    for (bool teeth : {false, true})
        for (const auto& [tilt, orientation] : tilts) {
            studies.push_back({teeth, tilt, orientation, 1, 56, 2.5});
            if (!teeth && tilt == 16.5 && orientation) {
                studies.push_back({teeth, tilt, orientation, 2, 56, 2.5});
                studies.push_back({teeth, tilt, orientation, 5, 60, 2.5, 256});
            }
        }
    // The toothless one on 5 mm slices, tilted +16.5 and +20 degrees both ways, on both fields, with two seeds.
    for (double tilt : {16.5, 20.0})
        for (bool orientation : {false, true})
            for (int size : {320, 256})
                for (int seed : {1, 2})
                    studies.push_back({false, tilt, orientation, seed, size == 320 ? 28 : 30, 5.0, size});
    int index = 0;
    for (const Written& w : studies) {
        char text[160];
        const int n = std::snprintf(text, sizeof text, "cranium written / %s / slices %.1f",
                                    w.teeth ? "upper teeth" : "no teeth", w.thickness);
        if (w.tilt == 0.0)
            std::snprintf(text + n, sizeof text - n, " / untilted");
        else
            std::snprintf(text + n, sizeof text - n, " / tilt %+.1f %s", w.tilt,
                          w.orientation ? "in the orientation" : "axial");
        std::string name = text;
        if (w.size != 320)
            name += " / " + std::to_string(w.size) + " x " + std::to_string(w.size) + " x " + std::to_string(w.slices);
        if (w.seed != 1)
            name += " / seed " + std::to_string(w.seed);
        ++index;
        if (!Wanted(name, filters))
            continue;
        vx::studygen::StudySpec spec;
        PhantomSpec& p = spec.phantom;
        p.anatomy = vx::studygen::JawAnatomy::Cranium;
        p.teeth = w.teeth;
        p.columns = p.rows = w.size;
        p.slices = w.slices;
        p.voxelSizeMm = 0.5;
        p.sliceSpacingMm = w.thickness;
        p.seed = static_cast<std::uint64_t>(w.seed);
        spec.gantryTiltDeg = w.tilt;
        spec.tiltedOrientation = w.orientation;
        spec.patientId = QStringLiteral("CRANIUM%1").arg(index);
        spec.compressed = false;   // the samples are the same; the benchmark registers no decoder
        vx::bench::LoadedStudy loaded;
        if (!vx::bench::LoadWrittenStudy(spec, imageRoot, name, &loaded))
            continue;
        const PhantomVolume& volume = loaded.volume;
        const short fill = loaded.fill;
        std::printf("%s loaded: %d slices of %.2f mm in %.0f ms, fill %d\n", name.c_str(), volume.slices,
                    volume.sliceSpacingMm, loaded.loadMs, fill);
        // A negative tilt moves the field of the lowest slices in front of the upper front teeth away.
        PrintPanoramic(name, volume, fill, false, w.teeth && w.tilt >= 0.0);
        Print(name, "zavrin", RunZavrinDetection(volume, fill), true, false);
        std::fflush(stdout);
    }
}

// make-study's toothless jaws (and its jaws of real proportions) as it writes them and the program loads them. The
// lower jaw alone without teeth (--anatomy mandible --no-teeth: 320 x 320 x 180 voxels of 0.5 mm, nothing above it
// but soft tissue) as it comes,
// with seed 2, on 1.0 mm and 5.0 mm slices, pitched +8 and turned +10 degrees: Zavrin and the panoramic mandible find
// it within their goals, and no maxilla is found. The head without teeth (--anatomy head --no-teeth --size
// 320x320x200), its ridges resorbed 0, 4, 6 and 8 mm, with the mouth open 0, 10 and 20 mm (the upper ridge then 20 to
// 56 mm above the lower one): the panoramic mandible is found within its goals, Zavrin finds the lower jaw within its
// goals (rows "zavrin on the lower jaw"; the rows of 4 and 8 mm with the mouth closed, older than that goal, say
// where Zavrin lies without it), and the upper jaw is found within its goals or not at all. An upper jaw scanned
// alone (--upper-jaw-scan 3 --size 320x320x120: the field from 3 mm below the occlusal plane up), with and without
// teeth (the toothless ridge also resorbed 12 mm, to above its palate's floor), upright and pitched +-8 degrees: the
// maxilla and Zavrin's curve are found within their goals or not at all, and no mandible is found. Jaws of real
// proportions: the lower jaw alone (--anatomy mandible) on an ovoid arch whose first molars lie 47 mm apart, with a
// ramus 14 mm thick at the arch's level beside a body 13 mm wide at the molars, the rami turning outward from the
// body's line to gonial angles 98 mm apart, with and without teeth, upright and turned +10 and -15 degrees (rows
// "lower jaw / ramus 14 mm / teeth / yaw +10"): Zavrin and the panoramic mandible find it within their goals; the
// head with teeth whose upper incisors stand at 115 degrees to the palatal plane, pitched -4 and -8 degrees (chin up;
// 400 x 400 x 91, 1.0 mm slices over 0.4 mm pixels; rows "jaws with teeth / upper incisors 115 degrees / pitch -4"):
// the panoramic mandible finds its arch within the goals, the panoramic maxilla within its goals or not at all,
// Zavrin's curve likewise.
void RunWrittenJawRows(const std::vector<std::string>& filters, const QString& imageRoot)
{
    struct Written {
        std::string name;
        vx::studygen::PhantomSpec phantom;
        bool zavrinOnLowerJaw;
        bool lowerJaw = true;   // false: an upper jaw scanned alone, where no mandible may be found
    };
    std::vector<Written> studies;
    auto lowerJaw = [] {
        PhantomSpec p;
        p.anatomy = vx::studygen::JawAnatomy::Mandible;
        p.teeth = false;
        return p;
    };
    studies.push_back({"toothless lower jaw / as it comes", lowerJaw(), true});
    PhantomSpec p = lowerJaw();
    p.seed = 2;
    studies.push_back({"toothless lower jaw / seed 2", p, true});
    p = lowerJaw();
    p.sliceSpacingMm = 1.0;
    studies.push_back({"toothless lower jaw / slices 1.0", p, true});
    p = lowerJaw();
    p.pitchDegrees = 8.0;
    studies.push_back({"toothless lower jaw / pitch +8", p, true});
    p = lowerJaw();
    p.yawDegrees = 10.0;
    studies.push_back({"toothless lower jaw / yaw +10", p, true});
    p = lowerJaw();
    p.sliceSpacingMm = 5.0;
    p.slices = 19;
    studies.push_back({"toothless lower jaw / slices 5.0", p, true});
    for (double resorbed : {0.0, 4.0, 6.0, 8.0})
        for (double open : {0.0, 10.0, 20.0}) {
            p = PhantomSpec();
            p.teeth = false;
            p.slices = 200;
            p.resorbedMm = resorbed;
            p.mouthOpenMm = open;
            char name[120];
            std::snprintf(name, sizeof name, "toothless lower and upper jaw / resorbed %.0f mm / mouth open %.0f mm",
                          resorbed, open);
            studies.push_back({name, p, open >= 10.0 || (resorbed != 4.0 && resorbed != 8.0)});
        }
    for (int kind = 0; kind < 3; ++kind)
        for (double pitch : {0.0, 8.0, -8.0}) {
            p = PhantomSpec();
            p.teeth = kind == 0;
            p.upperResorbedMm = kind == 2 ? 12.0 : -1.0;
            p.slices = 120;
            p.upperJawScanMm = 3.0;
            p.pitchDegrees = pitch;
            if (kind == 2 && pitch != 0.0)
                continue;
            char name[120];
            std::snprintf(name, sizeof name, "upper jaw scan / %s / %s",
                          kind == 0 ? "teeth" : kind == 1 ? "no teeth" : "no teeth, resorbed 12 mm",
                          pitch == 0.0 ? "upright" : pitch > 0.0 ? "pitch +8" : "pitch -8");
            studies.push_back({name, p, false, false});
        }
    for (bool teeth : {true, false})
        for (double yaw : {0.0, 10.0, -15.0}) {
            p = PhantomSpec();
            p.anatomy = vx::studygen::JawAnatomy::Mandible;
            p.teeth = teeth;
            p.intermolarWidthMm = 47.0;
            p.ramusThicknessMm = 14.0;
            p.bodyWidthMm = 13.0;
            p.ramusSpreadMm = 98.0;
            p.yawDegrees = yaw;
            char name[120];
            std::snprintf(name, sizeof name, "lower jaw / ramus 14 mm / %s / yaw %s", teeth ? "teeth" : "no teeth",
                          yaw == 0.0 ? "0" : yaw > 0.0 ? "+10" : "-15");
            studies.push_back({name, p, true});
        }
    for (double pitch : {-4.0, -8.0}) {
        p = PhantomSpec();
        p.columns = p.rows = 400;
        p.slices = 91;
        p.voxelSizeMm = 0.4;
        p.sliceSpacingMm = 1.0;
        p.upperIncisorDeg = 115.0;
        p.pitchDegrees = pitch;
        studies.push_back({"jaws with teeth / upper incisors 115 degrees / pitch " + std::to_string(int(pitch)), p,
                           false});
    }
    int index = 0;
    for (const Written& w : studies) {
        ++index;
        if (!Wanted(w.name, filters))
            continue;
        vx::studygen::StudySpec spec;
        spec.phantom = w.phantom;
        spec.patientId = QStringLiteral("TOOTHLESS%1").arg(index);
        spec.compressed = false;   // the samples are the same; the benchmark registers no decoder
        vx::bench::LoadedStudy loaded;
        if (!vx::bench::LoadWrittenStudy(spec, imageRoot, w.name, &loaded))
            continue;
        const PhantomVolume& volume = loaded.volume;
        const char* c = w.name.c_str();
        std::printf("%s loaded: %d slices of %.2f mm in %.0f ms, fill %d\n", c, volume.slices, volume.sliceSpacingMm,
                    loaded.loadMs, loaded.fill);
        if (w.lowerJaw) {
            PrintPanoramic(w.name, volume, loaded.fill, true, false);
        } else {
            // No lower jaw in the field: a mandible found is wrong, whatever it lies on.
            for (bool withProjection : {true, false}) {
                const ArchFigures pano = RunPanoramicDetection(volume, loaded.fill, withProjection);
                const std::string way = withProjection ? "" : ", no projection";
                Print(w.name, ("panoramic mandible" + way).c_str(), pano.mandible, true, false, true);
                Print(w.name, ("panoramic maxilla" + way).c_str(), pano.maxilla, true, false);
            }
        }
        const DetectionFigures zavrin = RunZavrinDetection(volume, loaded.fill);
        Print(w.name, "zavrin", zavrin, true, w.zavrinOnLowerJaw);
        if (zavrin.found)
            std::printf("%s zavrin jaw: %s\n", c, zavrin.jaw == vx::studygen::Jaw::Mandible ? "lower" : "upper");
        if (w.zavrinOnLowerJaw)
            std::printf("%s zavrin on the lower jaw: %s\n", c,
                        zavrin.MeetsArchGoals() && zavrin.jaw == vx::studygen::Jaw::Mandible ? "met" : "NOT met");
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
        PrintPanoramic(condition.name, volume, kNoFillValue, condition.holdsArches, condition.holdsArches);
        Print(condition.name, "zavrin", RunZavrinDetection(volume), true, condition.holdsArches);
        if (!condition.holdsArches)
            continue;
        for (const char* side : {"right", "left"})
            Print(condition.name, side[0] == 'r' ? "canal right" : "canal left", RunCanalDetection(volume, side),
                  false, true);
        std::fflush(stdout);
    }
    RunCraniumRows(JawlessSkullConditions(full), filters, false);
    RunCraniumRows(UpperJawConditions(full), filters, true);
    RunWrittenCraniumRows(filters, home.path() + QStringLiteral("/ImageRoot"));
    RunWrittenJawRows(filters, home.path() + QStringLiteral("/ImageRoot"));
    CheckTiltedSeriesGeometry(full, filters, home.path() + QStringLiteral("/ImageRoot"));
    return 0;
}
