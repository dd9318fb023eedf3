// The one service for every modal interaction: message boxes, folder and file pickers, colour picker, print dialog
// and the modal run of dialogs. In the program it shows Qt dialogs on the GUI thread; tests install a responder that
// answers from a queue and records what was shown, so modal UI never blocks a test.
#pragma once

#include "platform/WinTypes.h"

#include <QString>
#include <QStringList>

class QWidget;

// Message box flags and results, with the platform's values.
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
constexpr UINT MB_YESNOCANCEL = 0x00000003;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_RETRYCANCEL = 0x00000005;
constexpr UINT MB_CANCELTRYCONTINUE = 0x00000006;
constexpr UINT MB_TYPEMASK = 0x0000000F;
constexpr UINT MB_ICONHAND = 0x00000010;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONSTOP = MB_ICONHAND;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONASTERISK = 0x00000040;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr UINT MB_ICONMASK = 0x000000F0;
constexpr UINT MB_DEFBUTTON1 = 0x00000000;
constexpr UINT MB_DEFBUTTON2 = 0x00000100;
constexpr UINT MB_DEFBUTTON3 = 0x00000200;
constexpr UINT MB_DEFMASK = 0x00000F00;
constexpr UINT MB_APPLMODAL = 0x00000000;
constexpr UINT MB_SYSTEMMODAL = 0x00001000;
constexpr UINT MB_TASKMODAL = 0x00002000;
constexpr UINT MB_SETFOREGROUND = 0x00010000;
constexpr UINT MB_TOPMOST = 0x00040000;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int IDTRYAGAIN = 10;
constexpr int IDCONTINUE = 11;

namespace vx::ui {

// What was asked of the user.
struct Interaction {
    enum class Kind { MessageBox, PickFolder, OpenFile, SaveFile, PickColor, Print, Modal };
    Kind kind = Kind::MessageBox;
    QString caption;   // message box caption, picker title, dialog caption
    QString text;      // message box text; picker: initial folder or file; modal: the dialog's class or template id
    UINT flags = 0;    // message box flags; file picker: 1 for "allow several"
    QString filter;    // file picker filter
};

// The user's answer.
struct Answer {
    int code = IDCANCEL;        // message box or dialog result; pickers: IDOK when something was chosen
    QString path;               // chosen folder or file
    QStringList paths;          // several files
    COLORREF color = 0;         // chosen colour
    QString printer;            // chosen printer
};

// Answers modal interactions instead of the user (tests). Called on the thread that asked.
class Responder {
public:
    virtual ~Responder() = default;
    virtual Answer Respond(const Interaction& interaction) = 0;
};

// Installs a responder (nullptr goes back to real dialogs). The caller keeps ownership.
void SetResponder(Responder* responder);
Responder* GetResponder();

// Shows a message box with the platform's flags; returns IDOK, IDYES...; callable from any thread.
int ShowMessageBox(QWidget* owner, const QString& text, const QString& caption, UINT flags);

// Folder picker opened at `initialFolder` (empty: no selection). Returns true and sets `chosen` when the user chose.
bool PickFolder(QWidget* owner, const QString& title, const QString& initialFolder, QString& chosen);

// Runs any interaction through the responder when one is installed, else through `realDialog` on the GUI thread.
// Used by the pickers and by modal dialogs so that all of them are scriptable in tests.
Answer Run(const Interaction& interaction, Answer (*realDialog)(QWidget* owner, const Interaction&), QWidget* owner);

} // namespace vx::ui

// The framework's message box with the application's title as caption.
int AfxMessageBox(const QString& text, UINT type = MB_OK);
