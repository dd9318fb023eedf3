/*
 * Appends time-stamped lines to one log file whose path can change while the process runs. Direct
 * calls and the DICOM library's log events meet in AppendLine, which drops them while the path is
 * empty. One mutex guards the path and the routing flag and also keeps file writes from
 * interleaving. The library is hooked up once, at the first non-empty path, and stays so.
 */
#include "platform/dicom/DicomToolkitLog.h"

#include "platform/DateTime.h"
#include "platform/Places.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/appender.h>
#include <dcmtk/oflog/logger.h>
#include <dcmtk/oflog/loglevel.h>
#include <dcmtk/oflog/spi/logevent.h>

#include <mutex>

namespace vx::dicom {

namespace {

std::mutex g_logLock;
QString g_logPath;            // as given (a Windows default is mapped at each write)
bool g_libraryRouted = false;

void AppendLine(int level, const char* source, const QString& text)
{
    QString path;
    {
        // Copy the path and let go of the lock: the mutex is not recursive, and it is taken again
        // below for the write.
        std::lock_guard<std::mutex> guard(g_logLock);
        path = g_logPath;
    }
    if (path.isEmpty())
        return;
    const QString file = vx::Places::MapWindowsPath(path);
    if (level < 0 || level >= kToolkitLogLevels)
        level = kToolkitLogLevels - 1;
    QString line = vx::Clock::NowLocal().toString(QStringLiteral("MM/dd/yyyy HH:mm:ss.zzz")) + u' '
                   + QString::number(level) + u' ' + QString::fromUtf8(source ? source : "") + QStringLiteral(": ")
                   + text;
    if (!line.endsWith(u'\n'))
        line += u'\n';
    std::lock_guard<std::mutex> guard(g_logLock);
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    if (out.open(QIODevice::WriteOnly | QIODevice::Append))
        out.write(line.toUtf8());
}

// Receives the DICOM library's messages (warnings and errors by default) in place of its console output.
class ToolkitLogAppender : public dcmtk::log4cplus::Appender {
public:
    // destructorImpl calls the virtual close, so it has to run here, while the object is still a
    // ToolkitLogAppender.
    ~ToolkitLogAppender() override { destructorImpl(); }
    void close() override { closed = true; }

protected:
    void append(const dcmtk::log4cplus::spi::InternalLoggingEvent& event) override
    {
        const int ll = event.getLogLevel();
        int level = 3;
        // Library levels rise with severity, so a warning fails the first two tests, is below
        // ERROR_LOG_LEVEL and becomes 2; errors and fatal messages keep 3.
        if (ll < dcmtk::log4cplus::INFO_LOG_LEVEL)
            level = 0;
        else if (ll < dcmtk::log4cplus::WARN_LOG_LEVEL)
            level = 1;
        else if (ll < dcmtk::log4cplus::ERROR_LOG_LEVEL)
            level = 2;
        AppendLine(level, event.getLoggerName().c_str(), QString::fromUtf8(event.getMessage().c_str()));
    }
};

} // namespace

void DirectToolkitLog(const QString& path)
{
    bool route = false;
    {
        std::lock_guard<std::mutex> guard(g_logLock);
        g_logPath = path;
        route = !path.isEmpty() && !g_libraryRouted;
        if (route)
            g_libraryRouted = true;
    }
    // Done after g_logLock is released, because a library thread inside append waits for that lock
    // while the library holds its own.
    if (route) {
        dcmtk::log4cplus::Logger root = dcmtk::log4cplus::Logger::getRoot();
        root.removeAllAppenders();
        root.addAppender(dcmtk::log4cplus::SharedAppenderPtr(new ToolkitLogAppender));
    }
}

QString ToolkitLogFile()
{
    std::lock_guard<std::mutex> guard(g_logLock);
    return g_logPath.isEmpty() ? QString() : vx::Places::MapWindowsPath(g_logPath);
}

void WriteToolkitLog(int level, const char* source, const QString& text)
{
    AppendLine(level, source, text);
}

} // namespace vx::dicom
