/*
 * Shows two volume renderings, one above the other, each with its own worker job, parameter block,
 * cancel flag and canvas, while the angles and the transfer function are shared. Jobs never touch
 * the canvases: they post messages through their HalfSink, and the window's thread fetches the
 * finished picture, draws it into the canvas and repaints. StartRender builds a job, but its
 * thread runs only once a volume is set and the canvas exists, which may not be before the first
 * paint. StopRender waits for the thread to end and must come before anything the job reads is
 * replaced or destroyed. Rotation is passed to running jobs, whereas a threshold shift or a new
 * volume replaces them.
 */
#include "screens/vr/TMJVRWnd.h"

#include "platform/Sync.h"
#include "platform/UiService.h"
#include "platform/ui/UiConstants.h"
#include "resources/StringTable.h"
#include "screens/vr/model/VRDrag.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace {

// Renderer errors wait in the window's list.
constexpr UINT WM_VR_ERROR = WM_VR_JOB + 1;
constexpr UINT kNotEnoughMemoryText = 5710, kErrorCreatingViewText = 5656, kUnableToCreateViewText = 6225,
               kRendererErrorTitle = 5764;

} // namespace

// Called by a job. The message number it passes is dropped and replaced by one that tells the
// halves apart, since both jobs are given the same number in SetVolume. Posting only queues the
// message, so the job does not wait for the window.
void CvTMJVRWnd::HalfSink::PostJobMessage(UINT, WPARAM wParam, LPARAM lParam)
{
    ::PostMessage(m_pWnd->m_hSelf, m_nIndex == 0 ? kUpperJobMessage : kLowerJobMessage, wParam, lParam);
}

void CvTMJVRWnd::HalfSink::PostJobError(const QString& text)
{
    {
        // The text is in the list before the message is posted, so the handler finds it. The lock
        // guards the list against the other job and the window's thread, and is released before
        // posting.
        std::lock_guard lock(m_pWnd->m_errorMutex);
        m_pWnd->m_errors.push_back(text);
    }
    ::PostMessage(m_pWnd->m_hSelf, WM_VR_ERROR, 0, 0);
}

