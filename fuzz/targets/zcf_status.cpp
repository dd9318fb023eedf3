// The automatic curve's panoramic files of the work-up ("ZCFPreviewScreen.bin", "ZCFRad.bin"/"ZCFMip.bin",
// "ZCFMeas.bin", "ZCFContour.bin"), each read as the main window reads it for a 64 x 48 x 30 study whose job has
// levels 3..6 and a 5 x 4 image. What a reader takes must fit the study and the job.
#include "detection/zcf/ZCFPointList.h"
#include "fuzz/FuzzSupport.h"
#include "screens/preview/model/ZcfStatusFiles.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = vx::fuzz::Bytes(data, size);
    const vx::preview::ZcfStudySize study{64, 48, 30};

    vx::preview::ZcfPreviewState state;
    if (vx::preview::DecodeZcfPreviewStatus(bytes, study, state)) {
        if (!vx::preview::IsZcfJobUsable(state.job, study) || state.job.m_ppSlices || state.job.m_pPointLists)
            std::abort();
        vx::preview::EncodeZcfPreviewStatus(state);
    }

    std::vector<std::int16_t> image;
    if (vx::preview::DecodeZcfImage(bytes, 5, 4, image) == vx::preview::ZcfImageRead::Ok && image.size() != 20)
        std::abort();

    auto measurements = std::make_unique<vx::preview::ZcfMeasurements>();
    if (vx::preview::DecodeZcfMeas(bytes, *measurements))
        for (const auto& slot : *measurements)
            if (slot.distanceCount < 0 || slot.distanceCount > 9 || slot.huCount < 0 || slot.huCount > 4)
                std::abort();

    CZCFJob job;
    job.m_nColumns = 64;
    job.m_nRows = 48;
    job.m_nSlices = 30;
    job.m_nPanoWidth = 5;
    job.m_nPanoHeight = 4;
    job.m_sFirstLevel = 3;
    job.m_sJawTop = 6;
    CZCFPointListArray lists;
    if (vx::preview::DecodeZcfContour(bytes, job, lists)) {
        if (lists.m_nCount != 4 || !job.m_pArchRecords || static_cast<int>(job.m_pArchRecords[0].d[0]) != 5)
            std::abort();
        for (int l = 0; l < lists.m_nCount; ++l)
            if (lists.m_pLists[l].m_nCount > lists.m_pLists[l].m_nCapacity || lists.m_pLists[l].m_nCapacity != 4)
                std::abort();
        vx::preview::EncodeZcfContour(job, lists);
    }
    delete[] job.m_pArchRecords;
    return 0;
}
