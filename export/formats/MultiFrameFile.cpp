#include "export/formats/MultiFrameFile.h"

#include "core/KORLog.h"
#include "export/formats/StandardForm.h"
#include "platform/dicom/CheckedDicomFile.h"
#include "platform/dicom/DicomValues.h"

#include <QFile>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfcache.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcostrmb.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

using vx::dicom::GetNumber;
using vx::dicom::GetUint16;

constexpr Uint32 kMaxReadLength = 4096;
constexpr std::uint64_t kMaxValueLength = 0xFFFFFFFEull;   // the largest even 32-bit value length
constexpr std::size_t kCopyChunk = 4u << 20;

// One source file, loaded without its large values (they are copied straight from the file).
struct Source {
    vx::dicom::CheckedDicomFile file;
    DcmPixelData* pixels = nullptr;
    DcmPixelSequence* sequence = nullptr;   // JPEG: the fragments; item 0 is the file's own offset table
    std::uint64_t bytes = 0;                // what the file adds after the header: its value, or its fragment items
};

void AppendLittle16(std::vector<Uint8>& out, std::uint16_t v)
{
    out.push_back(static_cast<Uint8>(v));
    out.push_back(static_cast<Uint8>(v >> 8));
}

void AppendLittle32(std::vector<Uint8>& out, std::uint32_t v)
{
    AppendLittle16(out, static_cast<std::uint16_t>(v));
    AppendLittle16(out, static_cast<std::uint16_t>(v >> 16));
}

void AppendTag(std::vector<Uint8>& out, std::uint16_t group, std::uint16_t element)
{
    AppendLittle16(out, group);
    AppendLittle16(out, element);
}

bool WriteAll(int fd, const void* data, std::size_t size)
{
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The output's bytes gathered in large blocks: the fragments of a JPEG study are small, and a write of each would
// cost more than the copy.
class BlockWriter {
public:
    explicit BlockWriter(int fd) : m_fd(fd), m_block(kCopyChunk) {}
    bool Append(const void* data, std::size_t size)
    {
        const auto* p = static_cast<const Uint8*>(data);
        while (size > 0) {
            if (m_used == m_block.size() && !Flush())
                return false;
            const std::size_t part = std::min(size, m_block.size() - m_used);
            std::memcpy(m_block.data() + m_used, p, part);
            m_used += part;
            p += part;
            size -= part;
        }
        return true;
    }
    // Appends `length` bytes of a value that the toolkit left in its file (or holds in memory), as they stand in the
    // file: every syntax merged here is little endian.
    bool AppendValue(DcmElement* element, std::uint64_t length, DcmFileCache& cache)
    {
        for (std::uint64_t offset = 0; offset < length;) {
            if (m_used == m_block.size() && !Flush())
                return false;
            const Uint32 part = static_cast<Uint32>(std::min<std::uint64_t>(length - offset, m_block.size() - m_used));
            if (element->getPartialValue(m_block.data() + m_used, static_cast<Uint32>(offset), part, &cache,
                                         EBO_LittleEndian)
                    .bad())
                return false;
            m_used += part;
            offset += part;
        }
        return true;
    }
    bool Flush()
    {
        const bool written = WriteAll(m_fd, m_block.data(), m_used);
        m_used = 0;
        return written;
    }

private:
    int m_fd;
    std::vector<Uint8> m_block;
    std::size_t m_used = 0;
};

// The data set with everything from Pixel Data on removed (Pixel Data, the group's length and any trailing elements
// such as Data Set Trailing Padding), as the header of the merged file.
void RemovePixelDataAndTrailing(DcmDataset* dataset)
{
    for (unsigned long i = dataset->card(); i-- > 0;) {
        DcmElement* element = dataset->getElement(i);
        if (element && element->getGTag() >= 0x7FE0)
            delete dataset->remove(i);
    }
}

// The header bytes: meta information and data set, in the data set's own syntax.
bool WriteHeader(int fd, DcmFileFormat& file, E_TransferSyntax xfer)
{
    std::vector<Uint8> buffer(1u << 16);
    DcmOutputBufferStream stream(buffer.data(), static_cast<offile_off_t>(buffer.size()));
    file.transferInit();
    OFCondition status;
    bool written = true;
    do {
        status = file.write(stream, xfer, EET_ExplicitLength, nullptr, EGL_recalcGL, EPD_withoutPadding);
        void* data = nullptr;
        offile_off_t length = 0;
        stream.flushBuffer(data, length);
        if (length > 0 && !WriteAll(fd, data, static_cast<std::size_t>(length)))
            written = false;
    } while (written && status == EC_StreamNotifyClient);
    file.transferEnd();
    return written && status.good();
}

// The frames' positions, from each file's Image Position (Patient); a file without one takes the first file's
// position moved by its index times the slice thickness downwards, as the maker's slices lie.
std::vector<std::array<double, 3>> FramePositions(std::vector<std::unique_ptr<Source>>& sources)
{
    std::vector<std::array<double, 3>> positions;
    double thickness = 0.0;
    GetNumber(sources.front()->file.getDataset(), DCM_SliceThickness, thickness);
    for (std::size_t k = 0; k < sources.size(); ++k) {
        DcmDataset* ds = sources[k]->file.getDataset();
        std::array<double, 3> p{};
        bool all = true;
        for (unsigned long i = 0; i < 3; ++i)
            all = GetNumber(ds, DCM_ImagePositionPatient, p[i], i) && all;
        if (!all) {
            p = k == 0 ? std::array<double, 3>{0.0, 0.0, 0.0} : positions.front();
            p[2] -= static_cast<double>(k) * thickness;
        }
        positions.push_back(p);
    }
    return positions;
}

class OutputFile {
public:
    explicit OutputFile(const QString& path) : m_path(QFile::encodeName(path)) {}
    ~OutputFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_created && !m_kept)
            ::unlink(m_path.constData());
    }
    // Makes the file; false when it exists or cannot be made.
    bool Create()
    {
        m_fd = ::open(m_path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        m_created = m_fd >= 0;
        return m_created;
    }
    bool Close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }
    int Fd() const { return m_fd; }
    const QByteArray& Path() const { return m_path; }
    void Keep() { m_kept = true; }

