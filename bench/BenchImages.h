// What the benchmark programs share: a CT-like test image and their whole-number arguments.
#pragma once

#include <cstdlib>

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace vx::bench {

// A CT-like image: air around an elliptic head of soft tissue with a bone rim and a little noise.
inline std::vector<short> Phantom(int w, int h, unsigned seed = 42)
{
    std::vector<short> f(static_cast<std::size_t>(w) * h);
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 12.0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double dx = (x - w / 2.0) / (0.42 * w);
            const double dy = (y - h / 2.0) / (0.36 * h);
            const double r = std::sqrt(dx * dx + dy * dy);
            double v = -1000.0;
            if (r < 0.92)
                v = 40.0 + 25.0 * std::sin(x * 0.05) * std::cos(y * 0.04);
            else if (r < 1.0)
                v = 1400.0 + 300.0 * (1.0 - r);
            f[static_cast<std::size_t>(y) * w + x] = static_cast<short>(std::lround(v + noise(rng)));
        }
    }
    return f;
}

// A positive whole-number argument, or the fallback when it is missing or not positive.
inline int Argument(int argc, char** argv, int index, int fallback)
{
    if (index >= argc)
        return fallback;
    const int value = std::atoi(argv[index]);
    return value > 0 ? value : fallback;
}

// A detector-like frame of w x h: a bright field with a darker disc that moves with the frame number f, and some
// noise.
inline void FillDetectorFrame(short* frame, int w, int h, int f)
{
    unsigned seed = 977u + unsigned(f);
    const double cx = w * (0.3 + 0.4 * (f % 30) / 30.0), cy = h / 2.0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            const double r = std::hypot(x - cx, y - cy) / w;
            frame[std::size_t(y) * w + x] = short((r < 0.25 ? 1200 : 3600) + int((seed >> 16) % 64));
        }
}

} // namespace vx::bench
