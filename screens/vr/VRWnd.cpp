/*
 * Runs one render job for a child window and shows the pictures it makes. Create and SetVolume
 * lead to StartRender, which builds a job around the window's own parameter block; ResumeJob
 * starts its thread once the window's canvas exists. The job answers through queued messages, so
 * the canvas is drawn on the window's thread. Drags, timer ticks and SetViewAngles ask the same
 * job for further pictures, while a new volume or an accepted threshold shift stops it and starts
 * another.
 */
#include "screens/vr/VRWnd.h"

#include "platform/Sync.h"
#include "platform/UiService.h"
#include "platform/ui/UiConstants.h"
#include "resources/StringTable.h"
#include "screens/vr/model/VRDrag.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr UINT WM_VR_ERROR = WM_VR_JOB + 1; // a renderer error waits in the window's list

// Builds Win32 mouse flags from Qt's state: a left drag with Ctrl held gives 0x0001 | 0x0008 =
// 0x0009.
UINT KeyFlags(const QMouseEvent* e)
{
    UINT flags = 0;
    if (e->buttons() & Qt::LeftButton)
        flags |= 0x0001;
    if (e->buttons() & Qt::RightButton)
        flags |= 0x0002;
    if (e->modifiers() & Qt::ShiftModifier)
        flags |= 0x0004;
    if (e->modifiers() & Qt::ControlModifier)
        flags |= 0x0008;
    if (e->buttons() & Qt::MiddleButton)
        flags |= 0x0010;
    return flags;
}

} // namespace

CVRWnd::CVRWnd(CWnd* pOwner) : CWnd(pOwner), m_pOwner(pOwner)
{
    m_Canvas.m_nResizeMode = 0;
    m_hSelf = GetSafeHwnd();
    // Without tracking, Qt reports moves only while a button is down, and the owner is sent plain
    // hovering too.
    setMouseTracking(true);
    // Qt no longer clears the background, so paintEvent has to cover the whole pane itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CVRWnd::~CVRWnd()
{
    // The job reads m_Params and posts through this object, so it has to end before the members
    // go.
    StopRender();
}

void CVRWnd::SetVolume(const VRRenderParams& params)
{
    // A running job reads the parameters: it is stopped (through the cancel flag it was given) and waited for
    // before they are replaced.
    const bool running = m_pRenderThread != nullptr;
    StopRender();
    m_Params = params;
    m_Params.pOwnerWnd = this;
    m_Params.nMessage = WM_VR_JOB;
    m_bVolumeSet = true;
    // With no job, before Create or after StopJob, the block is just stored for the next
    // StartRender.
    if (!running)
        return;
    StartRender(m_nPreset);
}

BOOL CVRWnd::Create(const RECT& rect)
{
    if (!CWnd::Create(QString(), WS_CHILD | WS_VISIBLE, rect, m_pOwner, 0))
        return FALSE;
    m_rcClient = QRect(QPoint(0, 0), size());
    StartRender(m_nPreset);
    return TRUE;
}

bool CVRWnd::StartRender(int preset)
{
    StopRender();
    try {
        m_pRenderThread = new CVRThread(WorkerThreadProc);
        // Without a volume the job has no parameters and its thread returns at once. It still
        // counts as a job, so a later SetVolume restarts the view.
        if (m_bVolumeSet) {
            // The job gets a pointer to this block, not a copy, which is why the block may change
            // only after StopRender.
            m_pRenderThread->m_pParams = &m_Params;
            m_pRenderThread->SetAngles(m_nAngleX, m_nAngleY, m_nAngleZ);
            if (preset == -1) {
                m_pRenderThread->SetTransferFunction(m_TransferFunction);
                m_pRenderThread->m_bCoarseFirst = true; // a threshold shift: the new thresholds show at once
            }
            else
                m_pRenderThread->SetTissuePreset(MakeTissuePreset(preset));
        }
        if (m_Canvas.IsCreated())
            ResumeJob(); // otherwise the next paint starts it
    } catch (...) {
        StopRender();
        return false;
    }
    UpdateCursor();
    return true;
}

void CVRWnd::ResumeJob()
{
    // The target has to be known before the thread runs: a rendering without one delivers no
    // picture.
    m_pRenderThread->SetTarget(m_rcClient);
    if (!m_pRenderThread->CreateThread(CREATE_SUSPENDED))
        return;
    m_pRenderThread->ResumeThread();
    // Setting this after the resume is no race: the messages that clear it are queued and handled
    // later by this same thread.
    m_bRenderStarted = true;
}

void CVRWnd::StopRender()
{
    if (!m_pRenderThread)
        return;
    // The flag returns to zero only after the thread has ended. Left at one, it would cancel the
    // next job at its first check.
    std::atomic<int>* cancel = CancelFlag();
    *cancel = 1;
    // This cannot deadlock, because the job queues its messages instead of sending them. It can
    // take a while: the octree, the classification and a rendering run to their end before the
    // flag is read.
    if (m_pRenderThread->m_hThread)
        WaitForSingleObject(m_pRenderThread->m_hThread, INFINITE);
    delete m_pRenderThread;
    m_pRenderThread = nullptr;
    m_bRenderStarted = false;
    *cancel = 0;
}

// The angles are kept even when Render refuses, which it does while the job is busy or within 100
// ms of the last rendering's start.
void CVRWnd::SetViewAngles(int x, int y, int z)
{
    if (!m_pRenderThread)
        return;
    m_nAngleX = x;
    m_nAngleY = y;
    m_nAngleZ = z;
    m_pRenderThread->Render(x, y, z);
}

void CVRWnd::ShiftThresholds(int delta)
{
    if (!m_pRenderThread)
        return;
    // The job never changes its transfer function once started: the shift is made on a copy.
    VRTransferFunction tf = m_pRenderThread->TransferFunction();
    // The copy is made before StopRender deletes the job that holds the original; StartRender(-1)
    // passes it to the next job.
    const int accepted = tf.Shift(delta);
    m_TransferFunction = tf;
    if (!accepted)
        return;
    StopRender();
    StartRender(-1);
}

void CVRWnd::PostJobMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    ::PostMessage(m_hSelf, message, wParam, lParam);
}

