/*
 * Writes a data set to disk as a DICOM file, reads one back, and inspects files by walking their
 * raw bytes. WriteDicomFile rebuilds the meta information, writes it and the data set under a
 * temporary name and lets the file take its own name once complete. ReadDicomFile loads through
 * CheckedDicomFile, copies out the meta values and hands the open file to a CDicomElementList. The
 * walks share ReadHeader and the Skip functions, which move one position from header to header
 * with bounded reads. The deflate test parses plain meta information itself and falls back on the
 * toolkit.
 */
#include "platform/dicom/DicomFile.h"

#include "platform/dicom/CheckedDicomFile.h"
#include "platform/dicom/DicomToolkitLog.h"
#include "platform/ReplaceFile.h"

#include <QFile>
#include <QtEndian>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcostrmf.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iterator>
#include <string>

namespace vx::dicom {

namespace {

const char kSource[] = "DicomFile";

// The cut keeps a value within the DICOM limit that the caller passes: 64 bytes for a UID, 16 for
// the version name.
bool PutMeta(DcmMetaInfo& meta, const DcmTagKey& key, const QByteArray& value, int limit)
{
    const QByteArray cut = value.left(limit);
    return meta.putAndInsertString(DcmTag(key), cut.constData(), static_cast<Uint32>(cut.size()), OFTrue).good();
}

QByteArray GetMeta(DcmMetaInfo* meta, const DcmTagKey& key)
{
    const char* text = nullptr;
    if (meta == nullptr || meta->findAndGetString(key, text).bad() || text == nullptr)
        return QByteArray();
    return QByteArray(text);
}

// ---- walking the bytes of a file to the pixel data value -------------------------------------------------------------

class ByteWalker {
public:
    ByteWalker(int fd, long long size) : m_fd(fd), m_size(size) {}

