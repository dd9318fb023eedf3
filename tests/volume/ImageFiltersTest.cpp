/*
 * Runs the sharpening and CLAHE filters of CImageFilters on small images built in memory and
 * compares the samples with fixed results or bounds. The filters overwrite the buffer they are
 * given, so a test either starts from a fresh copy or relies on a call leaving the samples alone.
 * The sharpening tests and ApplyClahe take their settings from the object that Filters() prepares,
 * while the static Clahe gets its range, regions, bins and clip limit as arguments.
 */
#include "volume/ImageFilters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using Image = std::vector<short>;

// A 5 x 5 image with masked samples inside and on the border.
const Image kInput = {
    100,    200,  300,   400,    500,    //
    150,    1000, -25000, 800,   600,    //
    200,    900,  700,   -25000, 650,    //
    -25000, 300,  2000,  5000,   700,    //
    300,    400,  500,   600,    32000,  //
};

// The volume minimum acts as a floor in the sharpening results: the hard kernel's sum of -1800 for
// the sample 300 in kInput comes out as -1000. The maximum is no such ceiling there, since 5000
// becomes 21700 with a maximum of 4000.
CImageFilters Filters(short volumeMin = -1000, short volumeMax = 4000)
{
    CImageFilters filters;
    filters.m_nKernelSize = 3;
    filters.m_sVolumeMin = volumeMin;
    filters.m_sVolumeMax = volumeMax;
    return filters;
}

} // namespace

TEST(ImageFilters, GoldenFiveByFivePerKernel)
{
    struct Case {
        const char* name;
        void (*run)(CImageFilters&, short*);
        Image expected;
    };
    // Worked for the sample 1000 in the second row. Mild: (14 * 1000 - 2550) / 6 = 1908, where
    // 2550 sums the neighbours without the masked -25000. Hard: 5 * 1000 - (200 + 150 + 900) =
    // 3750, again without it. Unsharp counts the masked sample in the mean of nine, -21450 / 9 =
    // -2383, and gives 1000 + 3 * (1000 + 2383) = 11149. Neighbours enter with their original
    // values, not the ones already sharpened, and the border keeps its samples.
    const Case cases[] = {
        {"mild", [](CImageFilters& f, short* p) { f.SharpenMild(p, 5, 5); },
         {100, 200, 300, 400, 500,          //
          150, 1908, -25000, 1341, 600,     //
          200, 1375, -33, -25000, 650,      //
          -25000, -133, 3266, 5475, 700,    //
          300, 400, 500, 600, 32000}},
        {"hard", [](CImageFilters& f, short* p) { f.SharpenHard(p, 5, 5); },
         {100, 200, 300, 400, 500,          //
          150, 3750, -25000, 3000, 600,     //
          200, 2300, 600, -25000, 650,      //
          -25000, -1000, 3500, 21700, 700,  //
          300, 400, 500, 600, 32000}},
        {"unsharp", [](CImageFilters& f, short* p) { f.UnsharpMask(p, 5, 5, 3.0); },
         {100, 200, 300, 400, 500,           //
          150, 11149, -32768, 18548, 600,    //
          200, 18516, 15898, -32768, 650,    //
          -25000, 7764, 12866, 14285, 700,   //
          300, 400, 500, 600, 32000}},
    };
    for (const Case& c : cases) {
        CImageFilters filters = Filters();
        // Each kernel needs its own copy, because the filter writes its result over the input.
        Image image = kInput;
        c.run(filters, image.data());
        EXPECT_EQ(c.expected, image) << c.name;
    }
}

