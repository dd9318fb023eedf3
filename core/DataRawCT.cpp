/*
 * Loads and saves a raw CT image as a DICOM file, adding acquisition values in private tags to the
 * common modules. Loading reads the file, the common modules, the private values and then the
 * pixels; saving builds an element list, fills it in the same module order and writes it out.
 * WritePrivateModule and ReadPrivateModule must agree on tags, number of values and their order,
 * since each is the other's inverse.
 */
#include "core/DataRawCT.h"

#include "core/DataTags.h"
#include "core/DateNumberText.h"
#include "core/KORLog.h"
#include "platform/DateTime.h"
#include "platform/dicom/DicomElementList.h"

#include <climits>

namespace tags = vx::tags;
using vx::dicom::DicomTag;

CDataRawCT::CDataRawCT()
{
    m_nType = DATA_TYPE_RAW_CT;
    m_bCompressed = true;
}

CDataRawCT::~CDataRawCT()
{
    FreeFrames(true);
    FreeAuxFrames();
}

void CDataRawCT::FreeAuxFrames()
{
    m_AuxFrames.DeleteAllFrames();
}

unsigned int CDataRawCT::InterpolateValue() const
{
    // Two points with the same x define no line; returning 0 here also avoids dividing by zero.
    if (m_nInterpolateX1 == m_nInterpolateX0)
        return 0;
    // Widened before multiplying, so that the product is not limited to the range of int.
    const long long v = static_cast<long long>(m_nPan1031) * m_nTubeCurrent;
    // Straight line through two points, multiplying before dividing so that the fraction is not
    // lost early. With points (0, 10) and (100, 20), a product of 50 gives 10 + 50 * 10 / 100 =
    // 15. Inputs outside the two points are not clamped: 150 gives 25.
    const long long y = m_nInterpolateY0
                        + (v - m_nInterpolateX0) * (m_nInterpolateY1 - m_nInterpolateY0)
                              / (m_nInterpolateX1 - m_nInterpolateX0);
    return static_cast<unsigned int>(y);
}

BOOL CDataRawCT::LoadData(const QString& path, bool previewOnly)
{
    // Each step needs the one before it, and the chain stops at the first that fails. Values read
    // up to then stay in the object.
    return ReadDICOMFile(SplitPath(path)) && ReadCommonModules() && ReadPrivateModule() && GetPixelData(previewOnly);
}

namespace {

// Every private value is printed into a buffer of 17 characters; a text that does not fit is written empty.
template <class... A>
QString Private17(const char* format, const A&... args)
{
    // Room for sixteen characters and the terminator. The limit covers the whole text, separators
    // included, not each value: "100\200\300\400" takes fifteen.
    char buffer[17];
    SPrintfC(buffer, sizeof buffer, format, args...);
    return QString::fromLatin1(buffer);
}

} // namespace

BOOL CDataRawCT::WritePrivateModule()
{
    // The two distances are formatted separately, so the length limit of Private17 does not apply
    // to them.
    QString distance0, distance1;
    FormatDoubleC(distance0, m_dDistanceSourceToDetector, QStringLiteral("%f"));
    FormatDoubleC(distance1, m_dDistanceSourceToPatient, QStringLiteral("%f"));
    // A backslash separates the values of one DICOM element, and the reader fetches them by index.
    // The chain ends at the first tag that cannot be added, leaving the earlier ones in the list.
    const bool ok =
        AddTagStringDefault(tags::Acq(0x1012), Private17("%d", m_nAcq1012))
        && AddTagStringDefault(tags::Acq(0x1020), Private17("%d\\%d", m_nAcq1020[0], m_nAcq1020[1]))
        && AddTagStringDefault(tags::Acq(0x1021), Private17("%3.3f\\%3.3f", m_dAcq1021[0], m_dAcq1021[1]))
        && AddTagStringDefault(tags::Acq(0x1022), Private17("%3.2f", m_dAcq1022))
        && AddTagStringDefault(tags::Acq(0x1040), Private17("%d", m_nAcq1040))
        && AddTagStringDefault(tags::Acq(0x1041), Private17("%d", m_nAcq1041))
        && AddTagStringDefault(tags::Acq(0x1042), Private17("%d", m_nAcq1042))
        && AddTagStringDefault(tags::Acq(0x1033), Private17("%d\\%d\\%d", m_nAcq1033[0], m_nAcq1033[1], m_nAcq1033[2]))
        && AddTagStringDefault(tags::Acq(0x1030), Private17("%3.2f\\%3.2f", m_dAcq1030[0], m_dAcq1030[1]))
        && AddTagStringDefault(tags::Acq(0x1011), Private17("%3.2f", m_dAcq1011))
        && AddTagStringDefault(tags::Acq(0x1010), Private17("%3.2f", m_dAcq1010))
        && AddTagStringDefault(tags::DistanceSourceToDetector, distance0)
        && AddTagStringDefault(tags::DistanceSourceToPatient, distance1)
        && AddTagStringDefault(tags::Acq(0x1031), Private17("%d\\%d\\%d\\%d", m_nRegion[2], m_nRegion[0], m_nRegion[3],
                                                            m_nRegion[1]));
    return ok ? TRUE : FALSE;
}