CvTMJVRWnd::CvTMJVRWnd(QWidget* parent, CWndBase* owner)
    : CWnd(parent), m_pOwner(owner), m_aSink{HalfSink(this, 0), HalfSink(this, 1)}
{
    m_hSelf = GetSafeHwnd();
    for (CVRCanvas& c : m_aCanvas)
        c.m_nResizeMode = 0;
    m_TransferFunction.FromPreset(MakeTMJTissuePreset());
    // Moves must arrive without a pressed button too, because mouseMoveEvent takes the focus that
    // the wheel needs.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    // Qt no longer clears the background, so paintEvent has to cover every pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CvTMJVRWnd::~CvTMJVRWnd()
{
    // The jobs hold pointers to the parameters, cancel flags and sinks in this object, so both
    // must have ended before its members go.
    StopRender(0);
    StopRender(1);
}

BOOL CvTMJVRWnd::Create(const RECT& rect)
{
    if (!CWnd::Create(QString(), WS_CHILD | WS_VISIBLE, rect, parentWidget(), 0))
        return FALSE;
    // The halves must be laid out first, because their sizes become the canvas sizes and the
    // render targets of the jobs.
    LayoutHalves();
    // Both jobs wait, without a volume, for their boxes.
    return StartRender(0) && StartRender(1) ? TRUE : FALSE;
}

void CvTMJVRWnd::SetVolume(int index, const VRRenderParams& params)
{
    index &= 1;
    // The running job reads the block: it is stopped and waited for before the block is replaced.
    const bool exists = m_apRenderThread[std::size_t(index)] != nullptr;
    // This call clears the job pointer, which is why its presence was noted before. Without an
    // earlier job, as before Create, the parameters are only stored and a later StartRender picks
    // them up.
    StopRender(index);
    VRRenderParams& p = m_aParams[std::size_t(index)];
    p = params;
    // Set after the copy, which would overwrite them: the job has to report to this window's sink
    // and watch this window's cancel flag, whatever the caller's block contained.
    p.pOwnerWnd = &m_aSink[std::size_t(index)];
    p.nMessage = WM_VR_JOB;
    p.pnCancel = &m_anCancel[std::size_t(index)];
    m_abVolumeSet[std::size_t(index)] = true;
    if (exists)
        StartRender(index);
}

// Asks for both halves because a drag turns them together; mousePressEvent starts none until then.
bool CvTMJVRWnd::BothReady() const
{
    return m_apRenderThread[0] && m_apRenderThread[1] && m_apRenderThread[0]->IsReady()
           && m_apRenderThread[1]->IsReady();
}

// Replaces any job of this half. Without a volume the new job stays a mere object with no
// parameters and no thread.
bool CvTMJVRWnd::StartRender(int index, bool coarseFirst)
{
    StopRender(index);
    // A reference to the slot, so a job that was created before something threw is already stored
    // there and the handler's StopRender deletes it.
    CVRThread*& job = m_apRenderThread[std::size_t(index)];
    try {
        job = new CVRThread(WorkerThreadProc);
        ++m_anJobsStarted[std::size_t(index)];
        if (m_abVolumeSet[std::size_t(index)]) {
            job->m_pParams = &m_aParams[std::size_t(index)];
            job->SetAngles(m_nAngleX, AngleYOf(index, m_nAngleY), m_nAngleZ);
            job->SetTransferFunction(m_TransferFunction);
            job->m_bCoarseFirst = coarseFirst; // a band shift: the new band shows at once
            if (m_aCanvas[std::size_t(index)].IsCreated())
                ResumeJob(index); // otherwise the next paint starts it
        }
    } catch (...) {
        StopRender(index);
        return false;
    }
    UpdateCursor();
    return true;
}

// Needs an existing job. The target size is set before the thread exists, so the job knows it from
// its first picture.
void CvTMJVRWnd::ResumeJob(int index)
{
    CVRThread* job = m_apRenderThread[std::size_t(index)];
    job->SetTarget(QRect(QPoint(0, 0), m_arcView[std::size_t(index)].size()));
    if (!job->CreateThread(CREATE_SUSPENDED))
        return;
    job->ResumeThread();
    m_abRenderStarted[std::size_t(index)] = true;
}

// Blocks the window's thread until the job has ended, so a job must never wait for the window in
// turn. Calling it without a job does nothing.
void CvTMJVRWnd::StopRender(int index)
{
    CVRThread*& job = m_apRenderThread[std::size_t(index)];
    if (!job)
        return;
    // The job's own stop: a preparation under way ends within a slice instead of running to its end.
    std::atomic<int>& cancel = m_anCancel[std::size_t(index)];
    // The order matters: raise the flag, wait, delete, lower the flag. Lowered before the wait,
    // the flag could be missed by the job; left raised, it would cancel the next job of this half
    // at once.
    cancel = 1;
    if (job->m_hThread)
        WaitForSingleObject(job->m_hThread, INFINITE);
    delete job;
    job = nullptr;
    m_abRenderStarted[std::size_t(index)] = false;
    cancel = 0;
}

int CvTMJVRWnd::WheelStep(Qt::KeyboardModifiers keys)
{
    // Control is tested first and wins when Shift is held as well.
    if (keys & Qt::ControlModifier)
        return 100;
    return (keys & Qt::ShiftModifier) ? 2 : 20;
}

void CvTMJVRWnd::ShiftThresholds(int delta)
{
    // The shift is tried on a copy; when it is refused, the thresholds stay and the running jobs
    // go on undisturbed.
    VRTransferFunction tf = m_TransferFunction;
    if (!tf.Shift(delta))
        return;
    m_TransferFunction = tf;
    StopRender(0);
    StopRender(1);
    setCursor(Qt::WaitCursor);
    StartRender(0, true);
    StartRender(1, true);
}

LRESULT CvTMJVRWnd::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kUpperJobMessage || message == kLowerJobMessage) {
        OnJobMessage(message == kUpperJobMessage ? 0 : 1, static_cast<int>(wParam), static_cast<int>(lParam));
        return 0;
    }
    if (message == WM_VR_ERROR) {
        QStringList errors;
        {
            // The list is emptied under the lock, but the boxes are shown after it is released,
            // since a job reporting another error would otherwise be held up until the user closes
            // them. If two errors are queued, the first message shows both and the second finds an
            // empty list.
            std::lock_guard lock(m_errorMutex);
            errors.swap(m_errors);
        }
        for (const QString& text : errors)
            vx::ui::ShowMessageBox(this, text, vx::res::LoadString(kRendererErrorTitle), MB_OK | MB_ICONERROR);
        return 0;
    }
    return CWnd::OnMessage(message, wParam, lParam);
}