void CVRWnd::PostJobError(const QString& text)
{
    {
        // The job's thread writes this list and the window's thread empties it, hence the lock;
        // the message itself carries no text.
        std::lock_guard lock(m_errorMutex);
        m_errors.push_back(text);
    }
    ::PostMessage(m_hSelf, WM_VR_ERROR, 0, 0);
}

LRESULT CVRWnd::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_VR_JOB) {
        OnJobMessage(static_cast<int>(wParam), static_cast<int>(lParam));
        return 0;
    }
    if (message == WM_VR_ERROR) {
        QStringList errors;
        {
            std::lock_guard lock(m_errorMutex);
            // Takes the whole list and frees the lock before a box opens, so the job can add
            // errors while the user reads. A later message may then find the list empty.
            errors.swap(m_errors);
        }
        for (const QString& text : errors)
            vx::ui::ShowMessageBox(this, text, vx::res::LoadString(5764), MB_OK | MB_ICONERROR);
        return 0;
    }
    return CWnd::OnMessage(message, wParam, lParam);
}

void CVRWnd::OnJobMessage(int wParam, int lParam)
{
    // Code 1 ends a preparation (4: nothing to render), 2 reports a failure, 4 a new picture.
    // Progress, code 3, just refreshes the cursor.
    switch (wParam) {
    case 1:
        if (lParam == 4) {
            m_Canvas.Clear();
            Invalidate(FALSE);
            m_bRenderStarted = false;
        }
        break;
    case 2:
        if (lParam == 1)
            vx::ui::ShowMessageBox(this, vx::res::LoadString(5604), vx::res::LoadString(5764),
                                   MB_OK | MB_SYSTEMMODAL);
        else
            m_Canvas.DrawCenteredText(vx::res::LoadString(5656), false);
        Invalidate(FALSE);
        m_bRenderStarted = false;
        break;
    case 4:
        // The job's finished picture; this thread alone draws into the window's canvas.
        if (m_pRenderThread) {
            // Taking a picture empties the job's slot, so when two messages wait for one picture
            // the second gets a null image and the canvas stays as it is.
            const QImage picture = m_pRenderThread->TakePicture();
            if (!picture.isNull() && m_Canvas.IsCreated())
                m_Canvas.DrawPicture(picture);
        }
        Invalidate(FALSE);
        break;
    default:
        break;
    }
    UpdateCursor();
}

void CVRWnd::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!m_Canvas.IsCreated() && !m_Canvas.Init(m_rcClient)) {
        painter.fillRect(rect(), Qt::black);
        painter.setPen(QColor(255, 255, 0));
        painter.drawText(1, 1 + painter.fontMetrics().ascent(), vx::res::LoadString(6225));
        return;
    }
    if (m_pRenderThread && !m_pRenderThread->m_hThread) // never started: the canvas now exists
        ResumeJob();
    painter.drawImage(0, 0, m_Canvas.Image());
}

void CVRWnd::resizeEvent(QResizeEvent* e)
{
    CWnd::resizeEvent(e);
    m_rcClient = QRect(QPoint(0, 0), size());
    m_Canvas.Release(); // re-created at the next paint
    // A live job draws its next picture at the new size.
    if (m_pRenderThread)
        m_pRenderThread->SetTarget(m_rcClient);
}

