/*
 * Edits tables of 44-byte measurement records, hit-tests them against a point, computes pixel
 * statistics inside a box and builds the text lines for the results. Bytes become a Measurement
 * through Decode and go back through Encode or the single-field setters, which share the offsets
 * below. Adding, removing and hit-testing pass the caller's count through UsableCount first, so a
 * bad count cannot index outside the table. ComputeHuStatistics feeds image rows to AddSamples and
 * returns the struct that HuStatisticLines turns into text. Tables and counts belong to the
 * caller; no measurement is kept here between calls.
 */
#include "screens/pipeline/model/Measurements.h"

#include "platform/Format.h"
#include "resources/StringTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vx::measure {

namespace {

// Byte positions inside a record. Byte 0 is the flag and bytes 1 to 3 are padding; a point stores
// x first and y four bytes later, so the start's y is at 16 and the end's at 24.
constexpr int kActiveOffset = 0;
constexpr int kNumberOffset = 4;
constexpr int kColourOffset = 8;
constexpr int kStartOffset = 12;
constexpr int kEndOffset = 20;
constexpr int kLabelOffset = 28;
// The label's four 32-bit values end at 28 + 16 = 44. A record type of another length stops the
// build here instead of letting SetLabel write past its end.
static_assert(kLabelOffset + 16 == std::tuple_size_v<MeasurementRecord>);

// Texts of the statistics block and the labels.
constexpr UINT IDS_MEAN = 6007;
constexpr UINT IDS_MEAN_UNDEFINED = 6008;
constexpr UINT IDS_AREA = 6009;
constexpr UINT IDS_SD = 6157;
constexpr UINT IDS_SD_UNDEFINED = 6158;
constexpr UINT IDS_HU_MIN = 6159;
constexpr UINT IDS_HU_MIN_NA = 6160;
constexpr UINT IDS_HU_MAX = 6161;
constexpr UINT IDS_HU_MAX_NA = 6162;
// Both format texts receive the distance's name first, and the length format then the millimetres;
// an edited text must keep that order.
constexpr UINT IDS_LENGTH_FORMAT = 5663;
constexpr UINT IDS_NOT_AVAILABLE_FORMAT = 5668;

// memcpy reads the value without needing the bytes to be aligned. The offset is not checked:
// offset + 4 must stay within the record.
std::int32_t Int32At(const MeasurementRecord& r, int offset)
{
    std::int32_t v = 0;
    std::memcpy(&v, r.data() + offset, sizeof(v));
    return v;
}

void PutInt32(MeasurementRecord& r, int offset, std::int32_t v)
{
    std::memcpy(r.data() + offset, &v, sizeof(v));
}

// The highest usable place. An empty table gives 0 rather than -1, because std::clamp in
// UsableCount needs an upper bound that is not below its lower one.
int Limit(std::span<const MeasurementRecord> records)
{
    return std::max(0, int(records.size()) - 1);
}

} // namespace

// The table has static storage, so the reference stays valid and can serve as a default argument.
// Callers cap the index at 9, so place 9 and those after it share the last colour.
const ColourTable& StandardColours()
{
    static constexpr ColourTable kColours = {0x000000, 0x0000FF, 0xFFFF00, 0x00FF00, 0x00FFFF,
                                             0xFFBBFF, 0xB0CAFF, 0x8000FF, 0x4080FF, 0xAFFAAB};
    return kColours;
}

// A flag byte other than 0 reads as active; Encode writes it back as 1.
Measurement Decode(const MeasurementRecord& record)
{
    Measurement m;
    m.active = record[kActiveOffset] != 0;
    m.number = Int32At(record, kNumberOffset);
    m.colour = static_cast<COLORREF>(Int32At(record, kColourOffset));
    m.x1 = Int32At(record, kStartOffset);
    m.y1 = Int32At(record, kStartOffset + 4);
    m.x2 = Int32At(record, kEndOffset);
    m.y2 = Int32At(record, kEndOffset + 4);
    m.label = {Int32At(record, kLabelOffset), Int32At(record, kLabelOffset + 4), Int32At(record, kLabelOffset + 8),
               Int32At(record, kLabelOffset + 12)};
    return m;
}

void Encode(const Measurement& m, MeasurementRecord& record)
{
    SetActive(record, m.active);
    PutInt32(record, kNumberOffset, m.number);
    SetColour(record, m.colour);
    SetStart(record, m.x1, m.y1);
    SetEnd(record, m.x2, m.y2);
    SetLabel(record, m.label);
}

