// The core library's exception with a ready message text, and the four small utility functions it exports.
#pragma once

#include "platform/Exception.h"
#include "platform/WinTypes.h"

#include <QString>

class CExceptionEx : public CException {
public:
    explicit CExceptionEx(const QString& text);
    // With an inner exception: "%s:\n%s" of the text and the inner message, logged at ERROR; the inner one is deleted.
    CExceptionEx(const QString& text, CException* inner);
    // With an error code: "%s\n%s" of the text and "<system text> (HRESULT: %X)" (empty for E_FAIL), logged at ERROR.
    CExceptionEx(const QString& text, HRESULT hr);

    BOOL GetErrorMessage(char16_t* buffer, UINT capacity, UINT* helpContext = nullptr) const override;
    QString GetMessage() const { return m_strMessage; }

protected:
    QString MessageText() const override { return m_strMessage; }

private:
    QString m_strMessage;
};

// The four functions the core library exports by name (unmangled).
extern "C" {
// Dispatches every event waiting for the calling thread; returns 0.
int DoEvents();
// TRUE when the path's attributes can be read (a folder counts too).
BOOL DoesFileExist(const QString& path);
// The system's message for an error code, as it comes (with its line end); empty when the code has none.
void GetHresultString(HRESULT code, QString& text);
// Writes "%s\n%s" of the text and the exception's message at ERROR and shows it in a warning box; deletes the
// exception (which may be null).
void ReportException(const QString& text, CException* exception);
}
