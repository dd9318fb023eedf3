// Figures of the machine the program runs on, in the shape of the platform's memory and disk status calls.
#pragma once

#include <QString>

#include <cstdint>

namespace vx {

struct MemoryStatus {
    int memoryLoad = 0;                 // percent of physical memory in use
    std::uint64_t totalPhys = 0;        // bytes
    std::uint64_t availPhys = 0;
    std::uint64_t totalPageFile = 0;    // physical memory plus swap
    std::uint64_t availPageFile = 0;
    std::uint64_t totalVirtual = 0;     // the process's address space limit
    std::uint64_t availVirtual = 0;
};

MemoryStatus GetMemoryStatus();

// Free and total bytes of the file system that holds `path`; false when it cannot be read.
bool GetDiskFreeSpace(const QString& path, std::uint64_t& freeBytesForUser, std::uint64_t& totalBytes,
                      std::uint64_t& totalFreeBytes);

} // namespace vx
