/*
 * Reduces a DICOM header to two byte sums, then formats a sum as text or compares both with a
 * stored value. StoredValueBytes trims each listed element's value and AddBytes adds it to both
 * running sums. The sums stay 64 bits wide until formatting or matching cuts them to 32.
 */
#include "volume/HeaderChecksum.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcitem.h>

namespace {

const DcmTagKey kMetaElements[] = {DCM_TransferSyntaxUID};
const DcmTagKey kDataElements[] = {DCM_SOPClassUID,       DCM_SOPInstanceUID,   DCM_Modality,
                                   DCM_Manufacturer,      DcmTagKey(0x0009, 0x0101),
                                   DCM_PatientName,       DCM_PatientID,        DCM_StudyInstanceUID,
                                   DCM_SeriesInstanceUID};

// The element's value bytes as stored, without trailing blanks and NUL padding. Only elements of the item itself.
QByteArray StoredValueBytes(DcmItem* item, const DcmTagKey& key)
{
    DcmElement* elem = nullptr;
    if (!item || item->findAndGetElement(key, elem, OFFalse).bad() || !elem)
        return QByteArray();
    QByteArray bytes;
    if (elem->isaString()) {
        OFString text;
        if (elem->getOFStringArray(text, OFFalse).good())
            bytes = QByteArray(text.data(), static_cast<qsizetype>(text.size()));
    } else {
        // The element keeps ownership of this buffer, so its bytes are copied into the QByteArray.
        Uint8* data = nullptr;
        if (elem->getUint8Array(data).good() && data)
            bytes = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(elem->getLength()));
    }
    while (!bytes.isEmpty() && (bytes.back() == ' ' || bytes.back() == '\0'))
        bytes.chop(1);
    return bytes;
}

void AddBytes(HeaderChecksumSums& sums, const QByteArray& bytes)
{
    for (char c : bytes) {
        // Byte 0xE9 adds 233 here and -23 below; the casts make this independent of whether plain
        // char is signed.
        sums.nUnsigned += static_cast<unsigned char>(c);
        sums.nSigned += static_cast<signed char>(c);
    }
}

} // namespace

HeaderChecksumSums ComputeDicomHeaderChecksum(DcmItem* meta, DcmItem* dataset)
{
    HeaderChecksumSums sums;
    for (const DcmTagKey& key : kMetaElements)
        AddBytes(sums, StoredValueBytes(meta, key));
    for (const DcmTagKey& key : kDataElements)
        AddBytes(sums, StoredValueBytes(dataset, key));
    return sums;
}

QByteArray FormatHeaderChecksum(std::int64_t sum)
{
    // A sum of 3000000000 becomes "-1294967296".
    return QByteArray::number(static_cast<std::int32_t>(static_cast<std::uint32_t>(sum)));
}

bool HeaderChecksumMatches(std::int64_t stored, const HeaderChecksumSums& sums)
{
    // Without this, a header whose listed elements are all empty would match, as both its sums are
    // 0.
    if (stored == 0)
        return false;
    // The result is widened again with its sign, so a stored value outside the signed 32-bit range
    // matches neither sum.
    auto low32 = [](std::int64_t v) { return static_cast<std::int64_t>(static_cast<std::int32_t>(static_cast<std::uint32_t>(v))); };
    return stored == low32(sums.nUnsigned) || stored == low32(sums.nSigned);
}
