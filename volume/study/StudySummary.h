// The main window's record of the loaded study, shown in the Preview's information panel. The study-info loader
// fills it from the loaded study or from the study's information cache "StudyStatus.bin", and writes all but the last
// two texts to that cache.
#pragma once

#include <QString>

#include <cstdint>

struct CStudySummary {
    QString m_csPatientName;
    QString m_csCharacterSet;
    std::int32_t m_nNumSlices = 0;
    double m_dVoxelSize = 0.0;
    double m_dColumnSpacing = 0.0;
    double m_dSliceThickness = 0.0;
    double m_dPrivateValue1 = -9999.0;   // -9999.0: absent
    double m_dPrivateValue2 = -9999.0;
    std::int16_t m_sMinValue = 0;
    std::int16_t m_sMaxValue = 0;
    std::int32_t m_nColumns = 0;
    std::int32_t m_nRows = 0;
    QString m_csScanner;                 // manufacturer, a blank, the model name
    std::int16_t m_sMinValueAtLoad = 0;
    std::int32_t m_nVolumeBytes = 0;
    std::uint8_t m_bMultiFrame = 0;
    QString m_csStudyDate;
    QString m_csModelName;
    QString m_csInstanceUid;
    QString m_csDeviceSerial;
    QString m_csReserved;
};
