// The arch curve from analytic centre lines: resampling, normals, end extensions, normal crossings and the fit.
#include "detection/zcf/ZCFCurveFinder.h"
#include "tests/detection/zcf/ZCFFixture.h"
#include "platform/Places.h"
#include "tests/support/ScriptedUi.h"

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

using zcftest::MicroVolume;
using zcftest::RayTable;

// 160 x 160 pixels of 1 mm, 6 slices; the rays fan out from (80, 96).
constexpr double kCx = 80.0;
constexpr double kCy = 96.0;

struct Arch {
    explicit Arch(int columns = 160, int rows = 160, int slices = 6)
        : vol(columns, rows, slices, 1.0, 1.0), table(vol.job), finder(&vol.job)
    {
        finder.m_nLeftRay = 1600;
        finder.m_nRightRay = 5200;
        finder.m_sJawBottom = 2;
        finder.m_sJawTop = 5;
        finder.m_sReferenceLevel = 3;
        for (auto& level : table.levels)
            for (auto& r : level)
                r.az = r.bz = r.cz = -1.0f;
    }
    ~Arch() { delete[] vol.job.m_pArchRecords; }
    ZCFRayRecord* Level(int z) { return table.levels[z].data(); }
    // C of rays [from, to] on a circle of radius r around the ray centre.
    void Circle(int z, double radius, int from, int to)
    {
        for (int r = from; r <= to; ++r) {
            const double theta = (260.0 - r * 0.05) * M_PI / 180.0;
            Set(z, r, kCx + radius * std::cos(theta), kCy - radius * std::sin(theta));
        }
    }
    // C on the curve y = f(x) for x in [x0, x1], sampled finely and filed into the rays it meets.
    void Curve(int z, double x0, double x1, const std::function<double(double)>& f)
    {
        for (double x = x0; x <= x1 + 1e-9; x += 0.005)
            Set(z, finder.RayIndex(x, f(x)), x, f(x));
    }
    void Set(int z, int r, double x, double y)
    {
        ZCFRayRecord& rec = table.levels[z][r];
        rec.cx = static_cast<float>(x);
        rec.cy = static_cast<float>(y);
        rec.cz = static_cast<float>(z);
    }
    const ZCFArchRecord* Records() const { return vol.job.m_pArchRecords; }
    int Count() const { return static_cast<int>(Records()[0].d[0]); }

    MicroVolume vol;
    RayTable table;
    CZCFCurveFinder finder;
};

// Arch points one pixel apart, unit normals, and the normals of the points that have their own (36 .. m - 35)
// pointing away from the inside of the arch.
void ExpectArch(const Arch& a, const std::function<void(double x, double y, double out[2])>& outward, const char* what)
{
    const int m = a.Count();
    const ZCFArchRecord* rec = a.Records();
    for (int j = 2; j <= m; ++j) {
        const double step = std::hypot(rec[j].d[4] - rec[j - 1].d[4], rec[j].d[5] - rec[j - 1].d[5]);
        EXPECT_NEAR(step, 1.0, 0.01) << what << " " << j;
    }
    for (int j = 1; j <= m; ++j) {
        const double* d = rec[j].d;
        EXPECT_NEAR(std::hypot(d[6], d[7]), 1.0, 1e-9) << what << " " << j;
        EXPECT_DOUBLE_EQ(d[0], d[4] + 100 * d[6]);
        EXPECT_DOUBLE_EQ(d[3], d[5] - 100 * d[7]);
        if (j > 35 && j <= m - 35) {
            double out[2];
            outward(d[4], d[5], out);
            EXPECT_GT(d[6] * out[0] + d[7] * out[1], 0.99) << what << " " << j;
        }
    }
}

} // namespace

TEST(ZCFArchCurve, CircleAndParabolaResampleToUnitSteps)
{
    {
        // Radius 40 over rays 1700..5100 (170 degrees): 118.68 pixels of arc, so 119 points.
        Arch a;
        a.Circle(3, 40, 1700, 5100);
        ASSERT_TRUE(a.finder.BuildArchCurve(3));
        EXPECT_NEAR(a.Count(), 119, 1);
        EXPECT_EQ(a.finder.m_sArchCapacity, 2 * 160 + 160);
        ExpectArch(a, [](double x, double y, double out[2]) {
            const double len = std::hypot(x - kCx, y - kCy);
            out[0] = (x - kCx) / len;
            out[1] = (y - kCy) / len;
        }, "circle");
    }
    {
        // y = 50 + 0.02 (x - 80)^2 for x in [40, 120]: arc length 2 x integral_0^40 sqrt(1 + (0.04 u)^2) du.
        Arch a;
        auto f = [](double x) { return 50 + 0.02 * (x - 80) * (x - 80); };
        a.Curve(3, 40, 120, f);
        double length = 0;
        for (double u = -40; u < 40; u += 0.001)
            length += std::sqrt(1 + 0.0016 * (u + 0.0005) * (u + 0.0005)) * 0.001;
        ASSERT_TRUE(a.finder.BuildArchCurve(3));
        EXPECT_NEAR(a.Count(), 1 + std::floor(length), 1);
        ExpectArch(a, [](double x, double, double out[2]) {
            const double nx = 0.04 * (x - 80);
            const double len = std::hypot(nx, 1.0);
            out[0] = nx / len;   // away from the inside of the arch, which opens toward larger y
            out[1] = -1.0 / len;
        }, "parabola");
    }
}

