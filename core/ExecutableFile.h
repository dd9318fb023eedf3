// The executable names of the maker's viewer editions and calibration program, and whether more than one process
// with one of those names runs on this computer (the viewer must not run twice, nor beside the calibration program).
#pragma once

#include "platform/Process.h"
#include "platform/WinTypes.h"

#include <QString>
#include <QStringList>

class CExecutableFile {
public:
    CExecutableFile();
    virtual ~CExecutableFile();

    // TRUE when more than one running process carries a listed name; the calling process counts itself. Only the
    // processes of this user, in the same login session and with the same profile (user registry) count: another
    // user's viewer, or one started with another profile, is no second instance of this one.
    BOOL IsAnotherInstanceRunning();
    // TRUE when the process runs as the same user in the same login session with the same profile as `self`.
    static BOOL IsSameLoginAndProfile(DWORD processId, const vx::ProcessOwnership& self);
    // TRUE when the process's executable carries a listed name; FALSE when it cannot be read (another user's process).
    BOOL IsListedProcess(DWORD processId);
    // Names match ignoring case, with or without ".exe" ("Lumora" and "LUMORA.EXE" both match "lumora.exe").
    BOOL IsListedName(const QString& executableName) const;

    QStringList m_aExecutableNames;
};
