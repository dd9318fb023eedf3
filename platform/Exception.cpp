/*
 * Turns exception objects into message text, and Win32 error codes into thrown file exceptions.
 * The text comes from the virtual MessageText, so a derived class changes its wording by
 * overriding that alone; GetErrorMessage copies it into the caller's buffer, and ErrorMessage
 * calls GetErrorMessage with a buffer of its own. ThrowOsError picks a cause for the code and
 * throws a heap object, which stays alive until the catcher releases it.
 */
#include "platform/Exception.h"

#include "platform/Format.h"

#include <algorithm>
#include <cstring>

// TRUE means that there is a message, not that it fitted or was copied: a null buffer or a zero
// capacity still gives TRUE.
BOOL CException::CopyMessage(const QString& text, char16_t* buffer, UINT capacity, UINT* helpContext)
{
    if (helpContext)
        *helpContext = 0;
    if (buffer && capacity > 0) {
        // One place is kept for the terminator. With capacity 5, "Disk full" is cut to the 4 units
        // "Disk" and the zero goes to buffer[4].
        qsizetype n = std::min<qsizetype>(text.size(), static_cast<qsizetype>(capacity) - 1);
        std::memcpy(buffer, text.utf16(), static_cast<size_t>(n) * sizeof(char16_t));
        buffer[n] = 0;
    }
    return TRUE;
}

BOOL CException::GetErrorMessage(char16_t* buffer, UINT capacity, UINT* helpContext) const
{
    QString text = MessageText();
    if (text.isEmpty()) {
        if (helpContext)
            *helpContext = 0;
        // The buffer is terminated on failure too, so a caller that ignores the result reads an
        // empty text.
        if (buffer && capacity > 0)
            buffer[0] = 0;
        return FALSE;
    }
    return CopyMessage(text, buffer, capacity, helpContext);
}

QString CException::ErrorMessage(UINT capacity) const
{
    if (capacity == 0)
        return QString();
    std::u16string buffer(capacity, u'\0');
    if (!GetErrorMessage(buffer.data(), capacity, nullptr))
        return QString();
    return QString::fromUtf16(buffer.c_str());
}

// The object may be gone on return, so the caller must not touch it afterwards. An object on the
// stack needs m_bAutoDelete off before this is called.
void CException::Delete()
{
    if (m_bAutoDelete)
        delete this;
}

// Several codes share one cause, so the mapping cannot be reversed; ThrowOsError therefore stores
// the original code beside the cause.
int CFileException::OsErrorToCause(LONG win32Error)
{
    switch (static_cast<DWORD>(win32Error)) {
    case ERROR_FILE_NOT_FOUND: return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE: return badPath;
    case ERROR_TOO_MANY_OPEN_FILES: return tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
    case ERROR_WRITE_PROTECT: return accessDenied;
    case ERROR_INVALID_HANDLE: return invalidFile;
    case ERROR_DIR_NOT_EMPTY: return removeCurrentDir;
    case ERROR_SHARING_VIOLATION: return sharingViolation;
    case ERROR_LOCK_VIOLATION: return lockViolation;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return diskFull;
    case ERROR_HANDLE_EOF: return endOfFile;
    default: return genericException;
    }
}

void CFileException::ThrowOsError(LONG win32Error, const QString& fileName)
{
    // A pointer is thrown, so handlers must catch CFileException* or CException*, not a reference.
    throw new CFileException(OsErrorToCause(win32Error), win32Error, fileName);
}

QString CFileException::MessageText() const
{
    const QString name = m_strFileName.isEmpty() ? QStringLiteral("an unnamed file") : m_strFileName;
    switch (m_cause) {
    case fileNotFound: return vx::Format(u"%s was not found.", name);
    case badPath: return vx::Format(u"%s contains an invalid path.", name);
    case tooManyOpenFiles: return vx::Format(u"%s could not be opened because there are too many open files.", name);
    case accessDenied: return vx::Format(u"Access to %s was denied.", name);
    case invalidFile: return vx::Format(u"An invalid file handle was associated with %s.", name);
    case removeCurrentDir: return vx::Format(u"%s could not be removed because it is the current directory.", name);
    case directoryFull: return vx::Format(u"%s could not be created because the directory is full.", name);
    case badSeek: return vx::Format(u"Seek failed on %s.", name);
    case hardIO: return vx::Format(u"A hardware I/O error was reported while accessing %s.", name);
    case sharingViolation: return vx::Format(u"A sharing violation occurred while accessing %s.", name);
    case lockViolation: return vx::Format(u"A locking violation occurred while accessing %s.", name);
    case diskFull: return vx::Format(u"Disk full while accessing %s.", name);
    case endOfFile: return vx::Format(u"An attempt was made to access %s past its end.", name);
    // Covers none and genericException as well as numbers outside the enum.
    default: return vx::Format(u"An unexpected error occurred while accessing %s.", name);
    }
}
