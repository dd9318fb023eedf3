// The raw images of a panoramic acquisition as a study data object: a file "RAWPAN_" + study UID in the day folder
// whose private element (0071,1027) holds the acquisition frames and then the preview frames, uncompressed, with the
// panoramic values in the maker's private group 0021.
#pragma once

#include "core/Data.h"

#include <memory>

class CDataRawPAN : public CData {
public:
    static constexpr int kPanArraySize = kPanArrayValues;

    CDataRawPAN();
    ~CDataRawPAN() override;

    BOOL SaveData() override;
    BOOL LoadData(const QString& path, bool previewOnly);
    BOOL WritePrivateModule();
    BOOL ReadPrivateModule();

    double m_dPan1010 = 0.0;
    int m_nPan1011 = 0;
    std::unique_ptr<double[]> m_dPan1012;   // 25 values; null until read or set
    std::unique_ptr<double[]> m_dPan1028;   // 25 values; null until read or set
    int m_nPan1029 = 0;
    int m_nPan1030 = 0;
    double m_dPan1013 = 0.0;
    double m_dPan1014 = 0.0;
    double m_dPan1015 = 0.0;
    int m_nPan1016 = 0;
    int m_nPan1017 = 0;
    int m_nPan1018 = 0;
    double m_dPan1019 = 0.0;
    double m_dPan1020 = 0.0;
    int m_nPan1027 = 0;
    int m_nPan1038 = 0;

private:
    PanCore Core();
};
