/*
 * Builds small generated DICOM studies, re-codes and decodes their files, and reads a study back
 * as sample values, so that tests can compare what went in with what came out. Generated files go
 * through ScanStudy, whose reader then serves ReadVolume for the slice order and the frames.
 * DecodedFrame takes the other path, through DCMTK alone, and so gives an independent reference.
 * Both it and Recode register the codecs before they touch a file. Failures mostly come back as
 * empty or false results, which callers must check.
 */
#include "tests/export/ExportTestSupport.h"

#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmjpeg/djrplol.h>
#include <dcmtk/dcmjpeg/djrploss.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace vx::test {

// Needs at least two slices: with one, first and last are the same file and the second rename
// finds nothing to move. The list inside `written` keeps the generator's order, so after the swap
// its first and last names hold each other's slice; only the returned list is in slice order.
QStringList SmallStudyInSliceOrder(bool compressed, const QString& patientId, int slices,
                                   vx::studygen::WrittenStudy* written)
{
    vx::studygen::StudySpec spec = SmallStudySpec(patientId, compressed, slices);
    spec.deviceSerial = QStringLiteral("SN-4711");
    spec.rescaleIntercept = -1024;
    vx::studygen::WrittenStudy local;
    vx::studygen::WrittenStudy* out = written ? written : &local;
    if (WriteGeneratedStudy(spec, out).isEmpty())
        return {};
    QStringList files = out->sliceFiles;
    // The first and the last slice swap their names: the folder's order is no longer the slice order.
    const QString first = files.first(), last = files.last(), held = first + QStringLiteral(".held");
    // The swap goes through a third name because QFile::rename does not replace an existing file.
    if (!QFile::rename(first, held) || !QFile::rename(last, first) || !QFile::rename(held, last)) {
        ADD_FAILURE() << "the slice files could not be renamed";
        return {};
    }
    // The names trade places in the list too, so entry 0 still leads to the first slice, now
    // stored under the last name.
    files.first() = last;
    files.last() = first;
    return files;
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString NewSandboxFolder(const QString& name)
{
    const QString path = SandboxRoot() + u'/' + name;
    // Removal comes first, since mkpath keeps whatever an existing folder holds. The name may
    // contain slashes, because mkpath also creates the parents.
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

bool WriteTestFile(const QString& path, const QByteArray& bytes, bool executable)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A short write counts as a failure, just as a failed open does.
    const bool written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    file.close();
    EXPECT_TRUE(written) << path.toStdString();
    if (executable)
        ::chmod(QFile::encodeName(path).constData(), 0755);
    return written;
}

int ExtractIsoImage(const QString& xorriso, const QString& image, const QString& folder, QByteArray* output)
{
    // xorriso refuses to copy from an image to disk until osirrox is turned on, and the stdio:
    // prefix makes it take the path as a plain file.
    return RunTool(xorriso, {QStringLiteral("-osirrox"), QStringLiteral("on"), QStringLiteral("-indev"),
                             QStringLiteral("stdio:") + image, QStringLiteral("-extract"), QStringLiteral("/"), folder},
                   output);
}

std::unique_ptr<CWorkerThreadDicomRead> ScanStudy(const QString& folder, CStudyInfo& info)
{
    auto reader = std::make_unique<CWorkerThreadDicomRead>();
    // The reader's fields must be set before the scan starts. The scan's own result is not passed
    // on; callers look at m_nSliceCount instead.
    reader->m_bFillAppSliceTable = false;
    reader->m_szStudyFolder = folder;
    reader->LoadDICOMHeaders(&info, false, false);
    return reader;
}

QByteArray DciodvfyErrors(const QString& path)
{
    QByteArray output;
    RunTool(Tool("dciodvfy"), {path}, &output);
    QByteArray errors;
    for (const QByteArray& line : output.split('\n')) {
        if (line.startsWith("Error"))
            errors += line + '\n';
    }
    return errors;
}

bool Recode(const QString& path, E_TransferSyntax xfer, const QString& outPath)
{
    EnsureDicomCodecs();
    DcmFileFormat file;
    if (file.loadFile(QFile::encodeName(path).constData()).bad())
        return false;
    DcmDataset* ds = file.getDataset();
    const DJ_RPLossless lossless(1, 0);
    const DJ_RPLossy lossy(25);
    const DcmRepresentationParameter* parameter = nullptr;
    // Process 14 SV1 allows only predictor 1, hence the lossless parameter (1, 0). Any other
    // target syntax keeps a null parameter.
    if (xfer == EXS_JPEGProcess14SV1)
        parameter = &lossless;
    else if (xfer == EXS_JPEGProcess2_4)
        parameter = &lossy;
    // chooseRepresentation creates the pixel data in the new syntax, and canWriteXfer then
    // confirms that the whole data set can be saved in it.
    if (ds->chooseRepresentation(xfer, parameter).bad() || !ds->canWriteXfer(xfer))
        return false;
    return file.saveFile(QFile::encodeName(outPath).constData(), xfer, EET_ExplicitLength).good();
}

std::vector<std::uint16_t> DecodedFrame(const QString& path, int frame)
{
    EnsureDicomCodecs();
    DcmFileFormat file;
    if (file.loadFile(QFile::encodeName(path).constData()).bad())
        return {};
    DcmDataset* ds = file.getDataset();
    DcmElement* element = nullptr;
    if (ds->findAndGetElement(DCM_PixelData, element).bad())
        return {};
    auto* pixels = static_cast<DcmPixelData*>(element);
    Uint32 size = 0;
    if (pixels->getUncompressedFrameSize(ds, size).bad())
        return {};
    // The byte count is rounded up to whole 16-bit samples: 512 bytes give 256 samples, 513 would
    // give 257.
    std::vector<std::uint16_t> samples((size + 1) / 2);
    Uint32 start = 0;
    OFString model;
    if (pixels->getUncompressedFrame(ds, static_cast<Uint32>(frame), start, samples.data(), size, model).bad())
        return {};
    return samples;
}

Volume ReadVolume(const QString& folder)
{
    Volume volume;
    CStudyInfo info;
    const auto reader = ScanStudy(folder, info);
    // Without slices the volume returns empty with compression still -1, which tells it from a
    // scanned native study.
    if (reader->m_nSliceCount <= 0 || !reader->m_paFiles)
        return volume;
    volume.compression = reader->m_nCompression;
    volume.multiFrame = reader->m_bMultiFrame;
    const QStringList files = *reader->m_paFiles;
    for (int k = 0; k < reader->m_nSliceCount; ++k) {
        const SliceOrderEntry& row = reader->m_pSliceOrder[k];
        DcmFileFormat file;
        // nIndex is a frame number in a multi-frame study, where the only file is entry 0, and a
        // file number otherwise.
        const QString path = files[volume.multiFrame ? 0 : row.nIndex];
        if (file.loadFile(QFile::encodeName(path).constData()).bad())
            return {};
        DcmDataset* ds = file.getDataset();
        double intercept = 0.0;
        OFString text;
        // The multi-frame form for other systems holds it in its functional groups.
        if (ds->findAndGetOFString(DCM_RescaleIntercept, text, 0, OFTrue).good())
            intercept = std::atof(text.c_str());
        std::vector<std::int16_t> samples(static_cast<std::size_t>(reader->m_nRows * reader->m_nColumns));
        if (reader->FetchFrame(ds, volume.multiFrame ? row.nIndex : 0, reader->m_nRows, reader->m_nColumns,
                               samples.data())
            != 0)
            return {};
        // The intercept is cut to a whole number before it is added: a stored 1000 with intercept
        // -1024 becomes -24.
        for (std::int16_t& s : samples)
            s = static_cast<std::int16_t>(s + static_cast<int>(intercept));
        volume.slices.push_back(std::move(samples));
        volume.positions.push_back(row.dPosition);
    }
    return volume;
}

} // namespace vx::test
