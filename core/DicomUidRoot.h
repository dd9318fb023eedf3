// The root of every DICOM UID the program makes (study, series and instance UIDs of the study data objects).
#pragma once

#include <QString>

// The default root; it ends with a dot.
inline constexpr char16_t csDicomUidRoot[] = u"2.16.840.572093.";

// The root in use: csDicomUidRoot unless another one was set for this process. Safe from any thread.
QString GetDicomUidRoot();
// The longest root (with its final dot) that leaves room in a 64-character UID for the longest tail the program
// appends (a base number of one digit and two counts of ten digits, each after a dot).
inline constexpr int kMaxDicomUidRootLength = 64 - 1 - 2 * 11;

// Sets the root for this process (an empty text goes back to csDicomUidRoot). A missing final dot is added. A root
// that is not digits in dot-separated components (no empty component, no leading zero) or is longer than
// kMaxDicomUidRootLength is logged and the built-in root is used.
void SetDicomUidRoot(const QString& root);
