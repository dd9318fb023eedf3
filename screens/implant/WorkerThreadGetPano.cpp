#include "screens/implant/WorkerThreadGetPano.h"

#include "platform/ui/UiConstants.h"
#include "platform/ui/WndBase.h"
#include "resources/StringTable.h"

namespace {

constexpr UINT kMandibleDetected = 5688;
constexpr UINT kMandibleNotDetected = 5689;
constexpr UINT kMaxillaDetected = 5690;
constexpr UINT kMaxillaNotDetected = 5691;

} // namespace

CWorkerThreadGetPano::CWorkerThreadGetPano() = default;

CWorkerThreadGetPano::CWorkerThreadGetPano(AFX_THREADPROC pfnThreadProc) : CWorkerThread(pfnThreadProc) {}

bool CWorkerThreadGetPano::IsCancelled()
{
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
    const bool mandible = loaded && m_pState && m_pState->mandible.slice >= 0;
    const bool maxilla = m_pState && m_pState->maxilla.slice >= 0;
    SetArchStatusTexts(vx::res::LoadString(mandible ? kMandibleDetected : kMandibleNotDetected),
                       vx::res::LoadString(maxilla ? kMaxillaDetected : kMaxillaNotDetected));
}

void CWorkerThreadGetPano::NotifyArchCurveChanged()
{
    DWORD_PTR ignored = 0;
    ::SendMessageTimeout(m_hMainWnd, WM_COMMAND, ID_ARCH_CURVE_UPDATED, 0, SMTO_NORMAL, ARCH_CURVE_TIMEOUT_MS, &ignored);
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

    vx::pano::PanoRunInputs in = m_Inputs;
    const auto cancelled = [this] { return IsCancelled(); };
    in.detection.cancelled = cancelled;
    in.image.cancelled = cancelled;
    if (!m_bTwoDStudyOpen) {
        m_Result = vx::pano::RunPanoramic(*m_pState, files, in);
        m_WriteFailure = files.m_LastWriteFailure;
        if (m_Result.cancelled || IsCancelled()) {
            m_bCancelled = 1;
            ShowArchDetectionStatus(false);
        } else {
            ShowArchDetectionStatus(m_Result.loaded);
            if (m_Result.loaded)
                NotifyArchCurveChanged();
        }
    }
    if (!m_bCancelled)
        ::PostMessage(m_hMainWnd, WM_COMMAND, ID_PANORAMIC_DONE, 0);
}
