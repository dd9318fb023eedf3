// The records of a report template (".tpl") and their in-memory forms.
//
// A template is little-endian and written field after field: the header with the variable names, then per page its
// 80-byte page record and its container block. The image and text records keep the 2-byte gaps of the memory blocks
// they come from. Text fields have a fixed width in bytes and hold UTF-8; a text is cut at a whole character to fit,
// and a reader decodes a field only within its width (a field that fills its width has no terminator) and drops an
// incomplete character at its end.
//
// The image properties (2148 bytes), the text properties (2180) and the font settings (228) also have a memory form
// that the undo snapshots copy whole: their texts count UTF-16 units, and the structs below are laid out to exactly
// those sizes (checked by static_assert) and written out field by field.
//
// Readers take a vx::BinaryReader over the bytes of the whole record (or payload) and return false for a short record
// or for values the designer cannot place: an empty rectangle or one beyond +-2^20 pixels, rows or columns below 1,
// more cells than the grid holds or the payload carries, more than 20 attached variables.
#pragma once

#include "core/BinaryFields.h"
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vx::report {

// Container kinds; the same numbers are the container type in templates.
inline constexpr std::int32_t kContainerImage = 1;
inline constexpr std::int32_t kContainerText = 2;
inline constexpr std::int32_t kContainerMultiImage = 3;

// Sizes of the file forms.
inline constexpr int kVersionTagBytes = 10;
inline constexpr int kSaveDateBytes = 100;
inline constexpr int kCommentBytes = 1024;
inline constexpr int kTemplateHeaderFixedBytes = 1217;
inline constexpr int kVariableNameBytes = 50;
inline constexpr int kMaxVariableNames = 100;
inline constexpr int kPageRecordBytes = 80;
inline constexpr int kContainerHeaderBytes = 8;
inline constexpr int kImageRecordBytes = 1124;
inline constexpr int kImageRecordBytesBefore13 = 1120;  // templates below 1.3 end before the file-loaded flag
inline constexpr int kImageNameBytes = 1024;
inline constexpr int kTextPropertiesFileBytes = 1156;
inline constexpr int kTextFontFileBytes = 128;
inline constexpr int kRichTextBytes = 2048;
inline constexpr int kTextRecordBytes = kTextPropertiesFileBytes + kTextFontFileBytes + kRichTextBytes;
inline constexpr int kTextBytes = 1024;
inline constexpr int kFaceBytes = 100;
inline constexpr int kMultiImageBlockBytes = 80;
inline constexpr int kMultiImageRecordFixedBytes = 104;
inline constexpr int kMultiImageCellBytes = 20;
inline constexpr int kMaxMultiImageCells = 200;
inline constexpr int kMaxTextVariables = 20;
// Sizes of the memory forms.
inline constexpr int kImagePropsMemoryBytes = 2148;
inline constexpr int kTextPropertiesMemoryBytes = 2180;
inline constexpr int kTextFontMemoryBytes = 228;
// Rectangles are page or picture pixels; anything beyond this is no report of a real screen.
inline constexpr std::int32_t kMaxRectCoordinate = 1 << 20;

// The file forms, field by field: texts, int32 and float numbers, flag bytes, doubles, rectangles, gaps.
static_assert(kTemplateHeaderFixedBytes == kVersionTagBytes + kSaveDateBytes + kCommentBytes + 7 * 4 + 3 + 6 * 8 + 4);
static_assert(kPageRecordBytes == 4 + 4 * 1 + 4 * 4 + 7 * 8);
static_assert(kImageRecordBytes == 8 * 4 + 4 + 2 * 1 + kImageNameBytes + 2 + 6 * 4 + 2 * 16 + 4);
static_assert(kImageRecordBytesBefore13 == kImageRecordBytes - 4);
static_assert(kTextPropertiesFileBytes == 3 * 4 + kMaxTextVariables * 4 + 3 * 4 + 1 + kTextBytes + 1 + 2 + 2 * 4 + 16);
static_assert(kTextFontFileBytes == 6 * 4 + kFaceBytes + 4);
static_assert(kTextRecordBytes == 3332);
static_assert(kMultiImageBlockBytes == 7 * 4 + 4 * 1 + 4 * 4 + 2 * 8 + 16);
static_assert(kMultiImageRecordFixedBytes == 16 + 4 + 4 + kMultiImageBlockBytes);

struct ReportRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    bool operator==(const ReportRect&) const = default;
};
static_assert(sizeof(ReportRect) == 16);

