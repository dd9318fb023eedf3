#include "core/DataReconCT.h"

#include "core/DataHandOff.h"
#include "core/DataPatient.h"
#include "core/DataSystem.h"
#include "core/DataTags.h"
#include "core/DicomUidRoot.h"
#include "core/ExceptionEx.h"
#include "core/FrameCodec.h"
#include "core/IBXFile.h"
#include "core/KORLog.h"
#include "core/SampleValues.h"
#include "core/StudyFolderSafety.h"
#include "core/StudyStateItem.h"
#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/Places.h"
#include "platform/RegularFile.h"
#include "platform/UiService.h"
#include "platform/dicom/DicomElementList.h"
#include "platform/dicom/DicomFile.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// A reason as a sentence of the log line: capitalised.
QString Sentence(QString text)
{
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

} // namespace

namespace tags = vx::tags;

CDataReconCT::CDataReconCT()
{
    m_nType = DATA_TYPE_RECON_CT;
    m_bCompressed = true;
    m_nRescaleIntercept = 0;
}

CDataReconCT::~CDataReconCT()
{
    FreeFrames(true);
}

BOOL CDataReconCT::LoadData(const QString& path)
{
    return ReadDICOMFile(SplitPath(path)) && ReadCommonModules();
}

BOOL CDataReconCT::WritePrivateModule()
{
    if (std::fabs(m_dRecon1050 - (-9999.9)) > DBL_EPSILON) {
        if (!AddTagLiteral(tags::AcquisitionLabel, "KOR_ACQU_1")
            || !AddTagStringDefault(tags::ReconValue1050, vx::Format(u"%.10f", m_dRecon1050))
            || !AddTagStringDefault(tags::ReconValue1051, vx::Format(u"%.10f", m_dRecon1051)))
            return FALSE;
    }
    return AddTagLiteral(tags::ReconClamped, System().m_bImageDataClamped ? "1" : "0");
}

BOOL CDataReconCT::SaveDICOM()
{
    const DWORD start = GetTickCount();
    // Saves into the local root go slowly, so that the machine stays usable while the reconstruction writes there.
    const bool throttle = m_strImageRoot.contains(vx::Places::MapWindowsPath(QStringLiteral("C:\\LocalRoot")));
    if (System().m_bImageDataClamped)
        ClampImageData();
    m_nInstanceCounter = 0;
    for (int k = 0; k < m_Frames.GetSize(); ++k) {
        if (!CreateElementList() || !WritePatientModule() || !WriteStudySeriesModule() || !WriteImageAcquisitionModule()
            || !WriteImagePixelModule(k) || !WritePrivateModule())
            return FALSE;
        if (!SaveDICOMFile(k, false)) {
            FinishWriting();
            return FALSE;
        }
        if (throttle)
            Sleep(5);
    }
    FinishWriting();
    LogInfo(u"CDataReconCT::SaveDICOM wrote %s%s in %d ms", m_strFolder, m_strFileName,
            static_cast<int>(GetTickCount() - start));
    if (System().m_strAutoSend == QStringLiteral("0"))
        return TRUE;
    return AutoSend();
}

namespace {

// The XSTD save through the export subsystem's writer; not available until that subsystem registers one.
void SaveXSTD(CDataReconCT& data, bool showOnlyXstdMessage)
{
    std::unique_ptr<IXSTDWriter> writer = CreateXSTDWriter();
    if (!writer) {
        LogError(u"CDataReconCT::SaveXSTD, XSTD writer not available");
        throw new CExceptionEx(vx::Format(vx::res::LoadString(IDS_ERROR_SAVING_XSTD), 0));
    }
    const int result = writer->Save(&data, QString());
    writer->Close();
    if (result != 1 && result != 7)
        throw new CExceptionEx(vx::Format(vx::res::LoadString(IDS_ERROR_SAVING_XSTD), result));
    if (showOnlyXstdMessage)
        AfxMessageBox(vx::res::LoadString(IDS_ONLY_XSTD_SAVED));
}

} // namespace

BOOL CDataReconCT::SaveDICOMAndXSTD()
{
    MirrorFrames();
    const QString characterSet = Patient().m_PatientName.GetCharacterSet();
    const bool latin1 = characterSet == QStringLiteral("ISO_IR 100") || characterSet.isEmpty();
    switch (System().m_nOutputFormat) {
    case 1:
        if (latin1) {
            LogInfo(u"CDataReconCT::SaveXSTD, file %s%s", m_strFolder, m_strFileName);
            SaveXSTD(*this, true);
        } else {
            LogInfo(u"CDataReconCT::SaveXSTD, XSTD save of non Latin-1 patient data not supported");
        }
        ReleaseElementList();
        break;
    case 2:
        LogInfo(u"CDataReconCT::SaveDICOMAndXSTD, file %s%s", m_strFolder, m_strFileName);
        if (!SaveDICOM())
            throw new CExceptionEx(vx::res::LoadString(IDS_ERROR_SAVING_DICOM));
        if (latin1)
            SaveXSTD(*this, false);
        else
            LogInfo(u"CDataReconCT::SaveDICOMAndXSTD, XSTD save of non Latin-1 patient data not supported");
        ReleaseElementList();
        break;
    default:
        if (!SaveDICOM())
            throw new CExceptionEx(vx::res::LoadString(IDS_ERROR_SAVING_DICOM));
        break;
    }
    return TRUE;
}

