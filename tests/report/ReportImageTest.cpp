// The report image element's logic: kinds and keys, the picture of a render, image files, the frame's geometry, the
// template record's checks, the drawing and the rulers as lists.
#include "platform/imaging/JpegWriter.h"
#include "report/model/ReportImage.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>
#include <jpeglib.h>

using namespace vx::report;

namespace {

// A JPEG of `components` channels (1 grey, 4 CMYK) through libjpeg, every sample `value`.
QByteArray EncodeRawJpeg(int width, int height, int components, unsigned char value)
{
    // libjpeg needs this order: the error handler before jpeg_create_compress, the colour space
    // before jpeg_set_defaults, which derives the stream's settings from it, and the quality after
    // the defaults, which would reset it.
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    // Given a null buffer, jpeg_mem_dest allocates with malloc and may move to a larger block as
    // data comes in. Pointer and size are final after jpeg_finish_compress, so the bytes are
    // copied out after it and the block is then released with free.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    // The samples are equal, so one row serves for the whole height; jpeg_write_scanlines advances
    // next_scanline and so ends the loop.
    std::vector<unsigned char> row(std::size_t(width * components), value);
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QByteArray out(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return out;
}

// A JPEG whose header names another size (the SOF0 height and width rewritten).
QByteArray WithHeaderSize(QByteArray jpeg, int width, int height)
{
    // After the two marker bytes come two of length and one of precision, so the height starts at
    // offset 5 and the width at 7, high byte first: 60000 is 0xEA60, written as EA, 60. The array
    // is passed by value, so the caller's JPEG stays as it was.
    const qsizetype sof = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    EXPECT_GT(sof, 0);
    jpeg[sof + 5] = char(height >> 8);
    jpeg[sof + 6] = char(height & 0xFF);
    jpeg[sof + 7] = char(width >> 8);
    jpeg[sof + 8] = char(width & 0xFF);
    return jpeg;
}

// Rows are packed without padding, four bytes per pixel in the order blue, green, red, unused, so
// pixel (x, y) starts at (y * w + x) * 4.
ReportPicture Solid(int w, int h, std::uint8_t b, std::uint8_t g, std::uint8_t r)
{
    ReportPicture p;
    p.width = w;
    p.height = h;
    p.pixels.resize(std::size_t(w) * std::size_t(h) * 4u);
    for (std::size_t k = 0; k < p.pixels.size(); k += 4) {
        p.pixels[k] = b;
        p.pixels[k + 1] = g;
        p.pixels[k + 2] = r;
        p.pixels[k + 3] = 0;
    }
    return p;
}

} // namespace

TEST(ReportImageKinds, KeysByteForByteAndOneViewLetterPerKind)
{
    // The two keys of the element's description.
    ReportImageProps cc;
    // Window and level take six characters each, sign included, and the scale has two decimals.
    // The default -1 gives -00001, so this key splits into PCY000, -00001, -00001 and 1.00.
    cc.m_nImageKind = 3;
    cc.m_bOverlays = 1;
    cc.m_fScale = 1.0f;
    EXPECT_EQ(ReportImageKey(cc, kReportPreview, 0), QStringLiteral("PCY000-00001-000011.00"));
    ReportImageProps cs;
    // Cross-sections start at kind 2, so kind 4 is section 3: IcN003, then 002000, 000500 and
    // 1.25.
    cs.m_nImageKind = 4;
    cs.m_nWindow = 2000;
    cs.m_nLevel = 500;
    cs.m_fScale = 1.25f;
    EXPECT_EQ(ReportImageKey(cs, kReportImplant, 10), QStringLiteral("IcN0030020000005001.25"));

    struct Row {
        int screen, kind;
        const char* prefix;   // screen, view and overlay letters and the index
    };
    // The index counts sections from 1: implant kinds 2 and 11 give 001 and 010 (kind - 1), TMJ
    // kinds 4 and 21 give 001 and 018 (kind - 3). Views that are not sections have 000.
    const Row rows[] = {
        {1, 0, "PPN000"}, {1, 1, "PRN000"}, {1, 2, "PFN000"}, {1, 3, "PCN000"},
        {2, 0, "IAN000"}, {2, 1, "IPN000"}, {2, 2, "IcN001"}, {2, 11, "IcN010"},
        {3, 0, "TbN000"}, {3, 1, "TaN000"}, {3, 2, "TXN000"}, {3, 3, "TYN000"}, {3, 4, "TON001"}, {3, 21, "TON018"},
        {3, 22, "PPN000"},
        {4, 0, "MxN000"}, {4, 1, "MzN000"}, {4, 2, "MyN000"}, {4, 3, "PPN000"},
        {5, 0, "CSN000"}, {5, 1, "CTN000"}, {5, 2, "CUN000"}, {5, 3, "CVN000"}, {5, 4, "CWN000"}, {5, 5, "PPN000"},
    };
    for (const Row& r : rows) {
        ReportImageProps p;
        p.m_nImageKind = r.kind;
        EXPECT_EQ(ReportImageKey(p, r.screen, 10), QLatin1String(r.prefix) + QStringLiteral("-00001-000011.00"))
            << r.screen << " " << r.kind;
    }
    // The TMJ axial view keeps its own zoom unless true size.
    ReportImageProps tmj;
    // Without true size the last field is -1.00 in place of the scale; row {3, 0} above has the
    // same view ending in 1.00.
    tmj.m_nImageKind = 0;
    tmj.m_bTrueSize = 0;
    EXPECT_EQ(ReportImageKey(tmj, kReportTmj, 0), QStringLiteral("TbN000-00001-00001-1.00"));

    // Section numbers and the kinds outside the tables.
    EXPECT_EQ(DescribeImageKind(kReportTmj, 12, 0).sectionNumber, 9);
    EXPECT_EQ(DescribeImageKind(kReportTmj, 13, 0).sectionNumber, 1);
    // With three sections kind 5 would be section 4, so it is flagged as beyond the layout; kind
    // 4, section 3, still fits.
    EXPECT_TRUE(DescribeImageKind(kReportImplant, 5, 3).beyondSections);
    EXPECT_FALSE(DescribeImageKind(kReportImplant, 4, 3).beyondSections);
    // Refused are a negative kind, the unknown screen 6 and, for the other screens, the index just
    // past the last picture, where FILE stands in the lists (23 on the implant screen with 21
    // sections).
    for (auto [screen, kind] : {std::pair{1, 4}, {1, -1}, {2, 23}, {3, 23}, {4, 4}, {5, 6}, {6, 0}})
        EXPECT_FALSE(DescribeImageKind(screen, kind, 3).valid) << screen << " " << kind;
}

TEST(ReportImageKinds, PictureListsOfEveryScreenEndWithFile)
{
    EXPECT_EQ(ImageKindLabels(kReportPreview, 0).size(), 5);
    const QStringList implant = ImageKindLabels(kReportImplant, 10);
    ASSERT_EQ(implant.size(), 13);
    EXPECT_EQ(implant[2], QStringLiteral("CS1"));
    EXPECT_EQ(implant[11], QStringLiteral("CS10"));
    EXPECT_EQ(implant[12], QStringLiteral("FILE"));
    // FILE has no fixed number on the implant screen: it follows the sections, so 2 + 21 = 23 and
    // 2 + 3 = 5. Such an index means something only together with its layout.
    EXPECT_EQ(FileKindIndex(kReportImplant, 21), 23);
    EXPECT_EQ(FileKindIndex(kReportImplant, 3), 5);
    const QStringList tmj = ImageKindLabels(kReportTmj, 0);
    // Four single views, nine condyle sections a side, the panoramic and FILE: 4 + 18 + 1 + 1 =
    // 24.
    ASSERT_EQ(tmj.size(), 24);
    EXPECT_EQ(tmj[4], QStringLiteral("Right Condyle 1"));
    EXPECT_EQ(tmj[21], QStringLiteral("Left Condyle 9"));
    EXPECT_EQ(tmj[22], QStringLiteral("Panoramic"));
    EXPECT_EQ(ImageKindLabels(kReportMpr, 0).size(), 5);
    EXPECT_EQ(ImageKindLabels(kReportCeph, 0).size(), 7);
}

TEST(ReportImagePicture, NothingRenderedGivesTheBlackPicture)
{
    const std::uint8_t bgr[] = {1, 2, 3, 4, 5, 6};
    struct Case {
        const std::uint8_t* pixels;
        int w, h, bpp;
    };
    // After the entirely empty render, the rows break one condition apiece: zero width, negative
    // height, no pixels despite a good size, and two bytes per pixel. The fallback is 100 x 100 at
    // four bytes, 40000 in all, so the caller still gets a picture with a size.
    for (const Case& c : {Case{nullptr, 0, 0, 4}, Case{bgr, 0, 1, 3}, Case{bgr, 2, -1, 3}, Case{nullptr, 2, 1, 3},
                          Case{bgr, 2, 1, 2}}) {
        const ReportPicture p = PictureFromRender(c.pixels, c.w, c.h, c.bpp, 1.0);
        EXPECT_EQ(p.width, 100);
        EXPECT_EQ(p.height, 100);
        EXPECT_EQ(p.pixels.size(), 40000u);
        EXPECT_TRUE(std::all_of(p.pixels.begin(), p.pixels.end(), [](std::uint8_t v) { return v == 0; }));
    }
    const ReportPicture p = PictureFromRender(bgr, 2, 1, 3, 1.5);
    EXPECT_EQ(p.pixels, (std::vector<std::uint8_t>{1, 2, 3, 255, 4, 5, 6, 255})) << "the unused byte opaque";
    EXPECT_EQ(p.zoom, 1.5);
}

TEST(ReportImageFile, TypeByTheFinalExtension)
{
    // What follows the last dot of the file name decides, in upper or lower case; a dot in a
    // folder's name does not count.
    EXPECT_EQ(ImageFileTypeOf(QStringLiteral("/x/a.bmp.jpg")), ImageFileType::Jpeg);
    EXPECT_EQ(ImageFileTypeOf(QStringLiteral("/x/a.jpg.BMP")), ImageFileType::Bmp);
    EXPECT_EQ(ImageFileTypeOf(QStringLiteral("/x/A.JPEG")), ImageFileType::Jpeg);
    EXPECT_EQ(ImageFileTypeOf(QStringLiteral("/x.bmp/a")), ImageFileType::None);
    EXPECT_EQ(ImageFileTypeOf(QStringLiteral("/x/a.png")), ImageFileType::None);
    ReportPicture p;
    // The name alone settles this: the answer is Unsupported although the test has written no such
    // file.
    EXPECT_EQ(LoadReportImageFile(QStringLiteral("/x/a.png"), p), ImageFileResult::Unsupported);
    EXPECT_EQ(ImageFileMessageId(ImageFileResult::Unsupported), 5848u);
}

TEST(ReportImageFile, JpegsArePaddedGreyIsSpreadAndCmykOrHugeIsRefused)
{
    // A 101 x 50 colour JPEG: 104 x 52, black beyond the picture.
    std::vector<std::uint8_t> bgr(101 * 50 * 3, 200);
    QByteArray jpeg;
    vx::imaging::JpegOptions options;
    // Padding is switched off in the encoder so that the stream really is 101 x 50 and the
    // rounding up to 104 x 52 is the decoder's own.
    options.padToMultipleOf4 = false;
    ASSERT_EQ(vx::imaging::EncodeJpegBgr(bgr.data(), 101, 50, 3, options, jpeg), vx::imaging::JpegResult::Written);
    ReportPicture p;
    ASSERT_EQ(DecodeImageFile(ImageFileType::Jpeg, jpeg, p), ImageFileResult::Loaded);
    EXPECT_EQ(p.width, 104);
    EXPECT_EQ(p.height, 52);
    // The picture is captured by reference, so the lambda reads whichever one was decoded last.
    auto at = [&](int x, int y, int c) { return int(p.pixels[(std::size_t(y) * p.width + x) * 4 + c]); };
    // (100, 49) is the last real pixel, checked with a tolerance because JPEG is lossy. The four
    // samples after it are unsigned bytes, so a sum of 0 proves that none is above 0.
    EXPECT_NEAR(at(100, 49, 0), 200, 3);
    EXPECT_EQ(at(101, 10, 0) + at(103, 10, 1) + at(10, 50, 2) + at(10, 51, 0), 0);

    // Grey: blue, green and red alike.
    ASSERT_EQ(DecodeImageFile(ImageFileType::Jpeg, EncodeRawJpeg(8, 8, 1, 90), p), ImageFileResult::Loaded);
    EXPECT_NEAR(at(3, 3, 0), 90, 2);
    EXPECT_EQ(at(3, 3, 0), at(3, 3, 1));
    EXPECT_EQ(at(3, 3, 1), at(3, 3, 2));

    // CMYK: refused, its text on the error stream.
    QTemporaryDir dir;
    const QString cmykPath = dir.filePath(QStringLiteral("c.bmp.jpg"));
    {
        // The inner scope closes the file, which writes out its buffer before the loader opens it
        // by path.
        QFile f(cmykPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(EncodeRawJpeg(8, 8, 4, 90));
    }
    // Capturing has to begin before the load. GetCapturedStderr ends it, and the comparison covers
    // the whole output, line break included.
    testing::internal::CaptureStderr();
    EXPECT_EQ(LoadReportImageFile(cmykPath, p), ImageFileResult::JpegFourChannel);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Conversion code needed here. Left out of the demo program\n");

    // A header of 60000 x 60000: refused from the header, before anything is allocated.
    EXPECT_EQ(DecodeImageFile(ImageFileType::Jpeg, WithHeaderSize(jpeg, 60000, 60000), p), ImageFileResult::TooLarge);
    // One side alone is far below 60000 here, but 16384 x 5000 is still 81,920,000 pixels, about
    // 328 MB at four bytes each.
    EXPECT_EQ(DecodeImageFile(ImageFileType::Jpeg, WithHeaderSize(jpeg, 16384, 5000), p), ImageFileResult::TooLarge);
    EXPECT_EQ(ImageFileMessageId(ImageFileResult::TooLarge), 5846u);
    EXPECT_EQ(DecodeImageFile(ImageFileType::Jpeg, QByteArray("not a jpeg"), p), ImageFileResult::JpegHeader);
    // A cut stream may fail at more than one stage, so the test asks just that it does not count
    // as loaded.
    EXPECT_NE(DecodeImageFile(ImageFileType::Jpeg, jpeg.left(jpeg.size() / 2), p), ImageFileResult::Loaded);
}

TEST(ReportImageFile, BmpsReadAsBlueGreenRedAndHugeHeadersAreRefused)
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(qRgb(10, 20, 30));
    // The odd pixel in the bottom right corner reveals a flip: BMP rows are normally stored bottom
    // first, while the decoded picture runs from the top down.
    image.setPixel(2, 1, qRgb(200, 100, 50));
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "BMP"));
    ReportPicture p;
    ASSERT_EQ(DecodeImageFile(ImageFileType::Bmp, bmp, p), ImageFileResult::Loaded);
    // Unlike the JPEG above, a width of 3 is kept without padding.
    EXPECT_EQ(p.width, 3);
    EXPECT_EQ(p.height, 2);
    EXPECT_EQ(p.pixels[0], 30);
    EXPECT_EQ(p.pixels[2], 10);
    EXPECT_EQ(p.pixels[(1 * 3 + 2) * 4 + 0], 50);
    EXPECT_EQ(p.pixels[(1 * 3 + 2) * 4 + 2], 200);
    // The header's width and height (offsets 18 and 22) at 60000.
    QByteArray huge = bmp;
    // These fields are little-endian, so 0x60 goes first and 0xEA second. Their upper two bytes
    // are already 0 for so small a picture.
    for (int at : {18, 22}) {
        huge[at] = char(60000 & 0xFF);
        huge[at + 1] = char(60000 >> 8);
    }
    EXPECT_EQ(DecodeImageFile(ImageFileType::Bmp, huge, p), ImageFileResult::TooLarge);
    EXPECT_EQ(DecodeImageFile(ImageFileType::Bmp, QByteArray("BMxx"), p), ImageFileResult::BmpUnreadable);
    // Text after "BM" is no bitmap, however large the sizes its bytes seem to give.
    EXPECT_EQ(DecodeImageFile(ImageFileType::Bmp, QByteArray("BM this is plain text and by no means a bitmap"), p),
              ImageFileResult::BmpUnreadable);
}