void CvTMJVRWnd::OnJobMessage(int index, int wParam, int lParam)
{
    CVRCanvas& canvas = m_aCanvas[std::size_t(index)];
    switch (wParam) {
    case 1:
        if (lParam == 4) { // nothing to render in the box: the half stays black
            canvas.Clear();
            Invalidate(FALSE);
        }
        break;
    case 2:
        ShowFailure(lParam);
        break;
    case 4:
        // The job's finished picture; this thread alone draws into the window's canvases.
        if (CVRThread* job = m_apRenderThread[std::size_t(index)]) {
            // A message can outlive the job that posted it. By now the slot may be empty or hold a
            // newer job with no picture yet, hence the tests for a null job and a null picture.
            const QImage picture = job->TakePicture();
            if (!picture.isNull() && canvas.IsCreated())
                canvas.DrawPicture(picture);
        }
        Invalidate(FALSE);
        break;
    default:
        break;
    }
    // Checked after every message, because that is when a job's readiness may have changed.
    UpdateCursor();
}

// With both jobs gone, BothReady is false and no drag can start. A later SetVolume then only
// stores its parameters, while ShiftThresholds starts both halves again.
void CvTMJVRWnd::ShowFailure(int lParam)
{
    // Whichever half failed, its text goes on the upper half, and both jobs end.
    StopRender(0);
    StopRender(1);
    if (m_aCanvas[0].IsCreated())
        m_aCanvas[0].DrawCenteredText(vx::res::LoadString(lParam == 1 ? kNotEnoughMemoryText : kErrorCreatingViewText),
                                      false);
    Invalidate(FALSE);
}

void CvTMJVRWnd::LayoutHalves()
{
    m_rcClient = QRect(QPoint(0, 0), size());
    // A height of 601 gives two halves of 300 and leaves row 600, which paintEvent fills with
    // black.
    m_nHalfHeight = m_rcClient.height() / 2;
    m_arcView[0] = QRect(0, 0, m_rcClient.width(), m_nHalfHeight);
    m_arcView[1] = QRect(0, m_nHalfHeight, m_rcClient.width(), m_nHalfHeight);
}

void CvTMJVRWnd::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Canvases are created here on demand, after the first layout and after each resize. If one
    // cannot be created, the message takes the whole window and the next paint tries again.
    for (std::size_t k = 0; k < 2; ++k)
        if (!m_aCanvas[k].IsCreated() && !m_aCanvas[k].Init(QRect(QPoint(0, 0), m_arcView[k].size()))) {
            painter.fillRect(rect(), Qt::black);
            painter.setPen(QColor(255, 255, 0));
            painter.drawText(1, 1 + painter.fontMetrics().ascent(), vx::res::LoadString(kUnableToCreateViewText));
            return;
        }
    for (int k = 0; k < 2; ++k) {
        CVRThread* job = m_apRenderThread[std::size_t(k)];
        // This comes after the canvases are made, because OnJobMessage drops a picture for which
        // there is no canvas. A job without parameters has no volume yet and keeps waiting.
        if (job && job->m_pParams && !job->m_hThread) // never started: its canvas now exists
            ResumeJob(k);
    }
    painter.drawImage(0, 0, m_aCanvas[0].Image());
    painter.drawImage(0, m_nHalfHeight, m_aCanvas[1].Image());
    // The row an odd height leaves below both halves.
    if (height() > 2 * m_nHalfHeight)
        painter.fillRect(QRect(0, 2 * m_nHalfHeight, width(), height() - 2 * m_nHalfHeight), Qt::black);
}

void CvTMJVRWnd::resizeEvent(QResizeEvent* e)
{
    CWnd::resizeEvent(e);
    LayoutHalves();
    // Re-created at the next paint; live jobs draw their next pictures at the new size into their own canvases.
    for (std::size_t k = 0; k < 2; ++k) {
        m_aCanvas[k].Release();
        if (m_apRenderThread[k])
            m_apRenderThread[k]->SetTarget(QRect(QPoint(0, 0), m_arcView[k].size()));
    }
}

