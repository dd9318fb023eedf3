// The MPR screen's mouse: the hover cursor (which decides what a press starts), the presses that start the drags of
// slice lines, slab edges, crossings, measurements, cut paths, the explore handle and the volume rotation, the moves
// that run them, the release that refreshes what they changed, and the wheel over the window under the mouse.
//
// The pointer is neither warped nor confined: a drag's points are kept inside the window it began in, window/level,
// pan and zoom measure from the press, and the screen keeps the mouse until the release, wherever it happens.
#include "screens/mpr/vMPRDialog.h"

#include "app/VexaLumoraApp.h"
#include "platform/ui/Feedback.h"
#include "screens/pipeline/model/Measurements.h"
#include "screens/pipeline/model/PaneDrags.h"
#include "uikit/ProgramCursors.h"
#include "volume/VolumeRotation.h"

#include <QCursor>

#include <algorithm>
#include <cmath>

namespace mpr = vx::mpr;
namespace ms = vx::measure;
namespace pl = vx::pipeline;

namespace {

// A slab up to this thickness in millimetres, inclusive, is recomputed at each move of a line
// drag; a thicker one only has its lines moved, and its picture follows at the release.
constexpr double kLiveSlabMm = 5.0;
constexpr double kPi = 3.14159265358979323846;

// Gives the address of the screen's slice position so that the drags can both read and write it; a
// window number other than sagittal or coronal falls through to the axial position.
int* PlanePosition(CvMPRDialog* s, int planeWindow)
{
    return planeWindow == mpr::kSagittalWindow ? &s->m_nSagittalPos
           : planeWindow == mpr::kCoronalWindow ? &s->m_nCoronalPos
                                                : &s->m_nAxialPos;
}

// The number of slices along the plane's own axis, so positions run from 0 to this minus 1.
// Sagittal planes are counted by columns, coronal ones by rows.
int PlaneExtent(const mpr::MPRVolume& v, int planeWindow)
{
    return planeWindow == mpr::kSagittalWindow ? v.columns : planeWindow == mpr::kCoronalWindow ? v.rows : v.sliceCount;
}

} // namespace

// --- The screen ------------------------------------------------------------------------------------------------

mpr::HoverInputs CvMPRDialog::HoverInputsAt() const
{
    // A snapshot built anew at each call, so the hit tests see the positions, cursor and indicator
    // grips as they are at that moment. A window that does not exist leaves its entry at the
    // defaults.
    mpr::HoverInputs in;
    in.modes = m_Modes;
    in.screenDragMode = m_nDragMode;
    // Without the callback the curve counts as drawn by hand.
    in.manualCurve = !m_Data.isManualCurveMode || m_Data.isManualCurveMode();
    in.voxelSize = m_Data.volume.voxelSize;
    // Points at the screen's own path, not at a copy; the irregular path is handed over even when
    // neither cut mode is on.
    in.shownPath = m_Modes.line ? &m_LinePath : &m_IrregularPath;
    in.axialPos = m_nAxialPos;
    in.sagittalPos = m_nSagittalPos;
    in.coronalPos = m_nCoronalPos;
    in.showingCursor = m_nCursor;
    for (int n = 0; n < mpr::kWindowCount; ++n) {
        const CvMPRWindows* w = Window(n);
        if (!w)
            continue;
        mpr::HoverWindow& h = in.windows[std::size_t(n)];
        // The rectangle is in the same coordinates as the screen's mouse points; FindWindowAt and
        // CaptureWindow subtract its top left corner to get window coordinates.
        h.rect = w->m_pPane->ClientRectInScreen();
        h.hasImage = !w->Pane().m_pDisplayMatrix.Empty();
        h.geometry = w->Geometry();
        for (int k = 0; k < 2; ++k) {
            // Indicators are made at a slab window's first paint, so a null one is normal before
            // that and its entry stays unfilled.
            const CSliceControl* c = w->m_apIndicators[std::size_t(k)].get();
            if (!c)
                continue;
            (k == 0 ? h.firstPosition : h.secondPosition) = c->m_nPosition;
            (k == 0 ? h.firstThicknessMm : h.secondThicknessMm) = c->m_dThickness;
            h.indicators[std::size_t(k)] = {true, QPoint(c->m_ptCentreGrip.x, c->m_ptCentreGrip.y),
                                            QPoint(c->m_ptBarGrip.x, c->m_ptBarGrip.y),
                                            QPoint(c->m_ptArrowGrip.x, c->m_ptArrowGrip.y)};
        }
    }
    if (const CvMPRWindows* axial = Window(mpr::kAxialWindow)) {
        in.exploreHandle0 = axial->m_ptExploreHandle0;
        in.exploreHandle1 = axial->m_ptExploreHandle1;
    }
    return in;
}

// Besides returning the cursor, stores what later steps rely on: the hover window for the wheel,
// and the band edge with its sign for a slab drag. The cursor now shown is one of the inputs; the
// caller must pass the result to SetScreenCursor for it to take effect.
int CvMPRDialog::GetHoverCursor(const QPoint& p)
{
    const mpr::Hover h = mpr::GetHoverCursor(HoverInputsAt(), p);
    m_nHoverWindow = h.window;
    m_bOverSlabEdge = h.overSlabEdge ? 1 : 0;
    m_nSlabEdgeSign = h.slabEdgeSign;
    return h.cursor;
}