TEST(ReportImageGeometry, FilePicturesFitThePrintableArea)
{
    // The width is the tighter limit: 600 / 1000 = 0.6, and 700 x 0.6 = 420.
    EXPECT_EQ(FitNewFilePicture(1000, 700, 600, 800), (ReportSize{600, 420}));
    EXPECT_EQ(FitNewFilePicture(1000, 700, 601.7, 800), (ReportSize{600, 420}));   // 601 x 421 lowered
    // A picture that already fits is not enlarged.
    EXPECT_EQ(FitNewFilePicture(300, 200, 600, 800), (ReportSize{300, 200}));
    EXPECT_EQ(FitFilePictureIntoFrame(400, 200, 100, 100), (ReportSize{100, 50}));
}

TEST(ReportImageGeometry, CropOriginsOfTheTenAnchors)
{
    const ReportRect clip{7, 9, 0, 0};
    // The picture exceeds the frame by 100 and 50, so the origins are none, half or the whole of
    // that. Anchors 0 to 7 go clockwise from the top left corner, 8 is the centre, and 9 takes the
    // clip's own left and top.
    const QPointF expected[] = {{0, 0},   {50, 0},   {100, 0},  {100, 25}, {100, 50},
                                {50, 50}, {0, 50},   {0, 25},   {50, 25},  {7, 9}};
    for (int a = 0; a < 10; ++a)
        EXPECT_EQ(CropOrigin(a, 300, 150, 200, 100, clip), expected[a]) << a;
}

