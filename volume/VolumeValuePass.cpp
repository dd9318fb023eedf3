#include "volume/VolumeValuePass.h"

#include <algorithm>
#include <limits>

void ApplyInterceptAndFloor(std::int16_t* samples, std::size_t count, std::int16_t intercept, int& minValue,
                            int& maxValue)
{
    if (!samples || count == 0)
        return;
    // One branch-free pass that the compiler turns into vector code: the wrap-around sum, the two floors by selects,
    // and the extremes as lane-wise reductions.
    const auto add = static_cast<std::uint16_t>(intercept);
    std::int16_t low = std::numeric_limits<std::int16_t>::max();
    std::int16_t high = std::numeric_limits<std::int16_t>::min();
    for (std::size_t i = 0; i < count; ++i) {
        std::int16_t v = static_cast<std::int16_t>(static_cast<std::uint16_t>(samples[i]) + add);
        const std::int16_t floored = v < -20000 ? std::int16_t(32767) : std::int16_t(-1000);
        v = v < -1000 ? floored : v;
        samples[i] = v;
        low = std::min(low, v);
        high = std::max(high, v);
    }
    minValue = std::min(minValue, static_cast<int>(low));
    maxValue = std::max(maxValue, static_cast<int>(high));
}
