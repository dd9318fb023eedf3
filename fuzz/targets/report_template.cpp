// ".tpl" report templates of every version: the header, the grouped and the headed container blocks, and every record
// kind. A template the reader accepts must be written again, read again and give the same bytes a second time.
#include "fuzz/FuzzSupport.h"
#include "platform/DateTime.h"
#include "platform/UiService.h"
#include "report/model/ReportTemplate.h"

namespace {

// The question a newer template asks is answered Yes, so that its pages are read too.
class AnswerYes : public vx::ui::Responder {
public:
    vx::ui::Answer Respond(const vx::ui::Interaction&) override
    {
        vx::ui::Answer a;
        a.code = IDYES;
        return a;
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vx::fuzz::Start();
    static AnswerYes yes;
    vx::ui::SetResponder(&yes);
    // The writer stamps the date: one fixed day keeps the rewritten bytes comparable.
    vx::Clock::SetNowForTest(QDateTime(QDate(2024, 3, 1), QTime(12, 0)));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vx::report::ReportTemplate report;
    const int code = vx::report::ReadTemplate(vx::fuzz::Bytes(data, size), report);
    if (code < vx::report::kTemplateRead || code > vx::report::kTemplateLoadFailed)
        __builtin_trap();
    if (code != vx::report::kTemplateRead)
        return 0;
    const QByteArray written = vx::report::WriteTemplate(report);
    vx::report::ReportTemplate again;
    if (vx::report::ReadTemplate(written, again) != vx::report::kTemplateRead || again.pages.size() != report.pages.size())
        __builtin_trap();
    if (vx::report::WriteTemplate(again) != written)
        __builtin_trap();
    return 0;
}