void CVRWnd::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        if (m_bSpinning) {
            KillTimer(kSpinTimer);
            m_bSpinning = false;
        }
        m_ptDragStart = e->position().toPoint();
        m_bDragging = true; // the pressed button keeps the mouse with this window until released
        if (m_nDragMode == kDragRotate) {
            // A click without a move leaves the view as it was, since the release copies these
            // angles back.
            m_nDragAngleX = m_nAngleX;
            m_nDragAngleY = m_nAngleY;
            m_nDragAngleZ = m_nAngleZ;
        }
        return;
    }
    if (e->button() == Qt::RightButton) {
        if (!m_bSpinOnRightClick)
            return;   // the click's release asks for the owner's menu (OnContextMenu)
        if (!m_pRenderThread || !m_pRenderThread->HasTarget())
            return;
        m_bSpinning = !m_bSpinning;
        if (m_bSpinning)
            SetTimer(kSpinTimer, kSpinIntervalMs);
        else
            KillTimer(kSpinTimer);
    }
}

void CVRWnd::OnContextMenu(CWndRef, CPoint screenPoint)
{
    // A right click either spins the view or asks the owner for its menu; the request carries the point in screen
    // coordinates, as the platform's own does.
    if (m_bSpinOnRightClick || !m_pOwner)
        return;
    ::PostMessage(m_pOwner->GetSafeHwnd(), WM_CONTEXTMENU, 0,
                  MAKELPARAM(static_cast<WORD>(screenPoint.x), static_cast<WORD>(screenPoint.y)));
}

void CVRWnd::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !m_bDragging)
        return;
    m_bDragging = false;
    if (m_nDragMode == kDragRotate) {
        m_nAngleX = m_nDragAngleX;
        m_nAngleY = m_nDragAngleY;
        m_nAngleZ = m_nDragAngleZ;
    }
}

void CVRWnd::mouseMoveEvent(QMouseEvent* e)
{
    m_pWindowText.SetWindowText(QStringLiteral("-"));
    m_pLevelText.SetWindowText(QStringLiteral("-"));
    const QPoint p = e->position().toPoint();
    if (m_bDragging && m_nDragMode == kDragRotate && m_pRenderThread && m_pRenderThread->IsReady()) {
        // Measured from the press point and the angles at the press, so a refused rendering loses
        // no movement. In a 200 x 200 pane, 50 pixels right and 20 down from (-20, 0, 0) give x =
        // -20 - 36 = -56 and y = 90.
        const VRAngles d = DragAngles({m_nAngleX, m_nAngleY, m_nAngleZ}, m_ptDragStart, p, width(), height(),
                                      (e->modifiers() & Qt::ControlModifier) != 0);
        m_nDragAngleX = d.x;
        m_nDragAngleY = d.y;
        m_nDragAngleZ = d.z;
        m_pRenderThread->Render(m_nDragAngleX, m_nDragAngleY, m_nDragAngleZ);
    }
    // While dragging, the point can lie outside the pane: x = -5 travels as 65531 and must be read
    // back as a signed 16-bit value.
    if (m_pOwner)
        ::SendMessage(m_pOwner->GetSafeHwnd(), WM_MOUSEMOVE, KeyFlags(e) | 0x40,
                            MAKELPARAM(static_cast<WORD>(p.x()), static_cast<WORD>(p.y())));
    CWnd::mouseMoveEvent(e);
}

void CVRWnd::OnTimer(UINT_PTR id)
{
    if (id != kSpinTimer)
        return;
    // The timer is stopped during the rendering and set again after it, so the interval counts
    // from the end of the work. At 5 degrees a tick, a full turn takes 72 ticks.
    KillTimer(kSpinTimer);
    if (m_pRenderThread && !m_pRenderThread->IsBusy()) {
        m_nAngleY += kSpinStepDegrees;
        m_pRenderThread->Render(m_nAngleX, m_nAngleY, m_nAngleZ);
    }
    if (m_bSpinning)
        SetTimer(kSpinTimer, kSpinIntervalMs);
}

void CVRWnd::OnClose()
{
    // Closing the pane closes the host screen.
    if (m_pOwner)
        ::PostMessage(m_pOwner->GetSafeHwnd(), WM_CLOSE, 0, 0);
}

void CVRWnd::UpdateCursor()
{
    if (!m_pRenderThread || !m_bVolumeSet || !m_bRenderStarted)
        setCursor(Qt::ArrowCursor);
    else
        setCursor(m_pRenderThread->IsReady() && !m_pRenderThread->IsBusy() ? Qt::CrossCursor : Qt::WaitCursor);
}
