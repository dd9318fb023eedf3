// The values of DICOM elements as the program's readers take them from a DCMTK item: the stored bytes of one value
// without padding, every value as one text, numbers in the "C" conventions, integers and 16-bit values, and texts
// decoded with the caller's character repertoire. Elements whose value representation is unknown (private
// elements of files written without them) are read from their raw bytes, values split at '\'.
#pragma once

#include <QByteArray>
#include <QString>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctagkey.h>

#include <cstdint>
#include <functional>

class DcmElement;
class DcmItem;

namespace vx::dicom {

// The element `key` of `item` (not searched in sequences); null when absent or `item` is null.
DcmElement* FindElement(DcmItem* item, const DcmTagKey& key);

// Value `pos` of an element as its stored bytes, without padding; false when the element or that value is missing
// or empty.
bool GetValue(DcmItem* item, const DcmTagKey& key, QByteArray& out, unsigned long pos = 0);
// Every value of an element as one text ("10\20\-35.5"); false when absent or empty.
bool GetWholeValue(DcmItem* item, const DcmTagKey& key, QByteArray& out);

// A number read from its DICOM text in the "C" conventions; +infinity for a text without a leading number.
double TextToNumber(const QByteArray& text);
// Value `pos` as a number (+infinity for a text without a leading number); false when the value is absent.
bool GetNumber(DcmItem* item, const DcmTagKey& key, double& value, unsigned long pos = 0);
// The first value as a number, or +infinity when the element is absent.
double NumberOrInfinity(DcmItem* item, const DcmTagKey& key);

// Integer text: a leading decimal number (with sign); false when there is none. Callers hold values beyond their
// fields at the limits.
bool TextToInteger(const QByteArray& text, std::int64_t& value);
bool GetInteger(DcmItem* item, const DcmTagKey& key, std::int64_t& value);
// A binary 16-bit value (US); false when absent.
bool GetUint16(DcmItem* item, const DcmTagKey& key, int& value);

// The first value decoded by `decode` (the caller's character repertoire); empty when absent. `present` (when
// given) tells whether the value was there.
QString GetText(DcmItem* item, const DcmTagKey& key, const std::function<QString(const QByteArray&)>& decode,
                bool* present = nullptr);

} // namespace vx::dicom
