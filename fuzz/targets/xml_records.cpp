// The XML record files: the document manager's load, the patient, system and person-name records read from it, and
// the language string lists.
#include "core/DataPatient.h"
#include "core/DataPersonName.h"
#include "core/DataSystem.h"
#include "core/XMLMgr.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Places.h"

#include <QDomNodeList>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vx::fuzz::Start();
    return 0;
}

namespace {

// The configuration record makes the raw data folder it names (and its backup folder). Folders outside the private
// folder are renamed into it, so that a run never makes folders elsewhere on the machine.
void KeepFoldersPrivate(QDomDocument& document)
{
    const QDomNodeList folders = document.elementsByTagName(QStringLiteral("RawDataFolder"));
    for (int i = 0; i < folders.count(); ++i) {
        QDomElement element = folders.at(i).toElement();
        const QString mapped = QDir::cleanPath(vx::Places::MapWindowsPath(CXMLMgr::GetNodeText(element)));
        const bool inside = QDir::isRelativePath(mapped) ? !mapped.startsWith(QStringLiteral(".."))
                                                         : mapped.startsWith(vx::fuzz::Folder() + u'/');
        if (!mapped.isEmpty() && !inside) {
            while (element.hasChildNodes())
                element.removeChild(element.firstChild());
            element.appendChild(document.createTextNode(QStringLiteral("raw")));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = vx::fuzz::WriteInput(vx::fuzz::InputFolder(), QStringLiteral("record.xml"), data, size);
    CXMLMgr mgr;
    if (!mgr.Open(path))
        return 0;
    KeepFoldersPrivate(mgr.GetDocument());
    const QDomElement root = mgr.GetDocumentElement();
    mgr.GetLanguageStringTable().Load(root, QStringLiteral("de"));
    CDataPatient patient;
    patient.Load(&mgr, root);
    CDataSystem system;
    system.Load(&mgr, root);
    for (QDomElement child = root.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        mgr.GetLocalizedText(child);
        CDataPatient childPatient;
        childPatient.Load(&mgr, child);
        CDataSystem childSystem;
        childSystem.Load(&mgr, child);
        CDataPersonName name;
        name.Load(&mgr, child);
    }
    return 0;
}
