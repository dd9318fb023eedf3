// The DICOM elements that the study data objects write and read: the standard ones by their attribute names, the
// maker's private ones by their element numbers (they are written without private creators).
#pragma once

#include "platform/dicom/DicomTag.h"

namespace vx::tags {

using vx::dicom::DicomTag;

// Standard elements.
inline constexpr DicomTag SpecificCharacterSet{0x0008, 0x0005};
inline constexpr DicomTag ImageType{0x0008, 0x0008};
inline constexpr DicomTag InstanceCreationDate{0x0008, 0x0012};
inline constexpr DicomTag InstanceCreationTime{0x0008, 0x0013};
inline constexpr DicomTag InstanceCreatorUID{0x0008, 0x0014};
inline constexpr DicomTag SOPClassUID{0x0008, 0x0016};
// Unique to one stored object, so a changed copy saved as a new object needs a new value, while
// SOPClassUID names only the kind of object.
inline constexpr DicomTag SOPInstanceUID{0x0008, 0x0018};
// Date and time travel in separate elements, for example 20240307 and 143015, so the two of one
// level belong together: 0020 with 0030, 0021 with 0031, 0022 with 0032 and 0023 with 0033.
inline constexpr DicomTag StudyDate{0x0008, 0x0020};
inline constexpr DicomTag SeriesDate{0x0008, 0x0021};
inline constexpr DicomTag AcquisitionDate{0x0008, 0x0022};
inline constexpr DicomTag ContentDate{0x0008, 0x0023};
inline constexpr DicomTag StudyTime{0x0008, 0x0030};
inline constexpr DicomTag SeriesTime{0x0008, 0x0031};
inline constexpr DicomTag AcquisitionTime{0x0008, 0x0032};
inline constexpr DicomTag ContentTime{0x0008, 0x0033};
inline constexpr DicomTag AccessionNumber{0x0008, 0x0050};
inline constexpr DicomTag Modality{0x0008, 0x0060};
inline constexpr DicomTag PresentationIntentType{0x0008, 0x0068};
inline constexpr DicomTag Manufacturer{0x0008, 0x0070};
inline constexpr DicomTag InstitutionName{0x0008, 0x0080};
inline constexpr DicomTag InstitutionAddress{0x0008, 0x0081};
inline constexpr DicomTag ReferringPhysicianName{0x0008, 0x0090};
inline constexpr DicomTag StationName{0x0008, 0x1010};
inline constexpr DicomTag StudyDescription{0x0008, 0x1030};
inline constexpr DicomTag SeriesDescription{0x0008, 0x103E};
inline constexpr DicomTag PerformingPhysicianName{0x0008, 0x1050};
inline constexpr DicomTag OperatorsName{0x0008, 0x1070};
inline constexpr DicomTag ManufacturerModelName{0x0008, 0x1090};
inline constexpr DicomTag AnatomicRegionSequence{0x0008, 0x2218};
inline constexpr DicomTag CreatorVersionUID{0x0008, 0x9123};
inline constexpr DicomTag PatientName{0x0010, 0x0010};
inline constexpr DicomTag PatientID{0x0010, 0x0020};
inline constexpr DicomTag PatientBirthDate{0x0010, 0x0030};
inline constexpr DicomTag PatientSex{0x0010, 0x0040};
inline constexpr DicomTag EthnicGroup{0x0010, 0x2160};
inline constexpr DicomTag PatientComments{0x0010, 0x4000};
inline constexpr DicomTag ScanOptions{0x0018, 0x0022};
inline constexpr DicomTag SliceThickness{0x0018, 0x0050};
inline constexpr DicomTag KVP{0x0018, 0x0060};
inline constexpr DicomTag DataCollectionDiameter{0x0018, 0x0090};
inline constexpr DicomTag DeviceSerialNumber{0x0018, 0x1000};
inline constexpr DicomTag SoftwareVersions{0x0018, 0x1020};
inline constexpr DicomTag FrameTime{0x0018, 0x1063};
inline constexpr DicomTag FrameDelay{0x0018, 0x1066};
inline constexpr DicomTag DistanceSourceToDetector{0x0018, 0x1110};
inline constexpr DicomTag DistanceSourceToPatient{0x0018, 0x1111};
inline constexpr DicomTag ExposureTime{0x0018, 0x1150};
inline constexpr DicomTag XRayTubeCurrent{0x0018, 0x1151};
// Spacing in the detector plane, which magnification makes larger than the spacing in the object:
// with the detector at 1000 mm from the source and the object at 500 mm, 0.2 mm here is 0.1 mm
// there.
inline constexpr DicomTag ImagerPixelSpacing{0x0018, 0x1164};
inline constexpr DicomTag PositionerType{0x0018, 0x1508};
inline constexpr DicomTag PositionerPrimaryAngle{0x0018, 0x1510};
inline constexpr DicomTag PositionerSecondaryAngle{0x0018, 0x1511};
// Stands out of numeric order, since 1120 falls between 1111 and 1150. The constants are
// independent of each other, so their order does not matter to code that uses them by name.
inline constexpr DicomTag GantryDetectorTilt{0x0018, 0x1120};
inline constexpr DicomTag PatientPosition{0x0018, 0x5100};
inline constexpr DicomTag DetectorType{0x0018, 0x7004};
// The key that ties objects to one study. StudyID (0020,0010) is a short label for people and may
// repeat, so it cannot replace this one for matching.
inline constexpr DicomTag StudyInstanceUID{0x0020, 0x000D};
inline constexpr DicomTag SeriesInstanceUID{0x0020, 0x000E};
inline constexpr DicomTag StudyID{0x0020, 0x0010};
inline constexpr DicomTag SeriesNumber{0x0020, 0x0011};
inline constexpr DicomTag AcquisitionNumber{0x0020, 0x0012};
inline constexpr DicomTag InstanceNumber{0x0020, 0x0013};
inline constexpr DicomTag PatientOrientation{0x0020, 0x0020};
inline constexpr DicomTag ImagePositionPatient{0x0020, 0x0032};
// Six direction cosines, those along a row first. With the position of the first pixel and the
// spacing they place every pixel: cosines 1,0,0,0,1,0, position 10,20,30 and spacing 0.5 put
// column 4, row 2 (counted from 0) at 12,21,30.
inline constexpr DicomTag ImageOrientationPatient{0x0020, 0x0037};
inline constexpr DicomTag FrameOfReferenceUID{0x0020, 0x0052};
inline constexpr DicomTag ImageLaterality{0x0020, 0x0062};
// The side for a whole series, where ImageLaterality (0020,0062) speaks for a single image.
inline constexpr DicomTag Laterality{0x0020, 0x0060};
inline constexpr DicomTag ImagesInAcquisition{0x0020, 0x1002};
inline constexpr DicomTag PositionReferenceIndicator{0x0020, 0x1040};
inline constexpr DicomTag SliceLocation{0x0020, 0x1041};
inline constexpr DicomTag SamplesPerPixel{0x0028, 0x0002};
inline constexpr DicomTag PhotometricInterpretation{0x0028, 0x0004};
inline constexpr DicomTag NumberOfFrames{0x0028, 0x0008};
// The value is itself a tag: it points to the element that steps the frames, for instance
// FrameTime (0018,1063) when the interval is constant.
inline constexpr DicomTag FrameIncrementPointer{0x0028, 0x0009};
inline constexpr DicomTag Rows{0x0028, 0x0010};
inline constexpr DicomTag Columns{0x0028, 0x0011};
// Two values, the distance between rows first and the distance between columns second, so the
// vertical spacing comes before the horizontal one.
inline constexpr DicomTag PixelSpacing{0x0028, 0x0030};
inline constexpr DicomTag PixelAspectRatio{0x0028, 0x0034};
inline constexpr DicomTag BitsAllocated{0x0028, 0x0100};
inline constexpr DicomTag BitsStored{0x0028, 0x0101};
// One less than BitsStored when the sample sits in the low bits: 12 bits stored in 16 allocated
// give 11.
inline constexpr DicomTag HighBit{0x0028, 0x0102};
// 0 for unsigned samples, 1 for two's complement. The same 16 bits FFFF read as 65535 or as -1, so
// this must agree with the pixel data.
inline constexpr DicomTag PixelRepresentation{0x0028, 0x0103};
inline constexpr DicomTag BurnedInAnnotation{0x0028, 0x0301};
inline constexpr DicomTag PixelIntensityRelationship{0x0028, 0x1040};
inline constexpr DicomTag PixelIntensityRelationshipSign{0x0028, 0x1041};
// Applies to values after the rescale, not to stored ones. With the linear function, centre 2048
// and width 4096 spread the values 0 to 4095 over the full grey range.
inline constexpr DicomTag WindowCenter{0x0028, 0x1050};
inline constexpr DicomTag WindowWidth{0x0028, 0x1051};
// Added after the multiplication by RescaleSlope: with slope 1 and intercept -1024, a stored 1024
// becomes 0.
inline constexpr DicomTag RescaleIntercept{0x0028, 0x1052};
inline constexpr DicomTag RescaleSlope{0x0028, 0x1053};
inline constexpr DicomTag RescaleType{0x0028, 0x1054};
inline constexpr DicomTag LossyImageCompression{0x0028, 0x2110};
inline constexpr DicomTag RepresentativeFrameNumber{0x0028, 0x6010};
inline constexpr DicomTag StudyComments{0x0032, 0x4000};
inline constexpr DicomTag PerformedProcedureStepStartDate{0x0040, 0x0244};
inline constexpr DicomTag PerformedProcedureStepDescription{0x0040, 0x0254};
inline constexpr DicomTag AcquisitionContextSequence{0x0040, 0x0555};
inline constexpr DicomTag CalibrationImage{0x0050, 0x0004};
inline constexpr DicomTag PresentationLUTShape{0x2050, 0x0020};
// Group 7FE0 is the highest in this list, and a DICOM data set is ordered by ascending tag, so the
// elements that describe the pixels are read before the pixels.
inline constexpr DicomTag PixelData{0x7FE0, 0x0010};

// The maker's private elements.
inline constexpr DicomTag HeaderChecksum{0x0009, 0x0100};
// An odd group number marks a private element, so the meaning of these numbers holds only for this
// maker's data.
inline constexpr DicomTag DataTypeCode{0x0009, 0x0101};
inline constexpr DicomTag IdentLabel{0x0009, 0x1000};
inline constexpr DicomTag EditionWord{0x0009, 0x1004};
inline constexpr DicomTag AcquisitionLabel{0x0019, 0x1000};
inline constexpr DicomTag DAPText{0x0019, 0x2002};
inline constexpr DicomTag ReconClamped{0x0019, 0x1043};
inline constexpr DicomTag ReconValue1050{0x0019, 0x1050};
inline constexpr DicomTag ReconValue1051{0x0019, 0x1051};
inline constexpr DicomTag PanLabel{0x0021, 0x1000};
inline constexpr DicomTag Private1032{0x0021, 0x1032};
inline constexpr DicomTag Private1034{0x0021, 0x1034};
inline constexpr DicomTag RawPanPixelData{0x0071, 0x1027};

// A private element of group 0019 or 0021 by its element number.
constexpr DicomTag Acq(std::uint16_t element) { return DicomTag{0x0019, element}; }
// Pan(0x1032) gives (0021,1032), the same element as Private1032; being constexpr, the result can
// also be used where a constant is required.
constexpr DicomTag Pan(std::uint16_t element) { return DicomTag{0x0021, element}; }

} // namespace vx::tags
