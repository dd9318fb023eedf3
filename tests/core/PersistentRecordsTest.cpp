/*
 * Checks the patient and system records and the XML manager that carries them to and from disk. A
 * record's fields are set, Save adds them as child elements under a given parent, and the manager
 * writes the document; a second manager opens a file and Load fills a record from one of its
 * elements. Load works on top of the values a record already holds, so the defaults checked first
 * decide what remains where an element is absent. Files go below the sandbox root, and the sandbox
 * also supplies the computer name and image folder that new system records pick up.
 */
#include "core/ExceptionEx.h"
#include "core/DataPatient.h"
#include "core/DataSystem.h"
#include "core/DateNumberText.h"
#include "core/XMLMgr.h"
#include "platform/Places.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Lists direct child elements in document order, so a comparison with the result checks the order
// of writing as well as presence. Text nodes, such as indentation, are skipped.
QStringList ChildNames(const QDomElement& e)
{
    QStringList names;
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        names << c.tagName();
    return names;
}

// Uses EXPECT because a fatal ASSERT needs a function returning void. The file is closed when f
// goes out of scope, so the returned path can be opened at once by the caller.
QString WriteFile(const char* name, const QByteArray& content)
{
    QString path = vx::test::SandboxRoot() + u'/' + QLatin1String(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    return path;
}

} // namespace

TEST(PersistentRecords, NewRecordsHoldTheirDefaults)
{
    CDataPatient p;
    EXPECT_EQ(p.GetElementName(), QStringLiteral("Patient"));
    EXPECT_EQ(p.m_strSex, QStringLiteral("O"));
    EXPECT_EQ(p.m_strSource, QStringLiteral("Manual"));
    EXPECT_EQ(p.m_strStatus, QStringLiteral("Queued"));
    // Null status means that no date was given, as distinct from a date that could not be read;
    // its text form is empty.
    EXPECT_EQ(p.m_dtBirthDate.GetStatus(), COleDateTime::null);
    EXPECT_EQ(p.m_dtRecordDate.GetStatus(), COleDateTime::null);
    EXPECT_EQ(p.GetBirthDateText(), QString());
    EXPECT_EQ(p.m_nNumberStudies, 0);
    EXPECT_TRUE(p.m_PatientName.IsEmpty());
    // "?" marks a character set not yet chosen, and HasCharacterSet reports false for it. Load and
    // UnifyCharacterSets can replace it later.
    EXPECT_EQ(p.m_PatientName.GetCharacterSet(), QStringLiteral("?"));
    EXPECT_EQ(p.m_RefPhysicianName.GetElementName(), QStringLiteral("RefPhysicianName"));
    EXPECT_FALSE(p.HasCharacterSet());

    CDataSystem s;
    EXPECT_EQ(s.GetElementName(), QString());
    EXPECT_EQ(s.m_strStationName, QStringLiteral("TESTHOST"));  // the sandbox's computer name
    EXPECT_EQ(s.m_strUserName, vx::Places::UserName());
    EXPECT_EQ(s.m_strInstanceUID, QStringLiteral("99999"));
    EXPECT_EQ(s.m_strSoftwareVersions, QStringLiteral("xx.xx.xx.xx"));
    EXPECT_EQ(s.m_strCode1, QStringLiteral("xx"));
    EXPECT_EQ(s.m_strDeviceSerialNumber, QStringLiteral("??????????"));
    EXPECT_EQ(s.m_strMachineModelName, QStringLiteral("xxxxx"));
    EXPECT_EQ(s.m_strImageRoot, vx::test::SandboxImageRoot());
    EXPECT_EQ(s.m_strProjectionNameFormat, QStringLiteral("proj%04d.raw"));
    EXPECT_EQ(s.m_strSliceNameFormat, QStringLiteral("%04i.slice"));
    EXPECT_EQ(s.m_strAutoSend, QStringLiteral("0"));
    EXPECT_TRUE(s.m_bImageDataClamped);
    EXPECT_EQ(s.m_nOutputFormat, 0);
    EXPECT_EQ(s.m_nReconCTJpegMode, 0);
    // SetDefaults is not a full reset. The study UID set here must survive it, while the machine
    // model goes back to its placeholder.
    s.m_strCurrentStudyUID = QStringLiteral("1.2.3");
    s.m_strMachineModelName = QStringLiteral("other");
    s.SetDefaults();
    EXPECT_EQ(s.m_strCurrentStudyUID, QStringLiteral("1.2.3"));
    EXPECT_EQ(s.m_strMachineModelName, QStringLiteral("xxxxx"));
}

