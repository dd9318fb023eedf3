#pragma once

#include "ResliceFixtures.h"

#include <gtest/gtest.h>

#include <vector>

namespace vx::test {

// Renders the engine's view (as RenderAtWorkSize, starting from 77) and expects it completed and equal to the ray-by-ray
// walk of ReferenceView; returns the image.
inline std::vector<short> ExpectViewAsTheRayWalk(CWorkerThreadRotateVolume& e)
{
    const std::vector<short> expected = ReferenceView(e);
    bool completed = false;
    std::vector<short> out = RenderAtWorkSize(e, 77, &completed);
    EXPECT_TRUE(completed);
    EXPECT_EQ(out, expected);
    return out;
}

} // namespace vx::test