void SetActive(MeasurementRecord& record, bool active)
{
    record[kActiveOffset] = active ? 1 : 0;
}

void SetColour(MeasurementRecord& record, COLORREF colour)
{
    PutInt32(record, kColourOffset, static_cast<std::int32_t>(colour));
}

void SetStart(MeasurementRecord& record, int x, int y)
{
    PutInt32(record, kStartOffset, x);
    PutInt32(record, kStartOffset + 4, y);
}

void SetEnd(MeasurementRecord& record, int x, int y)
{
    PutInt32(record, kEndOffset, x);
    PutInt32(record, kEndOffset + 4, y);
}

void SetLabel(MeasurementRecord& record, const LabelRect& label)
{
    PutInt32(record, kLabelOffset, label.left);
    PutInt32(record, kLabelOffset + 4, label.top);
    PutInt32(record, kLabelOffset + 8, label.right);
    PutInt32(record, kLabelOffset + 12, label.bottom);
}

// With 11 records, a count of 15 becomes 10 and a count of -3 becomes 0.
int UsableCount(std::span<const MeasurementRecord> records, std::int32_t count)
{
    return std::clamp(int(count), 0, Limit(records));
}

// Returns -1 and leaves the count alone when the table has no place besides entry 0.
int AddMeasurement(std::span<MeasurementRecord> records, std::int32_t& count, int x, int y, const ColourTable& colours)
{
    const int limit = Limit(records);
    if (limit < 1)
        return -1;
    int n = UsableCount(records, count) + 1;
    if (n > limit) {
        // The oldest drops into the scratch entry; the others keep their order and numbers.
        for (int k = 0; k < limit; ++k) {
            // Going upwards reads each source before it is overwritten; going downwards would copy
            // the last record into every place.
            records[std::size_t(k)] = records[std::size_t(k + 1)];
            SetColour(records[std::size_t(k)], colours[std::size_t(std::min(k, 9))]);
        }
        n = limit;
    }
    // Stored from the clamped value, so a count that was out of range is corrected here: -3
    // becomes 1.
    count = n;
    MeasurementRecord& r = records[std::size_t(n)];
    Measurement m;
    m.active = true;
    m.number = n;
    m.colour = colours[std::size_t(std::min(n, 9))];
    // The measurement starts with zero length. Its label is the empty rectangle, which contains no
    // point, so HitTestLabel cannot find it until SetLabel has been called.
    m.x1 = m.x2 = x;
    m.y1 = m.y2 = y;
    Encode(m, r);
    return n;
}

// With 4 records in use, removing place 2 copies 3 to 2 and 4 to 3 and sets the count to 3. Place
// 4 keeps its old bytes, which the count now excludes.
bool RemoveMeasurement(std::span<MeasurementRecord> records, std::int32_t& count, int place, const ColourTable& colours)
{
    const int n = UsableCount(records, count);
    if (place < 1 || place > n)
        return false;
    for (int k = place; k < n; ++k) {
        records[std::size_t(k)] = records[std::size_t(k + 1)];
        SetColour(records[std::size_t(k)], colours[std::size_t(std::min(k, 9))]);
    }
    count = n - 1;
    return true;
}

void SetAllActive(std::span<MeasurementRecord> records, bool active)
{
    for (std::size_t k = 1; k < records.size(); ++k)
        SetActive(records[k], active);
}

// Mixed flags become uniform, since place 1 alone decides. A table without a place 1 returns true
// and changes nothing.
bool ToggleAllActive(std::span<MeasurementRecord> records)
{
    const bool active = !FirstActive(records);
    SetAllActive(records, active);
    return active;
}

bool FirstActive(std::span<const MeasurementRecord> records)
{
    return records.size() > 1 && records[1][kActiveOffset] != 0;
}

int HitTestLabel(std::span<const MeasurementRecord> records, std::int32_t count, int x, int y)
{
    const int n = UsableCount(records, count);
    for (int k = 1; k <= n; ++k) {
        if (Decode(records[std::size_t(k)]).label.Contains(x, y))
            return k;
    }
    return -1;
}

