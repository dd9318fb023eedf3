// A voxel position in 16-bit indices: the marked points, the entries of the path search's queue and its neighbour
// offset tables.
#pragma once

#include <cstdint>

struct NCEPoint16 {
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t z = 0;

    // The difference of two positions, and a position moved by an offset.
    friend NCEPoint16 operator-(const NCEPoint16& a, const NCEPoint16& b)
    {
        return {static_cast<std::int16_t>(a.x - b.x), static_cast<std::int16_t>(a.y - b.y),
                static_cast<std::int16_t>(a.z - b.z)};
    }
    friend NCEPoint16 operator+(const NCEPoint16& a, const NCEPoint16& offset)
    {
        return {static_cast<std::int16_t>(a.x + offset.x), static_cast<std::int16_t>(a.y + offset.y),
                static_cast<std::int16_t>(a.z + offset.z)};
    }
    friend bool operator==(const NCEPoint16& a, const NCEPoint16& b) = default;
};
