#include "core/StdioFileEx.h"

#include "core/TextConvert.h"
#include "platform/CodePage.h"
#include "platform/Files.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kNarrowPieceBytes = 4095;   // also the code units of a UTF-16 line's piece
constexpr unsigned char kUtf16Mark[2] = {0xFF, 0xFE};

vx::CodePage CodePageOf(int codePage)
{
    switch (codePage) {
    case 20127:
        return vx::CodePage::Ascii;
    case 28591:
        return vx::CodePage::Latin1;
    case 65001:
        return vx::CodePage::Utf8;
    default:
        return vx::CodePage::Windows1252;
    }
}

DWORD ReportErrno(int err, const QString& path, DWORD* error)
{
    DWORD code = vx::Win32ErrorFromErrno(err, path);
    SetLastError(code);
    if (error)
        *error = code;
    return code;
}

// Opens with POSIX flags; only a regular file is taken (a folder is refused as the platform refuses it, and so is a
// pipe, a device or a socket). The open itself never waits: a pipe with no writer would hold it for ever.
int OpenDescriptor(const QString& path, int oflags, DWORD* error)
{
    QByteArray name = QFile::encodeName(path);
    int fd = ::open(name.constData(), oflags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        ReportErrno(errno, path, error);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        if (error)
            *error = ERROR_ACCESS_DENIED;
        return -1;
    }
    // A regular file reads and writes as it would have without the flag.
    const int status = ::fcntl(fd, F_GETFL);
    if (status != -1)
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

// Reads the first two bytes; -1 when the file does not open, else 1 for FF FE and 0 otherwise.
int TestUtf16Mark(const QString& path, int extraFlags, DWORD* error)
{
    int fd = OpenDescriptor(path, O_RDONLY | extraFlags, error);
    if (fd < 0)
        return -1;
    unsigned char head[2] = {};
    ssize_t got = 0;
    while (got < 2) {
        ssize_t n = ::read(fd, head + got, static_cast<size_t>(2 - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    return got == 2 && head[0] == kUtf16Mark[0] && head[1] == kUtf16Mark[1] ? 1 : 0;
}

void DropLineEnd(QString& text)
{
    qsizetype nul = text.indexOf(QChar(u'\0'));
    if (nul >= 0)
        text.truncate(nul);
    if (text.endsWith(QLatin1String("\r\n")))
        text.chop(2);
    else if (text.endsWith(u'\r') || text.endsWith(u'\n'))
        text.chop(1);
}

} // namespace

CStdioFileEx::CStdioFileEx(const QString& path, UINT flags)
{
    Open(path, flags);
}

CStdioFileEx::~CStdioFileEx()
{
    Close();
}

bool CStdioFileEx::HasUtf16ByteOrderMark(const QString& path)
{
    return TestUtf16Mark(path, 0, nullptr) == 1;
}

BOOL CStdioFileEx::AdjustOpenFlags(const QString& path, UINT& flags, DWORD* error)
{
    if ((flags & typeText) && !(flags & (modeCreate | modeWrite))) {
        int mark = TestUtf16Mark(path, (flags & modeNoLinks) ? O_NOFOLLOW : 0, error);
        if (mark < 0)
            return FALSE;
        if (mark == 1) {
            m_bIsUnicodeText = true;
            flags = (flags & ~typeText) | typeBinary;
        }
    }
    return TRUE;
}

BOOL CStdioFileEx::Open(const QString& path, UINT flags, DWORD* error)
{
    Close();
    m_bIsUnicodeText = false;
    if (!AdjustOpenFlags(path, flags, error))
        return FALSE;
    m_nFlags = flags;

    int oflags = O_RDONLY;
    const char* mode = "rb";
    if (flags & modeReadWrite) {
        oflags = O_RDWR;
        mode = "r+b";
    } else if (flags & modeWrite) {
        oflags = O_WRONLY;
        mode = "wb";  // fdopen never truncates; O_TRUNC below decides
    }
    if (flags & modeCreate)
        oflags |= O_CREAT | ((flags & modeNoTruncate) ? 0 : O_TRUNC);
    if (flags & typeUtf16Output)
        oflags |= O_DSYNC;
    if (flags & modeNoLinks)
        oflags |= O_NOFOLLOW;

    int fd = OpenDescriptor(path, oflags, error);
    if (fd < 0)
        return FALSE;
    m_pStream = ::fdopen(fd, mode);
    if (!m_pStream) {
        ReportErrno(errno, path, error);
        ::close(fd);
        return FALSE;
    }
    return TRUE;
}

void CStdioFileEx::Close()
{
    if (m_pStream) {
        std::fclose(m_pStream);
        m_pStream = nullptr;
    }
}

BOOL CStdioFileEx::Flush()
{
    return m_pStream && std::fflush(m_pStream) == 0;
}

qint64 CStdioFileEx::GetPosition() const
{
    return m_pStream ? static_cast<qint64>(std::ftell(m_pStream)) : -1;
}

BOOL CStdioFileEx::ReadString(QString& text)
{
    if (!m_pStream)
        return FALSE;
    QString line;
    if (m_bIsUnicodeText) {
        if (std::ftell(m_pStream) == 0) {
            unsigned char mark[2];
            if (std::fread(mark, 1, 2, m_pStream) != 2)
                return FALSE;
        }
        unsigned char unit[2];
        // An odd last byte is no code unit and is dropped. A longer line arrives in pieces, as a narrow one does,
        // so that a file without line ends cannot make one line grow without limit.
        while (line.size() < kNarrowPieceBytes && std::fread(unit, 1, 2, m_pStream) == 2) {
            char16_t c = static_cast<char16_t>(unit[0] | (unit[1] << 8));
            line += QChar(c);
            if (c == u'\n')
                break;
        }
        if (line.isEmpty())
            return FALSE;
    } else {
        // Text mode turns CR LF into LF, as the platform's text streams do.
        const bool textMode = !(m_nFlags & typeBinary);
        QByteArray bytes;
        while (bytes.size() < kNarrowPieceBytes) {
            int c = std::getc(m_pStream);
            if (c == EOF)
                break;
            if (textMode && c == '\r') {
                int next = std::getc(m_pStream);
                if (next == '\n')
                    c = '\n';
                else if (next != EOF)
                    std::ungetc(next, m_pStream);
            }
            bytes += static_cast<char>(c);
            if (c == '\n')
                break;
        }
        if (bytes.isEmpty())
            return FALSE;
        line = vx::FromCodePage(bytes, CodePageOf(m_nFileCodePage));
    }
    DropLineEnd(line);
    text = line;
    return TRUE;
}

BOOL CStdioFileEx::WriteString(QStringView text)
{
    if (!m_pStream)
        return FALSE;
    QByteArray bytes;
    if (m_nFlags & typeUtf16Output) {
        if (std::ftell(m_pStream) == 0)
            bytes.append(reinterpret_cast<const char*>(kUtf16Mark), 2);
        for (QChar c : text) {
            bytes += static_cast<char>(c.unicode() & 0xFF);
            bytes += static_cast<char>(c.unicode() >> 8);
        }
    } else {
        vx::CodePage cp = CodePageOf(m_nFileCodePage);
        bytes = cp == vx::CodePage::Utf8 ? ConvertWideToUtf8(text) : vx::ToCodePage(text, cp, nullptr, '#');
    }
    if (bytes.isEmpty())
        return TRUE;
    bool ok = std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), m_pStream) ==
              static_cast<size_t>(bytes.size());
    // The bytes go straight through to the file, as the platform wrote them past its buffered stream.
    ok = std::fflush(m_pStream) == 0 && ok;
    return ok ? TRUE : FALSE;
}
