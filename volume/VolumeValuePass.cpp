#include "volume/VolumeValuePass.h"

#include "core/SampleValues.h"

#include <algorithm>
#include <limits>

void ApplyInterceptAndFloor(std::int16_t* samples, std::size_t count, std::int16_t intercept, int& minValue,
                            int& maxValue)
{
    if (!samples || count == 0)
        return;
    // Blocks that stay in the first-level cache, each in two branch-free loops that the compiler turns into vector
    // code: the wrap-around sum with the two floors as selects, then the extremes as lane-wise reductions. (In one
    // loop the compiler folds the floors into the reductions and gives up on vectorising.)
    constexpr std::size_t kBlock = 4096;
    const auto add = static_cast<std::uint16_t>(intercept);
    std::int16_t low = std::numeric_limits<std::int16_t>::max();
    std::int16_t high = std::numeric_limits<std::int16_t>::min();
    for (std::size_t start = 0; start < count; start += kBlock) {
        std::int16_t* const block = samples + start;
        const std::size_t n = std::min(kBlock, count - start);
        for (std::size_t i = 0; i < n; ++i) {
            const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(block[i]) + add);
            std::int16_t r = v < AIR_SAMPLE ? AIR_SAMPLE : v;
            r = v < -20000 ? std::int16_t(32767) : r;
            block[i] = r;
        }
        for (std::size_t i = 0; i < n; ++i) {
            low = block[i] < low ? block[i] : low;
            high = block[i] > high ? block[i] : high;
        }
    }
    minValue = std::min(minValue, static_cast<int>(low));
    maxValue = std::max(maxValue, static_cast<int>(high));
}
