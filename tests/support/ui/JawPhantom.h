// The small jaw phantom the main-window tests load: 320 x 320 x 90 voxels of 0.5 mm, slices 1 mm apart, put straight
// into the application's volume with a sandbox study and workup folder, the volume marked loaded.
#pragma once

namespace vx::test {

// Generates the phantom and loads it into theApp; a failed allocation fails the calling test.
void LoadJawPhantom();

} // namespace vx::test
