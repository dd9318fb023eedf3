// The DICOM module writers and readers of CData: what every file of the study data objects holds, and what a read
// takes from a file.
#include "core/Data.h"

#include "core/DataPatient.h"
#include "core/DataSystem.h"
#include "core/DataTags.h"
#include "core/DateNumberText.h"
#include "core/DicomCharacterRepertoire.h"
#include "core/PersonNameRecord.h"
#include "platform/Format.h"
#include "platform/dicom/DicomElementList.h"

#include <cmath>
#include <limits>

namespace tags = vx::tags;
using vx::dicom::DicomTag;

namespace {

// A real truncated toward zero; 0 for a value that is not finite or does not fit.
long TruncToLong(double value)
{
    // Both bounds allow for the fraction that truncation drops: 2147483647.9 gives 2147483647 and
    // -2147483648.9 gives -2147483648, the limits of a 32-bit long. The test has to come before
    // the cast, because converting a NaN or an out-of-range double to an integer is undefined
    // behaviour.
    if (!std::isfinite(value) || value >= 2147483648.0 || value <= -2147483649.0)
        return 0;
    return static_cast<long>(value);
}

// WriteImageAcquisitionModule appends ".1.2.3" to this prefix to form the implementation class UID
// of the file meta record.
const char kImplementationRoot[] = "1.3.6.1.4.1.11157";

} // namespace

// ---- writers ----------------------------------------------------------------------------------------------------------

BOOL CData::WriteCommonModules(int frameIndex)
{
    // The order matters: WriteStudySeriesModule generates the SOP instance UID that
    // WriteImageAcquisitionModule copies into the file meta record, and
    // WriteImageAcquisitionModule writes the FrameTime element that the raw CT branch of
    // WriteImagePixelModule refers to. The chain stops at the first failure, so after FALSE the
    // element list may hold only part of the tags.
    return WritePatientModule() && WriteStudySeriesModule() && WriteImageAcquisitionModule()
           && WriteImagePixelModule(frameIndex);
}

BOOL CData::WritePatientModule()
{
    const CDataPatient& patient = Patient();
    // The name is formatted with the same repertoire whose name WriteImageAcquisitionModule later
    // puts into SpecificCharacterSet. The two must stay the same, or a reader would decode the
    // name with the wrong character set.
    const QString name = FormatDicomPersonName(patient.m_PatientName, Repertoire());
    if (!AddTagString(tags::PatientName, name) || !AddTagString(tags::PatientID, patient.m_strPatientID))
        return FALSE;
    // A null birth date still produces the element, with no value, so the tag is present for every
    // patient. An optional date such as the procedure start date is left out instead.
    if (patient.m_dtBirthDate.GetStatus() == COleDateTime::null) {
        if (!AddTagEmpty(tags::PatientBirthDate))
            return FALSE;
    } else if (!AddTagDate(tags::PatientBirthDate, patient.m_dtBirthDate)) {
        return FALSE;
    }
    // Only an exact "M" or "F" passes through; an empty, lower-case or other text becomes "O", so
    // the element is written with one of three codes whatever the patient record holds.
    const QString sex = patient.m_strSex == QStringLiteral("M")   ? QStringLiteral("M")
                        : patient.m_strSex == QStringLiteral("F") ? QStringLiteral("F")
                                                                  : QStringLiteral("O");
    return AddTagStringDefault(tags::PatientSex, sex) && AddTagString(tags::EthnicGroup, patient.m_strEthnicity)
           && AddTagString(tags::PatientComments, patient.m_strRemarks);
}

