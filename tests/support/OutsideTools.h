// Outside programs that tests judge written files with (the DICOM toolkit's programs, the conformance checker):
// found on the PATH, run with an argument list.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vx::test {

// The path of the program, or an empty text when it is not installed (the caller skips with a message).
QString Tool(const char* name);
// Runs it, its standard output and error into `output`; its exit code, -1 when it did not end normally within a
// minute.
int RunTool(const QString& tool, const QStringList& arguments, QByteArray* output = nullptr);

} // namespace vx::test
