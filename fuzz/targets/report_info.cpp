// "ClinicInfo2.npr" / "PatientInfo2.npr" (and the older names): four UTF-8 fields of 1024 bytes, read from a file of
// any length. Fields written back must read again to the same texts.
#include "fuzz/FuzzSupport.h"
#include "report/model/ReportInfoFiles.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vx::fuzz::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vx::report;
    const QString folder = vx::fuzz::InputFolder();
    vx::fuzz::WriteInput(folder, ReportInfoFileName(ReportInfoKind::Clinic, true), data, size);
    ReportInfoTexts texts;
    if (!ReadReportInfoFile(folder, ReportInfoKind::Clinic, texts) || texts.fields != DecodeReportInfo(vx::fuzz::Bytes(data, size)).fields)
        __builtin_trap();
    if (texts.fieldsHeld < 0 || texts.fieldsHeld > kInfoFields)
        __builtin_trap();
    const QByteArray written = EncodeReportInfo(texts.fields);
    const ReportInfoTexts again = DecodeReportInfo(written);
    if (written.size() != kInfoFileBytes || again.fieldsHeld != kInfoFields || EncodeReportInfo(again.fields) != written)
        __builtin_trap();
    return 0;
}