TEST(PersistentRecords, PatientCopyKeepsTheElementName)
{
    // The two records get different element names because the name belongs to the record, not to
    // its data: Copy must bring over the values and leave the target's own name alone.
    CDataPatient source(QStringLiteral("Source"));
    source.m_strPatientID = QStringLiteral("P1");
    source.m_PatientName.m_SingleByte.m_strFamilyName = QStringLiteral("Doe");
    source.m_PatientName.SetCharacterSet(QStringLiteral("ISO_IR 192"));
    source.m_dtBirthDate = COleDateTime(2011, 7, 12, 0, 0, 0);
    source.m_nProjection = 3;
    CDataPatient target(QStringLiteral("Target"));
    target.Copy(source);
    EXPECT_EQ(target.GetElementName(), QStringLiteral("Target"));
    EXPECT_EQ(target.m_strPatientID, QStringLiteral("P1"));
    EXPECT_EQ(target.m_PatientName.m_SingleByte.m_strFamilyName, QStringLiteral("Doe"));
    EXPECT_EQ(target.m_nProjection, 3);
    EXPECT_EQ(target.GetBirthDateText(), QStringLiteral("07/12/2011"));
    EXPECT_EQ(target.GetCharacterSet(), QStringLiteral("ISO_IR 192"));
    // The key joins patient ID, birth date and family name with tabs, in lower case. The date is
    // written year first, 20110712, unlike the display text 07/12/2011.
    EXPECT_EQ(target.GetSearchKey(), QStringLiteral("p1\t20110712\tdoe"));
    // The referring physician's name had no character set in the source, so after the copy it
    // takes the one of the patient's name.
    target.UnifyCharacterSets();
    EXPECT_EQ(target.m_RefPhysicianName.GetCharacterSet(), QStringLiteral("ISO_IR 192"));
}

TEST(PersistentRecords, PatientXmlFormRoundTrips)
{
    CDataPatient p;
    // The angle brackets here and the ampersand in the remarks have to be escaped in the file and
    // come back unchanged.
    p.m_strPatientID = QStringLiteral("ID<1>");
    p.m_PatientName.m_SingleByte.SetNames(QStringLiteral("Jérôme"), QString(), QStringLiteral("Buc"));
    p.m_PatientName.SetCharacterSet(QStringLiteral("ISO_IR 100"));
    p.m_dtBirthDate = COleDateTime(1970, 1, 31, 0, 0, 0);
    p.m_strRemarks = QStringLiteral("first & only");
    p.m_nExtCmd = 7;

    const QString path = vx::test::SandboxRoot() + QStringLiteral("/patient.xml");
    {
        // This manager lives in its own block so that it is gone before the file is read. The
        // plain open after the block then shows that the file is not left locked.
        CXMLMgr mgr;
        mgr.AddDeclaration();
        QDomElement root = mgr.CreateRootElement(QStringLiteral("Patients"));
        p.Save(&mgr, root);
        QDomElement saved = root.firstChildElement(QStringLiteral("Patient"));
        // NumberStudies is written even at 0, AcqMode and Projection are not; the default texts are written.
        EXPECT_EQ(ChildNames(saved), (QStringList{"ID", "PatientName", "BirthDate", "Sex", "Source", "Status", "Remarks",
                                                  "NumberStudies", "ExtCmd"}));
        EXPECT_EQ(saved.firstChildElement(QStringLiteral("NumberStudies")).text(), QStringLiteral("0"));
        EXPECT_EQ(saved.firstChildElement(QStringLiteral("BirthDate")).text(), QStringLiteral("01/31/1970"));
        // The name element holds just the group that has content, plus its character set; the
        // empty ideographic and phonetic groups leave no element.
        EXPECT_EQ(ChildNames(saved.firstChildElement(QStringLiteral("PatientName"))),
                  (QStringList{"SingleByte", "CharacterSet"}));
        ASSERT_TRUE(mgr.Save(path));
    }
    EXPECT_TRUE(QFile(path).open(QIODevice::ReadOnly));

    CXMLMgr mgr;
    ASSERT_TRUE(mgr.Open(path));
    CDataPatient back;
    // Load takes the record's own element, not the document root, which here is the enclosing
    // Patients list.
    back.Load(&mgr, mgr.GetDocumentElement().firstChildElement(QStringLiteral("Patient")));
    EXPECT_EQ(back.m_strPatientID, p.m_strPatientID);
    EXPECT_EQ(back.m_strRemarks, p.m_strRemarks);
    EXPECT_EQ(back.m_nExtCmd, 7);
    EXPECT_EQ(back.GetBirthDateText(), QStringLiteral("01/31/1970"));
    EXPECT_TRUE(back.m_PatientName == p.m_PatientName);
    // The referring physician had no character set: it takes the patient name's.
    EXPECT_EQ(back.m_RefPhysicianName.GetCharacterSet(), QStringLiteral("ISO_IR 100"));
}

