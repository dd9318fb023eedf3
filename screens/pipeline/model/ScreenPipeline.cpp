/*
 * Carries a pane's 16-bit samples to a finished picture and handles the drags, filter tables and
 * status records that set its parameters. SetPaneImage stores the samples, ZoomAndFilter
 * optionally makes an enlarged or reduced filtered copy, ApplyWindowLevel turns the samples in use
 * into greys, and ComposePane draws the result centred on black. The stages share the state in
 * ScreenPane: m_bZoomValid selects the zoomed buffers and m_bWindowLevelDirty says that the greys
 * are out of date. ComposePane does not look at the dirty flag, so the window/level step has to
 * run before it. RenderZoomedForKey and SwapZoomed offer a second route, where a zoomed picture is
 * prepared outside the pane and then exchanged with the pane's own.
 */
#include "screens/pipeline/model/ScreenPipeline.h"

#include "core/BinaryFields.h"
#include "platform/Sync.h"
#include "volume/StatusFileHeader.h"
#include "volume/WindowLevel.h"
#include "volume/WorkerThread.h"
#include "volume/WorkerThreadFilterImage.h"

#include <QPainter>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

namespace vx::pipeline {

// The QImage refers to the bitmap's bytes without copying them, so the bitmap must stay alive and
// unchanged in size while the image is used. The line length is passed explicitly because Qt
// otherwise expects lines padded to four bytes: 5 pixels of 3 bytes take 15 bytes here, not 16.
QImage WrapBitmap(const DisplayBitmap& b)
{
    if (b.Empty())
        return QImage();
    const QImage::Format format = b.bytesPerPixel == 4 ? QImage::Format_RGB32 : QImage::Format_RGB888;
    return QImage(b.bits.data(), b.width, b.height, b.width * b.bytesPerPixel, format);
}

namespace {

// Allocates first and swaps afterwards, so when memory runs out the vector keeps its old contents.
// On success the elements are value-initialised and nothing of the old contents is carried over.
template <class T>
bool Resize(std::vector<T>& v, std::size_t count)
{
    try {
        std::vector<T> fresh(count);
        v.swap(fresh);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Built at compile time, as a reference for detecting a table that changes nothing.
constexpr std::array<BYTE, 256> kIdentityGreys = [] {
    std::array<BYTE, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[std::size_t(i)] = static_cast<BYTE>(i);
    return t;
}();

// Packs `count` grey pixels of 4 equal bytes into 3 bytes each: four pixels (sixteen bytes) become three words, the
// pixels left over are stored byte by byte, so nothing is written past the 3 x count bytes.
#if defined(__x86_64__)
// The same sixteen pixels at a time with byte shuffles: the greys of the 64 input bytes, then three stores of 16.
__attribute__((target("ssse3"))) std::size_t PackGreysShuffled(const BYTE* in, std::size_t count, BYTE* out)
{
    // Each mask gathers the first byte of four pixels into its own quarter of the register. An
    // index of -1 writes zero, so the four partial results can be merged with OR.
    const __m128i pick[4] = {
        _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
        _mm_setr_epi8(-1, -1, -1, -1, 0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1),
        _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12, -1, -1, -1, -1),
        _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12),
    };
    // Repeats each of the sixteen greys three times over 48 bytes. The triples do not line up with
    // the registers: grey 5 has one byte at the end of the first store and two at the start of the
    // second.
    const __m128i spread[3] = {
        _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5),
        _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10),
        _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15),
    };
    std::size_t i = 0;
    // A round reads 64 bytes and writes 48, and it runs only when sixteen pixels remain, so
    // neither buffer is overrun. For 37 pixels it stops at 32.
    for (; i + 16 <= count; i += 16) {
        __m128i greys = _mm_setzero_si128();
        for (int k = 0; k < 4; ++k)
            greys = _mm_or_si128(greys, _mm_shuffle_epi8(
                                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * i + 16 * k)),
                                            pick[k]));
        for (int k = 0; k < 3; ++k)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * i + 16 * k), _mm_shuffle_epi8(greys, spread[k]));
    }
    // The number of pixels done, from which the caller continues.
    return i;
}
#endif

