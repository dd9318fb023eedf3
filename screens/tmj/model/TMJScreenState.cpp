/*
 * Lays out the screen's windows and turns the screen's state into its status file and back.
 * Writing and reading walk the windows in the same order, and WriteControl and Reader::Control go
 * through the same fields, so a change to one needs the same change to the other. Reading works on
 * a staged copy: Reader fills it record by record, mending or checking values as they come, and
 * stops where the file ends. The caller's status is replaced only when the file reader accepts the
 * file.
 */
#include "screens/tmj/model/TMJScreenState.h"

#include "core/BinaryFields.h"
#include "screens/pipeline/model/ScreenPipeline.h"

#include <algorithm>
#include <cmath>

namespace vx::tmj {

namespace pl = vx::pipeline;

// Window 3 runs from window 1's right edge to width - q, so it takes the pixels the divisions
// drop. At 1216 x 800, w6 is 202, h4 200 and q 253: windows 1 and 2 are 253 wide and window 3
// covers x 455..962.
std::array<QRect, kTMJWindowCount> LayoutWindows(int width, int height)
{
    // Right and bottom are exclusive here, so neighbours given the same edge value do not overlap.
    const auto rect = [](int left, int top, int right, int bottom) {
        return QRect(left, top, right - left, bottom - top);
    };
    const int w6 = width / 6, h4 = height / 4, q = (width - w6) / 4;
    std::array<QRect, kTMJWindowCount> r{};
    r[0] = rect(0, 0, w6, h4);
    r[1] = rect(w6, 0, w6 + q, h4);
    r[3] = rect(w6 + q, 0, width - q, h4);
    r[2] = rect(width - q, 0, width, h4);
    r[22] = rect(0, h4, w6, height);
    // The two 3 x 3 grids stand 10 pixels apart, and what the divisions drop stays empty at the
    // right and bottom. At width 1216, cw is 1004 / 2 / 3 = 167, so the last column ends at 202 +
    // 10 + 6 x 167 = 1214.
    const int cw = ((width - w6 - 10) / 2) / 3, ch = (height - h4) / 3;
    for (int k = 0; k < 18; ++k) {
        // Window 17 has k = 13: grid 1, cell 4, hence column 4 of 0..5 and row 1, shifted by the
        // gap.
        const int grid = k / 9, cell = k % 9;
        const int c = grid * 3 + cell % 3, row = cell / 3, g = grid * 10;
        r[std::size_t(4 + k)] = rect(w6 + g + c * cw, h4 + row * ch, w6 + g + (c + 1) * cw, h4 + (row + 1) * ch);
    }
    return r;
}

namespace {

constexpr int kViewSlotCount = 48;
constexpr double kMaxControlMm = 10000.0;

// Eight int32 and three doubles make the 56 bytes of kSliceControlBlockSize; their order is the
// file format.
void WriteControl(BinaryWriter& w, const SliceControlBlock& c)
{
    w.WriteInt32(c.mode.nMode);
    w.WriteInt32(c.mode.nJaw);
    w.WriteInt32(c.mode.nSlot);
    w.WriteInt32(c.position);
    w.WriteDouble(c.thicknessMm);
    w.WriteInt32(c.thickness);
    w.WriteDouble(c.spacingMm);
    w.WriteInt32(c.spacing);
    w.WriteDouble(c.scale);
    w.WriteInt32(c.offsetX);
    w.WriteInt32(c.offsetY);
}

// The test is written for the range inside, so a NaN fails it and gives the default too.
double MendedViewZoom(double z)
{
    return z >= kMinViewZoom && z <= kMaxViewZoom ? z : kDefaultViewZoom;
}

// Fills the staged status from one file. A false return means that the file ended, not that a
// value was bad: a value failing a check is left out, reading goes on, and Accepted() tells of it
// at the end.
struct Reader {
    pl::StatusFileReader& in;
    const TMJStatusLimits& limits;

    // One field: read whole, checked, then applied.
    template <typename T, typename Apply>
    bool Field(T& value, Apply apply)
    {
        if (!Read(value))
            return false;
        apply(value);
        return true;
    }
    bool Read(std::int32_t& v) { return in.ReadInt32(v); }
    bool Read(double& v) { return in.ReadDouble(v); }

    // The || chain stops at the first field that cannot be read, and the fields before it stay
    // applied. On a volume of 400 x 400 columns and rows a section position may go up to 2 x 800 +
    // 4 = 1604.
    bool Control(SliceControlBlock& c, int window)
    {
        std::int32_t v = 0;
        double d = 0.0;
        // The display record indexes the window/level tables; a position lies in the volume (slices for the level
        // control, samples along a line for a section control).
        const int positionLimit = window == kOverviewWindow ? limits.slices : 2 * (limits.columns + limits.rows) + 4;
        if (!Field(v, [&](int x) { if (in.CheckRange(x, 0, 1)) c.mode.nMode = x; })
            || !Field(v, [&](int x) { if (in.CheckRange(x, 0, 2)) c.mode.nJaw = x; })
            || !Field(v, [&](int x) { if (in.CheckRange(x, 0, kViewSlotCount - 1)) c.mode.nSlot = x; })
            || !Field(v, [&](int x) { if (in.CheckRange(x, 0, positionLimit)) c.position = x; })
            || !Field(d, [&](double x) { if (in.Check(x >= 0.0 && x <= kMaxControlMm)) c.thicknessMm = x; })
            || !Field(v, [&](int x) { c.thickness = std::clamp(x, 1, kMaxControlPixels); })
            || !Field(d, [&](double x) { if (in.Check(x >= 0.0 && x <= kMaxControlMm)) c.spacingMm = x; })
            || !Field(v, [&](int x) { c.spacing = std::clamp(x, 1, kMaxControlPixels); })
            || !Field(d, [&](double x) { if (in.Check(std::isfinite(x) && x > 0.0 && x <= pl::kStatusZoomLimit)) c.scale = x; })
            || !Field(v, [&](int x) { c.offsetX = std::clamp(x, -pl::kStatusPanLimit, pl::kStatusPanLimit); })
            || !Field(v, [&](int x) { c.offsetY = std::clamp(x, -pl::kStatusPanLimit, pl::kStatusPanLimit); }))
            return false;
        return true;
    }

