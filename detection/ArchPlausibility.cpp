#include "detection/ArchPlausibility.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

namespace vx::detection {

namespace {

// Points `step` pixels apart along the polyline, its first and last point included.
std::vector<ArchCurvePoint> Resample(const std::vector<ArchCurvePoint>& line, double step)
{
    std::vector<ArchCurvePoint> out;
    if (line.empty())
        return out;
    out.push_back(line.front());
    double carried = 0.0;
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        const ArchCurvePoint a = line[i], b = line[i + 1];
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        double at = step - carried;
        while (at <= len) {
            out.push_back({a.x + (b.x - a.x) * at / len, a.y + (b.y - a.y) * at / len});
            at += step;
        }
        carried = len - (at - step);
    }
    if (carried > 0.25 * step)
        out.push_back(line.back());
    return out;
}

double Cross(ArchCurvePoint o, ArchCurvePoint a, ArchCurvePoint b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

bool SegmentsCross(ArchCurvePoint a, ArchCurvePoint b, ArchCurvePoint c, ArchCurvePoint d)
{
    const double d1 = Cross(c, d, a), d2 = Cross(c, d, b), d3 = Cross(a, b, c), d4 = Cross(a, b, d);
    return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0)) && d1 != 0 && d2 != 0 && d3 != 0 && d4 != 0;
}

bool SelfCrossing(const std::vector<ArchCurvePoint>& s)
{
    for (std::size_t i = 0; i + 1 < s.size(); ++i)
        for (std::size_t j = i + 2; j + 1 < s.size(); ++j)
            if (SegmentsCross(s[i], s[i + 1], s[j], s[j + 1]))
                return true;
    return false;
}

void MeasureTurns(const std::vector<ArchCurvePoint>& s, ArchShape& shape)
{
    double net = 0.0;
    for (std::size_t i = 0; i + 2 < s.size(); ++i) {
        const double h0 = std::atan2(s[i + 1].y - s[i].y, s[i + 1].x - s[i].x);
        const double h1 = std::atan2(s[i + 2].y - s[i + 1].y, s[i + 2].x - s[i + 1].x);
        double turn = (h1 - h0) * 180.0 / std::numbers::pi;
        while (turn > 180.0)
            turn -= 360.0;
        while (turn < -180.0)
            turn += 360.0;
        shape.largestTurnDeg = std::max(shape.largestTurnDeg, std::fabs(turn));
        shape.totalTurnDeg += std::fabs(turn);
        net += turn;
    }
    shape.netTurnDeg = std::fabs(net);
}

// Field and bone around each sample of the slice.
void MeasureSlice(const std::vector<ArchCurvePoint>& s, const ArchPlausibilityInputs& in, ArchShape& shape)
{
    if (!in.slice || in.columns < 1 || in.rows < 1 || s.empty())
        return;
    const double edge = kEdgeReachMm / in.pixelMm;
    const int reach = static_cast<int>(std::ceil(kBoneReachMm / in.pixelMm));
    const double reach2 = (kBoneReachMm / in.pixelMm) * (kBoneReachMm / in.pixelMm);
    auto at = [&](int x, int y) { return in.slice[static_cast<std::size_t>(y) * in.columns + x]; };
    const bool fillMarksField = in.hasFillValue && in.fillValue < kAirFloor;
    auto isFill = [&](double x, double y) {
        const int ix = static_cast<int>(std::lround(x)), iy = static_cast<int>(std::lround(y));
        if (ix < 0 || iy < 0 || ix >= in.columns || iy >= in.rows)
            return true;
        return fillMarksField && at(ix, iy) == in.fillValue;
    };
    int near = 0, bone = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const ArchCurvePoint& p = s[i];
        if (isFill(p.x, p.y) || isFill(p.x - edge, p.y) || isFill(p.x + edge, p.y) || isFill(p.x, p.y - edge)
            || isFill(p.x, p.y + edge))
            ++near;
        const int cx = static_cast<int>(std::lround(p.x)), cy = static_cast<int>(std::lround(p.y));
        bool found = false;
        for (int y = std::max(0, cy - reach); y <= std::min(in.rows - 1, cy + reach) && !found; ++y)
            for (int x = std::max(0, cx - reach); x <= std::min(in.columns - 1, cx + reach) && !found; ++x) {
                const double dx = x - p.x, dy = y - p.y;
                const std::int16_t v = at(x, y);
                found = dx * dx + dy * dy <= reach2 && v >= in.boneValue && !(in.hasFillValue && v == in.fillValue);
            }
        bone += found ? 1 : 0;
    }
    shape.nearEdge = double(near) / s.size();
    shape.inBone = double(bone) / s.size();
}