// Writes the study, series and equipment tags and also changes the object: it stores the model
// name, a new instance UID, any study or series UID that was still empty and, except for raw
// panoramic data, the frame of reference UID. Later modules and later files of the same object
// depend on these stored values.
BOOL CData::WriteStudySeriesModule()
{
    const CDataPatient& patient = Patient();
    CDataSystem& system = System();
    const COleDateTime& dt = m_dtAcquisition;
    // One moment, m_dtAcquisition, supplies the study, series, content and instance creation
    // stamps, and the acquisition stamp where that is written. Differences between these dates in
    // a file that was read earlier are therefore not kept on writing.
    if (!AddTagDate(tags::StudyDate, dt) || !AddTagDate(tags::SeriesDate, dt) || !AddTagDate(tags::ContentDate, dt)
        || !AddTagTime(tags::StudyTime, dt) || !AddTagTime(tags::SeriesTime, dt) || !AddTagTime(tags::ContentTime, dt))
        return FALSE;
    if (!AddTagString(tags::AccessionNumber, patient.m_strAccessionNumber))
        return FALSE;
    const QString physician = FormatDicomPersonName(patient.m_RefPhysicianName, Repertoire());
    if (!AddTagString(tags::ReferringPhysicianName, physician) || !AddTagEmpty(tags::PerformingPhysicianName)
        || !AddTagString(tags::Manufacturer, m_strManufacturer)
        || !AddTagString(tags::InstitutionName, system.m_strInstitutionName)
        || !AddTagString(tags::InstitutionAddress, system.m_strInstitutionAddress)
        || !AddTagString(tags::OperatorsName, system.m_strUserName))
        return FALSE;
    m_strModelName = system.m_strMachineModelName;
    if (!AddTagString(tags::ManufacturerModelName, m_strModelName))
        return FALSE;
    // ReadStudySeriesModule leaves -1 here when a file has no diameter, so the test keeps an
    // unknown value out of the new file instead of writing "-1.00".
    if (m_dDataCollectionDiameter > 0
        && !AddTagStringDefault(tags::DataCollectionDiameter, vx::Format(u"%.2f", m_dDataCollectionDiameter)))
        return FALSE;
    // A station recorded with the patient takes precedence; the system's own station name is used
    // only when that one is empty.
    const QString station = patient.m_strStation.isEmpty() ? system.m_strStationName : patient.m_strStation;
    if (!AddTagString(tags::StationName, station))
        return FALSE;
    // Values other than 0 and 1, such as the -1 that ReadStudySeriesModule sets for an
    // unrecognised orientation, write no ScanOptions element and do not count as an error.
    if (m_nScanOptions == 0 && !AddTagLiteral(tags::ScanOptions, "PORTRAIT"))
        return FALSE;
    if (m_nScanOptions == 1 && !AddTagLiteral(tags::ScanOptions, "LANDSCAPE"))
        return FALSE;
    if (!AddTagString(tags::DeviceSerialNumber, system.m_strDeviceSerialNumber)
        || !AddTagString(tags::SoftwareVersions, system.m_strSoftwareVersions)
        || !AddTagString(tags::PatientPosition, QString()) || !AddTagDate(tags::InstanceCreationDate, dt)
        || !AddTagTime(tags::InstanceCreationTime, dt)
        || !AddTagStringDefault(tags::InstanceCreatorUID, system.m_strInstanceCreatorUID))
        return FALSE;
    // Each call makes a new instance UID, replacing one taken from a file, because every written
    // file is a separate DICOM instance. It is kept in the system record so that
    // WriteImageAcquisitionModule can put the same value into the file meta record, where it has
    // to match the data set.
    system.m_strInstanceUID = GenerateUID(UID_INSTANCE);
    if (!AddTagStringDefault(tags::SOPInstanceUID, system.m_strInstanceUID))
        return FALSE;
    // Unlike the instance UID, the study and series UIDs are generated only when empty and then
    // kept. All files written from this object thus share them, and an object read from a file
    // stays in its study. Clearing them between two slices would split the slices into different
    // series.
    if (m_strStudyInstanceUID.isEmpty())
        m_strStudyInstanceUID = GenerateUID(UID_STUDY);
    if (!AddTagString(tags::StudyInstanceUID, m_strStudyInstanceUID))
        return FALSE;
    if (m_strSeriesInstanceUID.isEmpty())
        m_strSeriesInstanceUID = GenerateUID(UID_SERIES);
    // StudyComments takes up to 10240 characters of the series description, while
    // WriteImageAcquisitionModule puts only the first 64 into SeriesDescription.
    // ReadImageAcquisitionModule turns to the comments when the short element gives no usable
    // text.
    if (!AddTagStringDefault(tags::SeriesInstanceUID, m_strSeriesInstanceUID) || !AddTagString(tags::StudyID, QString())
        || !AddTagLiteral(tags::SeriesNumber, "0") || !AddTagFloatText(tags::Private1034, m_dPrivate1034)
        || !AddTagString(tags::StudyComments, m_strSeriesDescription.left(10240)))
        return FALSE;
    if (patient.m_dtStartDate.GetStatus() == COleDateTime::valid
        && !AddTagDate(tags::PerformedProcedureStepStartDate, patient.m_dtStartDate))
        return FALSE;
    // Raw panoramic data gets neither an acquisition stamp nor a frame of reference.
    if (m_nType != DATA_TYPE_RAW_PAN) {
        if (!AddTagDate(tags::AcquisitionDate, dt) || !AddTagTime(tags::AcquisitionTime, dt))
            return FALSE;
        // The series UID doubles as the frame of reference UID, which places all slices of a
        // series in one coordinate system. This must follow the generation of the series UID
        // above, or an empty value would be written.
        system.m_strFrameOfReferenceUID = m_strSeriesInstanceUID;
        if (!AddTagStringDefault(tags::FrameOfReferenceUID, system.m_strFrameOfReferenceUID)
            || !AddTagString(tags::PositionReferenceIndicator, QString()))
            return FALSE;
    }
    return TRUE;
}

