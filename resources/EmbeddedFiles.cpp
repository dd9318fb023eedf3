#include "resources/EmbeddedFiles.h"

#include <cstddef>

// Made by the build from resources/files/QuickstartManual.txt.
extern const unsigned char kQuickstartManualPdf[];
extern const std::size_t kQuickstartManualPdfSize;

namespace vx::res {

namespace {

// The medium's autostart file: the desktop offers to run it when the disc is inserted; it starts the viewer that lies
// beside it, from the medium's own folder, with no argument.
constexpr char kAutorunScript[] = R"sh(#!/bin/sh
# Starts the VexaLumora viewer on this medium.
cd "$(dirname "$0")" || exit 1
exec ./Lumora
)sh";

} // namespace

QByteArrayView FindEmbeddedResource(const QString& type, int id)
{
    if (type == QStringView(kResourceTypeAutostart) && id == kResourceAutorun)
        return QByteArrayView(kAutorunScript, sizeof kAutorunScript - 1);
    if (type == QStringView(kResourceTypeHelp) && id == kResourceManual)
        return QByteArrayView(reinterpret_cast<const char*>(kQuickstartManualPdf),
                              static_cast<qsizetype>(kQuickstartManualPdfSize));
    // The burning library and the image functions are linked, not carried; the medium's start program is the
    // autostart file above.
    return QByteArrayView();
}

} // namespace vx::res