TEST(ReportImageGeometry, DragStepsKeepTheAspectRefuseMarginsAndKeepAMinimum)
{
    const ImageBounds bounds{0, 0, 1000, 1000};
    const ReportRect r{300, 300, 500, 400};
    // ImageDragStep takes this by reference and an edge drag rewrites it, so it is set back to 2
    // before the refused steps below.
    float aspect = 2.0f;
    // Top left up by 10: 220 x 110 with the same bottom-right corner.
    EXPECT_EQ(ImageDragStep(r, 1, 0, -10, aspect, false, 200, 100, bounds, 16), (ReportRect{280, 290, 500, 400}));
    // Bottom right down by 10: the width follows the height before the step, and the next move catches up.
    const auto once = ImageDragStep(r, 3, 0, 10, aspect, false, 200, 100, bounds, 16);
    ASSERT_TRUE(once);
    // The old height of 100 x 2 still gives a width of 200, so the right edge stays at 500.
    EXPECT_EQ(*once, (ReportRect{300, 300, 500, 410}));
    // Now 110 is passed as the height, and 110 x 2 = 220 puts the right edge at 520 without
    // further movement.
    EXPECT_EQ(ImageDragStep(*once, 3, 0, 0, aspect, false, 200, 110, bounds, 16), (ReportRect{300, 300, 520, 410}));
    // A move past the right margin is refused as a whole.
    EXPECT_FALSE(ImageDragStep(r, 0, 600, 5, aspect, false, 200, 100, bounds, 16));
    // The same 5 pixels down succeed alone; above they were dropped along with the 600 across, as
    // 500 + 600 is past 1000.
    EXPECT_EQ(ImageDragStep(r, 0, 0, 5, aspect, false, 200, 100, bounds, 16), (ReportRect{300, 305, 500, 405}));
    // An edge of a true-size element moves alone and sets the aspect.
    EXPECT_EQ(ImageDragStep(r, 41, -100, 0, aspect, true, 200, 100, bounds, 16), (ReportRect{200, 300, 500, 400}));
    EXPECT_FLOAT_EQ(aspect, 3.0f);
    // Across the opposite edge, or below two handles, nothing happens.
    aspect = 2.0f;
    // The left edge would land at 550, past the right edge at 500.
    EXPECT_FALSE(ImageDragStep(r, 41, 250, 0, aspect, true, 200, 100, bounds, 16));
    // 100 - 95 leaves a height of 5, under the minimum of two handles, 2 x 16 = 32.
    EXPECT_FALSE(ImageDragStep(r, 3, 0, -95, aspect, false, 200, 100, bounds, 16));
    EXPECT_FALSE(ImageDragStep(r, 1, 0, 200, aspect, false, 200, 100, bounds, 16));
    // A refused step must leave the aspect alone as well, or the next drag would start from a
    // shape the frame does not have.
    EXPECT_FLOAT_EQ(aspect, 2.0f);
}