// How the curve `s` (samples about a millimetre apart; its core from `first` to `last`) runs along its jaw on its own
// slice. At each sample the section across the curve (the line along its normal, kBodyTrackMm either way) meets the
// jaw's bone or tooth as a run of bone samples; the run nearest the sample is the jaw's section there when it comes
// within kBoneReachMm of it:
// - a run closed on both sides within the line (a tooth, a body, a ridge): the curve lies off the section's middle
//   by the distance of the middle from the sample;
// - a run that goes on beyond the line on one side (an upper jaw's alveolar process joined by its palate): the
//   curve lies within kMaxJawHalfMm of the run's closed (buccal) face, or off by the excess;
// - a run that ends at the field's edge (the fill outside the scanned field, or the slice's end): the jaw is cut by
//   the field there; its middle lies half the jaw's width in from its closed face, and where the cut is deep the
//   curve follows the edge rather than the jaw;
// - no run within reach: the curve has left the jaw.
// Everything is measured on the core; the largest offset also beyond it, as long as the curve stays in its jaw's bone
// (an arch's end leaving its jaw just before the jaw ends leaves it over its whole length), on sections closed on
// both sides there (behind the core a ramus or a palate may meet the section).
void MeasureAlongJaw(const std::vector<ArchCurvePoint>& s, std::size_t first, std::size_t last,
                     const ArchPlausibilityInputs& in, ArchShape& shape)
{
    const std::size_t n = s.size();
    if (!in.slice || in.columns < 1 || in.rows < 1 || last >= n || last < first + 4)
        return;
    const std::size_t core = last - first + 1;
    const int half = static_cast<int>(std::ceil(kBodyTrackMm / in.pixelMm));
    const double reach = kBoneReachMm / in.pixelMm;
    const double mm = in.pixelMm;
    // Runs of bone this close together are one section (marrow samples below the bone value, a tooth's pulp); the
    // field's fill this close beyond a run's end cuts it. The fill tells the outside of the field where it lies below
    // air's value, else (air itself is clipped to it at times) where it holds over kFillRunMm without noise.
    const int gap = std::max(1, static_cast<int>(std::lround(kSectionGapMm / mm)));
    const int cutGap = std::max(1, static_cast<int>(std::lround(kCutGapMm / mm)));
    const int fillRun = std::max(2, static_cast<int>(std::lround(kFillRunMm / mm)));
    const bool distinctFill = in.hasFillValue && in.fillValue < kAirFloor;
    enum Kind : char { Soft = 0, Bone = 1, Beyond = 2 };
    std::vector<double> off(n, -1.0);   // mm where measured
    // Where the section holds a tooth (its dense dentine or enamel): the tooth's middle, the jaw's middle there.
    std::vector<double> toothOff(n, -1.0);
    std::vector<ArchCurvePoint> toothAt(n);
    const int denseGap = std::max(1, static_cast<int>(std::lround(kToothGapMm / mm)));
    const int denseWidth = std::max(2, static_cast<int>(std::lround(kMinToothMm / mm)));
    std::vector<double> width(n, -1.0), cutWidth(n, -1.0);   // mm: closed sections, and sections cut by the field
    std::vector<double> cutEdge(n, -1.0);   // mm from the sample to where the field cuts its section
    std::vector<char> cut(n, 0), out(n, 0), joined(n, 0);
    std::vector<double> faceAt(n, -1.0);   // mm from a section's outer (or a joined one's closed) face to the sample
    // A section the field cuts on one side: its closed face (pixels along the normal, signed), the way to the cut
    // (+1 or -1; 0: no closed face) and the width left of it.
    std::vector<double> closedFace(n, 0.0), leftWidth(n, 0.0);
    std::vector<int> towardCut(n, 0);
    const ArchCurvePoint chord{0.5 * (s[first].x + s[last].x), 0.5 * (s[first].y + s[last].y)};
    std::vector<char> line(std::size_t(2 * half + 1));
    std::vector<char> fill(line.size()), dense(line.size());
    for (std::size_t i = 0; i < n; ++i) {
        const ArchCurvePoint a = s[i >= 2 ? i - 2 : 0], b = s[std::min(n - 1, i + 2)];
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        if (!(len > 0.0))
            continue;
        const double nx = (a.y - b.y) / len, ny = (b.x - a.x) / len;
        for (int k = -half; k <= half; ++k) {
            const int x = static_cast<int>(std::lround(s[i].x + k * nx)), y = static_cast<int>(std::lround(s[i].y + k * ny));
            const std::size_t at = std::size_t(k + half);
            fill[at] = 0;
            dense[at] = 0;
            if (x < 0 || y < 0 || x >= in.columns || y >= in.rows) {
                line[at] = Beyond;
                continue;
            }
            const std::int16_t v = in.slice[static_cast<std::size_t>(y) * in.columns + x];
            fill[at] = in.hasFillValue && v == in.fillValue;
            line[at] = fill[at] ? Soft : v >= in.boneValue ? Bone : Soft;
            dense[at] = !fill[at] && v >= kToothDenseValue;
        }
        // The fill: distinct, or held over kFillRunMm.
        for (int k = 0; k < int(line.size());) {
            if (!fill[std::size_t(k)]) {
                ++k;
                continue;
            }
            int e = k;
            while (e + 1 < int(line.size()) && fill[std::size_t(e + 1)])
                ++e;
            if (distinctFill || e - k + 1 >= fillRun || k == 0 || e + 1 == int(line.size()))
                for (int j = k; j <= e; ++j)
                    line[std::size_t(j)] = Beyond;
            k = e + 1;
        }
        // Sections: runs of bone joined across gaps of up to `gap` samples of soft tissue.
        int from = -1, to = -1;
        double middle = 0.0;
        for (int k = 0; k < int(line.size());) {
            if (line[std::size_t(k)] != Bone) {
                ++k;
                continue;
            }
            int e = k;
            for (;;) {
                int next = e + 1;
                while (next < int(line.size()) && next - e - 1 <= gap && line[std::size_t(next)] == Soft)
                    ++next;
                if (next < int(line.size()) && next - e - 1 <= gap && line[std::size_t(next)] == Bone)
                    e = next;
                else
                    break;
            }
            const double f = k - half, t = e - half, m = 0.5 * (f + t);
            if (f <= reach && t >= -reach && (from < 0 || std::fabs(m) < std::fabs(middle))) {
                from = k;
                to = e;
                middle = m;
            }
            k = e + 1;
        }
        if (from < 0) {
            out[i] = 1;
            continue;
        }
        auto beyondNear = [&](int end, int step) {
            for (int j = 1; j <= cutGap + 1; ++j) {
                const int k = end + step * j;
                if (k < 0 || k >= int(line.size()))
                    return false;
                if (line[std::size_t(k)] == Beyond)
                    return true;
                if (line[std::size_t(k)] == Bone)
                    return false;
            }
            return false;
        };
        // The tooth in the section nearest the sample: dense runs joined across a pulp, kMinToothMm wide at least.
        {
            int best = -1, bestEnd = -1;
            double bestMiddle = 0.0;
            for (int k = from; k <= to;) {
                if (!dense[std::size_t(k)]) {
                    ++k;
                    continue;
                }
                int e = k;
                for (int next = e + 1; next <= to && next - e - 1 <= denseGap; ++next)
                    if (dense[std::size_t(next)])
                        e = next;
                const double m = 0.5 * (k + e) - half;
                if (e - k + 1 >= denseWidth && (best < 0 || std::fabs(m) < std::fabs(bestMiddle))) {
                    best = k;
                    bestEnd = e;
                    bestMiddle = m;
                }
                k = e + 1;
            }
            if (best >= 0 && std::fabs(bestMiddle) <= reach + 0.5 * (bestEnd - best + 1)) {
                toothOff[i] = std::fabs(bestMiddle) * mm;
                toothAt[i] = {s[i].x + bestMiddle * nx, s[i].y + bestMiddle * ny};
            }
        }
        const bool openBefore = from == 0, openAfter = to + 1 == int(line.size());
        if (beyondNear(from, -1) || beyondNear(to, 1)) {
            cut[i] = 1;
            // A run that also goes on beyond the line (a palate) has no width to tell how deep it was cut.
            cutWidth[i] = from == 0 || to + 1 == int(line.size()) ? 1e9 : (to - from + 1) * mm;
            cutEdge[i] = std::fabs(beyondNear(from, -1) ? from - half : to - half) * mm;
            if (beyondNear(from, -1) != beyondNear(to, 1) && !openBefore && !openAfter) {
                towardCut[i] = beyondNear(from, -1) ? -1 : 1;
                closedFace[i] = towardCut[i] < 0 ? to - half : from - half;
                leftWidth[i] = (to - from + 1) * mm;
            }
        } else if (!openBefore && !openAfter) {
            off[i] = std::fabs(middle) * mm;
            width[i] = (to - from + 1) * mm;
            // Its outer face, away from the inside of the arch (where the chord between the core's ends lies).
            const bool inwardIsPositive = (chord.x - s[i].x) * nx + (chord.y - s[i].y) * ny > 0.0;
            faceAt[i] = std::fabs(inwardIsPositive ? from - half : to - half) * mm;
        } else if (openBefore != openAfter) {
            // Joined on one side: from the closed face in (judged once the jaw's own width is known).
            joined[i] = 1;
            faceAt[i] = std::fabs(openBefore ? to - half : from - half) * mm;
        }
    }
    // A section cut by the field is cut deep where it falls kCutDepthMm short of the jaw's own width (the median of
    // its closed sections), or, joined to what lies beyond (a palate) so that its width tells nothing, where the
    // curve runs nearer the edge than half the jaw's width less half that: there the curve follows the field's
    // edge, not its jaw. A field that only grazes the jaw's outer face leaves its sections whole.
    std::vector<double> widths;
    for (std::size_t i = first; i <= last; ++i)
        if (width[i] > 0.0)
            widths.push_back(width[i]);
    double jawWidth = 0.0;   // unknown where too few of its sections are its own
    if (widths.size() * 4 >= core) {
        std::nth_element(widths.begin(), widths.begin() + std::ptrdiff_t(widths.size() / 2), widths.end());
        jawWidth = widths[widths.size() / 2];
    }
    for (std::size_t i = 0; i < n; ++i) {
        // A section a palate joins: the jaw's middle lies half the jaw's own width inside its closed (buccal) face,
        // or, without a closed section to tell that width, within kMaxJawHalfMm of it.
        // So is one much wider than the jaw (a plate meets it across the arch within the line).
        if (width[i] > 0.0 && jawWidth > 0.0 && width[i] > jawWidth + kCutDepthMm)
            joined[i] = 1;
        if (joined[i])
            off[i] = jawWidth > 0.0 ? std::fabs(faceAt[i] - 0.5 * jawWidth) : std::max(0.0, faceAt[i] - kMaxJawHalfMm);
        // A section the field cuts: the jaw's middle lies half its width (the jaw's, or what is left where that is
        // wider) in from the closed face.
        if (cut[i] && towardCut[i] != 0 && jawWidth > 0.0)
            off[i] = std::fabs(closedFace[i] * mm + towardCut[i] * 0.5 * std::max(jawWidth, leftWidth[i]));
        if (cut[i] && jawWidth > 0.0)
            cut[i] = cutWidth[i] > jawWidth + kCutDepthMm ? cutEdge[i] < 0.5 * (jawWidth - kCutDepthMm)
                                                          : cutWidth[i] < jawWidth - kCutDepthMm;
        // A section much narrower than the jaw's (a crown's edge beside a gap, the rounded end of a ridge met
        // obliquely) says little of where its middle lies.
        if (width[i] > 0.0 && width[i] < kNarrowSection * jawWidth)
            off[i] = -1.0;
    }
    double sum = 0.0;
    int measured = 0, runCut = 0, longestCut = 0;
    for (std::size_t i = first; i <= last; ++i) {
        runCut = cut[i] ? runCut + 1 : 0;
        longestCut = std::max(longestCut, runCut);
        if (off[i] >= 0.0) {
            sum += off[i];
            ++measured;
        }
    }
    // Stretches without bone: between samples in bone (inside), or from one to the core's end.
    std::size_t firstIn = first, lastIn = last + 1;
    while (firstIn <= last && out[firstIn])
        ++firstIn;
    while (lastIn > first && out[lastIn - 1])
        --lastIn;
    int longestInside = 0, runOut = 0;
    for (std::size_t i = firstIn; i < lastIn; ++i) {
        runOut = out[i] ? runOut + 1 : 0;
        longestInside = std::max(longestInside, runOut);
    }
    // The largest offset held over kOffJawSpanMm of the curve: the least of each window's measured samples; on the
    // core, and beyond it, as far as the curve stays in bone, on sections closed on both sides and as wide as the
    // jaw's own (where the jaw narrows toward a ramus or its rounded end, its section's middle is no longer the
    // arch's).
    std::vector<double> held = off;
    std::size_t from = first, to = last;
    while (from > 0 && !out[from - 1])
        --from;
    while (to + 1 < n && !out[to + 1])
        ++to;
    for (std::size_t i = from; i <= to; ++i)
        if ((i < first || i > last) && (width[i] < kFullSection * jawWidth || joined[i] || cut[i]))
            held[i] = -1.0;
    const std::size_t span = static_cast<std::size_t>(std::max(1.0, std::round(kOffJawSpanMm)));
    double largest = 0.0;
    for (std::size_t i = from; i + span <= to + 1; ++i) {
        double least = 1e9;
        int inWindow = 0;
        for (std::size_t j = i; j < i + span; ++j)
            if (held[j] >= 0.0) {
                least = std::min(least, held[j]);
                ++inWindow;
            }
        if (inWindow * 2 > int(span))
            largest = std::max(largest, least);
    }
    // Each tooth crossed (neighbouring samples whose tooth middles lie within kSameToothMm): its median offset.
    double toothSum = 0.0, toothLargest = 0.0;
    int toothSamples = 0;
    for (std::size_t i = first; i <= last;) {
        if (toothOff[i] < 0.0) {
            ++i;
            continue;
        }
        std::vector<double> one{toothOff[i]};
        std::size_t e = i;
        while (e + 1 <= last && toothOff[e + 1] >= 0.0
               && std::hypot(toothAt[e + 1].x - toothAt[e].x, toothAt[e + 1].y - toothAt[e].y) * mm <= kSameToothMm)
            one.push_back(toothOff[++e]);
        for (double o : one)
            toothSum += o;
        toothSamples += int(one.size());
        if (one.size() >= 2) {
            std::nth_element(one.begin(), one.begin() + std::ptrdiff_t(one.size() / 2), one.end());
            toothLargest = std::max(toothLargest, one[one.size() / 2]);
        }
        i = e + 1;
    }
    shape.joinedShare =
        double(std::count(joined.begin() + std::ptrdiff_t(first), joined.begin() + std::ptrdiff_t(last) + 1, 1))
        / double(core);
    shape.offTeethMeanMm = toothSamples >= kMinToothSamples ? toothSum / toothSamples : 0.0;
    shape.offTeethMaxMm = toothLargest;
    shape.offJawMeanMm = measured ? sum / measured : 0.0;
    shape.offJawMaxMm = largest;
    shape.outOfJawMm = longestInside;
    shape.outAtEndsMm = double(std::max(firstIn - first, last + 1 - std::min(last + 1, lastIn)));
    shape.cutByFieldMm = longestCut;
    shape.jawMeasured = double(measured) / double(core);
}