BOOL CDataReconCT::LoadFrame(int index, const QString& path)
{
    Q_UNUSED(index);
    if (path.isEmpty()) {
        LogError(u"CDataReconCT::LoadFrame empty strFramePath");
        return FALSE;
    }
    const qint64 bytes = static_cast<qint64>(m_Frames.m_nFrameWidth) * m_Frames.m_nFrameHeight * 2;
    if (bytes <= 0)
        return FALSE;
    // Only a regular file, never through a link, opened without waiting on a pipe.
    QByteArray data;
    if (vx::ReadRegularFileHead(path, bytes, data) != vx::RegularFileStatus::Ok || data.size() != bytes)
        return FALSE;
    short* frame = new (std::nothrow) short[bytes / 2];
    if (frame == nullptr)
        return FALSE;
    std::memcpy(frame, data.constData(), static_cast<std::size_t>(bytes));
    m_Frames.Add(frame);
    QFile::remove(path);
    return TRUE;
}

void CDataReconCT::MakeSeriesFolderNew()
{
    const QString root = WithoutTrailingSeparator(m_strImageRoot);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        QString relative;
        GetStudyFolder(relative, false);
        if (!QFileInfo::exists(root + u'/' + relative) && !QFileInfo::exists(root + u'/' + relative + QStringLiteral("_WRITING")))
            return;
        // The last component is a time count: the next count names a series no one has made yet.
        const qsizetype dot = m_strSeriesInstanceUID.lastIndexOf(u'.');
        const qulonglong count = m_strSeriesInstanceUID.mid(dot + 1).toULongLong();
        m_strSeriesInstanceUID = m_strSeriesInstanceUID.left(dot + 1) + QString::number(count + 1);
    }
}

bool RotatedExportFolderAllowed(const QString& exportFolder, const QString& imageRoot)
{
    if (!exportFolder.isEmpty() && !IsPathBelowRoot(exportFolder + QStringLiteral("/x"), imageRoot))
        return true;
    LogError(u"CDataReconCT::SaveRotatedVolume: the export folder %s lies in the image root %s; nothing exported",
             exportFolder, imageRoot);
    return false;
}

QByteArray RotatedSliceCoding::Code(short* samples) const
{
    if (samples == nullptr || width < 1 || height < 1)
        return {};
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (clamp) {
        const int floor = -rescaleIntercept - 1000;
        for (std::size_t k = 0; k < count; ++k)
            if (samples[k] + rescaleIntercept < AIR_SAMPLE)
                samples[k] = static_cast<short>(floor);
    }
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[Jpeg16OutputBytes(width, height)]);
    if (!buffer)
        return {};
    const int size = EncodeJpeg16(samples, buffer.get(), width, height, jpegMode);
    if (size <= 0)
        return {};
    return QByteArray(reinterpret_cast<const char*>(buffer.get()), size);
}

RotatedSliceCoding CDataReconCT::RotatedCoding()
{
    RotatedSliceCoding coding;
    coding.width = m_Frames.m_nFrameWidth;
    coding.height = m_Frames.m_nFrameHeight;
    coding.clamp = System().m_bImageDataClamped != FALSE;
    coding.rescaleIntercept = m_nRescaleIntercept;
    coding.jpegMode = System().m_nReconCTJpegMode == 1 ? JPEG16_MODE_LOSSLESS_PT5 : JPEG16_MODE_LOSSLESS;
    return coding;
}

BOOL CDataReconCT::SaveRotatedSliceFile(int n, const QByteArray& frame, QString& why)
{
    if (frame.isEmpty() || !WriteChecksumElement()) {
        why = vx::Format(u"slice %d could not be coded", n);
        return FALSE;
    }
    errno = 0;
    if (!CreateStudyFolders()) {
        why = vx::Format(u"cannot make the series folder below %s: %hs", m_strImageRoot, std::strerror(errno));
        LogError(u"CDataReconCT::SaveRotatedSliceFile cannot create output folder");
        return FALSE;
    }
    m_strFileName = vx::Format(u"/%04d.dcm", n);
    BeginWriting(m_strFolder);
    const QByteArray path = QFile::encodeName(m_strFolder + m_strFileName);
    if (!m_pElementList->AddEncapsulatedPixelData(m_FileMeta.transferSyntaxUid, std::vector<QByteArray>{frame})) {
        why = vx::Format(u"the pixel data of %s cannot be made", m_strFolder + m_strFileName);
        LogSaveFailure();
        return FALSE;
    }
    if (vx::dicom::WriteDicomFile(path.constData(), m_FileMeta, *m_pElementList, &why) != vx::dicom::DICOM_FILE_OK) {
        LogSaveFailure();
        return FALSE;
    }
    return TRUE;
}