// Every coordinate within +-2^20.
bool RectInRange(const ReportRect& rect);
// In range and not empty (right > left, bottom > top).
bool RectUsable(const ReportRect& rect);

// UTF-8 of a text cut at a whole character to at most `width` bytes and padded with zero bytes to exactly `width`.
QByteArray MakeUtf8Field(QStringView text, int width);
// The text of a UTF-8 field: up to its first zero byte within the field, an incomplete character at the end dropped.
QString DecodeUtf8Field(QByteArrayView field);
// Reads a field of `width` bytes and decodes it; false (text untouched) when the reader is short.
bool ReadUtf8Field(vx::BinaryReader& in, int width, QString& text);

// A fixed array of UTF-16 units that ends with a zero unit: the text is cut to N - 1 units (never between the two
// halves of a surrogate pair) and the rest zero-filled.
void SetUnitsImpl(char16_t* units, std::size_t count, QStringView text);
QString GetUnitsImpl(const char16_t* units, std::size_t count);
template <std::size_t N>
void SetUnits(char16_t (&units)[N], QStringView text) { SetUnitsImpl(units, N, text); }
template <std::size_t N>
QString GetUnits(const char16_t (&units)[N]) { return GetUnitsImpl(units, N); }

// The template's header: 1217 bytes and 50 per variable name.
struct ReportTemplateHeader {
    QString versionTag;            // "R1.4" or "R1.3"
    QString saveDate;              // short date text of the invariant locale
    QString comment;
    std::int32_t screenCode = 0;   // 1 Preview, 2 Implant, 3 TMJ, 4 MPR, 5 Ceph
    std::int32_t pageCount = 0;
    std::int32_t dpi = 96;         // horizontal dots per inch of the saving screen
    float zoom = 100.0f;           // designer zoom in percent when saved
    std::int32_t slicesMinus1 = 0; // the loaded study's slices - 1, columns and rows
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    std::uint8_t markerFlags[3] = {};
    double markers[6] = {};        // x, y of the three MPR marker points, kept exactly as read
    QStringList variableNames;     // n = their number
};

void WriteTemplateHeader(vx::BinaryWriter& out, const ReportTemplateHeader& header);
// The tag, date and comment (the first 1134 bytes).
bool ReadTemplateHeaderTexts(vx::BinaryReader& in, ReportTemplateHeader& header);
// The rest: numbers, markers, and n names (n from 0 to 100 and within the data).
bool ReadTemplateHeaderRest(vx::BinaryReader& in, ReportTemplateHeader& header);

// A page's settings, 80 bytes.
struct ReportPageRecord {
    std::int32_t m_nRecordSize = kPageRecordBytes;
    std::uint8_t m_bPortrait = 1;
    std::uint8_t m_bGridVisible = 0;
    std::uint8_t m_bSnapToGrid = 0;
    std::uint8_t m_bMarginsVisible = 0;
    std::int32_t m_nGridStyle = 1;    // 1 solid lines, 2 dashed lines, 3 dots
    COLORREF m_crPage = 0xFFFFFF;
    COLORREF m_crMargin = 0;
    COLORREF m_crGrid = 0;
    double m_dPaperWidth = 8.27;      // inch
    double m_dPaperHeight = 11.69;
    double m_dMarginLeft = 0.0;
    double m_dMarginTop = 0.0;
    double m_dMarginRight = 0.0;
    double m_dMarginBottom = 0.0;
    double m_dGridSpacing = 0.2;
};
inline constexpr double kDefaultGridSpacing = 0.2;

