// Writing files into folders that others may write too (the image root, a working copy): the new contents go into a
// temporary file made beside the target under a fresh name (O_CREAT | O_EXCL | O_NOFOLLOW, so never through a link
// someone planted) and are renamed over the target's name once complete. A rename replaces the name itself: a link of
// that name is replaced, never followed, and no reader ever meets a half-written file. A target that is a link or not
// a regular file (a pipe, a device) is told to the notice sink and replaced in the same way. Below a shared root the
// target's folder is reached without following a link at any step (SharedFolders.h), and the temporary file is made
// and renamed in the folder so opened; the file gets the root's access (ShareMadeEntry) added to what it had.
#pragma once

#include "platform/SharedFolders.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace vx {

class ReplacingFile {
public:
    // `sync`: the bytes reach the disk before the name changes (a crash then leaves the old file or the new one);
    // writers of many large files that can be written again (exported slices) leave it to the file system.
    explicit ReplacingFile(QString path, bool sync = true);
    ~ReplacingFile();   // an uncommitted temporary file is removed
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Makes the temporary file beside the target; FALSE when the folder does not let us.
    bool Open();
    // Appends bytes; FALSE (and every later call too) once a write failed.
    bool Write(QByteArrayView bytes);
    // The temporary file's descriptor, for writers that hand it to a library; -1 before Open and after Commit.
    int Handle() const { return m_fd; }
    // Marks the contents failed: Commit will then leave the target as it was.
    void SetFailed() { m_failed = true; }
    // Completes the file and renames it over the target. FALSE when anything failed; the target is then unchanged.
    bool Commit();
    // Drops the temporary file; the target stays as it was.
    void Cancel();

    const QString& Path() const { return m_path; }

private:
    QString m_path;
    QByteArray m_name;   // native last name of the target
    QByteArray m_temp;   // native name of the temporary file in the target's folder
    WorkFolder m_dir;    // the target's folder
    int m_fd = -1;
    bool m_failed = false;
    bool m_sync = true;
};

// The whole of `bytes` as the new contents of `path`, through a ReplacingFile.
bool ReplaceFileContents(const QString& path, QByteArrayView bytes);

} // namespace vx
