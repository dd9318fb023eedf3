/*
 * Saves and loads the raw panoramic object through the steps inherited from CData. A save fills
 * the element list with the common modules, then the private values, and writes the file from it;
 * a load goes the other way and takes the pixels last. Core() bundles the values that reading and
 * writing share, so both work on the same members.
 */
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

CData::PanCore CDataRawPAN::Core()
{
    return {m_dPan1010, m_nPan1011, m_dPan1012.get(), m_dPan1028.get(), m_dPan1013, m_dPan1014,
            m_dPan1015,  m_nPan1016, m_nPan1017,        m_nPan1018,        m_dPan1019, m_dPan1020};
}

BOOL CDataRawPAN::WritePrivateModule()
{
    // The chain stops at the first element that cannot be added. Element 0x1027 is written as 0
    // when there are no frames, whatever m_nPan1027 holds.
    const bool ok = WritePanCore(Core()) && AddTagInteger(tags::Pan(0x1027), m_Frames.IsEmpty() ? 0 : m_nPan1027)
                    && AddTagInteger(tags::Pan(0x1029), m_nPan1029) && AddTagInteger(tags::Pan(0x1030), m_nPan1030)
                    && AddTagInteger(tags::Pan(0x1031), m_nPan1031) && AddTagInteger(tags::Pan(0x1033), m_nRegion[0])
                    && AddTagInteger(tags::Pan(0x1038), m_nPan1038);
    return ok ? TRUE : FALSE;
}

BOOL CDataRawPAN::ReadPrivateModule()
{
    // This must come before Core(), which hands out the raw addresses of both arrays. They start
    // zeroed, so nothing from an earlier read remains.
    m_dPan1012.reset(new (std::nothrow) double[kPanArraySize]());
    m_dPan1028.reset(new (std::nothrow) double[kPanArraySize]());
    if (!m_dPan1012 || !m_dPan1028) {
        LogInfo(u"CDataRawPAN::Failed allocating variable array.");
        return FALSE;
    }
    ReadPanCore(Core());
    ReadDecimal(tags::Pan(0x1023), 0, m_dExposureTime);
    ReadInteger(tags::Pan(0x1024), 0, m_nKVP);
    ReadInteger(tags::Pan(0x1025), 0, m_nTubeCurrent);
    ReadInteger(tags::Pan(0x1026), 0, m_nFrameCount);
    ReadInteger(tags::Pan(0x1027), 0, m_nPan1027);
    ReadInteger(tags::Pan(0x1029), 0, m_nPan1029);
    ReadInteger(tags::Pan(0x1030), 0, m_nPan1030);
    ReadInteger(tags::Pan(0x1031), 0, m_nPan1031);
    ReadInteger(tags::Pan(0x1033), 0, m_nRegion[0]);
    // A file without this element gets 32, not the member's initial 0.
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
    // The result is kept so that FinishWriting runs after a failed write too.
    const BOOL saved = SaveDICOMFile(0, false);
    FinishWriting();
    return saved;
}
