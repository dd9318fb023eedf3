// Speed of the rotated-volume export on a CT-sized phantom turned 15 degrees: the sampling of every output slice (the
// export's rows shared by the worker pool), against vtkImageReslice doing the same resampling (trilinear, the same
// turn, the same output grid, the same thread count) where the benchmark is built with VTK; and the whole export
// (sampling and coding on the worker pool, writing the series and moving it into the export folder) against a plain
// DCMTK loop that writes the same slices as JPEG lossless, plus the sampling.
//
// Goals: the sampling within 1.2 x VTK; the export within 1.3 x the plain loop plus the sampling.
//
// The sampled slices are checked against VTK's (largest difference where both sample the volume; fixed-point against
// floating-point weights) and the exported series' slice count against the one the export predicts; the benchmark
// ends with exit code 1 when a check fails.
//
// Usage: rotated_export [--size 512x512x400] [--spacing 0.3] [--threads N] [--runs 3]
// Defaults: the worker pool's thread count, 3 timed runs after one warm-up; each figure is the median.

#include "bench/BenchStudies.h"
#include "bench/BenchTiming.h"
#include "bench/BenchVolume.h"
#include "core/SampleValues.h"
#include "export/formats/RotatedVolumeExport.h"
#include "platform/WorkerPool.h"
#include "platform/dicom/DicomCodecs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmjpeg/djrplol.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#ifdef VEXA_HAVE_VTK
#include "bench/BenchVtk.h"

#include <vtkImageData.h>
#include <vtkImageReslice.h>
#include <vtkMatrix4x4.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkShortArray.h>
#endif

namespace {

using vx::bench::MedianMs;
using vx::bench::MedianPairMs;

vx::bench::FailureNote Failed("rotated_export");
constexpr short kFill = -1000;
constexpr double kTurnDegrees = 15.0;

// The head phantom of the reslice benchmark: air, soft tissue with some texture, a bone shell and a dense block.
struct Volume {
    int columns, rows, slices;
    std::unique_ptr<short[]> block;
    std::vector<short*> pointers;

    Volume(int c, int r, int s) : columns(c), rows(r), slices(s), block(new short[std::size_t(c) * r * s])
    {
        for (int z = 0; z < s; ++z)
            pointers.push_back(block.get() + std::size_t(z) * c * r);
        vx::WorkerPool::Shared().ForEach(s, vx::WorkerPool::Shared().Threads(), [&](int z, int) {
            short* slice = pointers[std::size_t(z)];
            const double dz = (z - s / 2.0) / (0.45 * s);
            for (int y = 0; y < r; ++y) {
                const double dy = (y - r / 2.0) / (0.4 * r);
                for (int x = 0; x < c; ++x) {
                    const double dx = (x - c / 2.0) / (0.42 * c);
                    const double q = dx * dx + dy * dy + dz * dz;
                    int v = q < 0.72 ? 40 + ((x * 7 + y * 13 + z * 3) & 63) : (q < 1.0 ? 1100 + ((x + y) & 255) : -1000);
                    if (y > r * 0.55 && y < r * 0.7 && std::abs(x - c / 2) < c / 5 && z > s / 4 && z < s / 2)
                        v = 2200 + (z & 127);
                    slice[std::size_t(y) * c + x] = static_cast<short>(v);
                }
            }
        });
    }
};

void Attach(CWorkerThreadExportRotatedVolume& worker, const Volume& v, double spacing, int threads)
{
    worker.m_ppSlices = v.pointers.data();
    worker.m_anVolumeSize[0] = v.columns;
    worker.m_anVolumeSize[1] = v.rows;
    worker.m_anVolumeSize[2] = v.slices;
    worker.m_adVoxelSize[0] = worker.m_adVoxelSize[1] = worker.m_adVoxelSize[2] = spacing;
    worker.m_sFillValue = kFill;
    worker.m_nSampleThreads = threads;
    // A head pitched forward: the turn about the volume's x axis, which adds slices below and above.
    if (!worker.m_Rotation.RotateAboutAxis(2, kTurnDegrees * std::numbers::pi / 180.0))
        Failed("the turn is refused");
}

// The export's own preparation of the sampling: the rotation about the volume's centre and the slices it adds.
struct Grid {
    int below = 0, above = 0, total = 0;
};

Grid PrepareSampling(CWorkerThreadExportRotatedVolume& worker)
{
    const double extent[3] = {worker.m_anVolumeSize[0] * worker.m_adVoxelSize[0],
                              worker.m_anVolumeSize[1] * worker.m_adVoxelSize[1],
                              worker.m_anVolumeSize[2] * worker.m_adVoxelSize[2]};
    worker.m_Rotation.SetCentre(static_cast<int>(extent[0] * 0.5), static_cast<int>(extent[1] * 0.5),
                                static_cast<int>(extent[2] * 0.5));
    Grid g;
    worker.ComputeExtraSlices(&g.above, &g.below, extent[0], extent[1], extent[2]);
    g.total = g.below + worker.m_anVolumeSize[2] + g.above;
    return g;
}

// Every output slice, one after the other as the export samples them.
void SampleAll(const CWorkerThreadExportRotatedVolume& worker, const Grid& g, short* out)
{
    const std::size_t plane = std::size_t(worker.m_anVolumeSize[0]) * worker.m_anVolumeSize[1];
    for (int k = -g.below; k < worker.m_anVolumeSize[2] + g.above; ++k)
        worker.SampleSlice(k, out + std::size_t(k + g.below) * plane);
}

// The plain loop: each slice into a data set made from the loaded study's header, coded as JPEG lossless by DCMTK
// and saved.
void PlainLoop(DcmFileFormat& header, const short* slices, int columns, int rows, int count, const QString& folder)
{
    const DJ_RPLossless lossless(1, 0);
    const std::size_t plane = std::size_t(columns) * rows;
    for (int k = 0; k < count; ++k) {
        DcmFileFormat file(header);
        DcmDataset* ds = file.getDataset();
        char uid[100];
        const bool ok =
            ds->putAndInsertUint16(DCM_Columns, Uint16(columns)).good()
            && ds->putAndInsertUint16(DCM_Rows, Uint16(rows)).good()
            && ds->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT))
                   .good()
            && ds->putAndInsertString(DCM_InstanceNumber, std::to_string(k + 1).c_str()).good()
            && ds->putAndInsertUint16Array(DCM_PixelData, reinterpret_cast<const Uint16*>(slices + plane * k),
                                           static_cast<unsigned long>(plane))
                   .good()
            && ds->chooseRepresentation(EXS_JPEGProcess14SV1, &lossless).good()
            && ds->canWriteXfer(EXS_JPEGProcess14SV1);
        if (!ok)
            return Failed("a slice cannot be coded");
        const QString path = folder + QStringLiteral("/%1.dcm").arg(k, 4, 10, QLatin1Char('0'));
        if (file.saveFile(QFile::encodeName(path).constData(), EXS_JPEGProcess14SV1, EET_ExplicitLength).bad())
            return Failed("a slice cannot be saved");
    }
}

