// The raw projections of one CT acquisition as a study data object: a multi-frame file in the day folder named after
// the study UID, acquisition frames and then preview frames in its pixel data (plain or as JPEG frames), and the
// acquisition values in the maker's private group 0019.
#pragma once

#include "core/Data.h"

class CDataRawCT : public CData {
public:
    CDataRawCT();
    ~CDataRawCT() override;

    BOOL SaveData() override;
    virtual void FreeAuxFrames();

    BOOL LoadData(const QString& path, bool previewOnly);
    BOOL WritePrivateModule();
    BOOL ReadPrivateModule();
    // m_nPan1031 x m_nTubeCurrent mapped through the two points (x0, y0) and (x1, y1); 0 when x1 equals x0.
    unsigned int InterpolateValue() const;

    int m_nAcq1012 = 0;
    int m_nAcq1020[2] = {0, 0};
    double m_dAcq1021[2] = {0.0, 0.0};
    double m_dAcq1022 = 0.0;
    int m_nAcq1040 = 0;
    int m_nAcq1041 = 0;
    int m_nAcq1042 = 0;
    int m_nAcq1033[3] = {0, 0, 0};
    double m_dAcq1030[2] = {0.0, 0.0};
    double m_dAcq1011 = 0.0;
    double m_dAcq1010 = 0.0;
    double m_dDistanceSourceToDetector = 0.0;
    double m_dDistanceSourceToPatient = 0.0;
    CFrameArray m_AuxFrames;   // filled by the acquisition side, never stored in files

    int m_nInterpolateX0 = 0;
    int m_nInterpolateY0 = 0;
    int m_nInterpolateX1 = 0;
    int m_nInterpolateY1 = 0;
};
