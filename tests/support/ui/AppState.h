// The application object (theApp) is one global per test program: tests that load studies or change its members
// start from, and leave behind, a fresh state through ResetApplicationState (the first call also registers it as a
// sandbox reset hook, so it runs after every later test of the program too).
#pragma once

namespace vx::test {

// Frees the volume (state 1), empties the study records, the paths and the slice table, clears a fatal-exit request
// and resets the window/level and view-mode tables and the value range.
void ResetApplicationState();

} // namespace vx::test
