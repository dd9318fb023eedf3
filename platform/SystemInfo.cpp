/*
 * Reads memory figures from the text files under /proc, and disk figures from statvfs. A figure
 * that cannot be read becomes 0 and is not reported as an error, except for the disk call, which
 * returns false.
 */
#include "platform/SystemInfo.h"

#include <QFile>

#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <sys/statvfs.h>

namespace vx {
namespace {

// Values of /proc/meminfo in bytes (the file gives kB).
std::uint64_t MemInfo(const char* text, const char* key)
{
    // The key carries its colon, and the first match in the text counts. "MemTotal:   16000 kB"
    // gives 16000 * 1024 = 16384000.
    const char* p = std::strstr(text, key);
    if (!p)
        return 0;
    p += std::strlen(key);
    unsigned long long kb = 0;
    if (std::sscanf(p, " %llu", &kb) != 1)
        return 0;
    return static_cast<std::uint64_t>(kb) * 1024u;
}

std::uint64_t ProcStatus(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    QByteArray all = f.readAll();
    return MemInfo(all.constData(), key);
}

} // namespace

MemoryStatus GetMemoryStatus()
{
    MemoryStatus s;
    QFile f(QStringLiteral("/proc/meminfo"));
    if (f.open(QIODevice::ReadOnly)) {
        QByteArray all = f.readAll();
        const char* t = all.constData();
        s.totalPhys = MemInfo(t, "MemTotal:");
        s.availPhys = MemInfo(t, "MemAvailable:");
        std::uint64_t swapTotal = MemInfo(t, "SwapTotal:");
        std::uint64_t swapFree = MemInfo(t, "SwapFree:");
        s.totalPageFile = s.totalPhys + swapTotal;
        s.availPageFile = s.availPhys + swapFree;
    }
    // Multiplies before dividing, because integer division would lose the fraction: 4000 available
    // of 16000 gives 100 - 25 = 75. The check prevents a division by zero when the file was not
    // read.
    if (s.totalPhys > 0)
        s.memoryLoad = static_cast<int>(100 - (s.availPhys * 100) / s.totalPhys);
    rlimit as {};
    const std::uint64_t addressSpace = std::uint64_t(1) << 47;
    s.totalVirtual = (::getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY)
                         ? static_cast<std::uint64_t>(as.rlim_cur)
                         : addressSpace;
    std::uint64_t used = ProcStatus("VmSize:");
    // Unsigned subtraction would wrap to a huge number, so usage at or above the limit gives 0.
    s.availVirtual = used < s.totalVirtual ? s.totalVirtual - used : 0;
    return s;
}

bool GetDiskFreeSpace(const QString& path, std::uint64_t& freeBytesForUser, std::uint64_t& totalBytes,
                      std::uint64_t& totalFreeBytes)
{
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    // f_bavail leaves out blocks reserved for privileged users, f_bfree includes them. The cast
    // makes the product 64-bit. On failure the outputs stay untouched.
    freeBytesForUser = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    totalBytes = static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize;
    totalFreeBytes = static_cast<std::uint64_t>(st.f_bfree) * st.f_frsize;
    return true;
}

} // namespace vx