// Runs through up to three stages that share the index i: sixteen pixels at a time, then four,
// then one. The input pixels must have equal colour bytes, because the stages do not all read the
// same bytes of a pixel.
void PackGreys(const BYTE* in, std::size_t count, BYTE* out)
{
    std::size_t i = 0;
#if defined(__x86_64__)
    // The processor is asked once. The shuffled version is compiled for SSSE3 and must not be
    // called where this is false, since its instructions would be illegal there.
    static const bool shuffles = __builtin_cpu_supports("ssse3");
    if (shuffles)
        i = PackGreysShuffled(in, count, out);
#endif
    for (; i + 4 <= count; i += 4) {
        std::uint64_t p01, p23;
        std::memcpy(&p01, in + 4 * i, 8);
        std::memcpy(&p23, in + 4 * i + 8, 8);
        // Pixels 0 and 1 keep their low three bytes; pixel 2 gives its three, then pixel 3's follow.
        const std::uint64_t low = (p01 & 0xFFFFFFu) | (p01 >> 8 & 0xFFFFFF000000u) | p23 << 48;
        // Starts with the third byte of pixel 2, whose first two ended the low word, followed by
        // the three bytes of pixel 3. The narrowing to 32 bits drops pixel 3's fourth byte.
        const std::uint32_t high = static_cast<std::uint32_t>(p23 >> 16 & 0xFFu) |
                                   static_cast<std::uint32_t>(p23 >> 32 << 8);
        std::memcpy(out + 3 * i, &low, 8);
        std::memcpy(out + 3 * i + 8, &high, 4);
    }
    for (; i < count; ++i)
        out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = in[4 * i];
}

} // namespace

// --- Window/level ----------------------------------------------------------------------------------------------

bool ApplyWindowLevel(const short* source, int width, int height, BYTE* display, int bytesPerPixel,
                      WindowLevelPair pair, const BYTE* lookupTable, bool invert)
{
    // Refused input leaves the display untouched. Otherwise the display must have room for width x
    // height x bytesPerPixel bytes with no padding between lines.
    if (!source || !display || width <= 0 || height <= 0 || (bytesPerPixel != 3 && bytesPerPixel != 4))
        return false;
    // Lookup and inversion are folded into one table, so the paths below need not treat them
    // apart. The inversion acts on the looked-up grey: an entry of 200 becomes 55.
    BYTE table[256];
    for (int i = 0; i < 256; ++i) {
        const BYTE g = lookupTable ? lookupTable[i] : static_cast<BYTE>(i);
        table[i] = invert ? static_cast<BYTE>(255 - g) : g;
    }
    if (pair.sWindow == 0) {
        // The rule would divide by zero: every sample takes entry 0.
        std::memset(display, table[0], std::size_t(width) * std::size_t(height) * std::size_t(bytesPerPixel));
        return true;
    }
    if (bytesPerPixel == 4)
        return ::ApplyWindowLevel(source, width, height, display, bytesPerPixel, pair.sWindow, pair.sLevel,
                                  (lookupTable || invert) ? table : nullptr);
    // Compares contents rather than pointers, so a caller's table that happens to be the identity
    // takes the fast path too.
    const bool identity = std::equal(std::begin(table), std::end(table), kIdentityGreys.begin());
    const std::size_t count = std::size_t(width) * std::size_t(height);
    if (pair.sWindow > 0 && identity) {
        // The usual case, a positive window through the identity table: the 4-byte conversion (computed on wide
        // vectors) in blocks that stay in the cache, each block packed to 3 bytes a pixel.
        constexpr std::size_t kBlock = 2048;
        alignas(64) BYTE block[kBlock * 4];
        for (std::size_t first = 0; first < count; first += kBlock) {
            // The last block may be short: 5000 pixels are converted as 2048, 2048 and 904.
            const std::size_t n = std::min(kBlock, count - first);
            ::ApplyWindowLevel(source + first, int(n), 1, block, 4, pair.sWindow, pair.sLevel, nullptr);
            PackGreys(block, n, display + 3 * first);
        }
        return true;
    }
    // Three bytes per pixel: the grey of every sample value from the table; four pixels (twelve bytes) are stored
    // as three little-endian words, the pixels left over byte by byte, so nothing is written past the display.
    static thread_local std::vector<BYTE> greys(65536);
    BuildWindowLevelTable(pair.sWindow, pair.sLevel, table, greys.data());
    // Points at the entry for sample 0, so a signed sample from -32768 to 32767 indexes the 65536
    // entries directly.
    const BYTE* grey = greys.data() + 32768;
    std::size_t i = 0;
    BYTE* out = display;
    for (; i + 4 <= count; i += 4, out += 12) {
        const std::uint32_t g0 = grey[source[i]], g1 = grey[source[i + 1]];
        const std::uint32_t g2 = grey[source[i + 2]], g3 = grey[source[i + 3]];
        // In memory order the words hold g0 g0 g0 g1, then g1 g1 g2 g2, then g2 g3 g3 g3. The
        // multiplications copy a grey into several bytes at once.
        const std::uint32_t words[3] = {g0 * 0x010101u | g1 << 24, g1 * 0x0101u | g2 * 0x01010000u,
                                        g2 | g3 * 0x01010100u};
        std::memcpy(out, words, 12);
    }
    for (; i < count; ++i, out += 3)
        out[0] = out[1] = out[2] = grey[source[i]];
    return true;
}

