/*
 * Rewrites a DICOM data set in memory, in place, into the form other systems accept, and turns a
 * frame of the enhanced CT image back into single-frame CT elements. ApplyStandardForm runs the
 * steps in a fixed order: identifiers, pixel VR, multi-frame conversion, body part, panoramic
 * samples, derived UIDs, lossy marks and last the checksum, which must cover the result of the
 * others. The helpers report failure as false, and a failed conversion leaves the data set partly
 * changed. MakeLegacyEnhancedCt and MakeSingleFrameCt mirror each other: one moves values from the
 * top level into the functional groups, the other moves a frame's values back out. Derived UIDs
 * come from NameBasedUid, so separate files agree without shared state.
 */
#include "export/formats/StandardForm.h"

#include "core/HeaderChecksum.h"
#include "platform/dicom/DicomValues.h"

#include <QList>
#include <QUuid>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <cmath>
#include <utility>
#include <vector>

namespace {

using vx::dicom::GetNumber;
using vx::dicom::GetUint16;

const DcmTagKey kTagHeaderChecksum(0x0009, 0x0100);
// The maker's Instance Creator UID, which is no registered root.
constexpr char kMakerInstanceCreator[] = "99999";
// The namespace of the name-based UUIDs: the one for ISO object identifiers, as DICOM UIDs are.
const QUuid kUidNamespace(0x6ba7b812, 0x9dad, 0x11d1, 0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8);

// All values of the element as one text, joined by backslashes and trimmed, so that padding does
// not disturb comparisons with UIDs. An absent element and an empty one both give an empty text;
// `present` is set only when the element has a value.
QByteArray Text(DcmItem& item, const DcmTagKey& key, bool* present = nullptr)
{
    OFString value;
    const bool found = item.findAndGetOFStringArray(key, value).good();
    if (present)
        *present = found && item.tagExistsWithValue(key);
    return found ? QByteArray(value.c_str(), static_cast<qsizetype>(value.size())).trimmed() : QByteArray();
}

// Replaces the element if the item already holds it; the text may carry several values separated
// by backslashes.
bool Put(DcmItem& item, const DcmTagKey& key, const QByteArray& value)
{
    return item.putAndInsertString(key, value.constData()).good();
}

bool PutNumbers(DcmItem& item, const DcmTagKey& key, std::initializer_list<double> values)
{
    QByteArray text;
    for (double v : values) {
        if (!text.isEmpty())
            text += '\\';
        // Decimal strings hold at most 16 characters.
        QByteArray number = QByteArray::number(v, 'g', 10);
        // Ten significant digits can take more than 16 characters once the exponent has three
        // digits: -1.234567891e-05 has exactly 16, -1.234567891e-100 has 17 and is written again
        // as -1.23457e-100.
        if (number.size() > 16)
            number = QByteArray::number(v, 'g', 6);
        text += number;
    }
    return Put(item, key, text);
}

// Deletes at the item's own level only, not inside nested sequences. MakeLegacyEnhancedCt depends
// on this: it removes the top-level spacing and window after copying them into the functional
// groups. A key that is absent is no error.
void Remove(DcmItem& item, std::initializer_list<DcmTagKey> keys)
{
    for (const DcmTagKey& key : keys)
        item.findAndDeleteElement(key);
}

// Copies an element (all its values) into `to` when `from` has it with a value.
bool CopyIfPresent(DcmItem& from, DcmItem& to, const DcmTagKey& key)
{
    bool present = false;
    const QByteArray value = Text(from, key, &present);
    return !present || Put(to, key, value);
}

// The index -2 appends a new item and creates the sequence when it is missing. A second call for
// the same parent and sequence therefore adds a second item instead of returning the first. The
// parent owns the item; null means that it could not be created.
DcmItem* NewItem(DcmItem& parent, const DcmTagKey& sequence)
{
    DcmItem* item = nullptr;
    return parent.findOrCreateSequenceItem(sequence, item, -2).good() ? item : nullptr;
}

// A CT image of more than one frame (a split frame file keeps Number of Frames 1 and stays a CT image).
bool IsMultiFrameCt(DcmDataset& ds)
{
    Sint32 frames = 0;
    return Text(ds, DCM_SOPClassUID) == UID_CTImageStorage && ds.findAndGetSint32(DCM_NumberOfFrames, frames).good()
           && frames > 1;
}

// Spacing, orientation, rescale and window into the shared functional groups; each frame's position and its place in
// the one stack into its own.
bool MakeLegacyEnhancedCt(DcmDataset& ds, const StandardFormInputs& inputs)
{
    Sint32 frames = 0;
    if (ds.findAndGetSint32(DCM_NumberOfFrames, frames).bad() || frames < 1)
        return false;
    // Positions given by the caller must match the frames one to one; a count that differs fails
    // before anything in the data set is changed.
    if (!inputs.framePositions.empty() && inputs.framePositions.size() != static_cast<std::size_t>(frames))
        return false;

    // The axial default stands unless the data set gives six numbers whose row and column
    // directions are both of unit length within 0.001; a partly filled or unscaled orientation is
    // not used at all.
    double orientation[6] = {1, 0, 0, 0, 1, 0};
    {
        double o[6];
        bool all = true;
        for (unsigned long i = 0; i < 6; ++i)
            all = GetNumber(&ds, DCM_ImageOrientationPatient, o[i], i) && all;
        const double rowLength = std::hypot(o[0], o[1], o[2]), columnLength = std::hypot(o[3], o[4], o[5]);
        if (all && std::abs(rowLength - 1.0) < 1e-3 && std::abs(columnLength - 1.0) < 1e-3)
            std::copy(std::begin(o), std::end(o), std::begin(orientation));
    }
    // The cross product of row and column direction, along which the frames are stacked when the
    // caller gives no positions. For the default orientation it is (0, 0, 1).
    const double normal[3] = {orientation[1] * orientation[5] - orientation[2] * orientation[4],
                              orientation[2] * orientation[3] - orientation[0] * orientation[5],
                              orientation[0] * orientation[4] - orientation[1] * orientation[3]};
    double thickness = 0.0, origin[3] = {0, 0, 0};
    GetNumber(&ds, DCM_SliceThickness, thickness);
    for (unsigned long i = 0; i < 3; ++i)
        GetNumber(&ds, DCM_ImagePositionPatient, origin[i], i);

    DcmItem* shared = NewItem(ds, DCM_SharedFunctionalGroupsSequence);
    if (!shared)
        return false;
    DcmItem* measures = NewItem(*shared, DCM_PixelMeasuresSequence);
    DcmItem* plane = NewItem(*shared, DCM_PlaneOrientationSequence);
    DcmItem* transformation = NewItem(*shared, DCM_PixelValueTransformationSequence);
    if (!measures || !plane || !transformation)
        return false;
    // These are copies; the top-level elements stay until the groups are complete, because the
    // steps below still read from the data set.
    bool ok = CopyIfPresent(ds, *measures, DCM_PixelSpacing) && CopyIfPresent(ds, *measures, DCM_SliceThickness)
              && PutNumbers(*plane, DCM_ImageOrientationPatient,
                            {orientation[0], orientation[1], orientation[2], orientation[3], orientation[4],
                             orientation[5]});
    double intercept = 0.0, slope = 1.0;
    GetNumber(&ds, DCM_RescaleIntercept, intercept);
    GetNumber(&ds, DCM_RescaleSlope, slope);
    ok = ok && PutNumbers(*transformation, DCM_RescaleIntercept, {intercept})
         && PutNumbers(*transformation, DCM_RescaleSlope, {slope}) && Put(*transformation, DCM_RescaleType, "HU");
    // A window needs both centre and width, so the group is left out when either has no value.
    if (ds.tagExistsWithValue(DCM_WindowCenter) && ds.tagExistsWithValue(DCM_WindowWidth)) {
        DcmItem* voi = NewItem(*shared, DCM_FrameVOILUTSequence);
        ok = ok && voi && CopyIfPresent(ds, *voi, DCM_WindowCenter) && CopyIfPresent(ds, *voi, DCM_WindowWidth)
             && CopyIfPresent(ds, *voi, DCM_WindowCenterWidthExplanation);
    }

    // The image's kind, as the enhanced image states it per frame and for the whole: the source's first three Image
    // Type values and no derivation.
    QByteArray imageType = "ORIGINAL\\PRIMARY\\AXIAL";
    {
        // For example DERIVED\SECONDARY\AXIAL\X becomes DERIVED\SECONDARY\AXIAL\NONE; with fewer
        // than three values the default above is used. The frame type and the whole image get the
        // same text.
        const QList<QByteArray> values = Text(ds, DCM_ImageType).split('\\');
        if (values.size() >= 3)
            imageType = values[0] + '\\' + values[1] + '\\' + values[2];
        imageType += "\\NONE";
    }
    DcmItem* frameType = NewItem(*shared, DCM_CTImageFrameTypeSequence);
    ok = ok && frameType && Put(*frameType, DCM_FrameType, imageType) && Put(ds, DCM_ImageType, imageType);
    // The same three descriptions go into the shared frame type item and the data set itself.
    for (DcmItem* item : {frameType, static_cast<DcmItem*>(&ds)}) {
        ok = ok && item && Put(*item, DCM_PixelPresentation, "MONOCHROME")
             && Put(*item, DCM_VolumetricProperties, "VOLUME") && Put(*item, DCM_VolumeBasedCalculationTechnique, "NONE");
    }
    ok = ok && Put(ds, DCM_PresentationLUTShape, "IDENTITY")
         && ds.insertEmptyElement(DCM_AcquisitionContextSequence, OFFalse).good();

    // One item is appended per frame in frame order, so item f describes frame f.
    // MakeSingleFrameCt finds a frame's values by that index.
    for (Sint32 f = 0; ok && f < frames; ++f) {
        DcmItem* perFrame = NewItem(ds, DCM_PerFrameFunctionalGroupsSequence);
        DcmItem* position = perFrame ? NewItem(*perFrame, DCM_PlanePositionSequence) : nullptr;
        DcmItem* content = perFrame ? NewItem(*perFrame, DCM_FrameContentSequence) : nullptr;
        // The frame's own values that no group above holds: none.
        if (!position || !content || !NewItem(*perFrame, DCM_UnassignedPerFrameConvertedAttributesSequence))
            return false;
        std::array<double, 3> p{};
        if (!inputs.framePositions.empty()) {
            p = inputs.framePositions[static_cast<std::size_t>(f)];
        } else {
            // Frame 0 lies at the data set's own position. With origin z 10, thickness 0.5 and
            // normal (0, 0, 1), frame 4 lies at z = 10 + 4 * 0.5 = 12.
            for (int i = 0; i < 3; ++i)
                p[static_cast<std::size_t>(i)] = origin[i] + f * thickness * normal[i];
        }
        ok = PutNumbers(*position, DCM_ImagePositionPatient, {p[0], p[1], p[2]})
             && Put(*content, DCM_StackID, "1")
             && Put(*content, DCM_InStackPositionNumber, QByteArray::number(f + 1));
    }
    if (!ok)
        return false;

    // What the enhanced image holds in its functional groups, and the single-frame image's elements it has not.
    Remove(ds, {DCM_PixelSpacing, DCM_SliceThickness, DCM_ImageOrientationPatient, DCM_ImagePositionPatient,
                DCM_RescaleIntercept, DCM_RescaleSlope, DCM_RescaleType, DCM_WindowCenter, DCM_WindowWidth,
                DCM_WindowCenterWidthExplanation, DCM_PixelAspectRatio, DCM_FrameTime, DCM_FrameTimeVector,
                DCM_FrameIncrementPointer, DCM_FrameDelay, DCM_ActualFrameDuration, DCM_SliceLocation});
    // Changed last, once the groups are in place. From here IsMultiFrameCt is false for the data
    // set and IsEnhancedCt true, so a second pass does not convert it again.
    return Put(ds, DCM_SOPClassUID, UID_LegacyConvertedEnhancedCTImageStorage);
}

// Signed panoramic samples to unsigned ones of the same order.
bool ShiftSignedPanoramic(DcmDataset& ds)
{
    int representation = 0, bits = 0;
    // Anything but a signed panoramic image needs no change, which counts as success. Since the
    // end of this function sets Pixel Representation to 0, a repeated call stops here and does not
    // shift twice.
    if (Text(ds, DCM_SOPClassUID) != UID_DigitalXRayImageStorageForPresentation
        || !GetUint16(&ds, DCM_PixelRepresentation, representation) || representation != 1)
        return true;
    if (!GetUint16(&ds, DCM_BitsAllocated, bits) || bits != 16)
        return false;
    // The samples can only be changed in native form, so coded pixel data are decoded first; the
    // step fails when that is not possible.
    if (DcmXfer(ds.getCurrentXfer()).isEncapsulated()
        && ds.chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad())
        return false;
    DcmElement* element = nullptr;
    Uint16* samples = nullptr;
    if (ds.findAndGetElement(DCM_PixelData, element).bad() || !element || element->getUint16Array(samples).bad()
        || !samples)
        return false;
    const unsigned long count = element->getLength() / 2;
    // Flipping the top bit works in place on the element's own buffer: -32768 (0x8000) becomes 0,
    // 0 becomes 32768 and 32767 (0x7FFF) becomes 65535.
    for (unsigned long i = 0; i < count; ++i)
        samples[i] ^= 0x8000u;   // two's complement plus 32768
    QByteArray centres;
    double centre = 0.0;
    // Each window centre moves with the samples, so 1000 becomes 33768; the loop ends at the first
    // index without a number. The widths stay, because a shift does not change a span.
    for (unsigned long i = 0; GetNumber(&ds, DCM_WindowCenter, centre, i); ++i) {
        centres += (centres.isEmpty() ? "" : "\\") + QByteArray::number(centre + 32768.0, 'g', 10);
    }
    if (!centres.isEmpty() && !Put(ds, DCM_WindowCenter, centres))
        return false;
    // Values that counted signed samples lose their meaning.
    Remove(ds, {DCM_SmallestImagePixelValue, DCM_LargestImagePixelValue, DCM_PixelPaddingValue});
    return ds.putAndInsertUint16(DCM_PixelRepresentation, 0).good();
}

// The ratio of the samples' bytes to the coded bytes, when the data set holds its fragments.
double CodedRatio(DcmDataset& ds)
{
    DcmElement* element = nullptr;
    int rows = 0, columns = 0, bits = 0;
    Sint32 frames = 1;
    if (ds.findAndGetElement(DCM_PixelData, element).bad() || !element || !GetUint16(&ds, DCM_Rows, rows)
        || !GetUint16(&ds, DCM_Columns, columns) || !GetUint16(&ds, DCM_BitsAllocated, bits))
        return 0.0;
    ds.findAndGetSint32(DCM_NumberOfFrames, frames);
    DcmPixelSequence* sequence = nullptr;
    if (static_cast<DcmPixelData*>(element)->getEncapsulatedRepresentation(ds.getCurrentXfer(), nullptr, sequence)
            .bad()
        || !sequence)
        return 0.0;
    double coded = 0.0;
    // Item 0 of an encapsulated pixel sequence is the offset table, not image data, so counting
    // starts at 1.
    for (unsigned long i = 1; i < sequence->card(); ++i) {
        DcmPixelItem* item = nullptr;
        if (sequence->getItem(item, i).good())
            coded += item->getLength();
    }
    // Ten frames of 512 x 512 samples at 16 bits are 5242880 bytes; coded in 524288 bytes they
    // give 10. Bits are rounded up to whole bytes (12 bits count as 2 bytes), and a missing or
    // zero frame count is taken as one frame. With no coded bytes the result is 0, which the
    // caller takes as unknown.
    return coded > 0 ? double(rows) * columns * ((bits + 7) / 8) * std::max<Sint32>(frames, 1) / coded : 0.0;
}

// Acts only on the two lossy JPEG transfer syntaxes named here. A method or ratio already recorded
// is kept; otherwise the caller's ratio comes before the measured one, and no ratio is written
// when neither is known.
bool RecordLossyCoding(DcmDataset& ds, const StandardFormInputs& inputs)
{
    const E_TransferSyntax xfer = ds.getCurrentXfer();
    if (xfer != EXS_JPEGProcess2_4 && xfer != EXS_JPEGProcess1)
        return true;
    bool ok = Put(ds, DCM_LossyImageCompression, "01");
    if (!ds.tagExistsWithValue(DCM_LossyImageCompressionMethod))
        ok = ok && Put(ds, DCM_LossyImageCompressionMethod, "ISO_10918_1");
    if (!ds.tagExistsWithValue(DCM_LossyImageCompressionRatio)) {
        const double ratio = inputs.lossyRatio > 0 ? inputs.lossyRatio : CodedRatio(ds);
        if (ratio > 0)
            ok = ok && PutNumbers(ds, DCM_LossyImageCompressionRatio, {ratio});
    }
    return ok;
}

} // namespace

