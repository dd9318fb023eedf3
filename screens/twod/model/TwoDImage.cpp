/*
 * Holds the calculations behind a 2D image as free functions that keep no state between calls.
 * Samples are prepared for display by halving them and finding their range. The text band is laid
 * out from one table of positions, either as it stands or with a font search that shrinks and
 * drops texts until a width callback reports a fit. The frame marker, its handle and the mouse hit
 * test are derived from one another, so the area that reacts follows the rectangle. The export
 * helpers settle names and extensions and join band and frame into one block of samples.
 */
#include "screens/twod/model/TwoDImage.h"

#include "core/VectorMath.h"
#include "platform/Format.h"
#include "resources/StringTable.h"

#include <QRect>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <new>

namespace vx::twod {

namespace {

constexpr UINT IDS_FRAMES_LABEL = 6182;
constexpr UINT IDS_BAND_DATE = 5610;
constexpr UINT IDS_BAND_BIRTH_DATE = 5611;
constexpr UINT IDS_BAND_ID = 5612;
constexpr UINT IDS_BAND_NAME = 5613;
constexpr UINT IDS_BAND_LEFT = 6199;
constexpr UINT IDS_BAND_RIGHT = 6200;

} // namespace

void HalveSamples(short* samples, std::size_t count)
{
    if (!samples)
        return;
    // A division and not a right shift, which would take -3 to -2 instead of -1.
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<short>(samples[i] / 2);
}

SampleRange FramesSampleRange(const std::vector<const short*>& frames, std::size_t samplesPerFrame, int type)
{
    // The type decides how the same bits are read: 0xFFFF counts as -1 in a reconstructed
    // panoramic image and as 65535 in raw frames.
    const bool isSigned = type == kReconPanoramic;
    // The limits start crossed over, so they are still crossed at the end exactly when no sample
    // was read.
    int low = INT_MAX, high = INT_MIN;
    for (const short* frame : frames) {
        if (!frame)
            continue;
        for (std::size_t i = 0; i < samplesPerFrame; ++i) {
            const int v = isSigned ? int(frame[i]) : int(static_cast<unsigned short>(frame[i]));
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }
    if (low > high)
        return {};
    // Unsigned samples can exceed what a short holds: a raw range of 100 to 40000 is returned as
    // 100 to 32767, where a plain cast would make the maximum negative.
    return {static_cast<short>(std::clamp(low, SHRT_MIN, SHRT_MAX)),
            static_cast<short>(std::clamp(high, SHRT_MIN, SHRT_MAX))};
}

int BandHeight(double zoom)
{
    int h = static_cast<int>(zoom * kBandHeightAtZoom1);
    // Zoom 0.75 gives 45 and is lowered to 44. A negative height skips the loop and ends as 0.
    while (h > 0 && h % 4 != 0)
        --h;
    return std::max(h, 0);
}

namespace {

// The band's items with a font of cell height f: header, name, ID, birth date, study date, "R", "L".
TextBandLayout LayoutWithFont(int width, int f, double zoom, const TextBandFields& fields)
{
    TextBandLayout layout;
    const int a = width;
    const int u = static_cast<int>(zoom * 60.0);
    const int o = static_cast<int>(zoom * 2.0);
    layout.fontHeight = f;
    layout.sideFontHeight = 2 * f - 4;
    const QString name = fields.givenName + u' ' + fields.familyName;
    // The order of the items is a contract: the fitting LayoutTextBand refers to them by index in
    // kDropOrder and in its list of kept items. For width 3000, zoom 1 and f = 26, the second line
    // starts at y = 28 with the ID at x = 1060, the birth date at 1560 and the study date at 2258,
    // and the "L" mark stands at x = 2952.
    layout.items = {
        {fields.header, u, o, false},
        {vx::Format(vx::res::LoadString(IDS_BAND_NAME), name), u, o + f, false},
        {vx::Format(vx::res::LoadString(IDS_BAND_ID), fields.patientId), u + a / 3, o + f, false},
        {vx::Format(vx::res::LoadString(IDS_BAND_BIRTH_DATE), fields.birthDate), u + a / 2, o + f, false},
        {vx::Format(vx::res::LoadString(IDS_BAND_DATE), fields.studyDate), a * 3 / 4 + u - 2 * f, o + f, false},
        {vx::res::LoadString(IDS_BAND_RIGHT), 5, o, true},
        {vx::res::LoadString(IDS_BAND_LEFT), a - 2 * f + 4, o, true},
    };
    return layout;
}

} // namespace

TextBandLayout LayoutTextBand(int width, int height, double zoom, const TextBandFields& fields)
{
    return LayoutWithFont(width, (height - 8) / 2, zoom, fields);
}

TextBandLayout LayoutTextBand(int width, int height, double zoom, const TextBandFields& fields,
                              const TextWidthFunction& textWidth)
{
    const int largest = (height - 8) / 2;
    // Without a way to measure, or in a band of 9 pixels or less, there is nothing to fit and the
    // plain layout is returned.
    if (!textWidth || largest <= 0)
        return LayoutTextBand(width, height, zoom, fields);
    // In a band too low for a 6 pixel font the largest size is also the smallest, so the search
    // below still tries one size.
    const int smallest = std::min(largest, 6);
    // Items by their index in the layout, in the order they are left out.
    constexpr std::size_t kDropOrder[] = {0, 3, 4, 2, 1};
    // One flag for each of the seven items of LayoutWithFont; an item added there needs a flag
    // here.
    std::vector<bool> kept(7, true);
    const auto fits = [&](const TextBandLayout& l) {
        std::vector<QRect> rects;
        for (std::size_t i = 0; i < l.items.size(); ++i) {
            const TextBandItem& item = l.items[i];
            // An empty text takes no room and cannot push another out, but it stays in the layout.
            if (!kept[i] || item.text.isEmpty())
                continue;
            const int h = item.side ? std::max(l.sideFontHeight, 1) : l.fontHeight;
            // The first line ends where the second begins, and since QRect leaves out the row at
            // top + height, texts on different lines do not collide. The side marks are about two
            // lines high and are checked against both.
            const QRect r(item.x, item.y, std::max(textWidth(item.text, h), 1), h);
            // The right edge is checked without the gap, so a text may end exactly at the band's
            // width.
            if (r.left() < 0 || r.left() + r.width() > width)
                return false;
            // Texts on one line keep a gap of half the font's height between them, so that they read apart.
            const QRect spaced = r.adjusted(0, 0, std::max(l.fontHeight / 2, 2), 0);
            for (const QRect& other : rects)
                if (spaced.intersects(other) || r.intersects(other))
                    return false;
            rects.push_back(spaced);
        }
        return true;
    };
    // Dropped items are removed and the rest move up, so the index of an item in the result no
    // longer tells which text it is.
    const auto keptOnly = [&](TextBandLayout l) {
        std::vector<TextBandItem> items;
        for (std::size_t i = 0; i < l.items.size(); ++i)
            if (kept[i])
                items.push_back(l.items[i]);
        l.items = std::move(items);
        return l;
    };
    // A text is given up only after every font size has failed, and the search then starts again
    // from the largest font. With a height of 60 it tries 26 down to 6 with all texts, then 26
    // down to 6 without the header, and so on until only the marks are left.
    for (std::size_t dropped = 0;; ++dropped) {
        for (int f = largest; f >= smallest; --f) {
            const TextBandLayout l = LayoutWithFont(width, f, zoom, fields);
            if (fits(l))
                return keptOnly(l);
        }
        if (dropped == std::size(kDropOrder))
            break;
        kept[kDropOrder[dropped]] = false;
    }
    // Not even the marks fit side by side: the marks alone at the smallest font, for the user to see the sides.
    return keptOnly(LayoutWithFont(width, smallest, zoom, fields));
}

QString FrameLabel(int frame, int frames)
{
    if (frames < 2)
        return QString();
    return vx::Format(u"%s [%ld/%ld]", vx::res::LoadString(IDS_FRAMES_LABEL), frame + 1, frames);
}

QRect FrameMarkerRect(const QRect& client, int frame, int frames)
{
    const int h = client.height();
    const int markerHeight = std::max(h / 16, 4);
    const int lowest = client.top() + h - 10 - markerHeight;
    const int highest = client.top() + 10;
    int top = lowest;
    // With a client of height 640 at top 0 the marker is 40 high and moves between 590 and 10: of
    // five frames the first is at 590, the third at 300 and the last at 10. The product is formed
    // in 64 bits because travel times frame number can exceed an int. In a client too short for
    // any travel the marker stays at its lowest place.
    if (frames > 1 && lowest > highest)
        top = lowest - static_cast<int>(std::int64_t(lowest - highest) * std::clamp(frame, 0, frames - 1) / (frames - 1));
    // QRect::right() is one less than left + width, so the edge is computed here; the marker then
    // ends 10 pixels short of it.
    const int right = client.left() + client.width();
    return QRect(right - 25, top, 15, markerHeight);
}

QPoint FrameMarkerHandle(const QRect& client, int frame, int frames)
{
    const QRect r = FrameMarkerRect(client, frame, frames);
    return QPoint(r.left() + r.width() / 2, r.top() + r.height() / 2);
}

bool IsOnFrameHandle(const QRect& client, int frame, int frames, QPoint point)
{
    if (frames < 2)
        return false;
    const QPoint handle = FrameMarkerHandle(client, frame, frames);
    constexpr int kReach = 7;
    // The limit is inclusive, so the handle reacts in a square of 15 by 15 pixels around its
    // centre.
    return std::abs(point.x() - handle.x()) <= kReach && std::abs(point.y() - handle.y()) <= kReach;
}

QString ExportViewName(int type)
{
    return type == kReconPanoramic ? QStringLiteral("TWOD^PAN^R^") : QStringLiteral("TWOD^RAW^R^");
}

int ExportSource(int type)
{
    return type == kReconPanoramic ? 3 : 2;
}

QString WithExtension(const QString& path, const QString& extension)
{
    const QString dotted = u'.' + extension;
    // The compared tail is as long as the dotted extension, so `extension` must come without its
    // own dot.
    if (path.right(dotted.size()).compare(dotted, Qt::CaseInsensitive) == 0)
        return path;
    return path + dotted;
}

std::vector<short> ComposeTiffSamples(const short* frame, int width, int height, const std::int16_t* band, bool invert)
{
    if (!frame || width <= 0 || height <= 0)
        return {};
    const std::size_t w = std::size_t(width);
    // The band always counts as 60 rows, whatever the zoom on screen, so the caller must supply
    // width x 60 samples.
    const std::size_t bandRows = band ? std::size_t(kBandHeightAtZoom1) : 0;
    std::vector<short> samples;
    try {
        samples.resize(w * (std::size_t(height) + bandRows));
    } catch (const std::bad_alloc&) {
        return {};
    } catch (const std::length_error&) {
        return {};
    }
    if (band)
        std::copy(band, band + w * bandRows, samples.begin());
    short* out = samples.data() + w * bandRows;
    const std::size_t count = w * std::size_t(height);
    // The negation is done in int, where -(-32768) is 32768 and can be capped to 32767. Only the
    // frame is inverted; the band above it is copied as it is.
    for (std::size_t i = 0; i < count; ++i)
        out[i] = invert ? static_cast<short>(std::min(-int(frame[i]), int(SHRT_MAX))) : frame[i];
    // One call over band and frame together, so both go through the same stretch.
    StretchContrast16(samples.data(), samples.size());
    return samples;
}

} // namespace vx::twod
