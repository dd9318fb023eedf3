// The small jaw phantom the main-window tests load: by default 320 x 320 x 90 voxels of 0.5 mm, slices 1 mm apart, put
// straight into the application's volume with a sandbox study and workup folder, the volume marked loaded.
#pragma once

#include <QString>

#include <functional>

class CVexaLumoraDlg;
class CvPanDialog;

namespace vx::test {

// The phantom's size and where its study is said to be.
struct JawPhantomSpec {
    int size = 320;              // columns and rows
    int slices = 90;
    double voxelSizeMm = 0.5;    // in the slice; slices lie 1 mm apart
    int threads = 0;             // the generator's threads (0: the machine's)
    QString studyFolder;         // empty: "study" in the sandbox
    bool markLoaded = true;      // the volume published as loaded
};

// Generates the phantom and loads it into theApp; a failed allocation fails the calling test.
void LoadJawPhantom(const JawPhantomSpec& phantom = {});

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

// From a fresh application with the phantom loaded: runs the main window modally, and inside its loop does the first
// paint, the Preview projections and the panoramic step (the first method), opens the Implant screen and calls
// `check` with it; then leaves the screen with the work-up unmodified, and resets the screen's metrics and the
// application.
void WithImplantScreen(const std::function<void(CVexaLumoraDlg&, CvPanDialog&)>& check);

} // namespace vx::test