int CvMPRDialog::FindWindowAt(QPoint& p) const
{
    const mpr::HoverInputs in = HoverInputsAt();
    const int n = mpr::FindWindowAt(in, p);
    // The point is rewritten only when a window is found: with a window at (400, 300), the point
    // (410, 320) becomes (10, 20). Outside the windows it stays in screen coordinates.
    if (n >= 0)
        p -= in.windows[std::size_t(n)].rect.topLeft();
    return n;
}

void CvMPRDialog::SetScreenCursor(int cursor)
{
    // Stored as well as shown, because the next hit test and the window's OnLButtonDown decide by
    // this number and not by the visible shape.
    m_nCursor = cursor;
    QCursor shape(Qt::ArrowCursor);
    switch (cursor) {
    case mpr::kCursorSizeAll: shape = QCursor(Qt::SizeAllCursor); break;
    case mpr::kCursorSizeNesw: shape = QCursor(Qt::SizeBDiagCursor); break;
    // A horizontal line is dragged up and down, hence the vertical sizing shape; the vertical line
    // gets the horizontal one for the same reason.
    case mpr::kCursorHorizontalLine: shape = QCursor(Qt::SizeVerCursor); break;
    case mpr::kCursorVerticalLine: shape = QCursor(Qt::SizeHorCursor); break;
    default:
        // Other numbers look in the application's loaded cursors first and then in the program's
        // cursors; a negative number keeps the arrow set above.
        if (cursor >= 0 && std::size_t(cursor) < theApp.m_ahCursors.size() && theApp.m_ahCursors[std::size_t(cursor)])
            shape = *theApp.m_ahCursors[std::size_t(cursor)];
        else if (cursor >= 0)
            shape = vx::ui::ProgramCursor(cursor);
        break;
    }
    setCursor(shape);
}

CvMPRWindows* CvMPRDialog::CaptureWindow(QPoint& p) const
{
    // Without a drag the capture window is negative, the result is null and the point is left
    // untouched, so callers can go on with it as a screen point.
    CvMPRWindows* w = Window(m_nCaptureWindow);
    if (w) {
        // A drag: its window gets every event, the point kept inside it.
        const QRect r = w->m_pPane->ClientRectInScreen();
        p = pl::ClampToPane(p, r) - r.topLeft();
    }
    return w;
}

void CvMPRDialog::OnMouseMove(UINT flags, CPoint point)
{
    QPoint p(point.x, point.y);
    // While a drag runs the hover test is skipped. The band edge flag and its sign therefore keep
    // the values of the press, which the slab drag needs until its release.
    if (CvMPRWindows* w = CaptureWindow(p)) {
        w->OnMouseMove(p);
        return;
    }
    // Must come before FindWindowAt, which turns p into window coordinates, whereas the hover test
    // needs the screen's.
    SetScreenCursor(GetHoverCursor(p));
    const int n = FindWindowAt(p);
    if (n >= 0) {
        Window(n)->OnMouseMove(p);
        return;
    }
    // Outside the windows no pair applies, so the host gets -9999 for both values in place of a
    // window's numbers.
    if (m_Host.showWindowLevel)
        m_Host.showWindowLevel(-9999, -9999);
    CDialog::OnMouseMove(flags, point);
}

void CvMPRDialog::OnLButtonDown(UINT flags, CPoint point)
{
    QPoint p(point.x, point.y);
    // Set at each left press, before it is known whether the press will change anything.
    theApp.m_abWorkupModified[1] = 1;
    // A capture can outlive a release: the release that ends the sizing of a new HU rectangle
    // returns without EndDrag, so the following press arrives here.
    if (CvMPRWindows* w = CaptureWindow(p)) {
        // The press that places an HU rectangle following the mouse.
        w->OnLButtonDown(p);
        return;
    }
    // Tested again at the press point, because the window's handler picks the drag from the stored
    // cursor and the last move may have been elsewhere.
    const int cursor = GetHoverCursor(p);
    SetScreenCursor(cursor);
    if (cursor == mpr::kCursorClose) {
        // Posted and not sent, so that this handler has returned before the command to leave the
        // screen is carried out.
        if (CWndBase* main = GetParentWnd())
            main->PostMessage(WM_COMMAND, LeaveCommand(), 0);
        return;
    }
    const int n = FindWindowAt(p);
    m_nActiveWindow = n;
    // In explore mode a press stops the playback wherever it falls; only one on the play cursor
    // starts it again, and that press starts no drag.
    if (m_Modes.explore) {
        StopExplorePlayback();
        if (cursor == mpr::kCursorExplorePlay) {
            StartExplorePlayback();
            return;
        }
    }
    if (n >= 0)
        Window(n)->OnLButtonDown(p);
    else
        CDialog::OnLButtonDown(flags, point);
}

void CvMPRDialog::OnLButtonUp(UINT flags, CPoint point)
{
    QPoint p(point.x, point.y);
    if (CvMPRWindows* w = CaptureWindow(p)) {
        w->OnLButtonUp(p);
        return;
    }
    CDialog::OnLButtonUp(flags, point);
}

