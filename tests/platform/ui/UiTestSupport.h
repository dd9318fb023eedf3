// Helpers of the window-layer tests: pumping the GUI thread's events and registering test templates.
#pragma once

#include "resources/Resources.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

namespace vx::test {

// Runs the GUI thread's events until `done` holds or `timeoutMs` passes; returns `done()`.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return done();
}

// Runs the GUI thread's events for `ms` milliseconds.
inline void PumpFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A dialog template or menu registered for one test.
class ScopedTemplate {
public:
    explicit ScopedTemplate(const vx::res::DialogTemplate& t) : m_id(t.id) { vx::res::RegisterDialogTemplate(&t); }
    ~ScopedTemplate() { vx::res::UnregisterDialogTemplate(m_id); }

private:
    UINT m_id;
};

class ScopedMenu {
public:
    explicit ScopedMenu(const vx::res::MenuTemplate& m) : m_id(m.id) { vx::res::RegisterMenuTemplate(&m); }
    ~ScopedMenu() { vx::res::UnregisterMenuTemplate(m_id); }

private:
    UINT m_id;
};

} // namespace vx::test
