/*
 * Looks programs up through QStandardPaths and runs each in its own QProcess, blocking the caller.
 */
#include "tests/support/OutsideTools.h"

#include <QProcess>
#include <QStandardPaths>

namespace vx::test {

QString Tool(const char* name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

int RunTool(const QString& tool, const QStringList& arguments, QByteArray* output)
{
    QProcess process;
    process.start(tool, arguments);
    // A failed start ends here too, and this early return leaves output untouched.
    if (!process.waitForFinished(60000))
        return -1;
    if (output)
        *output = process.readAllStandardOutput() + process.readAllStandardError();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace vx::test
