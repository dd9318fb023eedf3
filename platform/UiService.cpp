/*
 * Sends every question to the user through Run, which picks who answers: an installed responder,
 * the unattended default, or a real dialog on the GUI thread, in that order. The public functions
 * pack their arguments into an Interaction, call Run and unpack the Answer, writing to the
 * caller's output only when it was confirmed. The responder, dialog function and unattended flag
 * are process-wide atomics, so they can be set and read from different threads.
 */
#include "platform/UiService.h"

#include "platform/GuiThread.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iterator>

namespace vx::ui {
namespace {

// Not owned: only the pointer is stored, so the responder must stay alive while it is installed
// and while a call to it runs.
std::atomic<Responder*> g_responder{nullptr};
std::atomic<RealDialog> g_realDialogs{nullptr};
std::atomic<bool> g_unattended{false};

const char* AnswerName(int code)
{
    switch (code) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
    case IDTRYAGAIN: return "Try Again";
    case IDCONTINUE: return "Continue";
    // Covers the 0 that an unattended menu gets.
    default: return "nothing";
    }
}

const char* KindName(Interaction::Kind kind)
{
    switch (kind) {
    case Interaction::Kind::MessageBox: return "message box";
    case Interaction::Kind::PickFolder: return "folder picker";
    case Interaction::Kind::OpenFile: return "file picker";
    case Interaction::Kind::SaveFile: return "file picker";
    case Interaction::Kind::PickColor: return "colour picker";
    case Interaction::Kind::Print: return "print dialog";
    case Interaction::Kind::Modal: return "dialog";
    case Interaction::Kind::PopupMenu: return "menu";
    }
    return "dialog";
}

} // namespace

void SetUnattended(bool unattended) { g_unattended.store(unattended); }
bool IsUnattended() { return g_unattended.load(); }

int DefaultMessageBoxButton(UINT flags)
{
    // The row is the box type and the column the default button's position. Rows with fewer than
    // three buttons repeat the last one, so each column holds a button of that box. The row order
    // must follow the numeric values of the MB_ types.
    static constexpr int kButtons[][3] = {
        {IDOK, IDOK, IDOK},              // MB_OK
        {IDOK, IDCANCEL, IDCANCEL},      // MB_OKCANCEL
        {IDABORT, IDRETRY, IDIGNORE},    // MB_ABORTRETRYIGNORE
        {IDYES, IDNO, IDCANCEL},         // MB_YESNOCANCEL
        {IDYES, IDNO, IDNO},             // MB_YESNO
        {IDRETRY, IDCANCEL, IDCANCEL},   // MB_RETRYCANCEL
        {IDCANCEL, IDTRYAGAIN, IDCONTINUE}, // MB_CANCELTRYCONTINUE
    };
    const UINT type = flags & MB_TYPEMASK;
    if (type >= std::size(kButtons))
        return IDOK;
    // MB_YESNO with MB_DEFBUTTON2 has type 4 and (0x100 >> 8) = 1, which gives IDNO. A fourth
    // default button would give 3 and is limited to 2, the last column.
    const UINT button = std::min<UINT>((flags & MB_DEFMASK) >> 8, 2);
    return kButtons[type][button];
}

Answer AnswerUnattended(const Interaction& interaction)
{
    Answer answer;
    // A message box takes its default button, a menu takes 0 for no choice, and the other kinds
    // are cancelled, so no file, colour or printer is chosen unasked.
    answer.code = interaction.kind == Interaction::Kind::MessageBox    ? DefaultMessageBoxButton(interaction.flags)
                  : interaction.kind == Interaction::Kind::PopupMenu ? 0
                                                                       : IDCANCEL;
    QString what = interaction.caption;
    if (interaction.kind == Interaction::Kind::MessageBox && !interaction.text.isEmpty())
        what += (what.isEmpty() ? QString() : QStringLiteral(": ")) + interaction.text;
    // Keeps the report on one line; simplified() below also folds runs of spaces and trims the
    // ends.
    what.replace(u'\n', u' ');
    std::fprintf(stderr, "Lumora: unattended run: %s \"%s\" answered with %s at once\n", KindName(interaction.kind),
                 what.simplified().toLocal8Bit().constData(), AnswerName(answer.code));
    std::fflush(stderr);
    return answer;
}

void SetResponder(Responder* responder) { g_responder.store(responder); }
Responder* GetResponder() { return g_responder.load(); }
void SetRealDialogs(RealDialog show) { g_realDialogs.store(show); }