    bool Read(long long pos, void* out, size_t count) const
    {
        // Refuses a range outside the file before reading: 8 bytes at position 996 of a 1000-byte
        // file would end at 1004.
        if (pos < 0 || pos + static_cast<long long>(count) > m_size)
            return false;
        // pread takes the position as an argument and does not move the file offset. A short read
        // counts as a failure, so out is complete whenever this returns true.
        return ::pread(m_fd, out, count, pos) == static_cast<ssize_t>(count);
    }
    long long Size() const { return m_size; }

private:
    int m_fd;
    long long m_size;
};

// vr stays zero for items, delimiters and implicit VR. headerBytes is 8 or 12, so the value starts
// at the header's position plus headerBytes.
struct ElementHeader {
    quint16 group = 0;
    quint16 element = 0;
    char vr[2] = {0, 0};
    quint32 length = 0;
    int headerBytes = 0;
};

constexpr quint32 kUndefinedLength = 0xFFFFFFFFu;
// Bounds the recursion, so that damaged data cannot exhaust the stack. A sequence at depth 0 has
// its undefined-length items at 1 and a sequence inside them at 2, so each such nesting costs two.
constexpr int kMaxDepth = 16;

bool Is(const ElementHeader& h, DicomTag tag)
{
    return h.group == tag.group && h.element == tag.element;
}

// In explicit VR these representations are followed by two reserved bytes and a 32-bit length, the
// others by a 16-bit length. With one missing from the table, its length would be read from the
// wrong bytes and the walk would lose its place.
bool HasLongLength(const char vr[2])
{
    static const char* const kLong[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"};
    for (const char* v : kLong)
        if (vr[0] == v[0] && vr[1] == v[1])
            return true;
    return false;
}

bool ReadHeader(const ByteWalker& in, long long pos, bool explicitVR, ElementHeader& h)
{
    unsigned char b[12];
    // The bytes 28 00 10 00 'U' 'S' 02 00 give group 0028, element 0010, VR US and length 2 with a
    // header of 8. In implicit VR the last four bytes are the length instead.
    if (!in.Read(pos, b, 8))
        return false;
    h.group = qFromLittleEndian<quint16>(b);
    h.element = qFromLittleEndian<quint16>(b + 2);
    if (h.group == kItemTag.group || !explicitVR) {   // items and delimiters never carry a VR
        h.vr[0] = h.vr[1] = 0;
        h.length = qFromLittleEndian<quint32>(b + 4);
        h.headerBytes = 8;
        return true;
    }
    h.vr[0] = static_cast<char>(b[4]);
    h.vr[1] = static_cast<char>(b[5]);
    if (HasLongLength(h.vr)) {
        if (!in.Read(pos + 8, b + 8, 4))
            return false;
        h.length = qFromLittleEndian<quint32>(b + 8);
        h.headerBytes = 12;
    } else {
        h.length = qFromLittleEndian<quint16>(b + 6);
        h.headerBytes = 8;
    }
    return true;
}

// Declared ahead because the three functions recurse: SkipValue calls this one, which calls
// SkipUndefinedItem, which calls SkipValue again.
bool SkipUndefinedItemList(const ByteWalker& in, long long& pos, bool explicitVR, int depth);

// Past the value of an element whose header `pos` has passed: its length, or for an undefined length its items up to
// the sequence delimiter (those of a UN element are in implicit VR). False when the value runs past the file's end.
bool SkipValue(const ByteWalker& in, long long& pos, const ElementHeader& h, bool explicitVR, int depth)
{
    if (h.length == kUndefinedLength) {
        const bool inner = explicitVR && !(h.vr[0] == 'U' && h.vr[1] == 'N');
        return SkipUndefinedItemList(in, pos, inner, depth);
    }
    // pos is 64 bits wide, so even a length close to 4 GiB cannot wrap it, and the comparison with
    // the size catches the overrun.
    pos += h.length;
    return pos <= in.Size();
}

// Elements of an item of undefined length, up to and including its delimiter (FFFE,E00D).
bool SkipUndefinedItem(const ByteWalker& in, long long& pos, bool explicitVR, int depth)
{
    if (depth > kMaxDepth)
        return false;
    for (;;) {
        ElementHeader h;
        if (!ReadHeader(in, pos, explicitVR, h))
            return false;
        pos += h.headerBytes;
        if (Is(h, kItemDelimiterTag))
            return true;
        if (!SkipValue(in, pos, h, explicitVR, depth + 1))
            return false;
    }
}

// Items of a sequence (or encapsulated pixel data) of undefined length, up to and including (FFFE,E0DD).
bool SkipUndefinedItemList(const ByteWalker& in, long long& pos, bool explicitVR, int depth)
{
    if (depth > kMaxDepth)
        return false;
    for (;;) {
        ElementHeader h;
        if (!ReadHeader(in, pos, explicitVR, h))
            return false;
        pos += h.headerBytes;
        if (Is(h, kSequenceDelimiterTag))
            return true;
        // Nothing but an item may stand here; another tag means that the data is damaged or that
        // the walk has lost its place.
        if (!Is(h, kItemTag))
            return false;
        if (h.length == kUndefinedLength) {
            if (!SkipUndefinedItem(in, pos, explicitVR, depth + 1))
                return false;
        } else {
            // An item of known length is jumped over whole, without looking at its elements. The
            // fragments of encapsulated pixel data pass this way too.
            pos += h.length;
        }
        if (pos > in.Size())
            return false;
    }
}

// Gives the position of the first byte after the header of the top-level pixel data, 0 when the
// walk ends without meeting it, and -1 when the syntax cannot be walked or the structure is
// broken. For encapsulated data that byte begins the offset table item.
long long WalkToPixelData(const ByteWalker& in, const QByteArray& transferSyntaxUid)
{
    const DcmXfer xfer(transferSyntaxUid.constData());
    if (xfer.getXfer() == EXS_Unknown || xfer.isBigEndian() || xfer.getStreamCompression() != ESC_none)
        return -1;
    long long pos = 0;
    unsigned char magic[4];
    if (in.Read(128, magic, 4) && std::memcmp(magic, "DICM", 4) == 0) {
        pos = 132;
        // The meta information: group 0002, always explicit VR little endian.
        for (;;) {
            ElementHeader h;
            if (!ReadHeader(in, pos, true, h))
                return -1;
            // The first header after group 0002 is read as explicit VR merely to see its group.
            // pos stays in front of it, so the loop below reads it again in the data set's own
            // syntax.
            if (h.group != 0x0002)
                break;
            if (h.length == kUndefinedLength)
                return -1;
            // A length past the end is caught by the next ReadHeader, which then fails.
            pos += h.headerBytes + static_cast<long long>(h.length);
        }
    }
    const bool explicitVR = xfer.isExplicitVR();
    while (pos < in.Size()) {
        ElementHeader h;
        if (!ReadHeader(in, pos, explicitVR, h))
            return -1;
        // Tested at the top level alone: the pixel data of an icon inside a sequence is skipped
        // together with that sequence.
        if (Is(h, kPixelDataTag))
            return pos + h.headerBytes;
        pos += h.headerBytes;
        if (!SkipValue(in, pos, h, explicitVR, 0))
            return -1;
    }
    return 0;
}

// ": " and the system's text of an error number; nothing for none.
QString SystemReason(int error)
{
    return error != 0 ? QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error)) : QString();
}

} // namespace

