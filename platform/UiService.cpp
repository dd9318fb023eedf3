#include "platform/UiService.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QThread>

#include <atomic>
#include <future>

namespace vx::ui {
namespace {

std::atomic<Responder*> g_responder{nullptr};

bool OnGuiThread()
{
    return !qApp || QThread::currentThread() == qApp->thread();
}

// Runs `fn` on the GUI thread and waits for its result.
template <class Fn>
auto OnGui(Fn fn) -> decltype(fn())
{
    using R = decltype(fn());
    if (OnGuiThread())
        return fn();
    std::promise<R> promise;
    std::future<R> future = promise.get_future();
    QMetaObject::invokeMethod(qApp, [&] { promise.set_value(fn()); }, Qt::QueuedConnection);
    return future.get();
}

Answer RealMessageBox(QWidget* owner, const Interaction& in)
{
    QMessageBox box(owner);
    box.setWindowTitle(in.caption);
    box.setText(in.text);
    switch (in.flags & MB_ICONMASK) {
    case MB_ICONHAND: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONASTERISK: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    struct B {
        const char* text;
        int id;
        QMessageBox::ButtonRole role;
    };
    std::vector<B> buttons;
    switch (in.flags & MB_TYPEMASK) {
    case MB_OKCANCEL: buttons = {{"OK", IDOK, QMessageBox::AcceptRole}, {"Cancel", IDCANCEL, QMessageBox::RejectRole}}; break;
    case MB_ABORTRETRYIGNORE:
        buttons = {{"&Abort", IDABORT, QMessageBox::RejectRole},
                   {"&Retry", IDRETRY, QMessageBox::AcceptRole},
                   {"&Ignore", IDIGNORE, QMessageBox::ActionRole}};
        break;
    case MB_YESNOCANCEL:
        buttons = {{"&Yes", IDYES, QMessageBox::YesRole},
                   {"&No", IDNO, QMessageBox::NoRole},
                   {"Cancel", IDCANCEL, QMessageBox::RejectRole}};
        break;
    case MB_YESNO: buttons = {{"&Yes", IDYES, QMessageBox::YesRole}, {"&No", IDNO, QMessageBox::NoRole}}; break;
    case MB_RETRYCANCEL: buttons = {{"&Retry", IDRETRY, QMessageBox::AcceptRole}, {"Cancel", IDCANCEL, QMessageBox::RejectRole}}; break;
    case MB_CANCELTRYCONTINUE:
        buttons = {{"Cancel", IDCANCEL, QMessageBox::RejectRole},
                   {"&Try Again", IDTRYAGAIN, QMessageBox::AcceptRole},
                   {"&Continue", IDCONTINUE, QMessageBox::ActionRole}};
        break;
    default: buttons = {{"OK", IDOK, QMessageBox::AcceptRole}}; break;
    }
    std::vector<QPushButton*> made;
    for (const B& b : buttons)
        made.push_back(box.addButton(QString::fromLatin1(b.text), b.role));
    size_t def = (in.flags & MB_DEFMASK) >> 8;
    if (def < made.size())
        box.setDefaultButton(made[def]);
    if (in.flags & (MB_TOPMOST | MB_SYSTEMMODAL))
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.exec();
    Answer a;
    a.code = buttons.size() == 1 ? IDOK : IDCANCEL;
    for (size_t k = 0; k < made.size(); ++k)
        if (box.clickedButton() == made[k])
            a.code = buttons[k].id;
    return a;
}

Answer RealFolderPicker(QWidget* owner, const Interaction& in)
{
    Answer a;
    QString dir = QFileDialog::getExistingDirectory(owner, in.caption, in.text, QFileDialog::ShowDirsOnly);
    if (!dir.isEmpty()) {
        a.code = IDOK;
        a.path = dir;
    }
    return a;
}

} // namespace

void SetResponder(Responder* responder) { g_responder.store(responder); }
Responder* GetResponder() { return g_responder.load(); }

Answer Run(const Interaction& interaction, Answer (*realDialog)(QWidget*, const Interaction&), QWidget* owner)
{
    if (Responder* r = g_responder.load())
        return r->Respond(interaction);
    if (!qApp || !realDialog)
        return Answer{};
    return OnGui([&] { return realDialog(owner, interaction); });
}

int ShowMessageBox(QWidget* owner, const QString& text, const QString& caption, UINT flags)
{
    Interaction in;
    in.kind = Interaction::Kind::MessageBox;
    in.caption = caption;
    in.text = text;
    in.flags = flags;
    return Run(in, &RealMessageBox, owner).code;
}

bool PickFolder(QWidget* owner, const QString& title, const QString& initialFolder, QString& chosen)
{
    Interaction in;
    in.kind = Interaction::Kind::PickFolder;
    in.caption = title;
    in.text = initialFolder;
    Answer a = Run(in, &RealFolderPicker, owner);
    if (a.code != IDOK || a.path.isEmpty())
        return false;
    chosen = a.path;
    return true;
}

} // namespace vx::ui

int AfxMessageBox(const QString& text, UINT type)
{
    QString caption = qApp ? QApplication::applicationName() : QString();
    return vx::ui::ShowMessageBox(nullptr, text, caption, type);
}