TEST(ZCFArchCurve, FewerThan71PointsIsNoArch)
{
    // A straight centre line 40 pixels in front of the ray centre, `span` pixels long: 1 + trunc(span) points.
    for (auto [span, ok] : {std::pair{34.5, false}, {69.5, false}, {70.5, true}}) {
        Arch a;
        a.Curve(3, kCx - span / 2, kCx + span / 2, [](double) { return 56.0; });
        EXPECT_EQ(a.finder.BuildArchCurve(3), ok ? TRUE : FALSE) << span;
        if (ok)
            EXPECT_EQ(a.Count(), 71);
        else
            EXPECT_EQ(a.Records(), nullptr);
    }
}

TEST(ZCFArchCurve, ArchLongerThanItsCapacityFailsCleanly)
{
    // 40 x 40 pixels hold at most 2 x 40 + 40 = 120 arch points; a centre line of radius 60 over 170 degrees is 178
    // pixels long.
    Arch a(40, 40);
    a.Circle(3, 60, 1700, 5100);
    EXPECT_FALSE(a.finder.BuildArchCurve(3));
    EXPECT_EQ(a.Records(), nullptr);
    EXPECT_FALSE(a.finder.FitArch());
}

TEST(ZCFArchCurve, EndExtensionLengthFollowsTheFirstRay)
{
    // At the reference level the ends are extended by 60 mm when the centre line ends before it has come round to
    // the image's left (first ray 1700 > 1600), by 40 mm when it reaches beyond (first ray 1500).
    for (auto [first, last, length] : {std::tuple{1700, 5100, 60.0}, {1500, 5300, 40.0}}) {
        Arch a;
        a.Circle(3, 40, first, last);
        ASSERT_TRUE(a.finder.ExtendCentreLine(3));
        // The extension runs backwards (toward larger y) from the end of the centre line, less its last 3 mm (the
        // outline's cap): from 3 pixels of arc round the circle toward the front.
        int lowest = 1;
        while (!a.Level(3)[lowest].HasC())
            ++lowest;
        const ZCFRayRecord& tip = a.Level(3)[lowest];
        const double start = (260.0 - first * 0.05) * M_PI / 180.0 - 3.0 / 40.0;
        const double tipDistance =
            std::hypot(tip.cx - (kCx + 40 * std::cos(start)), tip.cy - (kCy - 40 * std::sin(start)));
        EXPECT_NEAR(tipDistance, length, 6.0) << first;
        EXPECT_GT(tip.cy, 96.0f + length / 2) << first;
        const double dirY = a.finder.m_adLeftEndDirRef[1];
        EXPECT_GT(dirY, 0.9) << first;
        EXPECT_NEAR(std::hypot(a.finder.m_adLeftEndDirRef[0], dirY), 1.0, 1e-12);
    }
}

TEST(ZCFArchCurve, NormalsFindShiftedAndTiltedCentreLines)
{
    struct Case {
        const char* name;
        std::function<double(double)> line;
        double px, py;
        bool found;
        double crossX, crossY;
    } cases[] = {
        {"on the point", [](double) { return 56.0; }, 80, 56, true, 80, 56},
        {"shifted 10 px", [](double) { return 50.0; }, 80, 60, true, 80, 50},
        {"tilted", [](double x) { return 56.0 + 0.3 * (x - 80); }, 90, 66, true, 90, 59},
        {"beyond reach", [](double) { return 20.0; }, 80, 60, false, 0, 0},
    };
    for (const Case& c : cases) {
        Arch a;
        a.Curve(3, 20, 140, c.line);
        const double p[2] = {c.px, c.py};
        const double n[2] = {0.0, -1.0};
        a.finder.m_bCrossingFound = 0;
        const int r = a.finder.IntersectNormal(a.Level(3), p, n, 45.0, 0.5);
        if (!c.found) {
            EXPECT_EQ(r, -1) << c.name;
            continue;
        }
        EXPECT_TRUE(a.finder.m_bCrossingFound) << c.name;
        // The index interpolates between the two set rays around the crossing, at most 10 rays apart.
        EXPECT_NEAR(r, a.finder.RayIndex(c.crossX, c.crossY), 5) << c.name;
        EXPECT_NEAR(a.Level(3)[r].cx, c.crossX, 0.5) << c.name;
        EXPECT_NEAR(a.Level(3)[r].cy, c.crossY, 0.5) << c.name;
    }
}

