/*
 * Builds a small DICOM file in memory from a MakerFile and saves it, or fills a folder with such
 * files, one per slice. WriteMakerFile puts the header and pixels, runs the caller's first edit,
 * computes the checksum, runs the second edit, compresses if asked and saves; this order decides
 * which changes the checksum can see. A text element that cannot be put is reported as a test
 * failure, and the caller gets false.
 */
#include "tests/support/MakerFileFixture.h"

#include "core/HeaderChecksum.h"
#include "tests/support/GeneratedStudy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmjpeg/djrplol.h>

#include <gtest/gtest.h>

#include <cstdio>

namespace vx::test {

namespace {

// Six significant digits keep the text within the 16 characters of a DICOM decimal string; further
// digits are rounded away: 0.1234567 becomes "0.123457".
std::string Number(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

bool Put(DcmDataset& ds, const DcmTagKey& key, const std::string& value)
{
    OFCondition c = ds.putAndInsertString(key, value.c_str());
    if (c.bad())
        ADD_FAILURE() << "putAndInsertString " << key.toString().c_str() << ": " << c.text();
    return c.good();
}

bool PutPrivate(DcmDataset& ds, Uint16 group, Uint16 element, DcmEVR vr, const std::string& value)
{
    OFCondition c = ds.putAndInsertString(DcmTag(group, element, vr), value.c_str());
    if (c.bad())
        ADD_FAILURE() << "private element: " << c.text();
    return c.good();
}

} // namespace

std::string PositionText(double z)
{
    return "0\\0\\" + Number(z);
}

// With firstSample 100, index 5 of frame 2 holds 100 + 5 + 2000 = 2105. The sum is made as int and
// then cut to 16 bits: 32768 becomes -32768.
short FixtureSample(const MakerFile& f, int frame, int index)
{
    return static_cast<short>(f.firstSample + index + 1000 * frame);
}

bool WriteMakerFile(const QString& path, const MakerFile& f)
{
    EnsureDicomCodecs();
    DcmFileFormat file;
    DcmDataset& ds = *file.getDataset();
    // Instances count from 0 but the UID suffix from 1: series UID "1.2" with instance 0 gives
    // "1.2.1".
    const std::string sop = f.sopUid.empty() ? f.seriesUid + "." + std::to_string(f.instance + 1) : f.sopUid;
    bool ok = Put(ds, DCM_SOPClassUID, UID_CTImageStorage) && Put(ds, DCM_SOPInstanceUID, sop)
              && Put(ds, DCM_StudyInstanceUID, f.studyUid) && Put(ds, DCM_SeriesInstanceUID, f.seriesUid)
              && Put(ds, DCM_Modality, f.modality) && Put(ds, DCM_PatientName, f.patientName)
              && Put(ds, DCM_AcquisitionDate, f.acquisitionDate) && Put(ds, DCM_AcquisitionTime, f.acquisitionTime)
              && Put(ds, DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0") && Put(ds, DCM_RescaleIntercept, "0")
              && Put(ds, DCM_PhotometricInterpretation, "MONOCHROME2");
    if (!f.manufacturer.empty())
        ok = ok && Put(ds, DCM_Manufacturer, f.manufacturer);
    if (!f.characterSet.empty())
        ok = ok && Put(ds, DCM_SpecificCharacterSet, f.characterSet);
    if (!f.patientId.empty())
        ok = ok && Put(ds, DCM_PatientID, f.patientId);
    // DICOM orders the pair as row spacing, then column spacing. A columnSpacing alone writes
    // nothing, since pixelSpacing decides whether the element exists.
    if (!std::isnan(f.pixelSpacing))
        ok = ok && Put(ds, DCM_PixelSpacing,
                       Number(f.pixelSpacing) + "\\" + Number(std::isnan(f.columnSpacing) ? f.pixelSpacing : f.columnSpacing));
    if (!std::isnan(f.sliceThickness))
        ok = ok && Put(ds, DCM_SliceThickness, Number(f.sliceThickness));
    if (!f.imagePosition.empty())
        ok = ok && Put(ds, DCM_ImagePositionPatient, f.imagePosition);
    if (f.frames > 1 || f.writeNumberOfFrames)
        ok = ok && Put(ds, DCM_NumberOfFrames, std::to_string(f.frames));
    ok = ok && ds.putAndInsertUint16(DCM_Rows, static_cast<Uint16>(f.rows)).good()
         && ds.putAndInsertUint16(DCM_Columns, static_cast<Uint16>(f.columns)).good()
         && ds.putAndInsertUint16(DCM_SamplesPerPixel, 1).good() && ds.putAndInsertUint16(DCM_BitsAllocated, 16).good()
         && ds.putAndInsertUint16(DCM_BitsStored, 16).good() && ds.putAndInsertUint16(DCM_HighBit, 15).good()
         && ds.putAndInsertUint16(DCM_PixelRepresentation, 1).good();
    ok = ok && PutPrivate(ds, 0x0009, 0x0101, EVR_LO, "1");

    // The pixel data holds at least one frame, even when `frames` is 0.
    const int frames = std::max(1, f.frames);
    const std::size_t samples = std::size_t(f.rows) * f.columns;
    std::vector<Uint16> pixels(samples * frames);
    for (int fr = 0; fr < frames; ++fr)
        for (std::size_t i = 0; i < samples; ++i)
            pixels[fr * samples + i] = static_cast<Uint16>(FixtureSample(f, fr, static_cast<int>(i)));
    ok = ok && ds.putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size())).good();
    if (!ok)
        return false;
    if (f.edit)
        f.edit(ds);

