// The files the program carries inside itself, found by resource type and id: the export medium's start file and the
// quick-start manual. Data only; writing them out is the embedded-file extractor's business.
#pragma once

#include <QByteArrayView>
#include <QString>

namespace vx::res {

// Resource types and ids of the embedded files.
inline constexpr char16_t kResourceTypeAutostart[] = u"CDAUTOSTARTFILES";
inline constexpr char16_t kResourceTypeHelp[] = u"HELPFILE";
inline constexpr char16_t kResourceTypeLibrary[] = u"DLL";
inline constexpr int kResourceAutorun = 5574;
inline constexpr int kResourceRunthis = 5575;
inline constexpr int kResourceBurnLibrary = 5576;
inline constexpr int kResourceManual = 5577;
inline constexpr int kResourceIpl = 5584;
inline constexpr int kResourceIplpx = 5585;

// The bytes of the resource, or a null view when the program carries none of that type and id.
QByteArrayView FindEmbeddedResource(const QString& type, int id);

} // namespace vx::res
