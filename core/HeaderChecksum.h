// The maker's header checksum (0009,0100): how a file shows that its identifying header was written by the maker's
// own software. Writer and reader compute it with the same function.
//
// The sum: the byte values (0..255) of the value texts of the elements below, added as 64-bit numbers, plus those of
// the file's transfer syntax UID. A value text is the element's whole stored value (every value, with its '\'
// separators) with trailing spaces and NUL bytes removed, so a value padded to even length on disk sums like the same
// value before it was written. An absent or empty element adds nothing; pixel data never contributes.
//   (0008,0016) SOP Class UID        (0008,0018) SOP Instance UID     (0008,0020) Study Date
//   (0008,0060) Modality             (0008,0070) Manufacturer         (0008,1090) Manufacturer's Model Name
//   (0009,0101) the maker's type code (0010,0010) Patient's Name      (0010,0020) Patient ID
//   (0010,0030) Patient's Birth Date (0018,1000) Device Serial Number (0020,000D) Study Instance UID
//   (0020,000E) Series Instance UID
// The element stores the sum's low 32 bits as signed decimal text ("%ld").
#pragma once

#include <QByteArray>

#include <cstdint>

class DcmItem;

// The sum over a data set (as held in memory before writing, or as read from a file) and its transfer syntax UID.
std::int64_t ComputeHeaderChecksum(DcmItem& dataset, const QByteArray& transferSyntaxUid);
// The element's text of a sum: its low 32 bits as signed decimal.
QByteArray FormatHeaderChecksum(std::int64_t sum);
// The sum's low 32 bits, signed, as the element holds them (what a stored value is compared with).
std::int64_t StoredHeaderChecksum(std::int64_t sum);
