// Checks of a detected arch against the phantom's truth.
#pragma once

#include "detection/zcf/ZCFCurveFinder.h"
#include "detection/zcf/ZCFJob.h"
#include "tools/studygen/Phantom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zcftest {

using vx::studygen::GroundTruth;

// The arch against the body's dense centre curve: for the arch points whose ray lies within the curve's angular span
// less 5 mm at each end, the median and largest distance to the curve (pixels) and the smallest dot product of the
// arch normal with the curve's outward normal at the nearest curve point.
struct ArchCheck {
    std::vector<double> distances;
    double worstDot = 1.0;
    int beforeSpan = 0;    // arch points on rays before the span (the left end and its extension)
    double Median() const
    {
        auto d = distances;
        std::nth_element(d.begin(), d.begin() + d.size() / 2, d.end());
        return d[d.size() / 2];
    }
    double Max() const { return *std::max_element(distances.begin(), distances.end()); }
};

inline ArchCheck CheckArch(const CZCFCurveFinder& finder, const ZCFArchRecord* arch, const GroundTruth& truth,
                    int excludeFrom = 0, int excludeTo = -1)
{
    const auto& curve = truth.archCurve;   // 0.1 mm apart: 50 points are 5 mm
    const int from = finder.RayIndex(curve[50].at.x, curve[50].at.y);
    const int to = finder.RayIndex(curve[curve.size() - 51].at.x, curve[curve.size() - 51].at.y);
    ArchCheck c;
    const int m = static_cast<int>(arch[0].d[0]);
    for (int j = 1; j <= m; ++j) {
        const double* d = arch[j].d;
        const int r = finder.RayIndex(d[4], d[5]);
        if (r < from)
            ++c.beforeSpan;
        if (r < from || r > to || (r >= excludeFrom && r <= excludeTo))
            continue;
        double best = 1e9;
        std::size_t nearest = 0;
        for (std::size_t i = 0; i < curve.size(); ++i) {
            const double dist = std::hypot(curve[i].at.x - d[4], curve[i].at.y - d[5]);
            if (dist < best) {
                best = dist;
                nearest = i;
            }
        }
        c.distances.push_back(best);
        c.worstDot = std::min(c.worstDot, d[6] * curve[nearest].normal.x + d[7] * curve[nearest].normal.y);
    }
    return c;
}

// By default 2 pixels median and 4 at most from the true centre curve (1.0 and 2.0 mm at 0.5 mm), normals within
// 0.95.
inline void ExpectCloseArch(const ArchCheck& c, const char* what, double medianPx = 2.0, double maxPx = 4.0)
{
    ASSERT_GT(c.distances.size(), 150u) << what;
    EXPECT_LE(c.Median(), medianPx) << what;
    EXPECT_LE(c.Max(), maxPx) << what;
    EXPECT_GE(c.worstDot, 0.95) << what;
}

} // namespace zcftest
