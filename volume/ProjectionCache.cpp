// The work-up's rotation and projection cache files, operations of the reslice engine.
//
// "Rot.bin": the 64-byte title "Lumora Rotate Statusfile Version 2.0", then the three Euler angles of the volume
// rotation (doubles, radians). "VOI_<view>_<mode>.bin": the title "Lumora VOI Statusfile Version 3.0", int32 width,
// int32 height, then width x height signed 16-bit samples row by row. All numbers little-endian.
#include "volume/WorkerThreadRotateVolume.h"

#include "core/BinaryFields.h"
#include "core/KORLog.h"
#include "platform/Format.h"
#include "platform/RegularFile.h"
#include "platform/SharedFolders.h"
#include "platform/UiService.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "volume/PreviewProjections.h"
#include "volume/StatusFileHeader.h"
#include "volume/study/StudyHost.h"

#include <QDir>
#include <QFile>

#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr char kRotationTitle[] = "Lumora Rotate Statusfile Version 2.0";
constexpr int kRotationTitleCompared = 36;
constexpr char kVOITitle[] = "Lumora VOI Statusfile Version 3.0";
constexpr int kVOITitleCompared = 33;
constexpr qint64 kVOIHeaderSize = StatusFileHeader::kSize + 8;
// Preview projections are at most this many samples wide and high.
constexpr int kMaxVOISide = 4096;


// The head of a work-up file, at most `bytes` of it: only a regular file, never through a link, never waiting on a pipe
// put there under its name (the work-up lies in the shared root).
bool ReadWorkupFileHead(const QString& path, qint64 bytes, QByteArray& data, qint64* size = nullptr)
{
    const vx::RegularFileStatus status = vx::ReadRegularFileHead(path, bytes, data, size);
    if (status != vx::RegularFileStatus::Ok && status != vx::RegularFileStatus::Missing)
        LogWarning(u"Work-up file %s not read: %s", path, vx::RegularFileStatusText(status));
    return status == vx::RegularFileStatus::Ok;
}

const char16_t* ViewWord(int kind)
{
    return kind == VS_RL ? u"RL" : (kind == VS_AP ? u"AP" : u"CC");
}

} // namespace

QString CWorkerThreadRotateVolume::RotationFilePath() const
{
    return vx::Format(u"%s/Rot.bin", m_App.szWorkupFolder);
}

QString CWorkerThreadRotateVolume::VOIFilePath(int kind, int radiograph) const
{
    return vx::Format(u"%s/VOI_%s_%s.bin", m_App.szWorkupFolder, ViewWord(kind), radiograph ? u"RAD" : u"MIP");
}

void CWorkerThreadRotateVolume::SaveRotationFile(const double angles[3])
{
    vx::BinaryWriter writer;
    writer.WriteBytes(StatusFileHeader::Make(kRotationTitle));
    for (int i = 0; i < 3; ++i)
        writer.WriteDouble(angles[i]);
    const QString path = RotationFilePath();
    if (!SaveStatusFile(path, writer.Data()))
        GetStudyHost().MessageBoxWithCaptionId(
            nullptr, vx::Format(vx::res::LoadString(IDS_STUDY_FILE_NOT_WRITABLE), QDir::toNativeSeparators(path)),
            IDS_CANNOT_WRITE_FILE, MB_OK);
}

bool CWorkerThreadRotateVolume::LoadRotationFile(double angles[3])
{
    QByteArray bytes;
    if (!ReadWorkupFileHead(RotationFilePath(), StatusFileHeader::kSize + 24, bytes))
        return false;
    if (!StatusFileHeader::Matches(bytes, kRotationTitle, kRotationTitleCompared))
        return false;
    vx::BinaryReader reader(bytes);
    double values[3];
    if (!reader.Skip(StatusFileHeader::kSize) || !reader.ReadDouble(values[0]) || !reader.ReadDouble(values[1]) ||
        !reader.ReadDouble(values[2]))
        return false;
    for (int i = 0; i < 3; ++i)
        angles[i] = values[i];
    return true;
}

void CWorkerThreadRotateVolume::SaveVOIFile(int kind, int radiograph, const short* samples, int width, int height)
{
    if (!samples || width <= 0 || height <= 0)
        return;
    vx::BinaryWriter writer;
    writer.WriteBytes(StatusFileHeader::Make(kVOITitle));
    writer.WriteInt32(width);
    writer.WriteInt32(height);
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    QByteArray image(static_cast<qsizetype>(count * 2), Qt::Uninitialized);
    char* out = image.data();
    for (std::size_t i = 0; i < count; ++i) {
        const auto v = static_cast<unsigned short>(samples[i]);
        out[2 * i] = static_cast<char>(v & 0xFF);
        out[2 * i + 1] = static_cast<char>(v >> 8);
    }
    writer.WriteBytes(image);
    SaveStatusFile(VOIFilePath(kind, radiograph), writer.Data());
}

bool CWorkerThreadRotateVolume::LoadVOIFile(int kind, int radiograph, bool sizeOnly, int size[2])
{
    const QString path = VOIFilePath(kind, radiograph);
    QByteArray header;
    qint64 fileSize = 0;
    if (!ReadWorkupFileHead(path, kVOIHeaderSize, header, &fileSize))
        return false;
    if (header.size() != kVOIHeaderSize || !StatusFileHeader::Matches(header, kVOITitle, kVOITitleCompared))
        return false;
    vx::BinaryReader reader(header);
    std::int32_t width = 0;
    std::int32_t height = 0;
    reader.Skip(StatusFileHeader::kSize);
    if (!reader.ReadInt32(width) || !reader.ReadInt32(height))
        return false;
    // The stored sizes are checked before anything is allocated: a projection is at most 4096 samples a side and the
    // file holds exactly its samples.
    if (width <= 0 || height <= 0 || width > kMaxVOISide || height > kMaxVOISide)
        return false;
    const qint64 imageBytes = static_cast<qint64>(width) * height * 2;
    if (fileSize != kVOIHeaderSize + imageBytes)
        return false;
    if (sizeOnly) {
        size[0] = width;
        size[1] = height;
        return true;
    }
    if (!m_pOwner || !m_pOwner->Buffer(kind))
        return false;
    // Read into a new image first; the owner's image is replaced only by a complete one.
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::unique_ptr<short[]> samples(new (std::nothrow) short[count]);
    if (!samples)
        return false;
    QByteArray bytes;
    if (!ReadWorkupFileHead(path, kVOIHeaderSize + imageBytes, bytes) || bytes.size() != kVOIHeaderSize + imageBytes)
        return false;
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.constData()) + kVOIHeaderSize;
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<short>(static_cast<unsigned short>(in[2 * i] | (in[2 * i + 1] << 8)));
    return m_pOwner->Replace(kind, samples.release(), width, height);
}

void CWorkerThreadRotateVolume::DeleteVOIFiles()
{
    for (int radiograph : {1, 0}) {
        for (int kind : {VS_AP, VS_RL, VS_CC})
            vx::RemoveFile(VOIFilePath(kind, radiograph));
    }
}