// Fills the file meta record and writes the tags that depend on the data type. The switch also
// overwrites modality, image type and study description members for some types, and the common
// code after it writes those members, so the switch has to run first. WriteStudySeriesModule must
// have run before, since it generates the instance UID used here.
BOOL CData::WriteImageAcquisitionModule()
{
    CDataSystem& system = System();
    // File meta record.
    m_FileMeta.mediaStorageSopInstanceUid = CDicomCharacterRepertoire::GetDefault()->Encode(system.m_strInstanceUID).left(64);
    // The transfer syntax must describe how the pixel data is really encoded, since a reader picks
    // its decoder from it. A change of the compression mode elsewhere has to be matched here.
    if (!m_bCompressed)
        m_FileMeta.transferSyntaxUid = vx::dicom::kExplicitVRLittleEndianUid;
    else if (system.m_nReconCTJpegMode == 1)
        // Mode 1 frames are lossless-process streams (predictor 7, point transform 5): they are labelled with the
        // lossless process that allows any predictor, never as baseline JPEG, which no decoder could read them as.
        m_FileMeta.transferSyntaxUid = vx::dicom::kJpegLosslessProcess14Uid;
    else
        m_FileMeta.transferSyntaxUid = vx::dicom::kJpegLosslessProcess14SV1Uid;
    m_FileMeta.implementationVersionName = QByteArray("Vexa").left(16);
    m_FileMeta.implementationClassUid = QByteArray::fromStdString(vx::FormatA("%s.1.2.3", kImplementationRoot)).left(64);

    // The backslash is the DICOM separator between the values of one element: spacings of 0.2 and
    // 0.25 give "0.200\0.250".
    const QString spacingText = vx::Format(u"%1.3f\\%1.3f", m_dPixelSpacing[0], m_dPixelSpacing[1]);
    QString imager0, imager1;
    FormatDoubleC(imager0, m_dImagerPixelSpacing[0], QStringLiteral("%f"));
    FormatDoubleC(imager1, m_dImagerPixelSpacing[1], QStringLiteral("%f"));
    const QString imagerText = vx::Format(u"%s\\%s", imager0, imager1);

    // Stays null for a type that the switch does not handle. Such an object gets no SOPClassUID
    // element and an empty media storage class, and ok remains TRUE.
    const char* sopClass = nullptr;
    BOOL ok = TRUE;
    switch (m_nType) {
    case DATA_TYPE_RAW_CT:
        m_strModality = QStringLiteral("CT");
        m_strImageType = QStringLiteral("ORIGINAL\\PRIMARY\\AXIAL");
        m_strStudyDescription = QStringLiteral("CT Study");
        sopClass = vx::dicom::kCTImageStorageUid;
        // Slice thickness and pixel spacing are written here for raw CT only; for reconstructed
        // CT, WriteImagePixelModule writes them together with the slice position.
        ok = AddTagLiteral(tags::SOPClassUID, sopClass)
             && AddTagStringDefault(tags::SliceThickness, vx::Format(u"%1.3f", m_dSliceThickness))
             && AddTagStringDefault(tags::PixelSpacing, spacingText)
             && AddTagString(tags::StudyDescription, m_strStudyDescription)
             && AddTagInteger(tags::FrameTime, m_nFrameTime) && AddTagInteger(tags::FrameDelay, 0)
             && AddTagLiteral(tags::IdentLabel, "KOR_IDEN_1") && AddTagLiteral(tags::EditionWord, "TAVRELON")
             && AddTagLiteral(tags::AcquisitionLabel, "KOR_ACQU_1");
        break;
    case DATA_TYPE_RECON_CT:
        m_strModality = QStringLiteral("CT");
        m_strImageType = QStringLiteral("ORIGINAL\\PRIMARY\\AXIAL");
        sopClass = vx::dicom::kCTImageStorageUid;
        ok = AddTagLiteral(tags::SOPClassUID, sopClass);
        break;
    // This type leaves m_strImageType as it is, so the ImageType element appears only if the
    // member already holds a text. The exposure values go into the private Pan elements 0x1023 to
    // 0x1025, because the common code below skips the standard KVP, ExposureTime and
    // XRayTubeCurrent for raw panoramic data.
    case DATA_TYPE_RAW_PAN:
        m_strModality = QStringLiteral("OT");
        sopClass = vx::dicom::kRawDataStorageUid;
        ok = AddTagLiteral(tags::SOPClassUID, sopClass)
             && AddTagString(tags::StudyDescription, m_strStudyDescription) && AddTagEmpty(tags::CreatorVersionUID)
             && AddTagLiteral(tags::IdentLabel, "KOR_IDEN_1") && AddTagLiteral(tags::EditionWord, "TAVRELON")
             && AddTagInteger(tags::FrameTime, m_nFrameTime) && AddTagInteger(tags::FrameDelay, 0)
             && AddTagStringDefault(tags::ImagerPixelSpacing, imagerText) && AddTagLiteral(tags::PanLabel, "KOR_PAN")
             && AddTagInteger(tags::Pan(0x1023), TruncToLong(m_dExposureTime + 0.5))
             && AddTagInteger(tags::Pan(0x1024), m_nKVP) && AddTagInteger(tags::Pan(0x1025), m_nTubeCurrent)
             && AddTagEmpty(tags::AcquisitionContextSequence);
        break;
    case DATA_TYPE_RECON_PAN:
        m_strModality = QStringLiteral("DX");
        m_strImageType = QStringLiteral("ORIGINAL\\PRIMARY");
        sopClass = vx::dicom::kDigitalXRayPresentationStorageUid;
        ok = AddTagLiteral(tags::SOPClassUID, sopClass)
             && AddTagLiteral(tags::PresentationIntentType, "FOR PRESENTATION")
             && AddTagEmpty(tags::AnatomicRegionSequence) && AddTagLiteral(tags::PositionerType, "PANORAMIC")
             && AddTagLiteral(tags::ImageLaterality, "U") && AddTagEmpty(tags::AcquisitionContextSequence)
             && AddTagStringDefault(tags::ImagerPixelSpacing, imagerText) && AddTagLiteral(tags::DetectorType, "DIRECT")
             && AddTagLiteral(tags::PresentationLUTShape, "IDENTITY");
        break;
    case DATA_TYPE_XA_CINE: {
        m_strModality = QStringLiteral("XA");
        m_strImageType = QStringLiteral("ORIGINAL\\PRIMARY\\SINGLE PLANE\\SINGLE A");
        m_strStudyDescription = QStringLiteral("CINE Study");
        sopClass = vx::dicom::kXRayAngiographicImageStorageUid;
        QString spacing;
        FormatDoubleC(spacing, m_dImagerPixelSpacing[0], QStringLiteral("%f"));
        // ReadImageAcquisitionModule takes the two positioner angles back only when m_nType is
        // this type.
        ok = AddTagLiteral(tags::SOPClassUID, sopClass)
             && AddTagInteger(tags::PositionerPrimaryAngle, m_nPositionerAngle[0])
             && AddTagInteger(tags::PositionerSecondaryAngle, m_nPositionerAngle[1])
             && AddTagStringDefault(tags::PixelSpacing, spacing);
        break;
    }
    default:
        break;
    }
    if (!ok)
        return FALSE;
    // The file meta record must name the same SOP class as the data set, so both come from
    // sopClass. The member is set only after every tag of the switch has been added.
    m_FileMeta.mediaStorageSopClassUid = sopClass ? QByteArray(sopClass) : QByteArray();

    if (!AddTagString(tags::SeriesDescription, m_strSeriesDescription.left(64)))
        return FALSE;
    if (!m_strImageType.isEmpty() && !AddTagStringDefault(tags::ImageType, m_strImageType))
        return FALSE;
    // Modality and image type are written from the members that the switch may just have changed.
    // SpecificCharacterSet records the repertoire that the person names were formatted with.
    if (!AddTagStringDefault(tags::Modality, m_strModality) || !AddTagInteger(tags::DataTypeCode, m_nType)
        || !AddTagFloatText(tags::Private1032, m_dPrivate1032)
        || !AddTagLiteral(tags::SpecificCharacterSet, Repertoire().GetName().constData()))
        return FALSE;
    if (m_nType != DATA_TYPE_RAW_PAN
        && (!AddTagInteger(tags::KVP, m_nKVP) || !AddTagInteger(tags::ExposureTime, TruncToLong(m_dExposureTime + 0.5))
            || !AddTagInteger(tags::XRayTubeCurrent, m_nTubeCurrent)))
        return FALSE;
    // An object without a valid dose record gets no DAP element, and ReadImageAcquisitionModule
    // then leaves its record cleared.
    if (m_DAPValues.IsValid() && !AddTagString(tags::DAPText, m_DAPValues.FormatDAPText()))
        return FALSE;
    return TRUE;
}

