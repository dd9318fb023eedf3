// The XML document manager of the persistent records, over Qt's DOM: open, create and save a document, add child
// elements (each preceded by a line feed and a tab, so files stay readable), read names, texts and attributes, and
// write numbers and dates in the invariant conventions. LanguageStringTable holds translated texts loaded from such
// documents, which GetLocalizedText consults.
#pragma once

#include "platform/DateTime.h"
#include "platform/WinTypes.h"

#include <QDomDocument>
#include <QDomElement>
#include <QHash>
#include <QString>


class LanguageStringTable {
public:
    // From the children of `root` that are elements named "LanguageStringList": those whose attribute "lang" equals
    // the user's interface language with its country (for instance en-US), the language alone (en), or `requested`.
    // Each child element of such a list maps its "stringid" attribute to its text.
    void Load(const QDomElement& root, const QString& requested);
    void Clear();
    // Tries the language-and-country table, then the language table, then the requested language; `table` receives
    // 3, 2 or 1, or 0 with an empty text when no table has the id.
    QString Lookup(const QString& id, int* table = nullptr) const;

private:
    QHash<QString, QString> m_tables[3];  // requested, language, language and country
};

class CXMLMgr {
public:
    CXMLMgr();

    // A fresh empty document.
    BOOL CreateDocument();
    // Loads a file and takes its document element; FALSE when it cannot be read or parsed.
    BOOL Open(const QString& path);
    // Writes the document (through a temporary file that replaces the target).
    BOOL Save(const QString& path);
    void Close();
    void AddDeclaration();
    QDomElement CreateRootElement(const QString& name, const QString& text = QString());
    void RemoveChildren();

    // Appends a line feed and a tab, then the element with its text (none when the text is empty). Throws
    // a heap CExceptionEx when the element cannot be created or appended.
    QDomElement AddChildElement(QDomElement& parent, const QString& name, const QString& text = QString());
    QDomElement AddChildElementUInt(QDomElement& parent, const QString& name, unsigned int value);  // "%u"
    QDomElement AddChildElementDouble(QDomElement& parent, const QString& name, double value);      // "%lf"
    // Short date, date and time, or time, in the invariant locale.
    QDomElement AddChildElementDate(QDomElement& parent, const QString& name, const COleDateTime& value);
    QDomElement AddChildElementDateTime(QDomElement& parent, const QString& name, const COleDateTime& value);
    QDomElement AddChildElementTime(QDomElement& parent, const QString& name, const COleDateTime& value);

    static QString GetNodeName(const QDomNode& node);
    static QString GetNodeText(const QDomNode& node);
    static QString GetAttribute(const QDomNode& node, const QString& name);  // empty when absent
    // The node's text, or the language table's text for its "stringid" attribute; a text "*" stays "*".
    QString GetLocalizedText(const QDomNode& node) const;

    QDomDocument& GetDocument() { return m_Document; }
    QDomElement GetDocumentElement() const { return m_Root; }
    LanguageStringTable& GetLanguageStringTable() { return m_Strings; }

private:
    QDomDocument m_Document;
    QDomElement m_Root;
    LanguageStringTable m_Strings;
};
