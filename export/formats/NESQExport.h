// The hand-off of one study to the NESQ service, a separate program that picks studies up from its watch folder: the
// folder is emptied, the study's DICOM files are copied into it, "NESQ.lst" names the study's folder, and "NESQ.exe"
// beside this program is started. The watch folder comes from the current user's "Software\Corvane\NESQ" key, value
// "WatchFolder". The presence of "NESQ.lst" is the only signal between the two programs: while it is there, the
// service has not yet taken the previous hand-off.
//
// "NESQ.lst" holds the folder's path as UTF-16LE code units with no byte-order mark, no terminator and no line end.
// It is written last, under a temporary name that is then renamed, so the service never reads half a list.
//
// A watch folder that is a file-system root, the home folder, the image root or the program's folder (or holds one of
// them) is refused as if none were configured: emptying it would delete other data.
#pragma once

#include "core/DataHandOff.h"

#include <QString>
#include <QStringList>

class CNESQExport final : public INESQExport {
public:
    // Folders the watch folder must never be (besides the file-system roots and the home folder), and the folder
    // "NESQ.exe" is looked for in (empty: the running program's folder).
    struct Setup {
        QStringList protectedFolders;
        QString programFolder;
    };
    CNESQExport();
    explicit CNESQExport(Setup setup);

    // 0 with the value (cut at its first NUL) in `folder`; 1 when the key does not open or has no such value.
    int GetWatchFolder(const QString& key, QString& folder) const;
    // TRUE when a usable watch folder is configured and holds no "NESQ.lst" (also when it does not exist).
    bool IsPreviousSessionSent() override;
    // Deletes every file directly in the watch folder (sub-folders stay). FALSE when none is configured or usable, or
    // when a file could not be deleted; TRUE when no file is left (also when the folder does not exist).
    bool ClearWatchFolder();
    // 0 copied, listed and started; 1 no usable watch folder; 2 the folder could not be emptied (nothing copied);
    // 3 "NESQ.lst" not written; 4 a file not copied (the folder emptied again).
    int ExportStudy(const QString& path) override;
    // Starts "NESQ.exe"; FALSE (after message 12006) only when it is missing.
    bool StartService();

    QString m_strKey;

private:
    // The configured watch folder when it may be used; empty (refusals logged) otherwise.
    QString UsableWatchFolder() const;
    Setup m_setup;
};

// Registers CNESQExport as the study objects' hand-off; `setup` is asked for each hand-off.
void RegisterNESQExport(std::function<CNESQExport::Setup()> setup);
