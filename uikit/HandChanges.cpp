/*
 * Tells whether a watched state has changed since the user's first mouse, wheel, key or context
 * menu input. Watch stores the state function and installs an application-wide event filter; the
 * first such event takes the baseline, and IsChange compares the current state with it. Calling
 * Watch again starts over.
 */
#include "uikit/HandChanges.h"

#include <QCoreApplication>
#include <QEvent>

CHandChanges::~CHandChanges()
{
    StopListening();
}

void CHandChanges::Watch(std::function<QByteArray()> state)
{
    m_fnState = std::move(state);
    m_bWatching = true;
    m_bTaken = false;
    m_baseline.clear();
    if (!m_bListening && QCoreApplication::instance()) {
        QCoreApplication::instance()->installEventFilter(this);
        m_bListening = true;
    }
}

bool CHandChanges::IsChange() const
{
    // Without a Watch call everything counts as a change; after one, nothing does until the first
    // input.
    if (!m_bWatching)
        return true;
    return m_bTaken && m_fnState && m_fnState() != m_baseline;
}

void CHandChanges::StopListening()
{
    if (m_bListening && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    m_bListening = false;
}

bool CHandChanges::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::ContextMenu:
        // Before the touch does anything: the state the screen was shown in.
        if (!m_bTaken) {
            m_bTaken = true;
            if (m_fnState)
                m_baseline = m_fnState();
        }
        // One baseline is enough, so the filter is removed, while the event itself still goes on
        // to its target.
        StopListening();
        break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}
