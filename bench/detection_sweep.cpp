// Both arch detections over a wide sweep of make-study's studies, written in the maker's format and loaded as the
// program loads them: per family of studies and per detection, how many arches were found within the goals, how
// many were refused (not found), how many were found a little outside the goals, and how many were found wrong:
// more than kWrongMeanMm on average or kWrongMaxMm anywhere off the truth of the jaw they were measured against, or
// found where the study holds no such jaw (the four add up to the studies). A jaw that the loaded field cuts (part
// of its arch lies outside the scanned field) may be refused: no arch can run along it over its whole length. A rule tuned to one study moves its
// fault to the next: the sweep varies seeds, fields, pixel sizes, slice thicknesses from 0.3 to 5 mm, gantry tilts
// both ways in both conventions, pitch and yaw, resorbed ridges and an open mouth, with and without teeth, crania
// without their lower jaw, upper jaws scanned alone (the field beginning a little below the occlusal plane), and
// toothless lower jaws on a small field that ends above their lower border. Every study's jaws take proportions of
// their own, drawn from the ranges adult jaws span (from a sequence of their own, so that the families' other
// parameters stay those of the sweep without them): the lower jaw's body width at the molars (9 to 16 mm), its ramus's
// thickness at the arch's level (5 to 15 mm) and the rami's spread (their gonial angles 85 to 105 mm apart, and no
// closer than turning outward from the body's line allows), both jaws' arch form (tapered, ovoid or square) and
// intermolar width (40 to 55 mm), the upper incisors' inclination to the palatal plane (100 to 120 degrees) and the
// lower ones' to the mandibular plane (85 to 105 degrees), each where the study holds that jaw (and teeth).
//
// A refused arch is a right arch refused when an arch the detection tried and refused ran along the jaw's truth
// (within kAlongJawMeanMm on average and kAlongJawMaxMm everywhere; never where the family holds no such arch): the
// study's line names the refusal and the figure and limit that made it. For the arches found within the goals, each
// family and detection names its closest call: the largest share of a refusing limit of the plausibility check that
// such an arch used (and the sweep's closest per detection at its end).
//
// Usage: detection_sweep [--per-family N] [--part I/N] [--first K] [--study K] [--png FOLDER] [--list] [--each]
//                        [family-substring ...]
//   --per-family N   studies per family (default 24), drawn from the family's parameters by a fixed sequence
//   --part I/N       only the studies whose number modulo N is I (to run a sweep in several processes)
//   --list           name the studies without running them
//   --each           a line per study and detection (by default only those found outside the goals, and those
//                    refused where the study holds the arch)
//   --study K        only study #K of each family chosen
//   --first K        only the studies from #K on of each family (a wider sweep's further studies)
//   --png FOLDER     each found arch drawn over its slice with the truth of both jaws, as
//                    FOLDER/<family>-<study>-<detection>.png (detection 0 Zavrin, 1 mandible, 2 maxilla)
// Families: "toothless lower jaw", "toothless lower and upper jaw", "lower jaw with teeth", "jaws with teeth",
// "cranium without teeth", "cranium with upper teeth", "upper jaw scan with teeth", "upper jaw scan without teeth",
// "toothless lower jaw above its border" (a small field set on the ridge and the canal, its lower border below it).
// Summary lines: "<family> <detection>: within N, refused N (right N), outside N, wrong N", then "<family>
// <detection> whole jaw refused: N of N" (of the studies whose field holds the jaw whole, the lower jaw for Zavrin
// and the panoramic mandible, the upper one for the panoramic maxilla)
// and "<family> <detection> closest: <refusal>, <figure> <value> of <limit> (#study)"; at the end "closest
// <detection>: ..." over the families.

#include "bench/BenchDetection.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace vx::detectcheck;