// Writes the frame geometry and the grey value description; n is the zero-based frame index. The
// pixel data itself is not added here. The tags shared by the image types come first, then those
// of the single type.
BOOL CData::WriteImagePixelModule(int n)
{
    const int W = m_Frames.m_nFrameWidth;
    const int H = m_Frames.m_nFrameHeight;
    const int B = m_Frames.m_nBitsAllocated;
    // The comparison relies on the numeric order of the data type constants. It also guards the
    // default branch below, which treats each type in this range without a case of its own as a
    // reconstructed panoramic image.
    if (m_nType < DATA_TYPE_RAW_CT || m_nType > DATA_TYPE_RECON_PAN)
        return FALSE;
    if (m_nType != DATA_TYPE_RAW_PAN) {
        // DICOM instance numbers are written from 1, so frame 0 becomes instance 1. All allocated
        // bits count as stored: with B = 16 the stored bits are 16 and the high bit is 15.
        if (!AddTagInteger(tags::AcquisitionNumber, n) || !AddTagInteger(tags::InstanceNumber, n + 1)
            || !AddTagInteger(tags::SamplesPerPixel, 1) || !AddTagLiteral(tags::PhotometricInterpretation, "MONOCHROME2")
            || !AddTagInteger(tags::Rows, H) || !AddTagInteger(tags::Columns, W)
            || !AddTagInteger(tags::BitsAllocated, B) || !AddTagInteger(tags::BitsStored, B)
            || !AddTagInteger(tags::HighBit, B - 1) || !AddTagInteger(tags::WindowCenter, m_nWindowCenter)
            || !AddTagInteger(tags::WindowWidth, m_nWindowWidth))
            return FALSE;
        // Clears any intercept held so far, so the reconstructed types below write 0. Raw
        // panoramic data skips this block and writes the intercept that the member holds.
        m_nRescaleIntercept = 0;
    }
    switch (m_nType) {
    case DATA_TYPE_RAW_CT: {
        // Raw CT describes all projections as one multi-frame image. FrameIncrementPointer names
        // FrameTime as the element that gives the step between frames, and ReadImagePixelModule
        // takes its frame count from NumberOfFrames. A missing element list makes the result
        // FALSE.
        const int frames = m_Frames.GetSize();
        const bool ok = AddTagLiteral(tags::ImagePositionPatient, "0\\0\\0") && AddTagEmpty(tags::ImageOrientationPatient)
                        && AddTagInteger(tags::ImagesInAcquisition, frames) && AddTagInteger(tags::NumberOfFrames, frames)
                        && m_pElementList && m_pElementList->AddAttributeTag(tags::FrameIncrementPointer, tags::FrameTime)
                        && AddTagLiteral(tags::PixelAspectRatio, "1\\1") && AddTagInteger(tags::PixelRepresentation, 1)
                        && AddTagEmpty(tags::PixelIntensityRelationship)
                        && AddTagInteger(tags::RepresentativeFrameNumber, 1) && AddTagInteger(tags::RescaleIntercept, 0)
                        && AddTagInteger(tags::RescaleSlope, 1) && AddTagLiteral(tags::CalibrationImage, "NO");
        return ok ? TRUE : FALSE;
    }
    case DATA_TYPE_RECON_CT: {
        const QString spacing = vx::Format(u"%1.3f\\%1.3f", m_dPixelSpacing[0], m_dPixelSpacing[1]);
        const QString thickness = vx::Format(u"%1.3f", m_dSliceThickness);
        // Slices run downward from 100. The thickness is first cut to three decimals so that the
        // steps are whole thousandths: 0.3337 becomes 0.333, and slice 3 lies at 100 - 0.999,
        // written as "99.001".
        const float location =
            static_cast<float>(100.0 - (std::floor(m_dSliceThickness * 1000.0) / 1000.0) * static_cast<double>(n));
        const QString locationText = vx::Format(u"%3.3f", static_cast<double>(location));
        // The third coordinate reuses the text written to SliceLocation, so the two elements
        // cannot differ by rounding.
        const QString position = vx::Format(u"%.3f\\%.3f\\%s", -W * 0.5, -H * 0.5, locationText);
        const bool ok = AddTagStringDefault(tags::SliceThickness, thickness)
                        && AddTagStringDefault(tags::ImagePositionPatient, position)
                        && AddTagLiteral(tags::ImageOrientationPatient,
                                         "1.000000\\0.000000\\0.000000\\0.000000\\1.000000\\0.000000")
                        && AddTagStringDefault(tags::SliceLocation, locationText)
                        && AddTagStringDefault(tags::PixelSpacing, spacing) && AddTagInteger(tags::PixelRepresentation, 1)
                        && AddTagInteger(tags::RescaleSlope, 1) && AddTagInteger(tags::RescaleIntercept, m_nRescaleIntercept);
        return ok ? TRUE : FALSE;
    }
    case DATA_TYPE_RAW_PAN: {
        // The shared block above was skipped, so the instance number is added here, and it is 1
        // whatever n is.
        if (!AddTagInteger(tags::InstanceNumber, 1))
            return FALSE;
        const bool frames = !m_Frames.IsEmpty();
        const bool previews = !m_PreviewFrames.IsEmpty();
        // Raw panoramic data may hold main frames, preview frames or both, and their sizes and
        // counts go into private elements instead of Rows and Columns. An empty set is written as
        // zeros, so stale dimensions do not reach the file. ReadImagePixelModule uses 0x1021 and
        // 0x1022 as width and height and refuses a size of zero.
        const bool ok = AddTagInteger(tags::Pan(0x1021), frames ? W : 0) && AddTagInteger(tags::Pan(0x1022), frames ? H : 0)
                        && AddTagInteger(tags::Pan(0x1026), frames ? m_Frames.GetSize() : 0)
                        && AddTagInteger(tags::Pan(0x1035), previews ? m_PreviewFrames.m_nFrameWidth : 0)
                        && AddTagInteger(tags::Pan(0x1036), previews ? m_PreviewFrames.m_nFrameHeight : 0)
                        && AddTagInteger(tags::Pan(0x1037), previews ? m_PreviewFrames.GetSize() : 0)
                        && AddTagInteger(tags::RescaleIntercept, m_nRescaleIntercept);
        return ok ? TRUE : FALSE;
    }
    default: {   // reconstructed panoramic
        // A sign of -1 tells a viewer that lower pixel values stand for more X-ray intensity.
        const bool ok = AddTagLiteral(tags::PatientOrientation, "R\\F") && AddTagInteger(tags::PixelRepresentation, 1)
                        && AddTagLiteral(tags::PixelIntensityRelationship, "LIN")
                        && AddTagInteger(tags::PixelIntensityRelationshipSign, -1) && AddTagInteger(tags::RescaleSlope, 1)
                        && AddTagLiteral(tags::RescaleType, "US") && AddTagLiteral(tags::LossyImageCompression, "00")
                        && AddTagLiteral(tags::BurnedInAnnotation, "NO")
                        && AddTagInteger(tags::RescaleIntercept, m_nRescaleIntercept);
        return ok ? TRUE : FALSE;
    }
    }
}

