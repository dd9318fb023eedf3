// Clicks as a display delivers them: pressed and released on the top-level window at a widget's point, so the toolkit
// picks the receiving widget and raises the events of its own that go with them (the context-menu event of a right
// press among them). The widget's window must be shown.
#pragma once

#include <QCoreApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace vx::test {

inline void ClickThroughWindow(QWidget* target, Qt::MouseButton button, QPoint at)
{
    QWindow* window = target->window()->windowHandle();
    if (!window)
        return;
    const QPoint inWindow = window->mapFromGlobal(target->mapToGlobal(at));
    QTest::mousePress(window, button, {}, inWindow);
    QTest::mouseRelease(window, button, {}, inWindow);
    // What the click posted (a menu request passed on to an owner) is delivered before the caller counts.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

} // namespace vx::test
