// The one service for every modal interaction: message boxes, folder and file pickers, colour picker, print dialog
// and the modal run of dialogs. In the program it shows the window layer's Qt dialogs on the GUI thread (registered
// at start-up through SetRealDialogs); tests install a responder that answers from a queue and records what was
// shown, so modal UI never blocks a test. The service itself needs no widget, so code below the windows asks
// through it.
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

// File picker flags.
constexpr UINT OFN_READONLY = 0x00000001;
constexpr UINT OFN_OVERWRITEPROMPT = 0x00000002;
constexpr UINT OFN_HIDEREADONLY = 0x00000004;
constexpr UINT OFN_ALLOWMULTISELECT = 0x00000200;
constexpr UINT OFN_PATHMUSTEXIST = 0x00000800;
constexpr UINT OFN_FILEMUSTEXIST = 0x00001000;

namespace vx::ui {

// What was asked of the user.
struct Interaction {
    enum class Kind { MessageBox, PickFolder, OpenFile, SaveFile, PickColor, Print, Modal, PopupMenu };
    Kind kind = Kind::MessageBox;
    QString caption;   // message box caption, picker title, dialog caption
    QString text;      // message box text; picker: initial folder or file; print: the page range offered ("1-5");
                       // modal: the dialog's template id; pop-up menu: the screen point "x,y"
    UINT flags = 0;    // message box flags; file picker: OFN_* flags (OFN_ALLOWMULTISELECT for several files)
    QString filter;    // file picker filter as the program writes it ("JPEG image files (*.jpg)|*.jpg|")
    COLORREF color = 0;       // colour picker: the colour to start from
    QWidget* window = nullptr; // modal dialog: the dialog, built and initialised, for a responder to work;
                               // pop-up menu: the menu
    // Pop-up menu: one line per item, "<id> <text>" with " [checked]" / " [grayed]" appended, "-" for a separator,
    // "<text> >" for a sub-menu whose items follow indented by two blanks per level.
    QStringList items;
};

// The user's answer.
struct Answer {
    int code = IDCANCEL;        // message box result; dialog: the button pressed; pickers: IDOK when something was
                                // chosen; pop-up menu: the chosen command (0: none)
    QString path;               // chosen folder or file
    QStringList paths;          // several files
    COLORREF color = 0;         // chosen colour
    QString printer;            // chosen printer
    int copies = 1;             // print dialog: copies
    int fromPage = 0;           // print dialog: page range (0, 0: all pages)
    int toPage = 0;
};


// Answers modal interactions instead of the user (tests). Called on the thread that asked.
class Responder {
public:
    virtual ~Responder() = default;
    virtual Answer Respond(const Interaction& interaction) = 0;
};

// Shows the real dialog for an interaction and returns the user's answer (runs on the GUI thread).
using RealDialog = Answer (*)(QWidget* owner, const Interaction& interaction);

// Registers the real dialogs for message boxes, pickers and the print dialog (the window layer does so at
// start-up). Without them, and without a responder, such an interaction is answered with Cancel.
void SetRealDialogs(RealDialog show);

// Installs a responder (nullptr goes back to real dialogs). The caller keeps ownership.
void SetResponder(Responder* responder);
Responder* GetResponder();

// Shows a message box with the platform's flags; returns IDOK, IDYES...; callable from any thread.
int ShowMessageBox(QWidget* owner, const QString& text, const QString& caption, UINT flags);

// Folder picker opened at `initialFolder` (empty: no selection). Returns true and sets `chosen` when the user chose.
bool PickFolder(QWidget* owner, const QString& title, const QString& initialFolder, QString& chosen);

// File pickers. `initialPath` is a folder or a file (its folder opens and its name is proposed); `filter` is written
// as the program writes it ("tif image files (*.tif)|*.tif|All files (*.*)|*.*||"); `flags` are OFN_* flags.
// Return true and fill `chosen` when the user chose.
bool PickOpenFiles(QWidget* owner, const QString& title, const QString& initialPath, const QString& filter, UINT flags,
                   QStringList& chosen);
bool PickSaveFile(QWidget* owner, const QString& title, const QString& initialPath, const QString& filter, UINT flags,
                  QString& chosen);
// Colour picker starting at `initial`; true and `chosen` set when the user chose.
bool PickColor(QWidget* owner, COLORREF initial, COLORREF& chosen);
// Print dialog: the printer, copies and page range. `minPage`..`maxPage` limit the range (0, 0: no range).
// IDOK with the choice in the answer, else IDCANCEL.
Answer PickPrinter(QWidget* owner, const QString& title, int minPage, int maxPage);

// Unattended runs (a screenshot taken with nobody at the screen): no interaction waits for an answer. A message box
// takes its default button; pickers, menus and the dialogs run inside another modal window are cancelled. Each
// answer is said on standard error. A responder, when installed, still answers first.
void SetUnattended(bool unattended);
bool IsUnattended();
// The answer an unattended run gives to an interaction, said on standard error.
Answer AnswerUnattended(const Interaction& interaction);
// The button of a message box's flags that Enter presses (MB_DEFBUTTON1..3 of the flags' buttons).
int DefaultMessageBoxButton(UINT flags);

// Runs any interaction through the responder when one is installed, else through `realDialog` on the GUI thread
// (waiting for it from other threads). Used by the pickers and menus so that all of them are scriptable in tests;
// dialogs (CDialog::DoModal) consult the responder themselves.
Answer Run(const Interaction& interaction, Answer (*realDialog)(QWidget* owner, const Interaction&), QWidget* owner);

} // namespace vx::ui

// The framework's message box with the application's title as caption.
int AfxMessageBox(const QString& text, UINT type = MB_OK);
