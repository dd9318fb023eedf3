/*
 * Brings rendered screens and image files into one picture form of four bytes per pixel, gives
 * screen views their letters, labels and keys, and does the geometry and drawing of a picture in
 * its report frame. A file goes from its extension to a size-limited read and then to the decoder
 * of its type, which fills the caller's picture only on success. Drawing and rulers share one
 * source rectangle, so the millimetre ticks follow the same crop as the pixels. The drag, key and
 * grid functions keep no state: they return a new rectangle, or nothing when the step is refused.
 * Freehand strokes are the exception, collected between a begin and an end call that share one
 * current stroke and its pen.
 */
#include "report/model/ReportImage.h"

#include "platform/Format.h"
#include "platform/RegularFile.h"
#include "platform/imaging/JpegReader.h"
#include "resources/StringTable.h"

#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QStaticText>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

namespace vx::report {

// ---- pictures ------------------------------------------------------------------------------------------------------

ReportPicture BlackReportPicture()
{
    // PictureFromRender returns this black square of 100 * 100 * 4 = 40000 bytes for input it
    // rejects, so its callers get a picture with pixels in either case.
    ReportPicture p;
    p.width = 100;
    p.height = 100;
    p.bytesPerPixel = 4;
    p.zoom = 1.0;
    p.pixels.assign(100u * 100u * 4u, 0);
    return p;
}

// The source is read as one run of width * height * bytesPerPixel bytes, so its rows must follow
// each other without padding. Rejected input gives the black picture at zoom 1.0 instead of the
// zoom passed in, and no error is reported.
ReportPicture PictureFromRender(const std::uint8_t* pixels, int width, int height, int bytesPerPixel, double zoom)
{
    // The size is computed in 64 bits because width * height can overflow an int, and with 4 bytes
    // per pixel even for a 3-byte source, since that is what the result takes. The tests for
    // positive sides come first, as a negative one would turn into a huge unsigned number.
    if (!pixels || width <= 0 || height <= 0 || (bytesPerPixel != 3 && bytesPerPixel != 4) ||
        std::uint64_t(width) * std::uint64_t(height) * 4u > kMaxImageFileBytes)
        return BlackReportPicture();
    ReportPicture p;
    p.width = width;
    p.height = height;
    p.bytesPerPixel = 4;
    p.zoom = zoom;
    const std::size_t count = std::size_t(width) * std::size_t(height);
    // The unused byte is opaque: painted onto a surface with alpha, a 0 there made the picture vanish.
    if (bytesPerPixel == 4) {
        p.pixels.assign(pixels, pixels + count * 4u);
        std::uint8_t* out = p.pixels.data();
        for (std::size_t k = 0; k < count; ++k)
            out[4 * k + 3] = 0xFF;
    } else {
        p.pixels.resize(count * 4u);
        std::uint8_t* out = p.pixels.data();
        // The channel order stays as it is and only the spacing changes: pixel 2 goes from bytes 6
        // to 8 of the source to bytes 8 to 10 of the result, and byte 11 becomes 0xFF.
        for (std::size_t k = 0; k < count; ++k) {
            out[4 * k] = pixels[3 * k];
            out[4 * k + 1] = pixels[3 * k + 1];
            out[4 * k + 2] = pixels[3 * k + 2];
            out[4 * k + 3] = 0xFF;
        }
    }
    return p;
}

// ---- image kinds ---------------------------------------------------------------------------------------------------

namespace {

// One view of a screen. A row's position in its table is the image kind number, and label is the
// string id that ImageKindLabels shows for it.
struct KindRow {
    char16_t screenLetter;
    char16_t viewLetter;
    TrueWidthFrom trueWidth;
    unsigned label;
};

// The order of the rows in these tables carries meaning: a template record holds the row number as
// its image kind, so moving a row would make existing records name another view. New rows can only
// go at the end.
constexpr KindRow kPreviewKinds[] = {{u'P', u'P', TrueWidthFrom::Panoramic, 6049},
                                     {u'P', u'R', TrueWidthFrom::RL, 6050},
                                     {u'P', u'F', TrueWidthFrom::AP, 6051},
                                     {u'P', u'C', TrueWidthFrom::CC, 6052}};
constexpr KindRow kMprKinds[] = {{u'M', u'x', TrueWidthFrom::CC, 6054},
                                 {u'M', u'z', TrueWidthFrom::RL, 6058},
                                 {u'M', u'y', TrueWidthFrom::AP, 6059},
                                 {u'P', u'P', TrueWidthFrom::Panoramic, 6049}};
constexpr KindRow kCephKinds[] = {{u'C', u'S', TrueWidthFrom::RL, 6060}, {u'C', u'T', TrueWidthFrom::RL, 6061},
                                  {u'C', u'U', TrueWidthFrom::RL, 6062}, {u'C', u'V', TrueWidthFrom::AP, 6063},
                                  {u'C', u'W', TrueWidthFrom::RL, 6064}, {u'P', u'P', TrueWidthFrom::Panoramic, 6049}};

// Kinds 0 to 3 are single views, 4 to 21 are the 2 * 9 cross-sections and 22 is the panoramic
// view, which makes 23. ImageKindLabels has to list the same number in the same order before its
// last entry.
constexpr int kTmjKinds = 23;

// The label is not carried over, and the index and the cross-section fields keep their defaults;
// DescribeImageKind fills those in afterwards where a view needs them.
ImageKindInfo FromRow(const KindRow& row)
{
    ImageKindInfo info;
    info.valid = true;
    info.screenLetter = row.screenLetter;
    info.viewLetter = row.viewLetter;
    info.trueWidth = row.trueWidth;
    return info;
}

// The range check takes its limit from the array itself, so a row added to a table is accepted
// without another change. A kind outside the table gives a default ImageKindInfo, which callers
// tell apart by its valid field.
template <std::size_t N>
ImageKindInfo FromTable(const KindRow (&rows)[N], int kind)
{
    if (kind < 0 || kind >= int(N))
        return {};
    return FromRow(rows[kind]);
}

// Layouts 10 and 21 are their own number of cross-sections; any other value, even an unknown one,
// counts as 3.
int ImplantLayoutCount(int layout) { return layout == 10 || layout == 21 ? layout : 3; }

} // namespace

// Translates a screen code and a kind number into the letters, index and width source of a view.
// The sections argument matters only for the implant screen, where it tells which cross-sections
// are currently shown.
ImageKindInfo DescribeImageKind(int screenCode, int kind, int sections)
{
    switch (screenCode) {
    case kReportPreview: return FromTable(kPreviewKinds, kind);
    case kReportMpr: return FromTable(kMprKinds, kind);
    case kReportCeph: return FromTable(kCephKinds, kind);
    case kReportImplant: {
        if (kind == 0)
            return FromRow({u'I', u'A', TrueWidthFrom::CC, 0});
        if (kind == 1)
            return FromRow({u'I', u'P', TrueWidthFrom::Panoramic, 0});
        // Cross-sections: up to the largest layout; those beyond the sections shown are not available.
        if (kind < 2 || kind > std::max(kMaxImplantSections, sections) + 1)
            return {};
        // Cross-section kinds start at 2, so index is kind - 1. With 3 sections shown, kinds 2 to
        // 4 are sections 1 to 3, and kind 5 is still a valid view but marked beyondSections,
        // because 5 >= 3 + 2.
        ImageKindInfo info = FromRow({u'I', u'c', TrueWidthFrom::VoxelSize, 0});
        info.index = kind - 1;
        info.crossSection = true;
        info.beyondSections = kind >= sections + 2;
        return info;
    }
    case kReportTmj: {
        if (kind < 0 || kind >= kTmjKinds)
            return {};
        ImageKindInfo info;
        if (kind == 0) {
            info = FromRow({u'T', u'b', TrueWidthFrom::CC, 0});
            // ReportImageKey reads this flag and leaves the frame's scale out of the key unless
            // the image is in true size.
            info.ownZoomUnlessTrueSize = true;
        } else if (kind == 1) {
            info = FromRow({u'T', u'a', TrueWidthFrom::RL, 0});
        } else if (kind == 2 || kind == 3) {
            info = FromRow({u'T', kind == 2 ? u'X' : u'Y', TrueWidthFrom::VoxelSize, 0});
        } else if (kind <= 21) {
            // The index runs through both sides while the section number starts again on the
            // second: kind 4 gives index 1 and section 1, kind 12 gives 9 and 9, kind 13 gives 10
            // and 1, and kind 21 gives 18 and 9.
            info = FromRow({u'T', u'O', TrueWidthFrom::VoxelSize, 0});
            info.index = kind - 3;
            info.crossSection = true;
            info.sectionNumber = kind <= 12 ? kind - 3 : kind - 12;
        } else {
            info = FromRow({u'P', u'P', TrueWidthFrom::Panoramic, 0});
        }
        return info;
    }
    default: return {};
    }
}

// The position of a label is the kind number that DescribeImageKind understands, so each branch
// must add its labels in the order of the kinds. The implant list depends on the layout, since
// only the cross-sections of that layout are offered.
QStringList ImageKindLabels(int screenCode, int layout)
{
    QStringList labels;
    auto add = [&](unsigned id) { labels << vx::res::LoadString(id); };
    switch (screenCode) {
    case kReportPreview:
        for (const KindRow& r : kPreviewKinds)
            add(r.label);
        break;
    case kReportImplant:
        add(6054);
        add(6049);
        for (int k = 1; k <= ImplantLayoutCount(layout); ++k)
            labels << vx::res::LoadString(6055) + QString::number(k);
        break;
    case kReportTmj:
        add(6054);
        add(6050);
        add(6056);
        add(6057);
        // The nine sections of the first side come before the nine of the second, which matches
        // kinds 4 to 12 and 13 to 21.
        for (unsigned side : {6056u, 6057u})
            for (int k = 1; k <= 9; ++k)
                labels << vx::res::LoadString(side) + u' ' + QString::number(k);
        add(6049);
        break;
    case kReportMpr:
        for (const KindRow& r : kMprKinds)
            add(r.label);
        break;
    case kReportCeph:
        for (const KindRow& r : kCephKinds)
            add(r.label);
        break;
    default: break;
    }
    // This entry closes the list for each screen, and FileKindIndex counts on it being last. An
    // unknown screen code gives a list with this one label.
    add(6053);
    return labels;
}

// Builds the whole label list to find its last position, so it cannot drift from what the list
// shows. On the implant screen with layout 10 that is 2 + 10 + 1 = 13 labels and index 12.
int FileKindIndex(int screenCode, int layout) { return int(ImageKindLabels(screenCode, layout).size()) - 1; }

// The numbers are padded to a minimum width so that neighbouring fields stay apart. Read as a
// printf format, letters P and P without overlays, index 0, window 4000, level 1000 and zoom 1
// give PPN0000040000010001.00.
QString MakeReportImageKey(char16_t screenLetter, char16_t viewLetter, bool overlays, int index, int window, int level,
                           double zoom)
{
    return vx::Format(u"%c%c%c%03ld%06i%06i%02.2f", QChar(screenLetter), QChar(viewLetter), QChar(overlays ? u'Y' : u'N'),
                      index, window, level, zoom);
}

// Two frames with the same key ask for the same rendering. The result is empty when the kind does
// not belong to the screen, so callers have to test for that.
QString ReportImageKey(const ReportImageProps& props, int screenCode, int sections)
{
    const ImageKindInfo info = DescribeImageKind(screenCode, props.m_nImageKind, sections);
    if (!info.valid)
        return QString();
    // A zoom of -1 takes the place of the scale for a view that chooses its own zoom, so resizing
    // such a frame does not change its key.
    const double zoom = info.ownZoomUnlessTrueSize && !props.m_bTrueSize ? -1.0 : double(props.m_fScale);
    return MakeReportImageKey(info.screenLetter, info.viewLetter, props.m_bOverlays != 0, info.index, props.m_nWindow,
                              props.m_nLevel, zoom);
}

// Gives the width in pixels at which the picture has its real size: 500 pixels of 0.2 mm are 100
// mm, and at 96 dpi that is 377.95, cut to 377. A result of 0 means that no usable width exists.
int TrueWidthFromVoxel(int pictureWidth, double voxelMm, int dpi)
{
    const double w = pictureWidth * voxelMm * dpi / 25.4;
    // This has to come before the cast, because converting a double that is not finite or does not
    // fit an int is undefined.
    if (!std::isfinite(w) || w <= 0 || w > kMaxRectCoordinate)
        return 0;
    return static_cast<int>(w);
}

// ---- image files ---------------------------------------------------------------------------------------------------

ImageFileType ImageFileTypeOf(const QString& path)
{
    // A dot in a folder name is no extension: in "a.b/c" the last dot lies before the last slash,
    // so the type is None. Both kinds of slash are looked for, as a path may hold either.
    const qsizetype dot = path.lastIndexOf(u'.');
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    if (dot < 0 || dot < slash)
        return ImageFileType::None;
    // Only the path's side is put in lower case, so the extensions in the string table must be
    // lower case to match.
    const QString extension = path.mid(dot + 1).toLower();
    if (extension == vx::res::LoadString(6141))
        return ImageFileType::Bmp;
    if (extension == vx::res::LoadString(6140) || extension == vx::res::LoadString(6142))
        return ImageFileType::Jpeg;
    return ImageFileType::None;
}

namespace {

// The sides are tested before the product, so only positive numbers are converted to unsigned, and
// the 64-bit product cannot overflow.
bool WithinLimits(int w, int h)
{
    return w > 0 && h > 0 && w <= kMaxImageFileSide && h <= kMaxImageFileSide &&
           std::uint64_t(w) * std::uint64_t(h) * 4u <= kMaxImageFileBytes;
}

// The width and height a BMP header names (the core header's 16-bit ones or the info header's 32-bit ones, a
// negative height meaning rows from the top); false when there is no such header.
bool BmpHeaderSize(QByteArrayView bytes, std::int64_t& w, std::int64_t& h)
{
    // 26 bytes are the 14-byte file header plus the 12 bytes of the core header. They also cover
    // the info header's width and height, which end at byte 25, so the reads up to there stay
    // inside the data.
    if (bytes.size() < 26 || bytes[0] != 'B' || bytes[1] != 'M')
        return false;
    // Reads n bytes at an offset as a little-endian number: the bytes 80 02 in hexadecimal give
    // 0x0280, or 640. It checks no bounds, so the size must be tested before each call.
    auto u = [&](int at, int n) {
        std::uint32_t v = 0;
        for (int k = n - 1; k >= 0; --k)
            v = (v << 8) | std::uint8_t(bytes[at + k]);
        return v;
    };
    // Only the bitmap headers' own sizes, one plane and a bitmap's bit depths: other bytes after "BM" are no bitmap,
    // whatever size they seem to give.
    const std::uint32_t headerSize = u(14, 4);
    static constexpr std::uint32_t kHeaderSizes[] = {12, 40, 52, 56, 64, 108, 124};
    if (std::find(std::begin(kHeaderSizes), std::end(kHeaderSizes), headerSize) == std::end(kHeaderSizes))
        return false;
    // The planes field follows the width and height, which start at 18: two 16-bit numbers put it
    // at 22 and two 32-bit ones at 26. The bit depth comes two bytes later, hence the new size
    // test for planesAt + 4.
    const int planesAt = headerSize == 12 ? 22 : 26;
    if (bytes.size() < planesAt + 4 || u(planesAt, 2) != 1)
        return false;
    static constexpr std::uint32_t kBitDepths[] = {1, 2, 4, 8, 16, 24, 32};
    if (std::find(std::begin(kBitDepths), std::end(kBitDepths), u(planesAt + 2, 2)) == std::end(kBitDepths))
        return false;
    if (headerSize == 12) {
        w = u(18, 2);
        h = u(20, 2);
    } else {
        // The cast to a signed 32-bit number keeps the minus of a top-down bitmap; without it a
        // height of -480 would read as 4294966816.
        w = std::int32_t(u(18, 4));
        h = std::int32_t(u(22, 4));
    }
    // The negation is done in 64 bits, where even the smallest 32-bit height has a positive
    // counterpart. A negative width is not turned round and fails the test below.
    h = h < 0 ? -h : h;
    return w > 0 && h > 0;
}

// Takes the size from the header, then from the image reader, then from the decoded image, and
// goes on only while it is within the limits. The caller's picture is assigned at the very end, so
// a failure leaves it as it was.
ImageFileResult DecodeBmp(QByteArrayView bytes, ReportPicture& out)
{
    // The size from the header alone: nothing is allocated for a picture beyond the limits.
    std::int64_t headerWidth = 0, headerHeight = 0;
    if (!BmpHeaderSize(bytes, headerWidth, headerHeight))
        return ImageFileResult::BmpUnreadable;
    // Both sides are compared first, so the product is formed only from sides within the limit and
    // not from whatever numbers the header holds.
    if (headerWidth > kMaxImageFileSide || headerHeight > kMaxImageFileSide ||
        headerWidth * headerHeight * 4 > std::int64_t(kMaxImageFileBytes))
        return ImageFileResult::TooLarge;
    // The buffer and the reader work on this copy through pointers, so it has to be declared
    // before them and outlive them.
    QByteArray data = bytes.toByteArray();
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "bmp");
    // The reader parses the header by itself and allocates by its own result, so that size is held
    // to the limits as well, before read is called.
    const QSize size = reader.size();
    if (!size.isValid())
        return ImageFileResult::BmpUnreadable;
    if (!WithinLimits(size.width(), size.height()))
        return ImageFileResult::TooLarge;
    QImage image;
    // The limits were applied to the announced size; an image that decodes to another size is
    // refused.
    if (!reader.read(&image) || image.isNull() || image.size() != size)
        return ImageFileResult::BmpUnreadable;
    // One pixel format for each bit depth lets the loop below read the rows as QRgb values. A null
    // image here means that no memory could be had, which is reported as TooLarge, like the failed
    // allocation below.
    image = image.convertToFormat(QImage::Format_RGB32);
    if (image.isNull())
        return ImageFileResult::TooLarge;
    ReportPicture p;
    p.width = image.width();
    p.height = image.height();
    p.zoom = 1.0;
    try {
        p.pixels.resize(std::size_t(p.width) * std::size_t(p.height) * 4u);
    } catch (const std::bad_alloc&) {
        return ImageFileResult::TooLarge;
    }
    // The image is read row by row because its rows have their own stride, while the report
    // picture is packed. Blue, green, red is the byte order that DrawReportImagePicture expects
    // when it wraps the pixels as Format_RGB32 on a little-endian machine.
    for (int y = 0; y < p.height; ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        std::uint8_t* d = p.pixels.data() + std::size_t(y) * std::size_t(p.width) * 4u;
        for (int x = 0; x < p.width; ++x, d += 4) {
            d[0] = std::uint8_t(qBlue(src[x]));
            d[1] = std::uint8_t(qGreen(src[x]));
            d[2] = std::uint8_t(qRed(src[x]));
            d[3] = 0;
        }
    }
    out = std::move(p);
    return ImageFileResult::Loaded;
}

// The decoder gets the limits and applies them itself, and it delivers four bytes per pixel, so
// its buffer is moved into the picture without another pass. As with a bitmap, the caller's
// picture changes only on success.
ImageFileResult DecodeJpeg(QByteArrayView bytes, ReportPicture& out)
{
    vx::imaging::JpegPicture jpeg;
    vx::imaging::JpegReadLimits limits;
    limits.maxSide = kMaxImageFileSide;
    limits.maxBytes = kMaxImageFileBytes;
    switch (vx::imaging::DecodeJpegBgrx(bytes, jpeg, limits)) {
    case vx::imaging::JpegReadResult::Read: break;
    case vx::imaging::JpegReadResult::InitFailed: return ImageFileResult::JpegInit;
    case vx::imaging::JpegReadResult::HeaderFailed: return ImageFileResult::JpegHeader;
    case vx::imaging::JpegReadResult::DataFailed: return ImageFileResult::JpegData;
    case vx::imaging::JpegReadResult::FourChannels: return ImageFileResult::JpegFourChannel;
    case vx::imaging::JpegReadResult::TooLarge:
    case vx::imaging::JpegReadResult::OutOfMemory: return ImageFileResult::TooLarge;
    }
    ReportPicture p;
    p.width = jpeg.width;
    p.height = jpeg.height;
    p.zoom = 1.0;
    p.pixels = std::move(jpeg.pixels);
    out = std::move(p);
    return ImageFileResult::Loaded;
}

} // namespace

