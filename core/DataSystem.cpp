/*
 * Holds the system-wide settings that the study data objects consult when they save, such as the
 * output format, clamping and auto-send. The constructor sets defaults, and Load then overwrites
 * just the settings found in the XML. Two documents feed it, the system one and the configuration
 * one, each with its own element names, and the root element's name decides which set applies.
 * Save writes to the system document only, so configuration values are never written back here.
 */
#include "core/DataSystem.h"

#include "core/IBXFile.h"
#include "core/SharedConstants.h"
#include "core/XMLMgr.h"
#include "platform/Format.h"
#include "platform/Places.h"

#include <algorithm>

namespace {

const QString kSystemDocument = QString::fromUtf16(csSystemXmlName);
const QString kConfigDocument = QString::fromUtf16(csConfigXmlName);

// Empty text becomes "Default"; longer text is cut, so a computer name of 20 characters keeps its
// first 15.
QString OrDefault(const QString& text, int maxLength)
{
    return text.isEmpty() ? QStringLiteral("Default") : text.left(maxLength);
}

} // namespace

CDataSystem::CDataSystem()
{
    CDataSystem::SetDefaults();
}

void CDataSystem::SetDefaults()
{
    m_strInstanceCreatorUID = QStringLiteral("99999");
    m_strFrameOfReferenceUID = QStringLiteral("99999");
    m_strInstanceUID = QStringLiteral("99999");
    m_strInstitutionName.clear();
    m_strInstitutionAddress.clear();
    m_strStationName = OrDefault(vx::Places::ComputerName(), 15);
    m_strUserName = OrDefault(vx::Places::UserName(), 256);
    m_strSoftwareVersions = QStringLiteral("xx.xx.xx.xx");
    m_strVersionText2 = QStringLiteral("xx.xx.xx.xx");
    m_strVersionText3 = QStringLiteral("xx.xx.xx.xx");
    m_strCode1 = QStringLiteral("xx");
    m_strCode2 = QStringLiteral("xx");
    m_strDeviceSerialNumber = QStringLiteral("??????????");
    m_strMachineModelName = QStringLiteral("xxxxx");
    m_strImageRoot = vx::Places::MapWindowsPath(QStringLiteral("C:\\ImageRoot"));
    m_strRawDataFolder = vx::Places::MapWindowsPath(QStringLiteral("C:\\RawData"));
    m_strProjectionNameFormat = QStringLiteral("proj%04d.raw");
    m_strSliceNameFormat = QStringLiteral("%04i.slice");
    m_strAutoSend = QStringLiteral("0");
    // Clamping stays on unless the configuration document turns it off.
    m_bImageDataClamped = TRUE;
    m_nOutputFormat = 0;
    m_nReconCTJpegMode = 0;
}

void CDataSystem::Load(CXMLMgr* mgr, const QDomElement& element)
{
    const QString document = mgr ? CXMLMgr::GetNodeName(mgr->GetDocumentElement()) : QString();
    const bool system = document == kSystemDocument;
    const bool config = document == kConfigDocument;
    if (!system && !config)
        return;
    // Only direct children are looked at, and unknown names are skipped. A setting without an
    // element keeps its present value; if an element is repeated, the last one wins.
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const QString name = child.tagName();
        const QString value = CXMLMgr::GetNodeText(child);
        // Numbers are forced into their range: an OutputFormat of 7 becomes 2, and a
        // ReconCTJpegMode of -1 becomes 0. The CT save takes format 1 as XSTD only, 2 as DICOM and
        // XSTD, and 0 as DICOM only.
        if (system) {
            if (name == QStringLiteral("InstitutionName"))
                m_strInstitutionName = value;
            else if (name == QStringLiteral("InstitutionAddress"))
                m_strInstitutionAddress = value;
            else if (name == QStringLiteral("ReconCTJpegMode"))
                m_nReconCTJpegMode = std::clamp(vx::WtoiC(value), 0, 1);
            else if (name == QStringLiteral("OutputFormat"))
                m_nOutputFormat = std::clamp(vx::WtoiC(value), 0, 2);
        } else {
            if (name == QStringLiteral("MachineModelName")) {
                m_strMachineModelName = value;
            } else if (name == QStringLiteral("RawDataFolder")) {
                // The member keeps the path as the document spells it; only the local copy used to
                // create the folders is mapped to this platform.
                m_strRawDataFolder = value;
                // The acquisition side expects the folder and its backup folder to exist; failures are no concern here.
                const QString folder = vx::Places::MapWindowsPath(value);
                if (!folder.isEmpty()) {
                    CreateFolderPath(folder);
                    CreateFolderPath(folder + QStringLiteral("/bak"));
                }
            } else if (name == QStringLiteral("PrjNameFormat")) {
                m_strProjectionNameFormat = value;
            } else if (name == QStringLiteral("SliceNameFormat")) {
                m_strSliceNameFormat = value;
            } else if (name == QStringLiteral("ImageDataClamped")) {
                // Only the word "true", in any letter case, switches clamping on; "1" or "yes"
                // switches it off.
                m_bImageDataClamped = value.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0 ? TRUE : FALSE;
            }
        }
    }
}

void CDataSystem::Save(CXMLMgr* mgr, QDomElement& parent)
{
    if (!mgr || CXMLMgr::GetNodeName(mgr->GetDocumentElement()) != kSystemDocument)
        return;
    // Without an element name of its own the object writes its settings straight into the parent.
    QDomElement target = m_strElementName.isEmpty() ? parent : mgr->AddChildElement(parent, m_strElementName);
    // Trimming changes the members themselves. A name made up of spaces becomes empty and gets no
    // element.
    m_strInstitutionName = m_strInstitutionName.trimmed();
    m_strInstitutionAddress = m_strInstitutionAddress.trimmed();
    if (!m_strInstitutionName.isEmpty())
        mgr->AddChildElement(target, QStringLiteral("InstitutionName"), m_strInstitutionName);
    if (!m_strInstitutionAddress.isEmpty())
        mgr->AddChildElement(target, QStringLiteral("InstitutionAddress"), m_strInstitutionAddress);
    mgr->AddChildElement(target, QStringLiteral("ReconCTJpegMode"), vx::Format(u"%d", m_nReconCTJpegMode));
    // Format 0 is left out, and a later Load finds no element and leaves the member alone, which
    // is 0 after SetDefaults.
    if (m_nOutputFormat != 0)
        mgr->AddChildElement(target, QStringLiteral("OutputFormat"), vx::Format(u"%d", m_nOutputFormat));
}
