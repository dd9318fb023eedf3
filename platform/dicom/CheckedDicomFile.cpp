#include "platform/dicom/CheckedDicomFile.h"

#include "platform/dicom/DicomFile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx::dicom {

namespace {

// Whether open descriptors can be opened again by their names below /proc/self/fd (always so on Linux with /proc).
bool DescriptorNamesWork()
{
    static const bool works = ::access("/proc/self/fd", X_OK) == 0;
    return works;
}

} // namespace

QByteArray DescriptorPath(int fd) { return QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(fd); }

CheckedDicomFile::~CheckedDicomFile()
{
    // The data set goes first: nothing reads the file after this.
    clear();
    Close();
}

void CheckedDicomFile::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_size = 0;
}

CheckedDicomFile::Result CheckedDicomFile::Load(const QString& path, Uint32 maxReadLength, Keep keep)
{
    clear();
    Close();
    m_reason.clear();
    const auto fail = [this](Result result, const QString& reason) {
        clear();
        Close();
        m_result = result;
        m_reason = reason;
        return result;
    };
    if (path.isEmpty() || path.contains(QChar(0)))
        return fail(Result::Missing, QStringLiteral("no file named"));
    RegularFileStatus status = RegularFileStatus::Failed;
    m_fd = OpenRegularFile(path, status, &m_size);
    if (m_fd < 0) {
        const Result result = status == RegularFileStatus::Missing      ? Result::Missing
                              : status == RegularFileStatus::NotRegular ? Result::NotRegular
                                                                         : Result::CannotOpen;
        return fail(result, RegularFileStatusText(status));
    }
    // A regular file reads as it would have without the flag.
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
    const bool byName = keep == Keep::NameOnly || !DescriptorNamesWork();
    const QByteArray name = byName ? QFile::encodeName(path) : DescriptorPath(m_fd);

    // The meta information is looked at first: the toolkit would allocate every stated length of a deflated data set.
    unsigned char head[kMetaProbeBytes];
    const ssize_t got = ::pread(m_fd, head, sizeof head, 0);
    int deflated = got > 0 ? PlainMetaDeflated(head, static_cast<std::size_t>(got)) : -1;
    if (deflated < 0)
        deflated = HasDeflatedDataSet(name.constData()) ? 1 : 0;
    if (deflated != 0)
        return fail(Result::Deflated, QStringLiteral("a deflated data set, which is not read"));

    const OFCondition loaded = loadFile(OFFilename(name.constData()), EXS_Unknown, EGL_noChange, maxReadLength);
    if (loaded.bad())
        return fail(Result::Unreadable, QString::fromLatin1(loaded.text()));
    if (!getDataset())
        return fail(Result::Unreadable, QStringLiteral("no data set"));
    if (byName) {
        // What the toolkit read by the name must be the file checked above.
        struct stat opened {}, named {};
        if (::fstat(m_fd, &opened) != 0 || ::lstat(name.constData(), &named) != 0 || opened.st_dev != named.st_dev
            || opened.st_ino != named.st_ino)
            return fail(Result::Unreadable, QStringLiteral("replaced while it was read"));
        if (keep == Keep::NameOnly) {
            const qint64 size = m_size;
            Close();
            m_size = size;
        }
    }
    m_result = Result::Loaded;
    return m_result;
}

} // namespace vx::dicom