QByteArray NameBasedUid(const QByteArray& name)
{
    const QByteArray bytes = QUuid::createUuidV5(kUidNamespace, name).toRfc4122();
    // The 128-bit number in decimal, by repeated division of its big-endian bytes.
    std::array<unsigned, 16> digits{};
    for (int i = 0; i < 16; ++i)
        digits[static_cast<std::size_t>(i)] = static_cast<unsigned char>(bytes[i]);
    QByteArray decimal;
    bool zero = false;
    // Each pass divides the whole number by 10 and yields its lowest digit, so digits are put in
    // front. For bytes ending in 1, 44 (300) the passes leave 30, 3 and 0 and yield 0, 0 and 3,
    // giving "300". The value in a step is at most 9 * 256 + 255 = 2559, so each quotient fits a
    // byte again. At most 39 digits result, which with the prefix stay below the 64 characters a
    // UID may have.
    while (!zero) {
        unsigned remainder = 0;
        zero = true;
        for (unsigned& d : digits) {
            const unsigned value = remainder * 256 + d;
            d = value / 10;
            remainder = value % 10;
            zero = zero && d == 0;
        }
        decimal.prepend(static_cast<char>('0' + remainder));
    }
    return QByteArrayLiteral("2.25.") + decimal;
}

// Goes by the SOP Class alone; the functional groups are not looked at.
bool IsEnhancedCt(DcmDataset& ds)
{
    return Text(ds, DCM_SOPClassUID) == UID_LegacyConvertedEnhancedCTImageStorage;
}

