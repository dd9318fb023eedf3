// The small jaw phantom the main-window tests load: 320 x 320 x 90 voxels of 0.5 mm, slices 1 mm apart, put straight
// into the application's volume with a sandbox study and workup folder, the volume marked loaded.
#pragma once

class CVexaLumoraDlg;

namespace vx::test {

// Generates the phantom and loads it into theApp; a failed allocation fails the calling test.
void LoadJawPhantom();

// A fresh application on a 1280 x 1024 screen of 4 bytes per pixel with its view modes reset, the phantom loaded and
// the main window registered: what the tests that open the study's screens start from.
void StartWithJawPhantom();
// Creates the main window over the loaded phantom with its Preview projections and panoramic step done, so that the
// screen commands open their screens at once; false (with the test's failure) when that fails.
bool ReadyMainWindow(CVexaLumoraDlg& dlg);
// Sends a screen command and lets the screen's start timers run.
void OpenScreen(CVexaLumoraDlg& dlg, unsigned command);
// Back to the Preview, the work-up left unmodified, and the main window destroyed.
void CloseMainWindow(CVexaLumoraDlg& dlg);
// The screen's metrics and the application as they were before StartWithJawPhantom.
void EndWithJawPhantom();

} // namespace vx::test
