/*
 * Runs the panoramic computation for a study and reports to the main window. Go waits for the
 * volume if the run began without one, hands the state, the file settings and the inputs to
 * RunPanoramic, then sets the status texts, announces a changed arch curve and finally posts the
 * completion message. A cancelled run posts no completion message. IsCancelled is the one test
 * shared by the wait, the detection and the image step.
 */
#include "screens/implant/WorkerThreadGetPano.h"

#include "app/VexaLumoraApp.h"
#include "platform/DateTime.h"
#include "platform/ui/UiConstants.h"
#include "platform/ui/WndBase.h"
#include "resources/StringTable.h"

namespace {

constexpr UINT kMandibleDetected = 5688;
constexpr UINT kMandibleNotDetected = 5689;
constexpr UINT kMaxillaDetected = 5690;
constexpr UINT kMaxillaNotDetected = 5691;
constexpr DWORD kVolumeWaitMs = 200;

} // namespace

CWorkerThreadGetPano::CWorkerThreadGetPano() = default;

// The slice pointer is loaded once and shared by detection and image, so both work on the same
// volume. It may still be null, in which case Go waits.
vx::pano::PanoRunInputs CWorkerThreadGetPano::InputsFromStudy(CVolumeRotation* rotation)
{
    const CStudyInfo& study = theApp.m_StudyInfo;
    vx::pano::PanoRunInputs in;
    in.detection.slices = theApp.m_ppSlices.load();
    in.detection.columns = study.m_nColumns;
    in.detection.rows = study.m_nRows;
    in.detection.sliceCount = study.m_nNumSlices;
    in.detection.voxelSize = study.m_dVoxelSize;
    in.detection.columnSpacing = study.m_dColumnSpacing;
    in.detection.sliceThickness = study.m_dSliceThickness;
    in.detection.fillValue = study.m_sMinValue;
    in.detection.modelName = study.m_csModelName;
    in.image.slices = in.detection.slices;
    in.image.columns = study.m_nColumns;
    in.image.rows = study.m_nRows;
    in.image.sliceCount = study.m_nNumSlices;
    in.image.voxelSize = study.m_dVoxelSize;
    in.image.rotation = rotation;
    // The detection makes the axial projection of the slices it reads itself: the Preview's may not exist yet (a
    // study opened straight to the Implant screen), show the volume turned, averaged, or the arch's slice instead.
    return in;
}

CWorkerThreadGetPano::CWorkerThreadGetPano(AFX_THREADPROC pfnThreadProc) : CWorkerThread(pfnThreadProc) {}

bool CWorkerThreadGetPano::IsCancelled()
{
    // Run inline, only the flag counts; the thread's stop signal is not consulted.
    if (m_bRunInline)
        return m_bCancelled != 0;
    return IsStopRequested() || m_bCancelled;
}

void CWorkerThreadGetPano::SetArchStatusTexts(const QString& mandible, const QString& maxilla)
{
    ::SetWindowText(m_hMandibleStatus, mandible);
    ::SetWindowText(m_hMaxillaStatus, maxilla);
}

void CWorkerThreadGetPano::ShowArchDetectionStatus(bool loaded)
{
    // A slice index of 0 is a valid find; only a negative one means that the jaw has no slice.
    const bool mandible = loaded && m_pState && m_pState->mandible.slice >= 0;
    const bool maxilla = m_pState && m_pState->maxilla.slice >= 0;
    SetArchStatusTexts(vx::res::LoadString(mandible ? kMandibleDetected : kMandibleNotDetected),
                       vx::res::LoadString(maxilla ? kMaxillaDetected : kMaxillaNotDetected));
}

void CWorkerThreadGetPano::NotifyArchCurveChanged()
{
    // The worker waits until the main window has handled the command, but no longer than the
    // timeout, so a busy window cannot hold it up for good. The reply is not used.
    DWORD_PTR ignored = 0;
    ::SendMessageTimeout(m_hMainWnd, WM_COMMAND, ID_ARCH_CURVE_UPDATED, 0, SMTO_NORMAL, ARCH_CURVE_TIMEOUT_MS,
                         &ignored);
}

void CWorkerThreadGetPano::Go()
{
    m_bCancelled = 0;
    if (!m_pState)
        return;
    vx::pano::PanoStatusFiles files(*m_pState);
    files.m_szWorkupFolder = m_szWorkupFolder;
    files.m_nSlices = m_Inputs.image.sliceCount;
    files.m_sVolumeMin = m_Inputs.detection.fillValue;
    files.m_sVolumeMax = m_pState->volumeMax;
    files.m_bJawFromFile = m_bJawFromFile != 0;
    files.m_bKeepJaw = m_bKeepJaw != 0;

    // A local copy, so the wait below can replace the inputs without changing those the owner set.
    vx::pano::PanoRunInputs in = m_Inputs;
    // Started before the volume was loaded: it is waited for as long as the run is not stopped.
    while (!in.detection.slices && !m_bTwoDStudyOpen) {
        if (IsCancelled()) {
            m_bCancelled = 1;
            return;
        }
        // The pointer alone is not enough: the volume must also be reported as loaded before its
        // sizes are read.
        if (theApp.m_ppSlices.load() && theApp.GetVolumeState() == VOLUME_STATE_LOADED) {
            // InputsFromStudy builds a new record, which would lose the owner's request to
            // recompute; the flag is saved and put back, and the rotation is passed through.
            const bool force = in.forceRecompute;
            in = InputsFromStudy(in.image.rotation);
            in.forceRecompute = force;
            break;
        }
        // Run on the caller's thread, nothing could load the volume while it waits: the run ends as cancelled.
        if (m_bRunInline) {
            m_bCancelled = 1;
            ShowArchDetectionStatus(false);
            return;
        }
        Sleep(kVolumeWaitMs);
    }
    const auto cancelled = [this] { return IsCancelled(); };
    // Set only after the wait, because the replacement of the inputs there would have dropped the
    // callbacks.
    in.detection.cancelled = cancelled;
    in.image.cancelled = cancelled;
    if (!m_bTwoDStudyOpen) {
        m_Result = vx::pano::RunPanoramic(*m_pState, files, in);
        m_WriteFailure = files.m_LastWriteFailure;
        // The second test catches a cancel that came too late for the computation to notice; its
        // result is then not announced.
        if (m_Result.cancelled || IsCancelled()) {
            m_bCancelled = 1;
            ShowArchDetectionStatus(false);
        } else {
            ShowArchDetectionStatus(m_Result.loaded);
            if (m_Result.loaded)
                NotifyArchCurveChanged();
        }
    }
    // A 2D study skips both the wait and the computation but still arrives here, so the main
    // window gets its completion message.
    if (!m_bCancelled)
        ::PostMessage(m_hMainWnd, WM_COMMAND, ID_PANORAMIC_DONE, 0);
}
