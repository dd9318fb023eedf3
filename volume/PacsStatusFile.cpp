#include "volume/PacsStatusFile.h"

#include "core/StudyStateItem.h"

#include <QFile>
#include <QtEndian>

int ReadPACSStatusFile(const QString& studyFolder)
{
    QFile file(studyFolder + u'/' + kPacsStatusFileName);
    if (!file.open(QIODevice::ReadOnly))
        return PACS_NOSTAT;
    char bytes[4];
    if (file.read(bytes, sizeof bytes) != sizeof bytes)
        return PACS_NOSTAT;
    const std::int32_t value = qFromLittleEndian<std::int32_t>(bytes);
    return (value >= PACS_NOSTAT && value <= PACS_PARTIAL_FAILED) ? value : PACS_NOSTAT;
}