TEST(ZCFArchFit, EveryLevelCrossesTheArchNormals)
{
    // Levels 2-5 share one circular centre line (radius 40): each arch normal crosses every level at its own point.
    // The arch carries the reference level's end extensions; levels 2 and 3 are extended too (level 4 and 5 lie
    // within 2 mm of the jaw top and are not), so the normals of the extension cross only them.
    Arch a;
    for (int z = 2; z <= 5; ++z)
        a.Circle(z, 40, 1700, 5100);
    a.finder.m_sFirstLevel = 1;
    ASSERT_TRUE(a.finder.FitArch());
    EXPECT_EQ(a.vol.job.m_nReferenceSlice, 3);
    EXPECT_EQ(a.vol.job.m_sJawBottom, 2);
    EXPECT_EQ(a.vol.job.m_sJawTop, 5);
    const int m = a.Count();
    ASSERT_GT(m, 119);   // with the end extensions
    int crossings = 0;
    for (int z = 2; z <= 5; ++z)
        for (int j = 40; j <= m - 40; ++j) {
            const double* d = a.Records()[j].d;
            // A crossing needs set rays on both sides within 10 rays: stay away from the ends of levels 4 and 5.
            const int ray = a.finder.RayIndex(d[4], d[5]);
            const bool onCircle = std::fabs(std::hypot(d[4] - kCx, d[5] - kCy) - 40.0) < 0.5 && ray >= 1720
                && ray <= 5080;
            if (z >= 4 && !onCircle)
                continue;
            const ZCFRayRecord& rec = a.Level(z)[j];
            ASSERT_TRUE(rec.HasC()) << z << " " << j;
            EXPECT_FALSE(rec.HasA() || rec.HasB());
            EXPECT_LT(std::hypot(rec.cx - d[4], rec.cy - d[5]), 1.0) << z << " " << j;
            ++crossings;
        }
    EXPECT_GT(crossings, 0);
    const auto& p = a.vol.sink.progress;
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p.front(), 53);
    EXPECT_EQ(p.back(), 95);
}

TEST(ZCFArchFit, OutOfMemoryShowsTheMessageAndFails)
{
    vx::test::ScriptedUi ui;
    ui.Answer(IDOK);
    Arch a;
    for (int z = 2; z <= 5; ++z)
        a.Circle(z, 40, 1700, 5100);
    SetZCFArchAllocationFailureForTest(true);
    const BOOL fitted = a.finder.FitArch();
    SetZCFArchAllocationFailureForTest(false);
    EXPECT_FALSE(fitted);
    const auto shown = ui.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, QStringLiteral("Out of memory on temporary Boundary Array"));
}

// A level whose centre line cannot be extended fails the whole fit, and the log's warning says which level and why.
// Level 2 is the jaw bottom (extended like every level below the top limit), level 3 the reference level.
TEST(ZCFArchFit, ALevelThatCannotBeExtendedFailsTheFitWithItsLevelAndCauseInTheLog)
{
    struct Case {
        const char* name;
        std::function<void(Arch&)> lines;
        const char* where;
        const char* cause;
    };
    const Case cases[] = {
        {"the jaw bottom has no centre line",
         [](Arch& a) {
             for (int z = 3; z <= 5; ++z)
                 a.Circle(z, 40, 1700, 5100);
         },
         "level 2 (slice 1)", "no centre line"},
        {"the jaw bottom's centre line is too short",
         [](Arch& a) {
             a.Circle(2, 40, 3000, 3150);
             for (int z = 3; z <= 5; ++z)
                 a.Circle(z, 40, 1700, 5100);
         },
         "level 2 (slice 1)", "its centre line spans 151 rays (3000 to 3150), fewer than 181"},
        {"the reference level has no centre line",
         [](Arch& a) {
             for (int z : {2, 4, 5})
                 a.Circle(z, 40, 1700, 5100);
         },
         "level 3 (slice 2, the reference level)", "no centre line"},
    };
    const QString logPath = vx::Places::AppDataFolder() + QStringLiteral("/Corvane/KORApplication.log");
    for (const Case& c : cases) {
        QFile::remove(logPath);
        Arch a;
        c.lines(a);
        EXPECT_FALSE(a.finder.FitArch()) << c.name;
        QFile log(logPath);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << c.name;
        // One line of the fit's (after the log's opening line).
        const QStringList lines = QString::fromUtf8(log.readAll())
                                      .split(u'\n', Qt::SkipEmptyParts)
                                      .filter(QStringLiteral("CZCFCurveFinder::FitArch"));
        ASSERT_EQ(lines.size(), 1) << c.name;
        EXPECT_TRUE(lines[0].contains(QStringLiteral("| WARNING |"))) << c.name << ": " << lines[0].toStdString();
        EXPECT_TRUE(lines[0].contains(QStringLiteral("CZCFCurveFinder::FitArch ") + QString::fromUtf8(c.where) + u':'))
            << c.name << ": " << lines[0].toStdString();
        EXPECT_TRUE(lines[0].contains(QString::fromUtf8(c.cause))) << c.name << ": " << lines[0].toStdString();
    }
}

