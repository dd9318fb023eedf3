/*
 * Turns a study's cached summary and slice rows into bytes and back. Beyond the title, the fields
 * follow one another without tags, so encoder and decoder must keep the same order and number
 * types; a change to one needs its counterpart in the other. The slice count and multi-frame flag
 * come before the rows because both sides derive the number of rows from them. When reading,
 * everything up to the volume size is required, while the items after it may be absent.
 */
#include "volume/StudyStatusFile.h"

#include "core/BinaryFields.h"
#include "core/TextConvert.h"
#include "volume/StatusFileHeader.h"

#include <algorithm>

namespace {

constexpr char kTitle3[] = "Lumora Studyinfo file Version 3.0";
constexpr char kTitle2[] = "Lumora Studyinfo file Version 2.0";
// The full length of either title, so the version digits are compared but the padding blanks are
// not.
constexpr int kTitleCompareChars = 33;

// Writers format each line into a 1024-byte buffer: the text keeps at most 1022 bytes before its line feed.
constexpr qsizetype kLineTextBytes = 1022;
// Readers take names and short texts with a 260-byte buffer, the patient name and the character set with 1024 bytes.
constexpr qsizetype kShortLineBytes = 259;
constexpr qsizetype kLongLineBytes = 1023;

constexpr double kAbsentPrivateValue = -9999.0;

// A line cut to the buffer at a character boundary.
void WriteLine(vx::BinaryWriter& out, const QString& text)
{
    out.WriteBytes(ConvertWideToUtf8Cut(text, kLineTextBytes));
    out.WriteByte('\n');
}

} // namespace

QByteArray EncodeStudyStatus(const StudyStatusContents& contents)
{
    const CStudySummary& s = contents.summary;
    vx::BinaryWriter out;
    out.WriteBytes(StatusFileHeader::Make(kTitle3));
    out.WriteInt32(contents.anReserved[0]);
    out.WriteInt32(contents.anReserved[1]);
    out.WriteInt32(s.m_nNumSlices);
    out.WriteByte(s.m_bMultiFrame ? 1 : 0);
    // The summary, not the length of the lists, decides how many rows are written: a multi-frame
    // study of 120 slices gets one, any other 120. Missing names become empty lines and missing
    // positions 0.0, so the fields after them stay where the decoder looks for them.
    const int rows = std::clamp(s.m_bMultiFrame ? 1 : s.m_nNumSlices, 0, kStudyStatusMaxSlices);
    for (int r = 0; r < rows; ++r)
        WriteLine(out, r < contents.rowNames.size() ? contents.rowNames[r] : QString());
    for (int r = 0; r < rows; ++r)
        out.WriteDouble(static_cast<std::size_t>(r) < contents.rowPositions.size() ? contents.rowPositions[r] : 0.0);
    WriteLine(out, s.m_csPatientName);
    out.WriteDouble(s.m_dVoxelSize);
    out.WriteDouble(s.m_dColumnSpacing);
    out.WriteDouble(s.m_dSliceThickness);
    out.WriteInt32(s.m_nColumns);
    out.WriteInt32(s.m_nRows);
    WriteLine(out, s.m_csScanner);
    WriteLine(out, s.m_csStudyDate);
    WriteLine(out, s.m_csModelName);
    WriteLine(out, s.m_csInstanceUid);
    out.WriteInt16(s.m_sMinValueAtLoad);
    out.WriteInt16(s.m_sMinValue);
    out.WriteInt16(s.m_sMaxValue);
    out.WriteInt32(s.m_nVolumeBytes);
    out.WriteDouble(s.m_dPrivateValue1);
    out.WriteDouble(s.m_dPrivateValue2);
    WriteLine(out, s.m_csCharacterSet);
    out.WriteByte(1);
    return out.Take();
}