// `header` must be a separate data set from `enhanced`: the group items found below belong to
// `enhanced`, while the same sequences are deleted from `header` before those items are read.
bool MakeSingleFrameCt(DcmDataset& enhanced, int frame, DcmDataset& header)
{
    static const std::pair<DcmTagKey, std::vector<DcmTagKey>> kMacros[] = {
        {DCM_PixelMeasuresSequence, {DCM_PixelSpacing, DCM_SliceThickness}},
        {DCM_PlaneOrientationSequence, {DCM_ImageOrientationPatient}},
        {DCM_PlanePositionSequence, {DCM_ImagePositionPatient}},
        {DCM_PixelValueTransformationSequence, {DCM_RescaleIntercept, DCM_RescaleSlope, DCM_RescaleType}},
        {DCM_FrameVOILUTSequence, {DCM_WindowCenter, DCM_WindowWidth, DCM_WindowCenterWidthExplanation}},
    };
    DcmItem* shared = nullptr;
    DcmItem* own = nullptr;
    // A missing shared group or an index without a per-frame item is no error yet; it only leaves
    // fewer sources for the values, and the check for position and orientation below decides.
    enhanced.findAndGetSequenceItem(DCM_SharedFunctionalGroupsSequence, shared, 0);
    if (frame < 0 || enhanced.findAndGetSequenceItem(DCM_PerFrameFunctionalGroupsSequence, own, frame).bad())
        own = nullptr;
    Remove(header, {DCM_SharedFunctionalGroupsSequence, DCM_PerFrameFunctionalGroupsSequence});
    for (const auto& [macro, keys] : kMacros) {
        // The frame's own macro wins over the shared one, as a whole.
        DcmItem* item = nullptr;
        if ((!own || own->findAndGetSequenceItem(macro, item, 0).bad() || !item)
            && (!shared || shared->findAndGetSequenceItem(macro, item, 0).bad()))
            item = nullptr;
        for (const DcmTagKey& key : keys) {
            // The old value goes even when the group holds none, so that the header does not keep
            // a value that is not this frame's.
            header.findAndDeleteElement(key);
            bool present = false;
            const QByteArray value = item ? Text(*item, key, &present) : QByteArray();
            if (present && !Put(header, key, value))
                return false;
        }
    }
    if (!header.tagExistsWithValue(DCM_ImagePositionPatient) || !header.tagExistsWithValue(DCM_ImageOrientationPatient))
        return false;
    // The single-frame image states its kind in three values (the enhanced image's fourth is its derivation), and
    // has none of the enhanced image's whole-image descriptions.
    const QList<QByteArray> values = Text(header, DCM_ImageType).split('\\');
    const QByteArray imageType = values.size() >= 3 ? values[0] + '\\' + values[1] + '\\' + values[2]
                                                    : QByteArray("ORIGINAL\\PRIMARY\\AXIAL");
    Remove(header, {DCM_PixelPresentation, DCM_VolumetricProperties, DCM_VolumeBasedCalculationTechnique,
                    DCM_PresentationLUTShape, DCM_AcquisitionContextSequence, DCM_ContentQualification,
                    DCM_DimensionOrganizationSequence, DCM_DimensionIndexSequence, DCM_DimensionOrganizationType});
    return Put(header, DCM_ImageType, imageType) && Put(header, DCM_SOPClassUID, UID_CTImageStorage);
}

