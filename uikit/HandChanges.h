// Whether a screen of a study that cannot be saved (open to look only) was changed by hand. The screen's state (the
// bytes its status files would hold) is taken when the user first touches the program after the screen opened (a
// mouse press, a wheel turn, a key), and compared with its state when the screen writes its status files on leaving:
// a screen only visited, opened and left again, holds what it held at that first touch, and its files are no change
// of the user's. Without a watch every write counts as a change, as for a study whose work-ups are kept.
#pragma once

#include <QByteArray>
#include <QObject>

#include <functional>

class CHandChanges : public QObject {
public:
    CHandChanges() = default;
    ~CHandChanges() override;
    CHandChanges(const CHandChanges&) = delete;
    CHandChanges& operator=(const CHandChanges&) = delete;

    // Watches from now on; `state` gives the screen's state.
    void Watch(std::function<QByteArray()> state);
    // Whether the screen's status files, written now, are a change of the work-up.
    bool IsChange() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void StopListening();

    std::function<QByteArray()> m_fnState;
    QByteArray m_baseline;
    bool m_bWatching = false;
    bool m_bTaken = false;
    bool m_bListening = false;
};
