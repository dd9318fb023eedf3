// VTK's imaging filters held to a thread count. Where VTK's SMP tools are on for a filter (as in Debian's VTK), the
// filter's own thread count is ignored and the SMP back end takes every core: below that, the SMP tools are turned off
// for the filter, whose own threads then do the work, as many as asked (one: the calling thread alone).
#pragma once

#include <vtkThreadedImageAlgorithm.h>

#include <cstdio>
#include <thread>

namespace vx::bench {

inline void HoldVtkThreads(vtkThreadedImageAlgorithm* filter, int threads)
{
    filter->SetNumberOfThreads(threads);
    if (threads < static_cast<int>(std::thread::hardware_concurrency()))
        filter->SetEnableSMP(false);
}

// Prints how VTK runs a filter: on the SMP tools (every core), or on as many threads of its own as asked.
inline void PrintVtkThreads(const char* what, vtkThreadedImageAlgorithm* filter)
{
    if (filter->GetEnableSMP())
        std::printf("vtk %s: SMP tools, every core (%u)\n", what, std::thread::hardware_concurrency());
    else
        std::printf("vtk %s: %d threads of its own\n", what, filter->GetNumberOfThreads());
}

} // namespace vx::bench
