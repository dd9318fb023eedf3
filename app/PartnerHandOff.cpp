/*
 * Hands a loaded volume to outside programs in two forms: named shared-memory objects, or one flat
 * binary file. Create fills the object table under a new prefix; afterwards Unlink takes the names
 * away, or Abandon drops the table and leaves them. The file form sends every field through one
 * buffering writer, whose error state is read once at the end. The two remaining functions only
 * query the file system, for a study's DICOM path and for a program's file.
 */
#include "app/PartnerHandOff.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Pads the index to four digits: 7 becomes "0007". With kMaxSlices at 4999 the index never needs a
// fifth.
QString CKiroShare::ObjectName(const QString& prefix, int index)
{
    return prefix + QStringLiteral("%1").arg(index, 4, 10, QLatin1Char('0'));
}

CKiroShare::Result CKiroShare::Create(const LumoraStudyRecord& record, const short* const* slices, int sliceCount,
                                      int rows, int columns)
{
    // The previous hand-off goes first, so a call refused below also leaves the table empty.
    Unlink();
    if (!slices || sliceCount <= 0 || rows <= 0 || columns <= 0)
        return Result::NoVolume;
    if (sliceCount > kMaxSlices)
        return Result::TooManySlices;
    m_prefix = vx::NewSharedMemoryPrefix(QString::fromUtf16(kStem));
    m_objects.reserve(static_cast<size_t>(sliceCount) + 1);
    vx::SharedMemoryObject header;
    if (!header.Create(ObjectName(m_prefix, 0), sizeof(LumoraStudyRecord)) || !header.Map()) {
        // The header is not in m_objects yet, so Unlink() below cannot reach it and its name is
        // removed here.
        header.Unlink();
        Unlink();
        return Result::Failed;
    }
    // Unlike the slices, the header is not unmapped: Header() returns this pointer until Unlink or
    // Abandon resets it.
    m_pHeaderView = static_cast<LumoraStudyRecord*>(header.Map());
    std::memcpy(m_pHeaderView, &record, sizeof record);
    header.Close();
    m_objects.push_back(std::move(header));
    // Widened before multiplying, so the product is not formed in int. 800 rows of 800 columns
    // give 1,280,000 bytes.
    const size_t bytes = static_cast<size_t>(rows) * static_cast<size_t>(columns) * sizeof(short);
    for (int n = 1; n <= sliceCount; ++n) {
        vx::SharedMemoryObject slice;
        if (!slice.Create(ObjectName(m_prefix, n), bytes)) {
            Unlink();
            return Result::Failed;
        }
        void* view = slice.Map();
        if (!view) {
            // This slice has a name but no table entry yet; the header and earlier slices are
            // removed by Unlink().
            slice.Unlink();
            Unlink();
            return Result::Failed;
        }
        std::memcpy(view, slices[n - 1], bytes);
        slice.Unmap();
        slice.Close();
        m_objects.push_back(std::move(slice));
    }
    return Result::Created;
}

void CKiroShare::Unlink()
{
    // Last to first, as they were made.
    for (auto it = m_objects.rbegin(); it != m_objects.rend(); ++it)
        it->Unlink();
    m_objects.clear();
    m_pHeaderView = nullptr;
    m_prefix.clear();
}

// With the table empty, a later Unlink, from the destructor or the next Create, finds no names to
// remove.
void CKiroShare::Abandon()
{
    m_objects.clear();
    m_pHeaderView = nullptr;
    m_prefix.clear();
}

namespace {

// A failed write is remembered in m_ok: later flushes write nothing and return false, so checking
// the last Flush is enough. The descriptor is neither closed nor flushed on destruction; the
// caller does both.
class FdWriter {
public:
    explicit FdWriter(int fd) : m_fd(fd) {}
    void Bytes(const void* data, size_t n)
    {
        const auto* p = static_cast<const char*>(data);
        // Gathered in a buffer: the samples come in many small pieces.
        m_buffer.append(p, static_cast<qsizetype>(n));
        if (m_buffer.size() >= (1 << 20))
            Flush();
    }
    template <class T>
    void Value(T v)
    {
        Bytes(&v, sizeof v);   // the machine is little-endian, as the file
    }
    // "AB" takes six bytes, two per unit plus the zero; an empty text takes four.
    void Text(const QString& text)
    {
        const QString t = text.isEmpty() ? QStringLiteral(" ") : text;
        Bytes(t.utf16(), static_cast<size_t>(t.size()) * 2);
        Value<std::uint16_t>(0);
    }
    bool Flush()
    {
        const char* p = m_buffer.constData();
        qsizetype left = m_buffer.size();
        // write may accept only part of the data, so the loop goes on from where it stopped. An
        // interrupted call is repeated; a result of 0 counts as failure, which keeps the loop from
        // spinning.
        while (m_ok && left > 0) {
            const ssize_t n = ::write(m_fd, p, static_cast<size_t>(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_ok = false;
                break;
            }
            p += n;
            left -= n;
        }
        m_buffer.clear();
        return m_ok;
    }

private:
    int m_fd;
    bool m_ok = true;
    QByteArray m_buffer;
};

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the converter's file is written in the machine's byte order");

} // namespace

QString WriteConverterVolumeFile(const QString& folder, const ConverterVolume& v)
{
    if (v.columns <= 0 || v.rows <= 0 || v.slices <= 0 || !v.sliceData)
        return QString();
    QByteArray pattern = QFile::encodeName(folder + QStringLiteral("/3DMDXXXXXX"));
    // mkstemp replaces the six X in place, so from here on pattern holds the real file name, used
    // for removal and for the result.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return QString();
    FdWriter w(fd);
    w.Value<std::int32_t>(v.columns);
    w.Value<std::int32_t>(v.rows);
    w.Value<std::int32_t>(v.slices);
    w.Value<float>(static_cast<float>(v.voxelSize));
    w.Value<float>(static_cast<float>(v.columnSpacing));
    const float thickness = static_cast<float>(v.sliceThickness);
    w.Value<float>(thickness);
    w.Text(v.patientName);
    w.Text(v.examinationDate);
    w.Text(v.studyText1);
    w.Text(v.studyText2);
    const size_t samples = static_cast<size_t>(v.rows) * static_cast<size_t>(v.columns);
    for (int k = 0; k < v.slices; ++k) {
        w.Value<float>(static_cast<float>(k) * thickness);
        w.Bytes(v.sliceData[k], samples * sizeof(short));
    }
    // Flush writes what is still in the buffer, and only if that worked does fsync run, which can
    // report errors that write did not.
    const bool ok = w.Flush() && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) {
        ::unlink(pattern.constData());
        return QString();
    }
    return QFile::decodeName(pattern);
}

QString PartnerDicomPath(const QString& studyFolder)
{
    if (studyFolder.isEmpty())
        return QString();
    const QDir dir(studyFolder);
    // QDir name filters ignore case by default, so "dicomdir" is found too.
    const QStringList dicomdir = dir.entryList({QStringLiteral("DICOMDIR")}, QDir::Files);
    if (!dicomdir.isEmpty())
        return dir.absoluteFilePath(dicomdir.first());
    const QStringList files = dir.entryList({QStringLiteral("*.dcm")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    return files.isEmpty() ? QString() : dir.absoluteFilePath(files.first());
}

// stat follows links, so a link to a program is accepted. The regular-file test is needed because
// directories usually carry the execute bit as well.
bool IsUsablePartnerProgram(const QString& path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    return ::stat(native.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::access(native.constData(), X_OK) == 0;
}