// Fields are stored as they are read, so after a false return `contents` may hold a mixture of new
// and earlier values and must not be used.
bool DecodeStudyStatus(QByteArrayView bytes, StudyStatusContents& contents)
{
    CStudySummary& s = contents.summary;
    s.m_csCharacterSet = QStringLiteral("ISO_IR 100");
    contents.rowNames.clear();
    contents.rowPositions.clear();

    if (!StatusFileHeader::Matches(bytes, kTitle3, kTitleCompareChars)
        && !StatusFileHeader::Matches(bytes, kTitle2, kTitleCompareChars))
        return false;
    vx::BinaryReader in(bytes);
    // The fields start at byte 64 whether the title was found at byte 0 or at byte 4.
    in.Skip(StatusFileHeader::kSize);

    std::int32_t slices = 0;
    std::uint8_t multiFrame = 0;
    if (!in.ReadInt32(contents.anReserved[0]) || !in.ReadInt32(contents.anReserved[1]) || !in.ReadInt32(slices)
        || !in.ReadByte(multiFrame))
        return false;
    // Checked before the count is used, since it sets how many lines are read and how large the
    // position list becomes.
    if (slices < 0 || slices > kStudyStatusMaxSlices)
        return false;
    s.m_nNumSlices = slices;
    s.m_bMultiFrame = multiFrame ? 1 : 0;

    const int rows = multiFrame ? 1 : slices;
    for (int r = 0; r < rows; ++r) {
        QString name;
        if (!in.ReadLineText(name, kShortLineBytes))
            return false;
        contents.rowNames.append(name);
    }
    contents.rowPositions.assign(static_cast<std::size_t>(rows), 0.0);
    for (double& position : contents.rowPositions) {
        if (!in.ReadDouble(position))
            return false;
    }

    if (!in.ReadLineText(s.m_csPatientName, kLongLineBytes))
        return false;
    if (!in.ReadDouble(s.m_dVoxelSize) || !in.ReadDouble(s.m_dColumnSpacing) || !in.ReadDouble(s.m_dSliceThickness)
        || !in.ReadInt32(s.m_nColumns) || !in.ReadInt32(s.m_nRows))
        return false;
    for (QString* text : {&s.m_csScanner, &s.m_csStudyDate, &s.m_csModelName, &s.m_csInstanceUid}) {
        if (!in.ReadLineText(*text, kShortLineBytes))
            return false;
    }
    if (!in.ReadInt16(s.m_sMinValueAtLoad) || !in.ReadInt16(s.m_sMinValue) || !in.ReadInt16(s.m_sMaxValue)
        || !in.ReadInt32(s.m_nVolumeBytes))
        return false;

    // Older files end here or carry only part of the rest.
    if (!in.ReadDouble(s.m_dPrivateValue1))
        s.m_dPrivateValue1 = kAbsentPrivateValue;
    if (!in.ReadDouble(s.m_dPrivateValue2))
        s.m_dPrivateValue2 = kAbsentPrivateValue;
    // Read into a local first, so that the default character set from the start stays in place
    // when the line is absent.
    QString characterSet;
    if (!in.ReadLineText(characterSet, kLongLineBytes)) {
        contents.nameState = StudyStatusContents::NameState::Final;
        return true;
    }
    s.m_csCharacterSet = characterSet;
    std::uint8_t final = 0;
    if (!in.ReadByte(final))
        contents.nameState = StudyStatusContents::NameState::Missing;
    else
        contents.nameState = final ? StudyStatusContents::NameState::Final : StudyStatusContents::NameState::NotFinal;
    return true;
}

bool StudyStatusNamesPatient(const CStudySummary& cached, const QString& filesName)
{
    // The files' name goes through the same cut as a written line and back. A name of 1100 bytes,
    // stored as at most 1022, therefore still matches; comparing it uncut would make the cache
    // look like another patient's.
    return cached.m_csPatientName == ConvertUtf8ToWide(ConvertWideToUtf8Cut(filesName, kLineTextBytes));
}