// Whether bone closes the space behind the arch: from the first sample that is no bone behind the chord's middle
// `from` (along `back`, within `reach` pixels), the samples that are no bone (4-connected) reach neither the slice's
// edge nor the fill that marks the outside of the scanned field. No such sample within reach: the space behind is
// bone, closed as well.
bool ClosedBehind(const ArchPlausibilityInputs& in, ArchCurvePoint from, ArchCurvePoint back, double reach)
{
    const int columns = in.columns, rows = in.rows;
    const bool fillMarksField = in.hasFillValue && in.fillValue < kAirFloor;
    auto index = [columns](int x, int y) { return static_cast<std::size_t>(y) * columns + x; };
    auto bone = [&](std::size_t i) {
        const std::int16_t v = in.slice[i];
        return v >= in.boneValue && !(in.hasFillValue && v == in.fillValue);
    };
    auto outside = [&](int x, int y) {
        return x <= 0 || y <= 0 || x >= columns - 1 || y >= rows - 1
               || (fillMarksField && in.slice[index(x, y)] == in.fillValue);
    };
    int sx = -1, sy = -1;
    for (double t = 0.0; t <= reach; t += 0.5) {
        const int x = static_cast<int>(std::lround(from.x + t * back.x));
        const int y = static_cast<int>(std::lround(from.y + t * back.y));
        if (x < 0 || y < 0 || x >= columns || y >= rows)
            return false;   // the field ends behind the arch: open
        if (!bone(index(x, y))) {
            sx = x;
            sy = y;
            break;
        }
    }
    if (sx < 0)
        return true;
    if (outside(sx, sy))
        return false;
    std::vector<unsigned char> seen(static_cast<std::size_t>(columns) * rows, 0);
    std::vector<std::pair<int, int>> stack{{sx, sy}};
    seen[index(sx, sy)] = 1;
    while (!stack.empty()) {
        const auto [x, y] = stack.back();
        stack.pop_back();
        const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
        for (const auto& n : next) {
            const std::size_t i = index(n[0], n[1]);
            if (seen[i] || bone(i))
                continue;
            if (outside(n[0], n[1]))
                return false;
            seen[i] = 1;
            stack.push_back({n[0], n[1]});
        }
    }
    return true;
}

// The fractions of the samples `s` (on the arch's slice) that lie in a jaw's teeth or alveolar bone whose other jaw
// lies up (first: toward smaller slice indices) and down: bone stands at the sample kMinJawHeightMm tall at least (up
// and down together), and toward the other jaw it meets a tooth or ends within kOcclusalReachMm. Where the field (the
// study's slices, or the fill that marks the outside of the scanned field) ends first, the sample counts as tall and
// as ending. Of them, the fractions whose bone meets a tooth that way. The arch's slice is read first: the other
// slices may take its place in the caller's buffer.
struct JawFractions {
    double bone[2] = {0.0, 0.0};    // up, down
    double teeth[2] = {0.0, 0.0};
    double below = 0.0;             // the fraction whose bone goes on kMinBodyMm down within the field
    double own = 0.0;               // the fraction as dense as their jaw kOwnSliceMm further into it
    double inside = 0.0;            // the fraction as dense as their jaw anywhere within kInsideJawMm further in
};

