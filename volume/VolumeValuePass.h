// The value pass of the slice loader: stored samples become the program's value scale in place. Each sample gets the
// file's rescale intercept added in 16-bit arithmetic (the sum wraps around); a result below -1000 becomes -1000, or
// 32767 when it is below -20000 (a sum that wrapped). The extremes of the stored results are folded into the running
// minimum and maximum.
#pragma once

#include <cstddef>
#include <cstdint>

void ApplyInterceptAndFloor(std::int16_t* samples, std::size_t count, std::int16_t intercept, int& minValue,
                            int& maxValue);
