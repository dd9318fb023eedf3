// Volume filters that work in place on the loaded volume, slice by slice. The Brellix filter reduces noise in soft
// tissue and leaves bone untouched: a bone threshold comes from the volume's histogram, and every voxel whose
// smoothed value lies below it becomes the mean of the smoothed voxels along six short axis-parallel sticks around
// it, each stick ending where bone begins. Only the smoothed slices within the stick's reach are held at a time.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

class CWinApp;
struct AppInputs;

class CVolumeFilter {
public:
    // The slice pointers are copied (the slices are not owned). Sizes are all 0 without slices, with a size that is
    // not positive or with slices of more than 2^31 - 1 samples.
    CVolumeFilter(short* const* slices, int columns, int rows, int sliceCount, double voxelSize);
    CVolumeFilter(const CVolumeFilter&) = delete;
    CVolumeFilter& operator=(const CVolumeFilter&) = delete;
    virtual ~CVolumeFilter();

    virtual bool Apply() = 0;
    virtual QString GetDescription();

    std::vector<short*> m_vSlices;
    int m_nColumns = 0;
    int m_nRows = 0;
    int m_nSlices = 0;
    double m_dVoxelSize = 0.0;  // mm
    int m_nSliceSize = 0;       // columns x rows
    void (*m_pfnProgress)(double fraction) = nullptr;
};

class CBrellixFilter : public CVolumeFilter {
public:
    CBrellixFilter(short* const* slices, int columns, int rows, int sliceCount, double voxelSize);
    ~CBrellixFilter() override;

    // Filters the volume in place. FALSE only when the smoothed slices cannot be allocated (the volume is then
    // unchanged). A stick shorter than one voxel (voxel sizes above 2.5 mm, or no usable voxel size) filters nothing.
    bool Apply() override;
    // "[Brellix <stick voxels>,<bone threshold>] "
    QString GetDescription() override;

    // The bone threshold from the histogram of the values -1000 .. 4000: the first value from the histogram's peak
    // (at or above -500) up to m_sSearchHigh whose count is at most m_nPercent % of the peak's; 150 when none is.
    void ComputeBoneThreshold();
    // Moves the ring on by one slice and fills its last buffer with slice `index` smoothed by 1 2 1 in each direction
    // (down the columns, then along the rows; -1000 beyond the slice's edges). Beyond the last slice the buffer keeps
    // its contents, which are never read.
    void LoadRingSlice(int index);
    // Filters slice `slice` from the smoothed slices in the ring, whose middle buffer holds that slice.
    void FilterSlice(int slice);

    double m_dStickLength = 2.5;  // mm
    int m_nStickVoxels = 0;       // trunc(stick length / voxel size), minus 1 when even
    int m_nHalfStick = 0;         // voxels on each side of the centre
    int m_nPercent = 10;
    std::int16_t m_sHistogramPeak = 0;
    std::int16_t m_sBoneThreshold = 150;
    std::int16_t m_sSearchHigh = 1500;
    std::int16_t m_sSearchLow = -500;
    std::vector<short*> m_vRing;            // smoothed slices around the one being filtered
    std::vector<std::uint32_t> m_vHistogram;  // counts of the values -1000 .. 4000

private:
    void FreeRing();
};

// The main window's use after a study's raw data has loaded: when the profile integer "DralicEbl" of section
// "Defaults" is non-zero, filters the volume given (the application's loaded volume, ReadAppInputs) and logs the
// run. FALSE only when the filter ran and failed (the volume is then unchanged).
bool ApplyBrellixFilterIfEnabled(CWinApp& app, const AppInputs& volume);