TEST(ImageFilters, KernelLimitsAndFlatRegions)
{
    struct Case {
        const char* name;
        short centre;
        short around;
        short expected;
    };
    // 3 x 3 images: the centre is the only pixel the kernels change.
    const Case mild[] = {
        {"constant keeps its value", 1234, 1234, 1234},
        {"negative constant", -700, -700, -700},
        {"sum at -1000 or below", -1000, -1000, -1000},
        {"far below", -3000, -3000, -1000},
        {"bright centre", 20000, 0, 32767},
        {"quotient truncates toward zero", -1, 0, -2},  // -14 / 6
    };
    // With eight equal neighbours the mild result is (14 * centre - 8 * around) / 6, so a constant
    // image gives its own value back. The bright centre gives 280000 / 6 = 46666, which must be
    // limited to 32767 rather than wrap round in a short.
    for (const Case& c : mild) {
        Image image(9, c.around);
        image[4] = c.centre;
        CImageFilters filters = Filters();
        filters.SharpenMild(image.data(), 3, 3);
        EXPECT_EQ(c.expected, image[4]) << c.name;
    }

    // The mean of nine is 2222, so the unsharp result would be 20000 + 3 * 17778 = 73334. The
    // negative centre mirrors this, and both must stop at the ends of the short range, not at the
    // volume limits.
    Image image(9, 0);
    image[4] = 20000;
    CImageFilters filters = Filters();
    filters.UnsharpMask(image.data(), 3, 3, 3.0);
    EXPECT_EQ(32767, image[4]);
    // The first call has overwritten the centre, so the image is built anew.
    image.assign(9, 0);
    image[4] = -20000;
    filters.UnsharpMask(image.data(), 3, 3, 3.0);
    EXPECT_EQ(-32768, image[4]);

    // The hard kernel runs only at kernel size 3.
    image = kInput;
    // The same input at size 3 changes, for example 1000 to 3750, so an unchanged image shows that
    // the size stopped the kernel.
    filters.m_nKernelSize = 5;
    filters.SharpenHard(image.data(), 5, 5);
    EXPECT_EQ(kInput, image);
}

TEST(ImageFilters, ThinImagesAreLeftAlone)
{
    // None of these sizes has a pixel with neighbours on all four sides. The samples start at
    // -2000, below the volume minimum, so even a mere limiting of the values would show up as a
    // change.
    for (auto [w, h] : {std::pair{1, 5}, std::pair{5, 1}, std::pair{2, 2}}) {
        Image image(static_cast<std::size_t>(w * h));
        for (std::size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<short>(i * 911 - 2000);
        const Image before = image;
        CImageFilters filters = Filters();
        filters.SharpenMild(image.data(), w, h);
        filters.SharpenHard(image.data(), w, h);
        filters.UnsharpMask(image.data(), w, h, 3.0);
        EXPECT_EQ(before, image) << w << "x" << h;
    }
}

TEST(ImageFilters, ClaheGoldenWithRegionsThatDoNotDivideTheWidth)
{
    // 10 x 8 with 3 x 2 regions: regions of 3 x 4 samples, and the right border block also takes the tenth column.
    std::vector<unsigned short> image = {
        20,  57,  94,  131, 168, 205, 42,  79,  116, 153,  //
        73,  121, 169, 217, 65,  113, 161, 132, 180, 28,   //
        126, 185, 44,  103, 85,  144, 203, 185, 44,  103,  //
        179, 49,  119, 112, 182, 175, 45,  38,  108, 178,  //
        32,  113, 117, 198, 202, 83,  87,  91,  172, 176,  //
        85,  177, 192, 207, 99,  114, 129, 144, 36,  51,   //
        138, 41,  67,  93,  119, 145, 171, 197, 100, 126,  //
        191, 28,  65,  102, 139, 176, 213, 50,  87,  124,  //
    };
    const std::vector<unsigned short> expected = {
        36,  69,  107, 139, 167, 205, 52,  102, 134, 167,  //
        102, 134, 178, 217, 69,  123, 161, 151, 200, 36,   //
        151, 200, 52,  107, 85,  151, 211, 200, 52,  118,  //
        200, 69,  130, 126, 184, 171, 52,  52,  114, 191,  //
        36,  134, 131, 197, 208, 79,  93,  93,  175, 183,  //
        118, 200, 207, 212, 114, 123, 133, 138, 52,  69,   //
        167, 52,  79,  107, 134, 156, 167, 184, 102, 118,  //
        217, 36,  79,  118, 167, 178, 205, 69,  85,  118,  //
    };
    // The mapping depends on the position as well as the value: 113 becomes 123 in the second row
    // but 134 in the fifth.
    EXPECT_EQ(CLAHE_OK, CImageFilters::Clahe(image.data(), 10, 8, 20, 217, 3, 2, 16, 2.0f));
    EXPECT_EQ(expected, image);
}

TEST(ImageFilters, ClaheResultsAndEarlyReturns)
{
    std::vector<unsigned short> image(16 * 16);
    // 37 and 300 share no factor, so the 256 samples are all different and stay within 100..399,
    // the range passed to the valid calls below.
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<unsigned short>(100 + (i * 37) % 300);
    const auto before = image;
    struct Case {
        const char* name;
        unsigned short minimum, maximum;
        unsigned int regions, bins;
        float clip;
        int result;
    };
    const Case cases[] = {
        {"maximum 65535", 100, 65535, 4, 64, 2.0f, CLAHE_ERROR_MAXIMUM},
        {"flat range", 300, 300, 4, 64, 2.0f, CLAHE_ERROR_RANGE},
        {"minimum above maximum", 400, 100, 4, 64, 2.0f, CLAHE_ERROR_RANGE},
        {"one region", 100, 399, 1, 64, 2.0f, CLAHE_ERROR_REGIONS},
        {"clip limit 1", 100, 399, 4, 64, 1.0f, CLAHE_OK},
    };
    // The cases share one image, which works because each of them must leave it unchanged. A clip
    // limit of 1 does so too, yet reports success instead of an error.
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, CImageFilters::Clahe(image.data(), 16, 16, c.minimum, c.maximum, c.regions, c.regions,
                                                 c.bins, c.clip))
            << c.name;
        EXPECT_EQ(before, image) << c.name;
    }
    // Zero bins means 128; a clip limit below 1 fits fewer counts than a region has and still ends.
    auto a = image;
    auto b = image;
    EXPECT_EQ(CLAHE_OK, CImageFilters::Clahe(a.data(), 16, 16, 100, 399, 4, 4, 0, 3.0f));
    EXPECT_EQ(CLAHE_OK, CImageFilters::Clahe(b.data(), 16, 16, 100, 399, 4, 4, 128, 3.0f));
    EXPECT_EQ(a, b);
    // Without this check, two calls that both did nothing would pass as equal.
    EXPECT_NE(before, a);
    // The 4 x 4 regions hold 16 samples each, on average 4 per bin. A quarter of that is 1, so
    // four bins can take 4 of the 16 counts and the rest has no place to go. The input is the
    // previous call's result.
    EXPECT_EQ(CLAHE_OK, CImageFilters::Clahe(a.data(), 16, 16, 100, 399, 4, 4, 4, 0.25f));
    EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](unsigned short v) { return v >= 100 && v <= 399; }));
}

