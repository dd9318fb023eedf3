#include "export/formats/RotatedVolumeExport.h"

#include "core/DataReconCT.h"
#include "core/DateNumberText.h"
#include "core/KORLog.h"
#include "core/SampleValues.h"
#include "core/IBXFile.h"
#include "export/formats/DicomExport.h"
#include "export/formats/DicomImport.h"
#include "export/formats/ExportConversion.h"
#include "export/formats/ExportMedium.h"
#include "export/formats/StandardForm.h"
#include "platform/Format.h"
#include "platform/UiService.h"
#include "platform/SharedFolders.h"
#include "platform/WorkerPool.h"
#include "platform/dicom/CheckedDicomFile.h"
#include "platform/dicom/DicomValues.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <memory>
#include <new>
#include <system_error>
#include <vector>

CWorkerThreadExportRotatedVolume::CWorkerThreadExportRotatedVolume() = default;

CWorkerThreadExportRotatedVolume::CWorkerThreadExportRotatedVolume(AFX_THREADPROC pfnThreadProc)
    : CWorkerThread(pfnThreadProc)
{
}

void CWorkerThreadExportRotatedVolume::Go()
{
    UpdateAndSaveRotation();
}

namespace {

// The cell of one axis at a position in 1/1024 sample: lower index, upper index and fraction (0 .. 1024). The last
// sample is the upper end of the last cell; an axis of one sample has the one sample at both ends.
struct AxisCell {
    int lower;
    int upper;
    int fraction;
};

AxisCell CellOf(int position, int size)
{
    if (size < 2)
        return {0, 0, 0};
    int lower = position >> 10;
    if (position == (size - 1) * 1024)
        --lower;
    return {lower, lower + 1, position - lower * 1024};
}

int Blend(int a, int b, int fraction)
{
    return a + (((b - a) * fraction) >> 10);
}

} // namespace

short CWorkerThreadExportRotatedVolume::SampleVolume(int x, int y, int z) const
{
    const int columns = m_anVolumeSize[0];
    const int rows = m_anVolumeSize[1];
    const int slices = m_anVolumeSize[2];
    if (!m_ppSlices || columns < 1 || rows < 1 || slices < 1 || x < 0 || y < 0 || z < 0
        || static_cast<long long>(x) > (columns - 1) * 1024LL || static_cast<long long>(y) > (rows - 1) * 1024LL
        || static_cast<long long>(z) > (slices - 1) * 1024LL)
        return OUTSIDE_SAMPLE;
    const AxisCell cx = CellOf(x, columns);
    const AxisCell cy = CellOf(y, rows);
    const AxisCell cz = CellOf(z, slices);
    auto plane = [&](int slice) {
        const short* s = m_ppSlices[slice];
        const short* r0 = s + static_cast<std::ptrdiff_t>(cy.lower) * columns;
        const short* r1 = s + static_cast<std::ptrdiff_t>(cy.upper) * columns;
        const int a = Blend(r0[cx.lower], r0[cx.upper], cx.fraction);
        const int b = Blend(r1[cx.lower], r1[cx.upper], cx.fraction);
        return Blend(a, b, cy.fraction);
    };
    return static_cast<short>(Blend(plane(cz.lower), plane(cz.upper), cz.fraction));
}

void CWorkerThreadExportRotatedVolume::ComputeExtraSlices(int* above, int* below, double extentX, double extentY,
                                                          double extentZ) const
{
    *above = 0;
    *below = 0;
    double lowest = 0.0;
    double highest = 0.0;
    for (int corner = 0; corner < 8; ++corner) {
        double x = (corner & 1) ? extentX : 0.0;
        double y = (corner & 2) ? extentY : 0.0;
        double z = (corner & 4) ? extentZ : 0.0;
        const bool top = (corner & 4) != 0;
        m_Rotation.RotatePointInverse(&x, &y, &z);
        if (top)
            highest = std::max(highest, z);
        else
            lowest = std::min(lowest, z);
    }
    const double voxelZ = m_adVoxelSize[2];
    if (voxelZ <= 0.0)
        return;
    // Cut to 0.001 slice before taking the ceiling: a tiny overlap adds no slice.
    *below = static_cast<int>(std::ceil(std::floor(std::fabs(lowest) / voxelZ * 1000.0) / 1000.0));
    if (highest > extentZ)
        *above = static_cast<int>(std::ceil(std::floor(std::fabs(highest - extentZ) / voxelZ * 1000.0) / 1000.0));
}