BOOL CvMPRDialog::OnMouseWheel(UINT flags, short delta, CPoint screenPoint)
{
    (void)screenPoint;
    // The wheel acts on the window that the last hover test stored, so the event's own position is
    // not used.
    WheelSteps(delta, (flags & MK_CONTROL) != 0, (flags & MK_SHIFT) != 0);
    return TRUE;
}

void CvMPRDialog::WheelSteps(int delta, bool ctrl, bool shift)
{
    // The accumulator takes the delta even during a drag; the step it yields is then dropped, as a
    // drag must not have its slice positions changed under it.
    const int d = m_Wheel.Take(delta, ctrl, shift);
    if (d == 0 || m_nCaptureWindow >= 0)
        return;
    const mpr::MPRVolume& v = m_Data.volume;
    switch (m_nHoverWindow) {
    case mpr::kAxialWindow: {
        // A positive step lowers the position: from 5 a step of 3 gives 2, from 1 it gives 0. The
        // inner max keeps the upper bound at 0 for an empty volume, since std::clamp needs its
        // bounds in order. At either end nothing is computed.
        const int pos = std::clamp(m_nAxialPos - d, 0, std::max(v.sliceCount - 1, 0));
        if (pos == m_nAxialPos)
            return;
        CScreenWaitCursor wait;
        m_nAxialPos = pos;
        // The new axial slab stays unfiltered until the next release.
        m_bHoldFilter = 1;
        Window(0)->RecalcAxial();
        m_bHoldFilter = 0;
        // Marks the zoomed picture stale after the slab is computed, so that the loop at the end
        // of OnLButtonUp zooms and filters it.
        Window(0)->Pane().m_bZoomValid = 0;
        // False because the moved plane's slab has just been computed; the other windows only need
        // their slice lines drawn at the new position.
        SyncSlicePositions(false);
        return;
    }
    case mpr::kSagittalWindow:
    case mpr::kCoronalWindow: {
        const bool sagittal = m_nHoverWindow == mpr::kSagittalWindow;
        // A reference, so the assignment below changes the screen's own position before the slab
        // is computed from it.
        int& position = sagittal ? m_nSagittalPos : m_nCoronalPos;
        const int pos = std::clamp(position - d, 0, std::max((sagittal ? v.columns : v.rows) - 1, 0));
        if (pos == position)
            return;
        CScreenWaitCursor wait;
        position = pos;
        CvMPRWindows* w = Window(m_nHoverWindow);
        w->Pane().m_bZoomValid = 0;
        if (sagittal)
            w->GetSagital(position);
        else
            w->GetCoronal(position);
        SyncSlicePositions(false);
        return;
    }
    case mpr::kExploreWindow:
        if (m_Modes.explore) {
            // std::fmod keeps the sign of its first argument, so a negative result is lifted by a
            // full turn: 2 with a step of -5 gives -3 and then 357, while 359 with a step of 3
            // gives 2.
            m_Explore.angleZ = std::fmod(m_Explore.angleZ + d, 360.0);
            if (m_Explore.angleZ < 0.0)
                m_Explore.angleZ += 360.0;
            // The plane is turned by the step alone, not by the new angle. The positions go in as
            // sagittal, coronal, axial, that is in x, y, z order.
            mpr::UpdateExplorePlane(m_Explore, d, 0.0, 0.0, m_nSagittalPos, m_nCoronalPos, m_nAxialPos, v.voxelSize,
                                    v.sliceCount);
            RefreshExploreViews();
        } else if ((m_Modes.irregular || m_Modes.line) && !Window(3)->Pane().m_pDisplayMatrix.Empty()) {
            // A path lies in one of the three slab windows; the number is -1 until a path has been
            // started, and then there is nothing to move.
            const int pathWindow = m_Modes.line ? m_nLineWindow : m_nIrregularWindow;
            if (pathWindow < 0 || pathWindow > 2)
                return;
            CScreenWaitCursor wait;
            // The backup is renewed at each wheel step, so the path shifts by this step only. A
            // drag keeps the backup of its press instead and applies the whole offset each time.
            m_LinePathBackup = m_LinePath;
            m_IrregularPathBackup = m_IrregularPath;
            mpr::MPRCutPath& path = m_Modes.line ? m_LinePath : m_IrregularPath;
            // The offset has the sense the drags use, start minus present point, so a positive
            // step acts like dragging the path upwards by d picture pixels.
            mpr::MoveCutPath(pathWindow, path, m_Modes.line ? m_LinePathBackup : m_IrregularPathBackup, QPoint(0, d));
            m_nCutWindow = pathWindow;
            SyncSlicePositions(false);
            Window(3)->CalcAndShowMPRCut();
        }
        return;
    default: return;
    }
}

// Clears both drag modes, the window's and the screen's, since some drags set only one of them,
// and gives the mouse back. Nothing is repainted here, and callers that still need the mode must
// read it first.
void CvMPRDialog::EndDrag(int n)
{
    if (CvMPRWindows* w = Window(n))
        w->m_nDragMode = mpr::kDragNone;
    m_nDragMode = mpr::kDragNone;
    m_nCaptureWindow = -1;
    ReleaseCapture();
}

// --- The windows -----------------------------------------------------------------------------------------------

int CvMPRWindows::PlaneWindowOf(int which) const
{
    return mpr::IndicatorPlane(m_nIndex, which);
}

