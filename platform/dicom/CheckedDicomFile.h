// A DICOM file that the toolkit reads from a shared folder (the image root) or a medium, where any name may be a link,
// a pipe or a device that another user put there. The file is opened once: only a regular file, never through a link
// at its name, never waiting on a pipe. The toolkit then reads that open file and nothing else, when it loads it and
// whenever it fetches a value it left in the file, through the descriptor's own name below /proc/self/fd: a name
// replaced meanwhile cannot hand it another file. The descriptor stays open as long as the object, so the object must
// outlive every use of its data set (and of copies that still leave values in the file).
// A data set stored deflated is refused (see HasDeflatedDataSet).
// A caller that keeps many files loaded at once (more than a process may hold open) loads them without keeping the
// descriptor: the file is checked through its descriptor as above and read by its name, which must still lead to the
// same file once it is read; the toolkit then opens the name again for the values it left in the file.
#pragma once

#include "platform/RegularFile.h"

#include <QString>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>

namespace vx::dicom {

class CheckedDicomFile : public DcmFileFormat {
public:
    enum class Result {
        Loaded,
        Missing,       // nothing of that name
        NotRegular,    // a link, a pipe, a device or a folder
        CannotOpen,    // there, but it could not be opened (no rights...)
        Deflated,      // a deflated data set, which is not read
        Unreadable,    // the toolkit could not read it
    };

    CheckedDicomFile() = default;
    ~CheckedDicomFile() override;
    CheckedDicomFile(const CheckedDicomFile&) = delete;
    CheckedDicomFile& operator=(const CheckedDicomFile&) = delete;

    enum class Keep { Descriptor, NameOnly };

    // Opens and loads `path` (anything loaded before is dropped first); values longer than `maxReadLength` bytes stay
    // in the file until they are asked for.
    Result Load(const QString& path, Uint32 maxReadLength = 4096, Keep keep = Keep::Descriptor);

    Result LastResult() const { return m_result; }
    bool IsLoaded() const { return m_result == Result::Loaded; }
    // Why the last load failed, for logs and refusals ("not a regular file", the toolkit's own text...); empty after
    // a load that succeeded.
    const QString& Reason() const { return m_reason; }
    // The open file (-1 when none, or loaded keeping the name only) and its size when it was opened.
    int Descriptor() const { return m_fd; }
    qint64 Size() const { return m_size; }

private:
    void Close();

    int m_fd = -1;
    qint64 m_size = 0;
    Result m_result = Result::Unreadable;
    QString m_reason;
};

// The name through which the toolkit opens the same open file as `fd` (the descriptor's entry below /proc/self/fd).
QByteArray DescriptorPath(int fd);

} // namespace vx::dicom