JawFractions JawBoneFractions(const std::vector<ArchCurvePoint>& s, const ArchPlausibilityInputs& in)
{
    if (s.empty())
        return {};
    const bool fillMarksField = in.hasFillValue && in.fillValue < kAirFloor;
    const int r = static_cast<int>(std::floor(kBoneReachMm / in.pixelMm));
    std::vector<std::pair<int, int>> disc;
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
            if ((dx * dx + dy * dy) * in.pixelMm * in.pixelMm <= kBoneReachMm * kBoneReachMm)
                disc.push_back({dx, dy});
    // The jaw's densest sample around a point: over its section's width (its cortical plates, its teeth).
    const int rp = static_cast<int>(std::floor(kPeakReachMm / in.pixelMm));
    std::vector<std::pair<int, int>> wide;
    for (int dy = -rp; dy <= rp; ++dy)
        for (int dx = -rp; dx <= rp; ++dx)
            if ((dx * dx + dy * dy) * in.pixelMm * in.pixelMm <= kPeakReachMm * kPeakReachMm)
                wide.push_back({dx, dy});
    // What one slice holds at each sample: bone near it, a tooth near it, or the end of the field.
    struct Near {
        bool bone = false, tooth = false, outside = false;
        int peak = INT_MIN;   // the densest bone or tooth sample near the point
    };
    auto look = [&](const std::int16_t* slice, const ArchCurvePoint& p, bool withPeak) {
        Near n;
        const int cx = static_cast<int>(std::lround(p.x)), cy = static_cast<int>(std::lround(p.y));
        if (!slice || cx < 0 || cy < 0 || cx >= in.columns || cy >= in.rows
            || (fillMarksField && slice[static_cast<std::size_t>(cy) * in.columns + cx] == in.fillValue)) {
            n.outside = true;
            return n;
        }
        for (const auto& [dx, dy] : disc) {
            const int x = cx + dx, y = cy + dy;
            if (x < 0 || y < 0 || x >= in.columns || y >= in.rows)
                continue;
            const std::int16_t v = slice[static_cast<std::size_t>(y) * in.columns + x];
            if (v < in.boneValue || (in.hasFillValue && v == in.fillValue))
                continue;
            n.bone = true;
            n.tooth = n.tooth || v >= in.toothValue;
        }
        for (const auto& [dx, dy] : wide) {
            if (!withPeak)
                break;
            const int x = cx + dx, y = cy + dy;
            if (x < 0 || y < 0 || x >= in.columns || y >= in.rows)
                continue;
            const std::int16_t v = slice[static_cast<std::size_t>(y) * in.columns + x];
            if (!(in.hasFillValue && v == in.fillValue))
                n.peak = std::max(n.peak, int(v));
        }
        return n;
    };
    const std::size_t n = s.size();
    const int steps = static_cast<int>(std::ceil(kOcclusalReachMm / in.sliceMm));
    // Per direction (0: up, 1: down): the slices of bone run from the arch's, whether the run ended within reach,
    // whether the field ended, whether a tooth was met.
    std::vector<int> run[2] = {std::vector<int>(n, 0), std::vector<int>(n, 0)};
    std::vector<char> ended[2] = {std::vector<char>(n, 0), std::vector<char>(n, 0)};
    std::vector<char> open[2] = {std::vector<char>(n, 0), std::vector<char>(n, 0)};
    std::vector<char> tooth[2] = {std::vector<char>(n, 0), std::vector<char>(n, 0)};
    std::vector<int> toothUp(n, -1);   // the first slice up from the arch's that holds a tooth (0: the arch's own)
    std::vector<int> toothDown(n, -1);   // the last slice down from the arch's, in its bone, that holds one
    std::vector<char> here(n, 0);
    // The densest sample near each point on the arch's slice, kOwnSliceMm up and down from it, and anywhere within
    // kInsideJawMm up and down.
    const int around = static_cast<int>(std::ceil(kOwnSliceMm / in.sliceMm - 1e-9));
    // (Only Zavrin's curve is asked to lie inside its jaw's height.)
    const int within = in.jaw == ArchPlausibilityInputs::Jaw::Either
                           ? static_cast<int>(std::floor(kInsideJawMm / in.sliceMm + 1e-9))
                           : 0;
    std::vector<int> peak(n, INT_MIN);
    std::vector<int> peakAround[2] = {std::vector<int>(n, INT_MIN), std::vector<int>(n, INT_MIN)};
    std::vector<int> peakWithin[2] = {std::vector<int>(n, INT_MIN), std::vector<int>(n, INT_MIN)};
    for (std::size_t i = 0; i < n; ++i) {
        const Near at = look(in.slice, s[i], true);
        here[i] = at.bone;
        peak[i] = at.peak;
        tooth[0][i] = tooth[1][i] = at.tooth;
        toothUp[i] = toothDown[i] = at.tooth ? 0 : -1;
    }
    for (int side = 0; side < 2; ++side) {
        std::vector<char> going = here;
        for (int j = 1; j <= steps && std::find(going.begin(), going.end(), 1) != going.end(); ++j) {
            const std::int16_t* slice = in.sliceAt(in.sliceIndex + (side == 0 ? -j : j));
            for (std::size_t i = 0; i < n; ++i) {
                if (!going[i])
                    continue;
                const Near at = look(slice, s[i], j == around || j <= within);
                if (at.outside) {
                    open[side][i] = 1;
                    going[i] = 0;
                } else if (!at.bone) {
                    ended[side][i] = 1;
                    going[i] = 0;
                } else {
                    ++run[side][i];
                    if (j == around)
                        peakAround[side][i] = at.peak;
                    if (j <= within)
                        peakWithin[side][i] = std::max(peakWithin[side][i], at.peak);
                    tooth[side][i] = tooth[side][i] || at.tooth;
                    if (side == 0 && at.tooth && toothUp[i] < 0)
                        toothUp[i] = j;
                    if (side == 1 && at.tooth)
                        toothDown[i] = j;
                }
            }
        }
    }
    int count[2] = {0, 0}, teeth[2] = {0, 0}, below = 0, own = 0, inside = 0;
    const int body = static_cast<int>(std::ceil(kMinBodyMm / in.sliceMm - 1e-9));
    for (std::size_t i = 0; i < n; ++i) {
        // The lower jaw's body under its teeth: the bone below the lowest tooth met down from the arch's slice, or,
        // with none there, the bone down from the arch's slice and up to the teeth above it.
        const int underTeeth = toothDown[i] >= 0 ? run[1][i] - toothDown[i] : run[1][i] + std::max(0, toothUp[i] - 1);
        below += here[i] && underTeeth >= body ? 1 : 0;
        // Inside its jaw's height the point's section is as dense as it is kOwnSliceMm further into the jaw (the
        // way its bone goes on longer); at the jaw's edge, thick slices resampled show it faint.
        const int deeper = run[0][i] >= run[1][i] ? peakAround[0][i] : peakAround[1][i];
        own += here[i] && (deeper == INT_MIN || peak[i] >= kEdgeDensity * deeper) ? 1 : 0;
        // And as dense as the jaw is anywhere within kInsideJawMm that way: a slice within the blur of thick slices
        // over a ridge's crest shows it fainter than the jaw below.
        const int densest = run[0][i] >= run[1][i] ? peakWithin[0][i] : peakWithin[1][i];
        inside += here[i] && (densest == INT_MIN || peak[i] >= kEdgeDensity * densest) ? 1 : 0;
        const bool tall = open[0][i] || open[1][i] || (1 + run[0][i] + run[1][i]) * in.sliceMm >= kMinJawHeightMm;
        for (int occlusal = 0; occlusal < 2; ++occlusal) {
            count[occlusal] += here[i] && tall && (tooth[occlusal][i] || ended[occlusal][i] || open[occlusal][i]);
            teeth[occlusal] += here[i] && tall && tooth[occlusal][i];
        }
    }
    JawFractions f;
    for (int occlusal = 0; occlusal < 2; ++occlusal) {
        f.bone[occlusal] = double(count[occlusal]) / double(n);
        f.teeth[occlusal] = double(teeth[occlusal]) / double(n);
    }
    f.below = double(below) / double(n);
    f.own = double(own) / double(n);
    f.inside = double(inside) / double(n);
    return f;
}

// The section of a jaw's body across the arch on one slice: along the line through (x, y) in the direction (nx, ny)
// (across the arch), within kBodyTrackMm either way, the run of bone samples nearest the point that comes within
// `reach` pixels of it (the line's samples go to `v`). A lower jaw's body has its two faces within kBodyTrackMm; a run
// that goes on beyond it is joined by a plate across the arch.
struct BodySection {
    bool outside = false;   // the point lies beyond the study's slices or outside the scanned field
    bool found = false;
    double middle = 0.0;    // the run's middle along the line, pixels from the point
    bool marrow = false;    // the run is a jaw's body: cortical plates around a marrow core
    bool joined = false;    // the run goes on beyond kBodyTrackMm: a plate joins the body (a palate, an upper jaw's)
    // A run joined on one side only: within kMaxJawHalfMm of its closed face, a marrow core lies inside the cortical
    // plate of that face (an alveolar process's shell where its palate joins it).
    bool shell = false;
    bool tooth = false;     // the run holds a tooth's sample
};

