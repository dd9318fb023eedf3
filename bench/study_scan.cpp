// Speed of the study reader's header scan (folder listing, DICOM file test, header load with the 4096-byte read
// limit, maker test and checksum, consistency checks, slice table, summary cache) against a plain DCMTK loadFile loop
// over the same files with the same read limit, for studies of 400 and 2000 slices.
//
// Usage: study_scan [columns rows [runs [slice counts...]]]
// Defaults: 512 x 512 slices, 7 timed runs after one warm-up, studies of 400 and 2000 slices; each figure is the
// median. The studies are written once into a temporary folder and removed at the end.

#include "bench/BenchImages.h"
#include "volume/HeaderChecksum.h"
#include "volume/WorkerThreadDicomRead.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using vx::bench::Median;

// One slice in the maker's form: the identifying header, geometry, the header checksum and the samples.
bool WriteSlice(const QString& path, int columns, int rows, int index, const std::vector<Uint16>& pixels)
{
    DcmFileFormat file;
    DcmDataset& ds = *file.getDataset();
    const std::string series = "2.16.840.572093.9.2";
    const std::string position = "0\\0\\" + std::to_string(-0.25 * index);
    bool ok = ds.putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage).good()
              && ds.putAndInsertString(DCM_SOPInstanceUID, (series + "." + std::to_string(index + 1)).c_str()).good()
              && ds.putAndInsertString(DCM_StudyInstanceUID, "2.16.840.572093.9.1").good()
              && ds.putAndInsertString(DCM_SeriesInstanceUID, series.c_str()).good()
              && ds.putAndInsertString(DCM_Modality, "CT").good()
              && ds.putAndInsertString(DCM_Manufacturer, "Corvane").good()
              && ds.putAndInsertString(DCM_ManufacturerModelName, "Vexa").good()
              && ds.putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 100").good()
              && ds.putAndInsertString(DCM_PatientName, "Bench^Study").good()
              && ds.putAndInsertString(DCM_PatientID, "BENCH-1").good()
              && ds.putAndInsertString(DCM_PatientBirthDate, "19700101").good()
              && ds.putAndInsertString(DCM_PatientSex, "F").good()
              && ds.putAndInsertString(DCM_AcquisitionDate, "20240115").good()
              && ds.putAndInsertString(DCM_AcquisitionTime, "093015").good()
              && ds.putAndInsertString(DCM_PixelSpacing, "0.25\\0.25").good()
              && ds.putAndInsertString(DCM_SliceThickness, "0.25").good()
              && ds.putAndInsertString(DCM_ImagePositionPatient, position.c_str()).good()
              && ds.putAndInsertString(DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0").good()
              && ds.putAndInsertString(DCM_RescaleIntercept, "-1000").good()
              && ds.putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2").good()
              && ds.putAndInsertString(DcmTag(0x0009, 0x0101, EVR_LO), "1").good()
              && ds.putAndInsertUint16(DCM_Rows, static_cast<Uint16>(rows)).good()
              && ds.putAndInsertUint16(DCM_Columns, static_cast<Uint16>(columns)).good()
              && ds.putAndInsertUint16(DCM_SamplesPerPixel, 1).good()
              && ds.putAndInsertUint16(DCM_BitsAllocated, 16).good()
              && ds.putAndInsertUint16(DCM_BitsStored, 16).good() && ds.putAndInsertUint16(DCM_HighBit, 15).good()
              && ds.putAndInsertUint16(DCM_PixelRepresentation, 1).good()
              && ds.putAndInsertUint16Array(DCM_PixelData, pixels.data(), pixels.size()).good();
    DcmItem meta;
    ok = ok && meta.putAndInsertString(DCM_TransferSyntaxUID, UID_LittleEndianExplicitTransferSyntax).good();
    const std::int64_t sum = ComputeDicomHeaderChecksum(&meta, &ds).nUnsigned;
    ok = ok && ds.putAndInsertString(DcmTag(0x0009, 0x0100, EVR_LO), FormatHeaderChecksum(sum).constData()).good();
    return ok && file.saveFile(OFFilename(QFile::encodeName(path).constData()), EXS_LittleEndianExplicit).good();
}

bool WriteStudy(const QString& folder, int columns, int rows, int slices)
{
    QDir().mkpath(folder);
    std::vector<Uint16> pixels(std::size_t(columns) * rows);
    const std::vector<short> picture = vx::bench::Phantom(columns, rows);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<Uint16>(picture[i] + 1000);
    for (int i = 0; i < slices; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "/%04d.dcm", i);
        if (!WriteSlice(folder + QString::fromLatin1(name), columns, rows, i, pixels))
            return false;
    }
    return true;
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool Measure(const QString& folder, int slices, int runs)
{
    QStringList files;
    CWorkerThreadDicomRead::ListDICOMFiles(folder, false, files);
    std::vector<double> scan;
    std::vector<double> plain;
    for (int run = 0; run <= runs; ++run) {   // run 0 warms up
        auto t0 = std::chrono::steady_clock::now();
        CWorkerThreadDicomRead reader;
        CStudyInfo info;
        reader.m_szStudyFolder = folder;
        reader.LoadDICOMHeaders(&info, false, false);
        const double scanSeconds = SecondsSince(t0);
        if (reader.m_nSliceCount != slices) {
            std::fprintf(stderr, "the scan found %d of %d slices\n", reader.m_nSliceCount, slices);
            return false;
        }
        t0 = std::chrono::steady_clock::now();
        for (const QString& path : files) {
            DcmFileFormat file;
            if (file.loadFile(OFFilename(QFile::encodeName(path).constData()), EXS_Unknown, EGL_noChange, 4096).bad()) {
                std::fprintf(stderr, "loadFile failed: %s\n", qPrintable(path));
                return false;
            }
        }
        const double plainSeconds = SecondsSince(t0);
        if (run > 0) {
            scan.push_back(scanSeconds * 1000.0);
            plain.push_back(plainSeconds * 1000.0);
        }
    }
    const double scanMs = Median(scan);
    const double plainMs = Median(plain);
    std::printf("header scan %d files: %.1f ms\n", slices, scanMs);
    std::printf("dcmtk loadFile loop %d files: %.1f ms\n", slices, plainMs);
    std::printf("ratio header scan %d files: %.3f\n", slices, scanMs / plainMs);
    return true;
}

int Argument(int argc, char** argv, int index, int fallback)
{
    if (index >= argc)
        return fallback;
    const int value = std::atoi(argv[index]);
    return value > 0 ? value : fallback;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int columns = Argument(argc, argv, 1, 512);
    const int rows = Argument(argc, argv, 2, 512);
    const int runs = Argument(argc, argv, 3, 7);
    std::vector<int> counts;
    for (int i = 4; i < argc; ++i)
        if (const int n = std::atoi(argv[i]); n > 0 && n <= kSliceOrderRows)
            counts.push_back(n);
    if (counts.empty())
        counts = {400, 2000};

    QTemporaryDir root;
    if (!root.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    for (int slices : counts) {
        const QString folder = root.path() + QStringLiteral("/study%1").arg(slices);
        if (!WriteStudy(folder, columns, rows, slices)) {
            std::fprintf(stderr, "writing the study of %d slices failed\n", slices);
            return 1;
        }
        if (!Measure(folder, slices, runs))
            return 1;
    }
    return 0;
}