// Gives 1 when an element runs past size, with out describing the first one met, 0 when the
// elements fit, and -1 when the file cannot be judged. Unlike WalkToPixelData, it takes the
// transfer syntax from the file's own meta information.
int FindFileOverrun(int fd, long long size, FileOverrun& out)
{
    out = FileOverrun();
    const ByteWalker in(fd, size);
    // The element at `at` whose header the file cuts.
    const auto cutHeader = [&](long long at) {
        unsigned char b[4] = {};
        if (in.Read(at, b, 4)) {
            out.group = qFromLittleEndian<quint16>(b);
            out.element = qFromLittleEndian<quint16>(b + 2);
        }
        out.inHeader = true;
        out.needed = at + 8;
        return 1;
    };
    // A value that starts at 1000 and declares 500 bytes in a 1200-byte file gives declared 500
    // and needed 1500.
    const auto past = [&](const ElementHeader& h, long long end) {
        out.group = h.group;
        out.element = h.element;
        out.declared = h.length;
        out.needed = end;
        return 1;
    };
    long long pos = 0;
    QByteArray syntax = kImplicitVRLittleEndianUid;
    unsigned char magic[4];
    if (in.Read(128, magic, 4) && std::memcmp(magic, "DICM", 4) == 0) {
        pos = 132;
        // The meta information: group 0002, always explicit VR little endian.
        while (pos < size) {
            ElementHeader h;
            if (!ReadHeader(in, pos, true, h))
                return cutHeader(pos);
            if (h.group != 0x0002)
                break;
            if (h.length == kUndefinedLength)
                return -1;
            const long long end = pos + h.headerBytes + static_cast<long long>(h.length);
            if (end > size)
                return past(h, end);
            if (h.element == 0x0010 && h.length <= 64) {
                QByteArray uid(static_cast<qsizetype>(h.length), '\0');
                if (!in.Read(pos + h.headerBytes, uid.data(), h.length))
                    return -1;
                // A UID is padded to an even length; with the padding left on, DcmXfer would not
                // recognise it.
                while (!uid.isEmpty() && (uid.back() == '\0' || uid.back() == ' '))
                    uid.chop(1);
                syntax = uid;
            }
            pos = end;
        }
    }
    const DcmXfer xfer(syntax.constData());
    if (xfer.getXfer() == EXS_Unknown || xfer.isBigEndian() || xfer.getStreamCompression() != ESC_none)
        return -1;
    const bool explicitVR = xfer.isExplicitVR();
    while (pos < size) {
        ElementHeader h;
        if (!ReadHeader(in, pos, explicitVR, h))
            return cutHeader(pos);
        pos += h.headerBytes;
        if (h.length == kUndefinedLength) {
            // Its items must end within the file; where one does not is more than this walk tells.
            if (!SkipValue(in, pos, h, explicitVR, 0))
                return past(h, 0);
            continue;
        }
        const long long end = pos + static_cast<long long>(h.length);
        if (end > size)
            return past(h, end);
        pos = end;
    }
    return 0;
}

bool IsJpegTransferSyntax(const QByteArray& uid)
{
    return uid == kJpegLosslessProcess14SV1Uid || uid == kJpegBaselineProcess1Uid || uid == kJpegLosslessProcess14Uid;
}

