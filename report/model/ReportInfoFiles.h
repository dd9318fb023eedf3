// The clinic and patient information files: "ClinicInfo2.npr" in the image root (clinic name, address, phone,
// e-mail) and "PatientInfo2.npr" in the study folder (referring doctor, diagnostic findings, remarks, notes). Each is
// four fields of 1024 bytes of UTF-8, zero padded, with no header. Files are read under the name with "2" and, when
// that one cannot be opened, under the older name without it; they are written only under the name with "2".
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>

namespace vx::report {

inline constexpr int kInfoFieldBytes = 1024;
inline constexpr int kInfoFields = 4;
inline constexpr int kInfoFileBytes = kInfoFieldBytes * kInfoFields;

enum class ReportInfoKind { Clinic, Patient };

struct ReportInfoTexts {
    std::array<QString, kInfoFields> fields;
    // How many fields the file held at least in part (a short file ends inside or before a field); the fields beyond
    // are empty.
    int fieldsHeld = 0;
    // Read from the older file without the "2", whose texts were written with their labels before a colon.
    bool older = false;
};

// "ClinicInfo2.npr" / "PatientInfo2.npr", or the older names without the "2".
QString ReportInfoFileName(ReportInfoKind kind, bool older = false);

// The four fields: each text cut at a whole character to 1024 bytes and zero padded.
QByteArray EncodeReportInfo(const std::array<QString, kInfoFields>& fields);
// A field ends at its first zero byte or at its 1024th byte, and an incomplete character at its end is dropped.
ReportInfoTexts DecodeReportInfo(QByteArrayView bytes);

// Reads the kind's file in `folder`, falling back to the older name; false when neither can be opened (the texts are
// then empty).
bool ReadReportInfoFile(const QString& folder, ReportInfoKind kind, ReportInfoTexts& texts);
// Writes the file under the name with "2" through a temporary file and a rename: false when it cannot be written
// completely, and the file that was there stays as it was.
bool WriteReportInfoFile(const QString& folder, ReportInfoKind kind, const std::array<QString, kInfoFields>& fields);

} // namespace vx::report