BodySection SectionAcross(const std::int16_t* slice, const ArchPlausibilityInputs& in, double x, double y, double nx,
                          double ny, double reach, std::vector<int>& v)
{
    BodySection section;
    const bool fillMarksField = in.hasFillValue && in.fillValue < kAirFloor;
    auto sampleAt = [&](int k, bool* beyond) -> int {
        const int px = static_cast<int>(std::lround(x + k * nx)), py = static_cast<int>(std::lround(y + k * ny));
        if (px < 0 || py < 0 || px >= in.columns || py >= in.rows) {
            *beyond = true;
            return kAirFloor;
        }
        const std::int16_t v = slice[static_cast<std::size_t>(py) * in.columns + px];
        *beyond = fillMarksField && v == in.fillValue;
        return in.hasFillValue && v == in.fillValue ? kAirFloor : v;
    };
    bool beyond = false;
    if (!slice || (sampleAt(0, &beyond), beyond)) {
        section.outside = true;
        return section;
    }
    const int half = static_cast<int>(std::ceil(kBodyTrackMm / in.pixelMm));
    v.resize(std::size_t(2 * half + 1));
    for (int k = -half; k <= half; ++k)
        v[std::size_t(k + half)] = sampleAt(k, &beyond);
    // The runs of bone, the one whose middle lies nearest the point among those within reach of it.
    int bestFrom = -1, bestTo = -1;
    double bestMiddle = 0.0;
    for (int k = 0; k < int(v.size());) {
        if (v[std::size_t(k)] < in.boneValue) {
            ++k;
            continue;
        }
        int e = k;
        while (e + 1 < int(v.size()) && v[std::size_t(e + 1)] >= in.boneValue)
            ++e;
        const double from = k - half, to = e - half, middle = 0.5 * (from + to);
        if (from <= reach && to >= -reach && (bestFrom < 0 || std::fabs(middle) < std::fabs(bestMiddle))) {
            bestFrom = k;
            bestTo = e;
            bestMiddle = middle;
        }
        k = e + 1;
    }
    if (bestFrom < 0)
        return section;
    section.found = true;
    section.middle = bestMiddle;
    for (int k = bestFrom; k <= bestTo && !section.tooth; ++k)
        section.tooth = v[std::size_t(k)] >= in.toothValue;
    section.joined = bestFrom == 0 || bestTo + 1 == int(v.size());
    if (section.joined && (bestFrom == 0) != (bestTo + 1 == int(v.size()))) {
        // From the closed face inward: its densest sample within kCortexMm, then the least (averaged with its
        // neighbours) up to kMaxJawHalfMm.
        const int face = bestFrom == 0 ? bestTo : bestFrom, inward = bestFrom == 0 ? -1 : 1;
        const int cortexPx = std::max(1, static_cast<int>(std::lround(kCortexMm / in.pixelMm)));
        const int halfPx = static_cast<int>(std::lround(kMaxJawHalfMm / in.pixelMm));
        int cortex = INT_MIN, core = INT_MAX;
        for (int k = 0; k <= halfPx; ++k) {
            const int at = face + inward * k;
            if (at - 1 < 0 || at + 1 >= int(v.size()))
                break;
            if (k <= cortexPx)
                cortex = std::max(cortex, v[std::size_t(at)]);
            else
                core = std::min(core, (v[std::size_t(at - 1)] + v[std::size_t(at)] + v[std::size_t(at + 1)]) / 3);
        }
        section.shell = core != INT_MAX && cortex != INT_MIN
                        && core <= cortex - std::max(double(kMarrowContrast), kMarrowShare * cortex);
    }
    // A marrow core: across a run kMinBodyWidthMm to kMaxBodyWidthMm wide, the least of the middle half (each sample
    // averaged with its neighbours) lies below the cortical plates (the densest sample of either outer third, the
    // fainter of the two) by kMarrowShare of them, and kMarrowContrast at least.
    const int length = bestTo - bestFrom + 1;
    if (length * in.pixelMm < kMinBodyWidthMm || length * in.pixelMm > kMaxBodyWidthMm)
        return section;
    auto at = [&](int k) { return v[std::size_t(bestFrom + k)]; };
    int outer[2] = {INT_MIN, INT_MIN};
    for (int k = 0; k < length; ++k) {
        if (3 * k < length)
            outer[0] = std::max(outer[0], at(k));
        if (3 * k >= 2 * length)
            outer[1] = std::max(outer[1], at(k));
    }
    int core = INT_MAX;
    for (int k = std::max(1, length / 4); k <= std::min(length - 2, (3 * length) / 4); ++k)
        core = std::min(core, (at(k - 1) + at(k) + at(k + 1)) / 3);
    const int cortex = std::min(outer[0], outer[1]);
    section.marrow = core != INT_MAX && core <= cortex - std::max(double(kMarrowContrast), kMarrowShare * cortex);
    return section;
}

// Under each sample `s` of the arch's slice (with `across`, the direction across the arch there): whether a lower
// jaw's body stands there, and (when `lookAcross`) whether one stands across the mouth below. A lower jaw's body is
// bone followed slice by slice (its section across the arch tracked as the body leans) from the ridge's crest, where
// it ends upward, down to its lower border, where it ends again: kMinBodyMm to kMaxBodyMm tall, over kMinMarrowMm of
// its height at least a U of cortical plates around a marrow core, and joined by no plate across the arch over
// kMaxJoinedMm of it (an upper jaw's alveolar process, taken upside down, is joined by its palate wherever the head
// is pitched). Where the field ends above the body counts as ending there, and below it too where no tooth stands in
// the body on the way (a small field set on a toothless ridge and its canal); an upper jaw scanned alone hangs its
// teeth toward the field's end, which shows no lower border there. The body across the mouth begins where bone comes
// again below the arch's own, within kAcrossReachMm past its end. Also the median heights of the arch's own body
// below its slice and above it.
struct BodyFractions {
    double lower = 0.0;
    double joined = 0.0;   // bodies but for a plate that joins them
    double lowerAcross = 0.0;
    double belowMm = 0.0;
    double aboveMm = 0.0;   // the median height of its crest above the arch's slice
};

BodyFractions LowerJawBody(const std::vector<ArchCurvePoint>& s, const std::vector<ArchCurvePoint>& across,
                           const ArchPlausibilityInputs& in, bool lookAcross)
{
    const std::size_t n = s.size();
    if (n == 0)
        return {};
    // One walk through the slices per sample and direction. Phase 0: in the arch's own body; 1: past its end, the
    // mouth; 2: in the body across it; 3: done.
    struct Walk {
        double x = 0.0, y = 0.0;
        int phase = 0;
        int slices[2] = {0, 0}, marrow[2] = {0, 0}, joined[2] = {0, 0}, gap = 0;
        bool ended[2] = {false, false};
        bool toothed = false;   // a tooth met in the arch's own body
    };
    const double step = std::max(kBoneReachMm, kBodyLeanPerMm * in.sliceMm) / in.pixelMm;
    const int bodySteps = static_cast<int>(std::ceil(kMaxBodyMm / in.sliceMm)) + 1;
    const int acrossSteps = static_cast<int>(std::ceil(kAcrossReachMm / in.sliceMm));
    std::vector<Walk> walks[2] = {std::vector<Walk>(n), std::vector<Walk>(n)};   // up, down
    std::vector<int> line;
    for (int side = 0; side < 2; ++side) {
        std::vector<Walk>& w = walks[side];
        for (std::size_t i = 0; i < n; ++i) {
            w[i].x = s[i].x;
            w[i].y = s[i].y;
        }
        const bool far = side == 1 && lookAcross;
        const int last = far ? 2 * bodySteps + acrossSteps : bodySteps;
        // Down from the arch's slice itself, up from the one above it.
        for (int j = 1 - side; j <= last; ++j) {
            bool going = false;
            for (const Walk& k : w)
                going = going || k.phase != 3;
            if (!going)
                break;
            const std::int16_t* slice = in.sliceAt(in.sliceIndex + (side == 0 ? -j : j));
            for (std::size_t i = 0; i < n; ++i) {
                Walk& k = w[i];
                if (k.phase == 3)
                    continue;
                const int body = k.phase == 2 ? 1 : 0;
                // After the mouth the body across it may stand a little aside: it is met anywhere on the line.
                const BodySection c =
                    SectionAcross(slice, in, k.x, k.y, across[i].x, across[i].y, k.phase == 1 ? 1e9 : step, line);
                if (k.phase == 1) {
                    if (c.outside || ++k.gap * in.sliceMm > kAcrossReachMm) {
                        k.phase = 3;
                    } else if (c.found) {
                        k.phase = 2;
                        k.slices[1] = 1;
                        k.marrow[1] = c.marrow ? 1 : 0;
                        k.joined[1] = c.joined ? 1 : 0;
                        k.x += c.middle * across[i].x;
                        k.y += c.middle * across[i].y;
                    }
                    continue;
                }
                if (c.outside || !c.found) {
                    // Above, the field's end stands for the crest; below the ridge, for the lower border of a body
                    // that holds no tooth on the way down (a small field set on a toothless ridge and its canal).
                    // An upper jaw scanned alone hangs its teeth there: its field's end shows no lower border.
                    // Across the mouth a field's end shows none either.
                    k.ended[body] = !(c.outside && side == 1) || (body == 0 && !k.toothed);
                    k.phase = body == 0 && far && !c.outside ? 1 : 3;
                    continue;
                }
                if (++k.slices[body] > bodySteps) {
                    k.phase = 3;   // no lower border within reach: a wall, no jaw's body
                    continue;
                }
                k.marrow[body] += c.marrow ? 1 : 0;
                k.joined[body] += c.joined ? 1 : 0;
                k.toothed = k.toothed || (body == 0 && c.tooth);
                k.x += c.middle * across[i].x;
                k.y += c.middle * across[i].y;
            }
        }
    }
    auto shaped = [&](int slices, int marrow) {
        const double height = slices * in.sliceMm;
        return height >= kMinBodyMm && height <= kMaxBodyMm && marrow * in.sliceMm >= kMinMarrowMm;
    };
    auto free = [&](int joined) { return joined * in.sliceMm < kMaxJoinedMm; };
    BodyFractions f;
    int lower = 0, joined = 0, lowerAcross = 0;
    std::vector<double> below, above;
    for (std::size_t i = 0; i < n; ++i) {
        const Walk& up = walks[0][i];
        const Walk& down = walks[1][i];
        const bool body = up.ended[0] && down.ended[0]
                          && shaped(up.slices[0] + down.slices[0], up.marrow[0] + down.marrow[0]);
        const bool plate = !free(up.joined[0] + down.joined[0]);
        lower += body && !plate;
        joined += body && plate;
        lowerAcross += down.ended[1] && shaped(down.slices[1], down.marrow[1]) && free(down.joined[1]);
        below.push_back(down.slices[0] * in.sliceMm);
        above.push_back(up.slices[0] * in.sliceMm);
    }
    std::nth_element(below.begin(), below.begin() + std::ptrdiff_t(n / 2), below.end());
    f.lower = double(lower) / double(n);
    f.joined = double(joined) / double(n);
    f.lowerAcross = double(lowerAcross) / double(n);
    f.belowMm = below[n / 2];
    std::nth_element(above.begin(), above.begin() + std::ptrdiff_t(n / 2), above.end());
    f.aboveMm = above[n / 2];
    return f;
}

