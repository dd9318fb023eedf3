/*
 * Answers modal questions in the user's place. Constructing an object makes it the current
 * responder and destroying it puts the previous one back, so objects nest and must go in the
 * reverse order of their making. Respond records the interaction, then takes the first source that
 * has an answer: the queue, the handler, the default, and failing those a test failure with
 * Cancel. One mutex guards the record, the queue and the default.
 */
#include "tests/support/ScriptedUi.h"

#include <gtest/gtest.h>

namespace vx::test {

ScriptedUi::ScriptedUi() : ScriptedUi(Handler()) {}

ScriptedUi::ScriptedUi(Handler handler) : m_handler(std::move(handler))
{
    m_previous = vx::ui::GetResponder();
    vx::ui::SetResponder(this);
}

ScriptedUi::~ScriptedUi() { vx::ui::SetResponder(m_previous); }

void ScriptedUi::Answer(int code)
{
    vx::ui::Answer a;
    a.code = code;
    AnswerWith(a);
}

void ScriptedUi::AnswerPath(const QString& path, int code)
{
    vx::ui::Answer a;
    a.code = code;
    a.path = path;
    // Both fields are filled, so code that reads a single path and code that reads a list find the
    // same file.
    a.paths = QStringList{path};
    AnswerWith(a);
}

void ScriptedUi::AnswerWith(const vx::ui::Answer& answer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.push_back(answer);
}

void ScriptedUi::SetDefault(int code)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hasDefault = true;
    m_default = code;
}

std::vector<vx::ui::Interaction> ScriptedUi::Shown() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_shown;
}

std::size_t ScriptedUi::Count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_shown.size();
}

vx::ui::Interaction ScriptedUi::Last() const
{
    // With nothing shown yet, the result is a default-made interaction; Count tells the two cases
    // apart.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_shown.empty() ? vx::ui::Interaction{} : m_shown.back();
}

// The default answer and the handler stay in force.
void ScriptedUi::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_shown.clear();
    m_queue.clear();
}

vx::ui::Answer ScriptedUi::Respond(const vx::ui::Interaction& interaction)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_shown.push_back(interaction);
        if (!m_queue.empty()) {
            vx::ui::Answer a = m_queue.front();
            m_queue.pop_front();
            return a;
        }
    }
    // Outside the lock: the handler may ask questions that come back here.
    if (m_handler)
        return m_handler(interaction);
    vx::ui::Answer a;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_hasDefault) {
        a.code = m_default;
        return a;
    }
    ADD_FAILURE() << "unexpected modal interaction: caption \"" << interaction.caption.toStdString() << "\", text \""
                  << interaction.text.toStdString() << "\"";
    a.code = IDCANCEL;
    return a;
}

} // namespace vx::test
