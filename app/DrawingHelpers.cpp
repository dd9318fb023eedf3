/*
 * Provides separate drawing, date, font and folder helpers, plus a canvas that turns drawn content
 * into grey samples. For the canvas, Create must succeed first, then the caller draws through
 * GetDC, and ToGrey16 copies the bitmap's pixels out and converts them. Release undoes Create and
 * also serves its failure paths and the destructor.
 */
#include "app/DrawingHelpers.h"

#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/ui/BitmapResource.h"
#include "platform/ui/DC.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/UiConstants.h"

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

// The axes are handled separately, so the results may be two corners that were not passed in: (10,
// 2) and (3, 8) become (3, 2) and (10, 8).
void OrderCorners(POINT& first, POINT& second)
{
    if (second.x < first.x)
        std::swap(first.x, second.x);
    if (second.y < first.y)
        std::swap(first.y, second.y);
}

void DrawOutlinedText(CDC* dc, const QString& text, const RECT& rect, COLORREF outlineColour, COLORREF textColour,
                      UINT format)
{
    const int oldMode = dc->GetBkMode();
    const COLORREF oldColour = dc->GetTextColor();
    dc->SetTextColor(outlineColour);
    dc->SetBkMode(TRANSPARENT);
    const int offsets[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
    for (const auto& o : offsets) {
        // DrawText takes a modifiable rectangle, so each pass gets its own copy and the caller's
        // stays unchanged.
        RECT moved{rect.left + o[0], rect.top + o[1], rect.right + o[0], rect.bottom + o[1]};
        dc->DrawText(text, &moved, format);
    }
    // The text colour comes last so that it covers the parts of the outline passes that fall
    // inside the letters.
    dc->SetTextColor(textColour);
    RECT plain = rect;
    dc->DrawText(text, &plain, format);
    dc->SetBkMode(oldMode);
    dc->SetTextColor(oldColour);
}

COleDateTime DateFromYYYYMMDD(const QString& text)
{
    // Only the length is checked here; what the characters are is left to the conversion.
    // "20240315" is split into 2024, 03 and 15.
    if (text.size() != 8) {
        COleDateTime none(0.0);
        none.SetStatus(COleDateTime::null);
        return none;
    }
    const QStringView digits(text);
    return COleDateTime(vx::WtoiC(digits.mid(0, 4)), vx::WtoiC(digits.mid(4, 2)), vx::WtoiC(digits.mid(6, 2)), 0, 0, 0);
}

QString GetMessageFontName(int& pointSize)
{
    const vx::ui::MessageFont font = vx::ui::GetMessageFont();
    const int dpi = vx::ui::ScreenDeviceCaps(LOGPIXELSY);
    // A negative font height means character height in pixels, hence the sign change: -12 at 96
    // dpi gives 9 points. An unknown resolution gives 0 and avoids the division.
    pointSize = dpi > 0 ? -static_cast<int>(std::lround(static_cast<double>(font.height) * 72.0 / dpi)) : 0;
    return font.face;
}

// --- Memory canvas ------------------------------------------------------------------------------------------------

// The surface's bitmap is a display buffer (QImage::Format_RGB32): its own format gives the bytes per pixel, so a
// canvas made before the program has a main window still walks its pixels correctly.
CMemoryCanvas::CMemoryCanvas() : m_nBytesPerPixel(4) {}

CMemoryCanvas::~CMemoryCanvas() { Release(); }

void CMemoryCanvas::Release()
{
    // The order matters: our bitmap leaves the DC, then the DC goes, then the bitmap. The null
    // checks let this run on a half-built canvas or twice in a row.
    if (m_pDC) {
        m_pDC->SelectObject(m_pOldBitmap);
        m_pDC->DeleteDC();
        delete m_pDC;
        m_pDC = nullptr;
    }
    m_pOldBitmap = nullptr;
    if (m_pBitmap) {
        m_pBitmap->DeleteObject();
        delete m_pBitmap;
        m_pBitmap = nullptr;
    }
    // Swapping with an empty vector gives the memory back, which clear() need not do.
    std::vector<BYTE>().swap(m_abPixels);
    m_nWidth = 0;
    m_nHeight = 0;
    m_nSize = 0;
}

bool CMemoryCanvas::Create(int width, int height, BYTE fill)
{
    Release();
    m_nWidth = width;
    m_nHeight = height;
    try {
        m_pBitmap = new CBitmap;
        if (!m_pBitmap->CreateBitmap(width, height)) {
            Release();
            return false;
        }
        QImage& image = m_pBitmap->Image();
        m_nBytesPerPixel = image.depth() / 8;
        const qsizetype size = image.bytesPerLine() * static_cast<qsizetype>(image.height());
        // The byte count is kept in an int, so a larger surface is refused before the cast.
        if (size > 0x7FFFFFFF) {
            Release();
            return false;
        }
        m_nSize = static_cast<int>(size);
        // The buffer matches the bitmap byte for byte, including any row padding; both memcpy
        // calls rely on that.
        m_abPixels.assign(static_cast<size_t>(m_nSize), fill);
        std::memcpy(image.bits(), m_abPixels.data(), m_abPixels.size());   // the surface starts filled
        m_pDC = new CDC;
        m_pDC->CreateCompatibleDC(nullptr);
        // The DC's former bitmap is remembered because Release has to select it back.
        m_pOldBitmap = m_pDC->SelectObject(m_pBitmap);
    } catch (const std::bad_alloc&) {
        Release();
        return false;
    }
    return true;
}

void CMemoryCanvas::ToGrey16(std::int16_t* out)
{
    // Without a surface nothing is written and the caller's buffer keeps its contents. Otherwise
    // it must have room for width times height samples.
    if (!m_pBitmap || m_abPixels.empty())
        return;
    const QImage& image = m_pBitmap->Image();
    std::memcpy(m_abPixels.data(), image.constBits(), m_abPixels.size());
    const qsizetype stride = image.bytesPerLine();
    for (int y = 0; y < m_nHeight; ++y) {
        // Each row starts from the stride, as rows may be padded beyond their visible pixels.
        const BYTE* p = m_abPixels.data() + stride * y;
        // Bytes after the third are skipped. Blue 10, green 20, red 30 give 180 / 10 = 18, stored
        // as 2304.
        for (int x = 0; x < m_nWidth; ++x, p += m_nBytesPerPixel)
            *out++ = Grey16FromBgr(p[0], p[1], p[2]);
    }
}

// --- Brand mark ---------------------------------------------------------------------------------------------------

BOOL LoadZavrinLogo(CBitmap& logo) { return vx::res::LoadBitmap(logo, 6289); }

void DrawZavrinLogo(CDC* dc, int x, int y, CBitmap& logo)
{
    CDC memory;
    memory.CreateCompatibleDC(dc);
    CBitmap* old = memory.SelectObject(&logo);
    const CSize size = logo.GetSize();
    // With OR, black parts of the logo leave the image beneath unchanged.
    dc->BitBlt(x, y, size.cx, size.cy, &memory, 0, 0, SRCPAINT);
    memory.SelectObject(old);
    memory.DeleteDC();
}

// --- Folders ------------------------------------------------------------------------------------------------------

BOOL FolderExists(const QString& folder)
{
    std::vector<vx::FindEntry> entries;
    return vx::FindFiles(vx::Format(u"%s/*.*", folder), entries) == 0 && !entries.empty();
}

BOOL IsFolderEmpty(const QString& folder)
{
    std::vector<vx::FindEntry> entries;
    // A failed search also counts as empty, so TRUE does not prove that the folder exists.
    if (vx::FindFiles(vx::Format(u"%s/*.*", folder), entries) != 0)
        return TRUE;
    // Folders such as "." and ".." are passed over, but a file counts as content even if its name
    // begins with a dot.
    for (const vx::FindEntry& e : entries)
        if (!e.isDirectory || !e.name.startsWith(u'.'))
            return FALSE;
    return TRUE;
}