private:
    QByteArray m_path;
    int m_fd = -1;
    bool m_created = false;
    bool m_kept = false;
};

// The written file as the toolkit reads it: N frames, and N frame lengths of pixel data (native) or an offset table of
// N entries and the fragments that were written (JPEG).
bool ReadBack(const QByteArray& path, std::size_t frames, std::uint64_t pixelLength, unsigned long items,
              bool encapsulated)
{
    vx::dicom::CheckedDicomFile file;
    if (file.Load(QFile::decodeName(path), kMaxReadLength) != vx::dicom::CheckedDicomFile::Result::Loaded)
        return false;
    DcmDataset* ds = file.getDataset();
    Sint32 count = 0;
    if (ds->findAndGetSint32(DCM_NumberOfFrames, count).bad() || count < 0
        || static_cast<std::size_t>(count) != frames)
        return false;
    DcmElement* element = nullptr;
    if (ds->findAndGetElement(DCM_PixelData, element).bad() || !element || element->ident() != EVR_PixelData)
        return false;
    auto* pixels = static_cast<DcmPixelData*>(element);
    if (!encapsulated)
        return pixels->getLength() == pixelLength;
    DcmPixelSequence* sequence = nullptr;
    if (pixels->getEncapsulatedRepresentation(ds->getOriginalXfer(), nullptr, sequence).bad() || !sequence)
        return false;
    DcmPixelItem* table = nullptr;
    return sequence->card() == items && sequence->getItem(table, 0).good() && table->getLength() == frames * 4;
}

} // namespace

std::int64_t MultiFramePixelLength(std::uint64_t frameLength, std::uint64_t frames)
{
    if (frames != 0 && frameLength > kMaxValueLength / frames)
        return -1;
    const std::uint64_t total = frameLength * frames;
    if (total > kMaxValueLength || (total & 1) != 0)
        return -1;
    return static_cast<std::int64_t>(total);
}