// Measures to the segment, not to the endless line through it. For a line from (0, 0) to (10, 0)
// and the point (13, 4), t is 1.3, clamped to 1, so the nearest point is (10, 0) and the distance
// 5.
int HitTestDistanceLine(std::span<const MeasurementRecord> records, std::int32_t count, double x, double y,
                        double tolerance)
{
    const int n = UsableCount(records, count);
    for (int k = 1; k <= n; ++k) {
        const Measurement m = Decode(records[std::size_t(k)]);
        const double dx = double(m.x2) - m.x1, dy = double(m.y2) - m.y1;
        const double len2 = dx * dx + dy * dy;
        // A line whose ends coincide would divide by zero; t = 0 makes it behave as its start
        // point.
        double t = len2 > 0.0 ? ((x - m.x1) * dx + (y - m.y1) * dy) / len2 : 0.0;
        t = std::clamp(t, 0.0, 1.0);
        const double ex = m.x1 + t * dx - x, ey = m.y1 + t * dy - y;
        if (std::sqrt(ex * ex + ey * ey) <= tolerance)
            return k;
    }
    return -1;
}

// The corners may be stored in either order, depending on how the box was drawn, so they are
// sorted before widening.
int HitTestBox(std::span<const MeasurementRecord> records, std::int32_t count, double x, double y, double tolerance)
{
    const int n = UsableCount(records, count);
    for (int k = 1; k <= n; ++k) {
        const Measurement m = Decode(records[std::size_t(k)]);
        const double left = std::min(m.x1, m.x2) - tolerance, right = std::max(m.x1, m.x2) + tolerance;
        const double top = std::min(m.y1, m.y2) - tolerance, bottom = std::max(m.y1, m.y2) + tolerance;
        if (x >= left && x <= right && y >= top && y <= bottom)
            return k;
    }
    return -1;
}

// Each axis is scaled before the root is taken: 6 columns of 0.5 mm and 2 rows of 2 mm give 3 and
// 4, hence 5 mm.
double FlatLength(const Measurement& m, Spacing spacing)
{
    const double dx = spacing.x * (double(m.x2) - m.x1);
    const double dy = spacing.y * (double(m.y2) - m.y1);
    return std::sqrt(dy * dy + dx * dx);
}

namespace {

// The sum, the sum of squares, the smallest and the largest of `count` samples, added to what `sums` holds. Sums are
// exact: a square is at most 2^30, pairs of them are added as unsigned 32-bit values and widened before they meet
// more.
struct SampleSums {
    std::int64_t sum = 0;
    std::uint64_t squares = 0;
    // Both start values lie outside the 16-bit range, so the first sample replaces them.
    int lo = 100000;
    int hi = -100000;
};

// Adds one row to the running totals; the caller passes the same SampleSums for the next row.
// Eight samples are handled at a time where SSE2 is available, the rest singly.
void AddSamples(const std::int16_t* row, int count, SampleSums& sums)
{
    int x = 0;
#if defined(__SSE2__)
    if (count >= 8) {
        const __m128i ones = _mm_set1_epi16(1);
        const __m128i zero = _mm_setzero_si128();
        __m128i lo = _mm_set1_epi16(32767), hi = _mm_set1_epi16(-32768);
        __m128i squares = zero;
        // Each block stops where fewer than 8 samples remain: for count 20 the end is 13, so x
        // takes 0 and 8 and the last 4 samples are left to the loop below. A block adds at most
        // 4096 x 65536 = 2^28 to a lane before it is emptied into the 64-bit sum.
        while (x + 8 <= count) {
            // At most 4096 samples per lane group of the 32-bit sums: far from their limit.
            const int end = std::min(count, x + 32768) - 7;
            __m128i sum = zero;
            for (; x < end; x += 8) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
                sum = _mm_add_epi32(sum, _mm_madd_epi16(v, ones));
                // Two samples of -32768 give 2^31, which is negative as a signed value.
                // Interleaving with zero widens it as unsigned; sign extension would spoil the
                // sum.
                const __m128i sq = _mm_madd_epi16(v, v);
                squares = _mm_add_epi64(squares,
                                        _mm_add_epi64(_mm_unpacklo_epi32(sq, zero), _mm_unpackhi_epi32(sq, zero)));
                lo = _mm_min_epi16(lo, v);
                hi = _mm_max_epi16(hi, v);
            }
            alignas(16) std::int32_t s[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(s), sum);
            sums.sum += std::int64_t(s[0]) + s[1] + s[2] + s[3];
        }
        alignas(16) std::uint64_t q[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(q), squares);
        sums.squares += q[0] + q[1];
        alignas(16) std::int16_t l[8], h[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(l), lo);
        _mm_store_si128(reinterpret_cast<__m128i*>(h), hi);
        for (int k = 0; k < 8; ++k) {
            sums.lo = std::min<int>(sums.lo, l[k]);
            sums.hi = std::max<int>(sums.hi, h[k]);
        }
    }
#endif
    // Continues at the x the vector loop reached, or takes the whole row when that loop did not
    // run.
    for (; x < count; ++x) {
        const int v = row[x];
        sums.sum += v;
        sums.squares += std::uint64_t(std::int64_t(v) * v);
        sums.lo = std::min(sums.lo, v);
        sums.hi = std::max(sums.hi, v);
    }
}

} // namespace