int ApplyStandardForm(DcmDataset& ds, const StandardFormInputs& inputs)
{
    bool ok = true;
    // Any other creator UID is left as it is.
    if (Text(ds, DCM_InstanceCreatorUID) == kMakerInstanceCreator)
        ds.findAndDeleteElement(DCM_InstanceCreatorUID);

    bool present = false;
    const QByteArray series = Text(ds, DCM_SeriesInstanceUID);
    const QByteArray frameOfReference = Text(ds, DCM_FrameOfReferenceUID, &present);
    // True for a series resampled from the loaded study, which still names that study's series as
    // its frame of reference.
    const bool sourceSeries = !inputs.sourceSeriesUid.isEmpty() && frameOfReference == inputs.sourceSeriesUid.trimmed();
    // Both branches hash a series UID, so a rotated series and the exported files of its source
    // arrive at the same new UID and stay aligned. A frame of reference that equals neither series
    // is kept. A missing one is added only for a multi-frame CT image, which is why this must run
    // before the conversion below changes the SOP Class.
    if (present && sourceSeries)
        ok = ok && Put(ds, DCM_FrameOfReferenceUID, NameBasedUid(frameOfReference));
    else if (!series.isEmpty() && (present ? frameOfReference == series : IsMultiFrameCt(ds)))
        ok = ok && Put(ds, DCM_FrameOfReferenceUID, NameBasedUid(series));

    int bits = 0;
    DcmElement* pixels = nullptr;
    // Only native data are relabelled, as encapsulated pixel data stay OB. The check of ident()
    // ensures that the element really is a DcmPixelData before the cast.
    if (!DcmXfer(ds.getCurrentXfer()).isEncapsulated() && ds.findAndGetElement(DCM_PixelData, pixels).good() && pixels
        && pixels->ident() == EVR_PixelData && pixels->getTag().getEVR() == EVR_OB
        && GetUint16(&ds, DCM_BitsAllocated, bits) && bits > 8)
        ok = ok && static_cast<DcmPixelData*>(pixels)->setVR(EVR_OW).good();

    if (ok && IsMultiFrameCt(ds))
        ok = MakeLegacyEnhancedCt(ds, inputs);

    // Only data sets that have a Modality element are given a body part, and a body part already
    // named is kept together with its laterality and region.
    if (ds.tagExists(DCM_Modality) && !ds.tagExistsWithValue(DCM_BodyPartExamined)) {
        ok = ok && Put(ds, DCM_BodyPartExamined, "HEAD");
        // The head is no paired part: an empty laterality, which said "unknown" of an unnamed part, goes.
        if (ds.tagExists(DCM_Laterality) && !ds.tagExistsWithValue(DCM_Laterality))
            ds.findAndDeleteElement(DCM_Laterality);
        // An empty Anatomic Region Sequence says the region is unknown: it names the head as well.
        DcmItem* region = nullptr;
        // True only when the sequence exists but has no first item; a region already coded is not
        // touched, and an absent sequence is not added.
        if (ok && ds.tagExists(DCM_AnatomicRegionSequence)
            && ds.findAndGetSequenceItem(DCM_AnatomicRegionSequence, region, 0).bad()) {
            region = NewItem(ds, DCM_AnatomicRegionSequence);
            ok = region && Put(*region, DCM_CodeValue, "69536005") && Put(*region, DCM_CodingSchemeDesignator, "SCT")
                 && Put(*region, DCM_CodeMeaning, "Head");
        }
    }

    ok = ok && ShiftSignedPanoramic(ds);

    if (ds.tagExists(DCM_CreatorVersionUID) && !ds.tagExistsWithValue(DCM_CreatorVersionUID))
        ok = ok && Put(ds, DCM_CreatorVersionUID, NameBasedUid(inputs.versionText.toUtf8()));

    // The change is part of the hashed name: instance 1.2.3 with "frame 12" hashes "1.2.3/frame
    // 12", so each frame split from one file gets its own UID, and repeating the export gives the
    // same one. Running this twice on one data set would derive a further UID from the new one.
    if (!inputs.pixelChange.isEmpty()) {
        const QByteArray instance = Text(ds, DCM_SOPInstanceUID);
        ok = ok && Put(ds, DCM_SOPInstanceUID, NameBasedUid(instance + '/' + inputs.pixelChange.toUtf8()));
    }
    ok = ok && RecordLossyCoding(ds, inputs);

    // Last: the header checksum over the changed elements.
    DcmElement* checksum = nullptr;
    // An existing checksum is refreshed, but none is added where there was none. It depends on the
    // transfer syntax, so any element changed or any recoding done after this point would make it
    // stale.
    if (ok && ds.findAndGetElement(kTagHeaderChecksum, checksum).good() && checksum) {
        const QByteArray xfer = DcmXfer(ds.getCurrentXfer()).getXferID();
        ok = checksum->putString(FormatHeaderChecksum(ComputeHeaderChecksum(ds, xfer)).constData()).good();
    }
    return ok ? 0 : -1;
}