// Converts the zoomed samples when the pane has a valid zoomed copy, otherwise the unzoomed ones.
// The other bitmap is not touched and keeps the greys it had.
PaneStatus ApplyWindowLevel(ScreenPane& pane, WindowLevelPair pair, const BYTE* lookupTable, bool invert)
{
    const bool zoomed = pane.m_bZoomValid != 0;
    const std::vector<short>& source = zoomed ? pane.m_psRawDisplayMatrixZoom : pane.m_psRawDisplayMatrix;
    DisplayBitmap& target = zoomed ? pane.m_pDisplayMatrixZoom : pane.m_pDisplayMatrix;
    const int w = zoomed ? pane.m_nZoomWidth : pane.m_nWidth;
    const int h = zoomed ? pane.m_nZoomHeight : pane.m_nHeight;
    // Samples and bitmap must agree in size before raw pointers are handed on, as the conversion
    // has no bounds of its own. On this return the dirty flag stays as it was.
    if (source.empty() || target.Empty() || w <= 0 || h <= 0 || target.width != w || target.height != h ||
        source.size() < std::size_t(w) * std::size_t(h))
        return PaneStatus::NoImage;
    ApplyWindowLevel(source.data(), w, h, target.bits.data(), target.bytesPerPixel, pair, lookupTable, invert);
    pane.m_bWindowLevelDirty = 0;
    return PaneStatus::Ok;
}

// Takes a copy of the samples and drops the zoomed copy made from the previous image. The pane's
// zoom and pan are left alone, so a following frame appears in the same place. The greys are not
// computed here, the dirty flag asks for that.
PaneStatus SetPaneImage(ScreenPane& pane, const short* samples, int width, int height, int bytesPerPixel)
{
    if (!samples || width <= 0 || height <= 0)
        return PaneStatus::NoImage;
    const std::size_t count = std::size_t(width) * std::size_t(height);
    const bool sameSize = pane.m_nWidth == width && pane.m_nHeight == height && pane.m_psRawDisplayMatrix.size() == count
                          && pane.m_pDisplayMatrix.width == width && pane.m_pDisplayMatrix.height == height
                          && pane.m_pDisplayMatrix.bytesPerPixel == bytesPerPixel && !pane.m_pDisplayMatrix.Empty();
    if (sameSize) {
        // Another image of the same size (the next frame, the same file again): the pane's buffers take it, no new
        // memory is touched.
        std::memcpy(pane.m_psRawDisplayMatrix.data(), samples, count * sizeof(short));
    } else {
        // Copied in one pass: a zero-filled buffer written over would touch every page twice.
        std::vector<short> image;
        DisplayBitmap display;
        try {
            image.assign(samples, samples + count);
        } catch (const std::bad_alloc&) {
            return PaneStatus::OutOfMemory;
        }
        // Both buffers exist before either is moved into the pane, so running out of memory leaves
        // the previous image complete.
        if (!display.Allocate(width, height, bytesPerPixel))
            return PaneStatus::OutOfMemory;
        pane.m_psRawDisplayMatrix.swap(image);
        pane.m_pDisplayMatrix = std::move(display);
    }
    pane.m_nWidth = width;
    pane.m_nHeight = height;
    // Swapping with an empty vector releases the memory, whereas clear() would keep the capacity.
    std::vector<short>().swap(pane.m_psRawDisplayMatrixZoom);
    pane.m_pDisplayMatrixZoom.Free();
    pane.m_bZoomValid = 0;
    pane.m_bWindowLevelDirty = 1;
    return PaneStatus::Ok;
}

// --- Fit, sizes, trims -----------------------------------------------------------------------------------------

QSize ZoomedSize(int width, int height, double zoom)
{
    return DrawnSize(width, height, zoom, 4);
}

// The two rules differ for sizes that are not multiples of 4: 803 x 602 becomes 800 x 600 under
// ToMultipleOf4 and 802 x 601 under the other. Negative sizes count as zero, and the top left
// corner stays.
QRect TrimClient(const QRect& client, ClientTrim trim)
{
    int w = std::max(client.width(), 0);
    int h = std::max(client.height(), 0);
    if (trim == ClientTrim::ToMultipleOf4) {
        w -= w % 4;
        h -= h % 4;
    } else {
        w -= w % 4 != 0 ? 1 : 0;
        h -= h % 4 != 0 ? 1 : 0;
    }
    return QRect(client.topLeft(), QSize(w, h));
}

// --- Zoom and filter -------------------------------------------------------------------------------------------

