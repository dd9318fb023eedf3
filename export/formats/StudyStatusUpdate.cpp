#include "export/formats/StudyStatusUpdate.h"

#include "core/KORLog.h"
#include "platform/RegularFile.h"
#include "volume/StatusFileHeader.h"
#include "volume/StudyStatusFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

constexpr char kTitle3[] = "Lumora Studyinfo file Version 3.0";
constexpr char kTitle2[] = "Lumora Studyinfo file Version 2.0";
constexpr int kTitleCompareChars = 33;
// A status file of 5000 rows of the longest names stays far below this; a larger file is no status file.
constexpr qint64 kMaxStatusFileBytes = 32ll << 20;

} // namespace

StudyStatusUpdate UpdateStudyStatusFile(const QString& mergedFile, const std::vector<StudyFileEntry>* frameFiles)
{
    const bool merge = !mergedFile.isEmpty();
    if (!merge && (!frameFiles || frameFiles->empty()))
        return StudyStatusUpdate::NoFile;
    const QString named = merge ? mergedFile : frameFiles->front().name;
    const QString folder = QFileInfo(named).path();
    const QString path = folder + QStringLiteral("/LoadStatus/StudyStatus.bin");

    // Only a regular file is opened (its type is checked on the name before, and on the descriptor after, it is
    // opened, never waiting on a pipe), and only as much is read as a status file can hold.
    vx::RegularFileStatus status = vx::RegularFileStatus::Failed;
    const int fd = vx::OpenRegularFile(path, status);
    if (status == vx::RegularFileStatus::NotRegular)
        return StudyStatusUpdate::ForeignTitle;
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        return StudyStatusUpdate::NoFile;
    }
    const QByteArray bytes = file.read(kMaxStatusFileBytes + 1);
    file.close();
    if (!StatusFileHeader::Matches(bytes, kTitle3, kTitleCompareChars)
        && !StatusFileHeader::Matches(bytes, kTitle2, kTitleCompareChars))
        return StudyStatusUpdate::ForeignTitle;

    StudyStatusContents contents;
    if (bytes.size() > kMaxStatusFileBytes || !DecodeStudyStatus(bytes, contents)) {
        LogWarning(u"Study status file %s cannot be read: deleted, the viewer rebuilds it", path);
        QFile::remove(path);
        return StudyStatusUpdate::Deleted;
    }

    contents.rowNames.clear();
    contents.rowPositions.clear();
    if (merge) {
        contents.summary.m_bMultiFrame = 1;
        contents.rowNames.append(QFileInfo(mergedFile).fileName());
        contents.rowPositions.push_back(0.0);
    } else {
        contents.summary.m_bMultiFrame = 0;
        const std::size_t rows = std::min<std::size_t>(frameFiles->size(), kStudyStatusMaxSlices);
        contents.summary.m_nNumSlices = static_cast<std::int32_t>(rows);
        for (std::size_t r = 0; r < rows; ++r) {
            contents.rowNames.append(QFileInfo((*frameFiles)[r].name).fileName());
            contents.rowPositions.push_back((*frameFiles)[r].position);
        }
    }
    QByteArray written = EncodeStudyStatus(contents);
    // The patient name's final mark stays as read.
    if (contents.nameState == StudyStatusContents::NameState::NotFinal && !written.isEmpty())
        written[written.size() - 1] = 0;
    if (!SaveStatusFile(path, written)) {
        LogError(u"Study status file %s cannot be written", path);
        return StudyStatusUpdate::WriteFailed;
    }
    return StudyStatusUpdate::Rewritten;
}