void CvTMJVRWnd::mousePressEvent(QMouseEvent* e)
{
    e->accept();
    if (e->button() != Qt::LeftButton || !BothReady())
        return;
    m_ptDragStart = e->position().toPoint();
    // Anything below the upper half counts as the lower one, including the spare row of an odd
    // height.
    m_nDragSign = m_arcView[0].contains(m_ptDragStart) ? 1 : -1;
    m_bDragging = true; // the pressed button keeps the mouse with this window until released
    // The drag angles start from the current ones, so a click without any movement puts the same
    // angles back on release.
    if (m_nDragMode == kDragRotate) {
        m_nDragAngleX = m_nAngleX;
        m_nDragAngleY = m_nAngleY;
        m_nDragAngleZ = m_nAngleZ;
    }
}

void CvTMJVRWnd::mouseReleaseEvent(QMouseEvent* e)
{
    e->accept();
    if (e->button() != Qt::LeftButton || !m_bDragging)
        return;
    m_bDragging = false;
    // Only now do the dragged angles become the window's own, which the next drag and the next
    // StartRender begin with.
    if (m_nDragMode == kDragRotate) {
        m_nAngleX = m_nDragAngleX;
        m_nAngleY = m_nDragAngleY;
        m_nAngleZ = m_nDragAngleZ;
    }
}

void CvTMJVRWnd::mouseMoveEvent(QMouseEvent* e)
{
    e->accept();
    // The wheel reaches the window with the focus.
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    if (!m_bDragging || m_nDragMode != kDragRotate || height() <= 0 || width() <= 0)
        return;
    // The lower half turns the mirrored way about y: a drag begun there turns y the other way.
    const VRAngles d = DragAngles({m_nAngleX, m_nAngleY, m_nAngleZ}, m_ptDragStart, e->position().toPoint(), width(),
                                  height(), (e->modifiers() & Qt::ControlModifier) != 0, m_nDragSign);
    // The window's own angles stay as they were at the press, so each move gives the whole turn
    // since then and rounding does not add up over a long drag.
    m_nDragAngleX = d.x;
    m_nDragAngleY = d.y;
    m_nDragAngleZ = d.z;
    // Both halves follow every move with the same x and z angles; AngleYOf derives the y angle of
    // each half from the shared one.
    for (int k = 0; k < 2; ++k)
        if (CVRThread* job = m_apRenderThread[std::size_t(k)])
            job->Render(m_nDragAngleX, AngleYOf(k, m_nDragAngleY), m_nDragAngleZ);
}

void CvTMJVRWnd::wheelEvent(QWheelEvent* e)
{
    e->accept();
    // Only the direction counts, not the distance: each event shifts by one step, for example by
    // -100 when turned back with Control held. A purely sideways turn gives 0 and is ignored.
    const int turn = e->angleDelta().y();
    if (turn == 0)
        return;
    const int step = WheelStep(e->modifiers());
    ShiftThresholds(turn > 0 ? step : -step);
}

void CvTMJVRWnd::contextMenuEvent(QContextMenuEvent* e)
{
    e->accept(); // the pane has no menu
}

// The pane does not close itself; it posts the request to its owner, and without an owner nothing
// happens.
void CvTMJVRWnd::OnClose()
{
    // Closing the pane closes the screen.
    if (m_pOwner)
        ::PostMessage(m_pOwner->GetSafeHwnd(), WM_CLOSE, 0, 0);
}

// The arrow stays until both halves have a volume and a started thread; SetVolume fills in
// pOwnerWnd, so a null there means no volume. After that the cursor is a cross as soon as one half
// is ready, and the wait cursor before.
void CvTMJVRWnd::UpdateCursor()
{
    const bool started = m_abRenderStarted[0] && m_abRenderStarted[1] && m_aParams[0].pOwnerWnd
                         && m_aParams[1].pOwnerWnd;
    if (!started) {
        setCursor(Qt::ArrowCursor);
        return;
    }
    const bool ready = (m_apRenderThread[0] && m_apRenderThread[0]->IsReady())
                       || (m_apRenderThread[1] && m_apRenderThread[1]->IsReady());
    setCursor(ready ? Qt::CrossCursor : Qt::WaitCursor);
}
