#include "volume/PacsStatusFile.h"

#include "core/BinaryFields.h"
#include "core/KORLog.h"
#include "core/StudyStateItem.h"
#include "platform/RegularFile.h"

int ReadPACSStatusFile(const QString& studyFolder)
{
    // The study folder lies in the shared root: only a regular file is read, never through a link, never waiting on a
    // pipe that someone put there under the file's name.
    const QString path = studyFolder + u'/' + kPacsStatusFileName;
    QByteArray bytes;
    const vx::RegularFileStatus status = vx::ReadRegularFileHead(path, 4, bytes);
    if (status != vx::RegularFileStatus::Ok) {
        if (status != vx::RegularFileStatus::Missing)
            LogWarning(u"ReadPACSStatus: %s not read: %s", path, vx::RegularFileStatusText(status));
        return PACS_NOSTAT;
    }
    vx::BinaryReader in(bytes);
    std::int32_t value = PACS_NOSTAT;
    if (!in.ReadInt32(value))
        return PACS_NOSTAT;
    return (value >= PACS_NOSTAT && value <= PACS_PARTIAL_FAILED) ? value : PACS_NOSTAT;
}
