/*
 * Adds up the bytes of a fixed set of header values and of the transfer syntax UID, then narrows
 * the sum to the signed 32-bit form kept in the file. A sum has to pass through
 * StoredHeaderChecksum before it is compared with a stored value, as FormatHeaderChecksum does
 * before printing.
 */
#include "core/HeaderChecksum.h"

#include "core/DataTags.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcitem.h>

#include <string>

namespace {

const vx::dicom::DicomTag kHeaderChecksumTags[] = {
    vx::tags::SOPClassUID,   vx::tags::SOPInstanceUID,     vx::tags::StudyDate,          vx::tags::Modality,
    vx::tags::Manufacturer,  vx::tags::ManufacturerModelName, vx::tags::DataTypeCode,    vx::tags::PatientName,
    vx::tags::PatientID,     vx::tags::PatientBirthDate,   vx::tags::DeviceSerialNumber, vx::tags::StudyInstanceUID,
    vx::tags::SeriesInstanceUID,
};

std::int64_t SumOfText(const char* text, std::size_t length)
{
    // Padding must not count: "CT" and "CT " both give 67 + 84 = 151.
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\0'))
        --length;
    std::int64_t sum = 0;
    // The cast keeps bytes above 127 positive where char is signed.
    for (std::size_t i = 0; i < length; ++i)
        sum += static_cast<unsigned char>(text[i]);
    return sum;
}

} // namespace

std::int64_t ComputeHeaderChecksum(DcmItem& dataset, const QByteArray& transferSyntaxUid)
{
    std::int64_t sum = SumOfText(transferSyntaxUid.constData(), static_cast<std::size_t>(transferSyntaxUid.size()));
    for (const vx::dicom::DicomTag& tag : kHeaderChecksumTags) {
        DcmElement* element = nullptr;
        const DcmTagKey key(tag.group, tag.element);
        // OFFalse keeps the search to the top level, so a same-named element inside a sequence is
        // not taken.
        if (dataset.findAndGetElement(key, element, OFFalse).bad() || element == nullptr)
            continue;
        OFString value;
        if (element->getLength() == 0 || element->getOFStringArray(value, OFFalse).bad())
            continue;
        sum += SumOfText(value.c_str(), value.size());
    }
    return sum;
}

std::int64_t StoredHeaderChecksum(std::int64_t sum)
{
    // A sum of 4294967295 becomes -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(sum) & 0xFFFFFFFFu));
}

QByteArray FormatHeaderChecksum(std::int64_t sum)
{
    return QByteArray::number(static_cast<qlonglong>(StoredHeaderChecksum(sum)));
}