TEST(PersistentRecords, PatientLoadsOlderElementsAndSkipsUnknownOnes)
{
    // The older form spreads the name over separate elements and has no character set. The unknown
    // element and the unreadable date stand before AcqMode, so reading 12 from it proves that
    // neither stops the load.
    const QString path = WriteFile("old.xml", "<Patient><LastName>Doe</LastName><FirstName>John</FirstName>"
                                              "<MiddleName>Q</MiddleName><ReferringPhysician>Dr No</ReferringPhysician>"
                                              "<Unknown>x</Unknown><BirthDate>not a date</BirthDate>"
                                              "<AcqMode>12</AcqMode></Patient>");
    CXMLMgr mgr;
    ASSERT_TRUE(mgr.Open(path));
    CDataPatient p;
    p.m_strSex = QStringLiteral("F");
    p.Load(&mgr, mgr.GetDocumentElement());
    QString given, middle, family;
    p.m_PatientName.GetNames(given, middle, family);
    EXPECT_EQ(given + u'|' + middle + u'|' + family, QStringLiteral("John|Q|Doe"));
    // The older physician text is one string and is not split at its blank: "Dr No" goes whole
    // into the given name.
    EXPECT_EQ(p.m_RefPhysicianName.m_SingleByte.m_strGivenName, QStringLiteral("Dr No"));
    EXPECT_EQ(p.m_strSex, QStringLiteral("F"));  // no element: kept
    EXPECT_EQ(p.m_nAcqMode, 12);
    EXPECT_NE(p.m_dtBirthDate.GetStatus(), COleDateTime::valid);
    // Without a character set in the document, Load replaces the "?" of a new record with ISO_IR
    // 100.
    EXPECT_EQ(p.m_PatientName.GetCharacterSet(), QStringLiteral("ISO_IR 100"));
}

