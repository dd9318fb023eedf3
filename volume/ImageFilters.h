// The 2D filters of the view images, all in place on signed 16-bit images of width x height samples: two 3 x 3
// sharpening kernels, an unsharp mask and contrast-limited adaptive histogram equalisation (CLAHE).
//
// Special samples: -25000 marks a masked sample that the two kernels leave out of their sums (a masked centre stays
// masked). The unsharp mask and CLAHE treat every sample as a value.
#pragma once

#include "core/SampleValues.h"

// CImageFilters::Clahe results.
constexpr int CLAHE_OK = 0;
constexpr int CLAHE_ERROR_MAXIMUM = -5;     // the maximum is 65535 or more
constexpr int CLAHE_ERROR_RANGE = -6;       // the minimum is not below the maximum (a flat image)
constexpr int CLAHE_ERROR_REGIONS = -7;     // fewer than 2 regions of at least one pixel in a direction
constexpr int CLAHE_ERROR_MEMORY = -8;      // the region maps cannot be allocated

class CImageFilters {
public:
    // Takes the volume's value range from the application.
    CImageFilters();
    virtual ~CImageFilters();

    // Kernel -1 at the eight neighbours and 14 at the centre; the weighted sum divided by 6 (truncated) and limited to
    // -1000 .. 32767. The border keeps its values; images narrower or lower than 2 are left alone.
    void SharpenMild(short* image, int width, int height);
    // Kernel 0 -1 0 / -1 5 -1 / 0 -1 0, not divided; masking, border and limits as SharpenMild. Only for a kernel size
    // of 3 (m_nKernelSize); any other size leaves the image alone.
    void SharpenHard(short* image, int width, int height);
    // result = trunc(gain x (centre - mean) + centre), mean = the 3 x 3 sum / 9 truncated, limited to the 16-bit
    // range. The border keeps its values; images narrower or lower than 2 are left alone.
    void UnsharpMask(short* image, int width, int height, double gain);
    // CLAHE of the samples within the volume's range: shifted to unsigned values from m_sVolumeMin, equalised with
    // 16 x 16 regions requested, 8192 bins and clip limit 2, shifted back and limited to m_sVolumeMin ..
    // m_sVolumeMax - 1. Images of fewer than 4 samples are left alone.
    void ApplyClahe(short* image, int width, int height);

    // Contrast-limited adaptive histogram equalisation in the published reference form, on unsigned samples all
    // within minimum .. maximum. The region counts are limited to 32 and then lowered one by one while they do not
    // divide the size and are above 4; each region counts the samples of its own rectangle; border blocks are half
    // regions, and the right and bottom ones also take the samples left over when the regions do not divide the size.
    // A clip limit of exactly 1 returns at once; 0 bins means 128; a clip limit of 0 or less means no clipping (an
    // absolute limit of 16384). Returns CLAHE_OK or one of the errors above (the image is then unchanged).
    static int Clahe(unsigned short* image, unsigned int xRes, unsigned int yRes, unsigned short minimum,
                     unsigned short maximum, unsigned int regionsX, unsigned int regionsY, unsigned int bins,
                     float clipLimit);

    int m_nKernelSize = 5;  // the filter worker sets 3 before each kernel filter
    short m_sVolumeMin = 0;  // the loaded volume's range (theApp's m_sVolumeMin, m_sVolumeMax)
    short m_sVolumeMax = 0;
};