void Empty(const QString& folder)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    vx::bench::VolumeOptions defaults;
    defaults.threads = vx::WorkerPool::Shared().Threads();
    defaults.runs = 3;
    const vx::bench::VolumeOptions o = vx::bench::ParseVolumeOptions(argc, argv, defaults);
    const int threads = std::min(o.threads, vx::WorkerPool::Shared().Threads());
    const std::string size = o.SizeText();
    const char* sz = size.c_str();

    QTemporaryDir root;
    if (!vx::bench::UseTemporaryRoot(root))
        return 1;
    vx::dicom::RegisterDicomCodecs();
    // The loaded study only lends the export its header: a small one of the same patient space.
    const QString imageRoot = root.path() + QStringLiteral("/ImageRoot");
    const QString study = vx::bench::WriteBenchStudy(
        imageRoot, vx::bench::RampStudySpec(16, 16, 2, QStringLiteral("ROTATED")));
    if (study.isEmpty())
        return 1;
    const QString exportFolder = root.path() + QStringLiteral("/RotatedExport");
    const QString plainFolder = root.path() + QStringLiteral("/plain");

    const Volume volume(o.columns, o.rows, o.slices);
    CWorkerThreadExportRotatedVolume sampler;
    Attach(sampler, volume, o.spacing, threads);
    const Grid grid = PrepareSampling(sampler);
    const std::size_t plane = std::size_t(o.columns) * o.rows;
    std::vector<short> ours(plane * std::size_t(grid.total));
    std::printf("volume: %s voxels of %.2f mm turned %.0f degrees, %d output slices (%d below, %d above), %d "
                "threads\n",
                sz, o.spacing, kTurnDegrees, grid.total, grid.below, grid.above, threads);

    double samplingMs = 0.0;
