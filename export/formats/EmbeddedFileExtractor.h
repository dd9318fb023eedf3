// Writing the program's embedded files into the per-user private temporary folder: the export medium's autostart
// file "autorun.sh" (key "Autorun") and the quick-start manual "manual.pdf" (key "Help"). The keys of the libraries
// ("DLL", "IPL1", "IPL2") and of the medium's start program ("Runthis") are known, but the program carries no such
// file: they end with the message of a resource that cannot be found.
//
// A file is always written anew under its fixed name: its bytes go to a new file created exclusively beside it, which
// then replaces the name. A name taken by a symbolic link or by anything but a plain file, and a folder that is not
// the user's private one, are refused.
#pragma once

#include "platform/WinTypes.h"

#include <QByteArrayView>
#include <QString>

// The failing steps of an extraction, in order.
enum class ExtractStep { FindResource, LoadResource, LockResource, ResourceSize, FileNotCreated, LibraryNotLoaded };

struct ExtractMessage {
    UINT textId = 0;
    UINT captionId = 0;
};

// The message pair of `key` for a failing step; {0, 0} when the key has none for that step (or is unknown).
ExtractMessage ExtractMessageOf(const QString& key, ExtractStep step);

// The full path of the written file, or an empty string: for an unknown key (keys match exactly, case included)
// without a message; for a failing step after the step's message box (MB_OK, no owner window).
QString ExtractResourceFile(const QString& key);

// Writes `data` as `name` in the private temporary folder (".dll": a new unique name ending in ".dll"); an executable
// file gets the owner's execute permission. Returns the full path, or an empty string. Shows no message.
QString WriteTempFile(QByteArrayView data, const QString& name, bool executable = false);