namespace {

// What a family's studies hold for a detection: an arch it must find within the goals, one it may find (within the
// goals) or refuse, or none (anything found is wrong).
enum class Expect { Find, May, Never };

// Found further off the truth of its jaw than an arch along it lies, an arch is wrong: it lies beside the jaw.
constexpr double kWrongMeanMm = kAlongJawMeanMm;
constexpr double kWrongMaxMm = kAlongJawMaxMm;

struct Family {
    std::string name;
    vx::studygen::JawAnatomy anatomy;
    bool teeth;
    Expect zavrin, mandible, maxilla;
    bool upperJawScan = false;   // the field begins a little below the occlusal plane: no lower jaw's body
    bool aboveBorder = false;    // a small field set on the lower jaw's ridge: its lower border below the field
};

struct Study {
    std::string name;
    vx::studygen::StudySpec spec;
    Expect zavrin = Expect::May, mandible = Expect::May, maxilla = Expect::May;
};

template <typename T>
T Pick(std::mt19937& rng, const std::vector<T>& values)
{
    return values[rng() % values.size()];
}

// A value from `low` to `high` in steps of `step`.
double Draw(std::mt19937& rng, double low, double high, double step)
{
    const int steps = static_cast<int>(std::lround((high - low) / step));
    return low + step * static_cast<double>(rng() % static_cast<unsigned>(steps + 1));
}

// The proportions of real jaws for study `number` of a family (see the file's head), where it holds each jaw; the
// text that names them.
std::string DrawProportions(PhantomSpec& p, std::uint32_t number)
{
    using vx::studygen::ArchForm;
    using vx::studygen::JawAnatomy;
    std::mt19937 rng(0x9e3779b9u ^ (number * 2654435761u));
    const bool lowerJaw = p.anatomy != JawAnatomy::Cranium;
    const bool upperJaw = p.anatomy != JawAnatomy::Mandible;
    p.archForm = Pick<ArchForm>(rng, {ArchForm::Tapered, ArchForm::Ovoid, ArchForm::Square});
    p.intermolarWidthMm = Draw(rng, 40.0, 55.0, 0.5);
    const double body = Draw(rng, 9.0, 16.0, 0.5), ramus = Draw(rng, 5.0, 15.0, 0.5);
    const double spread = Draw(rng, 85.0, 105.0, 0.5);
    const double upper = Draw(rng, 100.0, 120.0, 1.0), lower = Draw(rng, 85.0, 105.0, 1.0);
    char text[200];
    const char* form = p.archForm == ArchForm::Tapered ? "tapered"
                       : p.archForm == ArchForm::Square ? "square"
                                                        : "ovoid";
    int n = std::snprintf(text, sizeof text, ", %s arch %.1f", form, p.intermolarWidthMm);
    if (lowerJaw) {
        p.bodyWidthMm = body;
        p.ramusThicknessMm = ramus;
        // No closer than the rami turning outward from the body's line allows (a wide arch's sides reach beyond
        // 105 mm at the gonial angles).
        p.ramusSpreadMm = std::max(spread, std::ceil(2.0 * vx::studygen::SmallestRamusSpreadMm(p)) / 2.0);
        n += std::snprintf(text + n, sizeof text - n, ", body %.1f, ramus %.1f, spread %.1f", p.bodyWidthMm,
                           p.ramusThicknessMm, p.ramusSpreadMm);
    }
    if (p.teeth && upperJaw) {
        p.upperIncisorDeg = upper;
        n += std::snprintf(text + n, sizeof text - n, ", upper incisors %.0f", upper);
    }
    if (p.teeth && lowerJaw) {
        p.lowerIncisorDeg = lower;
        std::snprintf(text + n, sizeof text - n, ", lower incisors %.0f", lower);
    }
    return text;
}

// The studies of one family, drawn from its parameters by a sequence of its own.
std::vector<Study> FamilyStudies(const Family& family, int familyIndex, int count)
{
    using vx::studygen::JawAnatomy;
    std::mt19937 rng(static_cast<std::uint32_t>(1000 + familyIndex));
    const bool cranium = family.anatomy == JawAnatomy::Cranium;
    const bool head = family.anatomy == JawAnatomy::Head;
    std::vector<Study> out;
    for (int i = 0; i < count; ++i) {
        Study s;
        s.zavrin = family.zavrin;
        s.mandible = family.mandible;
        s.maxilla = family.maxilla;
        PhantomSpec& p = s.spec.phantom;
        p.anatomy = family.anatomy;
        p.teeth = family.teeth;
        p.seed = 1 + rng() % 9;
        p.voxelSizeMm = Pick<double>(rng, {0.3, 0.4, 0.5, 0.5});
        const double field = Pick<double>(rng, cranium ? std::vector<double>{128.0, 160.0, 200.0}
                                                       : std::vector<double>{128.0, 160.0, 160.0, 200.0});
        p.columns = p.rows = static_cast<int>(field / p.voxelSizeMm);
        p.sliceSpacingMm = Pick<double>(rng, {0.3, 0.5, 0.75, 1.0, 1.25, 2.0, 2.5, 3.0, 5.0});
        // Fine pixels on a wide field make volumes larger than a sweep can afford.
        if (p.voxelSizeMm < 0.4 && field > 160.0) {
            p.voxelSizeMm = 0.4;
            p.columns = p.rows = static_cast<int>(field / p.voxelSizeMm);
        }
        if (!family.teeth && !cranium && !family.upperJawScan)
            p.resorbedMm = Pick<double>(rng, {0.0, 2.0, 4.0, 6.0, 8.0});
        if (!family.teeth && cranium)
            p.resorbedMm = Pick<double>(rng, {0.0, 0.0, 4.0, 8.0});
        // A toothless upper jaw's ridge resorbed up to its palate and beyond, alone or over the lower jaw.
        if (!family.teeth && family.upperJawScan)
            p.upperResorbedMm = Pick<double>(rng, {0.0, 2.0, 4.0, 6.0, 8.0, 10.0, 12.0, 14.0});
        if (!family.teeth && head && !family.upperJawScan && rng() % 4 == 0)
            p.upperResorbedMm = Pick<double>(rng, {10.0, 12.0, 14.0});
        if (head && !family.upperJawScan)
            p.mouthOpenMm = Pick<double>(rng, {0.0, 0.0, 5.0, 10.0, 15.0, 20.0, 25.0});
        // An upper jaw scanned alone: the field from a little below the occlusal plane (the lower teeth's crowns
        // in it, the lower jaw's body not).
        if (family.upperJawScan)
            p.upperJawScanMm = Pick<double>(rng, {1.0, 2.0, 3.0, 5.0, 8.0});
        // A small field set on a toothless lower jaw's ridge and canal (the canal runs 14 to 20 mm above the border
        // in front): from a little above the lower border, the head's upper jaw in it or not.
        if (family.aboveBorder) {
            p.anatomy = rng() % 2 == 0 ? JawAnatomy::Mandible : JawAnatomy::Head;
            p.aboveBorderMm = Pick<double>(rng, {2.0, 4.0, 6.0, 8.0});
            if (p.anatomy == JawAnatomy::Head)
                p.mouthOpenMm = Pick<double>(rng, {0.0, 0.0, 5.0, 10.0, 20.0});
            s.maxilla = p.anatomy == JawAnatomy::Head ? Expect::May : Expect::Never;
        }
        // A head seated pitched or turned, or a gantry-tilted series (both conventions) of an upright one.
        const int pose = static_cast<int>(rng() % 4);
        if (pose == 1)
            p.pitchDegrees = Pick<double>(rng, {-10.0, -8.0, -4.0, 4.0, 8.0, 10.0});
        if (pose == 1 || pose == 2)
            p.yawDegrees = Pick<double>(rng, {0.0, -15.0, -10.0, 10.0, 15.0});
        if (pose == 3 || cranium) {
            s.spec.gantryTiltDeg = Pick<double>(rng, {-20.0, -16.5, -10.0, 10.0, 16.5, 20.0});
            s.spec.tiltedOrientation = rng() % 2 == 1;
            p.pitchDegrees = p.yawDegrees = 0.0;
            if (cranium && rng() % 4 == 0) {
                s.spec.gantryTiltDeg = 0.0;
                s.spec.tiltedOrientation = false;
            }
        }
        // The field's height: the jaws and what lies above them (a head's upper jaw over an open mouth, a cranium
        // to above its vault).
        const double height = cranium                ? 140.0
                              : family.upperJawScan ? Pick<double>(rng, {50.0, 70.0})
                              : family.aboveBorder  ? Pick<double>(rng, {40.0, 50.0, 70.0})
                              : head                ? 100.0 + p.mouthOpenMm
                                                    : Pick<double>(rng, {60.0, 90.0});
        p.slices = static_cast<int>(height / p.sliceSpacingMm) + 1;
        const std::string proportions = DrawProportions(p, static_cast<std::uint32_t>(familyIndex * 10007 + i));
        char text[240];
        std::snprintf(text, sizeof text,
                      "%s #%d: seed %d, %s%d x %d x %d, pixels %.1f, slices %.2f%s%s%s%s%s%s%s%s", family.name.c_str(),
                      i, static_cast<int>(p.seed),
                      !family.aboveBorder                  ? ""
                      : p.anatomy == JawAnatomy::Head ? "head, "
                                                      : "lower jaw, ",
                      p.columns, p.rows, p.slices, p.voxelSizeMm, p.sliceSpacingMm,
                      p.aboveBorderMm >= 0.0
                          ? (", from " + std::to_string(static_cast<int>(p.aboveBorderMm)) + " above the lower border")
                                .c_str()
                          : "",
                      p.upperJawScanMm >= 0.0
                          ? (", from " + std::to_string(static_cast<int>(p.upperJawScanMm)) + " below the occlusal plane")
                                .c_str()
                          : "",
                      p.resorbedMm > 0.0 ? (", resorbed " + std::to_string(static_cast<int>(p.resorbedMm))).c_str() : "",
                      p.upperResorbedMm >= 0.0
                          ? (", upper resorbed " + std::to_string(static_cast<int>(p.upperResorbedMm))).c_str()
                          : "",
                      p.mouthOpenMm > 0.0 ? (", open " + std::to_string(static_cast<int>(p.mouthOpenMm))).c_str() : "",
                      p.pitchDegrees != 0.0 ? (", pitch " + std::to_string(static_cast<int>(p.pitchDegrees))).c_str() : "",
                      p.yawDegrees != 0.0 ? (", yaw " + std::to_string(static_cast<int>(p.yawDegrees))).c_str() : "",
                      s.spec.gantryTiltDeg != 0.0
                          ? (", tilt " + std::to_string(s.spec.gantryTiltDeg).substr(0, 5)
                             + (s.spec.tiltedOrientation ? " in the orientation" : " axial"))
                                .c_str()
                          : "");
        s.name = text + proportions;
        out.push_back(std::move(s));
    }
    return out;
}

// A distance for the study's lines: "0.98".
std::string Figure(double mm)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", mm);
    return text;
}

