// The window layer's part of the UI service: the real Qt dialogs for message boxes, pickers and the print dialog,
// registered with the service at start-up.
#include "platform/ui/QtDialogs.h"

#include "platform/UiService.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

#include <vector>

namespace vx::ui {
namespace {

// Icon, button set and default button each sit in the flags as a small number, not as separate
// bits, so each group is masked out and compared as a whole.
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
    // The role decides where Qt places a button, as the order differs between platforms. The order
    // in this list still matters for the default-button number.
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
    // made[k] is the button for buttons[k]; the lookup after exec relies on this shared order.
    std::vector<QPushButton*> made;
    for (const B& b : buttons)
        made.push_back(box.addButton(QString::fromLatin1(b.text), b.role));
    // The default-button number starts at bit 8: 0x100 gives 1, the second button. A number past
    // the last button is ignored and Qt chooses the default.
    size_t def = (in.flags & MB_DEFMASK) >> 8;
    if (def < made.size())
        box.setDefaultButton(made[def]);
    // Done before exec because changing window flags hides a window that is already shown.
    if (in.flags & (MB_TOPMOST | MB_SYSTEMMODAL))
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.exec();
    Answer a;
    // This stands when none of the made buttons was clicked: a box with OK alone still reports
    // IDOK, and one with a choice reports IDCANCEL even if it has no Cancel button.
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
    // Steps through pairs of description and patterns. The example above splits into six parts,
    // and the last pair, two empty strings from the closing bars, is skipped. An empty filter is a
    // single part, so the loop doesn't run and the result is empty.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString desc = parts[i].trimmed();
        const QString patterns = parts[i + 1].simplified().replace(u';', u' ').simplified();
        if (desc.isEmpty() && patterns.isEmpty())
            continue;
        // Qt reads the patterns from the parentheses, so a list already in the description is cut
        // to avoid giving it twice. Only the last group goes: "Photos (raw) (*.raw)" becomes
        // "Photos (raw)".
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
        // Qt asks before overwriting by default, so a missing flag has to turn that question off.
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
        // With several files chosen, path holds the first one and paths holds them all.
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
    // An invalid colour is how Qt reports a cancelled dialog; the answer then goes back without
    // IDOK or a colour set here.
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
    // "1-12" limits the choice to pages 1 to 12 and offers a page range. Text that doesn't split
    // into two parts, or a last page of 0, sets neither.
    if (range.size() == 2 && range[1].toInt() > 0) {
        dialog.setMinMax(range[0].toInt(), range[1].toInt());
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    }
    if (dialog.exec() != QDialog::Accepted)
        return a;
    // The dialog writes the user's choices into printer, which ends with this function, so only
    // the values copied here reach the caller. Both page numbers are 0 when the whole document is
    // to be printed.
    a.code = IDOK;
    a.printer = printer.printerName();
    a.copies = printer.copyCount();
    a.fromPage = printer.fromPage();
    a.toPage = printer.toPage();
    return a;
}

Answer ShowRealDialog(QWidget* owner, const Interaction& in)
{
    switch (in.kind) {
    case Interaction::Kind::MessageBox: return RealMessageBox(owner, in);
    case Interaction::Kind::PickFolder: return RealFolderPicker(owner, in);
    case Interaction::Kind::OpenFile:
    case Interaction::Kind::SaveFile: return RealFilePicker(owner, in);
    case Interaction::Kind::PickColor: return RealColorPicker(owner, in);
    case Interaction::Kind::Print: return RealPrintDialog(owner, in);
    // A kind without a dialog here gets a default-constructed answer rather than an error.
    default: return Answer{};
    }
}

} // namespace

void InstallQtDialogs() { SetRealDialogs(&ShowRealDialog); }

} // namespace vx::ui
