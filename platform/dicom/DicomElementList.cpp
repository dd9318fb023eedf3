/*
 * Wraps one toolkit file object so that callers can fill and query its data set by tag. Adding
 * takes the representation of the tag from the dictionary, converts the value to it and replaces
 * the element; AddInteger and AddReal hand a value over where the representation belongs to the
 * other. Reading goes through Find, which searches the top level of the data set, then takes
 * binary numbers directly and parses the rest from the text of GetString. Encapsulated pixel data
 * has a path of its own through the toolkit's pixel sequence. Byte pointers handed out lead into
 * memory of the file object.
 */
#include "platform/dicom/DicomElementList.h"

#include "platform/Format.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcbytstr.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <cctype>
#include <cmath>
#include <limits>

namespace vx::dicom {

namespace {

DcmTagKey Key(DicomTag tag)
{
    return DcmTagKey(tag.group, tag.element);
}

bool IsBinaryInteger(DcmEVR vr)
{
    return vr == EVR_US || vr == EVR_SS || vr == EVR_UL || vr == EVR_SL;
}

bool IsBinaryReal(DcmEVR vr)
{
    return vr == EVR_FL || vr == EVR_FD;
}

bool IsText(DcmEVR vr)
{
    switch (vr) {
    case EVR_AE: case EVR_AS: case EVR_CS: case EVR_DA: case EVR_DS: case EVR_DT: case EVR_IS: case EVR_LO:
    case EVR_LT: case EVR_PN: case EVR_SH: case EVR_ST: case EVR_TM: case EVR_UC: case EVR_UI: case EVR_UR:
    case EVR_UT:
        return true;
    default:
        return false;
    }
}

// Cuts spaces and zero bytes from the end, the padding of DICOM text: "CT \0" becomes "CT", while
// leading spaces stay.
void StripPadding(OFString& text)
{
    size_t end = text.size();
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\0'))
        --end;
    text.erase(end);
}

// Digits of a fixed count at `pos`; false when any is not a digit.
bool Digits(const OFString& text, size_t pos, size_t count, int& value)
{
    // The range is checked first, so the loop stays inside the text. On a non-digit, value holds
    // the digits read so far; callers therefore read into temporaries.
    if (pos + count > text.size())
        return false;
    value = 0;
    for (size_t i = pos; i < pos + count; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

} // namespace

CDicomElementList::CDicomElementList(const QByteArray& defaultTransferSyntaxUid)
    : m_file(std::make_unique<DcmFileFormat>()),
      m_defaultSyntax(defaultTransferSyntaxUid.isEmpty() ? QByteArray(UID_LittleEndianExplicitTransferSyntax)
                                                         : defaultTransferSyntaxUid)
{
}

// A null pointer is replaced by an empty file object, so the methods can use m_file without
// testing it.
CDicomElementList::CDicomElementList(std::unique_ptr<DcmFileFormat> file)
    : m_file(file ? std::move(file) : std::make_unique<DcmFileFormat>()),
      m_defaultSyntax(UID_LittleEndianExplicitTransferSyntax)
{
}

// Defined here because the header merely forward-declares DcmFileFormat, and unique_ptr needs the
// complete type to delete it.
CDicomElementList::~CDicomElementList() = default;

DcmDataset& CDicomElementList::Dataset()
{
    return *m_file->getDataset();
}

DcmMetaInfo& CDicomElementList::MetaInfo()
{
    return *m_file->getMetaInfo();
}

// ---- adding ---------------------------------------------------------------------------------------------------------

bool CDicomElementList::AddString(DicomTag tag, const QByteArray& value)
{
    const DcmTag dcmTag(tag.group, tag.element);
    if (dcmTag.getEVR() == EVR_UNKNOWN || dcmTag.getEVR() == EVR_UN)
        return false;   // a private element that the dictionary does not know
    return Dataset()
        .putAndInsertString(dcmTag, value.constData(), static_cast<Uint32>(value.size()), OFTrue)
        .good();
}

bool CDicomElementList::AddEmpty(DicomTag tag)
{
    const DcmTag dcmTag(tag.group, tag.element);
    if (dcmTag.getEVR() == EVR_UNKNOWN)
        return false;
    return Dataset().insertEmptyElement(dcmTag, OFTrue).good();
}

bool CDicomElementList::AddInteger(DicomTag tag, long value)
{
    const DcmTag dcmTag(tag.group, tag.element);
    DcmDataset& ds = Dataset();
    // The range tests come before the casts, which would otherwise wrap: 70000 for a US element is
    // refused, where a cast to 16 bits would store 4464.
    switch (dcmTag.getEVR()) {
    case EVR_US:
        if (value < 0 || value > 0xFFFF)
            return false;
        return ds.putAndInsertUint16(dcmTag, static_cast<Uint16>(value), 0, OFTrue).good();
    case EVR_SS:
        if (value < -32768 || value > 32767)
            return false;
        return ds.putAndInsertSint16(dcmTag, static_cast<Sint16>(value), 0, OFTrue).good();
    case EVR_UL:
        if (value < 0 || value > static_cast<long>(0xFFFFFFFFu))
            return false;
        return ds.putAndInsertUint32(dcmTag, static_cast<Uint32>(value), 0, OFTrue).good();
    case EVR_SL:
        if (value < std::numeric_limits<Sint32>::min() || value > std::numeric_limits<Sint32>::max())
            return false;
        return ds.putAndInsertSint32(dcmTag, static_cast<Sint32>(value), 0, OFTrue).good();
    case EVR_FL:
    case EVR_FD:
        return AddReal(tag, static_cast<double>(value));
    default:
        if (!IsText(dcmTag.getEVR()))
            return false;
        return AddString(tag, QByteArray::fromStdString(vx::FormatA("%ld", static_cast<long long>(value))));
    }
}

bool CDicomElementList::AddReal(DicomTag tag, double value)
{
    const DcmTag dcmTag(tag.group, tag.element);
    DcmDataset& ds = Dataset();
    switch (dcmTag.getEVR()) {
    case EVR_FL:
        return ds.putAndInsertFloat32(dcmTag, static_cast<Float32>(value), 0, OFTrue).good();
    case EVR_FD:
        return ds.putAndInsertFloat64(dcmTag, value, 0, OFTrue).good();
    case EVR_DS:
        if (!std::isfinite(value))
            return false;
        // Without this removal SetRealAt would change value 0 of an existing element and keep its
        // other values, but the element is to hold this one value.
        Remove(tag);
        return SetRealAt(tag, value, 0);
    default:
        if (IsBinaryInteger(dcmTag.getEVR()) || dcmTag.getEVR() == EVR_IS)
            return AddInteger(tag, static_cast<long>(value));
        return false;
    }
}

namespace {

// Writes value `index` of a DS, IS, FL or FD element. A value that is not finite leaves a text value empty and is
// refused by the binary representations.
bool PutRealAt(DcmElement* element, double value, unsigned long index)
{
    const DcmEVR vr = element->getTag().getEVR();
    if (!std::isfinite(value)) {
        // DS and IS elements are byte strings in the toolkit, so the cast succeeds for them and
        // the value is emptied; for FL and FD it gives null, as a binary number cannot be left
        // empty.
        auto* text = dynamic_cast<DcmByteString*>(element);
        return text != nullptr && text->putOFStringAtPos(OFString(), index).good();
    }
    if (vr == EVR_DS || IsBinaryReal(vr))
        return element->putFloat64(value, index).good();
    if (vr == EVR_IS) {
        auto* text = dynamic_cast<DcmByteString*>(element);
        const std::string number = vx::FormatA("%ld", static_cast<long long>(value));
        return text != nullptr && text->putOFStringAtPos(OFString(number.c_str()), index).good();
    }
    return false;
}

} // namespace

bool CDicomElementList::SetRealAt(DicomTag tag, double value, unsigned long index)
{
    // An existing element is changed in place and keeps its other values, so a caller can fill a
    // multi-valued element index by index.
    if (DcmElement* element = Find(tag))
        return PutRealAt(element, value, index);
    const DcmTag dcmTag(tag.group, tag.element);
    if (!IsText(dcmTag.getEVR()) && !IsBinaryReal(dcmTag.getEVR()))
        return false;
    // A new element joins the list only with its value.
    DcmElement* element = DcmItem::newDicomElement(dcmTag);
    if (element == nullptr)
        return false;
    // The new element belongs to this method until insert succeeds; from then on the data set owns
    // it. On either failure it is deleted here, so no half-built element stays in the list.
    if (!PutRealAt(element, value, index) || Dataset().insert(element, OFTrue).bad()) {
        delete element;
        return false;
    }
    return true;
}

bool CDicomElementList::AddDate(DicomTag tag, int year, int month, int day)
{
    // One negative part empties the whole date, so no partial date is written. 2024, 3, 7 gives
    // "20240307"; the zero padding keeps the fixed positions that GetDate reads.
    if (year < 0 || month < 0 || day < 0)
        return AddEmpty(tag);
    return AddString(tag, QByteArray::fromStdString(vx::FormatA("%04d%02d%02d", year, month, day)));
}

bool CDicomElementList::AddTime(DicomTag tag, int hour, int minute, int second)
{
    if (hour < 0 || minute < 0 || second < 0)
        return AddEmpty(tag);
    return AddString(tag, QByteArray::fromStdString(vx::FormatA("%02d%02d%02d", hour, minute, second)));
}

bool CDicomElementList::AddAttributeTag(DicomTag tag, DicomTag value)
{
    const DcmTag dcmTag(tag.group, tag.element);
    if (dcmTag.getEVR() != EVR_AT)
        return false;
    return Dataset().putAndInsertTagKey(dcmTag, Key(value), 0, OFTrue).good();
}

bool CDicomElementList::AddPixelData(const std::int16_t* samples, std::size_t count)
{
    // Half of 0x7FFFFFFF is 1073741823 samples, so the byte count is at most 2147483646 and fits a
    // signed 32-bit length.
    if (samples == nullptr || count > 0x7FFFFFFFu / 2)
        return false;
    auto* pixel = new DcmPixelData(DcmTag(DCM_PixelData, EVR_OW));
    // The cast keeps the bits: -1 goes in as 0xFFFF, and the Pixel Representation element of the
    // data set tells readers whether it is signed. The toolkit copies the samples, so the caller's
    // buffer may go afterwards.
    if (pixel->putUint16Array(reinterpret_cast<const Uint16*>(samples), static_cast<unsigned long>(count)).bad()
        || Dataset().insert(pixel, OFTrue).bad()) {
        delete pixel;
        return false;
    }
    return true;
}

bool CDicomElementList::AddEncapsulatedPixelData(const QByteArray& transferSyntaxUid,
                                                 const std::vector<QByteArray>& fragments)
{
    const DcmXfer xfer(transferSyntaxUid.constData());
    if (!xfer.isEncapsulated())
        return false;
    // Everything is built in this sequence first, and the data set is touched by the final insert
    // alone. An early return therefore frees the sequence with the items it already owns and
    // leaves the list as it was.
    auto sequence = std::make_unique<DcmPixelSequence>(DcmTag(DCM_PixelSequenceTag));
    // The size of every fragment item: its value length (padded to even) plus its 8-byte header. The offset table
    // holds their running sums, counted from the first fragment item.
    DcmOffsetList itemSizes;
    quint64 total = 0;
    for (const QByteArray& fragment : fragments) {
        // Fragments of 5 and 8 bytes give the sizes 6 + 8 = 14 and 8 + 8 = 16, so the table holds
        // the offsets 0 and 14.
        const quint64 size = static_cast<quint64>(fragment.size() + (fragment.size() & 1)) + 8;
        // Offsets are 32-bit values. The sum is kept in 64 bits so that this test sees an overflow
        // instead of a wrapped total.
        if (total + size > 0xFFFFFFF0u)
            return false;
        total += size;
        itemSizes.push_back(static_cast<Uint32>(size));
    }
    // The offset table has to be item 0, so it goes in before the fragments. Once inserted, an
    // item belongs to the sequence and needs no delete on later failures.
    auto* table = new DcmPixelItem(DcmTag(DCM_Item, EVR_OB));
    if (sequence->insert(table).bad()) {
        delete table;
        return false;
    }
    if (!itemSizes.empty() && table->createOffsetTable(itemSizes).bad())
        return false;
    for (const QByteArray& fragment : fragments) {
        QByteArray padded = fragment;
        if (padded.size() & 1)
            padded.append('\0');
        auto* item = new DcmPixelItem(DcmTag(DCM_Item, EVR_OB));
        if (sequence->insert(item).bad()) {
            delete item;
            return false;
        }
        if (item->putUint8Array(reinterpret_cast<const Uint8*>(padded.constData()),
                                static_cast<unsigned long>(padded.size())).bad())
            return false;
    }
    auto* pixel = new DcmPixelData(DcmTag(DCM_PixelData, EVR_OB));
    pixel->putOriginalRepresentation(xfer.getXfer(), nullptr, sequence.release());
    if (Dataset().insert(pixel, OFTrue).bad()) {
        delete pixel;
        return false;
    }
    return true;
}

bool CDicomElementList::Remove(DicomTag tag)
{
    // The two flags limit this to one element at the top level, so the same tag inside a sequence
    // item stays. An absent element gives false.
    return Dataset().findAndDeleteElement(Key(tag), OFFalse, OFFalse).good();
}

// ---- reading --------------------------------------------------------------------------------------------------------

bool CDicomElementList::Has(DicomTag tag) const
{
    return m_file->getDataset()->tagExists(Key(tag), OFFalse);
}

unsigned long CDicomElementList::GetValueCount(DicomTag tag) const
{
    DcmElement* element = Find(tag);
    if (element == nullptr)
        return 0;
    return element->getLength() == 0 ? 0 : element->getVM();
}

bool CDicomElementList::GetString(DicomTag tag, long index, QByteArray& value, int maxBytes) const
{
    DcmElement* element = Find(tag);
    if (element == nullptr)
        return false;
    OFString text;
    // The last argument turns off the toolkit's own normalizing, so leading spaces come back as
    // stored and StripPadding works on the end alone. In a whole value, padding before an inner
    // '\' therefore remains.
    OFCondition status = index < 0 ? element->getOFStringArray(text, OFFalse)
                                   : element->getOFString(text, static_cast<unsigned long>(index), OFFalse);
    if (status.bad())
        return false;
    StripPadding(text);
    if (maxBytes >= 0 && text.size() > static_cast<size_t>(maxBytes))
        text.erase(static_cast<size_t>(maxBytes));
    value = QByteArray(text.c_str(), static_cast<qsizetype>(text.size()));
    return true;
}

namespace {

// Value `pos` of a binary numeric element (US, SS, UL, SL, FL, FD); false for other representations.
bool BinaryNumber(DcmElement* element, unsigned long pos, double& value)
{
    bool ok = false;
    // A double holds every 32-bit integer exactly, so one output type serves all six
    // representations. A failed read sets value to 0 and gives false; other representations leave
    // it untouched.
    switch (element->getTag().getEVR()) {
    case EVR_US: {
        Uint16 v = 0;
        ok = element->getUint16(v, pos).good();
        value = v;
        break;
    }
    case EVR_SS: {
        Sint16 v = 0;
        ok = element->getSint16(v, pos).good();
        value = v;
        break;
    }
    case EVR_UL: {
        Uint32 v = 0;
        ok = element->getUint32(v, pos).good();
        value = v;
        break;
    }
    case EVR_SL: {
        Sint32 v = 0;
        ok = element->getSint32(v, pos).good();
        value = v;
        break;
    }
    case EVR_FL: {
        Float32 v = 0;
        ok = element->getFloat32(v, pos).good();
        value = v;
        break;
    }
    case EVR_FD: {
        Float64 v = 0;
        ok = element->getFloat64(v, pos).good();
        value = v;
        break;
    }
    default:
        break;
    }
    return ok;
}

bool IsBinaryNumber(DcmEVR vr)
{
    return IsBinaryInteger(vr) || IsBinaryReal(vr);
}

} // namespace

// Searches the top level alone and gives null for an absent tag. The element still belongs to the
// data set, so the pointer lasts until that element is replaced or removed.
DcmElement* CDicomElementList::Find(DicomTag tag) const
{
    DcmElement* element = nullptr;
    if (m_file->getDataset()->findAndGetElement(Key(tag), element, OFFalse).bad())
        return nullptr;
    return element;
}

bool CDicomElementList::GetInteger(DicomTag tag, long index, long& value) const
{
    DcmElement* element = Find(tag);
    if (element == nullptr)
        return false;
    // -1, the whole value for GetString, means the first value here, since one number cannot stand
    // for several.
    const long pos = index < 0 ? 0 : index;
    if (IsBinaryNumber(element->getTag().getEVR())) {
        double number = 0;
        // FL and FD values lose their fraction toward zero (-2.9 gives -2). A magnitude of
        // 2147483648 or more is refused, so a UL of 3000000000 can be read by GetReal but not
        // here.
        if (!BinaryNumber(element, static_cast<unsigned long>(pos), number) || !std::isfinite(number)
            || std::fabs(number) >= 2147483648.0)
            return false;
        value = static_cast<long>(number);
        return true;
    }
    QByteArray text;
    if (!GetString(tag, pos, text))
        return false;
    // Success here means that the value exists, not that it holds digits: whatever AtoiC makes of
    // the text is returned, where GetReal refuses text without a number.
    value = vx::AtoiC(std::string_view(text.constData(), static_cast<size_t>(text.size())));
    return true;
}

bool CDicomElementList::GetReal(DicomTag tag, long index, double& value) const
{
    DcmElement* element = Find(tag);
    if (element == nullptr)
        return false;
    const long pos = index < 0 ? 0 : index;
    if (IsBinaryNumber(element->getTag().getEVR()))
        return BinaryNumber(element, static_cast<unsigned long>(pos), value);
    QByteArray text;
    if (!GetString(tag, pos, text))
        return false;
    std::size_t used = 0;
    const double number = vx::StrToDoubleC(text.constData(), &used);
    if (used == 0)
        return false;
    value = number;
    return true;
}

bool CDicomElementList::GetDate(DicomTag tag, long index, int& year, int& month, int& day) const
{
    QByteArray bytes;
    if (!GetString(tag, index < 0 ? 0 : index, bytes))
        return false;
    const OFString text(bytes.trimmed().constData());
    int y = 0, m = 0, d = 0;
    // The branches are empty because the conditions have already filled y, m and d. "2024.03.07"
    // has 10 characters with dots at 4 and 7, so its parts are read at 0, 5 and 8 and give 2024, 3
    // and 7.
    if (text.size() == 8 && Digits(text, 0, 4, y) && Digits(text, 4, 2, m) && Digits(text, 6, 2, d)) {
    } else if (text.size() == 10 && text[4] == '.' && text[7] == '.' && Digits(text, 0, 4, y)
               && Digits(text, 5, 2, m) && Digits(text, 8, 2, d)) {
    } else {
        return false;
    }
    year = y;
    month = m;
    day = d;
    return true;
}

bool CDicomElementList::GetTime(DicomTag tag, long index, int& hour, int& minute, int& second) const
{
    QByteArray bytes;
    if (!GetString(tag, index < 0 ? 0 : index, bytes))
        return false;
    QByteArray compact = bytes.trimmed();
    // The colon at 5 goes first, so that the one at 2 keeps its position: "10:15:30.25" becomes
    // "10:1530.25", then "101530.25", and the cut at the dot leaves "101530".
    if (compact.size() >= 8 && compact[2] == ':' && compact[5] == ':')
        compact.remove(5, 1).remove(2, 1);
    const qsizetype dot = compact.indexOf('.');
    const OFString text((dot >= 0 ? compact.left(dot) : compact).constData());
    int h = 0, m = 0, s = 0;
    // Whole pairs of digits are required: "1015" passes and leaves s at 0, "101" is refused.
    if (text.size() != 2 && text.size() != 4 && text.size() != 6)
        return false;
    if (!Digits(text, 0, 2, h) || (text.size() >= 4 && !Digits(text, 2, 2, m))
        || (text.size() == 6 && !Digits(text, 4, 2, s)))
        return false;
    hour = h;
    minute = m;
    second = s;
    return true;
}

bool CDicomElementList::GetBytes(DicomTag tag, const std::uint8_t*& data, std::size_t& length) const
{
    DcmElement* element = Find(tag);
    if (element == nullptr)
        return false;
    Uint8* bytes = nullptr;
    if (element->getUint8Array(bytes).bad())
        return false;
    // Nothing is copied: the pointer leads into the element's own buffer and ends with the
    // element. An empty element succeeds with length 0.
    data = bytes;
    length = bytes ? element->getLength() : 0;
    return true;
}

namespace {

DcmPixelSequence* FindPixelSequence(DcmDataset* dataset)
{
    DcmElement* element = nullptr;
    if (dataset->findAndGetElement(DCM_PixelData, element, OFFalse).bad() || element == nullptr)
        return nullptr;
    auto* pixel = dynamic_cast<DcmPixelData*>(element);
    if (pixel == nullptr)
        return nullptr;
    E_TransferSyntax xfer = EXS_Unknown;
    const DcmRepresentationParameter* parameter = nullptr;
    // The original representation is the one the pixel data was read or added in. Its key is
    // fetched first because the same key then selects the sequence, which stays owned by the pixel
    // element.
    pixel->getOriginalRepresentationKey(xfer, parameter);
    if (!DcmXfer(xfer).isEncapsulated())
        return nullptr;
    DcmPixelSequence* sequence = nullptr;
    if (pixel->getEncapsulatedRepresentation(xfer, parameter, sequence).bad())
        return nullptr;
    return sequence;
}

} // namespace

bool CDicomElementList::GetPixelItemCount(unsigned long& count) const
{
    DcmPixelSequence* sequence = FindPixelSequence(m_file->getDataset());
    if (sequence == nullptr)
        return false;
    // The offset table is counted too, so three fragments give 4.
    count = sequence->card();
    return true;
}

bool CDicomElementList::GetPixelItemLength(unsigned long index, std::uint32_t& length) const
{
    DcmPixelSequence* sequence = FindPixelSequence(m_file->getDataset());
    DcmPixelItem* item = nullptr;
    if (sequence == nullptr || sequence->getItem(item, index).bad() || item == nullptr)
        return false;
    length = item->getLength();
    return true;
}

bool CDicomElementList::GetPixelItemData(unsigned long index, const std::uint8_t*& data, std::uint32_t& length) const
{
    DcmPixelSequence* sequence = FindPixelSequence(m_file->getDataset());
    DcmPixelItem* item = nullptr;
    if (sequence == nullptr || sequence->getItem(item, index).bad() || item == nullptr)
        return false;
    Uint8* bytes = nullptr;
    // This may have to read the file, so it can fail where GetPixelItemLength succeeded for the
    // same item.
    if (item->getUint8Array(bytes).bad())
        return false;
    data = bytes;
    length = bytes ? item->getLength() : 0;
    return true;
}

} // namespace vx::dicom
