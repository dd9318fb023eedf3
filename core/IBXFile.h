// File and folder objects that make sure their item exists, resolve its full path, give a narrow path that a
// narrow-character library can open, and remember the last error of their own operations with a readable text.
#pragma once

#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class QWidget;

class CIBXFileSystemObject {
public:
    CIBXFileSystemObject() = default;
    explicit CIBXFileSystemObject(const QString& path);
    CIBXFileSystemObject(const CIBXFileSystemObject& other) = default;
    CIBXFileSystemObject& operator=(const CIBXFileSystemObject& other);
    virtual ~CIBXFileSystemObject() = default;

    virtual DWORD Create(const QString& path) = 0;

    const QString& GetFullPath() const { return m_strFullPath; }
    const QString& GetFullPathW() const { return m_strFullPathW; }
    // Narrow paths are UTF-8 here: the bytes open the same item through any narrow-character interface.
    const QByteArray& GetNarrowPath() const { return m_strNarrowPath; }
    DWORD GetErrorCode() const { return m_dwError; }
    const QString& GetErrorText() const { return m_strError; }

protected:
    DWORD ResolveFullPath(const QString& path);
    DWORD ResolveNarrowPath();
    DWORD SetError(DWORD code, const QString& operation);
    DWORD SetErrorFromLastError(const QString& operation);

    QString m_strFullPath;
    QString m_strFullPathW;
    QByteArray m_strNarrowPath;
    DWORD m_dwError = 0;
    QString m_strError;
};

class CIBXFile : public CIBXFileSystemObject {
public:
    CIBXFile() = default;
    explicit CIBXFile(const QString& path);
    DWORD Create(const QString& path) override;
};

class CIBXDirectory : public CIBXFileSystemObject {
public:
    CIBXDirectory() = default;
    explicit CIBXDirectory(const QString& path);
    DWORD Create(const QString& path) override;
};

// The path without its trailing separators ("/" itself stays).
QString WithoutTrailingSeparator(QString path);
// Creates the folder and every missing parent, from the top down. 0 or a Win32 error code.
DWORD CreateFolderPath(const QString& path);
// Appends the full path of every file (not folder) matching the pattern (folder/name-pattern). 0 when something was
// listed, ERROR_FILE_NOT_FOUND when nothing matched, ERROR_PATH_NOT_FOUND when the folder is missing.
DWORD ListFilesInFolder(QStringList& list, const QString& pattern);
// Folder picker opened at the nearest existing folder of `path`; on a choice sets `path` and returns TRUE.
BOOL BrowseForFolderWithSelection(QString& path, const QString& title, QWidget* owner);
// The folder the picker opens at: `path` without a trailing separator, cut back to its nearest existing folder;
// empty when none of it exists.
QString BrowseInitialFolder(const QString& path);
// Copies a folder tree; ERROR_INVALID_PARAMETER when the target lies inside the source.
DWORD CopyFolderTree(const QString& source, const QString& target, BOOL silent);