void WritePageRecord(vx::BinaryWriter& out, const ReportPageRecord& page);
bool ReadPageRecord(vx::BinaryReader& in, ReportPageRecord& page);
// What the page setup dialog accepts: width and height above 1 and at most 20 inch, each margin from 0 to the paper's
// side, the two margins of a side together at most that side, every value finite (the grid spacing too).
bool PageRecordAcceptable(const ReportPageRecord& page);

// The image container's properties block, 2148 bytes in memory.
struct ReportImageProps {
    std::int32_t m_nBlockSize = kImagePropsMemoryBytes;
    std::int32_t m_nSource = 1;        // 1 screen image by key, 2 image file, 0 none
    std::int32_t m_nImageKind = 0;
    std::int32_t m_nWindow = -1;
    std::int32_t m_nLevel = -1;
    std::int32_t m_nReserved = 0;
    std::int32_t m_nRulerPos = 1;
    std::int32_t m_nAnchor = 9;
    float m_fScale = 1.0f;
    std::uint8_t m_bOverlays = 0;
    std::uint8_t m_bTrueSize = 1;
    char16_t m_szFileName[1024] = {u' '};  // key or image file path
    std::int32_t m_nRangeFirstNo = 0;
    std::int32_t m_nRangeLastNo = 0;
    std::int32_t m_nRangeFirst = 0;
    std::int32_t m_nRangeLast = 0;
    std::int32_t m_nTrueWidth = 0;
    std::int32_t m_nBaseWidth = 0;
    ReportRect m_rcSaved;      // the container's rectangle in page pixels
    ReportRect m_rcSavedClip;  // the visible part of the picture
    std::uint8_t m_bFileLoaded = 0;
};
static_assert(sizeof(ReportImageProps) == kImagePropsMemoryBytes);
static_assert(offsetof(ReportImageProps, m_szFileName) == 38);
static_assert(offsetof(ReportImageProps, m_nRangeFirstNo) == 2088);
static_assert(offsetof(ReportImageProps, m_rcSaved) == 2112);
static_assert(offsetof(ReportImageProps, m_bFileLoaded) == 2144);

// File form: 1124 bytes (the name at most 1023 bytes, so a zero byte follows it).
void WriteImageRecord(vx::BinaryWriter& out, const ReportImageProps& image);
// `withFileLoaded`: template 1.3 and later (1124 bytes); below, 1120 bytes and the file-loaded flag 0.
bool ReadImageRecord(vx::BinaryReader& in, bool withFileLoaded, ReportImageProps& image);
// Memory form, 2148 bytes.
void WriteImagePropsBlock(vx::BinaryWriter& out, const ReportImageProps& image);

// The text container's properties, 2180 bytes in memory.
struct ReportTextProperties {
    std::int32_t m_nRecordSize = kTextPropertiesMemoryBytes;
    std::int32_t m_nVariableMode = 0;  // 0 plain text, 1 text built from report variables
    std::int32_t m_nReserved = 0;
    std::int32_t m_nVariables[kMaxTextVariables] = {};
    std::int32_t m_nVariableCount = 1;
    std::int32_t m_nBorderWidth = 1;   // index 0..4
    std::int32_t m_nBorderStyle = 1;   // 0 none, 1 solid, 2 dash, 3 dot, 4 dash-dot
    std::uint8_t m_bTransparent = 0;
    char16_t m_szText[1024] = {};
    std::uint8_t m_bShowTitle = 1;
    COLORREF m_crBorder = 0;
    COLORREF m_crBackground = 0xFFFFFF;
    ReportRect m_rc;
};
static_assert(sizeof(ReportTextProperties) == kTextPropertiesMemoryBytes);
static_assert(offsetof(ReportTextProperties, m_szText) == 106);
static_assert(offsetof(ReportTextProperties, m_bShowTitle) == 2154);
static_assert(offsetof(ReportTextProperties, m_crBorder) == 2156);
static_assert(offsetof(ReportTextProperties, m_rc) == 2164);