// The fraction of the samples `s` of a toothless upper jaw's arch (with `across`, the direction across the arch
// there) on its alveolar ridge: followed slice by slice as it leans, the jaw's section goes down from the arch's
// slice (where the palate may still join it) to a run of bone of its own (closed on both sides within
// kBodyTrackMm), the ridge, and on to its crest, where it ends within kRidgeToPalateMm (no plate joins the ridge
// below it); and on the way, or up to where a plate joins it across the arch (its palate), the section shows its
// cortical shell around a marrow core. (That the palate spans the inside above is asked of the whole arch.)
double UpperRidgeFraction(const std::vector<ArchCurvePoint>& s, const std::vector<ArchCurvePoint>& across,
                          const ArchPlausibilityInputs& in)
{
    const std::size_t n = s.size();
    const std::int16_t* own = in.sliceAt(in.sliceIndex);
    if (n == 0 || !own)
        return 0.0;
    struct Walk {
        double x = 0.0, y = 0.0;
        bool going = true, ridge = false, crest = false, shell = false, own = false;
    };
    const double step = std::max(kBoneReachMm, kBodyLeanPerMm * in.sliceMm) / in.pixelMm;
    const int steps = static_cast<int>(std::ceil(kRidgeToPalateMm / in.sliceMm));
    std::vector<int> line;
    std::vector<Walk> start(n);
    for (std::size_t i = 0; i < n; ++i) {
        const BodySection c = SectionAcross(own, in, s[i].x, s[i].y, across[i].x, across[i].y,
                                            kBoneReachMm / in.pixelMm, line);
        Walk& w = start[i];
        w.ridge = c.found && !c.outside;
        w.own = w.ridge && !c.joined;
        w.shell = c.marrow || c.shell;
        w.x = s[i].x + c.middle * across[i].x;
        w.y = s[i].y + c.middle * across[i].y;
    }
    // Down to the crest (a plate that joins the ridge below is no upper jaw's), then up to the palate.
    std::vector<Walk> walk[2] = {start, start};
    for (int side = 0; side < 2; ++side) {
        for (int j = 1; j <= steps; ++j) {
            bool going = false;
            for (const Walk& w : walk[side])
                going = going || (w.going && w.ridge);
            if (!going)
                break;
            const std::int16_t* slice = in.sliceAt(in.sliceIndex + (side == 0 ? j : -j));
            for (std::size_t i = 0; i < n; ++i) {
                Walk& w = walk[side][i];
                if (!w.going || !w.ridge)
                    continue;
                if (!slice) {
                    w.going = false;   // the field ends: no crest seen below, no palate above
                    continue;
                }
                const BodySection c = SectionAcross(slice, in, w.x, w.y, across[i].x, across[i].y, step, line);
                if (c.outside || !c.found) {
                    w.going = false;
                    w.crest = side == 0;
                    continue;
                }
                if (c.joined && (side == 1 || w.own)) {
                    // Up: the palate. Down, below a ridge of its own: a plate under it, no upper jaw's.
                    w.going = false;
                    w.ridge = side == 1;
                    w.shell = w.shell || c.shell;
                    continue;
                }
                w.own = w.own || !c.joined;   // down through the palate's height to the ridge below it
                w.shell = w.shell || c.marrow || c.shell;
                w.x += c.middle * across[i].x;
                w.y += c.middle * across[i].y;
            }
        }
    }
    int hanging = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Walk& down = walk[0][i];
        const Walk& up = walk[1][i];
        hanging += down.ridge && down.own && down.crest && up.ridge && (down.shell || up.shell) ? 1 : 0;
    }
    return double(hanging) / double(n);
}

// Whether a bony plate spans the inside of the arch from `belowMm` under its slice up to `aboveMm` above it: of
// nine points across the middle of the inside (from 30 to 70 % of the way from the front `front` to the chord's
// middle `middle`, on the axis and `side` pixels to either side of it) most meet the plate within that reach. A point
// meets it where a sample is bone, or where a plate thinner than the slices that were resampled into these ones
// stands out of its surroundings: a sample off the arch's slice kPlateContrast above the least sample below it and
// above the least sample above it (each side as far as the field goes, up to kPlateFallMm beyond the reach). The
// plate may be pitched with the head: each point meets it on a slice of its own.
bool PalateOverInside(const ArchPlausibilityInputs& in, ArchCurvePoint front, ArchCurvePoint middle,
                      ArchCurvePoint across, double side, double belowMm, double aboveMm = kPalateReachMm)
{
    std::vector<std::size_t> probes;
    for (double t : {0.3, 0.5, 0.7})
        for (double s : {-side, 0.0, side}) {
            const int x = static_cast<int>(std::lround(front.x + t * (middle.x - front.x) + s * across.x));
            const int y = static_cast<int>(std::lround(front.y + t * (middle.y - front.y) + s * across.y));
            if (x >= 0 && y >= 0 && x < in.columns && y < in.rows)
                probes.push_back(static_cast<std::size_t>(y) * in.columns + x);
        }
    const std::size_t most = 6;
    const int fall = static_cast<int>(std::ceil(kPlateFallMm / in.sliceMm));
    const int up = static_cast<int>(std::floor(aboveMm / in.sliceMm));
    const int down = static_cast<int>(std::floor(belowMm / in.sliceMm));
    // Each point's samples from the arch's slice up (j >= 0) and down (j < 0), as far as the field goes. The arch's
    // slice is taken from the study's slices as the others are: slices read before may have taken its place in the
    // caller's buffer.
    std::vector<std::vector<int>> above(probes.size()), below(probes.size());
    auto read = [&](int j, std::vector<std::vector<int>>& profiles, std::size_t at) {
        const std::int16_t* slice = in.sliceAt(in.sliceIndex - j);
        if (!slice)
            return false;   // the field ends
        for (std::size_t p = 0; p < probes.size(); ++p) {
            const std::int16_t v = slice[probes[p]];
            if (profiles[p].size() == at && !(in.hasFillValue && v == in.fillValue))
                profiles[p].push_back(v);
        }
        return true;
    };
    for (int j = 0; j <= up + fall && read(j, above, std::size_t(j)); ++j) {
    }
    for (int j = 1; down > 0 && j <= down + fall && read(-j, below, std::size_t(j - 1)); ++j) {
    }
    std::size_t met = 0;
    for (std::size_t p = 0; p < probes.size(); ++p) {
        // The profile from the lowest sample up; the arch's slice at `zero`.
        std::vector<int> profile(below[p].rbegin(), below[p].rend());
        const int zero = static_cast<int>(profile.size());
        profile.insert(profile.end(), above[p].begin(), above[p].end());
        bool plate = false;
        for (int k = std::max(0, zero - down); k < int(profile.size()) && k <= zero + up && !plate; ++k) {
            const int at = profile[std::size_t(k)];
            if (at >= in.boneValue) {
                plate = true;
                continue;
            }
            if (k == zero || k == 0 || k + 1 == int(profile.size()))
                continue;
            const int under = *std::min_element(profile.begin(), profile.begin() + k);
            const int over = *std::min_element(profile.begin() + k + 1, profile.end());
            plate = at - under >= kPlateContrast && at - over >= kPlateContrast;
        }
        met += plate ? 1 : 0;
    }
    return met >= most;
}

} // namespace

