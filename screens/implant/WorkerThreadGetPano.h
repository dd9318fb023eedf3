// The panoramic worker as a thread (or a plain object): one run finds the cached panoramic image of the work-up or
// detects the arches, computes the image and caches it, then loads it into the state it was given. It never touches a
// window directly: the status lines get their text through the platform's copied-text setter, the end of the run is
// posted to the main window as command 6252 (not after a cancel), and the change of the arch curve is sent as
// command 6257 with a 2000 ms time-out. The owner stops it with the stop signal and waits for its thread to end
// before it touches the state again.
#pragma once

#include "screens/implant/model/PanoRun.h"
#include "platform/ui/WndBase.h"
#include "volume/WorkerThread.h"

#include <QString>

class CVolumeRotation;

class CWorkerThreadGetPano : public CWorkerThread {
public:
    static constexpr UINT ID_PANORAMIC_DONE = 6252;
    static constexpr UINT ID_ARCH_CURVE_UPDATED = 6257;
    static constexpr UINT ARCH_CURVE_TIMEOUT_MS = 2000;

    CWorkerThreadGetPano();
    explicit CWorkerThreadGetPano(AFX_THREADPROC pfnThreadProc);

    // Inputs, set before the thread resumes.
    vx::pano::PanoState* m_pState = nullptr;
    QString m_szWorkupFolder;
    vx::pano::PanoRunInputs m_Inputs;
    BYTE m_bJawFromFile = 0;
    BYTE m_bKeepJaw = 0;
    BYTE m_bTwoDStudyOpen = 0;   // the study is shown in the 2D window only: nothing is detected or loaded
    BYTE m_bRunInline = 0;       // cancel only through m_bCancelled (a plain object on the caller's thread)
    HWND m_hMainWnd;
    HWND m_hMandibleStatus;
    HWND m_hMaxillaStatus;

    // Results.
    vx::pano::PanoRunResult m_Result;
    BYTE m_bCancelled = 0;
    // The last failed write of a status file (message id 0: none), for the owner to show.
    vx::pano::WriteFailure m_WriteFailure;

    // The run's inputs from the loaded study (its volume, sizes, spacings, fill value and scanner model).
    static vx::pano::PanoRunInputs InputsFromStudy(CVolumeRotation* rotation);

    void Go() override;
    bool IsCancelled();
    // "Mandible detected"/"not detected" and the same for the maxilla into the status lines.
    void ShowArchDetectionStatus(bool loaded);
    void SetArchStatusTexts(const QString& mandible, const QString& maxilla);
    void NotifyArchCurveChanged();
};