TEST(ReportImageGeometry, HandlesKeysAndGrid)
{
    // Points are relative to the frame, whose last pixel is (199, 99). So (200, 100) lies outside
    // and gives 0, the same answer as the middle, where there is no handle.
    EXPECT_EQ(ImageHandleAt({0, 0}, 200, 100, 8), 1);
    EXPECT_EQ(ImageHandleAt({199, 99}, 200, 100, 8), 3);
    EXPECT_EQ(ImageHandleAt({100, 2}, 200, 100, 8), 12);
    EXPECT_EQ(ImageHandleAt({2, 50}, 200, 100, 8), 41);
    EXPECT_EQ(ImageHandleAt({100, 50}, 200, 100, 8), 0);
    EXPECT_EQ(ImageHandleAt({200, 100}, 200, 100, 8), 0);
    // The printable area of an 8.5 x 11 inch page at 96 dpi: 0.25 x 96 = 24, 8.25 x 96 = 792 and
    // 10.75 x 96 = 1032.
    const ImageBounds bounds{24, 24, 792, 1032};
    EXPECT_FALSE(ImageKeyStep({24, 100, 124, 200}, ImageArrow::Left, 1, bounds));
    EXPECT_EQ(ImageKeyStep({25, 100, 125, 200}, ImageArrow::Left, 1, bounds), (ReportRect{24, 100, 124, 200}));
    EXPECT_EQ(ImageKeyStep({25, 100, 125, 200}, ImageArrow::Down, 19, bounds), (ReportRect{25, 119, 125, 219}));
    // 40 is 16 pixels from the origin, nearer to the line at 19 than to the one at 0, so the
    // corner goes to 24 + 19 = 43 and the size of 100 x 50 is kept.
    ReportPaper paper;   // 8.5 x 11, margins 0.25
    // Cell 19 at 96 dpi and 0.2 inch; origin 24.
    EXPECT_EQ(SnapImageToGrid({40, 40, 140, 90}, paper, 0.2, 96, 1.0f), (ReportRect{43, 43, 143, 93}));
    // 0.001 x 96 is about 0.1, a cell of less than one pixel, so there is no grid to snap to.
    EXPECT_FALSE(SnapImageToGrid({40, 40, 140, 90}, paper, 0.001, 96, 1.0f));
}