int WriteMultiFrameFile(const QStringList& files, const QString& outputPath, bool appendSequenceDelimiter,
                        const StandardFormInputs* standardForm)
{
    if (files.isEmpty() || outputPath.isEmpty())
        return -1;
    const auto fail = [&](const char16_t* why) {
        LogError(u"Multi-frame file %s not written: %s", outputPath, QString::fromUtf16(why));
        return -1;
    };

    // Every file is read (without its pixel values) and checked before anything is written.
    std::vector<std::unique_ptr<Source>> sources;
    sources.reserve(static_cast<std::size_t>(files.size()));
    E_TransferSyntax xfer = EXS_Unknown;
    bool encapsulated = false;
    int rows = 0, columns = 0, bits = 0, stored = 0;
    std::uint64_t total = 0;
    for (const QString& path : files) {
        auto source = std::make_unique<Source>();
        // Every slice stays loaded until the file is written: more files than a process may hold open.
        if (source->file.Load(path, kMaxReadLength, vx::dicom::CheckedDicomFile::Keep::NameOnly)
            != vx::dicom::CheckedDicomFile::Result::Loaded)
            return fail(u"a file does not load");
        DcmDataset* ds = source->file.getDataset();
        int r = 0, c = 0, b = 0, s = 0;
        if (!GetUint16(ds, DCM_Rows, r) || !GetUint16(ds, DCM_Columns, c) || !GetUint16(ds, DCM_BitsAllocated, b)
            || !GetUint16(ds, DCM_BitsStored, s))
            return fail(u"a file lacks its image size");
        Sint32 frames = 1;
        if (ds->findAndGetSint32(DCM_NumberOfFrames, frames).good() && frames != 1)
            return fail(u"a file holds more than one frame");
        if (sources.empty()) {
            xfer = ds->getOriginalXfer();
            encapsulated = DcmXfer(xfer).isEncapsulated();
            if (encapsulated ? (xfer != EXS_JPEGProcess14SV1 && xfer != EXS_JPEGProcess2_4)
                             : (xfer != EXS_LittleEndianExplicit && xfer != EXS_LittleEndianImplicit))
                return fail(u"the transfer syntax cannot be merged");
            rows = r, columns = c, bits = b, stored = s;
        } else if (ds->getOriginalXfer() != xfer || r != rows || c != columns || b != bits || s != stored) {
            return fail(u"a file differs from the first one in size, bits or transfer syntax");
        }
        DcmElement* element = nullptr;
        if (ds->findAndGetElement(DCM_PixelData, element).bad() || !element || element->ident() != EVR_PixelData)
            return fail(u"a file has no pixel data");
        source->pixels = static_cast<DcmPixelData*>(element);
        if (encapsulated) {
            if (source->pixels->getEncapsulatedRepresentation(xfer, nullptr, source->sequence).bad()
                || !source->sequence || source->sequence->card() < 2)
                return fail(u"a file has no compressed frame");
            for (unsigned long i = 1; i < source->sequence->card(); ++i) {
                DcmPixelItem* item = nullptr;
                if (source->sequence->getItem(item, i).bad())
                    return fail(u"a fragment cannot be read");
                source->bytes += 8 + static_cast<std::uint64_t>(item->getLength());
            }
        } else {
            source->bytes = source->pixels->getLength();
            if (source->bytes == 0 || (!sources.empty() && source->bytes != sources.front()->bytes))
                return fail(u"a file's pixel data length differs from the first file's");
        }
        if (g_pfnMultiFrameSizeForTest)
            source->bytes = g_pfnMultiFrameSizeForTest(source->bytes);
        total += source->bytes;
        sources.push_back(std::move(source));
    }
    const std::size_t count = sources.size();
    if (appendSequenceDelimiter != encapsulated)
        LogWarning(u"Multi-frame file %s: the sequence delimiter follows the files' transfer syntax", outputPath);
    std::int64_t nativeLength = 0;
    if (!encapsulated) {
        nativeLength = MultiFramePixelLength(sources.front()->bytes, count);
        if (nativeLength < 0)
            return fail(u"the frames together pass the 32-bit length");
    } else if (total - sources.back()->bytes > 0xFFFFFFFFull) {
        return fail(u"a frame's offset passes 32 bits");
    }

    // The header: the first file's data set with the frame count, without pixel data and what follows it.
    DcmFileFormat& first = sources.front()->file;
    DcmFileFormat header(first);
    DcmDataset* ds = header.getDataset();
    RemovePixelDataAndTrailing(ds);
    if (ds->putAndInsertString(DCM_NumberOfFrames, QByteArray::number(static_cast<qulonglong>(count)).constData())
            .bad())
        return fail(u"the frame count cannot be set");
    if (standardForm) {
        StandardFormInputs form = *standardForm;
        form.framePositions = FramePositions(sources);
        if (form.pixelChange.isEmpty())
            form.pixelChange = QStringLiteral("merge");
        if (ApplyStandardForm(*ds, form) != 0)
            return fail(u"the standard form cannot be made");
    }

    std::vector<Uint8> tail;
    AppendTag(tail, 0x7FE0, 0x0010);
    if (DcmXfer(xfer).isExplicitVR()) {
        tail.push_back('O');
        tail.push_back(encapsulated || bits <= 8 ? 'B' : 'W');
        AppendLittle16(tail, 0);
    }
    std::vector<std::uint32_t> offsets;
    if (encapsulated) {
        AppendLittle32(tail, 0xFFFFFFFFu);
        AppendTag(tail, 0xFFFE, 0xE000);
        AppendLittle32(tail, static_cast<std::uint32_t>(count * 4));
        std::uint64_t offset = 0;
        for (const auto& source : sources) {
            AppendLittle32(tail, static_cast<std::uint32_t>(offset));
            offset += source->bytes;
        }
    } else {
        AppendLittle32(tail, static_cast<std::uint32_t>(nativeLength));
    }

    OutputFile out(outputPath);
    if (!out.Create())
        return fail(u"the output cannot be created (it may exist)");
    if (!WriteHeader(out.Fd(), header, xfer) || !WriteAll(out.Fd(), tail.data(), tail.size()))
        return fail(u"the header cannot be written");

    BlockWriter writer(out.Fd());
    unsigned long items = 1;
    for (const auto& source : sources) {
        DcmFileCache cache;
        if (!encapsulated) {
            if (!writer.AppendValue(source->pixels, source->pixels->getLength(), cache))
                return fail(u"a frame cannot be copied");
            continue;
        }
        for (unsigned long i = 1; i < source->sequence->card(); ++i, ++items) {
            DcmPixelItem* item = nullptr;
            if (source->sequence->getItem(item, i).bad())
                return fail(u"a fragment cannot be read");
            std::vector<Uint8> itemHeader;
            AppendTag(itemHeader, 0xFFFE, 0xE000);
            AppendLittle32(itemHeader, item->getLength());
            if (!writer.Append(itemHeader.data(), itemHeader.size())
                || !writer.AppendValue(item, item->getLength(), cache))
                return fail(u"a fragment cannot be copied");
        }
    }
    // The delimiter ends an encapsulated value, which no reader takes without it, whether the caller asked for it or
    // not (its request follows the form it chose, not the files' syntax); after native samples it would be an element
    // of no data set.
    if (encapsulated) {
        std::vector<Uint8> end;
        AppendTag(end, 0xFFFE, 0xE0DD);
        AppendLittle32(end, 0);
        if (!writer.Append(end.data(), end.size()))
            return fail(u"the sequence delimiter cannot be written");
    }
    if (!writer.Flush())
        return fail(u"the frames cannot be written");
    if (!out.Close())
        return fail(u"the output cannot be closed");
    // Only a file that reads back as written lets the caller delete the sources.
    if (!ReadBack(out.Path(), count, static_cast<std::uint64_t>(nativeLength), items, encapsulated))
        return fail(u"the written file does not read back");
    out.Keep();
    return 0;
}
