// "--screenshot=FILE": once the main window has been painted for the first time (and a study named on the command
// line has been loaded, or has failed to load), a picture of the screen is saved to
// FILE (PNG), the program says where on its standard output, and the main window is closed through its normal exit,
// so the program ends as after a user's close. For runs without a display (run.sh under a virtual X server). With
// "--screen=NAME" the picture waits for the first paint of that screen's window instead of the main window's (at
// most 90 s after the main window's first paint, then the picture is taken as it is). Such a run is unattended: message
// boxes take their default button and dialogs over the main window are cancelled at once, each said on stderr.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class CStartupScreenshot : public QObject {
public:
    // `screen`: the registered name of the screen whose first paint the picture waits for; empty: the main window.
    explicit CStartupScreenshot(const QString& path, const QString& screen = QString());
    ~CStartupScreenshot() override;

    // FILE of the first "--screenshot=FILE" among the arguments; empty when there is none.
    static QString PathFromArguments(const QStringList& arguments);

    // TRUE once the picture was saved.
    bool IsSaved() const { return m_bSaved; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Capture();

    QString m_szPath;
    QString m_szScreen;
    bool m_bFallbackArmed = false;
    bool m_bScheduled = false;
    bool m_bSaved = false;
    int m_nWaitedMs = 0;
    bool m_bStudyWaited = false;
    // "--report": the picture waits for the first paint of the report designer's page.
    bool m_bReport = false;
};
