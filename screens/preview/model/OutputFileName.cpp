#include "screens/preview/model/OutputFileName.h"

#include "platform/Format.h"

namespace vx::preview {

namespace {

// A text placed into a file name keeps no path separator.
QString WithoutSeparators(QString text)
{
    text.replace(u'/', u'_');
    text.replace(u'\\', u'_');
    return text;
}

} // namespace

QString OutputFileName(const OutputFileNameInputs& in, const std::function<bool(const QString&)>& exists)
{
    if (in.studyFolder.isEmpty())
        return QString();
    QString patient = in.givenName + u' ' + in.familyName;
    for (QChar c : {u'\\', u'/', u'.', u',', u' '})
        patient.replace(c, u'_');
    QString date = in.studyDate;
    while (!date.isEmpty() && date.back().isSpace())
        date.chop(1);
    const QString stem = in.studyFolder + QStringLiteral("/Output/") + WithoutSeparators(in.viewName) + patient + u'^'
                         + WithoutSeparators(date);
    for (int n = 0; n <= 999; ++n) {
        const QString path = vx::Format(u"%s^%03ld.%s", stem, n, WithoutSeparators(in.extension));
        if (!exists || !exists(path))
            return path;
    }
    return QString();
}

} // namespace vx::preview
