/*
 * Turns a study's description into a fixed 248-byte image and back, field by field, so the image
 * doesn't depend on how the class is laid out in memory. Writing runs strictly front to back and
 * zeroes the slots that mean nothing elsewhere; reading jumps to offsets from the same
 * StudyInfoLayout table and skips those slots. A layout change therefore has to reach the table,
 * the writer and the reader together. The patient text block at the end is independent of the
 * image.
 */
#include "volume/study/StudyInfo.h"

#include "core/BinaryFields.h"

#include <cassert>

// The numeric and pointer members have no initialisers in the class, so one added there must also
// be set here; the texts start empty by themselves.
CStudyInfo::CStudyInfo()
    : m_nNumSlices(0), m_bMultiFrame(0), m_dVoxelSize(0.0), m_dColumnSpacing(0.0), m_dSliceThickness(0.0),
      m_sMinValue(0), m_sMaxValue(0), m_sMinValueAtLoad(0), m_ppSliceData(nullptr), m_pSliceTable(nullptr),
      m_hPanoPane(nullptr), m_hFrontPane(nullptr), m_hAxialPane(nullptr), m_hSidePane(nullptr),
      m_pPanoPicture(nullptr), m_pFrontPicture(nullptr), m_pAxialPicture(nullptr), m_pSidePicture(nullptr),
      m_pImplantPicture(nullptr), m_pPanoZoomPicture(nullptr), m_psPanoSamples(nullptr), m_psFrontSamples(nullptr),
      m_psAxialSamples(nullptr), m_psSideSamples(nullptr), m_psPanoZoomSamples(nullptr), m_nColumns(0), m_nRows(0),
      m_paSliceFiles(nullptr), m_nPanoWidth(0), m_nPanoHeight(0), m_nFrontWidth(0), m_nFrontHeight(0),
      m_nAxialWidth(0), m_nAxialHeight(0), m_nSideWidth(0), m_nSideHeight(0), m_nImplantWidth(0),
      m_nImplantHeight(0), m_dPrivateValue1(0.0), m_dPrivateValue2(0.0), m_bBrellixStudy(0)
{
}

// Releases none of the raw pointers: slice data, pictures, samples and the file list stay with
// their owners.
CStudyInfo::~CStudyInfo() = default;

namespace {

// Zeros for the slots that mean nothing outside this process (pointers, windows, texts) and for reserved bytes.
void WriteZeros(vx::BinaryWriter& out, int count)
{
    for (int i = 0; i < count; ++i)
        out.WriteByte(0);
}

} // namespace

void CStudyInfo::WriteFixedLayout(vx::BinaryWriter& out) const
{
    namespace L = StudyInfoLayout;
    // Offsets count from here, so the image may follow other data already in the writer.
    [[maybe_unused]] const qsizetype start = out.Size();
    // Each group starts at its fixed offset; the asserts keep the writer and the layout table together.
    auto at = [&](int offset) { assert(out.Size() - start == offset); (void)offset; };

    at(L::kNumSlices);
    out.WriteInt32(m_nNumSlices);
    at(L::kMultiFrame);
    out.WriteByte(m_bMultiFrame);
    WriteZeros(out, 3);
    at(L::kVoxelSize);
    out.WriteDouble(m_dVoxelSize);
    at(L::kColumnSpacing);
    out.WriteDouble(m_dColumnSpacing);
    at(L::kSliceThickness);
    out.WriteDouble(m_dSliceThickness);
    at(L::kMinValue);
    out.WriteInt16(m_sMinValue);
    at(L::kMaxValue);
    out.WriteInt16(m_sMaxValue);
    at(L::kMinValueAtLoad);
    out.WriteInt16(m_sMinValueAtLoad);
    WriteZeros(out, 6);
    at(L::kSliceData);
    // 124 - 44 = 80 zero bytes, padding between the slots included.
    WriteZeros(out, L::kColumns - L::kSliceData);   // pointers, windows, pictures, samples, study folder
    at(L::kColumns);
    out.WriteInt32(m_nColumns);
    at(L::kRows);
    out.WriteInt32(m_nRows);
    at(L::kPatientName);
    // 184 - 132 = 52 zero bytes, thirteen slots of 4.
    WriteZeros(out, L::kPanoWidth - L::kPatientName);   // texts and the slice-file list
    at(L::kPanoWidth);
    // The order must match the reader's list: the offset checks see only the total of 40 bytes,
    // not a swapped pair.
    for (std::int32_t v : {m_nPanoWidth, m_nPanoHeight, m_nFrontWidth, m_nFrontHeight, m_nAxialWidth, m_nAxialHeight,
                           m_nSideWidth, m_nSideHeight, m_nImplantWidth, m_nImplantHeight})
        out.WriteInt32(v);
    at(L::kPrivateValue1);
    out.WriteDouble(m_dPrivateValue1);
    at(L::kPrivateValue2);
    out.WriteDouble(m_dPrivateValue2);
    at(L::kBrellixStudy);
    out.WriteInt32(m_bBrellixStudy);
    WriteZeros(out, 4);
    at(L::kSize);
}