namespace {

// Rows of output slice per share of the worker pool.
constexpr int kRowsPerShare = 4;

// The fixed-point position (1/1024 voxel) of a position in mm; positions far outside stay outside: clamped before the
// integer conversion.
inline int FixedPosition(double mm, double voxel)
{
    const double v = mm / voxel * 1024.0 + 0.5;
    return static_cast<int>(std::clamp(v, -1.0e9, 1.0e9));
}

} // namespace

void CWorkerThreadExportRotatedVolume::SampleRow(const CQuaternion& q, int k, int y, short* row, int* scratch) const
{
    const int columns = m_anVolumeSize[0];
    const int rows = m_anVolumeSize[1];
    const int slices = m_anVolumeSize[2];
    const double voxelX = m_adVoxelSize[0];
    const double voxelY = m_adVoxelSize[1];
    const double voxelZ = m_adVoxelSize[2];
    const double z = k * voxelZ;
    int* fx = scratch;
    int* fy = scratch + columns;
    int* fz = scratch + 2 * static_cast<std::ptrdiff_t>(columns);
    // The positions first, each exactly as SampleVolume's callers compute it (the same operations in the same order),
    // in a loop the compiler can vectorise.
    for (int x = 0; x < columns; ++x) {
        double px = x * voxelX;
        double py = y * voxelY;
        double pz = z;
        m_Rotation.RotatePoint(q, &px, &py, &pz);
        fx[x] = FixedPosition(px, voxelX);
        fy[x] = FixedPosition(py, voxelY);
        fz[x] = FixedPosition(pz, voxelZ);
    }
    // Then the samples: a position inside the last cell of no axis takes the cell's corners directly (what
    // SampleVolume computes there); any other position goes through SampleVolume.
    const unsigned insideX = columns > 1 ? static_cast<unsigned>(columns - 1) * 1024u : 0u;
    const unsigned insideY = rows > 1 ? static_cast<unsigned>(rows - 1) * 1024u : 0u;
    const unsigned insideZ = slices > 1 ? static_cast<unsigned>(slices - 1) * 1024u : 0u;
    short* const* volume = m_ppSlices;
    for (int x = 0; x < columns; ++x) {
        const int ix = fx[x];
        const int iy = fy[x];
        const int iz = fz[x];
        short s;
        if (static_cast<unsigned>(ix) < insideX && static_cast<unsigned>(iy) < insideY
            && static_cast<unsigned>(iz) < insideZ) {
            const int cx = ix >> 10;
            const int ax = ix & 1023;
            const int ay = iy & 1023;
            const int az = iz & 1023;
            const std::ptrdiff_t r0 = static_cast<std::ptrdiff_t>(iy >> 10) * columns + cx;
            const std::ptrdiff_t r1 = r0 + columns;
            const short* s0 = volume[iz >> 10];
            const short* s1 = volume[(iz >> 10) + 1];
            const int a0 = Blend(s0[r0], s0[r0 + 1], ax);
            const int b0 = Blend(s0[r1], s0[r1 + 1], ax);
            const int a1 = Blend(s1[r0], s1[r0 + 1], ax);
            const int b1 = Blend(s1[r1], s1[r1 + 1], ax);
            s = static_cast<short>(Blend(Blend(a0, b0, ay), Blend(a1, b1, ay), az));
        } else {
            s = SampleVolume(ix, iy, iz);
        }
        row[x] = s == OUTSIDE_SAMPLE ? m_sFillValue : s;
    }
}