namespace {

// The zoomed and filtered copy of `width` x `height` samples at `zoom` into fresh buffers (`display` made for it,
// not yet converted).
PaneStatus ZoomAndFilterInto(const short* samples, int width, int height, double zoom, const ZoomFilterInputs& in,
                             std::vector<short>& zoomed, DisplayBitmap& display)
{
    // Checked here because a pane's zoom can still be -1.0 when no fit was asked for, and that
    // cannot give a size.
    if (!std::isfinite(zoom) || zoom <= 0.0)
        return PaneStatus::NoImage;
    // Zoomed pictures stay within what a pane can show and an int can count.
    const double most = double(std::numeric_limits<int>::max() / 8);
    // Tested in floating point before the size is computed, so the later integer sizes cannot come
    // from a product that is out of range.
    if (width * zoom > most || height * zoom > most)
        return PaneStatus::OutOfMemory;
    const QSize size = ZoomedSize(width, height, zoom);
    if (size.isEmpty())
        return PaneStatus::NoImage;
    if (!Resize(zoomed, std::size_t(size.width()) * std::size_t(size.height())) ||
        !display.Allocate(size.width(), size.height(), in.bytesPerPixel))
        return PaneStatus::OutOfMemory;

    auto* worker = new CWorkerThreadFilterImage(WorkerThreadProc);
    worker->m_psSource = const_cast<short*>(samples);
    worker->m_nWidth = width;
    worker->m_nHeight = height;
    // The worker writes straight into this vector, which must not be resized or destroyed until
    // the worker has finished.
    worker->m_psOutput = zoomed.data();
    worker->m_nOutWidth = size.width();
    worker->m_nOutHeight = size.height();
    worker->m_nFilterMode = in.filterMode;
    worker->m_sVolumeMin = in.volumeMin;
    worker->m_sVolumeMax = in.volumeMax;
    if (in.onThisThread) {
        worker->m_bZoomHere = true;
        worker->Go();
    } else {
        // The thread is created suspended so that its priority is set before it begins to run.
        if (!worker->CreateThread(CREATE_SUSPENDED)) {
            DeleteWorkerThread(worker);
            return PaneStatus::OutOfMemory;
        }
        worker->SetThreadPriority(THREAD_PRIORITY_NORMAL);
        worker->ResumeThread();
        // The wait keeps the samples and the output buffers valid while the thread uses them. It
        // blocks the caller for the whole run, and the worker may be deleted only after it.
        WaitForSingleObject(worker->m_hThread, INFINITE);
    }
    DeleteWorkerThread(worker);
    return PaneStatus::Ok;
}

// The zoom a pane is zoomed at: its own, fitted first when asked and below 0.1.
double ZoomToUse(double zoom, const ScreenPane& pane, const ZoomFilterInputs& in)
{
    // Without fitFirst a zoom below the minimum is passed on as it is, and zero or a negative
    // value is then refused by ZoomAndFilterInto.
    if (in.fitFirst && zoom < kMinZoom)
        return FitZoom(zoom, in.client.width(), in.client.height(), pane.m_nWidth, pane.m_nHeight);
    return zoom;
}

} // namespace

// Builds the zoomed copy in local buffers and moves it into the pane once it is complete, so on
// failure the previous zoomed picture stays.
PaneStatus ZoomAndFilter(ScreenPane& pane, const ZoomFilterInputs& in)
{
    if (pane.m_psRawDisplayMatrix.empty() || pane.m_nWidth <= 0 || pane.m_nHeight <= 0)
        return PaneStatus::NoImage;
    const double zoom = ZoomToUse(pane.m_dZoom, pane, in);
    // Stored before the filter runs, so the fitted zoom remains on the pane even if the filter
    // then fails.
    if (in.storeFit)
        pane.m_dZoom = zoom;
    std::vector<short> zoomed;
    DisplayBitmap display;
    const PaneStatus status =
        ZoomAndFilterInto(pane.m_psRawDisplayMatrix.data(), pane.m_nWidth, pane.m_nHeight, zoom, in, zoomed, display);
    if (status != PaneStatus::Ok)
        return status;
    pane.m_psRawDisplayMatrixZoom.swap(zoomed);
    pane.m_pDisplayMatrixZoom = std::move(display);
    pane.m_nZoomWidth = pane.m_pDisplayMatrixZoom.width;
    pane.m_nZoomHeight = pane.m_pDisplayMatrixZoom.height;
    // The new bitmap has its size but no greys yet. ApplyWindowLevel has to run before the pane is
    // composed.
    pane.m_bWindowLevelDirty = 1;
    pane.m_bZoomValid = 1;
    return PaneStatus::Ok;
}

// Does the work of ZoomAndFilter and ApplyWindowLevel in one call, but into out, and leaves the
// pane unchanged. A failure returns out in its default state rather than half filled.
PaneStatus RenderZoomedForKey(const ScreenPane& pane, double zoom, const ZoomFilterInputs& in, WindowLevelPair pair,
                              const BYTE* lookupTable, bool invert, KeyZoomed& out)
{
    out = KeyZoomed{};
    if (pane.m_psRawDisplayMatrix.empty() || pane.m_nWidth <= 0 || pane.m_nHeight <= 0)
        return PaneStatus::NoImage;
    // Exactly -1.0 stands for the pane's own zoom. Other values are used as given, apart from the
    // fit in ZoomToUse.
    out.zoom = ZoomToUse(zoom == -1.0 ? pane.m_dZoom : zoom, pane, in);
    // The caller waits for the picture in any case: the filter and the zoom run here, without threads to start.
    ZoomFilterInputs here = in;
    here.onThisThread = true;
    const PaneStatus status = ZoomAndFilterInto(pane.m_psRawDisplayMatrix.data(), pane.m_nWidth, pane.m_nHeight,
                                                out.zoom, here, out.samples, out.display);
    if (status != PaneStatus::Ok) {
        out = KeyZoomed{};
        return status;
    }
    ApplyWindowLevel(out.samples.data(), out.display.width, out.display.height, out.display.bits.data(),
                     out.display.bytesPerPixel, pair, lookupTable, invert);
    out.width = out.display.width;
    out.height = out.display.height;
    return PaneStatus::Ok;
}

