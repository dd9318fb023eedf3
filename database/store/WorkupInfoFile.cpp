/*
 * Builds and reads the bytes of a work-up's name file, and turns its date text into a moment and
 * back. Reading goes through LoadWorkupInfoBytes and then DecodeWorkupInfo; IsValidWorkupInfo and
 * ReadWorkupInfo both take that path and differ in what they make of a failure. Writing reads the
 * old file first, because EncodeWorkupInfo carries its header and tail into the new bytes that
 * SaveStatusFile then stores.
 */
#include "database/store/WorkupInfoFile.h"

#include "core/BinaryFields.h"
#include "platform/RegularFile.h"
#include "volume/StatusFileHeader.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace vx::workup {

namespace {

// Larger than any valid file with old tail bytes; a bigger file is not a name file.
constexpr qint64 kMaxFileBytes = 64 * 1024;

// The leading number of the text from `index` on, as the C library's string-to-integer reads it (0 when none).
int LeadingNumber(const QString& text, qsizetype index)
{
    qsizetype i = index;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    int value = 0;
    // The bound keeps the value from overflowing on a long run of digits: once it has reached
    // 100000 no further digit is taken, so it stays at 999999 or less.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9' && value < 100000; ++i)
        value = value * 10 + (text[i].unicode() - u'0');
    return negative ? -value : value;
}

} // namespace

QString FormatWorkupDate(const QDateTime& when)
{
    // The quoted h is literal text; unquoted, Qt would print the hour there. The C locale's
    // three-letter day names keep the hour at index 17 and the minute at 20, where ParseWorkupDate
    // looks for them.
    return QLocale::c().toString(when, QStringLiteral("yyyy'-'MM'-'dd' ('ddd') 'hh':'mm' h'"));
}

QDateTime ParseWorkupDate(const QString& text)
{
    if (text.size() <= 21)
        return {};
    // Each number ends at the first non-digit, so in "2011-07-12 (Tue) 14:30 h" these indexes give
    // 2011, 7 and 12. The day name is not compared with the date.
    const QDate date(LeadingNumber(text, 0), LeadingNumber(text, 5), LeadingNumber(text, 8));
    const QTime time(LeadingNumber(text, 17), LeadingNumber(text, 20), 0);
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time);
}

QString FitWorkupName(const QString& name)
{
    if (name.toUtf8().size() <= kMaxNameBytes)
        return name;
    qsizetype bytes = 0;
    qsizetype end = 0;
    while (end < name.size()) {
        // A surrogate pair is measured and kept as one step, so the cut cannot split it. With 1023
        // bytes taken, a two-byte character would make 1025, and the name ends before it.
        const qsizetype step = (name[end].isHighSurrogate() && end + 1 < name.size()) ? 2 : 1;
        const qsizetype size = QStringView(name).mid(end, step).toUtf8().size();
        if (bytes + size > kMaxNameBytes)
            break;
        bytes += size;
        end += step;
    }
    return name.left(end);
}

bool HasWorkupInfoTitle(QByteArrayView bytes)
{
    return StatusFileHeader::Matches(bytes, kInfoTitle3, kInfoTitleChars)
        || StatusFileHeader::Matches(bytes, kInfoTitle2, kInfoTitleChars);
}

bool DecodeWorkupInfo(QByteArrayView bytes, WorkupInfo& info)
{
    if (!HasWorkupInfoTitle(bytes))
        return false;
    BinaryReader in(bytes);
    in.Seek(StatusFileHeader::kSize);
    WorkupInfo read;
    if (!in.ReadCountedText(read.name, kMaxNameBytes) || !in.ReadCountedText(read.dateText, kMaxDateBytes))
        return false;
    // Assigned only once both texts are read, so a failed decode leaves the caller's value as it
    // was.
    info = read;
    return true;
}

QByteArray EncodeWorkupInfo(QByteArrayView existing, const QString& name, const QString& dateText)
{
    BinaryWriter out;
    if (HasWorkupInfoTitle(existing))
        out.WriteBytes(existing.first(StatusFileHeader::kSize));
    else
        out.WriteBytes(StatusFileHeader::Make(kInfoTitle3));
    out.WriteCountedText(FitWorkupName(name));
    out.WriteCountedText(dateText.left(kMaxDateBytes));
    QByteArray bytes = out.Take();
    // With a 4-byte name and a 24-byte date the new part is 64+4+4+4+24 = 100 bytes; an old file
    // of 110 bytes then keeps its last 10.
    if (HasWorkupInfoTitle(existing) && existing.size() > bytes.size())
        bytes.append(existing.sliced(bytes.size()));
    return bytes;
}

QString WorkupInfoPath(const QString& folder)
{
    return folder + u'/' + QLatin1String(kInfoFileName);
}

bool LoadWorkupInfoBytes(const QString& path, QByteArray& bytes)
{
    // Only a regular file, never through a link and never waiting on a pipe.
    return vx::ReadRegularFile(path, kMaxFileBytes, bytes) == vx::RegularFileStatus::Ok;
}

bool IsValidWorkupInfo(const QString& path)
{
    QByteArray bytes;
    WorkupInfo info;
    return LoadWorkupInfoBytes(path, bytes) && DecodeWorkupInfo(bytes, info);
}

WorkupInfo ReadWorkupInfo(const QString& path, const QDateTime& now)
{
    QByteArray bytes;
    WorkupInfo info;
    if (LoadWorkupInfoBytes(path, bytes) && DecodeWorkupInfo(bytes, info))
        return info;
    return {QString::fromLatin1(kNoName), FormatWorkupDate(now)};
}

InfoWrite WriteWorkupInfo(const QString& folder, const QString& name, const QDateTime& now)
{
    const QString path = WorkupInfoPath(folder);
    // A link or a pipe of that name is no name file: a new one takes its place, and the writer tells the log.
    QByteArray existing;
    const vx::RegularFileStatus status = vx::ReadRegularFile(path, kMaxFileBytes, existing);
    if (status == vx::RegularFileStatus::Ok && !HasWorkupInfoTitle(existing))
        return InfoWrite::ForeignTitle;
    // The old header and tail could not be carried over from a file that was not read, so it is
    // left untouched.
    if (status == vx::RegularFileStatus::TooLarge || status == vx::RegularFileStatus::Failed)
        return InfoWrite::CannotWrite;
    return SaveStatusFile(path, EncodeWorkupInfo(existing, name, FormatWorkupDate(now))) ? InfoWrite::Written
                                                                                          : InfoWrite::CannotWrite;
}

} // namespace vx::workup