QByteArray CStudyInfo::ToFixedLayout() const
{
    vx::BinaryWriter out;
    WriteFixedLayout(out);
    return out.Take();
}

bool CStudyInfo::ReadFixedLayout(vx::BinaryReader& in)
{
    namespace L = StudyInfoLayout;
    // Tested before the first read, because the values go straight into the members.
    if (!in.Ok() || in.Remaining() < L::kSize)
        return false;
    const qsizetype start = in.Position();
    auto seek = [&](int offset) { in.Seek(start + offset); };

    seek(L::kNumSlices);
    in.ReadInt32(m_nNumSlices);
    seek(L::kMultiFrame);
    in.ReadByte(m_bMultiFrame);
    seek(L::kVoxelSize);
    in.ReadDouble(m_dVoxelSize);
    // The previous read ended at offset 16, so this double and the next (24) need no seek.
    in.ReadDouble(m_dColumnSpacing);
    in.ReadDouble(m_dSliceThickness);
    seek(L::kMinValue);
    in.ReadInt16(m_sMinValue);
    in.ReadInt16(m_sMaxValue);
    in.ReadInt16(m_sMinValueAtLoad);
    seek(L::kColumns);
    in.ReadInt32(m_nColumns);
    in.ReadInt32(m_nRows);
    seek(L::kPanoWidth);
    for (std::int32_t* v : {&m_nPanoWidth, &m_nPanoHeight, &m_nFrontWidth, &m_nFrontHeight, &m_nAxialWidth,
                            &m_nAxialHeight, &m_nSideWidth, &m_nSideHeight, &m_nImplantWidth, &m_nImplantHeight})
        in.ReadInt32(*v);
    seek(L::kPrivateValue1);
    in.ReadDouble(m_dPrivateValue1);
    in.ReadDouble(m_dPrivateValue2);
    seek(L::kBrellixStudy);
    in.ReadInt32(m_bBrellixStudy);
    // Steps over the 4 reserved bytes, leaving the reader at start + 248 for whatever comes next.
    seek(L::kSize);
    return in.Ok();
}

void CStudyTextBlock::SetText(QString& field, const QString& text)
{
    // Keeps at most 1023 UTF-16 units; if the cut leaves a high surrogate last, that goes too and
    // 1022 remain.
    field = text.left(kTextChars - 1);
    // Never keep half of a surrogate pair.
    if (field.size() < text.size() && !field.isEmpty() && field.back().isHighSurrogate())
        field.chop(1);
}

void CStudyTextBlock::Clear()
{
    m_szPatientName.clear();
    m_szPatientId.clear();
    m_szBirthDate.clear();
    m_szSex.clear();
    m_strExtra.clear();
}