// Exchanges the pane's zoomed state with a prepared one without copying samples. A second call
// with the same object puts the pane back as it was, so the fields listed here must stay complete.
// The unzoomed image and the client rectangle take no part.
void SwapZoomed(ScreenPane& pane, KeyZoomed& zoomed)
{
    std::swap(pane.m_dZoom, zoomed.zoom);
    pane.m_psRawDisplayMatrixZoom.swap(zoomed.samples);
    std::swap(pane.m_pDisplayMatrixZoom, zoomed.display);
    std::swap(pane.m_nZoomWidth, zoomed.width);
    std::swap(pane.m_nZoomHeight, zoomed.height);
    std::swap(pane.m_bZoomValid, zoomed.valid);
    std::swap(pane.m_bWindowLevelDirty, zoomed.windowLevelDirty);
    std::swap(pane.m_ptPan, zoomed.pan);
}

// --- Composition -----------------------------------------------------------------------------------------------

PaneStatus ComposePane(ScreenPane& pane, const ComposeInputs& in, ComposeResult& out)
{
    // Works in coordinates relative to the pane, so the picture starts at (0, 0) wherever the
    // client lies.
    const QRect client = TrimClient(QRect(QPoint(0, 0), in.client), in.trim);
    out.zoomedPath = false;
    out.imageRect = QRect();
    if (client.isEmpty())
        return PaneStatus::NoImage;
    // The picture of the last call is reused while its size and format fit, which saves an
    // allocation for each redraw.
    if (out.picture.size() != client.size() || out.picture.format() != QImage::Format_RGB32)
        out.picture = QImage(client.size(), QImage::Format_RGB32);
    if (out.picture.isNull())
        return PaneStatus::OutOfMemory;
    // The image may cover just part of the client, and a reused picture still shows the previous
    // contents.
    out.picture.fill(Qt::black);
    pane.m_rcClient = client;
    const int cw = client.width(), ch = client.height();
    if (pane.m_bZoomValid && !pane.m_pDisplayMatrixZoom.Empty()) {
        const QImage zoomed = WrapBitmap(pane.m_pDisplayMatrixZoom);
        // Centres the picture and then adds the pan. A client 800 wide with a picture 1000 wide
        // and a pan of 30 starts at -100 + 30 = -70, and the painter clips what lies outside.
        const QPoint at((cw - zoomed.width()) / 2 + pane.m_ptPan.x(), (ch - zoomed.height()) / 2 + pane.m_ptPan.y());
        QPainter p(&out.picture);
        p.drawImage(at, zoomed);
        out.zoomedPath = true;
        out.imageRect = QRect(at, zoomed.size());
        return PaneStatus::Ok;
    }
    // A pane without an image is not an error: the result is a black picture with an empty
    // imageRect.
    if (pane.m_pDisplayMatrix.Empty() || pane.m_nWidth <= 0 || pane.m_nHeight <= 0)
        return PaneStatus::Ok;
    // The fitted zoom is written back to the pane, so composing can change m_dZoom on this path.
    if (pane.m_dZoom < kMinZoom)
        pane.m_dZoom = FitZoom(pane.m_dZoom, cw, ch, pane.m_nWidth, pane.m_nHeight);
    const QSize drawn = ZoomedSize(pane.m_nWidth, pane.m_nHeight, pane.m_dZoom);
    // Holds just the drawn size, at the origin. The position including centring and pan is in
    // out.imageRect.
    pane.m_rcImage = QRect(QPoint(0, 0), drawn);
    if (drawn.isEmpty())
        return PaneStatus::Ok;
    const QPoint at((cw - drawn.width()) / 2 + pane.m_ptPan.x(), (ch - drawn.height()) / 2 + pane.m_ptPan.y());
    QPainter p(&out.picture);
    // With smoothing off the scaling takes the nearest pixel, so enlarged pixels keep hard edges.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(QRect(at, drawn), WrapBitmap(pane.m_pDisplayMatrix));
    out.imageRect = QRect(at, drawn);
    return PaneStatus::Ok;
}

