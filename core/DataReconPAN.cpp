#include "core/DataReconPAN.h"

#include "core/DataSystem.h"
#include "core/DataTags.h"
#include "core/DateNumberText.h"
#include "core/KORLog.h"
#include "platform/dicom/DicomElementList.h"

#include <new>

namespace tags = vx::tags;

CDataReconPAN::CDataReconPAN()
{
    m_nType = DATA_TYPE_RECON_PAN;
}

CDataReconPAN::~CDataReconPAN()
{
    FreeFrames(true);
}

BOOL CDataReconPAN::LoadData(const QString& path)
{
    return ReadDICOMFile(SplitPath(path)) && ReadCommonModules() && ReadPrivateModule() && GetPixelData(false);
}

BOOL CDataReconPAN::WritePrivateModule()
{
    const bool ok = AddTagFloatText(tags::Pan(0x1010), m_dPan1010) && AddTagInteger(tags::Pan(0x1011), m_nPan1011)
                    && AddTagRealArray(tags::Pan(0x1012), m_dPan1012, kPanArraySize)
                    && AddTagRealArray(tags::Pan(0x1028), m_dPan1028, kPanArraySize)
                    && AddTagFloatText(tags::Pan(0x1013), m_dPan1013) && AddTagFloatText(tags::Pan(0x1014), m_dPan1014)
                    && AddTagFloatText(tags::Pan(0x1015), m_dPan1015) && AddTagInteger(tags::Pan(0x1016), m_nPan1016)
                    && AddTagInteger(tags::Pan(0x1017), m_nPan1017) && AddTagInteger(tags::Pan(0x1018), m_nPan1018)
                    && AddTagFloatText(tags::Pan(0x1019), m_dPan1019) && AddTagFloatText(tags::Pan(0x1020), m_dPan1020)
                    && AddTagInteger(tags::Pan(0x1038), m_nPan1038);
    return ok ? TRUE : FALSE;
}

BOOL CDataReconPAN::ReadPrivateModule()
{
    for (int i = 0; i < 2; ++i) {
        QByteArray value;
        if (m_pElementList && m_pElementList->GetString(tags::ImagerPixelSpacing, i, value))
            m_dImagerPixelSpacing[i] = ParseDoubleCA(value.constData());
    }
    ReadDecimal(tags::Pan(0x1010), 0, m_dPan1010);
    ReadInteger(tags::Pan(0x1011), 0, m_nPan1011);
    ReadRealArray(tags::Pan(0x1012), m_dPan1012, kPanArraySize);
    ReadRealArray(tags::Pan(0x1028), m_dPan1028, kPanArraySize);
    ReadDecimal(tags::Pan(0x1013), 0, m_dPan1013);
    ReadDecimal(tags::Pan(0x1014), 0, m_dPan1014);
    ReadDecimal(tags::Pan(0x1015), 0, m_dPan1015);
    ReadInteger(tags::Pan(0x1016), 0, m_nPan1016);
    ReadInteger(tags::Pan(0x1017), 0, m_nPan1017);
    ReadInteger(tags::Pan(0x1018), 0, m_nPan1018);
    ReadDecimal(tags::Pan(0x1019), 0, m_dPan1019);
    ReadDecimal(tags::Pan(0x1020), 0, m_dPan1020);
    ReadInteger(tags::Pan(0x1038), 0, m_nPan1038);
    return TRUE;
}

BOOL CDataReconPAN::ConvertFrameToSigned()
{
    if (m_Frames.GetSize() != 1 || m_Frames.GetAt(0) == nullptr)
        return FALSE;
    const std::size_t count = static_cast<std::size_t>(m_Frames.m_nFrameWidth) * m_Frames.m_nFrameHeight;
    short* converted = new (std::nothrow) short[count > 0 ? count : 1];
    if (converted == nullptr)
        return FALSE;
    const short* source = m_Frames.GetAt(0);
    for (std::size_t i = 0; i < count; ++i)
        converted[i] = static_cast<short>(static_cast<unsigned short>(static_cast<unsigned short>(source[i]) ^ 0x8000u));
    FreeFrames(true);
    m_Frames.Add(converted);
    return TRUE;
}

BOOL CDataReconPAN::SaveData()
{
    LogInfo(u"CDataReconPAN::SaveData");
    if (!ConvertFrameToSigned())
        return FALSE;
    m_nInstanceCounter = 0;
    if (!CreateElementList() || !WriteCommonModules(0) || !WritePrivateModule())
        return FALSE;
    const BOOL saved = SaveDICOMFile(0, false);
    FinishWriting();
    if (System().m_strAutoSend == QStringLiteral("0"))
        return saved;
    return AutoSend();
}
