/*
 * Gives tests a report container that writes its drawing, deletion and destruction into a log
 * supplied by the test. AddTest takes the next id of the kind from the page, hands the new
 * container over to the page and returns a plain pointer for inspection. The log is borrowed, and
 * paste copies share it, so it must outlive them all.
 */
#pragma once
// A plain container for the page's tests: records what the page asks of it.

#include "report/model/ReportContainers.h"

#include <memory>
#include <string>
#include <vector>

namespace vx::report::test {

class TestContainer : public IReportContainer {
public:
    TestContainer(ContainerKind kind, int id, ReportRect rect, std::vector<std::string>* log = nullptr,
                  int imageKind = -1)
        : IReportContainer(kind, id, rect), m_log(log), m_nImageKind(imageKind)
    {
    }
    ~TestContainer() override
    {
        if (m_log)
            m_log->push_back("free " + Name());
    }

    std::string Name() const { return std::to_string(static_cast<int>(Kind())) + ":" + std::to_string(Id()); }
    void ApplyRect(const ReportRect& rect) override
    {
        ++m_nApplied;
        IReportContainer::ApplyRect(rect);
    }
    bool Draw(QPainter&, double scale) override
    {
        if (m_log)
            m_log->push_back("draw " + Name() + " x" + std::to_string(scale));
        return !m_bFailDraw;
    }
    void OnDelete() override
    {
        if (m_log)
            m_log->push_back("delete " + Name());
    }
    int ImageKind() const override { return m_nImageKind; }
    void SetMarker(int position) override { m_nMarker = position; }
    std::unique_ptr<IReportContainer> MakePasteCopy(int newId, ReportPoint at) const override
    {
        // Only the corner moves, the size stays: a 100 x 50 container pasted at (5, 7) gets the
        // rectangle (5, 7, 105, 57).
        ReportRect r{at.x, at.y, at.x + (m_rect.right - m_rect.left), at.y + (m_rect.bottom - m_rect.top)};
        auto copy = std::make_unique<TestContainer>(Kind(), newId, r, m_log, m_nImageKind);
        // A copy of a copy keeps the name of the first container, not that of the one in between.
        copy->m_sOrigin = m_sOrigin.empty() ? Name() : m_sOrigin;
        return copy;
    }

    std::vector<std::string>* m_log;
    int m_nImageKind;
    int m_nApplied = 0;
    int m_nMarker = kNoImageMarker;
    bool m_bFailDraw = false;
    std::string m_sOrigin;   // the container a paste copied
};

inline TestContainer* AddTest(ReportPageContainers& page, ContainerKind kind, ReportRect rect,
                              std::vector<std::string>* log = nullptr, int imageKind = -1)
{
    auto c = std::make_unique<TestContainer>(kind, page.GetNextContainerId(kind), rect, log, imageKind);
    return static_cast<TestContainer*>(page.Add(std::move(c)));
}

}  // namespace vx::report::test