int WriteDicomFile(const char* narrowPath, const CDicomFileMeta& meta, CDicomElementList& list, QString* failure)
{
    if (narrowPath == nullptr)
        return DICOM_FILE_NULL_ARGUMENT;
    // Every failure is logged, and told to the caller who asks, with what failed.
    const auto refuse = [failure](const QString& why) {
        WriteToolkitLog(3, kSource, why);
        if (failure)
            *failure = why;
        return DICOM_FILE_WRITE_ERROR;
    };
    const QByteArray syntax = meta.transferSyntaxUid.isEmpty() ? list.DefaultTransferSyntaxUid() : meta.transferSyntaxUid;
    const DcmXfer xfer(syntax.constData());
    if (xfer.getXfer() == EXS_Unknown) {
        return refuse(QStringLiteral("Unknown transfer syntax ") + QString::fromLatin1(syntax));
    }
    QByteArray sopClass = meta.mediaStorageSopClassUid;
    if (sopClass.isEmpty()) {
        const char* text = nullptr;
        if (list.Dataset().findAndGetString(DCM_SOPClassUID, text).good() && text != nullptr)
            sopClass = QByteArray(text);
    }
    DcmMetaInfo& info = list.MetaInfo();
    // The list's own meta information is emptied and refilled, so the list is changed even when
    // the write fails later.
    info.clear();
    static const Uint8 kVersion[2] = {0, 1};
    if (info.putAndInsertUint8Array(DCM_FileMetaInformationVersion, kVersion, 2, OFTrue).bad()
        || !PutMeta(info, DCM_MediaStorageSOPClassUID, sopClass, 64)
        || !PutMeta(info, DCM_MediaStorageSOPInstanceUID, meta.mediaStorageSopInstanceUid, 64)
        || !PutMeta(info, DCM_TransferSyntaxUID, QByteArray(xfer.getXferID()), 64)
        || !PutMeta(info, DCM_ImplementationClassUID, meta.implementationClassUid, 64)
        || !PutMeta(info, DCM_ImplementationVersionName, meta.implementationVersionName, 16)) {
        return refuse(QStringLiteral("Cannot build the file meta information"));
    }
    // The meta information is written as built here (the library would replace the implementation values by its
    // own), so its group length is ours to give.
    Uint32 groupLength = 0;
    // Summed before the group length element exists, because that element counts the bytes after
    // itself and not its own. The encoding must be the one used for the write below, and an
    // element added to the group after this loop would make the length wrong.
    for (unsigned long i = 0; i < info.card(); ++i)
        groupLength += info.getElement(i)->calcElementLength(EXS_LittleEndianExplicit, EET_ExplicitLength);
    if (info.putAndInsertUint32(DCM_FileMetaInformationGroupLength, groupLength, 0, OFTrue).bad()) {
        return refuse(QStringLiteral("Cannot build the file meta information"));
    }
    // The meta information as built here, then the data set in the transfer syntax.
    DcmDataset& dataset = list.Dataset();
    // Nothing here encodes or decodes pixel data, so it must already be in a form that this syntax
    // can carry. The test comes before a file is created.
    if (!dataset.canWriteXfer(xfer.getXfer(), dataset.getOriginalXfer())) {
        return refuse(QStringLiteral("The pixel data cannot be written in ") + QString::fromLatin1(syntax));
    }
    // The file is written under a temporary name beside its own and takes its name only when complete, so that a
    // failed write never leaves a partial file or destroys the file it was to replace.
    vx::ReplacingFile target(QFile::decodeName(narrowPath), false);
    std::FILE* file = nullptr;
    // Cleared so that the message cannot carry the reason of an earlier, unrelated failure.
    errno = 0;
    if (target.Open()) {
        // The output stream closes the file it is given, so it gets a duplicate descriptor and
        // target keeps its own for Commit. When fdopen fails, nothing owns the duplicate and it
        // has to be closed by hand.
        const int fd = ::dup(target.Handle());
        file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
        if (file == nullptr && fd >= 0)
            ::close(fd);
    }
    if (file == nullptr)
        return refuse(QStringLiteral("Cannot create ") + QString::fromUtf8(narrowPath) + SystemReason(errno));
    OFCondition status;
    // The system's reason of a failed write (a full disk, a file grown too large), taken where the write fails.
    int writeError = 0;
    {
        DcmOutputFileStream out(file);   // closes the file
        errno = 0;
        info.transferInit();
        status = info.write(out, EXS_LittleEndianExplicit, EET_ExplicitLength, nullptr);
        info.transferEnd();
        if (status.good()) {
            dataset.transferInit();
            status = dataset.write(out, xfer.getXfer(), EET_UndefinedLength, nullptr, EGL_recalcGL);
            dataset.transferEnd();
        }
        out.flush();
        if (status.good())
            status = out.status();
        // A full disk shows when the buffered bytes reach the file.
        if (status.good() && (std::fflush(file) != 0 || std::ferror(file) != 0))
            status = makeOFCondition(OFM_dcmdata, 999, OF_error, "the file could not be completed");
        // Taken inside the block, because leaving it closes the file, which could overwrite errno.
        if (status.bad())
            writeError = errno;
    }
    if (status.good()) {
        errno = 0;
        // Commit waits until the stream is flushed and closed and the status is known to be good.
        if (!target.Commit()) {
            status = makeOFCondition(OFM_dcmdata, 999, OF_error, "the file could not be completed");
            writeError = errno;
        }
    }
    if (status.bad()) {
        target.Cancel();
        return refuse(QStringLiteral("Cannot write ") + QString::fromUtf8(narrowPath)
                      + (writeError != 0 ? SystemReason(writeError)
                                         : QStringLiteral(": ") + QString::fromUtf8(status.text())));
    }
    return DICOM_FILE_OK;
}

