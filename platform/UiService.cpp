#include "platform/UiService.h"

#include "platform/ui/GuiThread.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

#include <atomic>

namespace vx::ui {
namespace {

std::atomic<Responder*> g_responder{nullptr};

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

// "Images (*.bmp;*.jpg)|*.bmp; *.jpg|All files (*.*)|*.*||" -> "Images (*.bmp *.jpg);;All files (*.*)".
QString QtFilter(const QString& filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString desc = parts[i].trimmed();
        const QString patterns = parts[i + 1].simplified().replace(u';', u' ').simplified();
        if (desc.isEmpty() && patterns.isEmpty())
            continue;
        if (desc.endsWith(u')') && desc.contains(u'('))
            desc = desc.left(desc.lastIndexOf(u'(')).trimmed();
        out << QStringLiteral("%1 (%2)").arg(desc, patterns.isEmpty() ? QStringLiteral("*") : patterns);
    }
    return out.join(QStringLiteral(";;"));
}

Answer RealFilePicker(QWidget* owner, const Interaction& in)
{
    Answer a;
    const QString filter = QtFilter(in.filter);
    if (in.kind == Interaction::Kind::SaveFile) {
        QFileDialog::Options options;
        if (!(in.flags & OFN_OVERWRITEPROMPT))
            options |= QFileDialog::DontConfirmOverwrite;
        const QString path = QFileDialog::getSaveFileName(owner, in.caption, in.text, filter, nullptr, options);
        if (!path.isEmpty()) {
            a.code = IDOK;
            a.path = path;
            a.paths = QStringList{path};
        }
        return a;
    }
    QStringList paths;
    if (in.flags & OFN_ALLOWMULTISELECT)
        paths = QFileDialog::getOpenFileNames(owner, in.caption, in.text, filter);
    else if (QString one = QFileDialog::getOpenFileName(owner, in.caption, in.text, filter); !one.isEmpty())
        paths << one;
    if (!paths.isEmpty()) {
        a.code = IDOK;
        a.path = paths.front();
        a.paths = paths;
    }
    return a;
}

Answer RealColorPicker(QWidget* owner, const Interaction& in)
{
    Answer a;
    const QColor start(GetRValue(in.color), GetGValue(in.color), GetBValue(in.color));
    const QColor c = QColorDialog::getColor(start, owner, in.caption);
    if (c.isValid()) {
        a.code = IDOK;
        a.color = RGB(c.red(), c.green(), c.blue());
    }
    return a;
}

Answer RealPrintDialog(QWidget* owner, const Interaction& in)
{
    Answer a;
    QPrinter printer;
    QPrintDialog dialog(&printer, owner);
    dialog.setWindowTitle(in.caption);
    const QStringList range = in.text.split(u'-');
    if (range.size() == 2 && range[1].toInt() > 0) {
        dialog.setMinMax(range[0].toInt(), range[1].toInt());
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    }
    if (dialog.exec() != QDialog::Accepted)
        return a;
    a.code = IDOK;
    a.printer = printer.printerName();
    a.copies = printer.copyCount();
    a.fromPage = printer.fromPage();
    a.toPage = printer.toPage();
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
    Answer a = Run(in, &RealFilePicker, owner);
    QStringList paths = a.paths.isEmpty() && !a.path.isEmpty() ? QStringList{a.path} : a.paths;
    if (a.code != IDOK || paths.isEmpty())
        return false;
    if (!(flags & OFN_ALLOWMULTISELECT))
        paths = paths.mid(0, 1);
    chosen = paths;
    return true;
}

bool PickSaveFile(QWidget* owner, const QString& title, const QString& initialPath, const QString& filter, UINT flags,
                  QString& chosen)
{
    const Interaction in = FileInteraction(Interaction::Kind::SaveFile, title, initialPath, filter, flags);
    Answer a = Run(in, &RealFilePicker, owner);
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
    in.color = initial;
    Answer a = Run(in, &RealColorPicker, owner);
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
    if (maxPage > 0)
        in.text = QStringLiteral("%1-%2").arg(minPage).arg(maxPage);
    Answer a = Run(in, &RealPrintDialog, owner);
    if (a.code != IDOK)
        a.code = IDCANCEL;
    return a;
}

} // namespace vx::ui

int AfxMessageBox(const QString& text, UINT type)
{
    QString caption = qApp ? QApplication::applicationName() : QString();
    return vx::ui::ShowMessageBox(nullptr, text, caption, type);
}
