/*
 * Reads and writes the text and check state of a control by testing which Qt class the widget is
 * and using that class's own accessor. Labels need extra state, since they show the text without
 * its mnemonic marks: the text as set is kept in a widget property and read back from there.
 * Widgets of other kinds fall back to their window title.
 */
#include "platform/ui/ControlText.h"

#include "platform/ui/UiConstants.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace vx::ui {

// "&Save && E&xit" becomes "Save & Exit". A lone '&' at the end is dropped as well.
QString WithoutPrefix(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            if (i + 1 < text.size() && text[i + 1] == u'&') {
                out += u'&';
                ++i;
            }
            continue;
        }
        out += text[i];
    }
    return out;
}

void SetControlText(QWidget* w, const QString& text)
{
    if (!w)
        return;
    if (auto* label = qobject_cast<QLabel*>(w)) {
        // The raw text is stored even when the prefix is not processed, so ControlText returns
        // exactly what was set.
        label->setProperty(kRawTextProperty, text);
        label->setText(label->property(kNoPrefixProperty).toBool() ? text : WithoutPrefix(text));
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
        group->setTitle(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        button->setText(text);
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        edit->setText(text);
    } else if (auto* multi = qobject_cast<QPlainTextEdit*>(w)) {
        QString plain = text;
        // ControlText makes the opposite change, so lines set with CR LF come back with CR LF.
        plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        multi->setPlainText(plain);
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        // A fixed list can show just its own entries: the match ignores case, and a text not found
        // gives -1, which clears the selection.
        if (combo->isEditable())
            combo->setEditText(text);
        else
            combo->setCurrentIndex(combo->findText(text, Qt::MatchFixedString));
    } else {
        w->setWindowTitle(text);
    }
}

QString ControlText(const QWidget* w)
{
    if (!w)
        return QString();
    if (auto* label = qobject_cast<const QLabel*>(w)) {
        // The property is missing on a label whose text was set directly through Qt; the shown
        // text is the answer then.
        const QVariant raw = label->property(kRawTextProperty);
        return raw.isValid() ? raw.toString() : label->text();
    }
    if (auto* group = qobject_cast<const QGroupBox*>(w))
        return group->title();
    if (auto* button = qobject_cast<const QAbstractButton*>(w))
        return button->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(w))
        return edit->text();
    if (auto* multi = qobject_cast<const QPlainTextEdit*>(w)) {
        QString text = multi->toPlainText();
        text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
        return text;
    }
    if (auto* combo = qobject_cast<const QComboBox*>(w))
        return combo->currentText();
    return w->windowTitle();
}

void SetButtonCheck(QWidget* w, UINT check)
{
    // QCheckBox is itself a QAbstractButton, so it must be tested first or the third state would
    // be lost.
    if (auto* box = qobject_cast<QCheckBox*>(w)) {
        if (check == BST_INDETERMINATE)
            box->setTristate(true);
        box->setCheckState(check == BST_INDETERMINATE ? Qt::PartiallyChecked
                                                       : (check ? Qt::Checked : Qt::Unchecked));
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        if (button->isCheckable())
            button->setChecked(check != BST_UNCHECKED);
    }
}

UINT ButtonCheck(const QWidget* w)
{
    if (auto* box = qobject_cast<const QCheckBox*>(w)) {
        switch (box->checkState()) {
        case Qt::Checked: return BST_CHECKED;
        case Qt::PartiallyChecked: return BST_INDETERMINATE;
        default: return BST_UNCHECKED;
        }
    }
    if (auto* button = qobject_cast<const QAbstractButton*>(w))
        return button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
    return BST_UNCHECKED;
}

} // namespace vx::ui
