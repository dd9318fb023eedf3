#include "app/CheckReadWriteAccessDialog.h"

#include "platform/Format.h"
#include "platform/SystemInfo.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"

#include <QFile>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A probe file of the test's own in `folder`, created under a fresh name (never an existing file) and opened for
// writing; null when the folder does not let us create one. `path` receives its name.
std::FILE* CreateProbeFile(const QString& folder, QByteArray& path)
{
    path = QFile::encodeName(folder + QStringLiteral("/.vexalumora-access-XXXXXX"));
    const int fd = ::mkstemp(path.data());
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        ::close(fd);
        ::unlink(path.constData());
    }
    return file;
}

// Opens the probe again: only a regular file with no other name, never through a link and never waiting on a pipe,
// should someone have put one (or a second name of another file) under the probe's name in the shared folder meanwhile.
std::FILE* ReopenProbe(const QByteArray& path, int flags, const char* mode)
{
    const int fd = ::open(path.constData(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, mode);
    if (!file)
        ::close(fd);
    return file;
}

constexpr char kProbeText[] = "test123";
constexpr std::size_t kProbeLength = 7;

// Writes the probe text into a new probe file and closes it; TRUE when every byte reached the file.
bool WriteProbe(const QString& folder, QByteArray& path)
{
    std::FILE* file = CreateProbeFile(folder, path);
    if (!file)
        return false;
    const bool written = std::fwrite(kProbeText, 1, kProbeLength, file) == kProbeLength;
    const bool closed = std::fclose(file) == 0;   // a full disk shows up when the buffer is written
    return written && closed;
}

// Opens the probe for update, writes the 32-bit number 1234 at its start and reads it back.
bool ModifyProbe(const QByteArray& path)
{
    std::FILE* file = ReopenProbe(path, O_RDWR, "r+b");
    if (!file)
        return false;
    const std::int32_t value = 1234;
    std::int32_t back = 0;
    bool ok = std::fseek(file, 0, SEEK_SET) == 0;
    ok = ok && std::fwrite(&value, sizeof value, 1, file) == 1;
    ok = ok && std::fseek(file, 0, SEEK_SET) == 0;
    ok = ok && std::fread(&back, sizeof back, 1, file) == 1;
    ok = ok && !std::ferror(file) && back == value;
    return std::fclose(file) == 0 && ok;
}

} // namespace

ReadWriteAccessTest RunReadWriteAccessTest(const QString& folder)
{
    ReadWriteAccessTest t;

    QByteArray probe;
    const bool written = WriteProbe(folder, probe);
    t.write = written ? AccessTestResult::Passed : AccessTestResult::Failed;
    if (written) {
        char buffer[kProbeLength];
        std::FILE* file = ReopenProbe(probe, O_RDONLY, "rb");
        const bool read = file && std::fread(buffer, 1, kProbeLength, file) == kProbeLength;
        if (file)
            std::fclose(file);
        t.read = read ? AccessTestResult::Passed : AccessTestResult::Failed;
    } else {
        t.read = AccessTestResult::NotTested;
    }
    if (!probe.isEmpty())
        ::unlink(probe.constData());

    QByteArray modifyProbe;
    const bool modified = WriteProbe(folder, modifyProbe) && ModifyProbe(modifyProbe);
    if (!modifyProbe.isEmpty())
        ::unlink(modifyProbe.constData());
    t.modify = modified ? AccessTestResult::Passed : AccessTestResult::Failed;

    std::uint64_t freeForUser = ~std::uint64_t{0};
    std::uint64_t total = 0;
    std::uint64_t totalFree = 0;
    if (!vx::GetDiskFreeSpace(folder, freeForUser, total, totalFree))
        freeForUser = ~std::uint64_t{0};
    t.freeMegabytes = static_cast<std::int32_t>(static_cast<std::uint32_t>(freeForUser >> 20));
    return t;
}

QString AccessTestResultText(AccessTestResult result)
{
    switch (result) {
    case AccessTestResult::Passed: return vx::res::LoadString(IDS_TEST_PASSED);
    case AccessTestResult::Failed: return vx::res::LoadString(IDS_TEST_FAILED);
    case AccessTestResult::NotTested: return vx::res::LoadString(IDS_TEST_NOT_TESTED);
    }
    return QString();
}

CCheckReadWriteAccessDialog::CCheckReadWriteAccessDialog(QWidget* parent) : CDialog(5492, parent) {}

BOOL CCheckReadWriteAccessDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetTopMost(TRUE);
    const QString folder = m_szProbePath.left(kMaxProbePath);
    SetDlgItemText(5247, folder);
    m_Result = RunReadWriteAccessTest(folder);
    SetDlgItemText(5412, AccessTestResultText(m_Result.write));
    SetDlgItemText(5408, AccessTestResultText(m_Result.read));
    SetDlgItemText(5407, AccessTestResultText(m_Result.modify));
    SetDlgItemText(5409, vx::Format(u"%ld", m_Result.freeMegabytes));
    return TRUE;
}