// Debugging aid: the arch's slice with the truth of both jaws (green: lower, blue: upper) and the curve (red; a
// refused arch's nearest try in orange).
void DrawArch(const vx::studygen::PhantomVolume& v, const DetectionFigures& f, const std::string& path)
{
    const int slice = f.found ? f.slice : f.refusedSlice;
    const std::vector<vx::studygen::Point2>& curve = f.found ? f.curve : f.refusedCurve;
    if (slice < 0 || slice >= v.slices)
        return;
    QImage image(v.columns, v.rows, QImage::Format_RGB32);
    for (int y = 0; y < v.rows; ++y)
        for (int x = 0; x < v.columns; ++x) {
            const int g = std::clamp((v.At(x, y, slice) + 1000) * 255 / 3000, 0, 255);
            image.setPixel(x, y, qRgb(g, g, g));
        }
    QPainter painter(&image);
    for (const vx::studygen::ArchLevel& level : v.truth.arches) {
        if (level.slice != slice)
            continue;
        painter.setPen(level.jaw == vx::studygen::Jaw::Mandible ? Qt::green : Qt::cyan);
        for (std::size_t i = 0; i + 1 < level.points.size(); ++i)
            painter.drawLine(QPointF(level.points[i].x, level.points[i].y), QPointF(level.points[i + 1].x, level.points[i + 1].y));
    }
    painter.setPen(f.found ? QColor(Qt::red) : QColor(255, 160, 0));
    for (std::size_t i = 0; i + 1 < curve.size(); ++i)
        painter.drawLine(QPointF(curve[i].x, curve[i].y), QPointF(curve[i + 1].x, curve[i + 1].y));
    painter.end();
    image.save(QString::fromStdString(path));
}