// Tells from the first bytes of a file whether its data set is deflated: 1 for yes, 0 for no, and
// -1 when the layout is not plain or the bytes end before the meta information does. -1 sends
// HasDeflatedDataSet to the toolkit.
int PlainMetaDeflated(const unsigned char* bytes, std::size_t size)
{
    constexpr std::size_t kMetaStart = 132;
    if (size < kMetaStart || std::memcmp(bytes + 128, "DICM", 4) != 0)
        return -1;
    std::size_t pos = kMetaStart;
    std::size_t groupEnd = 0;   // 0: no group length given
    bool haveUid = false;
    std::string uid;
    for (;;) {
        // A length is checked against the remaining bytes before it is added to pos, so pos does
        // not pass size and this unsigned subtraction cannot wrap.
        if (size - pos < 8)
            return -1;
        const unsigned char* at = bytes + pos;
        if (qFromLittleEndian<quint16>(at) != 0x0002)
            break;
        const std::uint32_t element = qFromLittleEndian<quint16>(at + 2);
        const char vr[2] = {static_cast<char>(at[4]), static_cast<char>(at[5])};
        if (vr[0] < 'A' || vr[0] > 'Z' || vr[1] < 'A' || vr[1] > 'Z')
            return -1;
        static constexpr const char* kLongForms[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ",
                                                     "SV", "UC", "UN", "UR", "UT", "UV"};
        const bool longForm = std::any_of(std::begin(kLongForms), std::end(kLongForms),
                                          [&](const char* f) { return f[0] == vr[0] && f[1] == vr[1]; });
        std::size_t header = 8;
        std::uint64_t length = qFromLittleEndian<quint16>(at + 6);
        if (longForm) {
            if (size - pos < 12)
                return -1;
            header = 12;
            length = qFromLittleEndian<quint32>(at + 8);
            if (length == 0xFFFFFFFFu)
                return -1;
        }
        if (length > size - pos - header)
            return -1;
        const unsigned char* value = at + header;
        if (element == 0x0000) {
            if (pos != kMetaStart || length != 4)
                return -1;
            // The group length counts from the end of its own value. With a header of 8 and a
            // value of 190, the group ends at 132 + 8 + 4 + 190 = 334, which must be where the
            // loop stops.
            groupEnd = pos + header + 4 + qFromLittleEndian<quint32>(value);
        } else if (element == 0x0010) {
            // With a second UID it would be open which one counts, so the answer is left to the
            // toolkit.
            if (haveUid)
                return -1;
            haveUid = true;
            uid.assign(reinterpret_cast<const char*>(value), static_cast<std::size_t>(length));
            // One zero byte is the regular padding: "1.2.840.10008.1.2.1" has 19 characters and is
            // stored in 20 bytes. A UID padded with a space fails the test below and goes to the
            // toolkit.
            if (!uid.empty() && uid.back() == '\0')
                uid.pop_back();
            if (uid.empty() || uid.find_first_not_of("0123456789.") != std::string::npos)
                return -1;
        }
        pos += header + static_cast<std::size_t>(length);
    }
    if (!haveUid || (groupEnd != 0 && groupEnd != pos))
        return -1;
    return DcmXfer(uid.c_str()).getStreamCompression() != ESC_none ? 1 : 0;
}

