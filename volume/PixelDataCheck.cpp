/*
 * Judges an image in steps and returns the first problem as text, or an empty string.
 * PixelDataProblem checks the image size, then the sample layout and frame count, and only then
 * the pixel data. Compressed data is judged by its fragments, native data by its declared length.
 * Both end in FileHoldsValue, which compares a value's place with the file length that the caller
 * passes in.
 */
#include "volume/PixelDataCheck.h"

#include "platform/dicom/DicomValues.h"

#include <QFile>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcistrmf.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <algorithm>
#include <sys/stat.h>

namespace vx::load {

namespace {

// Whether the file holds the whole value of `element`: a value left in the file by the toolkit must end within it (a
// value read into memory was in the file, or the toolkit would have failed).
bool FileHoldsValue(DcmElement* element, std::int64_t fileSize)
{
    const DcmInputStreamFactory* source = element->getInputStream();
    if (!source || source->ident() != DFT_DcmInputFileStreamFactory)
        return true;
    // An unknown length (-1 from FileLength) cannot vouch for a value still in the file, so it
    // counts as not held.
    if (fileSize < 0)
        return false;
    // A value of 524288 bytes at offset 1000 needs a file of at least 525288 bytes.
    const std::int64_t at = static_cast<const DcmInputFileStreamFactory*>(source)->getOffset();
    return at >= 0 && at + static_cast<std::int64_t>(element->getLengthField()) <= fileSize;
}

QString Bytes(std::int64_t n) { return QStringLiteral("%1 bytes").arg(n); }

} // namespace

QString ImageSizeProblem(std::int64_t rows, std::int64_t columns)
{
    if (rows <= 0 || columns <= 0)
        return QStringLiteral("no image size (%1 x %2)").arg(columns).arg(rows);
    if (rows > kMaxImageSide || columns > kMaxImageSide)
        return QStringLiteral("an image of %1 x %2 pixels, larger than the %3 x %3 the program can show")
            .arg(columns)
            .arg(rows)
            .arg(kMaxImageSide);
    return QString();
}

QString PixelDataProblem(DcmDataset* ds, std::int64_t fileSize)
{
    if (!ds)
        return QStringLiteral("no data set");
    // Both start at 0, which ImageSizeProblem refuses.
    int rows = 0, columns = 0;
    vx::dicom::GetUint16(ds, DCM_Rows, rows);
    vx::dicom::GetUint16(ds, DCM_Columns, columns);
    QString problem = ImageSizeProblem(rows, columns);
    if (!problem.isEmpty())
        return problem;
    // The range tests apply only to values that could be read. They also bound the size computed
    // below.
    int samples = 1, bits = 16;
    if (vx::dicom::GetUint16(ds, DCM_SamplesPerPixel, samples) && (samples < 1 || samples > 4))
        return QStringLiteral("%1 samples per pixel").arg(samples);
    if (vx::dicom::GetUint16(ds, DCM_BitsAllocated, bits) && (bits < 1 || bits > 64))
        return QStringLiteral("%1 bits allocated").arg(bits);
    std::int64_t frames = 1;
    if (vx::dicom::GetInteger(ds, DCM_NumberOfFrames, frames) && (frames < 1 || frames > (1 << 20)))
        return QStringLiteral("a frame count of %1").arg(frames);

    DcmElement* element = nullptr;
    // OFFalse keeps the search out of nested sequences, so the pixel data of an embedded icon is
    // not taken for the image's.
    if (ds->findAndGetElement(DCM_PixelData, element, OFFalse).bad() || !element)
        return QStringLiteral("no pixel data");
    // The transfer syntax the data set was read in decides which form the pixel data has.
    const DcmXfer xfer(ds->getOriginalXfer());
    if (xfer.isEncapsulated()) {
        // Compressed frames have no length of their own to check: each frame takes one fragment at least, and every
        // fragment must be in the file.
        DcmPixelSequence* sequence = nullptr;
        if (element->ident() != EVR_PixelData
            || static_cast<DcmPixelData*>(element)->getEncapsulatedRepresentation(xfer.getXfer(), nullptr, sequence).bad()
            || !sequence)
            return QStringLiteral("no encapsulated pixel data");
        // An empty sequence gives -1 here, which the message shows as 0.
        const std::int64_t fragments = static_cast<std::int64_t>(sequence->card()) - 1;   // after the offset table
        if (fragments < frames)
            return QStringLiteral("%1 compressed fragments for %2 frames").arg(std::max<std::int64_t>(fragments, 0)).arg(frames);
        // Starts at item 0, so the offset table must lie within the file too.
        for (unsigned long i = 0; i < sequence->card(); ++i) {
            DcmPixelItem* item = nullptr;
            if (sequence->getItem(item, i).bad() || !item || !FileHoldsValue(item, fileSize))
                return QStringLiteral("compressed pixel data cut short (the file ends within it)");
        }
        return QString();
    }
    // The limits above keep this in 64 bits: 2^26 pixels x 4 samples x 64 bits x 2^20 frames is
    // 2^54.
    const std::int64_t bitsPerFrame = static_cast<std::int64_t>(rows) * columns * samples * bits;
    // Rounded up once over all frames: three 10 x 10 frames of 1 bit are 300 bits, so 38 bytes.
    const std::int64_t needed = (bitsPerFrame * frames + 7) / 8;
    const std::int64_t length = element->getLengthField();
    // Longer data passes, such as a value padded to an even length.
    if (length < needed)
        return QStringLiteral("pixel data of %1, shorter than the image's %2").arg(Bytes(length), Bytes(needed));
    // The declared length can suffice while the file stops early, so the value's end is checked as
    // well.
    if (!FileHoldsValue(element, fileSize))
        return QStringLiteral("pixel data cut short (the file of %1 ends within its %2)").arg(Bytes(fileSize), Bytes(length));
    return QString();
}

std::int64_t FileLength(const QString& path)
{
    struct stat st {};
    // stat follows links, so a link to a regular file gives its target's length; folders and pipes
    // give -1.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return st.st_size;
}

} // namespace vx::load