void CvMPRWindows::ShowWindowLevelText()
{
    CvMPRDialog* s = m_pScreen;
    if (m_nIndex < 3) {
        // The indicator belonging to this window's pair may sit in another window, and it may not
        // have been made yet, hence the two tests.
        const mpr::IndicatorRef ref = mpr::PairIndicatorOf(m_nIndex);
        if (CvMPRWindows* w = s->Window(ref.window))
            if (CSliceControl* c = w->m_apIndicators[std::size_t(ref.which)].get())
                c->m_nJaw = 2;
    }
    if (s->m_Host.showWindowLevel) {
        const WindowLevelPair pair = s->PanePair(m_nIndex);
        s->m_Host.showWindowLevel(pair.sWindow, pair.sLevel);
    }
}

// The order of the tests is the priority of the drags: rotation, cut path, HU rectangle, distance,
// then the explore handle, the crossing, the indicators and last window/level, pan and zoom. The
// mouse is captured before the choice, so a branch that starts nothing must reach EndDrag or the
// window would go on receiving the events.
void CvMPRWindows::OnLButtonDown(QPoint p)
{
    CvMPRDialog* s = m_pScreen;
    const int n = m_nIndex;
    const double z = Pane().m_dZoom > 0.0 ? Pane().m_dZoom : 1.0;
    m_ptButtonDown = p;
    std::array<mpr::IndicatorPoints, 2> points{};
    const mpr::HoverInputs in = s->HoverInputsAt();
    points = in.windows[std::size_t(n)].indicators;
    // The result's `which` is 0 for no hit and otherwise 1 or 2 for the two indicators. Its `part`
    // tells the line (1) and the menu (3) apart; other parts change the thickness.
    const mpr::IndicatorHit hit = mpr::HitTestIndicators(points, p, s->m_nCursor, s->m_bOverSlabEdge != 0);
    const int c = s->m_nCursor;
    s->m_nCaptureWindow = n;
    s->SetCapture();
    auto start = [&](int mode, bool screenToo = true) {
        m_nDragMode = mode;
        if (screenToo)
            s->m_nDragMode = mode;
    };

    if (c == mpr::kCursorRotate && n < 3) {
        // The rotation turns the picture copied now; without a zoomed picture no rotation starts.
        const pl::DisplayBitmap& zoomed = Pane().m_pDisplayMatrixZoom;
        if (!Pane().m_bZoomValid || zoomed.Empty()) {
            s->EndDrag(n);
            return;
        }
        try {
            // Each preview turns this copy and not the preview before it, so the losses of
            // resampling do not add up during the drag.
            m_RotationPreview = zoomed.bits;
        } catch (const std::bad_alloc&) {
            s->ReportOutOfMemory();
            s->EndDrag(n);
            return;
        }
        s->SetScreenCursor(mpr::kCursorRotateDrag);
        m_nRotationAxis = mpr::RotationAxisOf(n);
        // For a rotation this is the point the picture turns about; the indicator drags keep their
        // press point in the same field.
        m_ptDragOrigin = mpr::RotationOrigin(n, z, Pane().m_nWidth, s->m_nAxialPos, s->m_nSagittalPos,
                                             s->m_nCoronalPos);
        if (CVolumeRotation* r = s->m_Data.volume.rotation) {
            double rad[3];
            // The angles at the press, from which PreviewRotation works out how far the held
            // picture must turn.
            r->GetEulerAngles(&s->m_adRotationAngles[0], &s->m_adRotationAngles[1], &s->m_adRotationAngles[2],
                              &rad[0], &rad[1], &rad[2]);
        }
        // Only the window's mode is set; the screen's stays as it was, and the window's handlers
        // test for the rotation by their own mode.
        start(mpr::kDragRotation, false);
        m_ptRotationFirst = m_ptRotationLast = p;
        m_pPane->update();
        return;
    }
    if ((s->m_Modes.irregular || s->m_Modes.line) && n < 3) {
        const bool line = s->m_Modes.line;
        mpr::MPRCutPath& path = line ? s->m_LinePath : s->m_IrregularPath;
        // A press on the path's end moves the whole path from a backup; a press elsewhere discards
        // it and begins a new one in this window.
        if (c == mpr::kCursorCutEnd) {
            (line ? s->m_LinePathBackup : s->m_IrregularPathBackup) = path;
            start(line ? mpr::kDragMoveLine : mpr::kDragMovePolyline);
            m_ptDragStart = p;
            return;
        }
        (line ? s->m_nLineWindow : s->m_nIrregularWindow) = n;
        path.count = 0;
        // Repaints with the path already emptied, so the old one is gone before the first new
        // point is stored.
        s->SyncSlicePositions(false);
        const mpr::PathPoint v =
            mpr::ClientToVoxel(Geometry(), p, s->m_nAxialPos, s->m_nSagittalPos, s->m_nCoronalPos);
        // A negative x means the point gave no voxel; nothing is stored, and the following moves
        // can still add points.
        if (v.x >= 0)
            mpr::AppendPathPoint(path, v, line ? mpr::kMaxLinePoints : mpr::kMaxPathPoints);
        // The reverse of the rotation: only the screen's mode carries the drawing, which is why
        // the move and the release look at it before the window's own mode.
        m_nDragMode = mpr::kDragNone;
        s->m_nDragMode = line ? mpr::kDragDrawLine : mpr::kDragDrawPolyline;
        return;
    }
    mpr::SlotMeasurements& m = s->m_aMeasurements[std::size_t(n)];
    if (s->m_Modes.hu) {
        if (s->m_nDragMode == mpr::kDragMoveHu) {
            // The rectangle following the mouse is placed.
            s->SetScreenCursor(mpr::kCursorArrow);
            s->EndDrag(n);
            s->UpdatePanePicture(n);
            m_pPane->update();
            return;
        }
        start(mpr::kDragNewHu);
        s->SetScreenCursor(mpr::kCursorArrow);
        const QPoint at = mpr::ClientToImage(Geometry(), p);
        // The corner is kept in image and not in client coordinates, so it stays on the same spot
        // of the picture when the window is panned or zoomed.
        ms::AddHuBox(m, at.x(), at.y());
        s->RecomposeWindow(n);
        return;
    }
    // Clears both modes first, so that the test at the end of the method can tell whether a branch
    // below started a drag.
    start(mpr::kDragNone);
    if (s->m_Modes.distance) {
        start(mpr::kDragNewDistance);
        s->SetScreenCursor(mpr::kCursorArrow);
        const QPoint at = mpr::ClientToImage(Geometry(), p);
        ms::AddDistance(m, at.x(), at.y());
        s->RecomposeWindow(n);
        return;
    }
    if (c == mpr::kCursorExploreTurn && n == mpr::kAxialWindow) {
        start(mpr::kDragExploreHandle);
        m_dExploreStartAngle = s->m_Explore.angleZ;
    } else if (hit.which == 0 && c == mpr::kCursorCrossing && n < 3) {
        // Relies on the three crossing modes being numbered in window order: axial, sagittal,
        // coronal.
        start(mpr::kDragCrossingAxial + n);
        s->SetScreenCursor(mpr::kCursorSizeNesw);
        m_ptDragStart = p;
        // The two planes whose lines cross here. Their windows' zoomed pictures go stale because
        // both planes will move; this window's own plane stays where it is.
        m_anStartPos = {*PlanePosition(s, PlaneWindowOf(0)), *PlanePosition(s, PlaneWindowOf(1))};
        for (int k = 0; k < 3; ++k)
            if (k != n)
                s->Window(k)->Pane().m_bZoomValid = 0;
    } else if (hit.which != 0 && n < 3) {
        const int which = hit.which - 1;
        CSliceControl* ind = m_apIndicators[std::size_t(which)].get();
        const int plane = PlaneWindowOf(which);
        if (hit.part == 3) {
            // Only the indicator whose menu opens is marked: its command never reaches the view of an indicator
            // whose menu was dismissed before.
            for (int k = 0; k < 3; ++k)
                for (const auto& other : s->Window(k)->m_apIndicators)
                    if (other)
                        other->m_bMenuOpen = 0;
            // The menu opens where the press was: the control's owner is the screen, p is the window's.
            const QPoint at = p + m_pPane->ClientRectInScreen().topLeft();
            ind->m_ptClick = CPoint(at.x(), at.y());
            ind->m_bMenuOpen = 1;
            ind->m_nOwnerIndex = n;
            // The drag ends before the menu opens, so the mouse is not still captured while the
            // menu is up.
            s->EndDrag(n);
            ind->OnContextMenu();
            return;
        }
        m_ptDragOrigin = p;
        s->Window(plane)->Pane().m_bZoomValid = 0;
        ind->m_bHighlight = 1;
        if (hit.part == 1) {
            start(which == 0 ? mpr::kDragFirstLine : mpr::kDragSecondLine);
            // The moves reckon from the position at the press and not from the last move, so
            // fractions of a slice lost in one move do not add up.
            m_nStartPos = *PlanePosition(s, plane);
        } else {
            start(which == 0 ? mpr::kDragFirstSlab : mpr::kDragSecondSlab);
            m_nStartSlab = s->Window(plane)->m_nSlab;
            // Marks the indicator as changing its thickness only; the release takes this mark and
            // the highlight off again.
            ind->m_bThicknessOnly = 1;
        }
    } else if (c == mpr::kCursorWindowLevel || c == mpr::kCursorPan || c == mpr::kCursorZoom) {
        m_ptDragStart = p;
        if (c == mpr::kCursorWindowLevel) {
            start(mpr::kDragWindowLevel);
            s->SetScreenCursor(mpr::kCursorWindowLevelDrag);
            m_StartPair = s->PanePair(n);
        } else if (c == mpr::kCursorPan) {
            start(mpr::kDragPan);
            s->SetScreenCursor(mpr::kCursorPanDrag);
            m_ptStartPan = Pane().m_ptPan;
        } else {
            start(mpr::kDragZoom);
            s->SetScreenCursor(mpr::kCursorZoomDrag);
            // Stale from the press on, so the release zooms and filters even if the mouse has not
            // moved.
            Pane().m_bZoomValid = 0;
            m_dStartZoom = Pane().m_dZoom;
        }
    }
    s->RecomposeWindow(n);
    // Nothing was started, for instance by a press with the plain arrow, so the capture taken
    // above is given back.
    if (m_nDragMode == mpr::kDragNone)
        s->EndDrag(n);
}