// The type passed in decides the decoder; the bytes are not used to guess another one. A JPEG
// under a bitmap's extension therefore ends as BmpUnreadable.
ImageFileResult DecodeImageFile(ImageFileType type, QByteArrayView bytes, ReportPicture& out)
{
    switch (type) {
    case ImageFileType::Bmp: return DecodeBmp(bytes, out);
    case ImageFileType::Jpeg: return DecodeJpeg(bytes, out);
    case ImageFileType::None: break;
    }
    return ImageFileResult::Unsupported;
}

// The type is settled from the name first, so an unsupported file is not opened at all. Failures
// come back as a result code, and those of the JPEG decoder are also written to stderr.
ImageFileResult LoadReportImageFile(const QString& path, ReportPicture& out)
{
    const ImageFileType type = ImageFileTypeOf(path);
    if (type == ImageFileType::None)
        return ImageFileResult::Unsupported;
    // Only a regular file, never through a link, never waiting on a pipe; no more bytes than the largest picture holds.
    QByteArray bytes;
    // The extra 65536 bytes leave room for headers and tables: a 32-bit bitmap of the largest size
    // would otherwise be refused for being a little longer than its pixels.
    const vx::RegularFileStatus status =
        vx::ReadRegularFile(path, static_cast<qint64>(kMaxImageFileBytes + 65536u), bytes);
    // A file that cannot be read gets the code its type would give for a bad header, so a missing
    // JPEG file prints text 6144.
    ImageFileResult result;
    if (status == vx::RegularFileStatus::TooLarge)
        result = ImageFileResult::TooLarge;
    else if (status != vx::RegularFileStatus::Ok)
        result = type == ImageFileType::Bmp ? ImageFileResult::BmpUnreadable : ImageFileResult::JpegHeader;
    else
        result = DecodeImageFile(type, bytes, out);
    unsigned text = 0;
    switch (result) {
    case ImageFileResult::JpegInit: text = 6143; break;
    case ImageFileResult::JpegHeader: text = 6144; break;
    case ImageFileResult::JpegData: text = 6145; break;
    case ImageFileResult::JpegFourChannel: text = 6146; break;
    default: break;
    }
    if (text) {
        std::fputs(vx::res::LoadString(text).toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
    }
    return result;
}

// Gives a message for just the results that LoadReportImageFile does not print; a loaded picture
// and the JPEG failures give 0, which stands for no message.
unsigned ImageFileMessageId(ImageFileResult result)
{
    switch (result) {
    case ImageFileResult::Unsupported: return 5848;
    case ImageFileResult::BmpUnreadable: return 5845;
    case ImageFileResult::TooLarge: return 5846;
    default: return 0;
    }
}

// ---- geometry ------------------------------------------------------------------------------------------------------

ReportSize FitNewFilePicture(int pw, int ph, double availableWidth, double availableHeight)
{
    // A picture that fits keeps its size and is not enlarged. Otherwise both sides shrink by one
    // factor and are cut down to multiples of 4: 1000 x 500 in a space of 625 x 625 has the factor
    // 0.625, becomes 625 x 312 and ends as 624 x 312. A negative space gives 0 rather than a
    // negative side.
    if (pw <= 0 || ph <= 0)
        return {};
    if (pw <= availableWidth && ph <= availableHeight)
        return {pw, ph};
    const double s = std::min(availableWidth / pw, availableHeight / ph);
    int w = static_cast<int>(pw * s), h = static_cast<int>(ph * s);
    w -= w % 4;
    h -= h % 4;
    return {std::max(w, 0), std::max(h, 0)};
}

ReportSize FitFilePictureIntoFrame(int pw, int ph, double frameWidth, double frameHeight)
{
    // Unlike FitNewFilePicture this also enlarges and does not round to multiples of 4: a 100 x 50
    // picture in a 400 x 300 frame has the factor min(4, 6) = 4 and becomes 400 x 200.
    if (pw <= 0 || ph <= 0)
        return {};
    const double s = std::min(frameWidth / pw, frameHeight / ph);
    return {static_cast<int>(pw * s), static_cast<int>(ph * s)};
}

// Anchors 0 to 7 go clockwise round the picture from the top left corner, 8 is the centre, and any
// other value takes the corner of the clip rectangle. When the crop is larger than the picture the
// origin is negative: a crop 500 wide centred on a picture 400 wide starts at -50.
QPointF CropOrigin(int anchor, int W, int H, double w, double h, const ReportRect& clip)
{
    const double mx = (W - w) / 2, my = (H - h) / 2, rx = W - w, by = H - h;
    switch (anchor) {
    case 0: return {0, 0};
    case 1: return {mx, 0};
    case 2: return {rx, 0};
    case 3: return {rx, my};
    case 4: return {rx, by};
    case 5: return {mx, by};
    case 6: return {0, by};
    case 7: return {0, my};
    case 8: return {mx, my};
    default: return {double(clip.left), double(clip.top)};
    }
}

// The margins are scaled by dpi and zoom here, while the page size must already be in pixels at
// that zoom. At 96 dpi and zoom 1 a left margin of 0.5 puts the left bound at 48.
ImageBounds ImageDragBounds(const ReportPaper& paper, int dpi, float zoom, double pageWidthPixels,
                            double pageHeightPixels)
{
    ImageBounds b;
    b.left = double(zoom) * dpi * paper.left;
    b.top = double(zoom) * dpi * paper.top;
    b.right = pageWidthPixels - double(zoom) * dpi * paper.right;
    b.bottom = pageHeightPixels - double(zoom) * dpi * paper.bottom;
    return b;
}

// Handles 1 to 4 are the corners clockwise from the top left, the two-digit codes are the edges
// between two corners, and 0 moves the whole frame. An empty result means that the step is refused
// and the caller's rectangle still holds. The aspect is width divided by height and is both read
// and, for some steps, written.
std::optional<ReportRect> ImageDragStep(const ReportRect& rect, int handle, int dx, int dy, float& aspect,
                                        bool trueSize, float width, float height, const ImageBounds& bounds,
                                        int minSide)
{
    ReportRect r = rect;
    const double a = aspect;
    const int W = rect.right - rect.left, H = rect.bottom - rect.top;
    bool refused = false;
    // The corner handles keep the aspect: the other edge follows the one the mouse moves.
    auto topLeft = [&] {
        // The vertical movement alone drives this corner and dx is ignored. For a frame from (100,
        // 100) to (300, 200) with aspect 2 and dy = -10, the top becomes 90, the height 110 and
        // the left edge 300 - 220 = 80.
        r.top = rect.top + dy;
        r.left = rect.right - static_cast<int>(a * (rect.bottom - r.top));
        refused = r.top < bounds.top || r.left < bounds.left;
    };
    auto topRight = [&] {
        r.top = rect.top + dy;
        r.right = rect.left + static_cast<int>(a * (rect.bottom - r.top));
        refused = r.top < bounds.top || r.right > bounds.right;
    };
    auto bottomRight = [&] {
        r.bottom = rect.bottom + dy;
        r.right = rect.left + static_cast<int>(a * H);
        refused = r.bottom > bounds.bottom || r.right > bounds.right;
    };
    auto bottomLeft = [&] {
        r.bottom = rect.bottom + dy;
        r.left = rect.right - static_cast<int>(a * H);
        refused = r.left < bounds.left || r.bottom > bounds.bottom;
    };
    switch (handle) {
    case 0:
        // A move is complete in this case: it returns before the minimum size and the aspect are
        // looked at, and takes the new size from width and height instead of from the rectangle's
        // edges.
        r = {rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy};
        if (r.left < bounds.left || r.top < bounds.top || r.right > bounds.right || r.bottom > bounds.bottom)
            return std::nullopt;
        return ReportRect{r.left, r.top, r.left + static_cast<int>(width), r.top + static_cast<int>(height)};
    case 1: topLeft(); break;
    case 2: topRight(); break;
    case 3: bottomRight(); break;
    case 4: bottomLeft(); break;
    case 12:
        // In true size the frame crops the picture instead of scaling it, so an edge handle moves
        // one edge only. Otherwise the top edge behaves like the top right corner, and further
        // down the bottom edge like the bottom right one.
        if (trueSize) {
            r.top = rect.top + dy;
            refused = r.top < bounds.top;
        } else {
            topRight();
        }
        break;
    case 34:
        if (trueSize) {
            r.bottom = rect.bottom + dy;
            refused = r.bottom > bounds.bottom;
        } else {
            bottomRight();
        }
        break;
    case 23:
        r.right = rect.right + dx;
        if (trueSize) {
            refused = r.right > bounds.right;
        } else {
            r.bottom = rect.top + static_cast<int>(W / a);
            refused = r.bottom > bounds.bottom || r.right > bounds.right;
        }
        break;
    case 41:
        r.left = rect.left + dx;
        if (trueSize) {
            refused = r.left < bounds.left;
        } else {
            r.bottom = rect.top + static_cast<int>(W / a);
            refused = r.left < bounds.left || r.bottom > bounds.bottom;
        }
        break;
    default: return std::nullopt;
    }
    // No minimum made a drag across the opposite edge invert the rectangle (and a negative scale go into the key).
    if (refused || !(a > 0) || r.right - r.left < minSide || r.bottom - r.top < minSide)
        return std::nullopt;
    // The aspect is stored only after the step has passed the tests, so a refused step leaves it
    // alone. A frame cropped to 300 x 100 continues with 3.0. With a minSide of at least 1 the
    // height divided by here cannot be 0.
    if (trueSize && (handle == 12 || handle == 23 || handle == 34 || handle == 41))
        aspect = float(r.right - r.left) / float(r.bottom - r.top);
    return r;
}

// The four corners come first and the edges after them, clockwise from the top. ImageHandleAt
// pairs the squares with its codes by position, so the two lists must keep the same order.
std::vector<QRect> ImageHandleSquares(int w, int h, int s)
{
    // A QRect built from two points includes both, so 1 is taken off to make r and b exclusive: a
    // square from 0 to 8 covers pixels 0 to 7.
    auto sq = [](int l, int t, int r, int b) { return QRect(QPoint(l, t), QPoint(r - 1, b - 1)); };
    return {sq(0, 0, s, s),
            sq(w - s, 0, w, s),
            sq(w - s, h - s, w, h),
            sq(0, h - s, s, h),
            sq(w / 2 - s / 2, 0, w / 2 + s / 2, s),
            sq(w - s, h / 2 - s / 2, w, h / 2 + s / 2),
            sq(w / 2 - s / 2, h - s, w / 2 + s / 2, h),
            sq(0, h / 2 - s / 2, s, h / 2 + s / 2)};
}

// The point is relative to the frame's top left corner. The first hit counts, so on a frame so
// small that the squares overlap a corner wins over an edge. The 0 for no hit is also the code
// that makes ImageDragStep move the frame.
int ImageHandleAt(QPoint p, int w, int h, int s)
{
    static constexpr int kCodes[] = {1, 2, 3, 4, 12, 23, 34, 41};
    const std::vector<QRect> squares = ImageHandleSquares(w, h, s);
    for (std::size_t k = 0; k < squares.size(); ++k)
        if (squares[k].contains(p))
            return kCodes[k];
    return 0;
}

// The frame moves by the full step or not at all. Only the edge in the direction of the move is
// tested, so a frame that lies over one margin can still be moved back inside.
std::optional<ReportRect> ImageKeyStep(const ReportRect& rect, ImageArrow key, int step, const ImageBounds& bounds)
{
    ReportRect r = rect;
    switch (key) {
    case ImageArrow::Left:
        // The bound is cut to whole pixels before the comparison: with a left bound of 48.9 the
        // frame may go to 48.
        if (rect.left - step < static_cast<int>(bounds.left))
            return std::nullopt;
        r.left -= step;
        r.right -= step;
        break;
    case ImageArrow::Up:
        if (rect.top - step < static_cast<int>(bounds.top))
            return std::nullopt;
        r.top -= step;
        r.bottom -= step;
        break;
    case ImageArrow::Right:
        if (rect.right + step > static_cast<int>(bounds.right))
            return std::nullopt;
        r.left += step;
        r.right += step;
        break;
    case ImageArrow::Down:
        if (rect.bottom + step > static_cast<int>(bounds.bottom))
            return std::nullopt;
        r.top += step;
        r.bottom += step;
        break;
    }
    return r;
}

// Moves the frame without changing its size. Nothing is returned when the grid is too fine or no
// grid position inside the margins can hold the frame.
std::optional<ReportRect> SnapImageToGrid(const ReportRect& rect, const ReportPaper& paper, double spacing, int dpi,
                                          float zoom)
{
    // The spacing is in the unit that dpi counts per: 0.25 at 96 dpi and zoom 1 gives a cell of 24
    // pixels. The test below also keeps the whole-pixel cell from being 0, which is divided by
    // further down.
    const double cellExact = double(dpi) * spacing * zoom;
    if (!std::isfinite(cellExact) || cellExact < 1.0)
        return std::nullopt;   // a cell below a pixel snaps nothing
    const int g = static_cast<int>(std::floor(cellExact));
    const int x0 = static_cast<int>(zoom * dpi * paper.left), y0 = static_cast<int>(zoom * dpi * paper.top);
    // Finds the grid corner of the cell that holds the frame's corner. With a margin at 48 and
    // cells of 24, a left edge of 100 gives 48 + 24 * 2 = 96. The division cuts toward zero, so an
    // edge at 40, just outside the margin, gives 48.
    const int cx = x0 + g * ((rect.left - x0) / g), cy = y0 + g * ((rect.top - y0) / g);
    ReportPoint p = NearestGridCorner(rect.left, rect.top, cx, cy, g);
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    const double rightLimit = (paper.width - paper.right) * dpi * zoom;
    const double bottomLimit = (paper.height - paper.bottom) * dpi * zoom;
    // Goes back one whole cell at a time while the frame reaches over the right margin, so it
    // stays on the grid, and stops before it would cross the left margin.
    while (p.x + w > rightLimit && p.x - g >= x0)
        p.x -= g;
    while (p.y + h > bottomLimit && p.y - g >= y0)
        p.y -= g;
    if (p.x + w > rightLimit || p.y + h > bottomLimit)
        return std::nullopt;
    return ReportRect{p.x, p.y, p.x + w, p.y + h};
}

// ---- template records ----------------------------------------------------------------------------------------------

bool CheckImageRecord(ReportImageProps& props, int screenCode, QString* why)
{
    // A wrong source or view rejects the record, because there would be nothing to draw, and why
    // may be null if the caller needs no reason. The anchor, ruler position and scale are instead
    // put right in place, so a record that passes may have been changed.
    if (props.m_nSource != 1 && props.m_nSource != 2) {
        if (why)
            *why = vx::Format(u"image source %d is neither a screen image nor a file", props.m_nSource);
        return false;
    }
    // The cross-sections the template's kind may name: any within the largest layout (a section the screen does not
    // show then tells "Image not Available").
    if (props.m_nSource == 1 && !DescribeImageKind(screenCode, props.m_nImageKind, kMaxImplantSections).valid) {
        if (why)
            *why = vx::Format(u"image kind %d is not a view of screen %d", props.m_nImageKind, screenCode);
        return false;
    }
    if (props.m_nAnchor < 0 || props.m_nAnchor >= kAnchors)
        props.m_nAnchor = kAnchorClip;
    if (props.m_nRulerPos < 0 || props.m_nRulerPos >= kRulerPositions)
        props.m_nRulerPos = 1;
    // NaN is not <= 0, so the test for a finite number is needed to catch it.
    if (!std::isfinite(props.m_fScale) || props.m_fScale <= 0)
        props.m_fScale = 1.0f;
    return true;
}

// ---- drawing -------------------------------------------------------------------------------------------------------

QRectF ImageSourceRect(const ReportImageView& view)
{
    // The part of the picture to show, in picture pixels: the whole picture, except for a screen
    // image in true size, which is cropped. The crop may reach outside the picture;
    // DrawReportImagePicture and BuildReportRulers both deal with that.
    if (!view.picture)
        return {};
    const int W = view.picture->width, H = view.picture->height;
    if (!view.trueSize || view.fromFile)
        return QRectF(0, 0, W, H);
    const QPointF o = CropOrigin(view.anchor, W, H, view.width100, view.height100, view.clip);
    // Offsets are whole picture pixels.
    return QRectF(std::trunc(o.x()), std::trunc(o.y()), view.width100, view.height100);
}

bool DrawReportImagePicture(QPainter& painter, const QRectF& target, const ReportImageView& view)
{
    // False means that nothing was painted, and DrawReportImage then leaves out the rulers too.
    if (!view.picture || view.picture->Empty() || target.isEmpty())
        return false;
    const ReportPicture& pic = *view.picture;
    // The image below reads straight from the pixel vector without a copy, so a vector shorter
    // than its stated size would be read past its end.
    if (pic.pixels.size() < std::size_t(pic.width) * std::size_t(pic.height) * 4u)
        return false;
    const QImage image(pic.pixels.data(), pic.width, pic.height, pic.width * 4, QImage::Format_RGB32);
    const QRectF source = ImageSourceRect(view);
    if (source.isEmpty())
        return false;
    // Nearest pixel: only the one hint is switched, not the painter's whole state saved and restored.
    const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
    if (smooth)
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // A crop that reaches outside the picture shows black there; only the picture's part is read.
    const QRectF inside = source.intersected(QRectF(0, 0, pic.width, pic.height));
    if (inside != source)
        painter.fillRect(target, Qt::black);
    if (!inside.isEmpty()) {
        // The part inside the picture goes to its share of the target. With a source from -50 to
        // 450, a picture 400 wide and a target 250 wide, the scale is 0.5, so the picture starts
        // 25 pixels in and takes 200.
        const double sx = target.width() / source.width(), sy = target.height() / source.height();
        const QRectF to(target.left() + (inside.left() - source.left()) * sx,
                        target.top() + (inside.top() - source.top()) * sy, inside.width() * sx, inside.height() * sy);
        painter.drawImage(to, image, inside);
    }
    if (smooth)
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    return true;
}

// Works out the ruler lines and the label without painting. An empty list is the ordinary answer
// for pictures from files, which have no known scale, for the position without rulers, and for
// sizes that give no usable scale.
ReportRulerList BuildReportRulers(const ReportImageView& view, const ReportRulerInputs& in)
{
    ReportRulerList list;
    const int pos = view.rulerPos;
    if (view.fromFile || pos == kRulerNone || pos < 0 || pos >= kRulerPositions || !view.picture)
        return list;
    const QRect& R = in.rect;
    // Device pixels per millimetre: 96 / 25.4 = 3.78. Tick lengths and the label follow this and
    // f, whereas the distance between ticks is k.
    const double m = in.deviceDpi / 25.4;
    const double f = in.printing ? 1.0 : in.zoom;
    const double z = in.zoom;
    const int frameW = R.width(), frameH = R.height();
    if (frameW <= 0 || frameH <= 0 || !(m > 0) || !(f > 0) || !std::isfinite(f))
        return list;

    double k = 0;
    double ox = R.left(), oy = R.top();
    double extentX = frameW, extentY = frameH;
    if (!view.trueSize) {
        // The true width is counted in pixels at frameDpi. With 960 pixels at 96 dpi the view is
        // 254 mm wide, so in a frame of 508 pixels a millimetre takes 2.
        const double trueMm = view.trueWidth * 25.4 / std::max(1, view.frameDpi);
        k = frameW / trueMm;
    } else {
        // In true size a millimetre depends on the device and zoom alone. What has to be found is
        // where the picture lies in the frame, so that the ticks start at its edge and not in the
        // black area beside it.
        k = f * m;
        const double pw = view.picture->width * z, ph = view.picture->height * z;
        const QPointF crop = ImageSourceRect(view).topLeft();
        if (frameW <= static_cast<int>(pw) && frameH <= static_cast<int>(ph)) {
            extentX = frameW;
            extentY = frameH;
        } else {
            const int a = view.anchor;
            // Mirrors CropOrigin for a picture smaller than the frame: one 400 wide in a frame of
            // 500 starts 50 pixels in when centred and 100 pixels in when anchored to the right.
            if (pw < frameW) {
                if (a == 1 || a == 5 || a == 8)
                    ox += (frameW - pw) / 2;
                else if (a == 2 || a == 3 || a == 4)
                    ox += frameW - pw;
            }
            if (ph < frameH) {
                if (a == 3 || a == 7 || a == 8)
                    oy += (frameH - ph) / 2;
                else if (a == 4 || a == 5 || a == 6)
                    oy += frameH - ph;
            }
            extentX = std::min<double>(frameW, pw);
            extentY = std::min<double>(frameH, ph);
        }
        if (view.anchor == kAnchorClip) {
            // A negative crop origin means that the picture begins inside the frame: with -30 at
            // zoom 2 the ruler starts 60 pixels further right.
            if (crop.x() < 0)
                ox -= crop.x() * z;
            if (crop.y() < 0)
                oy -= crop.y() * z;
            // With a positive crop origin the picture ends sooner.
            if (crop.x() > 0)
                extentX = std::min(extentX, (view.picture->width - crop.x()) * z);
            if (crop.y() > 0)
                extentY = std::min(extentY, (view.picture->height - crop.y()) * z);
        }
    }
    // A frame or true width of 0 gives no scale: no ruler rather than one of endless ticks.
    if (!std::isfinite(k) || k <= 0)
        return list;
    list.ticksPerMm = k;

    // Whole pixels per millimetre for the length of the ticks: 3.78 becomes 3, so a tick is 6
    // pixels long and each tenth one 12.
    const int e = static_cast<int>(f * m);
    const int nx = static_cast<int>(std::floor(frameW / k)), ny = static_cast<int>(std::floor(frameH / k));
    // Only a guess to save reallocations, for two rulers in each direction. The cap limits the
    // memory taken in advance, not the number of ticks.
    list.lines.reserve(static_cast<std::size_t>(std::min(2 * (std::max(nx, 0) + std::max(ny, 0)), 4096)));
    const int x0 = static_cast<int>(std::lround(ox)), y0 = static_cast<int>(std::lround(oy));
    // The bottom and right rulers start on the last pixel inside the extent, hence the 1 taken
    // off.
    const int xEnd = static_cast<int>(ox + extentX) - 1, yEnd = static_cast<int>(oy + extentY) - 1;
    // Ticks are counted from the origin, or backwards from the far corner (All Sides' bottom and right rulers).
    const int xFar = x0 + static_cast<int>(extentX), yFar = y0 + static_cast<int>(extentY);
    auto horizontal = [&](int y, int dir, bool fromFar) {
        for (int j = 1; j <= nx; ++j) {
            // Each tick is rounded from its own multiple of k, so rounding errors do not add up:
            // with 3.78 the first ticks lie at 4, 8 and 12. The first tick outside the frame or
            // the extent ends the ruler, since later ones lie further out.
            const int d = static_cast<int>(fromFar ? std::ceil(-j * k) : std::ceil(j * k));
            const int x = (fromFar ? xFar : x0) + d;
            if (x < R.left() || x > R.right() || (view.trueSize && std::abs(d) > extentX))
                break;
            list.lines.emplace_back(x, y, x, y + dir * ((j % 10 == 0) ? 4 * e : 2 * e));
        }
    };
    auto vertical = [&](int x, int dir, bool fromFar) {
        for (int j = 1; j <= ny; ++j) {
            const int d = static_cast<int>(fromFar ? std::ceil(-j * k) : std::ceil(j * k));
            const int y = (fromFar ? yFar : y0) + d;
            if (y < R.top() || y > R.bottom() || (view.trueSize && std::abs(d) > extentY))
                break;
            list.lines.emplace_back(x, y, x + dir * ((j % 10 == 0) ? 4 * e : 2 * e), y);
        }
    };
    // Positions 0 to 3 are pairs of adjoining sides, 4 is all four sides, and 6 to 9 are the left,
    // top, right and bottom side alone. Position 5 selects no side.
    const bool top = pos == 0 || pos == 1 || pos == 4 || pos == 7;
    const bool left = pos == 0 || pos == 3 || pos == 4 || pos == 6;
    const bool bottom = pos == 2 || pos == 3 || pos == 4 || pos == 9;
    const bool right = pos == 1 || pos == 2 || pos == 4 || pos == 8;
    const bool allSides = pos == 4;
    const bool horizontalFromFar = in.cell && (pos == 1 || pos == 2 || pos == 9);
    const bool verticalFromFar = in.cell && (pos == 2 || pos == 3);
    if (top)
        horizontal(y0, 1, horizontalFromFar);
    if (left)
        vertical(x0, 1, verticalFromFar);
    if (bottom)
        horizontal(yEnd, -1, allSides || horizontalFromFar);
    if (right)
        vertical(xEnd, -1, allSides || verticalFromFar);

    // The label's corner: 0 top left, 1 top right, 2 bottom right, 3 bottom left.
    static constexpr int kLabelCorner[kRulerPositions] = {0, 1, 2, 3, 0, -1, 0, 0, 2, 2};
    // The index is in range because positions outside the table returned at the start.
    const int corner = kLabelCorner[pos];
    const int n = static_cast<int>(2 * m);
    ReportRulerText label;
    static const QString kMm = vx::res::LoadString(6147);
    label.text = kMm;
    label.cornerCode = corner;
    // The text is 3 mm high, rounded to whole pixels: 3.78 * 3 gives 11 at zoom 1.
    label.fontHeight = static_cast<int>(m * 3 * f + 0.5);
    // The label sits 2 mm in from its corner. QRect's right and bottom are the last pixels inside,
    // so 1 is added to get the real edge.
    label.corner = QPoint(corner == 0 || corner == 3 ? R.left() + n : R.right() + 1 - n,
                          corner == 0 || corner == 1 ? R.top() + n : R.bottom() + 1 - n);
    list.texts.push_back(label);
    return list;
}

void DrawReportRulers(QPainter& painter, const ReportRulerList& rulers)
{
    if (rulers.lines.empty() && rulers.texts.empty())
        return;
    // Only the pen, the font and the one hint change; they are put back by hand, which costs far less than saving
    // and restoring the painter's whole state on every paint.
    const QPen oldPen = painter.pen();
    const bool antialias = painter.testRenderHint(QPainter::Antialiasing);
    if (antialias)
        painter.setRenderHint(QPainter::Antialiasing, false);
    // Antialiasing is switched off above so that these one-pixel lines stay sharp.
    painter.setPen(QPen(QColor(255, 255, 0), 1));
    painter.drawLines(rulers.lines.data(), static_cast<int>(rulers.lines.size()));
    if (!rulers.texts.empty()) {
        const QFont oldFont = painter.font();
        for (const ReportRulerText& t : rulers.texts) {
            // The label's font, measures and laid-out text are kept for the next paint of the same height.
            static thread_local struct {
                // No height from BuildReportRulers is negative, so the first paint fills this
                // cache. It holds one label, and a paint at another height lays the text out
                // again.
                int height = -1;
                QString text;
                QFont font;
                QStaticText laidOut;
                int width = 0, lineHeight = 0, ascent = 0;
            } label;
            if (label.height != t.fontHeight || label.text != t.text) {
                label.font = QFont(QStringLiteral("Arial"));
                // Qt accepts only pixel sizes above 0, while the height can round to 0 at a very
                // small zoom.
                label.font.setPixelSize(std::max(1, t.fontHeight));
                label.font.setWeight(QFont::Normal);
                const QFontMetrics metrics(label.font);
                label.width = metrics.horizontalAdvance(t.text);
                label.lineHeight = metrics.height();
                label.ascent = metrics.ascent();
                label.height = t.fontHeight;
                label.text = t.text;
                label.laidOut = QStaticText(t.text);
                label.laidOut.setTextFormat(Qt::PlainText);
                label.laidOut.setPerformanceHint(QStaticText::AggressiveCaching);
                label.laidOut.prepare(QTransform(), label.font);
            }
            painter.setFont(label.font);
            const int tw = label.width, th = label.lineHeight;
            // The given point is the label's own corner of the same name, so right and bottom
            // labels step back by their size: a 20 x 12 text with its bottom right corner at (500,
            // 300) is drawn from (480, 288).
            const int x = t.cornerCode == 0 || t.cornerCode == 3 ? t.corner.x() : t.corner.x() - tw;
            const int y = t.cornerCode == 0 || t.cornerCode == 1 ? t.corner.y() : t.corner.y() - th;
            // The static text's origin is its top left.
            painter.drawStaticText(QPoint(x, y), label.laidOut);
        }
        painter.setFont(oldFont);
    }
    painter.setPen(oldPen);
    if (antialias)
        painter.setRenderHint(QPainter::Antialiasing, true);
}

// The rulers are drawn after the picture because they lie on top of it.
bool DrawReportImage(QPainter& painter, const QRectF& target, const ReportImageView& view, const ReportRulerInputs& in)
{
    if (!DrawReportImagePicture(painter, target, view))
        return false;
    DrawReportRulers(painter, BuildReportRulers(view, in));
    return true;
}

// ---- freehand strokes ----------------------------------------------------------------------------------------------

void ReportSketchStore::Begin(QPoint p)
{
    // Only the points are cleared; the width and colour in the current stroke are the pen and
    // carry over. Beginning again before End drops the unfinished stroke.
    m_current.points.clear();
    m_current.points.push_back(p);
    m_bDrawing = true;
}

// Returns just the new segment, so that the caller can paint it without redrawing the strokes.
// Outside a stroke nothing is stored or returned.
std::optional<QLine> ReportSketchStore::Extend(QPoint p)
{
    if (!m_bDrawing || m_current.points.empty())
        return std::nullopt;
    const QLine segment(m_current.points.back(), p);
    m_current.points.push_back(p);
    return segment;
}

void ReportSketchStore::End()
{
    if (!m_bDrawing)
        return;
    m_bDrawing = false;
    // The stroke is copied and not moved, because the current stroke's width and colour must
    // remain for the next one.
    if (!m_current.points.empty())
        m_strokes.push_back(m_current);
    m_current.points.clear();
}

// A stroke in progress is not affected, as it joins the list only in End.
void ReportSketchStore::RemoveLast()
{
    if (!m_strokes.empty())
        m_strokes.pop_back();
}

void ReportSketchStore::RemoveAll() { m_strokes.clear(); }

// Finished strokes keep the pen they were drawn with, while a stroke in progress takes the new one
// as a whole. The width is held between 1 and 50, and the mask keeps the three colour bytes.
void ReportSketchStore::SetPen(int width, COLORREF colour)
{
    m_current.width = std::clamp(width, 1, 50);
    m_current.colour = colour & 0xFFFFFF;
}

// The pen goes back to its defaults only when no finished stroke is left; otherwise the call
// changes nothing.
void ReportSketchStore::ResetPenIfEmpty()
{
    if (m_strokes.empty()) {
        m_current.width = kDefaultSketchWidth;
        m_current.colour = kDefaultSketchColour;
    }
}

void ReportSketchStore::Draw(QPainter& painter, double zoom) const
{
    if (!showSketches)
        return;
    painter.save();
    for (const ReportSketch& s : m_strokes) {
        // A COLORREF has red in its lowest byte, so 0x0000FF is pure red.
        const QColor c(int(s.colour & 0xFF), int((s.colour >> 8) & 0xFF), int((s.colour >> 16) & 0xFF));
        painter.setPen(QPen(c, std::max(1.0, s.width * zoom), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // A click without movement leaves a single point, for which a polyline would draw nothing.
        if (s.points.size() == 1)
            painter.drawPoint(s.points.front());
        else
            painter.drawPolyline(s.points.data(), int(s.points.size()));
    }
    painter.restore();
}

} // namespace vx::report
