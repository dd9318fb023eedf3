// A scripted user: answers modal interactions from a queue and records what was shown. An interaction with no
// queued answer goes to the handler when one was given; else it fails the running test (it never blocks) and gets the
// default answer (Cancel).
#pragma once

#include "platform/UiService.h"

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace vx::test {

// The answer that presses `code` (a button, a menu command), every other field left as it starts.
inline vx::ui::Answer Code(int code)
{
    vx::ui::Answer a;
    a.code = code;
    return a;
}

class ScriptedUi : public vx::ui::Responder {
public:
    // Test code that answers an interaction itself, for example by working the dialog it is shown
    // (interaction.window); it may ask further questions of its own.
    using Handler = std::function<vx::ui::Answer(const vx::ui::Interaction&)>;

    ScriptedUi();   // installs itself
    explicit ScriptedUi(Handler handler);   // installs itself; interactions without a queued answer go to `handler`
    ~ScriptedUi() override;  // uninstalls itself

    // Queue answers, used in order.
    void Answer(int code);
    void AnswerPath(const QString& path, int code = IDOK);
    void AnswerWith(const vx::ui::Answer& answer);
    // When set, interactions without a queued answer (and without a handler) get `code` instead of failing the test.
    void SetDefault(int code);

    std::vector<vx::ui::Interaction> Shown() const;
    std::size_t Count() const;
    vx::ui::Interaction Last() const;
    void Clear();

    vx::ui::Answer Respond(const vx::ui::Interaction& interaction) override;

private:
    mutable std::mutex m_mutex;
    std::deque<vx::ui::Answer> m_queue;
    std::vector<vx::ui::Interaction> m_shown;
    bool m_hasDefault = false;
    int m_default = IDCANCEL;
    Handler m_handler;
    vx::ui::Responder* m_previous = nullptr;
};

} // namespace vx::test
