// The framework's exception objects: thrown as pointers to heap objects, asked for their message text, and deleted
// by the catcher through Delete().
#pragma once

#include "platform/WinTypes.h"

#include <QString>

class CException {
public:
    explicit CException(BOOL autoDelete = TRUE) : m_bAutoDelete(autoDelete) {}
    virtual ~CException() = default;

    // Copies the message into the buffer, cut to capacity - 1 characters and terminated; the help context becomes 0.
    // TRUE when the exception has a message.
    virtual BOOL GetErrorMessage(char16_t* buffer, UINT capacity, UINT* helpContext = nullptr) const;
    // The message as a text, cut to capacity - 1 characters as GetErrorMessage does.
    QString ErrorMessage(UINT capacity = 2048) const;
    // Deletes the object when it was made on the heap to be thrown (auto-delete).
    void Delete();

    BOOL m_bAutoDelete;

protected:
    // The full message; the base class has none.
    virtual QString MessageText() const { return QString(); }
    static BOOL CopyMessage(const QString& text, char16_t* buffer, UINT capacity, UINT* helpContext);
};

// A failed file operation: the cause, the operating system's error and the file name.
class CFileException : public CException {
public:
    enum Cause {
        none = 0, genericException, fileNotFound, badPath, tooManyOpenFiles, accessDenied, invalidFile,
        removeCurrentDir, directoryFull, badSeek, hardIO, sharingViolation, lockViolation, diskFull, endOfFile
    };
    CFileException(int cause = none, LONG osError = -1, const QString& fileName = QString())
        : m_cause(cause), m_lOsError(osError), m_strFileName(fileName)
    {
    }
    static int OsErrorToCause(LONG win32Error);
    // Throws a heap CFileException for a Win32 error code.
    [[noreturn]] static void ThrowOsError(LONG win32Error, const QString& fileName = QString());

    int m_cause;
    LONG m_lOsError;
    QString m_strFileName;

protected:
    QString MessageText() const override;
};
