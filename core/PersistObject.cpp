/*
 * Load and Save do nothing here; a record with content overrides them.
 */
#include "core/PersistObject.h"

#include <QDomElement>

void CPersistObject::Load(CXMLMgr*, const QDomElement&) {}

void CPersistObject::Save(CXMLMgr*, QDomElement&) {}