    if (f.checksum != ChecksumKind::Missing) {
        // Computed before element (0009,0100) is inserted and while the pixels are still
        // uncompressed, but with the UID of the transfer syntax the file will be saved in.
        const std::int64_t sum = ComputeHeaderChecksum(ds, QByteArray(DcmXfer(f.xfer).getXferID()));
        QByteArray text;
        // Wrong is formatted like Right, only from a sum one higher. Empty writes the element
        // without a value, whereas Missing skips this whole block.
        switch (f.checksum) {
        case ChecksumKind::Right: text = FormatHeaderChecksum(sum); break;
        case ChecksumKind::Wrong: text = FormatHeaderChecksum(sum + 1); break;
        case ChecksumKind::Zero: text = "0"; break;
        default: break;   // Empty
        }
        if (!PutPrivate(ds, 0x0009, 0x0100, EVR_LO, text.toStdString()))
            return false;
    }
    if (f.editAfterChecksum)
        f.editAfterChecksum(ds);

    if (f.xfer == EXS_JPEGProcess14SV1) {
        // Predictor 1 and point transform 0: no low bits are shifted away, so the samples decode
        // to their exact values. The encoder must be registered by now, which the
        // EnsureDicomCodecs call at the top sees to.
        DJ_RPLossless params(1, 0);
        OFCondition c = ds.chooseRepresentation(EXS_JPEGProcess14SV1, &params);
        if (c.bad() || !ds.canWriteXfer(EXS_JPEGProcess14SV1)) {
            ADD_FAILURE() << "JPEG lossless encoding: " << c.text();
            return false;
        }
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    OFCondition c = file.saveFile(OFFilename(QFile::encodeName(path).constData()), f.xfer);
    if (c.bad())
        ADD_FAILURE() << "saveFile " << path.toStdString() << ": " << c.text();
    return c.good();
}

// Each slice starts from a fresh copy of `base`, so what perSlice changes does not carry over to
// the next one. perSlice runs last and may replace the instance or the position; the file name
// still follows i. The first failure ends the loop and leaves the earlier files in the folder.
bool WriteMakerStudy(const QString& folder, int count, const MakerFile& base,
                     const std::function<double(int)>& positionOf, const std::function<void(int, MakerFile&)>& perSlice)
{
    for (int i = 0; i < count; ++i) {
        MakerFile f = base;
        f.instance = i;
        f.imagePosition = PositionText(positionOf(i));
        if (perSlice)
            perSlice(i, f);
        char name[16];
        std::snprintf(name, sizeof name, "/%04d.dcm", i);
        if (!WriteMakerFile(folder + QString::fromLatin1(name), f))
            return false;
    }
    return true;
}

} // namespace vx::test