void CvMPRWindows::PreviewRotation()
{
    CvMPRDialog* s = m_pScreen;
    CVolumeRotation* r = s->m_Data.volume.rotation;
    pl::DisplayBitmap& zoomed = Pane().m_pDisplayMatrixZoom;
    // The held copy fits only a zoomed picture of the same size; if that was rebuilt with another
    // size meanwhile, the preview is left out.
    if (!r || zoomed.bits.size() != m_RotationPreview.size())
        return;
    std::array<double, 3> now{};
    double rad[3];
    r->GetEulerAngles(&now[0], &now[1], &now[2], &rad[0], &rad[1], &rad[2]);
    const double phi = mpr::RotationPreviewDegrees(m_nIndex, s->m_adRotationAngles, now) * kPi / 180.0;
    // Reads the held copy and writes into the zoomed picture itself. The true slabs are computed
    // only at the release.
    pl::RotateHeldPicture(m_RotationPreview.data(), zoomed.bits.data(), zoomed.width, zoomed.height,
                          zoomed.bytesPerPixel, phi, m_ptDragOrigin.x(), m_ptDragOrigin.y());
    s->UpdatePanePicture(m_nIndex);
    // Painted at once and not queued with update(), so the picture keeps up with the mouse.
    m_pPane->repaint();
}

