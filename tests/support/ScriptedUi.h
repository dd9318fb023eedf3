// A scripted user: answers modal interactions from a queue and records what was shown. An interaction with no
// queued answer fails the running test (it never blocks) and gets the default answer (Cancel).
#pragma once

#include "platform/UiService.h"

#include <deque>
#include <mutex>
#include <vector>

namespace vx::test {

class ScriptedUi : public vx::ui::Responder {
public:
    ScriptedUi();   // installs itself
    ~ScriptedUi() override;  // uninstalls itself

    // Queue answers, used in order.
    void Answer(int code);
    void AnswerPath(const QString& path, int code = IDOK);
    void AnswerWith(const vx::ui::Answer& answer);
    // When set, interactions without a queued answer get `code` instead of failing the test.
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
    vx::ui::Responder* m_previous = nullptr;
};

} // namespace vx::test
