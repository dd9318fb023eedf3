// What the report output tests share: a printer that records the job and draws into a small picture, with set
// offsets and failures on demand, and pages whose drawing is recorded.
#pragma once

#include "report/model/ReportOutput.h"

#include <QImage>
#include <QPainter>

#include <memory>
#include <string>
#include <vector>

namespace vx::report::test {

// Pages are drawn in memory: Begin opens the first page, NewPage stores the finished one and opens
// the next, and End stores the last. One painter and one picture serve every page in turn, so a
// page's drawing must be done before the next call. The log keeps the order of calls, and the
// public fields set up failures and offsets beforehand.
class FakePrinter : public IReportPrinter {
public:
    explicit FakePrinter(QString name = QStringLiteral("Fake Laser"), int dpi = 30)
        : m_name(std::move(name)), m_dpi(dpi)
    {
    }

    QString Name() const override { return m_name; }
    int Resolution() const override { return m_dpi; }
    int PhysicalOffsetX() const override { return m_offsetX; }
    int PhysicalOffsetY() const override { return m_offsetY; }
    void SetCopies(int copies, bool collate) override
    {
        m_copies = copies;
        m_collate = collate;
    }
    bool Begin(const QString& documentName, const ReportPaper& paper) override
    {
        m_log.push_back("begin " + documentName.toStdString());
        // Runs before the failure check and before a page exists, so Painter() is still null on a
        // first job.
        if (m_onBegin)
            m_onBegin();
        if (m_failBegin)
            return false;
        return StartPage(paper);
    }
    bool NewPage(const ReportPaper& paper) override
    {
        m_painter.end();
        m_pages.push_back(m_picture);
        // The finished page is already stored, so with m_failPage 2 the first NewPage finds one
        // page, 1 + 1 matches, and it fails without logging "page".
        if (m_failPage > 0 && static_cast<int>(m_pages.size()) + 1 == m_failPage)
            return false;
        return StartPage(paper);
    }
    bool End() override
    {
        m_painter.end();
        m_pages.push_back(m_picture);
        m_log.push_back("end");
        return true;
    }
    void Abort() override
    {
        // After a failed NewPage the painter has already ended. The page in progress is not added
        // to m_pages.
        if (m_painter.isActive())
            m_painter.end();
        m_log.push_back("abort");
    }
    QPainter* Painter() override { return m_painter.isActive() ? &m_painter : nullptr; }

    // A two-page job named Report gives "begin Report, page, page, end".
    std::string Log() const
    {
        std::string all;
        for (const std::string& s : m_log)
            all += (all.empty() ? "" : ", ") + s;
        return all;
    }

    QString m_name;
    int m_dpi;
    int m_offsetX = 0;
    int m_offsetY = 0;
    bool m_failBegin = false;
    int m_failPage = 0;   // the 1-based page whose start fails (0: none)
    int m_copies = 1;
    bool m_collate = true;
    std::function<void()> m_onBegin;
    std::vector<std::string> m_log;
    std::vector<QImage> m_pages;   // what each finished page shows

private:
    bool StartPage(const ReportPaper& paper)
    {
        m_log.push_back("page");
        // Fractions are cut off: a width of 8.5 at 30 dpi gives 255 pixels.
        m_picture = QImage(static_cast<int>(paper.width * m_dpi), static_cast<int>(paper.height * m_dpi),
                           QImage::Format_RGB32);
        // A new QImage holds uninitialised pixels.
        m_picture.fill(Qt::white);
        return m_painter.begin(&m_picture);
    }

    QImage m_picture;
    // Declared after the picture so that it is destroyed first, while its paint device still
    // exists.
    QPainter m_painter;
};

}  // namespace vx::report::test