// Runs for hovering as well as for drags: without a drag mode only the window/level text is
// brought up to date. The rotation is tested first, then the path drags by the screen's mode, then
// the rest by the window's.
void CvMPRWindows::OnMouseMove(QPoint p)
{
    CvMPRDialog* s = m_pScreen;
    const int n = m_nIndex;
    const double z = Pane().m_dZoom > 0.0 ? Pane().m_dZoom : 1.0;
    const mpr::MPRVolume& v = s->m_Data.volume;
    ShowWindowLevelText();
    auto repaint = [s](int k) { s->RecomposeWindow(k); };
    if (m_nDragMode == mpr::kDragRotation) {
        // Only the angle gained since the last move is applied, because RotateAboutAxis adds to
        // the volume's rotation. The wrap keeps the step small where the angle jumps by a full
        // turn.
        const double delta = pl::WrapAngleDifference(pl::AngleBetweenVectors(m_ptRotationFirst, p),
                                                     pl::AngleBetweenVectors(m_ptRotationFirst, m_ptRotationLast));
        m_ptRotationLast = p;
        if (CVolumeRotation* r = v.rotation)
            if (r->RotateAboutAxis(m_nRotationAxis, 8.0 * delta))
                PreviewRotation();
        return;
    }
    const int screenMode = s->m_nDragMode;
    if (screenMode == mpr::kDragMovePolyline || screenMode == mpr::kDragMoveLine) {
        const bool line = screenMode == mpr::kDragMoveLine;
        // Start minus present, in picture pixels and cut towards zero: at zoom 2 a move from x 100
        // to 107 gives -3.5 and so -3. It is the whole offset since the press, applied to the
        // backup.
        const QPoint offset(static_cast<int>((m_ptDragStart.x() - p.x()) / z),
                            static_cast<int>((m_ptDragStart.y() - p.y()) / z));
        mpr::MoveCutPath(n, line ? s->m_LinePath : s->m_IrregularPath,
                         line ? s->m_LinePathBackup : s->m_IrregularPathBackup, offset);
    } else if (screenMode == mpr::kDragDrawPolyline || screenMode == mpr::kDragDrawLine) {
        const mpr::PathPoint at = mpr::ClientToVoxel(Geometry(), p, s->m_nAxialPos, s->m_nSagittalPos, s->m_nCoronalPos);
        if (at.x >= 0) {
            if (screenMode == mpr::kDragDrawLine) {
                // A line has just two points, so each move replaces the second one, whereas the
                // irregular path grows by a point per move.
                s->m_LinePath.count = 2;
                s->m_LinePath.points[1] = at;
            } else {
                // The path record holds no more than its 8,192 points: further moves add nothing.
                mpr::AppendPathPoint(s->m_IrregularPath, at);
            }
        }
    }
    // Tests a range of mode numbers, so renumbering the drag modes changes which drags compute the
    // cut again at each move.
    if (screenMode >= mpr::kDragDrawPolyline && screenMode <= mpr::kDragDrawLine) {
        repaint(n);
        s->m_nCutWindow = n;
        s->Window(mpr::kExploreWindow)->CalcAndShowMPRCut();
        return;
    }
    switch (m_nDragMode) {
    case mpr::kDragFirstLine:
    case mpr::kDragSecondLine: {
        const int which = m_nDragMode == mpr::kDragFirstLine ? 0 : 1;
        const int plane = PlaneWindowOf(which);
        // The first indicator's line follows the horizontal movement, the second one's the
        // vertical.
        const int delta = which == 0 ? p.x() - m_ptDragOrigin.x() : p.y() - m_ptDragOrigin.y();
        // Window 1 shows the coronal plane mirrored.
        const bool reversed = n == mpr::kSagittalWindow && plane == mpr::kCoronalWindow;
        int* position = PlanePosition(s, plane);
        const int next = mpr::LineDragPosition(m_nStartPos, delta, z, reversed, PlaneExtent(v, plane));
        // Movements smaller than a slice end here, without any repainting or computing.
        if (next == *position)
            return;
        *position = next;
        s->SyncSlicePositions(false);
        // With voxels of 0.25 mm a slab of 20 is exactly 5.0 mm and is still computed live; one of
        // 21 is 5.25 mm and waits for the release.
        if (m_apIndicators[std::size_t(which)]->m_dThickness <= kLiveSlabMm) {
            s->RecomputeImage(plane);
            ++s->m_nLiveRecomputes;
        }
        return;
    }
    case mpr::kDragFirstSlab:
    case mpr::kDragSecondSlab: {
        const int which = m_nDragMode == mpr::kDragFirstSlab ? 0 : 1;
        const int plane = PlaneWindowOf(which);
        const int delta = which == 0 ? p.x() - m_ptDragOrigin.x() : p.y() - m_ptDragOrigin.y();
        const int slab = mpr::SlabDragThickness(m_nStartSlab, delta, s->m_nSlabEdgeSign, s->m_bOverSlabEdge != 0, z,
                                                s->Window(plane)->m_nMaxSlab);
        s->Window(plane)->m_nSlab = slab;
        // The same plane is also drawn by an indicator in another window; both must carry the same
        // thickness or the two bands would disagree.
        const mpr::IndicatorRef twin = mpr::IndicatorTwin(n, which);
        for (CSliceControl* c : {m_apIndicators[std::size_t(which)].get(),
                                 s->Window(twin.window)->m_apIndicators[std::size_t(twin.which)].get()}) {
            c->m_nThicknessPixels = slab;
            c->m_nSpacingPixels = slab;
            // The slab counts voxels while the indicator also keeps millimetres: 8 voxels of 0.5
            // mm make 4.0 mm. The slab's picture is not computed before the release.
            c->m_dThickness = slab * v.voxelSize;
        }
        repaint(twin.window);
        repaint(n);
        return;
    }
    case mpr::kDragCrossingAxial:
    case mpr::kDragCrossingSagittal:
    case mpr::kDragCrossingCoronal: {
        const std::array<int, 2> next = mpr::CrossingDragPositions(n, m_anStartPos, p - m_ptDragStart, z,
                                                                   {v.columns, v.rows, v.sliceCount});
        *PlanePosition(s, PlaneWindowOf(0)) = next[0];
        *PlanePosition(s, PlaneWindowOf(1)) = next[1];
        // Only the lines move during a crossing drag; both slabs are computed at the release.
        s->SyncSlicePositions(false);
        return;
    }
    case mpr::kDragWindowLevel:
        s->SetPanePair(n, pl::WindowLevelDrag(m_StartPair, m_ptDragStart, p, m_dWindowLevelFactor,
                                              s->WindowLevelLimits()));
        Pane().m_bWindowLevelDirty = 1;
        ApplyWindowLevel();
        repaint(n);
        return;
    case mpr::kDragPan:
        Pane().m_ptPan = pl::PanDrag(m_ptStartPan, m_ptDragStart, p);
        repaint(n);
        return;
    case mpr::kDragZoom:
        // Only the vertical movement counts, measured from the press and its zoom.
        Pane().m_dZoom = pl::ZoomDrag(m_ptDragStart.y(), p.y(), m_dStartZoom, v.voxelSize);
        Pane().m_bZoomValid = 0;
        repaint(n);
        return;
    case mpr::kDragNewHu:
    case mpr::kDragNewDistance: {
        mpr::SlotMeasurements& m = s->m_aMeasurements[std::size_t(n)];
        const QPoint at = mpr::ClientToImage(Geometry(), p);
        // The record being drawn is the one at index UsableCount, the same slot that the release
        // and the moving rectangle below use.
        if (m_nDragMode == mpr::kDragNewHu)
            ms::SetEnd(m.hu[std::size_t(ms::UsableCount(m.hu, m.huCount))], at.x(), at.y());
        else
            ms::SetEnd(m.distance[std::size_t(ms::UsableCount(m.distance, m.distanceCount))], at.x(), at.y());
        repaint(n);
        return;
    }
    case mpr::kDragMoveHu: {
        mpr::SlotMeasurements& m = s->m_aMeasurements[std::size_t(n)];
        const int dx = static_cast<int>((p.x() - m_ptDragStart.x()) / z);
        const int dy = static_cast<int>((p.y() - m_ptDragStart.y()) / z);
        mpr::MeasurementRecord& r = m.hu[std::size_t(ms::UsableCount(m.hu, m.huCount))];
        // Both corners get the same shift from their saved places, so the size is kept: at zoom 2
        // a move of 9 pixels to the right gives 4, and a box from x 10 to 30 then runs from 14 to
        // 34.
        ms::SetStart(r, m_rcSavedHU[0] + dx, m_rcSavedHU[1] + dy);
        ms::SetEnd(r, m_rcSavedHU[2] + dx, m_rcSavedHU[3] + dy);
        s->SetScreenCursor(mpr::kCursorSizeAll);
        repaint(n);
        return;
    }
    case mpr::kDragExploreHandle: {
        if (n != mpr::kAxialWindow)
            return;
        const double a = mpr::ExploreHandleAngle(m_ptExploreCentre, p);
        s->m_Explore.angleZ = a;
        // The plane takes the difference to the last angle, which is then moved along: angles of
        // 30, 34 and 37 turn it by 4 and then by 3.
        mpr::UpdateExplorePlane(s->m_Explore, a - m_dExploreStartAngle, 0.0, 0.0, s->m_nSagittalPos,
                                s->m_nCoronalPos, s->m_nAxialPos, v.voxelSize, v.sliceCount);
        m_dExploreStartAngle = a;
        s->RefreshExploreViews();
        return;
    }
    default: return;
    }
}

