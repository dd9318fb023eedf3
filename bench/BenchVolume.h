// The options of the benchmarks that run on one phantom volume: its size and voxel size, the thread count and the
// number of timed runs ("--size CxRxS --spacing MM --threads N --runs N").
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vx::bench {

struct VolumeOptions {
    int columns = 512, rows = 512, slices = 400;
    double spacing = 0.3;
    int threads = 8;
    int runs = 5;

    std::string SizeText() const
    {
        return std::to_string(columns) + "x" + std::to_string(rows) + "x" + std::to_string(slices);
    }
};

inline VolumeOptions ParseVolumeOptions(int argc, char** argv, VolumeOptions o = {})
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--size")
            std::sscanf(argv[i + 1], "%dx%dx%d", &o.columns, &o.rows, &o.slices);
        else if (a == "--spacing")
            o.spacing = std::atof(argv[i + 1]);
        else if (a == "--threads")
            o.threads = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--runs")
            o.runs = std::max(1, std::atoi(argv[i + 1]));
    }
    return o;
}

} // namespace vx::bench
