// Small drawing and folder helpers of the main window, the screens, the study list and start-up: ordering a
// rectangle's corners, outlined text on images, a date from a DICOM date text, the system message font, a memory
// canvas that turns drawn text into 16-bit grey samples, the brand mark of the automatic panoramic curve, and two
// folder probes.
#pragma once

#include "platform/DateTime.h"
#include "platform/WinTypes.h"
#include "platform/ui/Geometry.h"

#include <QString>

#include <cstdint>
#include <vector>

class CBitmap;
class CDC;

// Swaps the x values when the second is smaller, then the y values, so that `first` holds both minima and `second`
// both maxima.
void OrderCorners(POINT& first, POINT& second);

// Draws `text` into `rect` with a one-pixel outline: four times in the outline colour (the rectangle moved up, down,
// left and right by one pixel), then once in the text colour. The DC's text colour and background mode are restored.
void DrawOutlinedText(CDC* dc, const QString& text, const RECT& rect, COLORREF outlineColour, COLORREF textColour,
                      UINT format);

// The date of an eight-character "YYYYMMDD" text at 00:00:00; a null date (status null, value 0) for any other
// length.
COleDateTime DateFromYYYYMMDD(const QString& text);

// The face name of the system's message font; `pointSize` receives its size in points.
QString GetMessageFontName(int& pointSize);

// One pixel of a drawing as 16-bit grey: ((3 x blue + 6 x green + red) / 10) shifted left by 7 bits, so white gives
// 32640. The bytes are in memory order of the display buffers (blue, green, red).
inline std::int16_t Grey16FromBgr(std::uint8_t blue, std::uint8_t green, std::uint8_t red)
{
    return static_cast<std::int16_t>(((3 * blue + 6 * green + red) / 10) << 7);
}

// A drawing surface in memory in the display's pixel format; text drawn on it becomes 16-bit grey samples
// (the 2D screen's TIFF export puts 60 such rows above its image).
class CMemoryCanvas {
public:
    CMemoryCanvas();
    ~CMemoryCanvas();
    CMemoryCanvas(const CMemoryCanvas&) = delete;
    CMemoryCanvas& operator=(const CMemoryCanvas&) = delete;

    // Makes a width x height surface with every byte set to `fill`; FALSE (and nothing kept) on any failure.
    bool Create(int width, int height, BYTE fill);
    // Writes width x height samples, row by row, to `out`.
    void ToGrey16(std::int16_t* out);

    // The DC to draw with while the surface exists (null before Create).
    CDC* GetDC() const { return m_pDC; }
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    int GetBytesPerPixel() const { return m_nBytesPerPixel; }

private:
    void Release();

    CDC* m_pDC = nullptr;               // owned
    CBitmap* m_pBitmap = nullptr;       // owned
    CBitmap* m_pOldBitmap = nullptr;    // selected into the DC before ours
    std::vector<BYTE> m_abPixels;       // copy of the bitmap's pixels
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nSize = 0;                    // bytes per bitmap row x rows
    int m_nBytesPerPixel = 0;
};

// The brand mark (bitmap 6289) for DrawZavrinLogo; FALSE when it cannot be loaded.
BOOL LoadZavrinLogo(CBitmap& logo);
// Combines `logo` onto `dc` at (x, y) in its full size with a bitwise OR of source and destination.
void DrawZavrinLogo(CDC* dc, int x, int y, CBitmap& logo);

// TRUE when a search for any entry in the folder finds one.
BOOL FolderExists(const QString& folder);
// TRUE when the folder holds nothing but folders whose names begin with "." (or nothing at all).
BOOL IsFolderEmpty(const QString& folder);
