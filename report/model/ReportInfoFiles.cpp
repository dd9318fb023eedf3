/*
 * Turns four texts into one fixed 4096-byte block and back, and keeps that block in one file per
 * kind. Reading tries the name with "2", then the older one, and decodes whichever opened first.
 * Writing encodes and saves only under the name with "2", so from then on that file hides an older
 * one beside it. No state is held between calls.
 */
#include "report/model/ReportInfoFiles.h"

#include "platform/RegularFile.h"
#include "report/model/ReportRecords.h"
#include "volume/StatusFileHeader.h"

#include <QFile>

#include <unistd.h>

namespace vx::report {

namespace {

QString InfoPath(const QString& folder, ReportInfoKind kind, bool older)
{
    return folder + u'/' + ReportInfoFileName(kind, older);
}

// The first 4096 bytes of a regular file; false when it cannot be opened.
bool ReadInfoBytes(const QString& path, QByteArray& bytes)
{
    vx::RegularFileStatus status = vx::RegularFileStatus::Ok;
    const int fd = vx::OpenRegularFile(path, status);
    if (fd < 0)
        return false;
    QFile file;
    // The QFile takes over the descriptor only when this open succeeds, so the failure branch has
    // to close it by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    bytes = file.read(kInfoFileBytes);
    return true;
}

} // namespace

QString ReportInfoFileName(ReportInfoKind kind, bool older)
{
    if (kind == ReportInfoKind::Clinic)
        return older ? QStringLiteral("ClinicInfo.npr") : QStringLiteral("ClinicInfo2.npr");
    return older ? QStringLiteral("PatientInfo.npr") : QStringLiteral("PatientInfo2.npr");
}

QByteArray EncodeReportInfo(const std::array<QString, kInfoFields>& fields)
{
    QByteArray bytes;
    bytes.reserve(kInfoFileBytes);
    for (const QString& text : fields)
        bytes.append(MakeUtf8Field(text, kInfoFieldBytes));
    return bytes;
}

ReportInfoTexts DecodeReportInfo(QByteArrayView bytes)
{
    ReportInfoTexts texts;
    for (int k = 0; k < kInfoFields; ++k) {
        const qsizetype start = qsizetype{k} * kInfoFieldBytes;
        // A file of 1500 bytes gives field 0 whole and field 1 from 476 bytes, then stops at start
        // 2048 with fieldsHeld 2. The test also keeps `sliced` within the array.
        if (start >= bytes.size())
            break;
        texts.fields[static_cast<std::size_t>(k)] =
            DecodeUtf8Field(bytes.sliced(start, std::min<qsizetype>(kInfoFieldBytes, bytes.size() - start)));
        texts.fieldsHeld = k + 1;
    }
    return texts;
}

bool ReadReportInfoFile(const QString& folder, ReportInfoKind kind, ReportInfoTexts& texts)
{
    texts = ReportInfoTexts();
    QByteArray bytes;
    bool older = false;
    // Only a failed open leads to the older name: an empty newer file counts as read, with
    // fieldsHeld 0.
    if (!ReadInfoBytes(InfoPath(folder, kind, false), bytes)) {
        if (!ReadInfoBytes(InfoPath(folder, kind, true), bytes))
            return false;
        older = true;
    }
    texts = DecodeReportInfo(bytes);
    // Set after decoding, because the assignment above replaces the whole struct.
    texts.older = older;
    return true;
}

bool WriteReportInfoFile(const QString& folder, ReportInfoKind kind, const std::array<QString, kInfoFields>& fields)
{
    return SaveStatusFile(InfoPath(folder, kind, false), EncodeReportInfo(fields));
}

} // namespace vx::report
