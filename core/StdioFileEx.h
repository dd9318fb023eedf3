// A text file read and written line by line in one of two forms: UTF-16 little-endian with the byte-order mark FF FE,
// or narrow text in a code page (by default the ANSI code page, Windows-1252). Reading detects the form by the mark;
// writing produces UTF-16 when the file is opened with typeUtf16Output. Line ends are the caller's: WriteString stores
// the text exactly as given, ReadString returns one line without its CR LF, LF or trailing lone CR.
#pragma once

#include "platform/WinTypes.h"

#include <QString>
#include <QStringView>

#include <cstdio>

class CStdioFileEx {
public:
    // Open flags, with the values of the platform's file class. Share modes are accepted and have no effect here.
    static constexpr UINT modeRead = 0x0000;
    static constexpr UINT modeWrite = 0x0001;
    static constexpr UINT modeReadWrite = 0x0002;
    static constexpr UINT shareExclusive = 0x0010;
    static constexpr UINT shareDenyWrite = 0x0020;
    static constexpr UINT shareDenyRead = 0x0030;
    static constexpr UINT shareDenyNone = 0x0040;
    static constexpr UINT modeCreate = 0x1000;
    static constexpr UINT modeNoTruncate = 0x2000;
    static constexpr UINT typeText = 0x4000;
    static constexpr UINT typeBinary = 0x8000;
    // Write UTF-16 with a byte-order mark. The platform also read this bit as its write-through option, so such a
    // file is written through to the disk.
    static constexpr UINT typeUtf16Output = 0x20000;
    // The name must not be a symbolic link (files in a folder that anyone may write).
    static constexpr UINT modeNoLinks = 0x40000;

    CStdioFileEx() = default;
    // Opens at once with the same rules as Open; IsOpen tells whether it succeeded.
    CStdioFileEx(const QString& path, UINT flags);
    ~CStdioFileEx();
    CStdioFileEx(const CStdioFileEx&) = delete;
    CStdioFileEx& operator=(const CStdioFileEx&) = delete;

    // A text file opened for reading (typeText without modeCreate and modeWrite) whose first two bytes are FF FE is
    // read as UTF-16. FALSE on any failure; `error` (when given) and the thread's last error receive its Win32 code.
    // Only regular files open: the open never waits (a pipe or a device in the file's place is refused at once, with
    // ERROR_ACCESS_DENIED), and with modeNoLinks a link in the file's place is refused too.
    BOOL Open(const QString& path, UINT flags, DWORD* error = nullptr);
    void Close();
    BOOL IsOpen() const { return m_pStream != nullptr; }

    // One line; FALSE at the end of the file (or when the file is not open). A narrow line longer than 4095 bytes
    // comes in pieces of 4095 bytes, one per call.
    BOOL ReadString(QString& text);
    // FALSE when the file is not open or not every byte was written.
    BOOL WriteString(QStringView text);
    BOOL Flush();
    qint64 GetPosition() const;

    BOOL IsUtf16File() const { return m_bIsUnicodeText; }
    UINT GetOpenFlags() const { return m_nFlags; }
    // Code page of narrow text: 1252, 28591 (Latin-1), 20127 (ASCII), 65001 (UTF-8), or -1 for the ANSI code page.
    void SetFileCodePage(int codePage) { m_nFileCodePage = codePage; }
    int GetFileCodePage() const { return m_nFileCodePage; }

    static int GetUserAnsiCodePage() { return 1252; }
    // TRUE when the file exists, opens and begins with FF FE.
    static bool HasUtf16ByteOrderMark(const QString& path);

private:
    // The open rule's test of a text file to be read; FALSE when the file does not open.
    BOOL AdjustOpenFlags(const QString& path, UINT& flags, DWORD* error);

    std::FILE* m_pStream = nullptr;
    bool m_bIsUnicodeText = false;
    UINT m_nFlags = 0;
    int m_nFileCodePage = -1;
};
