// The XML record files: the document manager's load, the patient, system and person-name records read from it, and
// the language string lists.
#include "core/DataPatient.h"
#include "core/DataPersonName.h"
#include "core/DataSystem.h"
#include "core/XMLMgr.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vx::fuzz::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = vx::fuzz::WriteInput(vx::fuzz::InputFolder(), QStringLiteral("record.xml"), data, size);
    CXMLMgr mgr;
    if (!mgr.Open(path))
        return 0;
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
        CDataPersonName name;
        name.Load(&mgr, child);
    }
    return 0;
}
