#include "volume/PacsStatusFile.h"

#include "core/BinaryFields.h"
#include "core/StudyStateItem.h"

#include <QFile>

int ReadPACSStatusFile(const QString& studyFolder)
{
    QFile file(studyFolder + u'/' + kPacsStatusFileName);
    if (!file.open(QIODevice::ReadOnly))
        return PACS_NOSTAT;
    const QByteArray bytes = file.read(4);
    vx::BinaryReader in(bytes);
    std::int32_t value = PACS_NOSTAT;
    if (!in.ReadInt32(value))
        return PACS_NOSTAT;
    return (value >= PACS_NOSTAT && value <= PACS_PARTIAL_FAILED) ? value : PACS_NOSTAT;
}