// The text container's font settings, 228 bytes in memory.
struct ReportTextFont {
    std::int32_t m_nRecordSize = kTextFontMemoryBytes;
    std::int32_t m_nSize = 8;       // points
    std::int32_t m_nBold = 0;
    std::int32_t m_nItalic = 0;
    std::int32_t m_nUnderline = 0;
    std::int32_t m_nAlignment = 1;  // 1 left, 2 centre, 3 right, 4 justify
    char16_t m_szFace[100] = {};
    COLORREF m_crText = 0;
};
static_assert(sizeof(ReportTextFont) == kTextFontMemoryBytes);
static_assert(offsetof(ReportTextFont, m_szFace) == 24);
static_assert(offsetof(ReportTextFont, m_crText) == 224);

// A text container in a template: properties, font settings and its rich text.
struct ReportTextRecord {
    ReportTextProperties props;
    ReportTextFont font;
    QString richText;  // stored as at most 2048 bytes of UTF-8
};

void WriteTextRecord(vx::BinaryWriter& out, const ReportTextRecord& text);  // 3332 bytes
bool ReadTextRecord(vx::BinaryReader& in, ReportTextRecord& text);
// Memory forms (2180 and 228 bytes).
void WriteTextPropertiesBlock(vx::BinaryWriter& out, const ReportTextProperties& props);
void WriteTextFontBlock(vx::BinaryWriter& out, const ReportTextFont& font);

// The multi-image container's settings block, 80 bytes.
struct MultiImagePropertiesBlock {
    std::int32_t m_nSize = kMultiImageBlockBytes;
    std::int32_t m_nWindow = -1;
    std::int32_t m_nLevel = -1;
    std::int32_t m_nAnchor = 9;
    std::int32_t m_nRuler = 1;
    std::int32_t m_nCells = 0;
    std::int32_t m_nMprView = -1;      // 0, 1, 2 or -1
    std::uint8_t m_bOverlays = 0;
    std::uint8_t m_bLifeSize = 0;
    std::uint8_t m_bFollowScreen = 0;
    std::uint8_t m_bSide = 0;          // TMJ
    float m_fSpacing = 0.0f;           // mm between pictures
    float m_fFirst = 0.0f;
    float m_fLast = 0.0f;
    float m_fKeyZoom = 1.0f;
    double m_dTrueWidth = 0.0;         // pixels
    double m_dPictureWidth = 0.0;
    ReportRect m_rcCrop;
};
static_assert(sizeof(MultiImagePropertiesBlock) == kMultiImageBlockBytes);
static_assert(offsetof(MultiImagePropertiesBlock, m_fSpacing) == 32);
static_assert(offsetof(MultiImagePropertiesBlock, m_dTrueWidth) == 48);
static_assert(offsetof(MultiImagePropertiesBlock, m_rcCrop) == 64);

struct ReportCellRecord {
    ReportRect rect;  // in the container
    std::int32_t value = 0;
};

struct ReportMultiImageRecord {
    ReportRect rect;
    std::int32_t rows = 1;
    std::int32_t columns = 1;
    MultiImagePropertiesBlock block;
    std::vector<ReportCellRecord> cells;  // row-major
};

// The cells a record stores: its cells, at most rows x columns and at most 200.
qsizetype StoredCellCount(const ReportMultiImageRecord& multi);
// 104 + 20 x stored cells; the block written holds that cell count.
qsizetype MultiImageRecordBytes(const ReportMultiImageRecord& multi);
void WriteMultiImageRecord(vx::BinaryWriter& out, const ReportMultiImageRecord& multi);
// Reads the block's cell count of cells; the record must fit within `payloadBytes`.
bool ReadMultiImageRecord(vx::BinaryReader& in, qsizetype payloadBytes, ReportMultiImageRecord& multi);

} // namespace vx::report