HuStatistics ComputeHuStatistics(const std::int16_t* image, int width, int height, int x1, int y1, int x2, int y2)
{
    HuStatistics s;
    if (!image || width <= 0 || height <= 0)
        return s;
    // Must be tested before the clamping, which would pull a box lying off the image onto its
    // edge: columns -5 to -2 would become column 0 and be counted.
    const bool outside = (x1 < 0 && x2 < 0) || (x1 >= width && x2 >= width) || (y1 < 0 && y2 < 0)
                         || (y1 >= height && y2 >= height);
    if (outside)
        return s;
    x1 = std::clamp(x1, 0, width - 1);
    x2 = std::clamp(x2, 0, width - 1);
    y1 = std::clamp(y1, 0, height - 1);
    y2 = std::clamp(y2, 0, height - 1);
    const int left = std::min(x1, x2), right = std::max(x1, x2), top = std::min(y1, y2), bottom = std::max(y1, y2);
    // One pass: the squares about the mean follow from the sums, exactly in integers, as
    // sum((v - m)^2) = sum(v^2) - 2 m sum(v) + n m^2.
    SampleSums sums;
    for (int y = top; y <= bottom; ++y)
        AddSamples(image + std::size_t(y) * std::size_t(width) + left, right - left + 1, sums);
    const std::int64_t n = std::int64_t(right - left + 1) * (bottom - top + 1);
    s.counted = true;
    s.count = n;
    // The mean lies between the smallest and largest sample, so it fits 16 bits.
    s.mean = static_cast<std::int16_t>(sums.sum / n);
    s.min = sums.lo;
    s.max = sums.hi;
    if (n > 1) {
        const std::int64_t m = s.mean;
        // Correct for the truncated mean too. Samples 1, 2 and 4 have sum 7, mean 2 and squares
        // 21: 21 - 28 + 12 = 5, the same as 1 + 0 + 4, and the SD is sqrt(5 / 2), about 1.58.
        const std::int64_t squares = std::int64_t(sums.squares) - 2 * m * sums.sum + n * m * m;
        s.sd = std::sqrt(double(squares) / double(n - 1));
    }
    return s;
}

// Gives four lines whether or not pixels were counted, so the block keeps its height; the area,
// when asked for, is the fifth and reads 0 for an uncounted box.
QStringList HuStatisticLines(const HuStatistics& stats, bool withArea, double areaMm2, UINT areaFormatId)
{
    using vx::res::LoadString;
    QStringList lines;
    if (stats.counted) {
        lines << vx::Format(u"%s%d ", LoadString(IDS_MEAN), int(stats.mean))
              << vx::Format(u"%s%3.1f ", LoadString(IDS_SD), stats.sd)
              << vx::Format(u"%s%d ", LoadString(IDS_HU_MIN), stats.min)
              << vx::Format(u"%s%d ", LoadString(IDS_HU_MAX), stats.max);
    } else {
        lines << LoadString(IDS_MEAN_UNDEFINED) << LoadString(IDS_SD_UNDEFINED) << LoadString(IDS_HU_MIN_NA)
              << LoadString(IDS_HU_MAX_NA);
    }
    if (withArea)
        lines << vx::Format(LoadString(areaFormatId), LoadString(IDS_AREA), stats.counted ? areaMm2 : 0.0);
    return lines;
}

// Place 3 in a numbered view gives the prefix " 3 - "; otherwise the place is not shown.
QString DistanceLabel(int place, bool numbered, UINT nameId, double lengthMm, bool available)
{
    using vx::res::LoadString;
    const QString prefix = numbered ? vx::Format(u" %d - ", place) : QString();
    if (!available)
        return prefix + vx::Format(LoadString(IDS_NOT_AVAILABLE_FORMAT), LoadString(nameId));
    return prefix + vx::Format(LoadString(IDS_LENGTH_FORMAT), LoadString(nameId), lengthMm);
}

} // namespace vx::measure
