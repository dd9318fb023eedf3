// Shared by the report tests: byte layouts placed by offset (the goldens are written from the record tables, not
// through the writers), sample records with a value in every field, and small file helpers.
#pragma once

#include "report/model/ReportTemplate.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstring>

namespace vx::report::test {

// A zero-filled buffer of a fixed size with little-endian values put at offsets.
class Layout {
public:
    // The size is final: no setter extends the buffer, so offset plus width must stay within it.
    // Bytes that no setter touches stay zero, so a golden also demands zeros in gaps and unset
    // fields.
    explicit Layout(qsizetype size) : m_bytes(size, '\0') {}
    // The 64-bit parameter accepts negative numbers as well as full unsigned 32-bit patterns; the
    // cast keeps the low 32 bits, so -1 becomes FF FF FF FF.
    void I32(qsizetype at, std::int64_t v)
    {
        const auto u = static_cast<std::uint32_t>(v);
        for (int k = 0; k < 4; ++k)
            m_bytes[at + k] = static_cast<char>((u >> (8 * k)) & 0xFF);
    }
    void F32(qsizetype at, float v)
    {
        std::uint32_t u;
        // Copies the bit pattern instead of converting the number: 1.5f is 0x3FC00000 and lands as
        // 00 00 C0 3F.
        std::memcpy(&u, &v, 4);
        I32(at, u);
    }
    void F64(qsizetype at, double v)
    {
        std::uint64_t u;
        std::memcpy(&u, &v, 8);
        for (int k = 0; k < 8; ++k)
            m_bytes[at + k] = static_cast<char>((u >> (8 * k)) & 0xFF);
    }
    void U8(qsizetype at, int v) { m_bytes[at] = static_cast<char>(v); }
    void U16(qsizetype at, char16_t v)
    {
        // Low byte first, so U+2013 is stored as 13 20.
        m_bytes[at] = static_cast<char>(v & 0xFF);
        m_bytes[at + 1] = static_cast<char>(v >> 8);
    }
    void Bytes(qsizetype at, const QByteArray& b) { std::memcpy(m_bytes.data() + at, b.constData(), b.size()); }
    // Writes no terminator; the zero fill behind the text serves as one. A character outside the
    // BMP takes two units, thus four bytes.
    void Utf16(qsizetype at, const QString& text)
    {
        for (qsizetype k = 0; k < text.size(); ++k)
            U16(at + 2 * k, text[k].unicode());
    }
    void Rect(qsizetype at, int l, int t, int r, int b)
    {
        I32(at, l);
        I32(at + 4, t);
        I32(at + 8, r);
        I32(at + 12, b);
    }
    const QByteArray& bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// The inverse of Layout::I32. It starts at the highest byte and shifts down to the lowest, so 64
// 08 00 00 reads as 2148. The unsigned char cast keeps bytes above 0x7F from being sign-extended
// over the others.
inline std::int32_t Int32At(const QByteArray& bytes, qsizetype at)
{
    std::uint32_t u = 0;
    for (int k = 3; k >= 0; --k)
        u = u << 8 | static_cast<unsigned char>(bytes[at + k]);
    return static_cast<std::int32_t>(u);
}

// Neighbouring numbers differ, so two swapped offsets show up in a byte comparison. The block size
// is not set here.
inline ReportImageProps SampleImage()
{
    ReportImageProps p;
    p.m_nSource = 1;
    p.m_nImageKind = 4;
    p.m_nWindow = 2000;
    p.m_nLevel = 500;
    p.m_nRulerPos = 3;
    p.m_nAnchor = 8;
    p.m_fScale = 1.25f;
    p.m_bOverlays = 1;
    p.m_bTrueSize = 0;
    SetUnits(p.m_szFileName, u"IcN0030020000005001.25");
    p.m_nRangeFirstNo = 4;
    p.m_nRangeLastNo = 9;
    p.m_nRangeFirst = 2;
    p.m_nRangeLast = 7;
    p.m_nTrueWidth = 321;
    p.m_nBaseWidth = 256;
    p.m_rcSaved = {10, 20, 310, 220};
    p.m_rcSavedClip = {1, 2, 255, 199};
    p.m_bFileLoaded = 1;
    return p;
}

inline ReportTextRecord SampleText()
{
    ReportTextRecord t;
    ReportTextProperties& p = t.props;
    p.m_nVariableMode = 1;
    // The count of 3 covers entries 0 to 2, so the leading 0 is a used entry and not the end of
    // the list.
    p.m_nVariables[0] = 0;
    p.m_nVariables[1] = 3;
    p.m_nVariables[2] = 7;
    p.m_nVariableCount = 3;
    p.m_nBorderWidth = 2;
    p.m_nBorderStyle = 3;
    p.m_bTransparent = 1;
    // U+2013 needs both bytes of its unit, so a writer that narrows the text to 8 bits cannot
    // reproduce it.
    SetUnits(p.m_szText, u"Z\u00e4hne \u2013 Befund");
    p.m_bShowTitle = 0;
    p.m_crBorder = 0x0000FF;
    p.m_crBackground = 0x00FFEE;
    p.m_rc = {5, 6, 205, 106};
    ReportTextFont& f = t.font;
    f.m_nSize = 12;
    f.m_nBold = 1;
    f.m_nUnderline = 1;
    f.m_nAlignment = 2;
    SetUnits(f.m_szFace, u"Times New Roman");
    // Three different bytes make a reversed colour order visible.
    f.m_crText = 0x112233;
    t.richText = QStringLiteral("{\\rtf1 $Patient Name$ Z\u00e4hne}");
    return t;
}

inline ReportMultiImageRecord SampleMulti()
{
    ReportMultiImageRecord m;
    m.rect = {30, 40, 630, 440};
    m.rows = 2;
    m.columns = 3;
    MultiImagePropertiesBlock& b = m.block;
    b.m_nWindow = 1500;
    b.m_nLevel = 300;
    b.m_nAnchor = 4;
    b.m_nRuler = 2;
    b.m_nCells = 6;
    b.m_nMprView = 1;
    b.m_bOverlays = 1;
    b.m_bFollowScreen = 1;
    b.m_bSide = 1;
    b.m_fSpacing = 2.5f;
    b.m_fFirst = 10.0f;
    b.m_fLast = 15.0f;
    b.m_fKeyZoom = 0.75f;
    b.m_dTrueWidth = 512.5;
    b.m_dPictureWidth = 256.0;
    b.m_rcCrop = {0, 0, 256, 200};
    // Six cells match rows times columns and m_nCells; change the three together. Each is 95 wide
    // on a pitch of 100, so k = 2 gives {200, 0, 295, 95} with number 3.
    for (int k = 0; k < 6; ++k)
        m.cells.push_back({{k * 100, 0, k * 100 + 95, 95}, k + 1});
    return m;
}

inline ReportPageRecord SamplePage(bool portrait)
{
    ReportPageRecord p;
    p.m_bPortrait = portrait ? 1 : 0;
    p.m_bGridVisible = 1;
    p.m_bSnapToGrid = 1;
    p.m_bMarginsVisible = 1;
    p.m_nGridStyle = 2;
    p.m_crPage = 0xF0F0F0;
    p.m_crMargin = 0x00FF00;
    p.m_crGrid = 0xC0C0C0;
    // Orientation swaps the paper's width and height only; the margins are the same both ways.
    p.m_dPaperWidth = portrait ? 8.27 : 11.69;
    p.m_dPaperHeight = portrait ? 11.69 : 8.27;
    p.m_dMarginLeft = 0.5;
    p.m_dMarginTop = 0.75;
    p.m_dMarginRight = 0.5;
    p.m_dMarginBottom = 1.0;
    p.m_dGridSpacing = 0.25;
    return p;
}

// Two pages with one container of each kind, in different stacking orders.
inline ReportTemplate SampleTemplate(int layout = kLayoutR14)
{
    ReportTemplate t;
    t.variableLayout = layout;
    t.comment = QStringLiteral("Implant plan \u2013 upper jaw");
    t.screenCode = 2;
    t.dpi = 96;
    t.zoom = 80.0f;
    t.slicesMinus1 = 399;
    t.columns = 512;
    t.rows = 480;
    // Flags and values are set independently: entry 2 has a flag but no value assigned here, and
    // entries 1, 4 and 5 have a value but no flag assigned.
    t.markerFlags[0] = 1;
    t.markerFlags[2] = 1;
    t.markers[0] = 12.5;
    t.markers[1] = -3.25;
    // Far below the range of float, so a marker that passes through a float on its way comes back
    // as zero.
    t.markers[4] = 1e-300;
    t.markers[5] = 7.0;
    // The defaults must come first, since this assignment replaces the whole list and would wipe
    // out the changed name at entry 1.
    t.variableNames = DefaultReportVariableNames(layout);
    t.variableNames[1] = QStringLiteral("Name des Patienten");
    // The second page holds the same records, but each at another position, so code that assumes a
    // fixed order by kind fails on one of the pages.
    t.pages.push_back({SamplePage(true), {SampleImage(), SampleText(), SampleMulti()}});
    t.pages.push_back({SamplePage(true), {SampleMulti(), SampleImage(), SampleText()}});
    return t;
}

inline QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened and an empty file both give an empty array; a test that must
    // tell them apart has to check for existence itself.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // Replaces existing content. A short write counts as failure, and so does a missing directory,
    // which QFile does not create.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace vx::report::test
