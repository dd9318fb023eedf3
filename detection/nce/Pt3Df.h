// A point of a traced path: float x, y, z in voxel units.
#pragma once

namespace LibImage {

struct CPt3Df {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    friend bool operator==(const CPt3Df& a, const CPt3Df& b) = default;
};

} // namespace LibImage