// Delivers the zoomed bitmap alone and does not fall back to the unzoomed one, so ZoomAndFilter or
// SwapZoomed must have set a valid copy before. When memory runs out, out is emptied.
PaneStatus KeyImage(const ScreenPane& pane, DisplayBitmap& out)
{
    if (!pane.m_bZoomValid || pane.m_pDisplayMatrixZoom.Empty())
        return PaneStatus::NoImage;
    try {
        out = pane.m_pDisplayMatrixZoom;
    } catch (const std::bad_alloc&) {
        out.Free();
        return PaneStatus::OutOfMemory;
    }
    return PaneStatus::Ok;
}

// --- Rulers ----------------------------------------------------------------------------------------------------

std::vector<int> RulerTicks(double step, double extent)
{
    std::vector<int> ticks;
    // The negated comparisons also reject NaN. A step below one pixel is refused because it would
    // put several ticks on the same pixel.
    if (!(step >= 1.0) || !std::isfinite(step) || !(extent > 0.0))
        return ticks;
    // With a step of a pixel or more there are at most extent + 1 ticks; the extent is a pane's, far below an int.
    const double last = std::min(extent, double(std::numeric_limits<int>::max()));
    // Multiplies a counter instead of adding the step up, so rounding errors do not build up along
    // the ruler. Step 2.5 over extent 10 gives 0, 2, 5 and 7; a tick at the extent itself is left
    // out.
    for (long long k = 0; double(k) * step < last; ++k)
        ticks.push_back(static_cast<int>(double(k) * step));
    return ticks;
}

// --- Tables ----------------------------------------------------------------------------------------------------

FilterKey FilterKeyOf(ScreenKind screen, int index)
{
    // The key numbers on the TMJ screen do not follow the pane index: panes 1 and 2 share TMJ3,
    // pane 3 has TMJ2, and panes 4 to 21 share TMJ4. Panes with the same key share one setting. An
    // index outside the ranges gives an empty key.
    switch (screen) {
    case ScreenKind::Ceph:
        if (index >= 0 && index <= 4)
            return {QStringLiteral("Ceph%1").arg(index + 1), index == 0 ? 16 : 1};
        return {};
    case ScreenKind::MPR:
        if (index >= 0 && index <= 3)
            return {QStringLiteral("MPR%1").arg(index + 1), 1};
        return {};
    case ScreenKind::TMJ:
        if (index == 0)
            return {QStringLiteral("TMJ1"), 1};
        if (index == 1 || index == 2)
            return {QStringLiteral("TMJ3"), 1};
        if (index == 3)
            return {QStringLiteral("TMJ2"), 1};
        if (index >= 4 && index <= 21)
            return {QStringLiteral("TMJ4"), 1};
        return {};
    case ScreenKind::TwoD: return {};
    }
    return {};
}

namespace {
// Modes are matched by equality, so although the values are powers of two, a sum such as 3 finds
// no entry.
constexpr FilterItem kFilterItems[] = {
    {u"Normal", 1, 35033, 35101, 35162},
    {u"Sharpen Mild", 2, 35035, 35103, 35164},
    {u"Hard", 4, 35032, 35100, 35161},
    {u"Sharp", 8, 35034, 35102, 35163},
    {u"Very Sharp", 16, 35036, 35104, 35165},
};

// A result of 0 means that the screen has no command for the filter, as on TwoD.
UINT CommandOn(const FilterItem& item, ScreenKind screen)
{
    switch (screen) {
    case ScreenKind::Ceph: return item.cephCommand;
    case ScreenKind::MPR: return item.mprCommand;
    case ScreenKind::TMJ: return item.tmjCommand;
    case ScreenKind::TwoD: return 0;
    }
    return 0;
}

// Indexed by pane, so the order matters. The sixth entry is a valid pane without a view name.
constexpr PaneView kCephViews[] = {
    {u"CEPH^FULLRL", u"^R^", 34, 5589}, {u"CEPH^RIGHTRL", u"^X^", 35, 5589}, {u"CEPH^LEFTLL", u"^X^", 36, 5589},
    {u"CEPH^AP", u"^X^", 37, 5589},     {u"CEPH^MID", u"^X^", 38, 5589},     {u"", u"", -1, 5588},
};
} // namespace

std::span<const FilterItem> FilterItems() { return kFilterItems; }

UINT FilterCommandOf(ScreenKind screen, int mode)
{
    for (const FilterItem& item : kFilterItems)
        if (item.mode == mode)
            return CommandOn(item, screen);
    return 0;
}

int FilterModeOfCommand(ScreenKind screen, UINT command)
{
    // The test against 0 is needed because CommandOn gives 0 for TwoD, where command 0 would
    // otherwise match the first entry and return mode 1.
    for (const FilterItem& item : kFilterItems)
        if (command != 0 && CommandOn(item, screen) == command)
            return item.mode;
    return 0;
}

