#include "core/DataRawPAN.h"

#include "core/DataTags.h"
#include "core/KORLog.h"

#include <new>

namespace tags = vx::tags;

CDataRawPAN::CDataRawPAN()
{
    m_nType = DATA_TYPE_RAW_PAN;
}

CDataRawPAN::~CDataRawPAN()
{
    m_dPan1012.reset();
    m_dPan1028.reset();
    FreeFrames(true);
}

BOOL CDataRawPAN::LoadData(const QString& path, bool previewOnly)
{
    if (!ReadDICOMFile(SplitPath(path)) || !ReadCommonModules() || !ReadPrivateModule() || !GetPixelData(previewOnly))
        return FALSE;
    ReleaseElementList();   // the pixel bytes are in the frames now
    return TRUE;
}

BOOL CDataRawPAN::WritePrivateModule()
{
    const bool ok = AddTagFloatText(tags::Pan(0x1010), m_dPan1010) && AddTagInteger(tags::Pan(0x1011), m_nPan1011)
                    && AddTagRealArray(tags::Pan(0x1012), m_dPan1012.get(), kPanArraySize)
                    && AddTagRealArray(tags::Pan(0x1028), m_dPan1028.get(), kPanArraySize)
                    && AddTagFloatText(tags::Pan(0x1013), m_dPan1013) && AddTagFloatText(tags::Pan(0x1014), m_dPan1014)
                    && AddTagFloatText(tags::Pan(0x1015), m_dPan1015) && AddTagInteger(tags::Pan(0x1016), m_nPan1016)
                    && AddTagInteger(tags::Pan(0x1017), m_nPan1017) && AddTagInteger(tags::Pan(0x1018), m_nPan1018)
                    && AddTagFloatText(tags::Pan(0x1019), m_dPan1019) && AddTagFloatText(tags::Pan(0x1020), m_dPan1020)
                    && AddTagInteger(tags::Pan(0x1027), m_Frames.IsEmpty() ? 0 : m_nPan1027)
                    && AddTagInteger(tags::Pan(0x1029), m_nPan1029) && AddTagInteger(tags::Pan(0x1030), m_nPan1030)
                    && AddTagInteger(tags::Pan(0x1031), m_nPan1031) && AddTagInteger(tags::Pan(0x1033), m_nRegion[0])
                    && AddTagInteger(tags::Pan(0x1038), m_nPan1038);
    return ok ? TRUE : FALSE;
}

BOOL CDataRawPAN::ReadPrivateModule()
{
    ReadDecimal(tags::Pan(0x1010), 0, m_dPan1010);
    ReadInteger(tags::Pan(0x1011), 0, m_nPan1011);
    m_dPan1012.reset(new (std::nothrow) double[kPanArraySize]());
    m_dPan1028.reset(new (std::nothrow) double[kPanArraySize]());
    if (!m_dPan1012 || !m_dPan1028) {
        LogInfo(u"CDataRawPAN::Failed allocating variable array.");
        return FALSE;
    }
    ReadRealArray(tags::Pan(0x1012), m_dPan1012.get(), kPanArraySize);
    ReadRealArray(tags::Pan(0x1028), m_dPan1028.get(), kPanArraySize);
    ReadDecimal(tags::Pan(0x1013), 0, m_dPan1013);
    ReadDecimal(tags::Pan(0x1014), 0, m_dPan1014);
    ReadDecimal(tags::Pan(0x1015), 0, m_dPan1015);
    ReadInteger(tags::Pan(0x1016), 0, m_nPan1016);
    ReadInteger(tags::Pan(0x1017), 0, m_nPan1017);
    ReadInteger(tags::Pan(0x1018), 0, m_nPan1018);
    ReadDecimal(tags::Pan(0x1019), 0, m_dPan1019);
    ReadDecimal(tags::Pan(0x1020), 0, m_dPan1020);
    ReadDecimal(tags::Pan(0x1023), 0, m_dExposureTime);
    ReadInteger(tags::Pan(0x1024), 0, m_nKVP);
    ReadInteger(tags::Pan(0x1025), 0, m_nTubeCurrent);
    ReadInteger(tags::Pan(0x1026), 0, m_nFrameCount);
    ReadInteger(tags::Pan(0x1027), 0, m_nPan1027);
    ReadInteger(tags::Pan(0x1029), 0, m_nPan1029);
    ReadInteger(tags::Pan(0x1030), 0, m_nPan1030);
    ReadInteger(tags::Pan(0x1031), 0, m_nPan1031);
    ReadInteger(tags::Pan(0x1033), 0, m_nRegion[0]);
    if (!ReadInteger(tags::Pan(0x1038), 0, m_nPan1038))
        m_nPan1038 = 32;
    return TRUE;
}

BOOL CDataRawPAN::SaveData()
{
    LogInfo(u"CDataRawPAN::SaveData, file %s%s", m_strFolder, m_strFileName);
    m_nInstanceCounter = 0;
    if (!CreateElementList() || !WriteCommonModules(0) || !WritePrivateModule())
        return FALSE;
    const BOOL saved = SaveDICOMFile(0, false);
    FinishWriting();
    return saved;
}
