/*
 * Turns a StudySpec into a synthetic dental CT study on disk, and a command line into such a spec.
 * WriteStudy drives it: one PhantomGenerator supplies the samples, CData objects save them as
 * DICOM files, and the saved files are then read back and altered for the variants and the gantry
 * tilt. The CT comes first, because it sets the study UID that the panoramic and raw files copy. A
 * WrittenStudy collects UIDs and paths on the way, and its slice list stays indexed by slice
 * number, with an empty entry where a file was removed. Stages report failure as a non-empty text,
 * which ends the run.
 */
#include "tools/studygen/StudyWriter.h"

#include "tools/studygen/SkullModel.h"

#include "core/DataPatient.h"
#include "core/DataRawCT.h"
#include "core/DataRawPAN.h"
#include "core/DataReconCT.h"
#include "core/DataReconPAN.h"
#include "core/DataSystem.h"
#include "core/DataTags.h"
#include "core/HeaderChecksum.h"
#include "core/StudyFolderSafety.h"
#include "core/StudyStateItem.h"
#include "platform/dicom/DicomElementList.h"
#include "platform/dicom/DicomFile.h"
#include "volume/SliceShear.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <new>
#include <numbers>
#include <type_traits>

#include <unistd.h>

namespace vx::studygen {

namespace tags = vx::tags;

namespace {

// A device serial number of its own for every study this process writes: the objects build the study and series
// UIDs from it and the second they are made in, so two studies written within one second stay apart.
QString UniqueSerial()
{
    // fetch_add returns the value before the increment, so process 4321 starts with VXS-432100000.
    // The remainder keeps the counter at five digits, and the serials repeat after 100000 studies
    // in one process. The counter is atomic so that threads writing studies at once draw different
    // numbers.
    static std::atomic<int> counter{0};
    const int n = counter.fetch_add(1) % 100000;
    return QStringLiteral("VXS-%1%2").arg(static_cast<qint64>(::getpid())).arg(n, 5, 10, QChar(u'0'));
}

// Both the patient's and the referring physician's names get the spec's character set, so that
// text stored for either is encoded the same way.
CDataPatient MakePatient(const StudySpec& spec)
{
    CDataPatient patient;
    patient.m_strPatientID = spec.patientId;
    patient.m_PatientName.m_SingleByte.SetNames(spec.givenName, QString(), spec.familyName);
    patient.m_PatientName.SetCharacterSet(spec.characterSet);
    patient.m_RefPhysicianName.SetCharacterSet(spec.characterSet);
    patient.m_strSex = spec.sex;
    // An invalid date leaves the birth date as CDataPatient's constructor made it.
    if (spec.birthDate.isValid())
        patient.m_dtBirthDate.SetDate(spec.birthDate.year(), spec.birthDate.month(), spec.birthDate.day());
    return patient;
}

// The result is one mutable object shared by the stages: WriteCtFiles notes the study UID in it
// before the panoramic and raw writers use it. A serial given in the spec is taken as it is, so a
// caller who reuses one gives up the separation that UniqueSerial provides for studies made within
// the same second.
CDataSystem MakeSystem(const StudySpec& spec, const QString& imageRoot)
{
    CDataSystem system;
    system.m_strImageRoot = imageRoot;
    system.m_strDeviceSerialNumber = spec.deviceSerial.isEmpty() ? UniqueSerial() : spec.deviceSerial;
    system.m_strMachineModelName = spec.modelName;
    system.m_strInstitutionName = QStringLiteral("Synthetic Studies");
    system.m_strSoftwareVersions = QStringLiteral("1.9.3.13");
    system.m_strAutoSend = QStringLiteral("0");
    system.m_bImageDataClamped = TRUE;
    system.m_nOutputFormat = 0;
    system.m_nReconCTJpegMode = 0;
    return system;
}

// Gives each object of the study the same acquisition time, texts, window and exposure. The
// callers run it after PrepareIdentifiers and before saving.
void Describe(CData& data, const StudySpec& spec)
{
    data.m_dtAcquisition = COleDateTime(spec.acquisition);
    data.m_strManufacturer = spec.manufacturer;
    data.m_strSeriesDescription = spec.seriesDescription;
    data.m_nWindowCenter = spec.windowCenter;
    data.m_nWindowWidth = spec.windowWidth;
    data.m_nKVP = 90;
    data.m_nTubeCurrent = 8;
    data.m_dExposureTime = 14.2;
    // A negative primary value means that the study has no dose values, and the preview values are
    // then left out as well. Zero still counts as a dose.
    if (spec.dapPrimary >= 0) {
        data.m_DAPValues.SetPrimaryScanDAP(spec.dapPrimary);
        for (double value : spec.dapPreviews)
            data.m_DAPValues.AddPreviewDAP(value);
    }
}

// The slices' positions run down from 100 mm by the slice thickness, rounded down to micrometres (the table's steps).
double TableStepMm(const StudySpec& spec)
{
    // A spacing of 0.3337 mm gives a step of 0.333 mm. Over 300 slices the difference adds up to
    // 0.21 mm, so everything that follows the table (picture shifts, drawn spacing, frame
    // positions) has to take its step from here and not from the spec.
    return std::floor(spec.phantom.sliceSpacingMm * 1000.0) / 1000.0;
}

double TiltRadians(const StudySpec& spec)
{
    return spec.gantryTiltDeg * std::numbers::pi / 180.0;
}

// How far (mm) each slice's picture lies further along its columns than the one above it: a gantry leaning by the
// tilt sees, in a slice one table step lower, what lies step x tan(tilt) further along y (axial slices), or, its
// slices tilted with it, step x sin(tilt) further along their columns.
double TiltShiftPerSliceMm(const StudySpec& spec)
{
    // The exact 0 returned here is what TiltPhantomFrames tests for, so an untilted study is not
    // resampled at all.
    if (spec.gantryTiltDeg == 0.0)
        return 0.0;
    const double t = TiltRadians(spec);
    // With a step of 0.5 mm and a tilt of 10 degrees, axial slices shift by 0.5 x 0.1763 = 0.0882
    // mm each, tilted ones by 0.5 x 0.1736 = 0.0868 mm.
    return TableStepMm(spec) * (spec.tiltedOrientation ? std::sin(t) : std::tan(t));
}

// The grid the phantom is drawn on: the study's, or, the tilt in the slices' orientation, with the slices as far
// apart along their normal as the table's steps put them.
PhantomSpec DrawnPhantomSpec(const StudySpec& spec)
{
    // Only this copy changes. With a 0.5 mm step and 20 degrees the phantom is drawn 0.4698 mm
    // apart, while the study's spec keeps 0.5 mm, which WriteCtFiles stores as the slice
    // thickness. The ground truth comes from the generator built on this copy, so it follows the
    // drawn spacing.
    PhantomSpec drawn = spec.phantom;
    if (spec.gantryTiltDeg != 0.0 && spec.tiltedOrientation)
        drawn.sliceSpacingMm = TableStepMm(spec) * std::cos(TiltRadians(spec));
    return drawn;
}

// The phantom stands where the first slice sees it, and each further slice's picture moves by its own offset, in
// pixels; what comes in from outside the field is the phantom's background.
void TiltPhantomFrames(std::vector<short*>& frames, const PhantomSpec& spec, double shiftPerSliceMm)
{
    if (shiftPerSliceMm == 0.0)
        return;
    // Slice 0 is the reference and stays put. The offset of slice k is computed from k and not
    // added up from slice to slice, so each picture is resampled once and rounding does not
    // accumulate. With 0.0882 mm per slice and 0.5 mm voxels, slice 10 is given -0.0882 x 10 / 0.5
    // = -1.76 pixels.
    for (std::size_t k = 1; k < frames.size(); ++k)
        vx::load::ShiftSliceSamples(frames[k], spec.columns, spec.rows, 0.0,
                                    -shiftPerSliceMm * static_cast<double>(k) / spec.voxelSizeMm,
                                    static_cast<short>(spec.background));
}

// The phantom's slices as frames of stored samples (value minus intercept), generated on several threads, moved as a
// tilted gantry sees them (each slice's picture `shiftPerSliceMm` further along its columns than the one above it).
bool AddPhantomFrames(CData& data, const PhantomGenerator& generator, int intercept, double shiftPerSliceMm,
                      QString* error)
{
    static_assert(std::is_same_v<short, std::int16_t>, "frames hold the phantom's samples as they are");
    const PhantomSpec& spec = generator.Spec();
    const std::size_t count = static_cast<std::size_t>(spec.columns) * static_cast<std::size_t>(spec.rows);
    // The pointers start as null so that freeFrames can run after an allocation failed halfway:
    // delete[] on a null pointer does nothing.
    std::vector<short*> frames(static_cast<std::size_t>(spec.slices), nullptr);
    auto freeFrames = [&frames] {
        for (short* f : frames)
            delete[] f;
    };
    try {
        // Each slice gets a buffer of its own, because the frame array below takes them one by
        // one.
        for (short*& frame : frames)
            frame = new short[count];
        generator.GenerateSlices(frames.data());
        // The shift has to come before the intercept is subtracted: it fills the uncovered edge
        // with the phantom's background value, which is still on the same scale as the samples at
        // this point.
        TiltPhantomFrames(frames, spec, shiftPerSliceMm);
    } catch (const std::bad_alloc&) {
        freeFrames();
        *error = QStringLiteral("not enough memory for the slices");
        return false;
    }
    // With an intercept of -1000 a value of 500 is stored as 1500. The subtraction is done in int,
    // so 32000 becomes 33000 and is then limited to 32767 where a short would have wrapped to a
    // negative sample.
    if (intercept != 0)
        for (short* frame : frames)
            for (std::size_t i = 0; i < count; ++i)
                frame[i] = static_cast<short>(std::clamp(frame[i] - intercept, -32768, 32767));
    data.m_Frames.m_nFrameWidth = spec.columns;
    data.m_Frames.m_nFrameHeight = spec.rows;
    data.m_Frames.m_nBitsAllocated = 16;
    // From here on the frames are the data object's: freeFrames is used on the failure path only,
    // and nothing in this function deletes them after Add.
    for (short* frame : frames)
        data.m_Frames.Add(frame);
    return true;
}

// A panoramic image of the phantom: the mean along the rows (anterior to posterior) of each column and slice,
// mapped from -1000..1000 to 0..49151 and held as unsigned samples, the way the panoramic reconstruction hands them
// over: stored signed, they lie on both sides of 0, where the 2D window's preset for the image expects them.
short* MakePanoramicFrame(const PhantomGenerator& generator)
{
    // Returns a new buffer of columns x slices samples that the caller takes over, or null when
    // that buffer cannot be allocated. One slice is held at a time, so the whole volume need not
    // fit in memory.
    const PhantomSpec& spec = generator.Spec();
    const int width = spec.columns;
    const int height = spec.slices;
    short* frame = new (std::nothrow) short[static_cast<std::size_t>(width) * height];
    if (frame == nullptr)
        return nullptr;
    std::vector<std::int16_t> slice(static_cast<std::size_t>(spec.columns) * spec.rows);
    for (int z = 0; z < height; ++z) {
        generator.GenerateSlice(z, slice.data());
        for (int x = 0; x < width; ++x) {
            double sum = 0;
            // Steps through the rows of one column, so the picture looks along the anterior to
            // posterior axis. Each slice yields one line of the image.
            for (int y = 0; y < spec.rows; ++y)
                sum += slice[static_cast<std::size_t>(y) * spec.columns + x];
            const double mean = sum / spec.rows;
            // The scale is 49151 / 2000 per unit above -1000: a mean of 0 gives 24575.5, rounded
            // to 24576, and a mean of 1000 gives 49151. Means outside -1000..1000 are held at the
            // ends.
            const int value = std::clamp(static_cast<int>(std::lround((mean + 1000.0) * 49151.0 / 2000.0)), 0, 49151);
            // Going through unsigned short keeps the 16 bits as they are. Values from 32768 up,
            // which are means above about 333, turn negative in the signed buffer: 49151 is held
            // as -16385.
            frame[static_cast<std::size_t>(z) * width + x] = static_cast<short>(static_cast<unsigned short>(value));
        }
    }
    return frame;
}

// Makes a small predictable picture in which the seed, the row and the column can be told from the
// samples: seed 2, row 3, column 5 gives 200 + 21 + 5 = 226. The sizes and seeds used below reach
// at most 1228, far inside the range of a short. The caller takes over the buffer.
short* MakePatternFrame(int width, int height, int seed)
{
    short* frame = new (std::nothrow) short[static_cast<std::size_t>(width) * height];
    if (frame != nullptr)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                frame[static_cast<std::size_t>(y) * width + x] = static_cast<short>(seed * 100 + y * 7 + x);
    return frame;
}

// ---- variants on written files --------------------------------------------------------------------------------------

using FileChange = std::function<bool(vx::dicom::CDicomElementList&)>;

// Reads the whole file, changes it, optionally recomputes its checksum and applies a checksum variant, and writes it
// back through a temporary file.
bool RewriteFile(const QString& path, const FileChange& change, bool recompute, ChecksumKind variant, QString* error)
{
    // The two public checksum functions lead here directly and may be called before any data
    // object has set up the DICOM toolkit.
    CData::InitDicomToolkit();
    vx::dicom::CDicomFileMeta meta;
    std::unique_ptr<vx::dicom::CDicomElementList> list;
    int offset = 0;
    const QByteArray narrow = QFile::encodeName(path);
    // The toolkit can leave large values such as pixel data in the file and fetch them on demand.
    // Loading them all now means that the list no longer depends on the file it is about to
    // replace.
    if (vx::dicom::ReadDicomFile(narrow.constData(), &meta, &list, &offset) != vx::dicom::DICOM_FILE_OK
        || list->FileFormat().loadAllDataIntoMemory().bad()) {
        *error = QStringLiteral("cannot read ") + path;
        return false;
    }
    // An empty function means that no element is to be changed. A change that reports false ends
    // the rewrite before anything is written, so the file stays as it was.
    if (change && !change(*list)) {
        *error = QStringLiteral("cannot change ") + path;
        return false;
    }
    bool ok = true;
    // This has to follow the change, since the checksum is computed from the dataset as it stands.
    // Without recomputing, the stored checksum stays what it was, even if elements differ.
    if (recompute)
        ok = list->AddString(tags::HeaderChecksum,
                             FormatHeaderChecksum(ComputeHeaderChecksum(list->Dataset(), meta.transferSyntaxUid)));
    // The variant works on the checksum left by the step above: the recomputed one, or the one the
    // file came with.
    switch (variant) {
    case ChecksumKind::Right:
        break;
    // One more than the stored number still has the form of a checksum but no longer matches: 4711
    // becomes 4712. A file without a readable checksum makes the rewrite fail.
    case ChecksumKind::Wrong: {
        long stored = 0;
        ok = ok && list->GetInteger(tags::HeaderChecksum, 0, stored)
             && list->AddString(tags::HeaderChecksum, FormatHeaderChecksum(static_cast<std::int64_t>(stored) + 1));
        break;
    }
    // Keeps the element with no value in it, unlike the next case, which takes the element out
    // altogether.
    case ChecksumKind::Empty:
        ok = ok && list->AddEmpty(tags::HeaderChecksum);
        break;
    case ChecksumKind::Missing:
        // The result is not looked at, so a file that has no checksum to begin with is accepted
        // too.
        list->Remove(tags::HeaderChecksum);
        break;
    }
    // The new file is written beside the old one, in the same directory and so on the same file
    // system, which the rename below needs in order to replace the file in one step.
    const QString temporary = path + QStringLiteral(".rewrite");
    const QByteArray narrowTemporary = QFile::encodeName(temporary);
    // If a step before this failed, ok is false and nothing is written. The removal then finds no
    // file, whereas after a failed write it clears away the partial one.
    if (!ok || vx::dicom::WriteDicomFile(narrowTemporary.constData(), meta, *list) != vx::dicom::DICOM_FILE_OK) {
        QFile::remove(temporary);
        *error = QStringLiteral("cannot rewrite ") + path;
        return false;
    }
    list.reset();
    // The rename replaces the file in one step: a failure leaves the original as it was.
    if (std::rename(narrowTemporary.constData(), narrow.constData()) != 0) {
        QFile::remove(temporary);
        *error = QStringLiteral("cannot replace ") + path;
        return false;
    }
    return true;
}

bool Contains(const std::vector<int>& list, int value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Records why the study failed and returns the empty text that WriteStudy's callers see as
// failure. This is the reverse of the stage functions, where an empty text means success. The
// other fields of the result are kept, so paths of files written before the failure can still be
// read from it.
QString Fail(WrittenStudy* written, const QString& text)
{
    written->error = text;
    return QString();
}

} // namespace

// Recomputes the checksum from the file's present content and changes nothing else, which is what
// a file needs after some other code has edited it.
bool RewriteHeaderChecksum(const QString& path, QString* error)
{
    // RewriteFile writes its message through the pointer without testing it, so a caller who
    // passes null gets this local text in its place.
    QString ignored;
    return RewriteFile(path, FileChange(), true, ChecksumKind::Right, error ? error : &ignored);
}

// Does not recompute first, so each kind acts on the checksum the file now holds: Right rewrites
// the file with the same checksum, and Wrong applied twice ends up two above the original number.
bool ApplyChecksumKind(const QString& path, ChecksumKind kind, QString* error)
{
    QString ignored;
    return RewriteFile(path, FileChange(), false, kind, error ? error : &ignored);
}

// The raw projections of the phantom as a detector sees them: frame f looks through the phantom turned by
// f x 360 / frames degrees about its vertical axis (nearest voxels; air outside), one detector row per slice and one
// column per phantom column. The mean along each ray becomes an unsigned detector value, high where little absorbs:
// an open beam (a ray through air) reads kOpenBeamValue, and the value falls exponentially with the ray's mean
// attenuation above air (by e^-2 per 1000 HU), so that a ray through the head reads a few hundred (the range the QC
// frame view's fixed window shows) and denser rays still differ.
// Frames past `count` (the previews) look at 0 and 90 degrees.
bool MakeProjectionFrames(const PhantomGenerator& generator, int count, int previews, std::vector<short*>& frames)
{
    constexpr double kOpenBeamValue = 1250.0;
    const PhantomSpec& spec = generator.Spec();
    const int columns = spec.columns, rows = spec.rows, slices = spec.slices;
    const std::size_t frameSize = static_cast<std::size_t>(columns) * slices;
    // All frames are allocated before any is drawn. On failure the ones made so far are in the
    // caller's vector, and the caller has to delete them.
    for (int f = 0; f < count + previews; ++f) {
        short* frame = new (std::nothrow) short[frameSize];
        if (frame == nullptr)
            return false;
        frames.push_back(frame);
    }
    std::vector<double> cosines, sines;
    for (int f = 0; f < count + previews; ++f) {
        // With 4 frames the angles are 0, 90, 180 and 270 degrees: the last frame stops one step
        // before the full turn, so the first view is not repeated. The previews restart at 0. With
        // a count of 0 the division is not reached, because f < count is false from the start.
        const double degrees = f < count ? 360.0 * f / count : 90.0 * (f - count);
        cosines.push_back(std::cos(degrees * std::numbers::pi / 180.0));
        sines.push_back(std::sin(degrees * std::numbers::pi / 180.0));
    }
    std::vector<std::int16_t> slice(static_cast<std::size_t>(columns) * rows);
    // The axis passes through the middle of the grid, which for an even size lies between two
    // voxels: 159.5 for 320 columns.
    const double cx = (columns - 1) / 2.0, cy = (rows - 1) / 2.0;
    // Slices are the outer loop so that each is generated once and used for every frame. With the
    // frames outside, the whole phantom would be generated anew for each angle.
    for (int z = 0; z < slices; ++z) {
        generator.GenerateSlice(z, slice.data());
        for (std::size_t f = 0; f < frames.size(); ++f) {
            const double c = cosines[f], s = sines[f];
            for (int u = 0; u < columns; ++u) {
                double sum = 0;
                for (int t = 0; t < rows; ++t) {
                    const double du = u - cx, dt = t - cy;
                    // The point t along ray u is turned about the centre. At 0 degrees x is u and
                    // y is t, so the ray runs down the rows. At 90 degrees x is cx - dt and y is
                    // cy + du: in a 320 x 320 slice, u = 0 and t = 0 read voxel (319, 0), and the
                    // ray runs along the columns.
                    const int x = static_cast<int>(std::lround(cx + du * c - dt * s));
                    const int y = static_cast<int>(std::lround(cy + du * s + dt * c));
                    // Steps that leave the slice count as air and still count in the mean, which
                    // is taken over the same number of steps for each ray. A slanted ray that cuts
                    // a corner therefore reads closer to air.
                    sum += (x >= 0 && x < columns && y >= 0 && y < rows)
                               ? slice[static_cast<std::size_t>(y) * columns + x]
                               : -1000.0;
                }
                const double mean = sum / rows;
                const double absorbed = std::max(mean + 1000.0, 0.0) / 1000.0;
                // A mean of -1000 reads 1250, -500 reads 1250 x e^-1 = 460 and 0 reads 1250 x e^-2
                // = 169. Absorption is held at 0 or more, so noise below -1000 cannot lift a ray
                // above the open beam.
                const int value = std::clamp(static_cast<int>(std::lround(kOpenBeamValue * std::exp(-2.0 * absorbed))),
                                             0, 4095);
                frames[f][static_cast<std::size_t>(z) * columns + u] = static_cast<short>(value);
            }
        }
    }
    return true;
}

// Rounds the number of frames down to a multiple of 10 and keeps the result a valid frame index:
// 365 gives 360, 7 gives 0, and 360 gives 359, because frame 360 would lie past the end. For 0
// frames the inner minimum is -1, and the outer maximum brings it back to 0.
int RawFramesQCStep(int frames)
{
    return std::max(0, std::min(frames / 10 * 10, frames - 1));
}

namespace {

// The spec's own checks before anything is written; an empty text when it can be written.
QString CheckStudySpec(const StudySpec& spec, const QString& imageRoot)
{
    // The first rule that fails is the one reported. The phantom's own rules come first, and
    // nothing has been created on disk while these checks run.
    const std::string phantomError = CheckPhantomSpec(spec.phantom);
    if (!phantomError.empty())
        return QString::fromStdString(phantomError);
    if (spec.phantom.columns > 4096 || spec.phantom.rows > 4096)
        return QStringLiteral("slices are at most 4096 x 4096");
    if (!QFileInfo(imageRoot).isDir())
        return QStringLiteral("the image root does not exist: ") + imageRoot;
    // The truth file is not part of the study, so it must not turn up among the files below the
    // image root.
    if (!spec.groundTruthPath.isEmpty() && IsPathBelowRoot(spec.groundTruthPath, imageRoot))
        return QStringLiteral("the ground truth file must lie outside the image root");
    // A gap is made by deleting a slice's file and a duplicate by editing one, so both need
    // separate files. A negative gap index means no gap. An index past the last slice passes this
    // check and later matches no slice.
    if (spec.multiFrame && (spec.gapAtSlice >= 0 || !spec.duplicatePositionSlices.empty()))
        return QStringLiteral("a position gap and duplicate positions need one file per slice");
    // Zero is allowed and means that no raw file is written.
    if (spec.rawFrames < 0 || spec.rawFrames > 4096)
        return QStringLiteral("raw frames are 0 to 4096");
    if (spec.tiltedOrientation && spec.gantryTiltDeg == 0.0)
        return QStringLiteral("a tilted orientation needs a gantry tilt");
    if (spec.multiFrame && spec.rawFrames > 0)
        return QStringLiteral("raw frames need a study of single slices (the multi-frame file takes their name)");
    return QString();
}

// The CT: reconstructed slices, or all slices as the frames of one multi-frame file. Fills the study's UIDs,
// folder and slice files.
QString WriteCtFiles(const StudySpec& spec, const PhantomGenerator& generator, CDataPatient& patient,
                     CDataSystem& system, const QString& imageRoot, WrittenStudy* out)
{
    std::unique_ptr<CData> ct;
    // The two classes save differently: the raw one puts all frames into one file, the
    // reconstructed one writes a numbered file for each slice. The same choice is made again at
    // saving and when the paths are listed.
    if (spec.multiFrame)
        ct = std::make_unique<CDataRawCT>();
    else
        ct = std::make_unique<CDataReconCT>();
    ct->PrepareIdentifiers(&patient, system);
    // PrepareIdentifiers may leave the study UID empty. It has to be settled here, before saving,
    // since the system object and the files written later all take it over.
    if (ct->m_strStudyInstanceUID.isEmpty())
        ct->m_strStudyInstanceUID = ct->GenerateUID(UID_STUDY);
    system.m_strCurrentStudyUID = ct->m_strStudyInstanceUID;
    Describe(*ct, spec);
    ct->m_dPixelSpacing[0] = ct->m_dPixelSpacing[1] = spec.phantom.voxelSizeMm;
    // This is the spacing asked for, not the smaller one a tilted orientation is drawn with: along
    // the table the slices are still this far apart.
    ct->m_dSliceThickness = spec.phantom.sliceSpacingMm;
    ct->m_bCompressed = spec.compressed;
    // The objects clamp below -1000 around the intercept they hold; the intercept is stored afterwards (their
    // reconstructed slices always carry 0).
    ct->m_nRescaleIntercept = spec.rescaleIntercept;
    QString error;
    // The samples are reduced by the same intercept the object was just given, so both sides agree
    // on what a stored sample stands for.
    if (!AddPhantomFrames(*ct, generator, spec.rescaleIntercept, TiltShiftPerSliceMm(spec), &error))
        return error;
    BOOL saved = FALSE;
    // The cast holds because the branch at the top made a CDataReconCT whenever multiFrame is
    // false.
    if (spec.multiFrame)
        saved = ct->SaveData();
    else
        saved = static_cast<CDataReconCT*>(ct.get())->SaveDICOM();
    if (!saved)
        return QStringLiteral("the CT could not be saved below ") + imageRoot;
    // The result is filled only after the save succeeded, so a failed CT leaves the UIDs and paths
    // empty.
    out->studyUid = ct->m_strStudyInstanceUID;
    out->seriesUid = ct->m_strSeriesInstanceUID;
    out->studyFolder = ct->m_strFolder;
    if (spec.multiFrame) {
        out->sliceFiles << ct->m_strFolder + ct->m_strFileName;
    } else {
        // The names are rebuilt by the slice files' numbering and not handed back by the save:
        // slice 7 is /0007.dcm in the study folder. Entry k of the list is slice k, which the
        // variants rely on when they look up a slice or its neighbour.
        for (int k = 0; k < spec.phantom.slices; ++k)
            out->sliceFiles << ct->m_strFolder + QStringLiteral("/%1.dcm").arg(k, 4, 10, QChar(u'0'));
    }
    return QString();
}

// The panoramic files of the same study the spec asks for.
QString WritePanoramicFiles(const StudySpec& spec, const PhantomGenerator& generator, CDataPatient& patient,
                            CDataSystem& system, WrittenStudy* out)
{
    if (spec.rawPanoramic) {
        CDataRawPAN raw;
        raw.PrepareIdentifiers(&patient, system);
        // Has to follow PrepareIdentifiers, so that the CT's UID replaces whatever that call set
        // and the file joins the same study.
        raw.m_strStudyInstanceUID = out->studyUid;
        Describe(raw, spec);
        raw.m_dImagerPixelSpacing[0] = raw.m_dImagerPixelSpacing[1] = 0.127;
        raw.m_Frames.m_nFrameWidth = 48;
        raw.m_Frames.m_nFrameHeight = 32;
        raw.m_PreviewFrames.m_nFrameWidth = 24;
        raw.m_PreviewFrames.m_nFrameHeight = 16;
        // The seeds differ from frame to frame, so each frame is recognisable by its first sample:
        // 0, 100 and 200 here, 1000 and 1100 in the previews.
        for (int f = 0; f < 3; ++f)
            raw.m_Frames.Add(MakePatternFrame(48, 32, f));
        for (int f = 0; f < 2; ++f)
            raw.m_PreviewFrames.Add(MakePatternFrame(24, 16, 10 + f));
        // Counts the three main frames. The previews are not part of it.
        raw.m_nFrameCount = 3;
        raw.m_dPan1012.reset(new double[CDataRawPAN::kPanArraySize]);
        raw.m_dPan1028.reset(new double[CDataRawPAN::kPanArraySize]);
        // One table rises from 0 by 0.5, the other falls from 25 by 1. They would only meet
        // between two indices, so at a given index the two tables hold different values and cannot
        // be mistaken for one another.
        for (int i = 0; i < CDataRawPAN::kPanArraySize; ++i) {
            raw.m_dPan1012[i] = 0.5 * i;
            raw.m_dPan1028[i] = 25.0 - i;
        }
        raw.m_nPan1027 = 3;
        raw.m_nPan1038 = 16;
        if (!raw.SaveData())
            return QStringLiteral("the raw panoramic file could not be saved");
        out->rawPanoramicFile = raw.m_strFolder + raw.m_strFileName;
    }
    if (spec.reconPanoramic) {
        CDataReconPAN pan;
        pan.PrepareIdentifiers(&patient, system);
        pan.m_strStudyInstanceUID = out->studyUid;
        // Series of one study need UIDs of their own; with the same one, this image would count as
        // part of the CT's series.
        if (pan.m_strSeriesInstanceUID == out->seriesUid)
            pan.m_strSeriesInstanceUID += QStringLiteral(".2");   // made in the same second as the CT's
        Describe(pan, spec);
        pan.m_dImagerPixelSpacing[0] = spec.phantom.voxelSizeMm;
        pan.m_dImagerPixelSpacing[1] = spec.phantom.sliceSpacingMm;
        // The image is as wide as the phantom has columns and as high as it has slices. This must
        // match the buffer that MakePanoramicFrame allocates.
        pan.m_Frames.m_nFrameWidth = spec.phantom.columns;
        pan.m_Frames.m_nFrameHeight = spec.phantom.slices;
        // The frame is tested before it is added, so the object is not given a null frame.
        short* frame = MakePanoramicFrame(generator);
        if (frame == nullptr)
            return QStringLiteral("not enough memory for the panoramic image");
        pan.m_Frames.Add(frame);
        for (int i = 0; i < CDataReconPAN::kPanArraySize; ++i) {
            pan.m_dPan1012[i] = 0.5 * i;
            pan.m_dPan1028[i] = 25.0 - i;
        }
        if (!pan.SaveData())
            return QStringLiteral("the panoramic image could not be saved");
        out->panoramicFile = pan.m_strFolder + pan.m_strFileName;
    }
    return QString();
}

// The raw CT projections of the same study the spec asks for.
QString WriteRawFramesFile(const StudySpec& spec, const PhantomGenerator& generator, CDataPatient& patient,
                           CDataSystem& system, WrittenStudy* out)
{
    if (spec.rawFrames <= 0)
        return QString();
    // The two previews are the views at 0 and 90 degrees that MakeProjectionFrames appends after
    // the projections.
    constexpr int kPreviewFrames = 2;
    CDataRawCT raw;
    raw.PrepareIdentifiers(&patient, system);
    // Taken from the finished CT, so the projections belong to the same study as the slices.
    raw.m_strStudyInstanceUID = out->studyUid;
    Describe(raw, spec);
    raw.m_dPixelSpacing[0] = raw.m_dPixelSpacing[1] = spec.phantom.voxelSizeMm;
    raw.m_dImagerPixelSpacing[0] = raw.m_dImagerPixelSpacing[1] = spec.phantom.voxelSizeMm;
    raw.m_dSliceThickness = spec.phantom.sliceSpacingMm;
    // The projections are compressed whatever the spec's own setting says, which applies to the
    // CT.
    raw.m_bCompressed = true;
    raw.m_dAcq1011 = 355.0;   // the QC marker: the file holds QC frames
    // For 360 frames this is 359, for 365 it is 360.
    raw.m_nAcq1012 = RawFramesQCStep(spec.rawFrames);
    std::vector<short*> frames;
    // Until they are added to the arrays below, the frames belong to this function. A failed call
    // can leave some of them allocated, and they are released here.
    if (!MakeProjectionFrames(generator, spec.rawFrames, kPreviewFrames, frames)) {
        for (short* f : frames)
            delete[] f;
        return QStringLiteral("not enough memory for the raw frames");
    }
    // Projections and previews have the same size: one column per phantom column, one row per
    // slice.
    for (CFrameArray* array : {&raw.m_Frames, &raw.m_PreviewFrames}) {
        array->m_nFrameWidth = spec.phantom.columns;
        array->m_nFrameHeight = spec.phantom.slices;
        array->m_nBitsAllocated = 16;
    }
    // The vector holds the projections first and the previews after them, so the index alone
    // decides the array. With 360 projections, frames 360 and 361 are the previews. Add takes the
    // buffers over, and they are not deleted here.
    for (std::size_t f = 0; f < frames.size(); ++f) {
        if (static_cast<int>(f) < spec.rawFrames)
            raw.m_Frames.Add(frames[f]);
        else
            raw.m_PreviewFrames.Add(frames[f]);
    }
    raw.m_nFrameCount = spec.rawFrames;
    if (!raw.SaveData())
        return QStringLiteral("the raw frames could not be saved");
    out->rawFramesFile = raw.m_strFolder + raw.m_strFileName;
    return QString();
}

// Fixture variants on the written slice files: a dropped Patient ID, a duplicated position, a stored intercept,
// another checksum, a missing file.
QString ApplySliceVariants(const StudySpec& spec, WrittenStudy* out)
{
    QString error;
    for (int k = 0; k < out->sliceFiles.size(); ++k) {
        const QString& path = out->sliceFiles[k];
        const bool dropId = Contains(spec.missingPatientIdSlices, k);
        // Slice 0 has no slice before it to take a position from, so asking for its duplicate has
        // no effect.
        const bool duplicate = k >= 1 && Contains(spec.duplicatePositionSlices, k);
        const bool intercept = spec.rescaleIntercept != 0;
        // An empty slice list applies the checksum variant to all slices; otherwise it applies
        // only to those listed.
        const bool checksumVariant =
            spec.checksum != ChecksumKind::Right && (spec.checksumSlices.empty() || Contains(spec.checksumSlices, k));
        // Files with nothing to change are not rewritten and stay exactly as the data object saved
        // them.
        if (!dropId && !duplicate && !intercept && !checksumVariant)
            continue;
        QByteArray previousPosition, previousLocation;
        // The neighbour is read from disk after its own turn in this loop, so duplicates chain:
        // with slices 3 and 4 listed, 3 takes the position of 2, then 4 takes the new position of
        // 3, and all three lie at the same place.
        if (duplicate) {
            vx::dicom::CDicomFileMeta meta;
            std::unique_ptr<vx::dicom::CDicomElementList> previous;
            int offset = 0;
            const QByteArray narrow = QFile::encodeName(out->sliceFiles[k - 1]);
            if (vx::dicom::ReadDicomFile(narrow.constData(), &meta, &previous, &offset) != vx::dicom::DICOM_FILE_OK
                || !previous->GetString(tags::ImagePositionPatient, -1, previousPosition)
                || !previous->GetString(tags::SliceLocation, -1, previousLocation))
                return QStringLiteral("cannot read the position of ") + out->sliceFiles[k - 1];
        }
        // The lambda holds references to this turn's locals. That is sound because RewriteFile
        // calls it before returning and does not keep it.
        const FileChange change = [&](vx::dicom::CDicomElementList& list) {
            bool ok = true;
            if (intercept)
                ok = ok && list.AddString(tags::RescaleIntercept, QByteArray::number(spec.rescaleIntercept));
            if (dropId)
                ok = ok && list.Remove(tags::PatientID);
            if (duplicate)
                ok = ok && list.AddString(tags::ImagePositionPatient, previousPosition)
                     && list.AddString(tags::SliceLocation, previousLocation);
            return ok;
        };
        // A checksum variant alone does not ask for recomputing, since the stored checksum is
        // still right. When elements change as well, the checksum is first made right for the new
        // content, and the variant then departs from that.
        const bool changed = dropId || duplicate || intercept;
        if (!RewriteFile(path, change, changed, checksumVariant ? spec.checksum : ChecksumKind::Right, &error))
            return error;
    }
    // The gap comes after the loop because a duplicate may need the file that is to go: with a gap
    // at 5 and a duplicate at 6, slice 6 must read the position of slice 5 first.
    if (!spec.multiFrame && spec.gapAtSlice >= 0 && spec.gapAtSlice < out->sliceFiles.size()) {
        QFile::remove(out->sliceFiles[spec.gapAtSlice]);
        // The entry is emptied and not erased, so the slices after it keep their index. Whoever
        // walks the list has to skip empty paths, as ApplyGantryTilt does.
        out->sliceFiles[spec.gapAtSlice].clear();
    }
    return QString();
}

// A gantry-tilted series as a scanner whose gantry leans writes it: axial slices whose positions move along y by
// their z position times tan(tilt), or (tiltedOrientation) slices whose orientation carries the tilt while their
// positions step straight down z.
QString ApplyGantryTilt(const StudySpec& spec, WrittenStudy* out)
{
    if (spec.gantryTiltDeg == 0.0)
        return QString();
    const double t = TiltRadians(spec);
    // Axial slices move along y with their height; tilted ones do not.
    const double shear = spec.tiltedOrientation ? 0.0 : std::tan(t);
    // The first three numbers are the direction of the rows, the last three that of the columns,
    // which the tilt turns from y toward z. For 10 degrees the text ends in 0.984808\0.173648.
    const QByteArray orientation = "1.000000\\0.000000\\0.000000\\0.000000\\" + QByteArray::number(std::cos(t), 'f', 6)
                                   + '\\' + QByteArray::number(std::sin(t), 'f', 6);
    const QByteArray tilt = QByteArray::number(spec.gantryTiltDeg, 'f', 2);
    // Both forms of the series name the angle. The orientation is written only when it carries the
    // tilt, so axial slices keep the one they were saved with.
    auto nameTilt = [&](vx::dicom::CDicomElementList& list) {
        return list.AddString(tags::GantryDetectorTilt, tilt)
               && (!spec.tiltedOrientation || list.AddString(tags::ImageOrientationPatient, orientation));
    };
    QString error;
    if (spec.multiFrame) {
        // The frames run down from the first one's position by the slice spacing as the pictures do (rounded down
        // to micrometres), each frame's position in its own functional group.
        const double step = TableStepMm(spec);
        const FileChange change = [&](vx::dicom::CDicomElementList& list) {
            DcmDataset& ds = list.Dataset();
            // A component that cannot be read counts as 0.
            double origin[3] = {0.0, 0.0, 0.0};
            for (unsigned long i = 0; i < 3; ++i)
                ds.findAndGetFloat64(DCM_ImagePositionPatient, origin[i], i);
            // Without frame positions the loop does not run, and the file is given the tilt only.
            // With an origin at y = 0, z = 100, a step of 0.5 mm and 10 degrees, axial frame 20
            // lies at z = 90 and y = 90 x 0.1763 = 15.87.
            for (int f = 0; spec.framePositions && f < spec.phantom.slices; ++f) {
                DcmItem* group = nullptr;
                DcmItem* plane = nullptr;
                const double z = origin[2] - step * f;
                const QByteArray position = QByteArray::number(origin[0], 'f', 4) + '\\'
                                            + QByteArray::number(origin[1] + z * shear, 'f', 4) + '\\'
                                            + QByteArray::number(z, 'f', 4);
                // Existing groups are reused and others created, so an item the file already has
                // is filled in and not doubled. A failure here makes RewriteFile give up before it
                // writes, and the file keeps its old content.
                if (ds.findOrCreateSequenceItem(DCM_PerFrameFunctionalGroupsSequence, group, f).bad() || !group
                    || group->findOrCreateSequenceItem(DCM_PlanePositionSequence, plane, 0).bad() || !plane
                    || plane->putAndInsertString(DCM_ImagePositionPatient, position.constData()).bad())
                    return false;
            }
            return nameTilt(list);
        };
        // The checksum is recomputed because positions and tilt are part of the content it is
        // computed from.
        for (const QString& path : out->sliceFiles)
            if (!path.isEmpty() && !RewriteFile(path, change, true, ChecksumKind::Right, &error))
                return error;
        return QString();
    }
    for (const QString& path : out->sliceFiles) {
        if (path.isEmpty())
            continue;
        const FileChange change = [&](vx::dicom::CDicomElementList& list) {
            // These slices step straight down z already, as they were saved, so their positions
            // need no change.
            if (spec.tiltedOrientation)
                return nameTilt(list);
            QByteArray text;
            // The index -1 asks for the whole value, with its components still joined by
            // backslashes, which is why it is split here.
            if (!list.GetString(tags::ImagePositionPatient, -1, text))
                return false;
            const QList<QByteArray> parts = text.split('\\');
            if (parts.size() != 3)
                return false;
            // With 10 degrees, y = -80 and z = 95 give -80 + 95 x 0.1763 = -63.25. The shift
            // depends on z alone, so two slices given the same position by the duplicate variant
            // still coincide afterwards.
            const double y = parts[1].toDouble() + parts[2].toDouble() * shear;
            // The x and z texts are put back as they were read, so only y goes through a
            // conversion and rounding.
            const QByteArray position = parts[0] + '\\' + QByteArray::number(y, 'f', 4) + '\\' + parts[2];
            return list.AddString(tags::ImagePositionPatient, position) && nameTilt(list);
        };
        if (!RewriteFile(path, change, true, ChecksumKind::Right, &error))
            return error;
    }
    return QString();
}

} // namespace

// Returns the study folder, or an empty text with the reason in the result's error field. Nothing
// is undone on failure: files saved by earlier stages stay on disk.
QString WriteStudy(const StudySpec& spec, const QString& imageRoot, WrittenStudy* written)
{
    WrittenStudy local;
    // The stages write through this pointer without testing it, so a caller who does not want the
    // result still needs an object behind it.
    WrittenStudy* out = written ? written : &local;
    *out = WrittenStudy();
    QString error = CheckStudySpec(spec, imageRoot);
    if (!error.isEmpty())
        return Fail(out, error);

    // One generator serves the CT, the panoramic image, the projections and the ground truth, so
    // they all show the same phantom.
    const PhantomGenerator generator(DrawnPhantomSpec(spec));
    CDataPatient patient = MakePatient(spec);
    CDataSystem system = MakeSystem(spec, imageRoot);
    // The order matters. The CT supplies the study UID for the next two stages and the slice list
    // for the last two, and the tilt comes after the variants because it skips the slice that a
    // gap has removed. Each stage runs only if the one before it returned an empty text.
    error = WriteCtFiles(spec, generator, patient, system, imageRoot, out);
    if (error.isEmpty())
        error = WritePanoramicFiles(spec, generator, patient, system, out);
    if (error.isEmpty())
        error = WriteRawFramesFile(spec, generator, patient, system, out);
    if (error.isEmpty())
        error = ApplySliceVariants(spec, out);
    if (error.isEmpty())
        error = ApplyGantryTilt(spec, out);
    if (!error.isEmpty())
        return Fail(out, error);

    // The truth is written last, so it is there only for a study whose files were all written. If
    // it fails, the call reports failure although the study itself is complete on disk.
    if (!spec.groundTruthPath.isEmpty()) {
        std::string truthError;
        if (!WriteGroundTruth(generator.MakeGroundTruth(), spec.groundTruthPath.toStdString(), &truthError))
            return Fail(out, QString::fromStdString(truthError));
    }
    return out->studyFolder;
}

// ---- command line -----------------------------------------------------------------------------------------------------

bool PostAddMessage(const StudySpec& spec, const WrittenStudy& written, const QString& imageRoot)
{
    // A multi-frame study is named by its single file, other studies by their folder. Both are
    // empty when the CT was not written, and then no message is sent.
    const QString study = spec.multiFrame ? written.sliceFiles.value(0) : written.studyFolder;
    if (study.isEmpty())
        return false;
    // The directory may not exist yet in a fresh image root. mkpath also succeeds when it is
    // already there.
    QDir().mkpath(imageRoot + QStringLiteral("/(ServerStatus)"));
    AddItem add(STUDYSTATE_SOURCE_ACQ, MakeStudyStatePath(study, imageRoot), imageRoot);
    return add.Write();
}

// Nothing links this text to the parser: a new option needs a branch in ParseMakeStudyArguments
// and a line here, and the defaults quoted must be kept in step by hand.
QString MakeStudyUsage()
{
    return QStringLiteral(
        "usage: make-study [options] <image-root>\n"
        "Writes a synthetic study in the maker's format below <image-root> and prints its study folder.\n"
        "  --size CxRxS         columns, rows and slices (default 320x320x180); a field narrower than the\n"
        "                       head cuts the arch\n"
        "  --spacing MM         pixel spacing (default 0.5)\n"
        "  --thickness MM       slice thickness and spacing (default 0.5)\n"
        "  --seed N             phantom seed (default 1)\n"
        "  --kind K             jaw, canal, constant, ramp or box (default jaw)\n"
        "  --anatomy A          jaw kind: head, skull, cranium or mandible (default head); the skull's default\n"
        "                       size is 320x320x460, the cranium's (a dry skull without its mandible)\n"
        "                       320x320x280\n"
        "  --variant V          mandible: teeth, ridge, gap or short (default teeth)\n"
        "  --fillings           jaw kind: metal fillings in the first molars\n"
        "  --no-teeth           jaw kind: no tooth in either jaw\n"
        "  --uneven-teeth       jaw kind, head or skull: crowns of unequal height meeting along a curve of Spee\n"
        "                       that dips deeper on the right, and no second molars on the patient's right (the\n"
        "                       last molars at different depths on the two sides)\n"
        "  --neck MM            jaw kind: the anatomy raised MM above the lowest slice, a neck below the jaw\n"
        "  --pitch DEG          jaw kind: the head turned about the left-right axis, positive chin down\n"
        "                       (within +-30)\n"
        "  --yaw DEG            jaw kind: the head turned about its vertical axis, positive chin toward the\n"
        "                       patient's left (within +-30)\n"
        "  --alveolar-offset MM jaw kind, upright head: the maxilla's alveolar bone centred MM buccal of its\n"
        "                       teeth (negative: palatal; within +-3)\n"
        "  --resorbed MM        jaw kind with --no-teeth: the residual ridges resorbed MM (0 to 8): the\n"
        "                       mandible's crest that much lower, the maxilla's ridge that much higher\n"
        "  --resorbed-upper MM  jaw kind with --no-teeth, an upper jaw: its ridge resorbed MM (0 to 14) instead;\n"
        "                       beyond 8 its crest has reached the palate, which rises with it (a flat palate)\n"
        "  --mouth-open MM      head anatomy: the mouth held open MM (0 to 30): the upper jaw that much higher\n"
        "                       above the lower one\n"
        "  --upper-jaw-scan MM  head anatomy: an upper jaw scanned alone, the field beginning MM (0 to 40) below\n"
        "                       the upper teeth's occlusal plane (the lower jaw's body outside it)\n"
        "  --above-border MM    head or mandible anatomy: a small field set on the lower jaw's ridge, beginning\n"
        "                       MM (0 to 20) above the lower jaw's lower border at its front (the border outside it)\n"
        "  A real jaw's proportions (jaw kind, teeth variant; the truth follows each; adult jaws span the ranges\n"
        "  given, and by default the phantom keeps its own):\n"
        "  --body-width MM      the lower jaw's body width at the molars, 9 to 16 (default 10)\n"
        "  --ramus-thickness MM the ramus's thickness at the arch's level, 5 to 15 (default 7); given this or\n"
        "                       --body-width, the retromolar region is as thick as the body's end, blending into\n"
        "                       the ramus\n"
        "  --ramus-spread MM    the distance between the gonial angles' outer faces, 85 to 105: each ramus turns\n"
        "                       outward from the body's line to its angle, which lies far back below the condyle\n"
        "                       (default: the rami run straight from the body's ends to the condyles, the angles\n"
        "                       84 apart a third of the way back)\n"
        "  --arch-form F        both jaws' arch form: tapered, ovoid or square (default ovoid)\n"
        "  --intermolar-width MM the lower first molars' middles apart, 40 to 55 (default 54); the upper arch\n"
        "                       4 mm wider\n"
        "  --upper-incisors DEG the upper incisors' long axis to the palatal plane, 100 to 120 (default 90:\n"
        "                       upright)\n"
        "  --lower-incisors DEG the lower incisors' long axis to the mandibular plane, 85 to 105 (default 85:\n"
        "                       upright)\n"
        "  --no-blur            jaw and canal kinds: no partial-volume blur\n"
        "  --bead X,Y,Z         jaw and canal kinds: a bead at X, Y, Z mm from voxel 0 (repeatable)\n"
        "  --lumen MM           canal kind: lumen diameter, 2.0 to 3.5 (default 2.6)\n"
        "  --bridge             canal kind: a bony bridge across the lumen halfway\n"
        "  --root               canal kind: a root block above the bridge\n"
        "  --value V            value of the constant, ramp and box kinds\n"
        "  --no-noise           no noise\n"
        "  --intercept N        rescale intercept (stored samples are values minus N)\n"
        "  --uncompressed       uncompressed slices (default JPEG lossless)\n"
        "  --multiframe         one multi-frame file\n"
        "  --maker TEXT         manufacturer (default Corvane)\n"
        "  --checksum K         right, wrong, empty or missing (default right)\n"
        "  --patient-id ID      Patient ID (default VX0001)\n"
        "  --name FAMILY^GIVEN  patient's name\n"
        "  --date YYYYMMDD      acquisition date\n"
        "  --acq-time HHMMSS    acquisition time\n"
        "  --missing-patient-id K   slice K's file without Patient ID (repeatable)\n"
        "  --gap K              leave slice K's file out\n"
        "  --duplicate K        slice K takes the position of slice K-1 (repeatable)\n"
        "  --gantry-tilt DEG    a gantry-tilted series: axial slices whose positions and pictures move along y by\n"
        "                       z x tan(DEG)\n"
        "                       (with --multiframe: each frame's position in its own Plane Position group)\n"
        "  --no-frame-positions with --multiframe and --gantry-tilt: the file names its tilt, not its frames' positions\n"
        "  --tilted-orientation with --gantry-tilt: the tilt in the slices' orientation (1\\0\\0\\0\\cos\\sin), their\n"
        "                       positions stepping straight down z by the thickness (the table's steps), so that\n"
        "                       they lie thickness x cos(DEG) apart along their normal\n"
        "  --dap P[,V...]       dose values: primary, then previews\n"
        "  --raw-pan            also a raw panoramic file\n"
        "  --pan                also a reconstructed panoramic image\n"
        "  --raw-frames N       also a raw CT file of N projection frames and 2 preview frames\n"
        "  --serial TEXT        device serial number\n"
        "  --truth FILE         write the phantom's ground truth to FILE (outside the image root)\n"
        "  --threads N          generator threads (default: the machine's cores, at most 8)\n"
        "  --timing             print the time taken\n"
        "  --list               also list the study in the image root's study list snapshot\n"
        "  --add-message        then tell the image root's database master of the study (an ADD message, as\n"
        "                       acquisition writes it)\n");
}

// Writes each option into the spec as it is read, so fields without an option keep the caller's
// defaults, and a failed parse leaves the spec partly changed. Repeating an option replaces the
// earlier value, except for beads, slices without Patient ID and duplicates, which add up.
bool ParseMakeStudyArguments(const QStringList& arguments, StudySpec* spec, QString* imageRoot, QString* error)
{
    QStringList positional;
    // Remembered until the loop is over, because the size that an anatomy implies may only be
    // filled in when the user gave none.
    bool sizeGiven = false;
    // Returns false so that a branch can report its message and leave the parser in one statement.
    auto bad = [&](const QString& text) {
        *error = text;
        return false;
    };
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (!a.startsWith(QStringLiteral("--"))) {
            positional << a;
            continue;
        }
        // Takes the next argument, whatever it looks like, and moves the loop past it. That is how
        // --pitch -10 works, and also why a forgotten value swallows the option that follows. At
        // the end of the list it returns false and leaves the target alone.
        auto value = [&](QString& v) {
            if (i + 1 >= arguments.size())
                return false;
            v = arguments[++i];
            return true;
        };
        // The whole text has to be an integer: 12 is accepted, while 12.5 and 12mm are refused.
        auto number = [&](int& n) {
            QString v;
            bool ok = false;
            if (value(v))
                n = v.toInt(&ok);
            return ok;
        };
        // The conversion reads the decimal point as a dot whatever the system's locale is, so a
        // command line means the same on each machine. The limits given in the usage text are not
        // tested here.
        auto real = [&](double& d) {
            QString v;
            bool ok = false;
            if (value(v))
                d = v.toDouble(&ok);
            return ok;
        };
        // Declared anew for each argument, so no text is left over from the option before. The
        // branches that compare words rely on this.
        QString v;
        int n = 0;
        if (a == QStringLiteral("--size")) {
            // The split is on a lower-case x and has to give exactly three parts, so 320x320 is
            // refused. A missing value gives an empty list and the same message.
            const QStringList parts = value(v) ? v.split(u'x') : QStringList();
            if (parts.size() != 3)
                return bad(QStringLiteral("--size takes CxRxS"));
            sizeGiven = true;
            spec->phantom.columns = parts[0].toInt();
            spec->phantom.rows = parts[1].toInt();
            spec->phantom.slices = parts[2].toInt();
        } else if (a == QStringLiteral("--spacing")) {
            if (!real(spec->phantom.voxelSizeMm))
                return bad(QStringLiteral("--spacing takes a number"));
        } else if (a == QStringLiteral("--thickness")) {
            if (!real(spec->phantom.sliceSpacingMm))
                return bad(QStringLiteral("--thickness takes a number"));
        } else if (a == QStringLiteral("--seed")) {
            bool ok = false;
            if (value(v))
                spec->phantom.seed = v.toULongLong(&ok);
            if (!ok)
                return bad(QStringLiteral("--seed takes a number"));
        } else if (a == QStringLiteral("--kind")) {
            // The result of value() can be ignored: without a value v stays empty, matches none of
            // the words and ends in the error branch. The anatomy, variant, arch form and checksum
            // options work the same way.
            value(v);
            if (v == QStringLiteral("jaw"))
                spec->phantom.kind = PhantomKind::Jaw;
            else if (v == QStringLiteral("constant"))
                spec->phantom.kind = PhantomKind::Constant;
            else if (v == QStringLiteral("ramp"))
                spec->phantom.kind = PhantomKind::Ramp;
            else if (v == QStringLiteral("box"))
                spec->phantom.kind = PhantomKind::Box;
            else if (v == QStringLiteral("canal"))
                spec->phantom.kind = PhantomKind::Canal;
            else
                return bad(QStringLiteral("--kind takes jaw, canal, constant, ramp or box"));
        } else if (a == QStringLiteral("--anatomy")) {
            value(v);
            if (v == QStringLiteral("head"))
                spec->phantom.anatomy = JawAnatomy::Head;
            else if (v == QStringLiteral("mandible"))
                spec->phantom.anatomy = JawAnatomy::Mandible;
            else if (v == QStringLiteral("skull"))
                spec->phantom.anatomy = JawAnatomy::Skull;
            else if (v == QStringLiteral("cranium"))
                spec->phantom.anatomy = JawAnatomy::Cranium;
            else
                return bad(QStringLiteral("--anatomy takes head, skull, cranium or mandible"));
        } else if (a == QStringLiteral("--variant")) {
            value(v);
            if (v == QStringLiteral("teeth"))
                spec->phantom.variant = MandibleVariant::Teeth;
            else if (v == QStringLiteral("ridge"))
                spec->phantom.variant = MandibleVariant::Ridge;
            else if (v == QStringLiteral("gap"))
                spec->phantom.variant = MandibleVariant::Gap;
            else if (v == QStringLiteral("short"))
                spec->phantom.variant = MandibleVariant::Short;
            else
                return bad(QStringLiteral("--variant takes teeth, ridge, gap or short"));
        } else if (a == QStringLiteral("--fillings")) {
            spec->phantom.metalFillings = true;
        } else if (a == QStringLiteral("--no-teeth")) {
            spec->phantom.teeth = false;
        } else if (a == QStringLiteral("--uneven-teeth")) {
            spec->phantom.unevenTeeth = true;
        } else if (a == QStringLiteral("--neck")) {
            if (!real(spec->phantom.neckMm))
                return bad(QStringLiteral("--neck takes a number"));
        } else if (a == QStringLiteral("--pitch")) {
            if (!real(spec->phantom.pitchDegrees))
                return bad(QStringLiteral("--pitch takes a number"));
        } else if (a == QStringLiteral("--yaw")) {
            if (!real(spec->phantom.yawDegrees))
                return bad(QStringLiteral("--yaw takes a number"));
        } else if (a == QStringLiteral("--alveolar-offset")) {
            if (!real(spec->phantom.alveolarOffsetMm))
                return bad(QStringLiteral("--alveolar-offset takes a number"));
        } else if (a == QStringLiteral("--resorbed")) {
            if (!real(spec->phantom.resorbedMm))
                return bad(QStringLiteral("--resorbed takes a number"));
        } else if (a == QStringLiteral("--resorbed-upper")) {
            // A negative number is refused here, like for the two options after this one. The
            // upper limit in the message is not tested in this function.
            if (!real(spec->phantom.upperResorbedMm) || spec->phantom.upperResorbedMm < 0.0)
                return bad(QStringLiteral("--resorbed-upper takes a number of mm (0 to 14)"));
        } else if (a == QStringLiteral("--upper-jaw-scan")) {
            if (!real(spec->phantom.upperJawScanMm) || spec->phantom.upperJawScanMm < 0.0)
                return bad(QStringLiteral("--upper-jaw-scan takes a number of mm (0 to 40)"));
        } else if (a == QStringLiteral("--above-border")) {
            if (!real(spec->phantom.aboveBorderMm) || spec->phantom.aboveBorderMm < 0.0)
                return bad(QStringLiteral("--above-border takes a number of mm (0 to 20)"));
        } else if (a == QStringLiteral("--mouth-open")) {
            if (!real(spec->phantom.mouthOpenMm))
                return bad(QStringLiteral("--mouth-open takes a number"));
        } else if (a == QStringLiteral("--body-width") || a == QStringLiteral("--ramus-thickness")
                   || a == QStringLiteral("--ramus-spread") || a == QStringLiteral("--intermolar-width")
                   || a == QStringLiteral("--upper-incisors") || a == QStringLiteral("--lower-incisors")) {
            PhantomSpec& p = spec->phantom;
            // Picks the field by the option's name so that six options share one check. The last
            // field is chosen by elimination, so an option added to the condition above needs its
            // own line here too, or its value ends up in lowerIncisorDeg. Zero passes the check.
            double& d = a == QStringLiteral("--body-width")         ? p.bodyWidthMm
                        : a == QStringLiteral("--ramus-thickness")  ? p.ramusThicknessMm
                        : a == QStringLiteral("--ramus-spread")     ? p.ramusSpreadMm
                        : a == QStringLiteral("--intermolar-width") ? p.intermolarWidthMm
                        : a == QStringLiteral("--upper-incisors")   ? p.upperIncisorDeg
                                                                    : p.lowerIncisorDeg;
            if (!real(d) || d < 0.0)
                return bad(a + QStringLiteral(" takes a positive number"));
        } else if (a == QStringLiteral("--arch-form")) {
            value(v);
            if (v == QStringLiteral("ovoid"))
                spec->phantom.archForm = ArchForm::Ovoid;
            else if (v == QStringLiteral("tapered"))
                spec->phantom.archForm = ArchForm::Tapered;
            else if (v == QStringLiteral("square"))
                spec->phantom.archForm = ArchForm::Square;
            else
                return bad(QStringLiteral("--arch-form takes tapered, ovoid or square"));
        } else if (a == QStringLiteral("--no-blur")) {
            spec->phantom.partialVolume = false;
        } else if (a == QStringLiteral("--bead")) {
            const QStringList parts = value(v) ? v.split(u',') : QStringList();
            double mm[3] = {0.0, 0.0, 0.0};
            bool ok = parts.size() == 3;
            // The loop stops at the first part that is not a number, and ok then carries the
            // failure to the check below.
            for (int k = 0; ok && k < 3; ++k)
                mm[k] = parts[k].toDouble(&ok);
            if (!ok)
                return bad(QStringLiteral("--bead takes X,Y,Z in mm"));
            spec->phantom.beadsMm.push_back({mm[0], mm[1], mm[2]});
        } else if (a == QStringLiteral("--lumen")) {
            if (!real(spec->phantom.canalLumenDiameterMm))
                return bad(QStringLiteral("--lumen takes a number"));
        } else if (a == QStringLiteral("--bridge")) {
            spec->phantom.canalBridge = true;
        } else if (a == QStringLiteral("--root")) {
            spec->phantom.canalRoot = true;
        } else if (a == QStringLiteral("--value")) {
            if (!number(spec->phantom.value))
                return bad(QStringLiteral("--value takes a number"));
        } else if (a == QStringLiteral("--no-noise")) {
            spec->phantom.noise = false;
        } else if (a == QStringLiteral("--intercept")) {
            if (!number(spec->rescaleIntercept))
                return bad(QStringLiteral("--intercept takes a number"));
        } else if (a == QStringLiteral("--uncompressed")) {
            spec->compressed = false;
        } else if (a == QStringLiteral("--multiframe")) {
            spec->multiFrame = true;
        } else if (a == QStringLiteral("--maker")) {
            if (!value(spec->manufacturer))
                return bad(QStringLiteral("--maker takes a text"));
        } else if (a == QStringLiteral("--checksum")) {
            value(v);
            if (v == QStringLiteral("right"))
                spec->checksum = ChecksumKind::Right;
            else if (v == QStringLiteral("wrong"))
                spec->checksum = ChecksumKind::Wrong;
            else if (v == QStringLiteral("empty"))
                spec->checksum = ChecksumKind::Empty;
            else if (v == QStringLiteral("missing"))
                spec->checksum = ChecksumKind::Missing;
            else
                return bad(QStringLiteral("--checksum takes right, wrong, empty or missing"));
        } else if (a == QStringLiteral("--patient-id")) {
            if (!value(spec->patientId))
                return bad(QStringLiteral("--patient-id takes a text"));
        } else if (a == QStringLiteral("--name")) {
            if (!value(v))
                return bad(QStringLiteral("--name takes FAMILY^GIVEN"));
            // SMITH^A gives the family name SMITH and the given name A. Without a caret the given
            // name is empty, and parts after a second caret are ignored.
            spec->familyName = v.section(u'^', 0, 0);
            spec->givenName = v.section(u'^', 1, 1);
        } else if (a == QStringLiteral("--date")) {
            // The text has to be a real calendar date in exactly this form: 20230230 is refused.
            // Only the date part of the acquisition is replaced, so --date and --acq-time can come
            // in either order.
            const QDate date = value(v) ? QDate::fromString(v, QStringLiteral("yyyyMMdd")) : QDate();
            if (!date.isValid())
                return bad(QStringLiteral("--date takes YYYYMMDD"));
            spec->acquisition.setDate(date);
        } else if (a == QStringLiteral("--acq-time")) {
            const QTime time = value(v) ? QTime::fromString(v, QStringLiteral("HHmmss")) : QTime();
            if (!time.isValid())
                return bad(QStringLiteral("--acq-time takes HHMMSS"));
            spec->acquisition.setTime(time);
        } else if (a == QStringLiteral("--missing-patient-id")) {
            if (!number(n))
                return bad(QStringLiteral("--missing-patient-id takes a slice"));
            spec->missingPatientIdSlices.push_back(n);
        } else if (a == QStringLiteral("--gap")) {
            // There is one gap at most, so a second --gap replaces the first. The slice number is
            // not compared with the slice count here, because --size may still follow.
            if (!number(spec->gapAtSlice))
                return bad(QStringLiteral("--gap takes a slice"));
        } else if (a == QStringLiteral("--duplicate")) {
            if (!number(n))
                return bad(QStringLiteral("--duplicate takes a slice"));
            spec->duplicatePositionSlices.push_back(n);
        } else if (a == QStringLiteral("--no-frame-positions")) {
            spec->framePositions = false;
        } else if (a == QStringLiteral("--tilted-orientation")) {
            spec->tiltedOrientation = true;
        } else if (a == QStringLiteral("--gantry-tilt")) {
            // 45 degrees itself is refused. Below it the tangent is less than 1, so a slice's
            // picture shifts by less than one table step.
            if (!real(spec->gantryTiltDeg) || std::abs(spec->gantryTiltDeg) >= 45.0)
                return bad(QStringLiteral("--gantry-tilt takes degrees within +-45"));
        } else if (a == QStringLiteral("--dap")) {
            const QStringList values = value(v) ? v.split(u',') : QStringList();
            std::vector<double> numbers;
            // In 120,3,4 the primary value is 120 and the previews are 3 and 4. An empty part, as
            // in 120,,4, is not a number and is refused.
            for (const QString& text : values) {
                bool ok = false;
                numbers.push_back(text.toDouble(&ok));
                if (!ok)
                    return bad(QStringLiteral("--dap takes numbers"));
            }
            // Reached with an empty list when the option stands at the end without a value.
            if (numbers.empty())
                return bad(QStringLiteral("--dap takes numbers"));
            spec->dapPrimary = numbers[0];
            spec->dapPreviews.assign(numbers.begin() + 1, numbers.end());
        } else if (a == QStringLiteral("--raw-pan")) {
            spec->rawPanoramic = true;
        } else if (a == QStringLiteral("--pan")) {
            spec->reconPanoramic = true;
        } else if (a == QStringLiteral("--raw-frames")) {
            // At least one frame is required; leaving the option out is how to get no raw file.
            if (!number(spec->rawFrames) || spec->rawFrames < 1)
                return bad(QStringLiteral("--raw-frames takes a number of frames"));
        } else if (a == QStringLiteral("--serial")) {
            if (!value(spec->deviceSerial))
                return bad(QStringLiteral("--serial takes a text"));
        } else if (a == QStringLiteral("--truth")) {
            if (!value(spec->groundTruthPath))
                return bad(QStringLiteral("--truth takes a file"));
        } else if (a == QStringLiteral("--threads")) {
            if (!number(spec->phantom.threads))
                return bad(QStringLiteral("--threads takes a number"));
        } else if (a == QStringLiteral("--timing") || a == QStringLiteral("--list")) {
            // the tool's own switches
        } else {
            // A misspelt option stops the parse and is not passed over, since otherwise a study
            // would be written without the feature that was asked for.
            return bad(QStringLiteral("unknown option ") + a);
        }
    }
    if (positional.size() != 1)
        return bad(QStringLiteral("give exactly one image root"));
    *imageRoot = positional[0];
    // Done after the loop so that the order of the options does not matter: a --size before or
    // after --anatomy wins over the defaults. Both anatomies get 320 x 320 pixels, the skull with
    // 460 slices and the cranium with 280.
    if ((spec->phantom.anatomy == JawAnatomy::Skull || spec->phantom.anatomy == JawAnatomy::Cranium) && !sizeGiven) {
        spec->phantom.columns = skull::kDefaultColumns;
        spec->phantom.rows = skull::kDefaultRows;
        spec->phantom.slices = spec->phantom.anatomy == JawAnatomy::Skull ? skull::kDefaultSlices
                                                                          : skull::kCraniumDefaultSlices;
    }
    return true;
}

} // namespace vx::studygen