void CvMPRWindows::OnLButtonUp(QPoint p)
{
    CvMPRDialog* s = m_pScreen;
    const int n = m_nIndex;
    // The cut was computed during the moves, so ending a drawn path needs no more than a repaint.
    // Moved paths go on to the common end of the method.
    if (s->m_nDragMode == mpr::kDragDrawPolyline || s->m_nDragMode == mpr::kDragDrawLine) {
        s->EndDrag(n);
        s->RecomposeWindow(n);
        return;
    }
    if (m_nDragMode == mpr::kDragRotation) {
        CScreenWaitCursor wait;
        CVolumeRotation* r = s->m_Data.volume.rotation;
        if (r) {
            double rad[3];
            r->GetEulerAngles(&s->m_adRotationAngles[0], &s->m_adRotationAngles[1], &s->m_adRotationAngles[2],
                              &rad[0], &rad[1], &rad[2]);
            // The crossing of the three planes is handed over as the centre, in x, y, z order,
            // before the slabs are computed again.
            r->SetCentre(s->m_nSagittalPos, s->m_nCoronalPos, s->m_nAxialPos);
        }
        // Must come before the slabs: ShowPicture leaves out the zoom and filter while a drag
        // runs.
        s->EndDrag(n);
        m_RotationPreview.clear();
        // Turning the volume changes the content of all three planes, not just the one the mouse
        // was in.
        for (int k = 0; k < 3; ++k)
            s->Window(k)->Pane().m_bZoomValid = 0;
        s->Window(mpr::kAxialWindow)->RecalcAxial();
        s->Window(mpr::kSagittalWindow)->GetSagital(s->m_nSagittalPos);
        s->Window(mpr::kCoronalWindow)->GetCoronal(s->m_nCoronalPos);
        if (s->m_Modes.explore)
            s->RefreshExploreViews();
        if (s->m_Modes.irregular || s->m_Modes.line) {
            s->m_nCutWindow = n;
            s->Window(mpr::kExploreWindow)->CalcAndShowMPRCut();
        }
        s->m_bRotationChanged = 1;
        return;
    }
    mpr::SlotMeasurements& m = s->m_aMeasurements[std::size_t(n)];
    if (m_nDragMode == mpr::kDragNewHu) {
        // The rectangle now follows the mouse with the button up, until the next press places it.
        const ms::Measurement box = ms::Decode(m.hu[std::size_t(ms::UsableCount(m.hu, m.huCount))]);
        m_rcSavedHU = {box.x1, box.y1, box.x2, box.y2};
        // Both modes are set, since the moves look at the window's and the placing press at the
        // screen's. The capture is kept on purpose, so the rectangle follows without a button
        // held.
        m_nDragMode = s->m_nDragMode = mpr::kDragMoveHu;
        m_ptDragStart = p;
        s->SetScreenCursor(mpr::kCursorSizeAll);
        return;
    }
    if (m_nDragMode == mpr::kDragNewDistance)
        m_ptDragStart = p;
    const int mode = m_nDragMode;
    // Takes the marks off the dragged indicator and computes its plane's slab, for a thick slab or
    // a changed thickness the first time since the press.
    auto recompute = [&](int which) {
        CSliceControl* c = m_apIndicators[std::size_t(which)].get();
        c->m_bHighlight = 0;
        c->m_bThicknessOnly = 0;
        s->RecomputeImage(PlaneWindowOf(which));
    };
    switch (mode) {
    case mpr::kDragFirstLine:
    case mpr::kDragFirstSlab: recompute(0); break;
    case mpr::kDragSecondLine:
    case mpr::kDragSecondSlab: recompute(1); break;
    case mpr::kDragCrossingAxial:
    case mpr::kDragCrossingSagittal:
    case mpr::kDragCrossingCoronal:
        // The window's own plane did not move, so only the other two are computed.
        for (int k = 0; k < 3; ++k)
            if (k != n)
                s->RecomputeImage(k);
        break;
    default: break;
    }
    s->EndDrag(n);
    // Every window whose zoomed picture went stale is zoomed and filtered now.
    for (int k = 0; k < mpr::kWindowCount; ++k) {
        CvMPRWindows* w = s->Window(k);
        // The wheel's unfiltered axial slab is picked up here as well. An explore window without a
        // picture has nothing to zoom and is passed over.
        if (!w || w->Pane().m_bZoomValid || (k == mpr::kExploreWindow && w->Pane().m_pDisplayMatrix.Empty()))
            continue;
        w->ZoomAndFilter();
        s->Refresh(k);
    }
    // The loop may have skipped this window, yet its overlays changed with the end of the drag, so
    // it is composed once more.
    s->RecomposeWindow(n);
}
