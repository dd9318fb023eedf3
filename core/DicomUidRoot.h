// The root of every DICOM UID the program makes (study, series and instance UIDs of the study data objects).
#pragma once

#include <QString>

// The default root; it ends with a dot.
inline constexpr char16_t csDicomUidRoot[] = u"2.16.840.572093.";

// The root in use: csDicomUidRoot unless another one was set for this process. Safe from any thread.
QString GetDicomUidRoot();
// Sets the root for this process (an empty text goes back to csDicomUidRoot). Characters other than digits and dots
// are dropped, and a missing final dot is added.
void SetDicomUidRoot(const QString& root);
