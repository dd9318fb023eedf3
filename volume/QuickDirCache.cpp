/*
 * Converts a study summary record to the cache file's bytes and back. Nothing in the file names a
 * field, so encoder and decoder must go through the same fields in the same order with the same
 * text limits, and a change to one needs the same change in the other. The decoder works on a
 * local record and hands it over only after the last check.
 */
#include "volume/QuickDirCache.h"

#include "core/BinaryFields.h"
#include "core/DateNumberText.h"
#include "core/TextConvert.h"
#include "platform/Format.h"
#include "volume/StatusFileHeader.h"

#include <cmath>

namespace {

// The terminating null is not counted; the assertion stops the build if the title's length
// changes.
constexpr int kTitleTextBytes = sizeof(kQuickDirTitle) - 1;
static_assert(kTitleTextBytes == 48);
constexpr int kCharacterSetLimit = 15;
constexpr int kPatientNameLimit = 1023;
constexpr int kTextLimit = 255;

// A text cut to its limit at a character boundary.
void WriteText(vx::BinaryWriter& out, const QString& text, int limit)
{
    // The limit and the stored count are in UTF-8 bytes, not characters: "Müller" has 6 characters
    // but is written with a count of 7.
    const QByteArray bytes = ConvertWideToUtf8Cut(text, limit);
    out.WriteInt32(static_cast<std::int32_t>(bytes.size()));
    out.WriteBytes(bytes);
}

// Numbers kept as texts: "%f" in the "C" conventions; +infinity (an absent value) as "inf", which reads back as
// +infinity.
QString NumberText(double value)
{
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    // Six decimals are kept, so 0.1234567 is stored as 0.123457 and comes back rounded.
    return vx::Format(u"%f", value);
}

double ParseNumberText(const QString& text)
{
    return ParseDoubleA(text.toUtf8().constData(), TRUE);
}

} // namespace

QByteArray EncodeQuickDir(const QuickDirRecord& r)
{
    vx::BinaryWriter out;
    out.WriteBytes(StatusFileHeader::Make(kQuickDirTitle));
    WriteText(out, r.characterSet, kCharacterSetLimit);
    WriteText(out, r.patientName, kPatientNameLimit);
    out.WriteByte(r.multiFrame ? 1 : 0);
    out.WriteDouble(r.voxelSize);
    out.WriteDouble(r.columnSpacing);
    out.WriteDouble(r.sliceThickness);
    out.WriteInt32(r.columns);
    out.WriteInt32(r.rows);
    // A negative count becomes an empty table, since the decoder refuses negative counts. The
    // upper limit is checked only when decoding.
    const std::int32_t count = r.sliceCount < 0 ? 0 : r.sliceCount;
    out.WriteInt32(count);
    for (std::int32_t i = 0; i < count; ++i) {
        SliceOrderEntry e;
        if (static_cast<std::size_t>(i) < r.slices.size())
            e = r.slices[static_cast<std::size_t>(i)];
        out.WriteInt32(e.nIndex);
        // The reserved half is written as 0 whatever the entry holds. It makes a row 4 + 4 + 8 =
        // 16 bytes, the size a header-only read skips by.
        out.WriteInt32(0);
        out.WriteDouble(e.dPosition);
    }
    // The order of this list is the order in the file.
    for (const QString* text : {&r.modality, &r.studyDate, &r.studyTime, &r.birthDate, &r.sex, &r.patientId,
                                &r.ethnicGroup})
        WriteText(out, *text, kTextLimit);
    for (double value : {r.fieldOfView, r.kvp, r.tubeCurrent})
        WriteText(out, NumberText(value), kTextLimit);
    for (const QString* text : {&r.exposureTime, &r.scanOptions, &r.dataType})
        WriteText(out, *text, kTextLimit);
    out.WriteDouble(r.privateValue1);
    out.WriteDouble(r.privateValue2);
    out.WriteInt32(r.brellixSeries);
    out.WriteInt32(r.nonIdentityOrientation);
    return out.Take();
}

bool DecodeQuickDir(QByteArrayView bytes, QuickDirRecord& record, bool headerOnly)
{
    // The fields follow the title block, also when the title stands 4 bytes further on.
    const int titleAt = StatusFileHeader::Find(bytes, kQuickDirTitle, kTitleTextBytes);
    if (titleAt < 0)
        return false;
    vx::BinaryReader in(bytes);
    // A title at 0 puts the first field at byte 64, a title at 4 puts it at byte 68.
    in.Seek(titleAt + StatusFileHeader::kSize);

    QuickDirRecord r;
    std::uint8_t multiFrame = 0;
    // The reads are not tested one by one; in.Ok() answers for them together before the count is
    // used and again at the end.
    in.ReadCountedText(r.characterSet, kCharacterSetLimit);
    in.ReadCountedText(r.patientName, kPatientNameLimit);
    in.ReadByte(multiFrame);
    r.multiFrame = multiFrame != 0;
    in.ReadDouble(r.voxelSize);
    in.ReadDouble(r.columnSpacing);
    in.ReadDouble(r.sliceThickness);
    in.ReadInt32(r.columns);
    in.ReadInt32(r.rows);
    in.ReadInt32(r.sliceCount);
    // The count comes from outside: beyond the slice table's rows the cache is not valid.
    if (!in.Ok() || r.sliceCount < 0 || r.sliceCount > kSliceOrderRows)
        return false;
    if (headerOnly) {
        // The table must still be passed over because the remaining fields follow it: 300 slices
        // are 4800 bytes.
        in.Skip(qsizetype(r.sliceCount) * 16);
    } else {
        // The count has been limited above, so a damaged file cannot ask for a huge table here.
        r.slices.resize(static_cast<std::size_t>(r.sliceCount));
        for (SliceOrderEntry& e : r.slices) {
            in.ReadInt32(e.nIndex);
            in.ReadInt32(e.nReserved);
            in.ReadDouble(e.dPosition);
            // Whatever the file holds there, the record gets 0, as the encoder writes it.
            e.nReserved = 0;
        }
    }
    for (QString* text : {&r.modality, &r.studyDate, &r.studyTime, &r.birthDate, &r.sex, &r.patientId,
                          &r.ethnicGroup})
        in.ReadCountedText(*text, kTextLimit);
    for (double* value : {&r.fieldOfView, &r.kvp, &r.tubeCurrent}) {
        QString text;
        in.ReadCountedText(text, kTextLimit);
        *value = ParseNumberText(text);
    }
    for (QString* text : {&r.exposureTime, &r.scanOptions, &r.dataType})
        in.ReadCountedText(*text, kTextLimit);
    in.ReadDouble(r.privateValue1);
    in.ReadDouble(r.privateValue2);
    in.ReadInt32(r.brellixSeries);
    in.ReadInt32(r.nonIdentityOrientation);
    if (!in.Ok())
        return false;
    // A header-only read keeps the rows the caller's record already had, so their number can
    // differ from the new sliceCount; an empty record ends up with the count and no rows. This
    // comes after the last failure return, because moving the rows earlier would change the
    // caller's record on failure.
    if (headerOnly)
        r.slices = std::move(record.slices);
    record = std::move(r);
    return true;
}