Answer Run(const Interaction& interaction, Answer (*realDialog)(QWidget*, const Interaction&), QWidget* owner)
{
    // The responder comes before the unattended test, so it also answers in an unattended run. It
    // is called on the calling thread, without a switch to the GUI thread.
    if (Responder* r = g_responder.load())
        return r->Respond(interaction);
    if (g_unattended.load())
        return AnswerUnattended(interaction);
    // Without an application object or a dialog function nothing can be shown, and the caller gets
    // a default-constructed Answer.
    if (!QCoreApplication::instance() || !realDialog)
        return Answer{};
    // The lambda captures this by reference, which relies on the call below not returning while
    // the dialog still runs. If the call is dropped, the default values are returned.
    Answer answer;
    // Waits without limit: the call runs before this returns (or is dropped when the application ends).
    CallOnGuiThread([&] { answer = realDialog(owner, interaction); });
    return answer;
}

int ShowMessageBox(QWidget* owner, const QString& text, const QString& caption, UINT flags)
{
    Interaction in;
    in.kind = Interaction::Kind::MessageBox;
    in.caption = caption;
    in.text = text;
    in.flags = flags;
    return Run(in, g_realDialogs.load(), owner).code;
}

bool PickFolder(QWidget* owner, const QString& title, const QString& initialFolder, QString& chosen)
{
    Interaction in;
    in.kind = Interaction::Kind::PickFolder;
    in.caption = title;
    // The text field carries the starting folder here, as it carries the starting path for the
    // file pickers.
    in.text = initialFolder;
    Answer a = Run(in, g_realDialogs.load(), owner);
    // A confirmed answer with an empty path counts as not chosen, so callers never receive an
    // empty folder.
    if (a.code != IDOK || a.path.isEmpty())
        return false;
    chosen = a.path;
    return true;
}

namespace {
Interaction FileInteraction(Interaction::Kind kind, const QString& title, const QString& initialPath,
                            const QString& filter, UINT flags)
{
    Interaction in;
    in.kind = kind;
    in.caption = title;
    in.text = initialPath;
    in.filter = filter;
    in.flags = flags;
    return in;
}
} // namespace

bool PickOpenFiles(QWidget* owner, const QString& title, const QString& initialPath, const QString& filter, UINT flags,
                   QStringList& chosen)
{
    const Interaction in = FileInteraction(Interaction::Kind::OpenFile, title, initialPath, filter, flags);
    Answer a = Run(in, g_realDialogs.load(), owner);
    // A responder or dialog may fill either field: a single path is used as a list of one when the
    // list is empty.
    QStringList paths = a.paths.isEmpty() && !a.path.isEmpty() ? QStringList{a.path} : a.paths;
    if (a.code != IDOK || paths.isEmpty())
        return false;
    // Without the multi-select flag only the first path is kept, whatever the answer held.
    if (!(flags & OFN_ALLOWMULTISELECT))
        paths = paths.mid(0, 1);
    chosen = paths;
    return true;
}

bool PickSaveFile(QWidget* owner, const QString& title, const QString& initialPath, const QString& filter, UINT flags,
                  QString& chosen)
{
    const Interaction in = FileInteraction(Interaction::Kind::SaveFile, title, initialPath, filter, flags);
    Answer a = Run(in, g_realDialogs.load(), owner);
    // The reverse of the open picker: the single path wins, and the first of the list is used only
    // when it is empty.
    const QString path = a.path.isEmpty() && !a.paths.isEmpty() ? a.paths.front() : a.path;
    if (a.code != IDOK || path.isEmpty())
        return false;
    chosen = path;
    return true;
}

bool PickColor(QWidget* owner, COLORREF initial, COLORREF& chosen)
{
    Interaction in;
    in.kind = Interaction::Kind::PickColor;
    // The colour field carries the starting colour in and the chosen one out, so a cancelled
    // answer must not be copied to the caller.
    in.color = initial;
    Answer a = Run(in, g_realDialogs.load(), owner);
    if (a.code != IDOK)
        return false;
    chosen = a.color;
    return true;
}

Answer PickPrinter(QWidget* owner, const QString& title, int minPage, int maxPage)
{
    Interaction in;
    in.kind = Interaction::Kind::Print;
    in.caption = title;
    // The page range travels as text, for example "1-12". With no upper page the text stays empty.
    if (maxPage > 0)
        in.text = QStringLiteral("%1-%2").arg(minPage).arg(maxPage);
    Answer a = Run(in, g_realDialogs.load(), owner);
    // Any code other than IDOK becomes IDCANCEL, so callers have two codes to handle. The other
    // fields are passed on as they came.
    if (a.code != IDOK)
        a.code = IDCANCEL;
    return a;
}

} // namespace vx::ui

int AfxMessageBox(const QString& text, UINT type)
{
    // May be called before the application object exists; the caption is then empty.
    QString caption = QCoreApplication::instance() ? QCoreApplication::applicationName() : QString();
    return vx::ui::ShowMessageBox(nullptr, text, caption, type);
}