namespace {

const char* FaultText(ArchFault fault)
{
    switch (fault) {
    case ArchFault::None: return "";
    case ArchFault::TooFewPoints: return "too few points";
    case ArchFault::Length: return "length not that of a jaw";
    case ArchFault::Width: return "width not that of a jaw";
    case ArchFault::Depth: return "depth not that of a jaw";
    case ArchFault::Asymmetric: return "front not in the middle";
    case ArchFault::Rough: return "not a smooth arch";
    case ArchFault::SelfCrossing: return "crosses itself";
    case ArchFault::OutsideField: return "along the edge of the field";
    case ArchFault::NotInBone: return "not in bone";
    case ArchFault::ClosedBehind: return "closed behind by bone, no jaw's horseshoe";
    case ArchFault::NoJawBone: return "no teeth or alveolar bone along it";
    case ArchFault::UnderPalate: return "a palate over it: an upper jaw";
    case ArchFault::UpperJawAlone: return "no teeth along an upper jaw alone";
    case ArchFault::NoJawBody: return "no teeth, and no lower jaw's body under the ridge";
    case ArchFault::CutByField: return "its jaw cut by the field's edge";
    case ArchFault::NoBodyUnderTeeth: return "no lower jaw's body under its teeth";
    case ArchFault::NotOnItsSlice: return "at the edge of its jaw's height";
    case ArchFault::AtPalate: return "traced where the palate joins its jaw";
    case ArchFault::NoUpperRidge: return "no teeth, and no alveolar ridge hanging from a palate over it";
    case ArchFault::OffTheJaw: return "not along its jaw";
    }
    return "";
}

} // namespace

const char* ArchPlausibility::Reason() const { return FaultText(fault); }

double ArchMargin::Share() const
{
    if (kind == Kind::AtLeast)
        return value > 0.0 ? limit / value : std::numeric_limits<double>::infinity();
    return limit > 0.0 ? value / limit : value > 0.0 ? std::numeric_limits<double>::infinity() : 0.0;
}