// ---- readers ----------------------------------------------------------------------------------------------------------

BOOL CData::ReadCommonModules()
{
    // The patient module must come before the study module, which stores the start date, procedure
    // code and accession number in the new patient record. None of the four sets m_nType, so it
    // has to hold the file's type beforehand. The first three return TRUE even when tags are
    // missing; only the pixel module can refuse a file.
    return ReadPatientModule() && ReadStudySeriesModule() && ReadImageAcquisitionModule() && ReadImagePixelModule();
}

BOOL CData::ReadPatientModule()
{
    // A new record replaces the old one, so a tag missing from this file leaves the default value
    // and not that of the previous patient. References to the old record are invalid from here on.
    delete m_pPatient;
    m_pPatient = new CDataPatient();
    CDataPatient& patient = *m_pPatient;
    const CDicomCharacterRepertoire& repertoire = Repertoire();
    const QString term = QString::fromLatin1(repertoire.GetName());
    QString text;
    CPersonNameRecord record;
    if (ReadText(tags::ReferringPhysicianName, 768, text)) {
        repertoire.ParsePersonName(text, &record);
        patient.m_RefPhysicianName.SetFromPersonNameRecord(record);
    }
    // The character set is recorded even when the file holds no name, so the name object matches
    // the file's repertoire in either case.
    patient.m_RefPhysicianName.SetCharacterSet(term);
    // The record is shared by both names; clearing it keeps parts of the physician's name out of
    // the patient's.
    record.Clear();
    if (ReadText(tags::PatientName, 768, text)) {
        repertoire.ParsePersonName(text, &record);
        patient.m_PatientName.SetFromPersonNameRecord(record);
    }
    patient.m_PatientName.SetCharacterSet(term);
    if (ReadText(tags::PatientID, 64, text))
        patient.m_strPatientID = text;
    int year = 0, month = 0, day = 0;
    if (m_pElementList && m_pElementList->GetDate(tags::PatientBirthDate, 0, year, month, day))
        patient.m_dtBirthDate.SetDate(year, month, day);
    if (ReadText(tags::PatientSex, 16, text, true))
        patient.m_strSex = text;
    if (ReadText(tags::PatientComments, 10240, text))
        patient.m_strRemarks = text;
    if (ReadText(tags::EthnicGroup, 16, text))
        patient.m_strEthnicity = text;
    return TRUE;
}