void CWorkerThreadExportRotatedVolume::SampleSlice(int k, short* out) const
{
    const int columns = m_anVolumeSize[0];
    const int rows = m_anVolumeSize[1];
    if (columns < 1 || rows < 1)
        return;
    const CQuaternion q = m_Rotation.Quaternion();
    vx::WorkerPool& pool = vx::WorkerPool::Shared();
    const int threads = std::clamp(m_nSampleThreads > 0 ? m_nSampleThreads : pool.Threads(), 1, pool.Threads());
    const int shares = (rows + kRowsPerShare - 1) / kRowsPerShare;
    // Every row is sampled on its own: which thread samples it does not change a sample.
    std::vector<std::vector<int>> scratch(static_cast<std::size_t>(std::min(threads, shares)));
    pool.ForEach(shares, threads, [&](int share, int thread) {
        std::vector<int>& positions = scratch[static_cast<std::size_t>(thread)];
        positions.resize(3 * static_cast<std::size_t>(columns));
        const int last = std::min(rows, (share + 1) * kRowsPerShare);
        for (int y = share * kRowsPerShare; y < last; ++y)
            SampleRow(q, k, y, out + static_cast<std::ptrdiff_t>(y) * columns, positions.data());
    });
}

namespace {

// The loaded study's patient space: the slice files place voxel (x, y, z) mm at (x - columns / 2, y - rows / 2,
// 100 - z), rows along +x, columns along +y and the slices stepping down z.
void ToPatient(double* x, double* y, double* z, int columns, int rows)
{
    *x -= columns * 0.5;
    *y -= rows * 0.5;
    *z = 100.0 - *z;
}

} // namespace

QString CWorkerThreadExportRotatedVolume::OrientationText() const
{
    double r[3] = {1.0, 0.0, 0.0};
    double c[3] = {0.0, 1.0, 0.0};
    m_Rotation.RotateVector(&r[0], &r[1], &r[2]);
    m_Rotation.RotateVector(&c[0], &c[1], &c[2]);
    // Patient z runs against the volume's slice axis.
    r[2] = -r[2];
    c[2] = -c[2];
    // Six decimals: with three, a turned row or column is no unit vector to within the receivers' tolerance.
    auto tidy = [](double v) { return std::fabs(v) < 0.0000005 ? 0.0 : v; };
    char text[256] = {};
    SPrintfC(text, sizeof text, "%.6f\\%.6f\\%.6f\\%.6f\\%.6f\\%.6f", tidy(r[0]), tidy(r[1]), tidy(r[2]),
             tidy(c[0]), tidy(c[1]), tidy(c[2]));
    return QString::fromLatin1(text);
}

QString CWorkerThreadExportRotatedVolume::PositionText(int k) const
{
    double x = 0.0;
    double y = 0.0;
    double z = k * m_adVoxelSize[2];
    m_Rotation.RotatePoint(&x, &y, &z);
    ToPatient(&x, &y, &z, m_anVolumeSize[0], m_anVolumeSize[1]);
    char text[256] = {};
    SPrintfC(text, sizeof text, "%.3f\\%.3f\\%.3f", x, y, z);
    return QString::fromLatin1(text);
}

