/*
 * Builds, loads and saves one XML document through Qt's DOM, and picks translated texts for its
 * nodes. Opening or creating a document resets the shared document and root handles; a root must
 * then exist before child elements can hang below it. The typed add methods turn their value into
 * text and all pass through AddChildElement, which reports failures by exception, while Open and
 * Save report them by return value. Translations are kept apart from the document, so one loaded
 * string table can serve several documents in turn.
 */
#include "core/XMLMgr.h"

#include "core/DateNumberText.h"
#include "core/ExceptionEx.h"
#include "platform/Format.h"
#include "platform/ReplaceFile.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"

#include <QDomImplementation>
#include <QFile>

namespace {


} // namespace


void LanguageStringTable::Clear()
{
    for (auto& t : m_tables)
        t.clear();
}

// Adds to what the tables already hold: a repeated id takes the later text, and entries of an
// earlier load stay until Clear is called.
void LanguageStringTable::Load(const QDomElement& root, const QString& requested)
{
    const QString language = GetUserUILanguageIso639();
    const QString languageAndCountry = language + u'-' + GetUserUICountryIso3166();
    for (QDomElement list = root.firstChildElement(QStringLiteral("LanguageStringList")); !list.isNull();
         list = list.nextSiblingElement(QStringLiteral("LanguageStringList"))) {
        const QString lang = list.attribute(QStringLiteral("lang"));
        // The most specific match wins, so each list lands in one table. With interface language
        // en, country US and `requested` "en", a list "en" goes to table 1, not 0. The comparison
        // is exact, so "EN-us" matches none of them and is skipped.
        int table = lang == languageAndCountry ? 2 : lang == language ? 1 : lang == requested ? 0 : -1;
        if (table < 0)
            continue;
        for (QDomElement e = list.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
            m_tables[table].insert(e.attribute(QStringLiteral("stringid")), e.text());
    }
}

QString LanguageStringTable::Lookup(const QString& id, int* table) const
{
    for (int t = 2; t >= 0; --t) {
        auto it = m_tables[t].constFind(id);
        if (it != m_tables[t].constEnd()) {
            // The index is shifted by one so that 0 is free to mean "not found": a hit in
            // m_tables[2] reports 3.
            if (table)
                *table = t + 1;
            return *it;
        }
    }
    if (table)
        *table = 0;
    return QString();
}

CXMLMgr::CXMLMgr()
{
    CreateDocument();
}

BOOL CXMLMgr::CreateDocument()
{
    // Invalid element names give null nodes instead of malformed documents.
    QDomImplementation::setInvalidDataPolicy(QDomImplementation::ReturnNullNode);
    // New handles replace the old ones, so m_Root stays null until CreateRootElement or Open sets
    // it.
    m_Document = QDomDocument();
    m_Root = QDomElement();
    return TRUE;
}

BOOL CXMLMgr::Open(const QString& path)
{
    // Resetting first means that a failed open leaves a null root, not the root of the document
    // held before.
    CreateDocument();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return FALSE;
    if (!m_Document.setContent(&file))
        return FALSE;
    m_Root = m_Document.documentElement();
    return m_Root.isNull() ? FALSE : TRUE;
}

BOOL CXMLMgr::Save(const QString& path)
{
    // Indent -1 makes Qt add no whitespace of its own; the line breaks in the file are the text
    // nodes that AddChildElement inserted.
    return vx::ReplaceFileContents(path, m_Document.toByteArray(-1)) ? TRUE : FALSE;
}

// The string table is left loaded; only its own Clear empties it.
void CXMLMgr::Close()
{
    m_Root = QDomElement();
    m_Document = QDomDocument();
}

// Call this before CreateRootElement: the node is appended at the end, and XML allows the
// declaration only at the very start.
void CXMLMgr::AddDeclaration()
{
    m_Document.appendChild(
        m_Document.createProcessingInstruction(QStringLiteral("xml"), QStringLiteral("version='1.0'")));
}

QDomElement CXMLMgr::CreateRootElement(const QString& name, const QString& text)
{
    QDomElement root = m_Document.createElement(name);
    if (root.isNull())
        throw new CExceptionEx(vx::Format(vx::res::LoadString(IDS_CANNOT_CREATE_ELEMENT), name), E_FAIL);
    if (!text.isEmpty())
        root.appendChild(m_Document.createTextNode(text));
    // Qt returns a null node when the document already has a root element, so a second call throws
    // and m_Root keeps the first root.
    if (m_Document.appendChild(root).isNull())
        throw new CExceptionEx(vx::Format(vx::res::LoadString(IDS_CANNOT_APPEND_ELEMENT), name, text), E_FAIL);
    m_Root = root;
    return root;
}

void CXMLMgr::RemoveChildren()
{
    // Removes text nodes too, so the whitespace put before each child goes along with it. The root
    // itself and its attributes remain.
    while (!m_Root.isNull() && m_Root.hasChildNodes())
        m_Root.removeChild(m_Root.firstChild());
}

QDomElement CXMLMgr::AddChildElement(QDomElement& parent, const QString& name, const QString& text)
{
    QDomElement element = m_Document.createElement(name);
    if (element.isNull())
        throw new CExceptionEx(vx::Format(vx::res::LoadString(IDS_CANNOT_CREATE_ELEMENT), name), E_FAIL);
    if (!text.isEmpty())
        element.appendChild(m_Document.createTextNode(text));
    // Tested before the whitespace is appended, because Qt ignores an append to a null node
    // without any error.
    if (parent.isNull())
        throw new CExceptionEx(vx::Format(vx::res::LoadString(IDS_CANNOT_APPEND_ELEMENT), name, text), E_FAIL);
    // The same single tab is used at every depth, so deeper elements are not indented further.
    parent.appendChild(m_Document.createTextNode(QStringLiteral("\n\t")));
    if (parent.appendChild(element).isNull())
        throw new CExceptionEx(vx::Format(vx::res::LoadString(IDS_CANNOT_APPEND_ELEMENT), name, text), E_FAIL);
    return element;
}

QDomElement CXMLMgr::AddChildElementUInt(QDomElement& parent, const QString& name, unsigned int value)
{
    return AddChildElement(parent, name, vx::Format(u"%u", value));
}

QDomElement CXMLMgr::AddChildElementDouble(QDomElement& parent, const QString& name, double value)
{
    // Fixed notation with six decimals: 0.5 is written as 0.500000, and 0.0000001 becomes
    // 0.000000.
    return AddChildElement(parent, name, vx::Format(u"%lf", value));
}

QDomElement CXMLMgr::AddChildElementDate(QDomElement& parent, const QString& name, const COleDateTime& value)
{
    return AddChildElement(parent, name, FormatDateText(value, 1, TRUE));
}

QDomElement CXMLMgr::AddChildElementDateTime(QDomElement& parent, const QString& name, const COleDateTime& value)
{
    return AddChildElement(parent, name, FormatDateTimeText(value, 1, 1, TRUE));
}

QDomElement CXMLMgr::AddChildElementTime(QDomElement& parent, const QString& name, const COleDateTime& value)
{
    return AddChildElement(parent, name, FormatTimeText(value, 1, TRUE));
}

QString CXMLMgr::GetNodeName(const QDomNode& node)
{
    return node.nodeName();
}

QString CXMLMgr::GetNodeText(const QDomNode& node)
{
    // A node that is no element converts to a null element and gives an empty text. For an
    // element, the texts of nested elements are included.
    return node.toElement().text();
}

QString CXMLMgr::GetAttribute(const QDomNode& node, const QString& name)
{
    return node.toElement().attribute(name);
}

QString CXMLMgr::GetLocalizedText(const QDomNode& node) const
{
    QString text = GetNodeText(node);
    if (text == QStringLiteral("*"))
        return text;
    QString id = GetAttribute(node, QStringLiteral("stringid"));
    if (!id.isEmpty()) {
        int table = 0;
        QString localized = m_Strings.Lookup(id, &table);
        // The table number decides, not the text: a translation that is present but empty is
        // returned as it is, and only an unknown id falls back to the node's own text.
        if (table)
            return localized;
    }
    return text;
}
