/*
 * Reads attribute values out of a DCMTK item as bytes, numbers or text. GetValue picks one value
 * of a backslash-separated list and GetWholeValue keeps the list; both strip padding and report a
 * blank value like a missing one. The number and text readers build on GetValue, except GetUint16,
 * which asks the item for the binary value.
 */
#include "platform/dicom/DicomValues.h"

#include "platform/Format.h"

#include <QList>

#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcitem.h>

#include <cstdlib>
#include <limits>

namespace vx::dicom {
namespace {

// Strips blanks and NULs at the end but only blanks at the front, so " 12 " followed by a NUL
// becomes "12".
QByteArray TrimPadding(QByteArray bytes)
{
    while (!bytes.isEmpty() && (bytes.back() == ' ' || bytes.back() == '\0'))
        bytes.chop(1);
    while (!bytes.isEmpty() && bytes.front() == ' ')
        bytes.remove(0, 1);
    return bytes;
}

// The stored bytes of an element whose value has no text representation here (private elements of files written
// without value representations): the raw value, or null when there is none.
bool RawValue(DcmElement* elem, QByteArray& out)
{
    if (elem->getLength() == 0)
        return false;
    Uint8* data = nullptr;
    if (elem->getUint8Array(data).bad() || !data)
        return false;
    // The buffer belongs to the element; this constructor makes a deep copy, so the result
    // outlives it.
    out = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(elem->getLength()));
    return true;
}

} // namespace

DcmElement* FindElement(DcmItem* item, const DcmTagKey& key)
{
    DcmElement* elem = nullptr;
    // OFFalse keeps the search in this item, without descending into its sequences. The element
    // found stays owned by the item.
    if (!item || item->findAndGetElement(key, elem, OFFalse).bad())
        return nullptr;
    return elem;
}

bool GetValue(DcmItem* item, const DcmTagKey& key, QByteArray& out, unsigned long pos)
{
    out.clear();
    DcmElement* elem = FindElement(item, key);
    if (!elem)
        return false;
    if (elem->isaString()) {
        OFString text;
        if (elem->getOFString(text, pos, OFTrue).bad())
            return false;
        out = TrimPadding(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    } else {
        QByteArray all;
        if (!RawValue(elem, all))
            return false;
        // Raw bytes are split by hand, counting from 0: for "A\B " position 1 gives "B", and
        // position 2 fails with the output left empty.
        const QList<QByteArray> parts = all.split('\\');
        if (pos >= static_cast<unsigned long>(parts.size()))
            return false;
        out = TrimPadding(parts[static_cast<qsizetype>(pos)]);
    }
    return !out.isEmpty();
}

bool GetWholeValue(DcmItem* item, const DcmTagKey& key, QByteArray& out)
{
    out.clear();
    DcmElement* elem = FindElement(item, key);
    if (!elem)
        return false;
    if (elem->isaString()) {
        OFString text;
        if (elem->getOFStringArray(text, OFTrue).bad())
            return false;
        out = TrimPadding(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    } else if (!RawValue(elem, out)) {
        return false;
    } else {
        out = TrimPadding(out);
    }
    return !out.isEmpty();
}

double TextToNumber(const QByteArray& text)
{
    std::size_t used = 0;
    const double value = vx::StrToDoubleC(text.constData(), &used);
    // No characters consumed means no number, and infinity marks that.
    return used == 0 ? std::numeric_limits<double>::infinity() : value;
}

// True means a value was present, not that it was numeric: "abc" gives true and infinity. When
// nothing is found, the caller's value stays untouched, which NumberOrInfinity relies on.
bool GetNumber(DcmItem* item, const DcmTagKey& key, double& value, unsigned long pos)
{
    QByteArray text;
    if (!GetValue(item, key, text, pos))
        return false;
    value = TextToNumber(text);
    return true;
}

double NumberOrInfinity(DcmItem* item, const DcmTagKey& key)
{
    double value = std::numeric_limits<double>::infinity();
    GetNumber(item, key, value);
    return value;
}

bool TextToInteger(const QByteArray& text, std::int64_t& value)
{
    const char* p = text.constData();
    char* end = nullptr;
    // Parsing stops at the first character that does not fit, so "12.5" gives 12. Text without
    // leading digits is refused, and a number out of range is clamped to the nearest long long
    // limit.
    const long long v = std::strtoll(p, &end, 10);
    if (end == p)
        return false;
    value = v;
    return true;
}

bool GetInteger(DcmItem* item, const DcmTagKey& key, std::int64_t& value)
{
    QByteArray text;
    return GetValue(item, key, text) && TextToInteger(text, value);
}

// Serves binary unsigned shorts, which GetValue cannot return as text. The result lies in 0 to
// 65535, and a failure leaves the caller's value as it was.
bool GetUint16(DcmItem* item, const DcmTagKey& key, int& value)
{
    Uint16 v = 0;
    if (!item || item->findAndGetUint16(key, v).bad())
        return false;
    value = v;
    return true;
}

QString GetText(DcmItem* item, const DcmTagKey& key, const std::function<QString(const QByteArray&)>& decode,
                bool* present)
{
    QByteArray bytes;
    const bool found = GetValue(item, key, bytes);
    // Lets the caller tell a missing or blank value from one that decodes to an empty string; the
    // decoder runs only on a value that was found.
    if (present)
        *present = found;
    if (!found)
        return QString();
    return decode(bytes);
}

} // namespace vx::dicom