namespace {

QString SliceFileName(const QString& prefix, int k)
{
    return prefix + vx::Format(u"%04d.dcm", k);
}

// What the export folder holds before anything is written, and what the export does with it.
struct RotatedExportPlan {
    QStringList earlier;   // an earlier export of the study: replaced once the series is in place
    QStringList others;    // DICOM files of other studies: left as they are
    QString prefix;        // before the slice files' names, so that no name the folder holds is taken
    bool named = false;    // false: no prefix frees the names
};

RotatedExportPlan PlanRotatedExport(const QString& study, const QString& folder, int total)
{
    RotatedExportPlan plan;
    plan.earlier = EarlierExports({study}, folder, ExportLayout::Files);
    plan.others = DicomExportForeignFiles(folder, plan.earlier);
    // Every name the folder holds (whatever it is), but those of the earlier export; compared without regard to case,
    // as a folder on a medium of another system compares them.
    QSet<QString> taken;
    for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        if (!plan.earlier.contains(name))
            taken.insert(name.toLower());
    for (int attempt = 0; attempt < 1000 && !plan.named; ++attempt) {
        plan.prefix = attempt == 0 ? QString()
                      : attempt == 1 ? QStringLiteral("Rotated_")
                                     : QStringLiteral("Rotated%1_").arg(attempt);
        plan.named = true;
        for (int k = 0; k < total && plan.named; ++k)
            plan.named = !taken.contains(SliceFileName(plan.prefix, k).toLower());
    }
    return plan;
}

// The question before anything is written into a folder that holds DICOM files: what is replaced, what stays, and the
// names the series takes. True when the export goes on.
bool AgreeToRotatedExport(const QString& folder, const RotatedExportPlan& plan, int total)
{
    if (plan.earlier.isEmpty() && plan.others.isEmpty())
        return true;
    const QString shown = QDir::toNativeSeparators(folder);
    const QString first = SliceFileName(plan.prefix, 0);
    const QString last = SliceFileName(plan.prefix, total - 1);
    const QString text = plan.earlier.isEmpty()
                             ? vx::Format(vx::res::LoadString(IDS_ROTATED_BESIDE_OTHERS), shown,
                                          ExportEntriesText(plan.others), first, last)
                             : vx::Format(vx::res::LoadString(IDS_ROTATED_REPLACE_EARLIER), shown,
                                          ExportEntriesText(plan.earlier), first, last);
    return vx::ui::ShowMessageBox(nullptr, text, vx::res::LoadString(IDS_CORE_WARNING_CAPTION),
                                  MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
           == IDYES;
}

} // namespace

void CWorkerThreadExportRotatedVolume::Fail(CDataReconCT* ct)
{
    m_bFailed = 1;
    if (ct) {
        ct->FreeFrames(true);
        ct->FinishWriting();
        ct->DeleteOutputFolder();
    }
}

void CWorkerThreadExportRotatedVolume::UpdateAndSaveRotation()
{
    const QStringList found = QDir(m_strStudyFolder).entryList({QStringLiteral("*.dcm")}, QDir::Files, QDir::Name);
    if (found.isEmpty()) {
        LogInfo(u"Error::CWorkerThreadExportRotatedVolume:UpdateAndSaveRotation:Failed to locate DICOM files for "
                u"currently loaded study");
        m_bFailed = 1;
        return;
    }
    const int columns = m_anVolumeSize[0];
    const int rows = m_anVolumeSize[1];
    const int slices = m_anVolumeSize[2];
    if (!m_ppSlices || columns < 1 || rows < 1 || slices < 1 || m_adVoxelSize[0] <= 0.0 || m_adVoxelSize[1] <= 0.0
        || m_adVoxelSize[2] <= 0.0) {
        LogInfo(u"Error::CWorkerThreadExportRotatedVolume:UpdateAndSaveRotation:No volume loaded");
        m_bFailed = 1;
        return;
    }
    auto ct = std::make_unique<CDataReconCT>();
    if (!ct->LoadData(m_strStudyFolder + u'/' + found.first())) {
        LogInfo(u"Error::CWorkerThreadExportRotatedVolume:UpdateAndSaveRotation:Failed to load DICOM file header for "
                u"currently loaded study");
        m_bFailed = 1;
        return;
    }
    ct->FreeFrames(true);
    // The loaded study's series, before the save names the new one.
    StandardFormInputs form;
    form.versionText = m_strVersionText;
    {
        vx::dicom::CheckedDicomFile loaded;
        if (loaded.Load(m_strStudyFolder + u'/' + found.first()) == vx::dicom::CheckedDicomFile::Result::Loaded)
            vx::dicom::GetValue(loaded.getDataset(), DCM_SeriesInstanceUID, form.sourceSeriesUid);
    }

    double keptCentre[3];
    m_Rotation.GetCentre(&keptCentre[0], &keptCentre[1], &keptCentre[2]);
    const double extent[3] = {columns * m_adVoxelSize[0], rows * m_adVoxelSize[1], slices * m_adVoxelSize[2]};
    m_Rotation.SetCentre(static_cast<int>(extent[0] * 0.5), static_cast<int>(extent[1] * 0.5),
                         static_cast<int>(extent[2] * 0.5));
    int above = 0;
    int below = 0;
    ComputeExtraSlices(&above, &below, extent[0], extent[1], extent[2]);
    const QString orientation = OrientationText();
    const int total = slices + below + above;
    auto keepCentre = [&] {
        m_Rotation.SetCentre(static_cast<int>(keptCentre[0]), static_cast<int>(keptCentre[1]),
                             static_cast<int>(keptCentre[2]));
    };
    // The export folder before anything is sampled: an earlier export of this study there is replaced, the files of
    // other studies stay as they are and keep their names.
    if (!RotatedExportFolderAllowed(m_strExportFolder, m_strImageRoot)) {
        m_bFailed = 1;
        keepCentre();
        return;
    }
    const RotatedExportPlan plan = PlanRotatedExport(m_strStudyFolder, m_strExportFolder, total);
    if (!plan.named) {
        LogInfo(u"Error::CWorkerThreadExportRotatedVolume: every name for the slices is taken in %s", m_strExportFolder);
        m_bFailed = 1;
        keepCentre();
        return;
    }
    if (!AgreeToRotatedExport(m_strExportFolder, plan, total)) {
        LogInfo(u"CWorkerThreadExportRotatedVolume: %s holds %d files of an earlier export and %d other DICOM files; "
                u"the user chose not to export",
                m_strExportFolder, static_cast<int>(plan.earlier.size()), static_cast<int>(plan.others.size()));
        m_bDeclined = 1;
        m_bFailed = 1;
        keepCentre();
        return;
    }
    ct->m_strRotatedExportPrefix = plan.prefix;
    // The earlier export goes aside just before the series moves in: back when the export fails, gone when it succeeds.
    QString staging;
    std::unique_ptr<CSetAsideFiles> aside;
    auto setAsideEarlier = [&]() -> bool {
        if (plan.earlier.isEmpty())
            return true;
        const QString base = WithoutTrailingSeparator(m_strExportFolder) + u'/' + kDicomExportStagingFolder;
        RemoveStaleStagingFolders(base);
        staging = MakeStagingFolderIn(base);
        if (staging.isEmpty()) {
            QDir().rmdir(base);
            LogInfo(u"Error::CWorkerThreadExportRotatedVolume: no staging folder can be made in %s", base);
            return false;
        }
        aside = std::make_unique<CSetAsideFiles>(WithoutTrailingSeparator(m_strExportFolder), staging);
        // Only what still belongs to the earlier export.
        for (const QString& name : EarlierExports({m_strStudyFolder}, m_strExportFolder, ExportLayout::Files)) {
            QString failure;
            if (plan.earlier.contains(name) && !aside->SetAside(name, failure)) {
                LogInfo(u"Error::CWorkerThreadExportRotatedVolume: %s", failure);
                return false;
            }
        }
        return true;
    };
    bool delivered = false;
    m_nSlicesTotal = total;
    ct->m_Frames.m_nFrameWidth = columns;
    ct->m_Frames.m_nFrameHeight = rows;
    // Slices are sampled and coded a batch at a time on the worker pool's threads while this thread saves the batch
    // before, in slice order: the save's header and files stay on one thread, and every slice is sampled and coded
    // as the save alone would.
    const RotatedSliceCoding coding = ct->RotatedCoding();
    const CQuaternion q = m_Rotation.Quaternion();
    vx::WorkerPool& pool = vx::WorkerPool::Shared();
    const int threads = std::clamp(m_nSampleThreads > 0 ? m_nSampleThreads : pool.Threads(), 1, pool.Threads());
    const int batch = 2 * threads;
    const std::size_t plane = static_cast<std::size_t>(columns) * rows;
    const int shares = (rows + kRowsPerShare - 1) / kRowsPerShare;
    struct Batch {
        int first = 0;
        int count = 0;
        std::vector<short> samples;
        std::vector<QByteArray> frames;
    };
    std::vector<std::vector<int>> scratch(static_cast<std::size_t>(threads));
    // A batch's slices are sampled one after the other, each one's rows shared among the threads (which then read
    // the same part of the volume), and then coded, a slice on each thread.
    auto prepare = [&](Batch& b) {
        b.samples.resize(plane * static_cast<std::size_t>(b.count));
        b.frames.assign(static_cast<std::size_t>(b.count), QByteArray());
        pool.ForEach(b.count * shares, threads, [&](int item, int thread) {
            if (IsCancelled())
                return;   // the save notices the stop before this slice
            std::vector<int>& positions = scratch[static_cast<std::size_t>(thread)];
            positions.resize(3 * static_cast<std::size_t>(columns));
            const int i = item / shares;
            const int share = item % shares;
            short* slice = b.samples.data() + plane * static_cast<std::size_t>(i);
            const int last = std::min(rows, (share + 1) * kRowsPerShare);
            for (int y = share * kRowsPerShare; y < last; ++y)
                SampleRow(q, b.first + i - below, y, slice + static_cast<std::ptrdiff_t>(y) * columns,
                          positions.data());
        });
        pool.ForEach(b.count, threads, [&](int i, int) {
            if (!IsCancelled())
                b.frames[static_cast<std::size_t>(i)] = coding.Code(b.samples.data() + plane * static_cast<std::size_t>(i));
        });
    };
    Batch ready;
    Batch next;
    int n = 0;
    try {
        ready.count = std::min(batch, total);
        prepare(ready);
        while (ready.count > 0 && !m_bFailed) {
            next.first = ready.first + ready.count;
            next.count = std::min(batch, total - next.first);
            // The next batch is prepared on a thread of its own (which takes part in the pool's work as its caller).
            std::future<void> preparing;
            if (next.count > 0)
                preparing = std::async(std::launch::async, [&] { prepare(next); });
            for (int i = 0; i < ready.count; ++i) {
                n = ready.first + i;
                if (IsCancelled()) {
                    LogInfo(u"CWorkerThreadExportRotatedVolume: export stopped by the user at slice %d of %d", n + 1,
                            total);
                    Fail(ct.get());
                    break;
                }
                ct->m_strRotatedPosition = PositionText(n - below);
                ct->m_RotatedFrame = std::move(ready.frames[static_cast<std::size_t>(i)]);
                const bool last = n == total - 1;
                if ((last && !setAsideEarlier())
                    || !ct->SaveRotatedVolume(n, last, m_bAddAsNewStudy != 0, m_strExportFolder, m_strImageRoot,
                                              m_adVoxelSize[0], m_adVoxelSize[1], m_adVoxelSize[2], orientation,
                                              m_strAutoSend)) {
                    Fail(ct.get());
                    break;
                }
                delivered = last;
                m_nSlicesDone = n + 1;
            }
            if (preparing.valid())
                preparing.get();
            std::swap(ready, next);
        }
    } catch (const std::bad_alloc&) {
        Fail(ct.get());
        LogInfo(u"Error::CWorkerThreadExportRotatedVolume:Failed to allocate memory while exporting rotated volume "
                u"for pRotatedBuffer; Frame number %d ",
                n);
    } catch (const std::system_error& e) {
        Fail(ct.get());
        LogInfo(u"Error::CWorkerThreadExportRotatedVolume:No thread for the next slices (%s); Frame number %d",
                QString::fromLocal8Bit(e.what()), n);
    }
    // The exported slices, for other systems: the standard form.
    for (int k = 0; !m_bFailed && k < total; ++k) {
        const QString path = m_strExportFolder + u'/' + SliceFileName(plan.prefix, k);
        QString why;
        if (!GiveFileStandardForm(path, form, why)) {
            LogError(u"CWorkerThreadExportRotatedVolume: %s %s", path, why);
            m_bFailed = 1;
        }
    }
    if (m_bFailed) {
        // A failed export leaves no part of the series in the export folder (a delivery that fails part way takes
        // its files back itself), and the earlier export where it was.
        if (delivered)
            for (int k = 0; k < total; ++k)
                vx::RemoveFile(m_strExportFolder + u'/' + SliceFileName(plan.prefix, k));
        if (aside)
            aside->PutBack();
    }
    RemoveDicomExportStaging(staging);
    keepCentre();
}