// A level whose centre line cannot be extended, with fitted levels around it, takes each arch normal's crossing from
// theirs instead of failing the fit; so does a run of such levels up to 2 mm tall. A taller run fails as before, the
// log naming its first level. Levels 2..13 of 1 mm hold circles whose radius grows by 0.5 pixel a level; level 2 is
// the jaw bottom, 3 the reference level, and the levels below 11 (2 mm under the top) are extended.
TEST(ZCFArchFit, LevelsThatCannotBeExtendedAreBridgedFromTheirNeighbours)
{
    auto radius = [](int z) { return 40.0 + 0.5 * z; };
    struct Case {
        std::vector<int> broken;
        bool fitted;
    };
    const Case cases[] = {{{6}, true}, {{6, 7}, true}, {{9, 10}, true}, {{6, 7, 8}, false}};
    const QString logPath = vx::Places::AppDataFolder() + QStringLiteral("/Corvane/KORApplication.log");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.broken));
        QFile::remove(logPath);
        Arch a(160, 160, 14);
        a.finder.m_sJawTop = 13;
        a.finder.m_sFirstLevel = 1;
        for (int z = 2; z <= 13; ++z) {
            const bool broken = std::find(c.broken.begin(), c.broken.end(), z) != c.broken.end();
            // A broken level's centre line spans 151 rays: too few to be extended.
            a.Circle(z, radius(z), broken ? 3000 : 1700, broken ? 3150 : 5100);
        }
        ASSERT_EQ(a.finder.FitArch(), c.fitted ? TRUE : FALSE);
        QFile log(logPath);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QStringList lines =
            QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts).filter(QStringLiteral("CZCFCurveFinder::FitArch"));
        if (!c.fitted) {
            ASSERT_EQ(lines.size(), 1);
            EXPECT_TRUE(lines[0].contains(QStringLiteral("| WARNING |")));
            EXPECT_TRUE(lines[0].contains(QStringLiteral("FitArch level %1 (slice %2):").arg(c.broken[0]).arg(c.broken[0] - 1)))
                << lines[0].toStdString();
            continue;
        }
        ASSERT_EQ(lines.size(), static_cast<qsizetype>(c.broken.size()));
        const int below = c.broken.front() - 1, above = c.broken.back() + 1;
        for (std::size_t i = 0; i < c.broken.size(); ++i)
            EXPECT_TRUE(lines[static_cast<qsizetype>(i)].contains(
                QStringLiteral("level %1 (slice %2): its centre line spans 151 rays (3000 to 3150), fewer than 181; "
                               "bridged from levels %3 and %4")
                    .arg(c.broken[i]).arg(c.broken[i] - 1).arg(below).arg(above)))
                << lines[static_cast<qsizetype>(i)].toStdString();
        // On the bridged levels the arch normals cross the circle between those of the levels around them.
        const int m = a.Count();
        for (int z : c.broken)
            for (int j = 40; j <= m - 40; ++j) {
                const double* d = a.Records()[j].d;
                const int ray = a.finder.RayIndex(d[4], d[5]);
                if (ray < 1750 || ray > 5050)
                    continue;   // the arch's end extensions: the circles end there
                const ZCFRayRecord& rec = a.Level(z)[j];
                ASSERT_TRUE(rec.HasC()) << z << " " << j;
                EXPECT_FALSE(rec.HasA() || rec.HasB());
                EXPECT_EQ(rec.cz, static_cast<float>(z));
                EXPECT_NEAR(std::hypot(rec.cx - kCx, rec.cy - kCy), radius(z), 0.25) << z << " " << j;
            }
    }
}