BOOL CDataReconCT::SaveRotatedVolume(int n, bool last, bool keepInImageRoot, const QString& exportFolder,
                                     const QString& imageRoot, double rowSpacing, double columnSpacing,
                                     double thickness, const QString& orientation, const QString& autoSendSetting)
{
    if (!m_pElementList) {
        LogInfo(u"ERROR:CDataReconCT::SaveRotatedVolume:DcElemList Object Not Initialized.");
        return FALSE;
    }
    // The frame coded ahead is taken whatever follows: it belongs to this slice only.
    QByteArray frame = std::move(m_RotatedFrame);
    m_RotatedFrame.clear();
    if (n == 0 && !RotatedExportFolderAllowed(exportFolder, imageRoot))
        return FALSE;
    if (frame.isEmpty())
        frame = RotatedCoding().Code(m_Frames.GetAt(0));
    m_strImageRoot = imageRoot;
    // The rotated slices are always written as JPEG frames, whatever the template file held.
    m_FileMeta.transferSyntaxUid = vx::dicom::kJpegLosslessProcess14SV1Uid;
    m_bCompressed = true;
    if (n == 0) {
        // Until the new series has its folder, the output folder is still the one the template was read from (the
        // loaded study): a failure before then must find nothing to delete.
        m_strFolder.clear();
        m_strLoadedFrameOfReference = System().m_strFrameOfReferenceUID;
        // A new series of its own: a UID made in the same second as one already in the image root (the loaded
        // study's, or an earlier export's) would name that series' folder, which this save fills and may delete.
        m_strSeriesInstanceUID = GenerateUID(UID_SERIES);
        MakeSeriesFolderNew();
    }
    m_dPixelSpacing[0] = rowSpacing;
    m_dPixelSpacing[1] = columnSpacing;
    m_dSliceThickness = thickness;
    bool written = WriteStudySeriesModule() && WriteImagePixelModule(n);
    if (written) {
        // Other systems read these slices: the Instance Creator UID is the program's own root (the maker's
        // placeholder is no UID), and the series states its laterality (unknown: empty), which the series module
        // asks for when no image laterality is given.
        QString creator = GetDicomUidRoot();
        if (creator.endsWith(u'.'))
            creator.chop(1);
        written = AddTagStringDefault(tags::InstanceCreatorUID, creator) && AddTagEmpty(tags::Laterality);
    }
    if (written && !m_strLoadedFrameOfReference.isEmpty()) {
        System().m_strFrameOfReferenceUID = m_strLoadedFrameOfReference;
        written = AddTagStringDefault(tags::FrameOfReferenceUID, m_strLoadedFrameOfReference);
    }
    if (written && !m_strRotatedPosition.isEmpty())
        written = AddTagStringDefault(tags::ImagePositionPatient, m_strRotatedPosition);
    // What failed, for the log: the export's user is sent there.
    QString why = vx::Format(u"the header of slice %d cannot be made", n);
    if (written) {
        m_FileMeta.mediaStorageSopInstanceUid = System().m_strInstanceUID.toLatin1().left(64);
        written = AddTagStringDefault(tags::ImageOrientationPatient, orientation) && SaveRotatedSliceFile(n, frame, why);
    }
    if (!written) {
        FinishWriting();
        DeleteOutputFolder();
        LogInfo(u"ERROR:CDataReconCT::SaveRotatedVolume:Unable to save rotated volume. %s", Sentence(why));
        return FALSE;
    }
    if (!last)
        return TRUE;
    // Without a copy kept in the image root the slices are moved into the export folder: deleting them from the
    // image root after a copy costs more than the copy.
    const BOOL delivered = keepInImageRoot
                               ? CopyFolderFiles(m_strFolder, exportFolder, m_strRotatedExportPrefix, &why)
                               : MoveFolderFiles(m_strFolder, exportFolder, m_strRotatedExportPrefix, &why);
    if (!delivered) {
        FinishWriting();
        DeleteOutputFolder();
        LogInfo(u"ERROR:CDataReconCT::SaveRotatedVolume:Unable to export rotated volume. %s", Sentence(why));
        return FALSE;
    }
    FinishWriting();
    if (!keepInImageRoot) {
        DeleteOutputFolder();
        return TRUE;
    }
    if (autoSendSetting != QStringLiteral("0") && !AutoSend())
        LogInfo(u"ERROR:CDataReconCT::SaveRotatedVolume:Failed to start Auto Send for rotated study.");
    QString relative = m_strFolder;
    GetRelativeStudyPath(relative);
    AddItem item(STUDYSTATE_SOURCE_ROTATED, vx::Places::ToStoredSeparators(relative), imageRoot);
    if (!item.Write())
        LogInfo(u"ERROR:CDataReconCT::SaveRotatedVolume:Failed to write AddItem file.");
    return TRUE;
}