ArchPlausibility CheckArchPlausibility(const std::vector<ArchCurvePoint>& arch, const ArchPlausibilityInputs& in)
{
    ArchPlausibility result;
    std::vector<ArchCurvePoint> points;
    for (const ArchCurvePoint& p : arch)
        if (std::isfinite(p.x) && std::isfinite(p.y) && (points.empty() || p.x != points.back().x || p.y != points.back().y))
            points.push_back(p);
    if (points.size() < 3 || !(in.pixelMm > 0.0)) {
        result.fault = ArchFault::TooFewPoints;
        return result;
    }
    const double px = in.pixelMm;
    ArchShape& shape = result.shape;
    const std::vector<ArchCurvePoint> fine = Resample(points, 1.0 / px);
    // The core: the curve within kCoreArcMm of its front (samples are 1 mm apart). The ends beyond it may follow the
    // rami back to the condyles and are judged for smoothness only. The front is found along the arch's own axis of
    // symmetry, so that a head seated turned keeps its arch: first the most anterior sample (the smallest y), then
    // again and again the sample farthest ahead of the chord between the core's ends, until it stays put.
    const std::size_t reach = static_cast<std::size_t>(kCoreArcMm);
    std::size_t front = 0;
    for (std::size_t i = 0; i < fine.size(); ++i)
        if (fine[i].y < fine[front].y)
            front = i;
    ArchCurvePoint ahead{0.0, -1.0};   // unit direction of the head's front in the slice
    for (int pass = 0; pass < 16; ++pass) {
        const std::size_t from = front > reach ? front - reach : 0, to = std::min(fine.size() - 1, front + reach);
        const ArchCurvePoint a = fine[from], b = fine[to];
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        if (!(len > 0.0))
            break;
        // Across the chord toward the side the core bulges to.
        ArchCurvePoint normal{(b.y - a.y) / len, -(b.x - a.x) / len};
        double bulge = 0.0;
        for (std::size_t i = from; i <= to; ++i)
            bulge += (fine[i].x - a.x) * normal.x + (fine[i].y - a.y) * normal.y;
        if (bulge < 0.0)
            normal = {-normal.x, -normal.y};
        if (normal.x * ahead.x + normal.y * ahead.y <= 0.0)
            break;   // the core bulges backward: no arch to take an axis from
        ahead = normal;
        std::size_t next = front;
        for (std::size_t i = 0; i < fine.size(); ++i)
            if (fine[i].x * ahead.x + fine[i].y * ahead.y > fine[next].x * ahead.x + fine[next].y * ahead.y)
                next = i;
        if (next == front)
            break;
        front = next;
    }
    shape.axisTurnDeg = std::atan2(ahead.x, -ahead.y) * 180.0 / std::numbers::pi;
    const std::size_t first = front > reach ? front - reach : 0;
    const std::size_t last = std::min(fine.size() - 1, front + reach);
    const std::vector<ArchCurvePoint> core(fine.begin() + static_cast<std::ptrdiff_t>(first),
                                           fine.begin() + static_cast<std::ptrdiff_t>(last) + 1);
    shape.lengthMm = static_cast<double>(core.size() - 1);
    // Width, depth and the front's place in the head's frame: across and along the axis.
    auto across = [&](const ArchCurvePoint& p) { return -p.x * ahead.y + p.y * ahead.x; };
    auto behind = [&](const ArchCurvePoint& p) { return -(p.x * ahead.x + p.y * ahead.y); };
    double minX = across(core.front()), maxX = minX;
    for (const ArchCurvePoint& p : core) {
        minX = std::min(minX, across(p));
        maxX = std::max(maxX, across(p));
    }
    shape.widthMm = (maxX - minX) * px;
    shape.depthMm = (std::max(behind(core.front()), behind(core.back())) - behind(fine[front])) * px;
    shape.frontOffsetMm = std::fabs(across(fine[front]) - 0.5 * (minX + maxX)) * px;
    const double shorterSide = static_cast<double>(std::min(front - first, last - front));
    // Sharp turns and turning back and forth within the core; beyond it the ends may step inward behind the last
    // molars before they run back through the rami, and only folding back on themselves is refused.
    ArchShape whole;
    MeasureTurns(Resample(points, kTurnStepMm / px), whole);
    MeasureTurns(Resample(core, kTurnStepMm / px), shape);
    shape.largestEndTurnDeg = whole.largestTurnDeg;
    MeasureSlice(core, in, shape);
    MeasureAlongJaw(fine, first, last, in, shape);
    // The middle of the chord between the core's ends.
    const ArchCurvePoint middle{0.5 * (core.front().x + core.back().x), 0.5 * (core.front().y + core.back().y)};
    if (in.slice && in.columns > 2 && in.rows > 2) {
        // Behind the chord's middle, as far again as the core's farthest point lies from it.
        double reach = 0.0;
        for (const ArchCurvePoint& p : core)
            reach = std::max(reach, std::hypot(p.x - middle.x, p.y - middle.y));
        shape.closedBehind = ClosedBehind(in, middle, {-ahead.x, -ahead.y}, reach);
    }
    const bool otherSlices = in.slice && in.columns > 0 && in.rows > 0 && in.sliceAt && in.sliceMm > 0.0;
    using Jaw = ArchPlausibilityInputs::Jaw;
    // The middle of the inside, across the middle third of the core's width: where a palate spans it.
    const ArchCurvePoint side{-ahead.y, ahead.x};
    const double sideReach = (maxX - minX) / 6.0;
    bool toothless = false, toothlessMaxilla = false;
    if (otherSlices) {
        // A mandible's other jaw lies up, a maxilla's down.
        const JawFractions f = JawBoneFractions(core, in);
        shape.jawBone = std::max(in.jaw != Jaw::Maxilla ? f.bone[0] : 0.0, in.jaw != Jaw::Mandible ? f.bone[1] : 0.0);
        shape.teeth = std::max(in.jaw != Jaw::Maxilla ? f.teeth[0] : 0.0, in.jaw != Jaw::Mandible ? f.teeth[1] : 0.0);
        shape.boneBelow = f.below;
        shape.onOwnSlice = f.own;
        shape.insideJaw = f.inside;
        if (in.jaw == Jaw::Mandible)
            shape.underPalate = PalateOverInside(in, fine[front], middle, side, sideReach, 0.0);
        else if (in.jaw == Jaw::Either)
            shape.underPalate = PalateOverInside(in, fine[front], middle, side, sideReach, kPalateBelowArchMm);
        // A ridge without teeth is told by the jaw's own shape: the lower jaw's body under it, or the upper jaw's
        // palate over it with the lower jaw's body across the mouth below.
        toothless = in.jaw != Jaw::Maxilla && shape.teeth < kMinTeethAlone;
        std::vector<ArchCurvePoint> normals(core.size());
        for (std::size_t i = 0; i < core.size(); ++i) {
            const ArchCurvePoint a = core[i > 0 ? i - 1 : i], b = core[i + 1 < core.size() ? i + 1 : i];
            const double len = std::hypot(b.x - a.x, b.y - a.y);
            normals[i] = len > 0.0 ? ArchCurvePoint{(a.y - b.y) / len, (b.x - a.x) / len} : side;
        }
        // A toothless upper jaw's ridge is told by the jaw's own shape too: it hangs from the palate.
        if (in.jaw == Jaw::Maxilla && shape.teeth < kMinTeethAlone) {
            toothlessMaxilla = true;
            shape.upperRidge = PalateOverInside(in, fine[front], middle, side, sideReach, 0.0, kRidgeToPalateMm)
                                   ? UpperRidgeFraction(core, normals, in)
                                   : 0.0;
        }
        if (toothless) {
            const BodyFractions body = LowerJawBody(core, normals, in, in.jaw == Jaw::Either);
            shape.jawBody = body.lower;
            shape.jawBodyAcross = body.lowerAcross;
            shape.bodyBelowMm = body.belowMm;
            // No plate spans a lower jaw's inside anywhere from its lower border up to the palate's reach above the
            // arch and kPlateOverCrestMm above the crest, nor joins its body: an upper jaw taken upside down has its
            // palate there.
            shape.plateOverBody =
                body.joined >= kMinJawBone
                || (shape.jawBody >= kMinJawBone
                    && PalateOverInside(in, fine[front], middle, side, sideReach, body.belowMm,
                                        std::max(kPalateReachMm, body.aboveMm + kPlateOverCrestMm)));
        }
    }

    // Each limit is noted with the figure tested against it as it is tested (see ArchMargin); the tests and their
    // order are the decision's own.
    auto note = [&](ArchFault f, const char* measure, double value, double limit, ArchMargin::Kind kind) {
        result.margins.push_back({FaultText(f), measure, value, limit, kind});
    };
    auto over = [&](ArchFault f, const char* measure, double value, double limit) {
        note(f, measure, value, limit, ArchMargin::Kind::AtMost);
        return value > limit;
    };
    // A figure allowed `extra` beyond `base`: noted as its excess over the base.
    auto overNet = [&](ArchFault f, const char* measure, double value, double base, double extra) {
        note(f, measure, value - base, extra, ArchMargin::Kind::AtMost);
        return value > base + extra;
    };
    auto under = [&](ArchFault f, const char* measure, double value, double limit) {
        note(f, measure, value, limit, ArchMargin::Kind::AtLeast);
        return value < limit;
    };
    // A fraction of the arch that must reach `least`: noted as the share it lacks of the whole.
    auto shortOf = [&](ArchFault f, const char* measure, double share, double least) {
        note(f, measure, 1.0 - share, 1.0 - least, ArchMargin::Kind::AtMost);
        return share < least;
    };
    using F = ArchFault;
    if (SelfCrossing(fine))
        result.fault = F::SelfCrossing;
    else if (over(F::Rough, "largest turn", shape.largestTurnDeg, kLargestTurnDegrees)
             || over(F::Rough, "largest end turn", shape.largestEndTurnDeg, kLargestEndTurnDegrees)
             || overNet(F::Rough, "turns beyond the net turn", shape.totalTurnDeg, shape.netTurnDeg, kExtraTurnDegrees))
        result.fault = F::Rough;
    else if (over(F::Asymmetric, "axis turn", std::fabs(shape.axisTurnDeg), kMaxAxisTurnDegrees))
        result.fault = F::Asymmetric;   // no seated head's arch: its sides are not those of one jaw
    else if (under(F::Length, "length", shape.lengthMm, kMinArchLengthMm))
        result.fault = F::Length;
    else if (under(F::Width, "width", shape.widthMm, kMinArchWidthMm)
             || over(F::Width, "width", shape.widthMm, kMaxArchWidthMm))
        result.fault = F::Width;
    else if (under(F::Depth, "depth", shape.depthMm, kMinArchDepthMm)
             || over(F::Depth, "depth", shape.depthMm, kMaxArchDepthMm))
        result.fault = F::Depth;
    else if (over(F::Asymmetric, "front off the middle", shape.frontOffsetMm, kMaxFrontOffset * shape.widthMm)
             || under(F::Asymmetric, "shorter side", shorterSide, kMinSideMm))
        result.fault = F::Asymmetric;
    else if (under(F::Rough, "net turn", shape.netTurnDeg, kMinNetTurnDegrees))
        result.fault = F::Rough;   // hardly curved: no horseshoe
    else if (over(F::OutsideField, "near the edge", shape.nearEdge, kMaxNearEdge))
        result.fault = F::OutsideField;
    else if (shortOf(F::NotInBone, "out of bone", shape.inBone, kMinInBone))
        result.fault = F::NotInBone;
    else if (shape.closedBehind)
        result.fault = F::ClosedBehind;
    else if (shortOf(F::NoJawBone, "without jaw bone", shape.jawBone, kMinJawBone))
        result.fault = F::NoJawBone;
    else if (toothlessMaxilla && shortOf(F::NoUpperRidge, "without a ridge", shape.upperRidge, kMinJawBone))
        result.fault = F::NoUpperRidge;
    else if (over(F::CutByField, "cut", shape.cutByFieldMm, kMaxCutByFieldMm))
        result.fault = F::CutByField;
    else if (over(F::OffTheJaw, "largest", shape.offJawMaxMm, kMaxOffJawMm)
             || over(F::OffTheJaw, "mean", shape.offJawMeanMm, kMaxOffJawMeanMm)
             || (in.jaw == Jaw::Either && over(F::OffTheJaw, "teeth mean", shape.offTeethMeanMm, kMaxOffJawMeanMm))
             || over(F::OffTheJaw, "out of its bone", shape.outOfJawMm, kMaxOutOfJawMm))
        result.fault = F::OffTheJaw;
    else if (shape.underPalate && in.jaw == Jaw::Mandible)
        result.fault = F::UnderPalate;
    else if (in.jaw == Jaw::Mandible && !toothless && otherSlices
             && shortOf(F::NoBodyUnderTeeth, "without a body below", shape.boneBelow, kMinJawBone))
        result.fault = F::NoBodyUnderTeeth;
    else if (toothless
             && (shortOf(F::NoJawBody, "without a body", shape.jawBody, kMinJawBone) || shape.plateOverBody)) {
        // Not a lower jaw's toothless ridge. A mandible with a plate over its body is an upper jaw; a curve of either
        // jaw under a palate is an upper jaw's ridge, told only with the lower jaw across the mouth below it.
        if (in.jaw == Jaw::Mandible)
            result.fault = shape.plateOverBody ? F::UnderPalate : F::NoJawBody;
        else if (shape.underPalate || shape.plateOverBody)
            result.fault = shape.jawBodyAcross >= kMinJawBone ? F::None : F::UpperJawAlone;
        else
            result.fault = F::NoJawBody;
        if (in.jaw == Jaw::Mandible && shape.plateOverBody)
            shape.underPalate = true;
    }
    // Zavrin's curve lies inside its jaw's height, not at the very edge of it: there thick slices, resampled, show
    // the jaw faint a slice's thickness beyond where it ends (and the curve is looked for again further in).
    if (result.fault == ArchFault::None && in.jaw == Jaw::Either && otherSlices
        && shortOf(F::NotOnItsSlice, "off its slice", shape.onOwnSlice, kMinOwnSlice))
        result.fault = ArchFault::NotOnItsSlice;
    // A toothless ridge's curve lies inside its jaw's height along most of its core, where the ridge is as dense as
    // the jaw below it: thick slices, resampled, blur the crest over their spacing, and a slice within that blur
    // shows the ridge where it may not be (a pitched crest just below the slice).
    if (result.fault == ArchFault::None && in.jaw == Jaw::Either && toothless
        && shortOf(F::NotOnItsSlice, "above its jaw", shape.insideJaw, kMinJawBone))
        result.fault = ArchFault::NotOnItsSlice;
    // Zavrin's curve is the middle of the jaw's outline: where a palate joins the jaw's section along most of the
    // core, the outline has no inner face there and the curve no middle to lie on.
    if (result.fault == ArchFault::None && in.jaw == Jaw::Either) {
        note(F::AtPalate, "joined", shape.joinedShare, kMinJawBone, ArchMargin::Kind::AtMost);
        if (shape.joinedShare >= kMinJawBone)
            result.fault = ArchFault::AtPalate;
    }
    return result;
}

} // namespace vx::detection
