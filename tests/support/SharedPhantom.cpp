#include "tests/support/SharedPhantom.h"

#include <cstdio>
#include <list>
#include <mutex>
#include <string>
#include <utility>

namespace vx::test {

namespace {

using vx::studygen::PhantomSpec;
using vx::studygen::PhantomVolume;

// The phantoms kept: enough for the cases of one batch that share a head, few enough that a program of whole
// default heads stays within a small machine's memory.
constexpr std::size_t kKeptPhantoms = 3;

void AddNumber(std::string& key, double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%a,", value);   // exact: every bit of the value
    key += text;
}

// Every parameter that decides the samples or the truth; the thread count does not.
std::string KeyOf(const PhantomSpec& s)
{
    std::string key;
    for (double v : {double(s.columns), double(s.rows), double(s.slices), s.voxelSizeMm, s.sliceSpacingMm,
                     double(s.seed >> 32), double(s.seed & 0xffffffffu), double(s.noise), double(int(s.kind)),
                     double(s.value), double(s.background), double(s.rampStepX), double(s.rampStepY),
                     double(s.rampStepZ), double(s.boxMin[0]), double(s.boxMin[1]), double(s.boxMin[2]),
                     double(s.boxMax[0]), double(s.boxMax[1]), double(s.boxMax[2]), double(int(s.anatomy)),
                     double(int(s.variant)), double(s.metalFillings), double(s.teeth), s.neckMm, s.pitchDegrees,
                     s.yawDegrees, s.fieldCentreYMm, s.alveolarOffsetMm, double(s.partialVolume),
                     s.canalLumenDiameterMm, double(s.canalBridge), double(s.canalRoot)})
        AddNumber(key, v);
    key += "beads:";
    for (const vx::studygen::Point3& b : s.beadsMm) {
        AddNumber(key, b.x);
        AddNumber(key, b.y);
        AddNumber(key, b.z);
    }
    return key;
}

} // namespace

std::shared_ptr<const PhantomVolume> SharedPhantom(const PhantomSpec& spec)
{
    // Most recently asked for first.
    static std::mutex lock;
    static std::list<std::pair<std::string, std::shared_ptr<const PhantomVolume>>> kept;
    const std::string key = KeyOf(spec);
    std::lock_guard<std::mutex> guard(lock);
    for (auto it = kept.begin(); it != kept.end(); ++it)
        if (it->first == key) {
            kept.splice(kept.begin(), kept, it);
            return kept.front().second;
        }
    auto volume = std::make_shared<const PhantomVolume>(vx::studygen::GeneratePhantom(spec));
    kept.emplace_front(key, volume);
    if (kept.size() > kKeptPhantoms)
        kept.pop_back();
    return volume;
}

} // namespace vx::test
