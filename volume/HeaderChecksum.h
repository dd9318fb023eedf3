// The maker's header checksum (0009,0100): it tells the maker's own DICOM files from every other file. It is the sum
// of the byte values of the value texts of a fixed set of identifying header elements, the transfer syntax from the
// file meta information and the others from the data set; pixel data never contribute. A value text is the element's
// value bytes as stored, with trailing blanks and NUL padding removed; a missing or empty element adds nothing. The
// element holds the low 32 bits of the sum as signed decimal text ("%ld").
//
// The elements, in order: (0002,0010) Transfer Syntax UID; (0008,0016) SOP Class UID, (0008,0018) SOP Instance UID,
// (0008,0060) Modality, (0008,0070) Manufacturer, (0009,0101) the maker's data type, (0010,0010) Patient's Name,
// (0010,0020) Patient ID, (0020,000D) Study Instance UID, (0020,000E) Series Instance UID.
//
// A reader accepts a stored value that equals the low 32 bits of either of two sums: the bytes counted as unsigned
// values (what the writer writes) or as signed values (bytes from 0x80 up counted negative).
#pragma once

#include <QByteArray>

#include <cstdint>

class DcmItem;

struct HeaderChecksumSums {
    std::int64_t nUnsigned = 0;
    std::int64_t nSigned = 0;
};

// `meta` may be null (then the transfer syntax adds nothing).
HeaderChecksumSums ComputeDicomHeaderChecksum(DcmItem* meta, DcmItem* dataset);
// The element's text: the low 32 bits of the unsigned sum as signed decimal.
QByteArray FormatHeaderChecksum(std::int64_t sum);
// The stored value (already widened from its 32-bit text) against the sums; a stored 0 never matches.
bool HeaderChecksumMatches(std::int64_t stored, const HeaderChecksumSums& sums);