    // One window record; FALSE when the file ended within it.
    bool Window(TMJStatus& s, int window)
    {
        TMJWindowStatus& win = s.windows[std::size_t(window)];
        pl::PaneRecordRead read = in.ReadPane();
        // The axial and cross-section zooms are the screen's own, kept to the drags' range.
        if (window >= kAxialWindow) {
            if (read.hasZoom) {
                // Windows 4..22 share one zoom, so the last of their records read decides it.
                double& zoom = window == kAxialWindow ? s.axialZoom : s.crossSectionZoom;
                zoom = MendedViewZoom(read.values.zoom);
            }
            // Makes ApplyPaneRecord leave win.zoom alone, which these windows do not use.
            read.hasZoom = false;
        }
        pl::PaneRecord current{win.pan, win.zoom, win.filterMode, win.pairs[0]};
        pl::ApplyPaneRecord(read, current);
        win.pan = current.pan;
        win.zoom = current.zoom;
        win.filterMode = current.filterMode;
        win.pairs[0] = current.pair;
        // The level is the last field of the pane, so without it the file ended inside this
        // record.
        if (!read.hasLevel)
            return false;
        // ReadPane took only the first pair; the other five pass through the same ApplyPaneRecord,
        // with just the pair filled in.
        for (std::size_t k = 1; k < win.pairs.size(); ++k) {
            pl::PaneRecordRead pair;
            pair.hasWindow = in.ReadInt16(pair.values.pair.sWindow);
            pair.hasLevel = pair.hasWindow && in.ReadInt16(pair.values.pair.sLevel);
            pl::PaneRecord kept;
            kept.pair = win.pairs[k];
            pl::ApplyPaneRecord(pair, kept);
            win.pairs[k] = kept.pair;
            if (!pair.hasLevel)
                return false;
        }
        if (window < kAxialWindow)
            return Control(s.controls[std::size_t(window)], window);
        if (window == kAxialWindow)
            return Lines(s);
        return true;
    }

    bool Lines(TMJStatus& s)
    {
        std::uint8_t right = 0, left = 0;
        if (!in.ReadByte(right))
            return false;
        s.rightTurned = right != 0;
        if (!in.ReadByte(left))
            return false;
        s.leftTurned = left != 0;
        QByteArray bytes;
        if (!in.ReadBytes(bytes, kLinesRecordSize))
            return false;
        CondyleLines lines;
        DecodeCondyleLines(bytes, lines);
        if (CondyleLinesUsable(lines, limits.columns, limits.rows)) {
            s.lines = lines;
            linesTaken = true;
        } else {
            // The flags came with the refused lines, so they must not be left standing beside the
            // lines that are kept.
            s.rightTurned = 0;
            s.leftTurned = 0;
        }
        return true;
    }

    bool linesTaken = false;
};

} // namespace

// The size is 64 for the title, 23 x 44 for the common fields, 3 x 56 for the controls and 2 + 192
// for window 3: 1438 bytes, kTMJStatusSize.
QByteArray WriteTMJStatus(const TMJStatus& status)
{
    BinaryWriter w;
    w.WriteBytes(pl::StatusFileTitle(kTMJStatusTitle));
    for (int i = 0; i < kTMJWindowCount; ++i) {
        const TMJWindowStatus& win = status.windows[std::size_t(i)];
        w.WriteInt32(win.pan.x());
        w.WriteInt32(win.pan.y());
        w.WriteDouble(i < kAxialWindow ? win.zoom : i == kAxialWindow ? status.axialZoom : status.crossSectionZoom);
        w.WriteInt32(win.filterMode);
        for (const WindowLevelPair& pair : win.pairs) {
            w.WriteInt16(pair.sWindow);
            w.WriteInt16(pair.sLevel);
        }
        if (i < kAxialWindow)
            WriteControl(w, status.controls[std::size_t(i)]);
        if (i == kAxialWindow) {
            w.WriteByte(status.rightTurned);
            w.WriteByte(status.leftTurned);
            w.WriteBytes(EncodeCondyleLines(status.lines));
        }
    }
    return w.Take();
}

// A file cut short can be accepted without being complete; a wrong title returns with all three
// results false and `status` untouched.
TMJStatusRead ReadTMJStatus(QByteArrayView file, const TMJStatusLimits& limits, TMJStatus& status)
{
    TMJStatusRead result;
    pl::StatusFileReader in(file, kTMJStatusTitle);
    if (!in.TitleMatches())
        return result;
    TMJStatus staged = status;
    Reader reader{in, limits};
    bool whole = true;
    for (int i = 0; i < kTMJWindowCount && whole; ++i)
        whole = reader.Window(staged, i);
    result.accepted = in.Accepted();
    result.complete = whole;
    if (result.accepted) {
        status = staged;
        result.linesTaken = reader.linesTaken;
    }
    return result;
}

} // namespace vx::tmj