// Index 5 and an index out of range both have an empty name and -1, but differ in the last value:
// 5588 against 0.
PaneView CephPaneView(int index)
{
    if (index < 0 || index >= int(std::size(kCephViews)))
        return {u"", u"", -1, 0};
    return kCephViews[index];
}

// Joins name and suffix, for example CEPH^MID^X^. A view without a name stays empty, whatever its
// suffix.
QString ContextViewName(const PaneView& view)
{
    const QString name = QString::fromUtf16(view.name);
    return name.isEmpty() ? name : name + QString::fromUtf16(view.suffix);
}

// --- Cursor zones and drags ------------------------------------------------------------------------------------

Zone HitTestZone(const ZoneInputs& in)
{
    const QRect& r = in.pane;
    const QPoint& p = in.point;
    if (!r.isValid() || !r.contains(p) || in.seedWait)
        return {};
    // Tested before the thirds, because the corner lies inside the pan zone and would otherwise be
    // taken by it.
    if (in.leaveCorner && p.x() < r.left() + kLeaveCornerSize && p.y() < r.top() + kLeaveCornerSize)
        return {kCursorLeave, kCursorArrow, kDragNone, true};
    // The middle zone receives the remainder of the division: a pane 100 wide has 33 columns for
    // pan, 34 for window/level and 33 for zoom.
    const int third = r.width() / 3;
    const int right = r.left() + r.width();   // one past the last column
    if (p.x() < r.left() + third)
        return {kCursorPan, kCursorPanDrag, kDragPan, false};
    if (p.x() < right - third)
        return {kCursorWindowLevel, kCursorWindowLevelDrag, kDragWindowLevel, false};
    // Reached just for points in the right third, so a handle further left has no effect on the
    // zone.
    if (in.frameHandle && std::abs(p.x() - in.handle.x()) <= kFrameHandleReach &&
        std::abs(p.y() - in.handle.y()) <= kFrameHandleReach)
        return {kCursorArrow, kCursorArrow, kDragFrame, false};
    return {kCursorZoom, kCursorZoomDrag, kDragZoom, false};
}

// Computes the pair from the values at the press, so moving the pointer back restores them within
// the limits. Moving left raises the window and moving up raises the level.
WindowLevelPair WindowLevelDrag(WindowLevelPair start, QPoint origin, QPoint point, double factor,
                                const WindowLevelLimits& limits)
{
    if (!(factor > 0.0))
        factor = 0.1;
    // The factor is pixels per unit: with 0.5, a move of 20 pixels to the left turns window 400
    // into 440. The sums use 64 bits so that they can pass the 16-bit range before being limited.
    long long w = start.sWindow + static_cast<long long>((origin.x() - point.x()) / factor);
    long long l = start.sLevel + static_cast<long long>((origin.y() - point.y()) / factor);
    if (limits.rule == WindowLevelRule::Ceph) {
        const long long span = static_cast<long long>(limits.volumeMax) - limits.volumeMin;
        if (w >= span)
            w = span;
        // Follows the upper limit on purpose of order: when the volume spans less than 2, the
        // window still ends at 2.
        if (w < 2)
            w = 2;
        if (l >= limits.volumeMax)
            l = limits.volumeMax;
        if (l < limits.volumeMin)
            l = limits.volumeMin;
    } else {
        if (w >= 32766)
            w = 32766;
        if (w < 2)
            w = 2;
        if (l > 32765)
            l = 32766;
        // The lower bound comes from the image here, not from the volume as under the Ceph rule.
        if (l < limits.imageMin)
            l = limits.imageMin;
    }
    // The pair holds 16-bit values: a range wider than 32767 (metal beside air) must not wrap to a negative window.
    w = std::clamp<long long>(w, 2, 32767);
    l = std::clamp<long long>(l, std::numeric_limits<short>::min(), std::numeric_limits<short>::max());
    return {static_cast<std::int16_t>(w), static_cast<std::int16_t>(l)};
}

QPoint PanDrag(QPoint startPan, QPoint origin, QPoint point)
{
    return startPan + (point - origin);
}

// One pixel is one frame, and moving up goes forward. Starting at frame 95 of 100, ten pixels up
// give 105, which is held at 99.
int FrameDrag(int startFrame, int originY, int y, int frames)
{
    if (frames <= 0)
        return 0;
    return std::clamp(startFrame + originY - y, 0, frames - 1);
}

// QRect's right() and bottom() are the last pixels inside, so the result is a point of the pane.
// An invalid rectangle has its edges reversed, which std::clamp does not allow, so the point is
// returned unchanged.
QPoint ClampToPane(QPoint point, const QRect& pane)
{
    if (!pane.isValid())
        return point;
    return QPoint(std::clamp(point.x(), pane.left(), pane.right()), std::clamp(point.y(), pane.top(), pane.bottom()));
}

// --- Status files ----------------------------------------------------------------------------------------------

QByteArray StatusFileTitle(QByteArrayView title)
{
    return StatusFileHeader::Make(title);
}