TEST(ImageFilters, FlatImageIsOnlyLimitedBelowTheVolumeMaximum)
{
    // The upper limit is exclusive and the lower one inclusive: 3000 with a maximum of 1000
    // becomes 999, while -1500 becomes -1000 itself. The short(...) casts give the three tuples
    // one type, which the braced list needs.
    for (auto [value, volumeMax, expected] : {std::tuple{short(250), short(4000), short(250)},
                                              std::tuple{short(3000), short(1000), short(999)},
                                              std::tuple{short(-1500), short(4000), short(-1000)}}) {
        Image image(20 * 12, value);
        CImageFilters filters = Filters(-1000, volumeMax);
        filters.ApplyClahe(image.data(), 20, 12);
        EXPECT_TRUE(std::all_of(image.begin(), image.end(), [&](short v) { return v == expected; }))
            << value << " with maximum " << volumeMax << " gave " << image[0];
    }
}

TEST(ImageFilters, ClaheKeepsTheVolumesUpperRange)
{
    // Values spread over 2000..3899 in a volume of -1000..4000: the upper part of the range is equalised like the
    // rest instead of being cut off at 3000.
    Image image(32 * 32);
    // 677 and 1900 share no factor, so the 1024 samples are all different. Both ends occur: i = 0
    // gives 2000 and i = 87 gives 3899.
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<short>(2000 + (i * 677) % 1900);
    CImageFilters filters = Filters(-1000, 4000);
    filters.ApplyClahe(image.data(), 32, 32);
    EXPECT_GE(*std::min_element(image.begin(), image.end()), 2000);
    EXPECT_EQ(3899, *std::max_element(image.begin(), image.end()));
    // Nearly half of the input lies above 3000, so 300 leaves room for equalisation to move
    // samples, while a cut at 3000 would leave none.
    EXPECT_GT(std::count_if(image.begin(), image.end(), [](short v) { return v > 3000; }), 300);
}
