// "Workup.lock" in a study folder on the shared root: the name of the workstation that has the study open, read when
// the lock is taken and when a delete probes it. The name is one line of at most a few hundred bytes, whatever the
// file holds.
#include "database/store/WorkupLock.h"
#include "fuzz/FuzzSupport.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vx::fuzz::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString study = vx::fuzz::ImageRoot() + QStringLiteral("/P/D/S");
    vx::fuzz::WriteInput(study, QLatin1String(vx::workup::kWorkupLockFileName), data, size);
    // Nobody holds the lock of what the file holds: the probe of a delete says so, whatever the content.
    QString probed;
    if (vx::workup::WorkupLock::IsHeldByOther(study, &probed))
        std::abort();
    vx::workup::WorkupLock lock;
    QString holder;
    const vx::workup::WorkupLock::Result result = lock.Acquire(study, QStringLiteral("FUZZHOST"), &holder);
    if (result == vx::workup::WorkupLock::Result::HeldByOther || holder.contains(u'\n') || holder.size() > 256)
        std::abort();
    lock.Release();
    return 0;
}