bool StatusTitleMatches(QByteArrayView file, QByteArrayView title)
{
    // first() may not ask for more bytes than there are, so a file shorter than the header is
    // passed whole.
    return StatusFileHeader::Matches(file.first(std::min<qsizetype>(file.size(), StatusFileHeader::kSize)), title,
                                     int(title.size()));
}

// Writes 4 + 4 + 8 + 4 + 2 + 2 = 24 bytes of values. ReadPaneFields reads them in the same order,
// so a change to the fields must be made in both and in kPaneRecordSize.
void AppendPaneRecord(QByteArray& file, const PaneRecord& record)
{
    vx::BinaryWriter w;
    w.WriteInt32(record.pan.x());
    w.WriteInt32(record.pan.y());
    w.WriteDouble(record.zoom);
    w.WriteInt32(record.filterMode);
    w.WriteInt16(record.pair.sWindow);
    w.WriteInt16(record.pair.sLevel);
    file += w.Data();
}

namespace {

// The fields of one pane record, each flagged when it was read whole.
PaneRecordRead ReadPaneFields(vx::BinaryReader& r)
{
    PaneRecordRead read;
    std::int32_t i32 = 0;
    std::int16_t i16 = 0;
    double d = 0.0;
    // The assignment inside the condition is intended: it records whether the field was read and
    // guards the store. A later field is tried even when an earlier one failed.
    if ((read.hasPanX = r.ReadInt32(i32)))
        read.values.pan.setX(i32);
    if ((read.hasPanY = r.ReadInt32(i32)))
        read.values.pan.setY(i32);
    if ((read.hasZoom = r.ReadDouble(d)))
        read.values.zoom = d;
    if ((read.hasFilter = r.ReadInt32(i32)))
        read.values.filterMode = i32;
    if ((read.hasWindow = r.ReadInt16(i16)))
        read.values.pair.sWindow = i16;
    if ((read.hasLevel = r.ReadInt16(i16)))
        read.values.pair.sLevel = i16;
    return read;
}

} // namespace

// Checks the title once and places the reader at the first byte after the header. With a wrong
// title it stands at the end of the data, so ReadPane finds no fields to read.
StatusFileReader::StatusFileReader(QByteArrayView file, QByteArrayView title)
    : vx::BinaryReader(file), m_bTitle(StatusTitleMatches(file, title))
{
    // A file that is not the screen's is read no further.
    Seek(m_bTitle ? std::min<qsizetype>(StatusFileHeader::kSize, file.size()) : file.size());
}

// Collects the results of several checks: one failure clears m_bChecks, and a later success does
// not set it again. The condition is handed back so that the call can stand inside an if.
bool StatusFileReader::Check(bool condition)
{
    if (!condition)
        m_bChecks = false;
    return condition;
}

// Reads from the current position, so successive calls deliver successive panes.
PaneRecordRead StatusFileReader::ReadPane()
{
    return ReadPaneFields(*this);
}

// Reads one record at an offset and returns the offset of the next, which lets a caller walk
// through the panes. For an offset outside the file the flags are cleared and the offset comes
// back unchanged.
qsizetype ReadPaneRecord(QByteArrayView file, qsizetype offset, PaneRecordRead& read)
{
    read = PaneRecordRead{};
    if (offset < 0 || offset > file.size())
        return offset;
    vx::BinaryReader r(file.sliced(offset));
    read = ReadPaneFields(r);
    // Advances by the full record even if the file ended inside it. The next call then starts past
    // the end and reports no fields.
    return offset + kPaneRecordSize;
}

// Merges what was read into the current settings, so a field absent from a short file keeps its
// present value.
void ApplyPaneRecord(const PaneRecordRead& read, PaneRecord& current)
{
    if (read.hasPanX)
        current.pan.setX(std::clamp(read.values.pan.x(), -kStatusPanLimit, kStatusPanLimit));
    if (read.hasPanY)
        current.pan.setY(std::clamp(read.values.pan.y(), -kStatusPanLimit, kStatusPanLimit));
    if (read.hasZoom) {
        const double z = read.values.zoom;
        // NaN, infinity or a zoom above the limit becomes -1.0, which lies below the minimum, so
        // ComposePane fits the picture instead.
        current.zoom = std::isfinite(z) && z <= kStatusZoomLimit ? z : -1.0;
    }
    if (read.hasFilter)
        current.filterMode = read.values.filterMode;
    // A window below 2 is ignored, the same lower bound that WindowLevelDrag keeps. A level below
    // -1000 is likewise skipped, and the current value stays.
    if (read.hasWindow && read.values.pair.sWindow >= 2)
        current.pair.sWindow = read.values.pair.sWindow;
    if (read.hasLevel && read.values.pair.sLevel >= -1000)
        current.pair.sLevel = read.values.pair.sLevel;
}

} // namespace vx::pipeline