TEST(ReportImageRecord, HostileRecordsAreDroppedOrMended)
{
    struct Case {
        int screen, source, kind, anchor, ruler;
        float scale;
        bool kept;
        int anchorAfter, rulerAfter;
    };
    // A bad source or kind drops the record, while the other fields are mended: anchors -3 and 10
    // become 9, rulers 10 and -1 become 1, and a scale that is not a number becomes 1.0. The last
    // two numbers of a dropped row are not looked at.
    const Case cases[] = {
        {2, 1, 1, 8, 4, 1.0f, true, 8, 4},
        {2, 3, 1, 8, 4, 1.0f, false, 0, 0},
        {2, 0, 1, 8, 4, 1.0f, false, 0, 0},
        {1, 1, 4, 8, 4, 1.0f, false, 0, 0},   // "FILE" is no screen image
        {1, 2, 4, 8, 4, 1.0f, true, 8, 4},
        {2, 1, 23, 8, 4, 1.0f, false, 0, 0},
        {2, 1, 22, 8, 4, 1.0f, true, 8, 4},   // within the largest layout: "Image not Available" when not shown
        {3, 1, -1, 8, 4, 1.0f, false, 0, 0},
        {4, 1, 0, -3, 10, 1.0f, true, 9, 1},
        {5, 1, 0, 10, -1, std::nanf(""), true, 9, 1},
        {7, 1, 0, 0, 0, 1.0f, false, 0, 0},
    };
    for (const Case& c : cases) {
        ReportImageProps p;
        p.m_nSource = c.source;
        p.m_nImageKind = c.kind;
        p.m_nAnchor = c.anchor;
        p.m_nRulerPos = c.ruler;
        p.m_fScale = c.scale;
        QString why;
        EXPECT_EQ(CheckImageRecord(p, c.screen, &why), c.kept) << c.screen << " " << c.source << " " << c.kind;
        if (c.kept) {
            EXPECT_EQ(p.m_nAnchor, c.anchorAfter);
            EXPECT_EQ(p.m_nRulerPos, c.rulerAfter);
            // NaN differs from itself, so the comparison is false just for NaN, and then 1.0 is
            // expected.
            EXPECT_EQ(p.m_fScale, c.scale == c.scale ? c.scale : 1.0f);
        } else {
            EXPECT_FALSE(why.isEmpty());
        }
    }
}

