/*
 * Builds exception messages from a text plus an inner exception or an HRESULT, and provides
 * helpers for events, file tests, error texts and reporting. The constructors that combine two
 * sources log the result at once, while the plain one stays silent. Functions that are handed an
 * exception pointer take it over and delete it.
 */
#include "core/ExceptionEx.h"

#include "core/KORLog.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/UiService.h"

#include <QCoreApplication>
#include <QFile>

#include <sys/stat.h>

CExceptionEx::CExceptionEx(const QString& text) : m_strMessage(text) {}

CExceptionEx::CExceptionEx(const QString& text, CException* inner)
{
    // Without an inner exception this acts like the plain constructor: nothing is logged.
    if (!inner) {
        m_strMessage = text;
        return;
    }
    // The message has to be fetched before Delete, since the inner exception must not be touched
    // afterwards.
    QString innerText = inner->ErrorMessage(2048);
    inner->Delete();
    m_strMessage = vx::Format(u"%s:\n%s", text, innerText);
    LogError(u"%s", m_strMessage);
}

CExceptionEx::CExceptionEx(const QString& text, HRESULT hr)
{
    QString codeText;
    // The system text brings its own line end, so 0x80004001 yields "Not implemented", a line
    // break, then " (HRESULT: 80004001)". For E_FAIL the message is the text and a bare line
    // break.
    if (hr != E_FAIL) {
        QString system;
        GetHresultString(hr, system);
        codeText = vx::Format(u"%s (HRESULT: %X)", system, static_cast<DWORD>(hr));
    }
    m_strMessage = vx::Format(u"%s\n%s", text, codeText);
    LogError(u"%s", m_strMessage);
}

BOOL CExceptionEx::GetErrorMessage(char16_t* buffer, UINT capacity, UINT* helpContext) const
{
    return CopyMessage(m_strMessage, buffer, capacity, helpContext);
}

int DoEvents()
{
    // Handlers run inside this call, so the caller's state may have changed when it returns.
    // Without an application object nothing is dispatched.
    if (QCoreApplication::instance()) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return 0;
}

BOOL DoesFileExist(const QString& path)
{
    if (path.isEmpty())
        return FALSE;
    // stat follows symbolic links, so a link whose target is missing counts as absent.
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? TRUE : FALSE;
}

void GetHresultString(HRESULT code, QString& text)
{
    // Unsigned, so that the masks and the range test below work on failure codes, which are
    // negative as HRESULT. For example, 0x80070005 has the upper half 0x8007, and message 5 is
    // looked up.
    const DWORD u = static_cast<DWORD>(code);
    switch (u) {
    case 0x80004005u: text = QStringLiteral("Unspecified error\r\n"); return;
    case 0x80004001u: text = QStringLiteral("Not implemented\r\n"); return;
    case 0x80004002u: text = QStringLiteral("No such interface supported\r\n"); return;
    case 0x80004003u: text = QStringLiteral("Invalid pointer\r\n"); return;
    case 0x80004004u: text = QStringLiteral("Operation aborted\r\n"); return;
    case 0x8000FFFFu: text = QStringLiteral("Catastrophic failure\r\n"); return;
    default: break;
    }
    // Codes of the Win32 facility carry a Win32 error code; plain Win32 codes are their own message number.
    if ((u & 0xFFFF0000u) == 0x80070000u)
        text = vx::SystemErrorText(u & 0xFFFFu, true);
    else if (u < 0x10000u)
        text = vx::SystemErrorText(u, true);
    else
        text.clear();
}

void ReportException(const QString& text, CException* exception)
{
    QString message;
    if (exception) {
        message = exception->ErrorMessage(2048);
        exception->Delete();
    }
    QString report = vx::Format(u"%s\n%s", text, message);
    LogError(u"%s", report);
    AfxMessageBox(report, MB_ICONWARNING);
}