BOOL CData::ReadStudySeriesModule()
{
    // The system record starts afresh like the patient record. Members of CData itself, such as
    // the study UID, are not reset here and keep their earlier value when the tag is absent.
    delete m_pSystem;
    m_pSystem = new CDataSystem();
    CDataSystem& system = *m_pSystem;

    // Later pairs overwrite earlier ones, so the acquisition stamp wins, then series, study and
    // instance creation. With a study date of 5 May and an acquisition date of 6 May, the result
    // is 6 May. If no pair has a usable date, m_dtAcquisition is left as it was.
    static const DicomTag kPairs[4][2] = {{tags::InstanceCreationDate, tags::InstanceCreationTime},
                                          {tags::StudyDate, tags::StudyTime},
                                          {tags::SeriesDate, tags::SeriesTime},
                                          {tags::AcquisitionDate, tags::AcquisitionTime}};
    for (const auto& pair : kPairs) {
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
        // A date before 1970 counts as missing, so a placeholder year cannot replace a usable
        // stamp from an earlier pair.
        if (!m_pElementList || !m_pElementList->GetDate(pair[0], 0, year, month, day) || year <= 1969)
            continue;
        // A date without a readable time is still used, at midnight; the reset also discards parts
        // that a failed read may have set.
        if (!m_pElementList->GetTime(pair[1], 0, hour, minute, second))
            hour = minute = second = 0;
        m_dtAcquisition.SetDateTime(year, month, day, hour, minute, second);
    }

    QString text;
    if (ReadText(tags::InstitutionName, 64, text))
        system.m_strInstitutionName = text;
    if (ReadText(tags::InstitutionAddress, 1024, text))
        system.m_strInstitutionAddress = text;
    if (ReadText(tags::StationName, -1, text))
        system.m_strStationName = text;
    if (ReadText(tags::SoftwareVersions, 64, text))
        system.m_strSoftwareVersions = text;
    if (ReadText(tags::DeviceSerialNumber, 64, text))
        system.m_strDeviceSerialNumber = text;
    if (ReadText(tags::InstanceCreatorUID, 64, text, true))
        system.m_strInstanceCreatorUID = text;
    if (ReadText(tags::SOPInstanceUID, 64, text, true))
        system.m_strInstanceUID = text;

    if (ReadText(tags::StudyID, -1, text))
        m_strStudyID = text;
    if (ReadText(tags::FrameOfReferenceUID, 64, text, true))
        system.m_strFrameOfReferenceUID = text;
    if (ReadText(tags::StudyInstanceUID, 64, text, true))
        m_strStudyInstanceUID = text;
    double real = 0;
    if (m_pElementList && m_pElementList->GetReal(tags::Private1034, 0, real))
        m_dPrivate1034 = real;

    CDataPatient& patient = Patient();
    int year = 0, month = 0, day = 0;
    if (m_pElementList && m_pElementList->GetDate(tags::PerformedProcedureStepStartDate, 0, year, month, day))
        patient.m_dtStartDate.SetDate(year, month, day);
    if (ReadText(tags::PerformedProcedureStepDescription, -1, text))
        patient.m_strProcedureCode = text;
    if (ReadText(tags::AccessionNumber, -1, text))
        patient.m_strAccessionNumber = text;

    // Diameter and scan options are set to -1 first, so values of an earlier file do not survive.
    // WriteStudySeriesModule omits both tags for -1.
    m_dDataCollectionDiameter = -1.0;
    QByteArray bytes;
    if (ReadRaw(tags::DataCollectionDiameter, 16, bytes) && !bytes.isEmpty())
        m_dDataCollectionDiameter = ParseDoubleA(bytes.constData(), TRUE);
    m_nScanOptions = -1;
    if (ReadRaw(tags::ScanOptions, -1, bytes)) {
        // The bytes must match exactly; any other text leaves -1.
        if (bytes == "PORTRAIT")
            m_nScanOptions = 0;
        else if (bytes == "LANDSCAPE")
            m_nScanOptions = 1;
    }
    if (ReadText(tags::Modality, -1, text, true))
        m_strModality = text;
    if (ReadText(tags::ManufacturerModelName, -1, text))
        system.m_strMachineModelName = text;
    return TRUE;
}

