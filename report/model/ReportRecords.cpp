/*
 * Converts report template records between their structs and bytes. The file form keeps texts as
 * UTF-8 fields of fixed width, while the block writers put out the same values with UTF-16 arrays
 * and the struct's padding. Nothing in the stream marks a field, so a reader must take the fields
 * in the order and width its writer used. The record readers fill a local copy and hand it over
 * only after the checks pass, so a refused record leaves the caller's object alone. The template
 * header differs: it is read in two steps, straight into the caller's object.
 */
#include "report/model/ReportRecords.h"

#include "core/TextConvert.h"

#include <algorithm>
#include <cmath>

namespace vx::report {

namespace {

void WriteRect(vx::BinaryWriter& out, const ReportRect& rect)
{
    out.WriteInt32(rect.left);
    out.WriteInt32(rect.top);
    out.WriteInt32(rect.right);
    out.WriteInt32(rect.bottom);
}

// The result covers the last read only. The record readers ignore it and ask in.Ok() after a run
// of reads, which relies on the reader remembering an earlier failure.
bool ReadRect(vx::BinaryReader& in, ReportRect& rect)
{
    in.ReadInt32(rect.left);
    in.ReadInt32(rect.top);
    in.ReadInt32(rect.right);
    return in.ReadInt32(rect.bottom);
}

void WriteZeros(vx::BinaryWriter& out, int count) { out.WriteBytes(QByteArray(count, '\0')); }

// A fixed array of UTF-16 units in its memory form: every unit, little-endian.
void WriteUnits(vx::BinaryWriter& out, const char16_t* units, std::size_t count)
{
    // The loop does not stop at a terminator: the units after it are written too, so the array
    // takes the same number of bytes whatever text it holds.
    for (std::size_t k = 0; k < count; ++k)
        out.WriteUInt16(units[k]);
}

// Length in bytes of the UTF-8 sequence a lead byte starts (1 for anything that starts none).
int Utf8SequenceLength(unsigned char lead)
{
    // The order of the tests matters: 0xF8 and above miss this range, enter the next test and give
    // 1 there. Continuation bytes (0x80 to 0xBF) reach the last return and also give 1.
    if (lead >= 0xF0 && lead <= 0xF7)
        return 4;
    if (lead >= 0xE0)
        return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

// The fields that the file and memory forms share, with the size field given.
void WriteImageNumbers(vx::BinaryWriter& out, const ReportImageProps& image, std::int32_t blockSize)
{
    // The size is a parameter because the file record states the constant memory size, while the
    // memory block repeats the size held in the struct.
    out.WriteInt32(blockSize);
    out.WriteInt32(image.m_nSource);
    out.WriteInt32(image.m_nImageKind);
    out.WriteInt32(image.m_nWindow);
    out.WriteInt32(image.m_nLevel);
    out.WriteInt32(image.m_nReserved);
    out.WriteInt32(image.m_nRulerPos);
    out.WriteInt32(image.m_nAnchor);
    out.WriteFloat(image.m_fScale);
    out.WriteByte(image.m_bOverlays);
    out.WriteByte(image.m_bTrueSize);
}

void WriteImageRanges(vx::BinaryWriter& out, const ReportImageProps& image)
{
    out.WriteInt32(image.m_nRangeFirstNo);
    out.WriteInt32(image.m_nRangeLastNo);
    out.WriteInt32(image.m_nRangeFirst);
    out.WriteInt32(image.m_nRangeLast);
    out.WriteInt32(image.m_nTrueWidth);
    out.WriteInt32(image.m_nBaseWidth);
    WriteRect(out, image.m_rcSaved);
    WriteRect(out, image.m_rcSavedClip);
    // The flag comes last and without padding; the two callers add the zeros that follow it, each
    // by its own rule.
    out.WriteByte(image.m_bFileLoaded);
}

void WriteTextNumbers(vx::BinaryWriter& out, const ReportTextProperties& p, std::int32_t recordSize)
{
    out.WriteInt32(recordSize);
    out.WriteInt32(p.m_nVariableMode);
    out.WriteInt32(p.m_nReserved);
    for (std::int32_t v : p.m_nVariables)
        out.WriteInt32(v);
    out.WriteInt32(p.m_nVariableCount);
    out.WriteInt32(p.m_nBorderWidth);
    out.WriteInt32(p.m_nBorderStyle);
    out.WriteByte(p.m_bTransparent);
}

void WriteFontNumbers(vx::BinaryWriter& out, const ReportTextFont& f, std::int32_t recordSize)
{
    out.WriteInt32(recordSize);
    out.WriteInt32(f.m_nSize);
    out.WriteInt32(f.m_nBold);
    out.WriteInt32(f.m_nItalic);
    out.WriteInt32(f.m_nUnderline);
    out.WriteInt32(f.m_nAlignment);
}

} // namespace

bool RectInRange(const ReportRect& rect)
{
    for (std::int32_t v : {rect.left, rect.top, rect.right, rect.bottom}) {
        if (v < -kMaxRectCoordinate || v > kMaxRectCoordinate)
            return false;
    }
    return true;
}

// Right and bottom must lie strictly beyond left and top, so a rectangle without width or height
// is in range but not usable.
bool RectUsable(const ReportRect& rect) { return RectInRange(rect) && rect.right > rect.left && rect.bottom > rect.top; }

QByteArray MakeUtf8Field(QStringView text, int width)
{
    if (width <= 0)
        return QByteArray();
    QByteArray bytes = ConvertWideToUtf8Cut(text, width);
    // The field must be exactly `width` bytes, or whatever follows it would be read from the wrong
    // place. A text that fills the field has no closing zero; DecodeUtf8Field then takes the field
    // to its end.
    bytes.resize(width, '\0');
    return bytes;
}

QString DecodeUtf8Field(QByteArrayView field)
{
    // Whatever follows the first zero byte is ignored, so padding never reaches the text.
    const qsizetype nul = field.indexOf('\0');
    if (nul >= 0)
        field = field.first(nul);
    // A character cut by a writer that filled the field byte by byte: its lead byte and fewer continuation bytes
    // than it announces end the field. Such a tail is dropped, not shown as a replacement character.
    qsizetype start = field.size();
    int continuation = 0;
    // Steps back over the trailing continuation bytes to find their lead byte. Three is the limit
    // because no UTF-8 sequence has more.
    while (start > 0 && continuation < 3 && (static_cast<unsigned char>(field[start - 1]) & 0xC0) == 0x80) {
        --start;
        ++continuation;
    }
    if (start > 0) {
        const int length = Utf8SequenceLength(static_cast<unsigned char>(field[start - 1]));
        // A tail of E2 82 has one continuation byte where E2 announces three bytes in total, so 1
        // + 1 < 3 and both bytes go. With E2 82 AC the count is 2 + 1 and the character stays. A
        // lone lead byte at the end is dropped as well.
        if (length > 1 && continuation + 1 < length)
            field = field.first(start - 1);
    }
    return ConvertUtf8ToWide(field);
}

bool ReadUtf8Field(vx::BinaryReader& in, int width, QString& text)
{
    QByteArray bytes;
    // The field is fetched whole before it is decoded, and `text` keeps its old value when the
    // read fails.
    if (!in.ReadBytes(bytes, width))
        return false;
    text = DecodeUtf8Field(bytes);
    return true;
}

void SetUnitsImpl(char16_t* units, std::size_t count, QStringView text)
{
    if (count == 0)
        return;
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    if (nul >= 0)
        text = text.first(nul);
    // One unit is held back for the terminator: with room for 4, "abcdef" is stored as "abc" and a
    // zero.
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(text.size()), count - 1);
    // Never keep the first half of a pair whose second half is cut off.
    if (n > 0 && n < static_cast<std::size_t>(text.size()) && text[n - 1].isHighSurrogate())
        --n;
    // Runs over the whole array, not just the text, so no units of a longer earlier text stay
    // behind; WriteUnits would write them out.
    for (std::size_t k = 0; k < count; ++k)
        units[k] = k < n ? text[static_cast<qsizetype>(k)].unicode() : u'\0';
}

QString GetUnitsImpl(const char16_t* units, std::size_t count)
{
    std::size_t n = 0;
    // Bounded by the array, so one without a terminator is read to its end and no further.
    while (n < count && units[n] != u'\0')
        ++n;
    return QString(reinterpret_cast<const QChar*>(units), static_cast<qsizetype>(n));
}

// ---- header

void WriteTemplateHeader(vx::BinaryWriter& out, const ReportTemplateHeader& header)
{
    // ReadTemplateHeaderTexts and ReadTemplateHeaderRest together read this sequence back, so a
    // change of order or width here has to be made there too.
    out.WriteBytes(MakeUtf8Field(header.versionTag, kVersionTagBytes));
    out.WriteBytes(MakeUtf8Field(header.saveDate, kSaveDateBytes));
    out.WriteBytes(MakeUtf8Field(header.comment, kCommentBytes));
    out.WriteInt32(header.screenCode);
    out.WriteInt32(header.pageCount);
    out.WriteInt32(header.dpi);
    out.WriteFloat(header.zoom);
    out.WriteInt32(header.slicesMinus1);
    out.WriteInt32(header.columns);
    out.WriteInt32(header.rows);
    for (std::uint8_t flag : header.markerFlags)
        out.WriteByte(flag);
    for (double v : header.markers)
        out.WriteDouble(v);
    // The reader refuses a count above kMaxVariableNames, so the list has to be within that limit
    // for the header to be read back.
    out.WriteInt32(static_cast<std::int32_t>(header.variableNames.size()));
    for (const QString& name : header.variableNames)
        out.WriteBytes(MakeUtf8Field(name, kVariableNameBytes));
}

bool ReadTemplateHeaderTexts(vx::BinaryReader& in, ReportTemplateHeader& header)
{
    // Stops at the first field that fails. On success the reader stands at the screen code, where
    // ReadTemplateHeaderRest has to continue.
    return ReadUtf8Field(in, kVersionTagBytes, header.versionTag) && ReadUtf8Field(in, kSaveDateBytes, header.saveDate) &&
           ReadUtf8Field(in, kCommentBytes, header.comment);
}

bool ReadTemplateHeaderRest(vx::BinaryReader& in, ReportTemplateHeader& header)
{
    in.ReadInt32(header.screenCode);
    in.ReadInt32(header.pageCount);
    in.ReadInt32(header.dpi);
    in.ReadFloat(header.zoom);
    in.ReadInt32(header.slicesMinus1);
    in.ReadInt32(header.columns);
    in.ReadInt32(header.rows);
    for (std::uint8_t& flag : header.markerFlags)
        in.ReadByte(flag);
    for (double& v : header.markers)
        in.ReadDouble(v);
    std::int32_t count = 0;
    // The count is checked against the bytes still there before anything is reserved, so a damaged
    // count cannot ask for a huge list. The product is formed in qsizetype, not in 32 bits.
    if (!in.ReadInt32(count) || count < 0 || count > kMaxVariableNames ||
        qsizetype{count} * kVariableNameBytes > in.Remaining())
        return false;
    // The names are collected aside, so a failure leaves the header's old list in place. The
    // numbers above have been read straight into the header by then, so a caller should not use
    // the header after a false.
    QStringList names;
    names.reserve(count);
    for (std::int32_t k = 0; k < count; ++k) {
        QString name;
        if (!ReadUtf8Field(in, kVariableNameBytes, name))
            return false;
        names.append(name);
    }
    header.variableNames = names;
    return true;
}

// ---- page record

void WritePageRecord(vx::BinaryWriter& out, const ReportPageRecord& page)
{
    // The size written is the constant, not the record's m_nRecordSize, so a size read from
    // another record is not passed on.
    out.WriteInt32(kPageRecordBytes);
    out.WriteByte(page.m_bPortrait);
    out.WriteByte(page.m_bGridVisible);
    out.WriteByte(page.m_bSnapToGrid);
    out.WriteByte(page.m_bMarginsVisible);
    out.WriteInt32(page.m_nGridStyle);
    out.WriteUInt32(page.m_crPage);
    out.WriteUInt32(page.m_crMargin);
    out.WriteUInt32(page.m_crGrid);
    for (double v : {page.m_dPaperWidth, page.m_dPaperHeight, page.m_dMarginLeft, page.m_dMarginTop,
                     page.m_dMarginRight, page.m_dMarginBottom, page.m_dGridSpacing})
        out.WriteDouble(v);
}

bool ReadPageRecord(vx::BinaryReader& in, ReportPageRecord& page)
{
    // `page` is assigned only once the whole record has been read. The stored size is kept but not
    // compared with anything, and the values are not judged here: that is left to
    // PageRecordAcceptable.
    ReportPageRecord r;
    in.ReadInt32(r.m_nRecordSize);
    in.ReadByte(r.m_bPortrait);
    in.ReadByte(r.m_bGridVisible);
    in.ReadByte(r.m_bSnapToGrid);
    in.ReadByte(r.m_bMarginsVisible);
    in.ReadInt32(r.m_nGridStyle);
    in.ReadUInt32(r.m_crPage);
    in.ReadUInt32(r.m_crMargin);
    in.ReadUInt32(r.m_crGrid);
    for (double* v : {&r.m_dPaperWidth, &r.m_dPaperHeight, &r.m_dMarginLeft, &r.m_dMarginTop, &r.m_dMarginRight,
                      &r.m_dMarginBottom, &r.m_dGridSpacing})
        in.ReadDouble(*v);
    if (!in.Ok())
        return false;
    page = r;
    return true;
}

bool PageRecordAcceptable(const ReportPageRecord& page)
{
    const double w = page.m_dPaperWidth;
    const double h = page.m_dPaperHeight;
    for (double v : {w, h, page.m_dMarginLeft, page.m_dMarginTop, page.m_dMarginRight, page.m_dMarginBottom,
                     page.m_dGridSpacing}) {
        // NaN and infinity are refused first. For the grid spacing this is the only test made
        // here.
        if (!std::isfinite(v))
            return false;
    }
    // The same side limits as in the page setup dialog: above 1 and at most 20 inch.
    if (!(w > 1.0 && w <= 20.0 && h > 1.0 && h <= 20.0))
        return false;
    // Takes the two margins along one side: 0.25 and 0.25 on 8.5 pass, 5 and 4 fail because their
    // sum is 9 although each fits alone.
    const auto side = [](double a, double b, double length) {
        return a >= 0.0 && a <= length && b >= 0.0 && b <= length && a + b <= length;
    };
    return side(page.m_dMarginLeft, page.m_dMarginRight, w) && side(page.m_dMarginTop, page.m_dMarginBottom, h);
}

// ---- image record

void WriteImageRecord(vx::BinaryWriter& out, const ReportImageProps& image)
{
    WriteImageNumbers(out, image, kImagePropsMemoryBytes);
    // At most 1023 bytes, so that a zero byte follows the name.
    out.WriteBytes(MakeUtf8Field(GetUnits(image.m_szFileName), kImageNameBytes - 1));
    // The first zero completes the name field to kImageNameBytes; the other two are the gap that
    // ReadImageRecord passes with Skip(2).
    WriteZeros(out, 1 + 2);
    WriteImageRanges(out, image);
    // Fills up after the one-byte flag; ReadImageRecord skips these three bytes when it reads the
    // flag.
    WriteZeros(out, 3);
}

bool ReadImageRecord(vx::BinaryReader& in, bool withFileLoaded, ReportImageProps& image)
{
    ReportImageProps r;
    in.ReadInt32(r.m_nBlockSize);
    in.ReadInt32(r.m_nSource);
    in.ReadInt32(r.m_nImageKind);
    in.ReadInt32(r.m_nWindow);
    in.ReadInt32(r.m_nLevel);
    in.ReadInt32(r.m_nReserved);
    in.ReadInt32(r.m_nRulerPos);
    in.ReadInt32(r.m_nAnchor);
    in.ReadFloat(r.m_fScale);
    in.ReadByte(r.m_bOverlays);
    in.ReadByte(r.m_bTrueSize);
    QString name;
    // The name is read at its full width, closing zero included, and SetUnits cuts it if the array
    // is too short for it.
    if (ReadUtf8Field(in, kImageNameBytes, name))
        SetUnits(r.m_szFileName, name);
    in.Skip(2);
    in.ReadInt32(r.m_nRangeFirstNo);
    in.ReadInt32(r.m_nRangeLastNo);
    in.ReadInt32(r.m_nRangeFirst);
    in.ReadInt32(r.m_nRangeLast);
    in.ReadInt32(r.m_nTrueWidth);
    in.ReadInt32(r.m_nBaseWidth);
    ReadRect(in, r.m_rcSaved);
    ReadRect(in, r.m_rcSavedClip);
    // Without the flag the record ends at the saved clip rectangle: the flag stays 0 and neither
    // it nor its three padding bytes are taken from the stream. A wrong `withFileLoaded` would
    // therefore shift whatever is read next by four bytes.
    r.m_bFileLoaded = 0;
    if (withFileLoaded) {
        in.ReadByte(r.m_bFileLoaded);
        in.Skip(3);
    }
    // The saved rectangle needs an area, while the clip rectangle only has to be in range and may
    // be empty.
    if (!in.Ok() || !RectUsable(r.m_rcSaved) || !RectInRange(r.m_rcSavedClip))
        return false;
    image = r;
    return true;
}

void WriteImagePropsBlock(vx::BinaryWriter& out, const ReportImageProps& image)
{
    WriteImageNumbers(out, image, image.m_nBlockSize);
    WriteUnits(out, image.m_szFileName, std::size(image.m_szFileName));
    // The gap between the name's last unit and the range numbers, taken from the struct's own
    // offsets so that it follows a change of the layout.
    WriteZeros(out, offsetof(ReportImageProps, m_nRangeFirstNo) - offsetof(ReportImageProps, m_szFileName) -
                        sizeof image.m_szFileName);
    WriteImageRanges(out, image);
    // Pads from behind the one-byte flag to kImagePropsMemoryBytes, the full size of the block.
    WriteZeros(out, kImagePropsMemoryBytes - offsetof(ReportImageProps, m_bFileLoaded) - 1);
}

// ---- text record

void WriteTextRecord(vx::BinaryWriter& out, const ReportTextRecord& text)
{
    const ReportTextProperties& p = text.props;
    // As in the image record, the size field holds the constant for the memory form, not the
    // number of bytes this record takes in the file.
    WriteTextNumbers(out, p, kTextPropertiesMemoryBytes);
    out.WriteBytes(MakeUtf8Field(GetUnits(p.m_szText), kTextBytes));
    out.WriteByte(p.m_bShowTitle);
    // Two padding bytes before the colours, matched by Skip(2) in ReadTextRecord.
    WriteZeros(out, 2);
    out.WriteUInt32(p.m_crBorder);
    out.WriteUInt32(p.m_crBackground);
    WriteRect(out, p.m_rc);

    const ReportTextFont& f = text.font;
    WriteFontNumbers(out, f, kTextFontMemoryBytes);
    out.WriteBytes(MakeUtf8Field(GetUnits(f.m_szFace), kFaceBytes));
    out.WriteUInt32(f.m_crText);

    // The rich text ends the record as one more field of fixed width, so the record's length does
    // not depend on its texts.
    out.WriteBytes(MakeUtf8Field(text.richText, kRichTextBytes));
}

bool ReadTextRecord(vx::BinaryReader& in, ReportTextRecord& text)
{
    ReportTextRecord r;
    ReportTextProperties& p = r.props;
    in.ReadInt32(p.m_nRecordSize);
    in.ReadInt32(p.m_nVariableMode);
    in.ReadInt32(p.m_nReserved);
    for (std::int32_t& v : p.m_nVariables)
        in.ReadInt32(v);
    in.ReadInt32(p.m_nVariableCount);
    in.ReadInt32(p.m_nBorderWidth);
    in.ReadInt32(p.m_nBorderStyle);
    in.ReadByte(p.m_bTransparent);
    QString plain;
    // On a failed read the text stays as the new record has it; the in.Ok() test further down then
    // refuses the record.
    if (ReadUtf8Field(in, kTextBytes, plain))
        SetUnits(p.m_szText, plain);
    in.ReadByte(p.m_bShowTitle);
    in.Skip(2);
    in.ReadUInt32(p.m_crBorder);
    in.ReadUInt32(p.m_crBackground);
    ReadRect(in, p.m_rc);

    ReportTextFont& f = r.font;
    in.ReadInt32(f.m_nRecordSize);
    in.ReadInt32(f.m_nSize);
    in.ReadInt32(f.m_nBold);
    in.ReadInt32(f.m_nItalic);
    in.ReadInt32(f.m_nUnderline);
    in.ReadInt32(f.m_nAlignment);
    QString face;
    if (ReadUtf8Field(in, kFaceBytes, face))
        SetUnits(f.m_szFace, face);
    in.ReadUInt32(f.m_crText);
    // The font size is mended where other bad values refuse the record: 0 and 401 become 8, while
    // 1 and 400 stay.
    if (f.m_nSize < 1 || f.m_nSize > 400)
        f.m_nSize = 8;   // a size no font takes: the container's default

    ReadUtf8Field(in, kRichTextBytes, r.richText);
    // Checked once after the last field. The variable count must lie from 0 to kMaxTextVariables
    // and the rectangle must have an area; otherwise `text` is left unchanged.
    if (!in.Ok() || p.m_nVariableCount < 0 || p.m_nVariableCount > kMaxTextVariables || !RectUsable(p.m_rc))
        return false;
    text = r;
    return true;
}

void WriteTextPropertiesBlock(vx::BinaryWriter& out, const ReportTextProperties& p)
{
    WriteTextNumbers(out, p, p.m_nRecordSize);
    // The difference of the offsets includes the flag's own byte, hence the minus 1: a flag at
    // offset 40 and a text at 44 would need three zeros.
    WriteZeros(out, offsetof(ReportTextProperties, m_szText) - offsetof(ReportTextProperties, m_bTransparent) - 1);
    WriteUnits(out, p.m_szText, std::size(p.m_szText));
    out.WriteByte(p.m_bShowTitle);
    // Same rule for the gap between the title flag and the border colour.
    WriteZeros(out, offsetof(ReportTextProperties, m_crBorder) - offsetof(ReportTextProperties, m_bShowTitle) - 1);
    out.WriteUInt32(p.m_crBorder);
    out.WriteUInt32(p.m_crBackground);
    WriteRect(out, p.m_rc);
}

void WriteTextFontBlock(vx::BinaryWriter& out, const ReportTextFont& f)
{
    WriteFontNumbers(out, f, f.m_nRecordSize);
    // No padding is written in this block, so the face array must end where m_crText begins for
    // the bytes to match the struct.
    WriteUnits(out, f.m_szFace, std::size(f.m_szFace));
    out.WriteUInt32(f.m_crText);
}

// ---- multi-image record

qsizetype StoredCellCount(const ReportMultiImageRecord& multi)
{
    // A negative count becomes 0 first, since two negative ones would multiply to a positive grid.
    // The product is formed in 64 bits because two large 32-bit counts overflow an int. A 2 x 3
    // grid holding 8 cells stores 6, unless kMaxMultiImageCells is lower.
    const qint64 grid = qint64{std::max(multi.rows, 0)} * std::max(multi.columns, 0);
    return static_cast<qsizetype>(std::min<qint64>({static_cast<qint64>(multi.cells.size()), grid, kMaxMultiImageCells}));
}

qsizetype MultiImageRecordBytes(const ReportMultiImageRecord& multi)
{
    // Uses the same cell count as WriteMultiImageRecord, so the size announced and the bytes
    // written agree even when surplus cells are left out.
    return kMultiImageRecordFixedBytes + kMultiImageCellBytes * StoredCellCount(multi);
}

void WriteMultiImageRecord(vx::BinaryWriter& out, const ReportMultiImageRecord& multi)
{
    const qsizetype cells = StoredCellCount(multi);
    WriteRect(out, multi.rect);
    out.WriteInt32(multi.rows);
    out.WriteInt32(multi.columns);
    const MultiImagePropertiesBlock& b = multi.block;
    out.WriteInt32(kMultiImageBlockBytes);
    out.WriteInt32(b.m_nWindow);
    out.WriteInt32(b.m_nLevel);
    out.WriteInt32(b.m_nAnchor);
    out.WriteInt32(b.m_nRuler);
    // The count actually written, not the block's m_nCells: the reader relies on it to know how
    // many cells follow.
    out.WriteInt32(static_cast<std::int32_t>(cells));
    out.WriteInt32(b.m_nMprView);
    out.WriteByte(b.m_bOverlays);
    out.WriteByte(b.m_bLifeSize);
    out.WriteByte(b.m_bFollowScreen);
    out.WriteByte(b.m_bSide);
    out.WriteFloat(b.m_fSpacing);
    out.WriteFloat(b.m_fFirst);
    out.WriteFloat(b.m_fLast);
    out.WriteFloat(b.m_fKeyZoom);
    out.WriteDouble(b.m_dTrueWidth);
    out.WriteDouble(b.m_dPictureWidth);
    WriteRect(out, b.m_rcCrop);
    // Surplus cells are dropped from the end of the list; the first ones keep their order.
    for (qsizetype k = 0; k < cells; ++k) {
        WriteRect(out, multi.cells[static_cast<std::size_t>(k)].rect);
        out.WriteInt32(multi.cells[static_cast<std::size_t>(k)].value);
    }
}

bool ReadMultiImageRecord(vx::BinaryReader& in, qsizetype payloadBytes, ReportMultiImageRecord& multi)
{
    ReportMultiImageRecord r;
    ReadRect(in, r.rect);
    in.ReadInt32(r.rows);
    in.ReadInt32(r.columns);
    MultiImagePropertiesBlock& b = r.block;
    in.ReadInt32(b.m_nSize);
    in.ReadInt32(b.m_nWindow);
    in.ReadInt32(b.m_nLevel);
    in.ReadInt32(b.m_nAnchor);
    in.ReadInt32(b.m_nRuler);
    in.ReadInt32(b.m_nCells);
    in.ReadInt32(b.m_nMprView);
    in.ReadByte(b.m_bOverlays);
    in.ReadByte(b.m_bLifeSize);
    in.ReadByte(b.m_bFollowScreen);
    in.ReadByte(b.m_bSide);
    in.ReadFloat(b.m_fSpacing);
    in.ReadFloat(b.m_fFirst);
    in.ReadFloat(b.m_fLast);
    in.ReadFloat(b.m_fKeyZoom);
    in.ReadDouble(b.m_dTrueWidth);
    in.ReadDouble(b.m_dPictureWidth);
    ReadRect(in, b.m_rcCrop);
    // Tested before the cell count is used, because the limit below needs a grid of at least 1 x
    // 1. The crop rectangle may be empty, the record's own may not.
    if (!in.Ok() || r.rows < 1 || r.columns < 1 || !RectUsable(r.rect) || !RectInRange(b.m_rcCrop))
        return false;
    const qint64 limit = std::min<qint64>(kMaxMultiImageCells, qint64{r.rows} * r.columns);
    // The cells must fit both the grid and the payload before the list is sized, so a damaged
    // count cannot cause a large allocation. In a 2 x 3 grid a count of 7 is refused, and so is a
    // count of 6 when the payload has room for only 5 cells.
    if (b.m_nCells < 0 || b.m_nCells > limit ||
        kMultiImageRecordFixedBytes + qint64{kMultiImageCellBytes} * b.m_nCells > payloadBytes)
        return false;
    r.cells.resize(static_cast<std::size_t>(b.m_nCells));
    for (ReportCellRecord& cell : r.cells) {
        ReadRect(in, cell.rect);
        in.ReadInt32(cell.value);
        // Tested cell by cell, so reading stops at the first bad one. A cell may be empty but not
        // out of range.
        if (!in.Ok() || !RectInRange(cell.rect))
            return false;
    }
    multi = std::move(r);
    return true;
}

} // namespace vx::report
