#include "screens/preview/model/OutputFileName.h"

#include "platform/Format.h"
#include "platform/SharedFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vx::preview {

namespace {

constexpr int kMaxNumber = 999;

// Path separators, control characters and what other systems refuse in file names become "_".
QString SafeForFileName(QString text)
{
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || QStringView(u"\\/:*?\"<>|").contains(c))
            c = u'_';
    }
    return text;
}

// `text` cut at a character boundary (never inside a surrogate pair) so that its UTF-8 form has at most `bytes` bytes.
QString CutToUtf8Bytes(const QString& text, int bytes)
{
    int used = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const qsizetype units = pair ? 2 : 1;
        const int size = int(text.mid(i, units).toUtf8().size());
        if (used + size > bytes)
            break;
        used += size;
        i += units;
    }
    return text.left(i);
}

QString NumberedName(const QString& stem, int n, const QString& extension)
{
    return vx::Format(u"%s^%03ld.%s", stem, n, extension);
}

} // namespace

QString OutputFileStem(const OutputFileNameInputs& in, int suffixBytes)
{
    QString patient = in.givenName + u' ' + in.familyName;
    for (QChar c : {u'\\', u'/', u'.', u',', u' '})
        patient.replace(c, u'_');
    QString date = in.studyDate;
    while (!date.isEmpty() && date.back().isSpace())
        date.chop(1);
    return CutToUtf8Bytes(SafeForFileName(in.viewName + patient + u'^' + date), kMaxFileNameBytes - suffixBytes);
}

namespace {

// The stem and the extension of a name of `in`, the stem cut so that "<stem>^NNN.<extension>" fits.
void NameParts(const OutputFileNameInputs& in, QString& stem, QString& extension)
{
    extension = CutToUtf8Bytes(SafeForFileName(in.extension), 16);
    const int suffix = int(NumberedName(QString(), 0, extension).toUtf8().size());
    stem = OutputFileStem(in, suffix);
}

QString OutputFolder(const OutputFileNameInputs& in)
{
    return in.studyFolder + QStringLiteral("/Output");
}

} // namespace

QString OutputFileName(const OutputFileNameInputs& in, const std::function<bool(const QString&)>& exists)
{
    if (in.studyFolder.isEmpty())
        return QString();
    QString stem, extension;
    NameParts(in, stem, extension);
    const QString folder = OutputFolder(in) + u'/';
    for (int n = 0; n <= kMaxNumber; ++n) {
        const QString path = folder + NumberedName(stem, n, extension);
        if (!exists || !exists(path))
            return path;
    }
    return QString();
}

OutputFileStatus CreateOutputFile(const OutputFileNameInputs& in, QString& path)
{
    path.clear();
    if (in.studyFolder.isEmpty())
        return OutputFileStatus::NoStudy;
    const QString folder = OutputFolder(in);
    // Made inside the existing study folder only, and below the image root entered without following a link.
    if (!vx::MakeOwnFolderPath(folder)) {
        path = folder;
        return OutputFileStatus::FolderFailed;
    }
    QString stem, extension;
    NameParts(in, stem, extension);
    for (int n = 0; n <= kMaxNumber; ++n) {
        const QString candidate = folder + u'/' + NumberedName(stem, n, extension);
        const int fd = vx::OpenFileIn(candidate, O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
            ::close(fd);
            path = candidate;
            return OutputFileStatus::Created;
        }
        // Taken (by this or another workstation, or by anything else of that name): the next number. Any other
        // failure ends the search.
        if (errno != EEXIST) {
            path = folder;
            return OutputFileStatus::FolderFailed;
        }
    }
    return OutputFileStatus::NameFailed;
}

} // namespace vx::preview
