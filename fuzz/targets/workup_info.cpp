// "WUInfo.bin": a saved work-up's name file, decoded, its date text parsed, and renamed over its own bytes as the
// program renames a work-up.
#include "database/store/WorkupInfoFile.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = vx::fuzz::Bytes(data, size);
    vx::workup::WorkupInfo info;
    if (vx::workup::DecodeWorkupInfo(bytes, info)) {
        vx::workup::ParseWorkupDate(info.dateText);
        // A renamed file must decode again, to the name as it was fitted.
        const QDateTime when(QDate(2024, 2, 29), QTime(23, 59));
        const QByteArray rewritten =
            vx::workup::EncodeWorkupInfo(bytes, info.name, vx::workup::FormatWorkupDate(when));
        vx::workup::WorkupInfo again;
        if (!vx::workup::DecodeWorkupInfo(rewritten, again) || again.name != vx::workup::FitWorkupName(info.name))
            std::abort();
    }
    return 0;
}
