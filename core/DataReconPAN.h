// The panoramic image reconstructed from a panoramic acquisition as a study data object: "PAN.dcm" in a folder named
// after its series UID, one frame, with the panoramic values in the maker's private group 0021.
#pragma once

#include "core/Data.h"

class CDataReconPAN : public CData {
public:
    static constexpr int kPanArraySize = kPanArrayValues;

    CDataReconPAN();
    ~CDataReconPAN() override;

    BOOL SaveData() override;
    BOOL LoadData(const QString& path);
    BOOL WritePrivateModule();
    BOOL ReadPrivateModule();
    // The one frame's samples taken as unsigned (0..65535) and stored signed: every sample minus 32768.
    BOOL ConvertFrameToSigned();

    double m_dPan1010 = 0.0;
    int m_nPan1011 = 0;
    double m_dPan1012[kPanArraySize] = {};
    double m_dPan1028[kPanArraySize] = {};
    double m_dPan1013 = 0.0;
    double m_dPan1014 = 0.0;
    double m_dPan1015 = 0.0;
    int m_nPan1016 = 0;
    int m_nPan1017 = 0;
    int m_nPan1018 = 0;
    double m_dPan1019 = 0.0;
    double m_dPan1020 = 0.0;
    int m_nPan1038 = 0;

private:
    PanCore Core();
};
