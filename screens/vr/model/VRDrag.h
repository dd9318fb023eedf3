// The turn of a 3D view under a drag: a full window height turns x by a whole turn, a full width turns y (or z with
// Ctrl held) by a whole turn.
#pragma once

#include <QPoint>

struct VRAngles {
    int x = 0, y = 0, z = 0;
};

// The view angles of a drag from `origin` to `at` over a window of `width` x `height` pixels that began at `start`:
// x - trunc(dy x 360 / height), and y + `ySign` x trunc(dx x 360 / width), or with `ctrl` z - that instead.
inline VRAngles DragAngles(VRAngles start, QPoint origin, QPoint at, int width, int height, bool ctrl, int ySign = 1)
{
    if (width <= 0 || height <= 0)
        return start;
    const int a = static_cast<int>((at.y() - origin.y()) * 360.0 / height);
    const int b = static_cast<int>((at.x() - origin.x()) * 360.0 / width);
    if (ctrl)
        return {start.x - a, start.y, start.z - b};
    return {start.x - a, start.y + ySign * b, start.z};
}