TEST(ReportImageDrawing, FittedSqueezesTrueSizeCropsAndOutsideIsBlack)
{
    // 400 x 300, left half red, right half blue, painted into 200 x 100.
    ReportPicture pic = Solid(400, 300, 0, 0, 255);
    for (int y = 0; y < 300; ++y)
        for (int x = 200; x < 400; ++x) {
            std::uint8_t* d = &pic.pixels[(std::size_t(y) * 400 + x) * 4];
            d[0] = 255;
            d[2] = 0;
        }
    ReportImageView view;
    view.picture = &pic;
    // Fitting scales the axes separately, 400 to 200 and 300 to 100, so the colour edge at x = 200
    // lands at 100: pixel 99 is red and pixel 100 blue.
    view.trueSize = false;
    view.width100 = 200;
    view.height100 = 100;
    QImage out(200, 100, QImage::Format_RGB32);
    out.fill(Qt::white);
    {
        QPainter painter(&out);
        ASSERT_TRUE(DrawReportImagePicture(painter, QRectF(0, 0, 200, 100), view));
    }
    EXPECT_EQ(out.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(out.pixel(99, 99), qRgb(255, 0, 0));
    EXPECT_EQ(out.pixel(100, 0), qRgb(0, 0, 255));
    EXPECT_EQ(out.pixel(199, 99), qRgb(0, 0, 255));

    // A 50 x 40 true-size picture in a 100 x 80 frame at anchor 0: the rest of the frame is black.
    ReportPicture small = Solid(50, 40, 0, 255, 0);
    view.picture = &small;
    view.trueSize = true;
    view.anchor = 0;
    view.width100 = 100;
    view.height100 = 80;
    QImage frame(100, 80, QImage::Format_RGB32);
    // The white ground tells painted black from pixels that were left untouched.
    frame.fill(Qt::white);
    {
        // The scope ends this painter before the frame is filled again and given to a second one;
        // a paint device takes one painter at a time.
        QPainter painter(&frame);
        ASSERT_TRUE(DrawReportImagePicture(painter, QRectF(0, 0, 100, 80), view));
    }
    EXPECT_EQ(frame.pixel(49, 39), qRgb(0, 255, 0));
    EXPECT_EQ(frame.pixel(50, 10), qRgb(0, 0, 0));
    EXPECT_EQ(frame.pixel(10, 40), qRgb(0, 0, 0));
    EXPECT_EQ(frame.pixel(99, 79), qRgb(0, 0, 0));

    // Anchor 9 with a crop origin before the picture: black before it, the picture after.
    view.anchor = 9;
    // An origin of -20 starts the view 20 pixels before the picture, so the picture's first column
    // lands at x = 20.
    view.clip = {-20, 0, 30, 40};
    frame.fill(Qt::white);
    {
        QPainter painter(&frame);
        ASSERT_TRUE(DrawReportImagePicture(painter, QRectF(0, 0, 100, 80), view));
    }
    EXPECT_EQ(frame.pixel(19, 0), qRgb(0, 0, 0));
    EXPECT_EQ(frame.pixel(20, 0), qRgb(0, 255, 0));
}

TEST(ReportImageRulers, ListsOfTicksAndLabels)
{
    ReportPicture pic = Solid(100, 50, 0, 0, 0);
    ReportImageView view;
    view.picture = &pic;
    view.trueSize = false;
    view.trueWidth = 96;   // one inch at 96 dpi
    view.rulerPos = 7;     // top only
    ReportRulerInputs in;
    in.rect = QRect(0, 0, 192, 100);
    in.zoom = 2.0;
    ReportRulerList list = BuildReportRulers(view, in);
    // The picture's 25.4 mm fill 192 pixels, about 7.56 a millimetre, so 25 whole millimetres get
    // a tick.
    EXPECT_NEAR(list.ticksPerMm, 192 / 25.4, 1e-9);
    ASSERT_EQ(list.lines.size(), 25u);
    // Tick lengths are multiples of this cut-off value: 2 x 7 = 14 pixels, and 4 x 7 = 28 at the
    // tenth and twentieth.
    const int e = int(2.0 * 96 / 25.4);   // 7
    for (std::size_t j = 1; j <= 25; ++j)
        EXPECT_EQ(list.lines[j - 1].y2(), (j % 10 == 0 ? 4 : 2) * e) << j;
    EXPECT_EQ(list.lines[0].x1(), 8);   // ceil(7.56)
    ASSERT_EQ(list.texts.size(), 1u);
    EXPECT_EQ(list.texts[0].text, QStringLiteral("mm"));
    // A label 3 mm high at zoom 2: 22.68 + 0.5, cut to 23.
    EXPECT_EQ(list.texts[0].fontHeight, int(96 / 25.4 * 3 * 2 + 0.5));

    // Printing: ticks of 2 and 4 mm and a 3 mm label at any zoom.
    in.printing = true;
    in.deviceDpi = 600;
    in.zoom = 6.25;
    list = BuildReportRulers(view, in);
    // 600 / 25.4 = 23.6, cut to 23. The device's dpi sets the lengths when printing, and the zoom
    // of 6.25 does not enter.
    const int ep = int(600 / 25.4);
    ASSERT_FALSE(list.lines.empty());
    EXPECT_EQ(list.lines[0].y2(), 2 * ep);
    EXPECT_EQ(list.texts[0].fontHeight, int(600 / 25.4 * 3 + 0.5));

    // A true-size picture narrower than its frame at anchor 8: the top ruler only over the picture.
    in = ReportRulerInputs{};
    in.rect = QRect(0, 0, 200, 50);
    view.trueSize = true;
    view.anchor = 8;
    view.width100 = 200;
    view.height100 = 50;
    list = BuildReportRulers(view, in);
    ASSERT_FALSE(list.lines.empty());
    // The picture, 100 pixels wide and centred in 200, covers x = 50 to 150. At 96 dpi a
    // millimetre is 3.78 pixels, which leaves 26 ticks.
    EXPECT_GE(list.lines.front().x1(), 50);
    EXPECT_LE(list.lines.back().x1(), 150);
    EXPECT_EQ(list.lines.size(), std::size_t(std::floor(100 / (96 / 25.4))));

    // Nothing for position 5, a file, or no scale.
    for (auto change : {+[](ReportImageView& v) { v.rulerPos = 5; }, +[](ReportImageView& v) { v.fromFile = true; },
                        +[](ReportImageView& v) { v.trueSize = false; v.trueWidth = 0; },
                        +[](ReportImageView& v) { v.rulerPos = 11; }}) {
        // A copy per round keeps the changes apart, so one condition at a time empties the list.
        // The unary plus turns the lambdas into plain function pointers, which gives the loop's
        // list a single type.
        ReportImageView v = view;
        change(v);
        const ReportRulerList none = BuildReportRulers(v, in);
        EXPECT_TRUE(none.lines.empty());
        EXPECT_TRUE(none.texts.empty());
    }
    // All sides: four rulers.
    view.trueSize = false;
    view.trueWidth = 96;
    view.rulerPos = 4;
    // A square frame makes the four sides equally long, so they get 25 ticks apiece.
    in.rect = QRect(0, 0, 192, 192);
    list = BuildReportRulers(view, in);
    EXPECT_EQ(list.lines.size(), 4u * 25u);
}

TEST(ReportImageSketches, StrokesCollectAndResetTheirPen)
{
    ReportSketchStore store;
    store.SetPen(5, 0x0000FF);
    store.Begin({1, 1});
    // Extend returns just the segment from the last point to the new one. After End it returns
    // nothing and adds no point, as the count of 2 below shows.
    EXPECT_EQ(store.Extend({5, 5}), QLine(1, 1, 5, 5));
    store.End();
    EXPECT_FALSE(store.Extend({6, 6}));
    ASSERT_EQ(store.Strokes().size(), 1u);
    EXPECT_EQ(store.Strokes()[0].width, 5);
    EXPECT_EQ(store.Strokes()[0].points.size(), 2u);
    // A stroke is still stored, so the pen keeps its width of 5; the defaults come back once
    // RemoveLast has emptied the store.
    store.ResetPenIfEmpty();
    EXPECT_EQ(store.Current().width, 5);
    store.RemoveLast();
    store.ResetPenIfEmpty();
    EXPECT_EQ(store.Current().width, kDefaultSketchWidth);
    EXPECT_EQ(store.Current().colour, kDefaultSketchColour);
}
