// The DICOM toolkit's own log file, apart from the application log: lines written by the study data objects at the
// toolkit's levels 0 (most detailed) to 3 (errors), and the DICOM library's own warnings and errors, which are sent
// here instead of to the console once the log is directed to a file.
//
// Line format: "<MM/DD/YYYY HH:MM:SS.mmm> <level> <source>: <text>" (the text as given, a line end added when missing).
#pragma once

#include <QString>

namespace vx::dicom {

inline constexpr int kToolkitLogLevels = 4;

// Directs the log to a file: a fixed Windows default such as "C:\msicom3.log" is mapped to its place here at each
// write (see Places.h), so a process whose home folder changes writes to the new place. An empty path stops logging.
// The first call also routes the DICOM library's messages into the log.
void DirectToolkitLog(const QString& path);
// The file the next line goes to (mapped), empty when the log is not directed.
QString ToolkitLogFile();
// Appends one message; levels outside 0..3 are written as 3. Safe from any thread.
void WriteToolkitLog(int level, const char* source, const QString& text);

} // namespace vx::dicom
