// The one list of the fields that the study summary (CStudySummary) shares by name with the loaded study's
// description (CStudyInfo), and the copies that use it: from the description into a summary and back, and from the
// summary of the information cache into the main window's summary. Fields that the copies treat apart (the scanner
// text, the model names, the volume size, the device serial) are set by the callers.
#pragma once

#include "volume/study/StudyInfo.h"
#include "volume/study/StudySummary.h"

#include <tuple>
#include <utility>

inline constexpr auto kStudySummaryFields = std::make_tuple(
    std::pair{&CStudySummary::m_csPatientName, &CStudyInfo::m_csPatientName},
    std::pair{&CStudySummary::m_csCharacterSet, &CStudyInfo::m_csCharacterSet},
    std::pair{&CStudySummary::m_nNumSlices, &CStudyInfo::m_nNumSlices},
    std::pair{&CStudySummary::m_bMultiFrame, &CStudyInfo::m_bMultiFrame},
    std::pair{&CStudySummary::m_dVoxelSize, &CStudyInfo::m_dVoxelSize},
    std::pair{&CStudySummary::m_dColumnSpacing, &CStudyInfo::m_dColumnSpacing},
    std::pair{&CStudySummary::m_dSliceThickness, &CStudyInfo::m_dSliceThickness},
    std::pair{&CStudySummary::m_dPrivateValue1, &CStudyInfo::m_dPrivateValue1},
    std::pair{&CStudySummary::m_dPrivateValue2, &CStudyInfo::m_dPrivateValue2},
    std::pair{&CStudySummary::m_sMinValue, &CStudyInfo::m_sMinValue},
    std::pair{&CStudySummary::m_sMaxValue, &CStudyInfo::m_sMaxValue},
    std::pair{&CStudySummary::m_sMinValueAtLoad, &CStudyInfo::m_sMinValueAtLoad},
    std::pair{&CStudySummary::m_nColumns, &CStudyInfo::m_nColumns},
    std::pair{&CStudySummary::m_nRows, &CStudyInfo::m_nRows},
    std::pair{&CStudySummary::m_csStudyDate, &CStudyInfo::m_csStudyDate},
    std::pair{&CStudySummary::m_csInstanceUid, &CStudyInfo::m_csInstanceUid});

// The listed fields of `from` into `to`.
inline void CopySummaryFields(CStudySummary& to, const CStudyInfo& from)
{
    std::apply([&](const auto&... f) { ((to.*f.first = from.*f.second), ...); }, kStudySummaryFields);
}

inline void CopySummaryFields(CStudyInfo& to, const CStudySummary& from)
{
    std::apply([&](const auto&... f) { ((to.*f.second = from.*f.first), ...); }, kStudySummaryFields);
}

inline void CopySummaryFields(CStudySummary& to, const CStudySummary& from)
{
    std::apply([&](const auto&... f) { ((to.*f.first = from.*f.first), ...); }, kStudySummaryFields);
}
