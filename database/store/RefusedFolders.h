// Study folders that the image root's readers refuse because they hold no images of this system's maker (another
// maker's series, files without the maker's header checksum): the log has every refusal, and the user is told of
// each folder once in the program's run, through the hook the window layer registers.
#pragma once

#include <QString>

#include <functional>

namespace vx::store {

// Why a folder whose files gave no slice was refused, from the manufacturer of the last file read (empty when no
// file could be read) and whether it carried the maker's header checksum.
QString RefusalReason(const QString& manufacturer, bool checksumPresent);

// Tells the hook of a refused folder, the first time the folder is refused in this run. Callable from any thread.
void ReportRefusedFolder(const QString& folder, const QString& reason);

// The window layer's hook (called on the reporting thread); an empty one ends the telling.
using RefusedFolderHook = std::function<void(const QString& folder, const QString& reason)>;
void SetRefusedFolderHook(RefusedFolderHook hook);

// Forgets the folders already told (tests).
void ForgetRefusedFolders();

} // namespace vx::store
