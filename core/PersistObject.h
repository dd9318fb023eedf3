// The base of the core library's persistent records (patient, system, person names): an element name under which the
// record is kept in an XML document, and the operations that load, save, validate and reset it.
#pragma once

#include "platform/WinTypes.h"

#include <QString>

class CXMLMgr;
class QDomElement;

class CPersistObject {
public:
    CPersistObject() = default;
    explicit CPersistObject(const QString& elementName) : m_strElementName(elementName) {}
    CPersistObject(const CPersistObject& other) = default;
    CPersistObject& operator=(const CPersistObject& other) = default;
    virtual ~CPersistObject() = default;

    virtual BOOL IsValid() const { return TRUE; }
    // Reads the record from its element.
    virtual void Load(CXMLMgr* mgr, const QDomElement& element);
    // Appends the record's element to `parent`.
    virtual void Save(CXMLMgr* mgr, QDomElement& parent);
    virtual void SetDefaults() {}

    const QString& GetElementName() const { return m_strElementName; }
    void SetElementName(const QString& name) { m_strElementName = name; }

protected:
    QString m_strElementName;
};
