// The links to the maker's sibling programs: CKiroCommunications (template 5444) for the 3D program and
// CVexaAcquireCommunications (template 5464) for the acquisition program. Nothing in the program creates either;
// the live hand-off to the 3D program belongs to the main window.
//
// The acquisition link finds the program through the machine-wide key "Software\Corvane\VexaAcquire" (value
// "AppPath"), starts it with an argument list (never through a shell), and sends it the link record of the
// application object as WM_COPYDATA. Window messages reach only windows of this process here, so the program's
// window is looked for among this process's windows.
#pragma once

#include "platform/ui/Dialog.h"

#include <QString>

struct COPYDATASTRUCT {
    std::uintptr_t dwData = 0;   // the message type
    DWORD cbData = 0;            // bytes at lpData
    const void* lpData = nullptr;
};

// The 32-bit number that stands for a window in the link record (0 for none), and the window of a number (null when
// it no longer exists or the number is unknown).
DWORD GetWindowNumber(const HWND& window);
HWND FindWindowByNumber(DWORD number);

class CKiroCommunications : public CDialog {
public:
    explicit CKiroCommunications(QWidget* parent = nullptr);

protected:
    BOOL OnInitDialog() override;   // hides itself and ends as Cancel at once
};

// The window found by the last title search.
extern HWND g_hAcquisitionWnd;

class CVexaAcquireCommunications : public CDialog {
public:
    static constexpr int kMaxPath = 260;
    static constexpr DWORD kFindTimeoutMs = 2000;

    explicit CVexaAcquireCommunications(QWidget* parent = nullptr);
    // Says goodbye (type 3) to a connected program.
    ~CVexaAcquireCommunications() override;

    // Finds the program's folder in the registry and checks that its executable can be opened.
    bool LocateProgram();
    // Looks for the program's window (title beginning with "VexaAcquire TEST") for at most 2000 ms; a window counts
    // only when its process runs the located executable.
    bool FindProgramWindow();
    // Starts the located executable in its folder.
    bool StartProgram();
    // Locates, finds or starts the program, and stores its window in the link record.
    bool Connect();
    // Sends the link record's message `type` to the program's window: the whole record for types 5 and 6, no data
    // otherwise. Returns the window's answer.
    LRESULT SendRecord(int type);

    HWND m_hTargetWnd;
    bool m_bConnected = false;
    HANDLE m_hProcess = nullptr;
    QString m_szExePath;
    QString m_szProgramFolder;
};