#ifdef VEXA_HAVE_VTK
    vtkNew<vtkShortArray> scalars;
    scalars->SetArray(volume.block.get(), vtkIdType(plane) * o.slices, 1);
    vtkNew<vtkImageData> image;
    image->SetDimensions(o.columns, o.rows, o.slices);
    image->SetSpacing(o.spacing, o.spacing, o.spacing);
    image->SetOrigin(0, 0, 0);
    image->GetPointData()->SetScalars(scalars);
    // Output point p (mm, slice k at k x spacing) samples the input at c + R (p - c), R the export's turn.
    const CQuaternion q = sampler.m_Rotation.Quaternion();
    double centre[3];
    sampler.m_Rotation.GetCentre(&centre[0], &centre[1], &centre[2]);
    vtkNew<vtkMatrix4x4> axes;
    for (int column = 0; column < 3; ++column) {
        double v[3] = {0, 0, 0};
        v[column] = 1.0;
        q.Rotate(&v[0], &v[1], &v[2]);
        for (int row = 0; row < 3; ++row)
            axes->SetElement(row, column, v[row]);
    }
    for (int row = 0; row < 3; ++row) {
        double turned = 0.0;
        for (int column = 0; column < 3; ++column)
            turned += axes->GetElement(row, column) * centre[column];
        axes->SetElement(row, 3, centre[row] - turned);
    }
    vtkNew<vtkImageReslice> reslice;
    reslice->SetInputData(image);
    reslice->SetResliceAxes(axes);
    reslice->SetOutputSpacing(o.spacing, o.spacing, o.spacing);
    reslice->SetOutputOrigin(0, 0, 0);
    reslice->SetOutputExtent(0, o.columns - 1, 0, o.rows - 1, -grid.below, o.slices + grid.above - 1);
    reslice->SetInterpolationModeToLinear();
    reslice->SetBackgroundLevel(kFill);
    vx::bench::HoldVtkThreads(reslice, threads);
    // Ours and VTK's timed in turn, so that both see the same load on the machine.
    const auto [oursMs, vtkMs] = MedianPairMs(
        o.runs, [&] { SampleAll(sampler, grid, ours.data()); },
        [&] {
            reslice->Modified();
            reslice->Update();
        });
    samplingMs = oursMs;
    std::printf("sampling %s %d slices %d threads: %.1f ms\n", sz, grid.total, threads, oursMs);
    std::printf("sampling %s Mvoxels/s: %.1f\n", sz, double(plane) * grid.total / oursMs / 1e3);
    std::printf("vtk reslice trilinear %s %d threads: %.1f ms\n", sz, threads, vtkMs);
    std::printf("ratio sampling/vtk reslice: %.3f (goal 1.2)\n", oursMs / vtkMs);
    {
        // Where both sample the volume the two agree within the weights' rounding; at its faces VTK's half-voxel
        // border and the fixed-point positions may place a sample on either side.
        const short* theirs = static_cast<const short*>(reslice->GetOutput()->GetScalarPointer());
        int largest = 0;
        std::size_t edge = 0;
        for (std::size_t i = 0; i < ours.size(); ++i) {
            if ((ours[i] == kFill) != (theirs[i] == kFill)) {
                ++edge;
                continue;
            }
            largest = std::max(largest, std::abs(ours[i] - theirs[i]));
        }
        constexpr int kTolerance = 16;
        std::printf("check sampling against vtk: %s, largest difference %d (tolerance %d), %.4f%% of the voxels "
                    "sampled on one side only\n",
                    largest <= kTolerance ? "ok" : "FAILED", largest, kTolerance, 100.0 * double(edge) / ours.size());
        if (largest > kTolerance)
            Failed("the sampling differs from vtk's");
    }
#else
    samplingMs = MedianMs(o.runs, [&] { SampleAll(sampler, grid, ours.data()); });
    std::printf("sampling %s %d slices %d threads: %.1f ms\n", sz, grid.total, threads, samplingMs);
    std::printf("sampling %s Mvoxels/s: %.1f\n", sz, double(plane) * grid.total / samplingMs / 1e3);
    std::printf("vtk: not built (scripts/bench.sh installs it)\n");
#endif

    // The whole export, as the main window's worker runs it (on this thread here).
    const double exportMs = MedianMs(
        o.runs,
        [&] {
            CWorkerThreadExportRotatedVolume worker;
            Attach(worker, volume, o.spacing, threads);
            worker.m_strStudyFolder = study;
            worker.m_strImageRoot = imageRoot;
            worker.m_strExportFolder = exportFolder;
            worker.UpdateAndSaveRotation();
            if (worker.m_bFailed)
                Failed("the export failed");
        },
        [&] { Empty(exportFolder); });
    const int exported = static_cast<int>(QDir(exportFolder).entryList({QStringLiteral("*.dcm")}, QDir::Files).size());
    if (exported != grid.total) {
        std::printf("check exported slices: FAILED, %d files for %d slices\n", exported, grid.total);
        Failed("the export wrote another slice count");
    }

    DcmFileFormat header;
    {
        const QStringList files = QDir(study).entryList({QStringLiteral("*.dcm")}, QDir::Files, QDir::Name);
        if (files.isEmpty()
            || header.loadFile(QFile::encodeName(study + u'/' + files.first()).constData()).bad())
            return 1;
        header.getDataset()->findAndDeleteElement(DCM_PixelData);
        header.getDataset()->putAndInsertUint16(DCM_BitsAllocated, 16);
        header.getDataset()->putAndInsertUint16(DCM_BitsStored, 16);
        header.getDataset()->putAndInsertUint16(DCM_HighBit, 15);
        header.getDataset()->putAndInsertUint16(DCM_PixelRepresentation, 1);
    }
    const double loopMs = MedianMs(
        o.runs, [&] { PlainLoop(header, ours.data(), o.columns, o.rows, grid.total, plainFolder); },
        [&] { Empty(plainFolder); });
    if (Failed.Any())
        return 1;
    std::printf("rotated export %s %d slices: %.1f ms\n", sz, grid.total, exportMs);
    std::printf("rotated export slices per second: %.1f\n", grid.total * 1000.0 / exportMs);
    std::printf("dcmtk loop writing the slices as JPEG lossless: %.1f ms\n", loopMs);
    std::printf("ratio export/(dcmtk loop + sampling): %.3f (goal 1.3)\n", exportMs / (loopMs + samplingMs));
    return 0;
}