// The last 3 mm of an end are where the outline closes round the end of the region (the last tooth when nothing
// joins it behind): their centre points follow the cap, not the jaw. A cap that bends the line's last 2 mm off its
// course (its end 1.5 pixels outward of the circle, which would turn the end's direction by some 25 degrees) no
// longer steers the end's extension: the end runs back within a degree and a half of the plain circle's direction.
TEST(ZCFArchCurve, AnEndsCapDoesNotSteerItsExtension)
{
    auto extended = [](bool cap) {
        auto a = std::make_unique<Arch>();
        a->Circle(3, 40, 1700, 5100);
        if (cap)
            for (int r = 1700; r < 1730; ++r) {
                const double theta = (260.0 - r * 0.05) * M_PI / 180.0;
                const double out = 1.5 * (1730 - r) / 30.0;
                a->Set(3, r, kCx + (40 + out) * std::cos(theta), kCy - (40 + out) * std::sin(theta));
            }
        EXPECT_TRUE(a->finder.ExtendCentreLine(3));
        return a;
    };
    const auto plain = extended(false);
    const auto capped = extended(true);
    const double* p = plain->finder.m_adLeftEndDirRef;
    const double* c = capped->finder.m_adLeftEndDirRef;
    EXPECT_LT(std::acos(std::clamp(p[0] * c[0] + p[1] * c[1], -1.0, 1.0)) * 180.0 / M_PI, 1.5)
        << p[0] << ", " << p[1] << " / " << c[0] << ", " << c[1];
}

// An end whose outline is cut by the field's edge (its outer points on the columns the region marking leaves out,
// outside the circle the blanking keeps) loses the cut part, and its extension stops where the field ends; the
// other end is extended as before. Centre line of radius 70 between outlines of radii 65 and 75 (or 72, inside the
// field) over rays 1500 to 4700: the left end's outer points reach column 5.
TEST(ZCFArchCurve, AnEndCutByTheFieldsEdgeEndsWhereTheFieldEnds)
{
    for (const double outer : {72.0, 75.0}) {
        SCOPED_TRACE(outer);
        Arch a;
        for (int r = 1500; r <= 4700; ++r) {
            const double theta = (260.0 - r * 0.05) * M_PI / 180.0;
            ZCFRayRecord& rec = a.Level(3)[r];
            auto at = [&](double radius, float& x, float& y, float& z) {
                x = static_cast<float>(kCx + radius * std::cos(theta));
                y = static_cast<float>(kCy - radius * std::sin(theta));
                z = 3.0f;
            };
            at(130.0 - outer, rec.ax, rec.ay, rec.az);
            at(outer, rec.bx, rec.by, rec.bz);
            at(70.0, rec.cx, rec.cy, rec.cz);
        }
        ASSERT_TRUE(a.finder.ExtendCentreLine(3));
        // Inside the field: right of column 5 + 1 + 1.5, within 77 - 1.5 pixels of the slice's middle.
        auto inside = [](const ZCFRayRecord& r) { return r.cx > 7.5 && std::hypot(r.cx - 80.0, r.cy - 80.0) < 75.5; };
        int lowest = 1;
        while (!a.Level(3)[lowest].HasC())
            ++lowest;
        int highest = 6800;
        while (!a.Level(3)[highest].HasC())
            --highest;
        const ZCFRayRecord& leftTip = a.Level(3)[lowest];
        const ZCFRayRecord& rightTip = a.Level(3)[highest];
        if (outer < 75.0) {
            // Extended 40 mm back beyond the image's left ray: out of the field.
            EXPECT_FALSE(inside(leftTip));
            EXPECT_GT(leftTip.cy, kCy + 30);
        } else {
            // The left half of the line and its extension.
            for (int r = lowest; r <= 3400; ++r) {
                if (a.Level(3)[r].HasC()) {
                    ASSERT_TRUE(inside(a.Level(3)[r])) << r;
                }
            }
            // The extension reaches the field's edge.
            EXPECT_TRUE(leftTip.cx < 10.0 || std::hypot(leftTip.cx - 80.0, leftTip.cy - 80.0) > 73.0)
                << lowest << ": " << leftTip.cx << ", " << leftTip.cy;
        }
        // The right end, inside the field, runs back out of it either way.
        EXPECT_FALSE(inside(rightTip)) << rightTip.cx << ", " << rightTip.cy;
        EXPECT_GT(rightTip.cy, kCy + 20) << rightTip.cx << ", " << rightTip.cy;
    }
}
