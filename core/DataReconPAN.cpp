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
    if (!ReadDICOMFile(SplitPath(path)) || !ReadCommonModules() || !ReadPrivateModule() || !GetPixelData(false))
        return FALSE;
    // The program stores the panoramic image with signed samples (Pixel Representation 1, always written). A copy
    // made for other systems holds unsigned ones instead: every sample and the Window Center + 32768, Pixel
    // Representation 0. Such a copy is shifted back, so it shows as the stored image does; a file that states no
    // representation is taken as stored.
    int representation = -1;
    if (!ReadInteger(tags::PixelRepresentation, 0, representation) || representation != 0)
        return TRUE;
    if (!ConvertFrameToSigned())
        return FALSE;
    // The centre is written as a whole number: the shift back is exact.
    m_nWindowCenter -= 32768;
    return TRUE;
}

CData::PanCore CDataReconPAN::Core()
{
    return {m_dPan1010, m_nPan1011, m_dPan1012, m_dPan1028, m_dPan1013, m_dPan1014,
            m_dPan1015, m_nPan1016, m_nPan1017, m_nPan1018, m_dPan1019, m_dPan1020};
}

BOOL CDataReconPAN::WritePrivateModule()
{
    return WritePanCore(Core()) && AddTagInteger(tags::Pan(0x1038), m_nPan1038);
}

BOOL CDataReconPAN::ReadPrivateModule()
{
    for (int i = 0; i < 2; ++i) {
        QByteArray value;
        if (m_pElementList && m_pElementList->GetString(tags::ImagerPixelSpacing, i, value))
            m_dImagerPixelSpacing[i] = ParseDoubleCA(value.constData());
    }
    ReadPanCore(Core());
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
