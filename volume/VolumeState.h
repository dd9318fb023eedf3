// The states of the application's volume (m_nVolumeState of the application object).
#pragma once

#include <atomic>
#include <cstdint>

constexpr std::int32_t VOLUME_STATE_LOADED = 0;      // loaded and ready
constexpr std::int32_t VOLUME_STATE_EMPTY = 1;       // no volume
constexpr std::int32_t VOLUME_STATE_OPENING = 2;     // allocated, the study's files being opened
constexpr std::int32_t VOLUME_STATE_ALLOCATED = 3;   // allocated, pixel data being read
constexpr std::int32_t VOLUME_STATE_ROTATING = 4;    // the volume is being rotated
constexpr std::int32_t VOLUME_STATE_WRITING = 5;     // the volume is being written to a DICOM file

// A new number for a volume published as loaded (never 0). What engines derive from a volume's samples (the brick
// table of its maximum projections) is kept under the volume's number and derived again for another number.
inline std::uint64_t NewVolumeGeneration()
{
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}