bool HasDeflatedDataSet(const char* narrowPath)
{
    if (narrowPath == nullptr)
        return false;
    // Plainly laid out meta information (nearly every file) is read here; anything else as the toolkit reads it.
    const int fd = ::open(narrowPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // A file that cannot be opened gives false too, so false does not mean that the file is
    // readable.
    if (fd < 0)
        return false;
    unsigned char head[kMetaProbeBytes];
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    ::close(fd);
    const int plain = got > 0 ? PlainMetaDeflated(head, static_cast<std::size_t>(got)) : -1;
    if (plain >= 0)
        return plain == 1;
    // The toolkit's own reading of the meta information, so that the answer is the transfer syntax it would use.
    DcmFileFormat probe;
    if (probe.loadFile(narrowPath, EXS_Unknown, EGL_noChange, DCM_MaxReadLength, ERM_metaOnly).bad())
        return false;
    OFString uid;
    if (probe.getMetaInfo()->findAndGetOFString(DCM_TransferSyntaxUID, uid).bad())
        return false;
    return DcmXfer(uid.c_str()).getStreamCompression() != ESC_none;
}

// The three results are set at the very end, so an error code leaves the caller's objects
// unchanged. An offset of 0 covers both a file without pixel data and a walk that failed.
int ReadDicomFile(const char* narrowPath, CDicomFileMeta* meta, std::unique_ptr<CDicomElementList>* list,
                  int* pixelDataOffset)
{
    if (narrowPath == nullptr || meta == nullptr || list == nullptr || pixelDataOffset == nullptr)
        return DICOM_FILE_NULL_ARGUMENT;
    // Only a regular file, opened once without waiting and never through a link; the toolkit reads that open file.
    auto file = std::make_unique<CheckedDicomFile>();
    const QString path = QFile::decodeName(narrowPath);
    // Values longer than 4096 bytes stay in the file, so large pixel data is fetched later through
    // the descriptor that this object holds.
    switch (file->Load(path, 4096)) {
    case CheckedDicomFile::Result::Loaded: break;
    case CheckedDicomFile::Result::Deflated:
        WriteToolkitLog(2, kSource, QStringLiteral("Refused the deflated data set of ") + path);
        return DICOM_FILE_DEFLATED;
    case CheckedDicomFile::Result::Unreadable:
        WriteToolkitLog(2, kSource, QStringLiteral("Cannot read ") + path + QStringLiteral(": ") + file->Reason());
        return DICOM_FILE_READ_ERROR;
    // Missing and CannotOpen give the open error without a log line; a name refused as not regular
    // is logged as well.
    default:
        if (file->LastResult() == CheckedDicomFile::Result::NotRegular)
            WriteToolkitLog(2, kSource, QStringLiteral("Refused ") + path + QStringLiteral(": ") + file->Reason());
        return DICOM_FILE_OPEN_ERROR;
    }
    if (file->Size() > kMaxDicomFileSize)
        return DICOM_FILE_SIZE_LIMIT;
    const int fd = file->Descriptor();
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return DICOM_FILE_STATISTICS_ERROR;
    DcmMetaInfo* info = file->getMetaInfo();
    CDicomFileMeta read;
    read.implementationClassUid = GetMeta(info, DCM_ImplementationClassUID);
    read.implementationVersionName = GetMeta(info, DCM_ImplementationVersionName);
    read.mediaStorageSopInstanceUid = GetMeta(info, DCM_MediaStorageSOPInstanceUID);
    read.mediaStorageSopClassUid = GetMeta(info, DCM_MediaStorageSOPClassUID);
    // The transfer syntax the data set is actually stored in (a file without meta information has none written).
    read.transferSyntaxUid = QByteArray(DcmXfer(file->getDataset()->getOriginalXfer()).getXferID());

    // The walk uses the descriptor that file holds, so it comes before the move. The list then
    // owns the object, and with it the open descriptor on which later reads of large values
    // depend.
    const long long offset = WalkToPixelData(ByteWalker(fd, status.st_size), read.transferSyntaxUid);
    *meta = read;
    *pixelDataOffset = offset > 0 ? static_cast<int>(offset) : 0;
    *list = std::make_unique<CDicomElementList>(std::move(file));
    return DICOM_FILE_OK;
}

} // namespace vx::dicom