// Whether the loaded field cuts the jaw: on the middle one of its truth's levels, part of its arch lies beyond the
// slice or where the load filled the field's outside (the fill, without noise, at the point and on either side): the
// share of its points cut away, 0 when the field holds it all.
double JawCutByField(const vx::studygen::PhantomVolume& v, short fill, vx::studygen::Jaw jaw)
{
    std::vector<const vx::studygen::ArchLevel*> levels;
    for (const vx::studygen::ArchLevel& level : v.truth.arches)
        if (level.jaw == jaw)
            levels.push_back(&level);
    if (levels.empty())
        return 0.0;
    const vx::studygen::ArchLevel& level = *levels[levels.size() / 2];
    int outside = 0;
    for (const vx::studygen::Point2& p : level.points) {
        const int x = static_cast<int>(std::lround(p.x)), y = static_cast<int>(std::lround(p.y));
        if (x < 1 || y < 0 || x + 1 >= v.columns || y >= v.rows) {
            ++outside;
            continue;
        }
        outside += v.At(x - 1, y, level.slice) == fill && v.At(x, y, level.slice) == fill
                           && v.At(x + 1, y, level.slice) == fill
                       ? 1
                       : 0;
    }
    return outside > 0 && outside * 30 >= int(level.points.size()) ? double(outside) / double(level.points.size()) : 0.0;
}