// Succeeds even if values are missing, so a file without the private tags can still be loaded. A
// distance that is absent keeps the value the member already had.
BOOL CDataRawCT::ReadPrivateModule()
{
    double real = 0;
    if (m_pElementList && m_pElementList->GetReal(tags::DistanceSourceToDetector, 0, real))
        m_dDistanceSourceToDetector = real;
    if (m_pElementList && m_pElementList->GetReal(tags::DistanceSourceToPatient, 0, real))
        m_dDistanceSourceToPatient = real;
    ReadInteger(tags::Acq(0x1012), 0, m_nAcq1012);
    ReadInteger(tags::Acq(0x1020), 0, m_nAcq1020[0]);
    ReadInteger(tags::Acq(0x1020), 1, m_nAcq1020[1]);
    ReadRealArray(tags::Acq(0x1021), m_dAcq1021, 2);
    ReadDecimal(tags::Acq(0x1022), 0, m_dAcq1022);
    ReadInteger(tags::Acq(0x1040), 0, m_nAcq1040);
    // INT_MIN marks the value as absent, which keeps it apart from a stored 0.
    if (!ReadInteger(tags::Acq(0x1041), 0, m_nAcq1041))
        m_nAcq1041 = INT_MIN;
    ReadInteger(tags::Acq(0x1042), 0, m_nAcq1042);
    for (int i = 0; i < 3; ++i)
        ReadInteger(tags::Acq(0x1033), i, m_nAcq1033[i]);
    ReadRealArray(tags::Acq(0x1030), m_dAcq1030, 2);
    ReadDecimal(tags::Acq(0x1011), 0, m_dAcq1011);
    ReadDecimal(tags::Acq(0x1010), 0, m_dAcq1010);
    // Maps the position in the file to the array index, matching the order in WritePrivateModule.
    // A stored "10\20\30\40" puts 10 in m_nRegion[2], 20 in [0], 30 in [3] and 40 in [1]. Changing
    // one side alone would mix up the region.
    static const int kRegionOrder[4] = {2, 0, 3, 1};
    for (int i = 0; i < 4; ++i)
        ReadInteger(tags::Acq(0x1031), i, m_nRegion[kRegionOrder[i]]);
    return TRUE;
}

BOOL CDataRawCT::SaveData()
{
    const DWORD start = GetTickCount();
    m_nInstanceCounter = 0;
    // The list must exist before the modules can add their tags to it.
    if (!CreateElementList() || !WriteCommonModules(0) || !WritePrivateModule())
        return FALSE;
    // The result is kept rather than returned at once, so that FinishWriting runs whether or not
    // the file could be saved.
    const BOOL saved = SaveDICOMFile(0, false);
    FinishWriting();
    // The tick difference is unsigned, so it stays right even if the counter wraps around once
    // during the save.
    LogInfo(u"CDataRawCT::SaveData wrote %s%s in %d ms", m_strFolder, m_strFileName,
            static_cast<int>(GetTickCount() - start));
    return saved;
}
