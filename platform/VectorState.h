// The vector registers' state between kernels of different instruction sets. Code that leaves the upper halves of the
// 256- or 512-bit registers in use (some of the drawing library's paths do, on the window thread) makes every later
// 128-bit SSE instruction on that thread carry them along: the SSE kernels (cubic resize, filters, conversions) then
// run several times slower there than on a fresh thread. Such kernels clear the upper halves before they start.
#pragma once

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vx {

#if defined(__x86_64__)
namespace detail {
__attribute__((target("avx"))) inline void ZeroUpperHalves() { _mm256_zeroupper(); }
} // namespace detail

// Clears the upper halves of the vector registers where the processor has them; nothing elsewhere.
inline void ClearUpperVectorState()
{
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx)
        detail::ZeroUpperHalves();
}
#else
inline void ClearUpperVectorState() {}
#endif

} // namespace vx
