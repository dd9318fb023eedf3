// Shared pieces of the dialog tests of the application folder: a scripted user that works a dialog through test code
// and answers message boxes in order, and the application profile of a test.
#pragma once

#include "app/VexaLumoraApp.h"
#include "core/DicomCharsetSettings.h"
#include "platform/UiService.h"
#include "platform/WinApp.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <functional>
#include <string>
#include <vector>

namespace vx::test {

// Modal dialogs go to `onDialog` (given the interaction, it returns the button to press); message boxes and pickers
// are recorded and answered from `answers` in order (IDOK when none is left).
class DialogScript {
public:
    explicit DialogScript(std::function<int(const vx::ui::Interaction&)> onDialog) : m_onDialog(std::move(onDialog)) {}

    std::vector<vx::ui::Answer> answers;
    std::vector<vx::ui::Interaction> messages;   // everything but modal dialogs, in order
    int dialogRounds = 0;

private:
    vx::ui::Answer Respond(const vx::ui::Interaction& in)
    {
        vx::ui::Answer a;
        if (in.kind == vx::ui::Interaction::Kind::Modal) {
            ++dialogRounds;
            a.code = m_onDialog(in);
            return a;
        }
        messages.push_back(in);
        if (!answers.empty()) {
            a = answers.front();
            answers.erase(answers.begin());
        } else {
            a.code = IDOK;
        }
        return a;
    }

    std::function<int(const vx::ui::Interaction&)> m_onDialog;
    ScriptedUi m_ui{[this](const vx::ui::Interaction& in) { return Respond(in); }};   // installed last, removed first
};

// The application's profile under "Software\Corvane\<executable>" and fresh application values for each test.
struct AppProfile {
    AppProfile()
    {
        theApp.SetRegistryKey(QStringLiteral("Corvane"));
        Reset();
        theApp.m_szImageRoot = SandboxImageRoot();
        ResetDicomCharsetSettingsCache();
    }
    ~AppProfile() { Reset(); }
    static void Reset()
    {
        theApp.m_szImageRoot.clear();
        theApp.m_bRotatedVolumeNewStudy = FALSE;
        theApp.m_bTempImageRoot = FALSE;
        theApp.m_AcquisitionLinkRecord.Clear();
    }
};

// The texts of labels, buttons, check boxes and group titles below `root` that do not fit their controls (a label may
// wrap when it is allowed to; a line's last pixel of spacing may stand outside).
inline std::vector<std::string> TextsThatDoNotFit(QWidget* root)
{
    std::vector<std::string> misfits;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 10000),
                                                               label->wordWrap() ? Qt::TextWordWrap : 0, label->text());
        if (needed.width() > label->width() || needed.height() > label->height() + 1)
            misfits.push_back(label->text().toStdString());
    }
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (button->text().isEmpty())
            continue;
        QString shown = button->text();
        shown.remove(u'&');
        const int needed = qobject_cast<QPushButton*>(button)
                               ? button->fontMetrics().horizontalAdvance(shown) + 8   // a little margin each side
                               : button->sizeHint().width();
        if (needed > button->width())
            misfits.push_back(button->text().toStdString());
    }
    for (QGroupBox* group : root->findChildren<QGroupBox*>())
        if (group->fontMetrics().horizontalAdvance(group->title()) + 16 > group->width())
            misfits.push_back(group->title().toStdString());
    return misfits;
}

} // namespace vx::test
