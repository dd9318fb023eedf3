// The 2D window's image below the window: the loading rules (the reconstructed panoramic image halved, the sample
// range the level drag keeps to), the text band above a reconstructed panoramic image and the frame label, and the
// pieces of its exports (picture names, file extensions, the 16-bit samples of the TIFF).
#pragma once

#include "screens/twod/model/TwoDImageState.h"

#include "platform/DateTime.h"

#include <QPoint>
#include <QRect>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace vx::twod {

// The patient of the 2D window's file, as the main window keeps it for the window's texts and file names.
struct CPersonNameText {
    QString m_szPersonName;       // the DICOM person-name value, formatted in its character set
    QString m_szCharacterSet;
    QString m_szPatientId;
    COleDateTime m_dtBirthDate;   // only a valid birth date is kept
    COleDateTime m_dtStudyDate;
    QString m_szSystemText;       // the fourth text of the band (the institution of the file's system record)
    void Clear() { *this = CPersonNameText(); }
};

// --- Loading ---------------------------------------------------------------------------------------------------

// What the loading step reports (the window shows 6193 for 1 and 2, 5706 for 3).
enum class LoadResult : int { Ok = 0, UnsupportedType = 1, ReadFailed = 2, NoFrames = 3 };

// Halves every sample, signed, truncated toward zero (-3 gives -1, 5 gives 2).
void HalveSamples(short* samples, std::size_t count);

struct SampleRange {
    short minimum = 0;
    short maximum = 0;
};
// The range the level drag keeps to. Raw frames (types 0 and 2) hold unsigned detector values: their smallest and
// largest sample taken as unsigned 16-bit values, kept within the int16 range. The reconstructed panoramic image
// (type 3) holds signed samples: their signed smallest and largest. Frames that are null are skipped; {0, 0} when
// there is no sample at all.
SampleRange FramesSampleRange(const std::vector<const short*>& frames, std::size_t samplesPerFrame, int type);

// --- Text band and frame label ------------------------------------------------------------------------------------

// The band above a reconstructed panoramic image: 60 pixels at zoom 1.
inline constexpr int kBandHeightAtZoom1 = 60;
// trunc(zoom x 60), lowered to a multiple of 4.
int BandHeight(double zoom);

// The texts of the band (the patient record's fourth text, then name, ID, birth date and study date as shown).
struct TextBandFields {
    QString header;           // the fourth text of the patient record
    QString givenName;
    QString familyName;
    QString patientId;
    QString birthDate;        // already formatted (short date), empty when not valid
    QString studyDate;
};
struct TextBandItem {
    QString text;
    int x = 0;
    int y = 0;
    bool side = false;        // the "R" / "L" marks, drawn in the larger font
};
struct TextBandLayout {
    int fontHeight = 0;       // f = (b - 8) / 2, bold Arial
    int sideFontHeight = 0;   // 2f - 4
    std::vector<TextBandItem> items;
};
// The band's texts for a band of width a and height b at zoom z (u = trunc(z x 60), o = trunc(z x 2)): the header at
// (u, o); "Name: " given + blank + family at (u, o + f); "ID: " at (u + a / 3, o + f); "DOB: " at (u + a / 2, o + f);
// "Date: " at (a x 3 / 4 + u - 2f, o + f); "R" at (5, o) and "L" at (a - 2f + 4, o). The label formats come from the
// string table.
TextBandLayout LayoutTextBand(int width, int height, double zoom, const TextBandFields& fields);

// The width in pixels of `text` in the band's bold font of cell height `fontHeight`.
using TextWidthFunction = std::function<int(const QString& text, int fontHeight)>;
// The band's texts so that none overlaps another or runs past the band's width (the layout above is made for images
// about 3000 pixels wide), with a gap of half the font height after each text: the layout above when its texts fit,
// else the same with a smaller font (the positions that depend on it follow), down to 6 pixels; when even that does
// not fit, texts are left out in the order header, birth date, study date, ID, name (the "R" and "L" marks stay) and
// the font is fitted again.
TextBandLayout LayoutTextBand(int width, int height, double zoom, const TextBandFields& fields,
                              const TextWidthFunction& textWidth);

// "Current / Total Nr. of Frames: [n/N]" with the shown frame counted from 1; empty for fewer than 2 frames.
QString FrameLabel(int frame, int frames);

// The frame marker at the right edge of the client rectangle: h / 16 high and 15 wide, at the bottom (10 pixels
// above it) for the first frame and rising with the frame to 10 pixels below the top for the last. Its handle is the
// marker's centre; a frame drag starts within kFrameHandleReach pixels of it in x and in y.
QRect FrameMarkerRect(const QRect& client, int frame, int frames);
QPoint FrameMarkerHandle(const QRect& client, int frame, int frames);
bool IsOnFrameHandle(const QRect& client, int frame, int frames, QPoint point);

// --- Exports -------------------------------------------------------------------------------------------------------

// The picture name written into the main window's view name, and the source of the output file name.
QString ExportViewName(int type);
int ExportSource(int type);

// `path` unless its last four characters are "." + `extension` (without regard to case); then `path` + "." + it.
// (A ".tiff" path therefore gets ".tif" appended.)
QString WithExtension(const QString& path, const QString& extension);

// The samples of the TIFF: `band` (width x 60 samples, or null for none) as the first rows, then the frame (width x
// height) negated when `invert` (-32768 becomes 32767), the whole contrast-stretched. Empty when the memory cannot
// be had or a size is not positive.
std::vector<short> ComposeTiffSamples(const short* frame, int width, int height, const std::int16_t* band, bool invert);

} // namespace vx::twod