TEST(PersistentRecords, SystemDocumentsLimitTheirValues)
{
    CXMLMgr mgr;
    // The root element decides which fields are read. Under VexaSystem the institution and output
    // settings count and the machine model is passed over; under VexaConfig, further down, it is
    // the other way round for the model and the institution.
    ASSERT_TRUE(mgr.Open(WriteFile("VexaSystem.xml", "<VexaSystem><InstitutionName> Clinic </InstitutionName>"
                                                     "<ReconCTJpegMode>5</ReconCTJpegMode>"
                                                     "<OutputFormat>-3</OutputFormat>"
                                                     "<MachineModelName>ignored here</MachineModelName></VexaSystem>")));
    CDataSystem s;
    s.Load(&mgr, mgr.GetDocumentElement());
    // Values out of range are pulled to a limit, not refused: 5 becomes 1 and -3 becomes 0.
    EXPECT_EQ(s.m_nReconCTJpegMode, 1);
    EXPECT_EQ(s.m_nOutputFormat, 0);
    EXPECT_EQ(s.m_strMachineModelName, QStringLiteral("xxxxx"));

    // Saving trims the institution texts and writes the JPEG mode always, the output format when not 0.
    mgr.RemoveChildren();
    QDomElement root = mgr.GetDocumentElement();
    s.Save(&mgr, root);
    // The trimming changes the record itself, not just the text written: the member held " Clinic
    // " with its blanks before Save.
    EXPECT_EQ(s.m_strInstitutionName, QStringLiteral("Clinic"));
    EXPECT_EQ(ChildNames(root), (QStringList{"InstitutionName", "ReconCTJpegMode"}));
    EXPECT_EQ(root.firstChildElement(QStringLiteral("ReconCTJpegMode")).text(), QStringLiteral("1"));

    // The test only builds this path and never creates the folder, so the bak folder found below
    // must have been made during Load.
    const QString rawFolder = vx::test::SandboxRoot() + QStringLiteral("/raw");
    CXMLMgr config;
    ASSERT_TRUE(config.Open(WriteFile("VexaConfig.xml", ("<VexaConfig><MachineModelName>M9</MachineModelName>"
                                                         "<RawDataFolder>" + rawFolder.toUtf8() + "</RawDataFolder>"
                                                         "<ImageDataClamped>FALSE</ImageDataClamped>"
                                                         "<InstitutionName>ignored</InstitutionName></VexaConfig>"))));
    CDataSystem c;
    c.Load(&config, config.GetDocumentElement());
    EXPECT_EQ(c.m_strMachineModelName, QStringLiteral("M9"));
    EXPECT_EQ(c.m_strRawDataFolder, rawFolder);
    EXPECT_TRUE(QFileInfo(rawFolder + QStringLiteral("/bak")).isDir());
    // The default is true, so false proves that the text FALSE was read.
    EXPECT_FALSE(c.m_bImageDataClamped);
    EXPECT_EQ(c.m_strInstitutionName, QString());
    // Nothing is saved into a configuration document.
    QDomElement configRoot = config.GetDocumentElement();
    const int before = configRoot.childNodes().count();
    c.Save(&config, configRoot);
    EXPECT_EQ(configRoot.childNodes().count(), before);
}

TEST(PersistentRecords, XmlManagerWritesReadableElementsAndReportsBadNames)
{
    CXMLMgr mgr;
    QDomElement root = mgr.CreateRootElement(QStringLiteral("Root"));
    mgr.AddChildElementUInt(root, QStringLiteral("N"), 42u);
    mgr.AddChildElementDouble(root, QStringLiteral("D"), 1.5);
    // An indent of -1 makes Qt add no white space, so the line breaks and tabs seen here were put
    // into the document by the manager. Doubles are written with six decimals.
    EXPECT_EQ(mgr.GetDocument().toString(-1), QStringLiteral("<Root>\n\t<N>42</N>\n\t<D>1.500000</D></Root>"));
    try {
        mgr.AddChildElement(root, QStringLiteral("1 bad"));
        ADD_FAILURE() << "no failure reported";
    } catch (CExceptionEx* e) {
        EXPECT_EQ(e->GetMessage(), QStringLiteral("Cannot create XML element '1 bad'\n"));
        e->Delete();
    }

    // Localised texts come from the language table of the user's language; "*" stays.
    QDomDocument doc;
    doc.setContent(QStringLiteral("<R><LanguageStringList lang=\"%1\"><S stringid=\"7\">Sieben</S></LanguageStringList>"
                                  "<LanguageStringList lang=\"xx\"><S stringid=\"7\">Seven</S><S stringid=\"8\">Eight</S>"
                                  "</LanguageStringList><T stringid=\"7\">seven</T><T stringid=\"8\">*</T>"
                                  "<T stringid=\"9\">nine</T></R>")
                       .arg(GetUserUILanguageIso639()));
    // "xx" is the language to fall back on. Text 7 exists in both lists and the user's language
    // wins, giving "Sieben"; 8 exists only under "xx", but its element says "*", which is kept; 9
    // is in neither list and keeps its own text "nine".
    mgr.GetLanguageStringTable().Load(doc.documentElement(), QStringLiteral("xx"));
    QStringList texts;
    for (QDomElement t = doc.documentElement().firstChildElement(QStringLiteral("T")); !t.isNull();
         t = t.nextSiblingElement(QStringLiteral("T")))
        texts << mgr.GetLocalizedText(t);
    EXPECT_EQ(texts, (QStringList{"Sieben", "*", "nine"}));
    // Starts at -1 so that the result must have been written by Lookup. Text 8 is missing in the
    // first list, so it is found in list 1, the "xx" one.
    int table = -1;
    EXPECT_EQ(mgr.GetLanguageStringTable().Lookup(QStringLiteral("8"), &table), QStringLiteral("Eight"));
    EXPECT_EQ(table, 1);
}