BOOL CData::ReadImageAcquisitionModule()
{
    QString text;
    if (ReadText(tags::ImageType, -1, text, true))
        m_strImageType = text;
    if (ReadText(tags::StudyDescription, -1, text))
        m_strStudyDescription = text;
    // The text "CT Projections" is treated like an empty description, and the longer StudyComments
    // is tried instead. If that is missing too, the member keeps its value.
    if (ReadText(tags::SeriesDescription, -1, text) && !text.isEmpty() && text != QStringLiteral("CT Projections"))
        m_strSeriesDescription = text;
    else if (ReadText(tags::StudyComments, 10240, text))
        m_strSeriesDescription = text;
    int number = 0;
    double real = 0;
    if (ReadInteger(tags::KVP, 0, number))
        m_nKVP = number;
    if (ReadInteger(tags::FrameTime, 0, number))
        m_nFrameTime = number;
    if (m_pElementList && m_pElementList->GetReal(tags::ExposureTime, 0, real))
        m_dExposureTime = real;
    if (ReadInteger(tags::XRayTubeCurrent, 0, number))
        m_nTubeCurrent = number;
    if (m_pElementList && m_pElementList->GetReal(tags::Private1032, 0, real))
        m_dPrivate1032 = real;
    // Clearing first prevents the dose of a previously read file from being attributed to this
    // one.
    m_DAPValues.Clear();
    if (ReadText(tags::DAPText, 1024, text))
        m_DAPValues.ParseDAPText(text);
    if (m_nType == DATA_TYPE_XA_CINE) {
        if (ReadInteger(tags::PositionerPrimaryAngle, 0, number))
            m_nPositionerAngle[0] = number;
        if (ReadInteger(tags::PositionerSecondaryAngle, 0, number))
            m_nPositionerAngle[1] = number;
    }
    return TRUE;
}