struct Counts {
    int within = 0, refused = 0, right = 0, outside = 0, wrong = 0;
    int whole = 0, wholeRefused = 0;   // the studies whose field holds the detection's jaw whole, and of them refused
    // The closest call of an arch found within the goals: its share of a refusing limit, what, and on which study.
    double closestShare = 0.0;
    std::string closest;
    void Closest(const DetectionFigures& f, const std::string& where)
    {
        if (f.closestShare > closestShare) {
            closestShare = f.closestShare;
            closest = f.closest + " (" + where + ")";
        }
    }
};

// Within the goals, refused (a right arch refused where one the detection tried ran along the jaw's truth), a little
// outside them, or wrong: far off the truth of its jaw, or found where the study holds no such arch.
const char* Judge(const DetectionFigures& f, Expect expect, bool wholeJaw, Counts& counts)
{
    if (wholeJaw) {
        ++counts.whole;
        counts.wholeRefused += f.found ? 0 : 1;
    }
    if (!f.found) {
        ++counts.refused;
        const bool right = expect != Expect::Never && f.RightRefused();
        counts.right += right ? 1 : 0;
        if (expect == Expect::Find)
            return right ? "refused (should be found), a right arch" : "refused (should be found)";
        return right ? "refused, a right arch" : "refused";
    }
    if (expect != Expect::Never && f.MeetsArchGoals()) {
        ++counts.within;
        return "within";
    }
    if (expect == Expect::Never || !(f.meanMm <= kWrongMeanMm) || !(f.maxMm <= kWrongMaxMm)) {
        ++counts.wrong;
        return "WRONG";
    }
    ++counts.outside;
    return "OUTSIDE";
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    vx::bench::KeepSettingsIn(home.path());
    QCoreApplication app(argc, argv);
    int perFamily = 24, part = 0, parts = 1, only = -1, firstStudy = 0;
    bool list = false, each = false;
    std::string pngFolder;
    std::vector<std::string> filters;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--per-family" && i + 1 < argc) {
            perFamily = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--part") {
            if (i + 1 >= argc || std::sscanf(argv[++i], "%d/%d", &part, &parts) != 2 || parts < 1 || part < 0) {
                std::fprintf(stderr, "detection_sweep: --part takes I/N\n");
                return 2;
            }
            part %= parts;
        } else if (a == "--first" && i + 1 < argc) {
            firstStudy = std::max(0, std::atoi(argv[++i]));
        } else if (a == "--study" && i + 1 < argc) {
            only = std::atoi(argv[++i]);
        } else if (a == "--png" && i + 1 < argc) {
            pngFolder = argv[++i];
        } else if (a == "--list") {
            list = true;
        } else if (a == "--each") {
            each = true;
        } else {
            filters.push_back(a);
        }
    }
    using vx::studygen::JawAnatomy;
    const Family families[] = {
        {"toothless lower jaw", JawAnatomy::Mandible, false, Expect::Find, Expect::Find, Expect::Never},
        {"toothless lower and upper jaw", JawAnatomy::Head, false, Expect::Find, Expect::May, Expect::May},
        {"lower jaw with teeth", JawAnatomy::Mandible, true, Expect::Find, Expect::Find, Expect::Never},
        {"jaws with teeth", JawAnatomy::Head, true, Expect::Find, Expect::Find, Expect::Find},
        {"cranium without teeth", JawAnatomy::Cranium, false, Expect::Never, Expect::Never, Expect::Never},
        {"cranium with upper teeth", JawAnatomy::Cranium, true, Expect::May, Expect::Never, Expect::May},
        {"upper jaw scan with teeth", JawAnatomy::Head, true, Expect::May, Expect::Never, Expect::May, true},
        {"upper jaw scan without teeth", JawAnatomy::Head, false, Expect::May, Expect::Never, Expect::May, true},
        {"toothless lower jaw above its border", JawAnatomy::Mandible, false, Expect::Find, Expect::Find,
         Expect::Never, false, true},
    };
    const QString imageRoot = home.path() + QStringLiteral("/ImageRoot");
    int number = 0, familyIndex = 0;
    Counts sweepClosest[3];   // the closest call of each detection over the families
    for (const Family& family : families) {
        ++familyIndex;
        bool wanted = filters.empty();
        for (const std::string& f : filters)
            wanted = wanted || family.name.find(f) != std::string::npos;
        if (!wanted)
            continue;
        Counts counts[3];
        int studied = 0, lowerCut = 0, upperCut = 0;
        int inFamily = -1;
        for (Study& study : FamilyStudies(family, familyIndex, perFamily)) {
            ++inFamily;
            if (number++ % parts != part || (only >= 0 && inFamily != only) || inFamily < firstStudy)
                continue;
            if (list) {
                std::printf("%s\n", study.name.c_str());
                continue;
            }
            study.spec.patientId = QStringLiteral("SWEEP%1").arg(number);
            study.spec.compressed = false;   // the samples are the same; the benchmark registers no decoder
            vx::bench::LoadedStudy loaded;
            if (!vx::bench::LoadWrittenStudy(study.spec, imageRoot, study.name, &loaded))
                continue;
            ++studied;
            // A jaw the field cuts cannot be shown along its whole length: refusing it is no fault.
            const auto cutText = [](const char* jaw, double share) {
                return " (" + std::string(jaw) + " jaw cut by the field, "
                       + std::to_string(static_cast<int>(std::lround(share * 100.0))) + " %)";
            };
            // The jaws the study holds that the field holds whole: Zavrin and the panoramic mandible are counted on
            // the lower jaw, the panoramic maxilla on the upper one.
            const vx::studygen::JawAnatomy anatomy = study.spec.phantom.anatomy;
            bool lowerWhole = anatomy != JawAnatomy::Cranium && !family.upperJawScan;
            bool upperWhole = anatomy != JawAnatomy::Mandible;
            if (const double cut = JawCutByField(loaded.volume, loaded.fill, vx::studygen::Jaw::Mandible); cut > 0.0) {
                lowerWhole = false;
                ++lowerCut;
                study.name += cutText("lower", cut);
                if (study.zavrin == Expect::Find)
                    study.zavrin = Expect::May;
                if (study.mandible == Expect::Find)
                    study.mandible = Expect::May;
            }
            if (const double cut = JawCutByField(loaded.volume, loaded.fill, vx::studygen::Jaw::Maxilla); cut > 0.0) {
                upperWhole = false;
                ++upperCut;
                study.name += cutText("upper", cut);
                if (study.maxilla == Expect::Find)
                    study.maxilla = Expect::May;
            }
            const ArchFigures pano = RunPanoramicDetection(loaded.volume, loaded.fill);
            const DetectionFigures zavrin = RunZavrinDetection(loaded.volume, loaded.fill);
            const struct {
                const char* detection;
                const DetectionFigures& figures;
                Expect expect;
                bool wholeJaw;
            } rows[] = {{"zavrin", zavrin, study.zavrin, lowerWhole},
                        {"panoramic mandible", pano.mandible, study.mandible, lowerWhole},
                        {"panoramic maxilla", pano.maxilla, study.maxilla, upperWhole}};
            for (int k = 0; k < 3; ++k) {
                const DetectionFigures& f = rows[k].figures;
                const char* verdict = Judge(f, rows[k].expect, rows[k].wholeJaw, counts[k]);
                if (verdict[0] == 'w') {
                    counts[k].Closest(f, "#" + std::to_string(inFamily));
                    sweepClosest[k].Closest(f, family.name + " #" + std::to_string(inFamily));
                }
                const std::string refusedText =
                    f.refusedTried ? ", " + f.refusedWhy + "; the nearest refused arch " + Figure(f.refusedMeanMm)
                                         + " / " + Figure(f.refusedMaxMm) + " mm off the "
                                         + (f.refusedJaw == vx::studygen::Jaw::Mandible ? "lower" : "upper") + " jaw"
                                   : "";
                if (!pngFolder.empty())
                    DrawArch(loaded.volume, f,
                             pngFolder + "/" + std::to_string(familyIndex) + "-" + std::to_string(inFamily) + "-"
                                 + std::to_string(k) + ".png");
                if (each || verdict[0] == 'O' || verdict[0] == 'W' || (rows[k].expect == Expect::Find && !f.found)
                    || f.RightRefused())
                    std::printf("%s %s: %s%s%s%s\n", study.name.c_str(), rows[k].detection, verdict,
                                refusedText.c_str(),
                                f.found ? (" (mean " + std::to_string(f.meanMm).substr(0, 5) + " mm, max "
                                           + std::to_string(f.maxMm).substr(0, 5) + " mm, "
                                           + (f.jaw == vx::studygen::Jaw::Mandible ? "lower" : "upper")
                                           + " jaw; off its jaw " + std::to_string(f.offJawMeanMm).substr(0, 4)
                                           + " / " + std::to_string(f.offJawMaxMm).substr(0, 4) + " mm, out "
                                           + std::to_string(static_cast<int>(f.outOfJawMm)) + " mm, cut "
                                           + std::to_string(static_cast<int>(f.cutByFieldMm)) + " mm, ends "
                                           + std::to_string(static_cast<int>(f.outAtEndsMm)) + " mm, ridge "
                                           + std::to_string(f.upperRidge).substr(0, 4) + ", below "
                                           + std::to_string(f.boneBelow).substr(0, 4) + ", teeth "
                                           + std::to_string(f.offTeethMeanMm).substr(0, 4) + " / "
                                           + std::to_string(f.offTeethMaxMm).substr(0, 4) + ", joined "
                                           + std::to_string(f.joinedShare).substr(0, 4) + ")")
                                              .c_str()
                                        : "",
                                f.note.empty() ? "" : (", " + f.note).c_str());
            }
            std::fflush(stdout);
        }
        if (list)
            continue;
        std::printf("%s: studies: %d, the lower jaw cut by the field: %d, the upper jaw: %d\n", family.name.c_str(),
                    studied, lowerCut, upperCut);
        const char* names[3] = {"zavrin", "panoramic mandible", "panoramic maxilla"};
        for (int k = 0; k < 3; ++k)
            std::printf("%s %s: within %d, refused %d (right %d), outside %d, wrong %d\n", family.name.c_str(),
                        names[k], counts[k].within, counts[k].refused, counts[k].right, counts[k].outside,
                        counts[k].wrong);
        for (int k = 0; k < 3; ++k) {
            if (counts[k].whole > 0)
                std::printf("%s %s whole jaw refused: %d of %d\n", family.name.c_str(), names[k],
                            counts[k].wholeRefused, counts[k].whole);
            if (!counts[k].closest.empty())
                std::printf("%s %s closest: %s\n", family.name.c_str(), names[k], counts[k].closest.c_str());
        }
        std::fflush(stdout);
    }
    const char* names[3] = {"zavrin", "panoramic mandible", "panoramic maxilla"};
    for (int k = 0; k < 3 && !list; ++k)
        if (!sweepClosest[k].closest.empty())
            std::printf("closest %s: %s\n", names[k], sweepClosest[k].closest.c_str());
    return 0;
}
