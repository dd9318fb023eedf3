// The rich text of a report's text containers, as templates and snapshots hold it: any bytes are read into a
// document; what was read writes, reads and writes again to the same bytes and the same text.
#include "fuzz/FuzzSupport.h"
#include "report/model/ReportRtf.h"

#include <QGuiApplication>
#include <QTextDocument>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vx::fuzz::Start<QGuiApplication>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vx::report;
    const QByteArray in = vx::fuzz::Bytes(data, size);
    QTextDocument doc;
    const bool read = ReadReportRtf(in, doc);
    if (read != in.startsWith("{\\rtf") || (!read && !doc.isEmpty()))
        __builtin_trap();
    const QByteArray written = WriteReportRtf(doc);
    QTextDocument again;
    if (!ReadReportRtf(written, again) || again.toPlainText() != doc.toPlainText())
        __builtin_trap();
    if (WriteReportRtf(again) != written)
        __builtin_trap();
    return 0;
}
