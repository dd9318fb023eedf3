// The element list of one DICOM data set: what the study data objects fill before a file is written and read after a
// file was read. It owns the toolkit's file object (file meta information and data set) and gives the operations the
// objects rely on:
//   - adding an element replaces an element with the same tag;
//   - text values are the stored bytes (already in the value's character set; '\' separates values);
//   - integer and real values are formatted for the element's value representation (decimal text for IS and DS,
//     binary for US, SS, UL, SL, FL, FD);
//   - values are read by index (0 is the first value; -1 means the whole value with its '\' separators) as text,
//     integer, real, date or time.
// Every add reports whether the toolkit accepted the element; nothing is added when it refused.
//
// Private elements must be in the toolkit's data dictionary before they are added (see DicomDictionary.h): their
// value representation comes from there.
#pragma once

#include "platform/dicom/DicomTag.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class DcmFileFormat;
class DcmDataset;
class DcmMetaInfo;
class DcmElement;

namespace vx::dicom {

class CDicomElementList {
public:
    // An empty list; `defaultTransferSyntaxUid` is the transfer syntax a file is written in when the file meta record
    // names none (Explicit VR Little Endian unless given).
    explicit CDicomElementList(const QByteArray& defaultTransferSyntaxUid = QByteArray());
    // Takes over a file object read by the toolkit.
    explicit CDicomElementList(std::unique_ptr<DcmFileFormat> file);
    ~CDicomElementList();
    CDicomElementList(const CDicomElementList&) = delete;
    CDicomElementList& operator=(const CDicomElementList&) = delete;

    DcmFileFormat& FileFormat() { return *m_file; }
    DcmDataset& Dataset();
    DcmMetaInfo& MetaInfo();
    const QByteArray& DefaultTransferSyntaxUid() const { return m_defaultSyntax; }

    // ---- adding (each replaces an element of the same tag) ----
    // A text element with these bytes as its value (an empty text gives an element of zero length).
    bool AddString(DicomTag tag, const QByteArray& value);
    // An element of zero length (also for sequences: an empty sequence).
    bool AddEmpty(DicomTag tag);
    // One integer: decimal text for the text representations, the binary value for US, SS, UL and SL.
    bool AddInteger(DicomTag tag, long value);
    // One real: the toolkit's decimal text for DS (at most 16 characters), the binary value for FL and FD.
    bool AddReal(DicomTag tag, double value);
    // Sets value `index` of an existing element of a multi-valued text representation (DS, IS...), or of a new one;
    // values between the last one present and `index` are left empty, and so is a value that is not finite.
    bool SetRealAt(DicomTag tag, double value, unsigned long index);
    // DA "YYYYMMDD" and TM "HHMMSS"; an element of zero length when any part is negative (a date that could not be
    // converted).
    bool AddDate(DicomTag tag, int year, int month, int day);
    bool AddTime(DicomTag tag, int hour, int minute, int second);
    // An AT element naming another tag.
    bool AddAttributeTag(DicomTag tag, DicomTag value);
    // Native (uncompressed) pixel data (7FE0,0010): the samples as 16-bit words.
    bool AddPixelData(const std::int16_t* samples, std::size_t count);
    // Encapsulated pixel data (7FE0,0010) in the toolkit's pixel sequence: an offset table item holding the offsets
    // of the fragments (counted from the first fragment item), then one item per fragment. A fragment of odd size is
    // padded with one zero byte. `transferSyntaxUid` names the encapsulated transfer syntax of the fragments.
    bool AddEncapsulatedPixelData(const QByteArray& transferSyntaxUid, const std::vector<QByteArray>& fragments);
    bool Remove(DicomTag tag);

    // ---- reading ----
    bool Has(DicomTag tag) const;
    // Number of values; 0 for an absent or empty element.
    unsigned long GetValueCount(DicomTag tag) const;
    // The stored bytes of value `index` (-1: the whole value), cut to `maxBytes` when that is not negative. Trailing
    // padding is removed. False when the element or the value is absent.
    bool GetString(DicomTag tag, long index, QByteArray& value, int maxBytes = -1) const;
    // Decimal text gives its leading integer ("40.7" gives 40); binary representations their value.
    bool GetInteger(DicomTag tag, long index, long& value) const;
    // Decimal text parsed in the "C" conventions; false when the text holds no number.
    bool GetReal(DicomTag tag, long index, double& value) const;
    // DA "YYYYMMDD" (also "YYYY.MM.DD"); false when the value is not a date.
    bool GetDate(DicomTag tag, long index, int& year, int& month, int& day) const;
    // TM "HHMMSS[.F]", "HHMM", "HH" (also "HH:MM:SS"); missing parts are 0; false when the value is not a time.
    bool GetTime(DicomTag tag, long index, int& hour, int& minute, int& second) const;
    // The bytes of a binary element (OB, OW, UN), loaded from the file when they were left there. False when absent.
    bool GetBytes(DicomTag tag, const std::uint8_t*& data, std::size_t& length) const;
    // The items of encapsulated pixel data (7FE0,0010): item 0 is the offset table, the fragments follow in order.
    // Each is false when the pixel data is absent or not encapsulated, or the item does not exist. The length is known
    // without loading the item; its data is loaded from the file when asked for and stays valid while the list lives.
    bool GetPixelItemCount(unsigned long& count) const;
    bool GetPixelItemLength(unsigned long index, std::uint32_t& length) const;
    bool GetPixelItemData(unsigned long index, const std::uint8_t*& data, std::uint32_t& length) const;

private:
    DcmElement* Find(DicomTag tag) const;

    std::unique_ptr<DcmFileFormat> m_file;
    QByteArray m_defaultSyntax;
};

} // namespace vx::dicom