BOOL CData::ReadImagePixelModule()
{
    int frames = 0;
    // NumberOfFrames is absent from single-frame files, so a missing, zero or negative count is
    // taken as 1.
    m_nFrameCount = ReadInteger(tags::NumberOfFrames, 0, frames) && frames > 0 ? frames : 1;
    int width = 0, height = 0;
    if (m_nType == DATA_TYPE_RAW_PAN) {
        for (int i = 0; i < 2; ++i) {
            QByteArray value;
            // Each of the two spacings falls back on its own: a file with the single value 0.1
            // gives 0.1 and 0.254.
            if (!m_pElementList || !m_pElementList->GetString(tags::ImagerPixelSpacing, i, value) || value.isEmpty())
                m_dImagerPixelSpacing[i] = 0.254;
            else
                m_dImagerPixelSpacing[i] = ParseDoubleA(value.constData(), TRUE);
        }
        ReadInteger(tags::Pan(0x1021), 0, width);
        ReadInteger(tags::Pan(0x1022), 0, height);
    } else {
        ReadInteger(tags::Rows, 0, height);
        ReadInteger(tags::Columns, 0, width);
    }
    // Sizes from 1 to 4096 are accepted on both axes. The check comes before the frame dimensions
    // are stored, so a refused file leaves those unchanged, although the frame count and, for raw
    // panoramic data, the spacing have already been replaced.
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096)
        return FALSE;
    // A reconstructed panoramic is held in landscape form: 1200 columns by 2400 rows are recorded
    // as width 2400 and height 1200. Only the dimensions are exchanged here, so code that loads
    // the pixels has to take the file's own row length into account.
    if (m_nType == DATA_TYPE_RECON_PAN && width < height)
        std::swap(width, height);
    m_Frames.m_nFrameWidth = width;
    m_Frames.m_nFrameHeight = height;
    int bits = 0;
    // Main and preview frames share one bit depth; without the tag both keep the depth they had.
    if (ReadInteger(tags::BitsAllocated, 0, bits)) {
        m_Frames.m_nBitsAllocated = bits;
        m_PreviewFrames.m_nBitsAllocated = bits;
    }
    double real = 0;
    // The window is read as a real because DICOM stores it as decimal text. The fraction is
    // dropped, so 1023.7 becomes 1023, and a value outside the range of TruncToLong becomes 0.
    if (m_pElementList && m_pElementList->GetReal(tags::WindowCenter, 0, real))
        m_nWindowCenter = static_cast<int>(TruncToLong(real));
    if (m_pElementList && m_pElementList->GetReal(tags::WindowWidth, 0, real))
        m_nWindowWidth = static_cast<int>(TruncToLong(real));
    return TRUE;
}
