#include "mainwnd/WorkerThreadGetStudyInfo.h"

#include "app/VexaLumoraApp.h"
#include "mainwnd/VexaLumoraDlg.h"
#include "core/KORLog.h"
#include "platform/Files.h"
#include "platform/RegularFile.h"
#include "platform/SharedFolders.h"
#include "platform/Sync.h"
#include "platform/UiService.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "volume/StatusFileHeader.h"
#include "volume/StudyLoadSteps.h"
#include "volume/WorkerThreadDicomRead.h"
#include "volume/study/StudySummaryFields.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>

namespace {


// A valid cache is well below this size (5000 rows of short lines and positions).
constexpr qint64 kMaxStatusFileBytes = 8 << 20;
// The wait for the raw data looks at the stop signal this often.
constexpr DWORD kWaitSliceMs = 50;

} // namespace

CWorkerThreadGetStudyInfo::CWorkerThreadGetStudyInfo() = default;

CWorkerThreadGetStudyInfo::CWorkerThreadGetStudyInfo(AFX_THREADPROC pfnThreadProc) : CWorkerThread(pfnThreadProc) {}

CWorkerThreadGetStudyInfo::~CWorkerThreadGetStudyInfo()
{
    delete m_paFiles;
    m_paFiles = nullptr;
}

void CWorkerThreadGetStudyInfo::Go()
{
    bool valid = PrepareStudyInfo();
    bool rawDataLoaded = false;
    if (!valid) {
        if (IsCancelled())
            return;
        if (!WaitForRawDataEvent(kRawDataWaitMs)) {
            if (!IsCancelled())
                AfxMessageBox(vx::res::LoadString(IDS_IMAGE_DATA_TIMEOUT), MB_OK);
            return;
        }
        if (IsCancelled())
            return;
        rawDataLoaded = true;
        FillSummaryFromStudyInfo();
        if (!FillRowsFromSliceTable())
            return;
    } else {
        // The summary and the rows came from the cache without the volume. The study description in theApp is
        // written only once the raw-data worker, which writes the same fields while it reads, has finished.
        rawDataLoaded = WaitForRawDataEvent(kRawDataWaitMs);
        if (IsCancelled())
            return;
        // The study's files win over a cache that names another patient (their headers edited since it was written,
        // or a cache brought along from where they were before): it is rebuilt from the loaded study.
        if (rawDataLoaded && theApp.GetVolumeState() == VOLUME_STATE_LOADED
            && !StudyStatusNamesPatient(Summary(), theApp.m_StudyInfo.m_csPatientName)) {
            LogWarning(u"CWorkerThreadGetStudyInfo %s names another patient than the study's files: rebuilt from the "
                       u"files",
                       m_csStatusPath);
            valid = false;
            if (!ListStudyFiles())
                return;
            FillSummaryFromStudyInfo();
            if (!FillRowsFromSliceTable())
                return;
        } else if (rawDataLoaded) {
            theApp.m_sVolumeMin = m_sCachedMin;
            theApp.m_sVolumeMax = m_sCachedMax;
        }
    }
    if (rawDataLoaded)
        WriteSummaryToStudyInfo();
    ReadStudyTextBlock(rawDataLoaded);
    if (rawDataLoaded && !valid && !m_bLookOnly && !IsCancelled())
        WriteStatusFile();
}

bool CWorkerThreadGetStudyInfo::PrepareStudyInfo()
{
    const QString folder = theApp.m_szStudyFolder;
    delete m_paFiles;
    m_paFiles = new QStringList;
    m_paFiles->reserve(1000);
    m_nReserved[0] = m_nReserved[1] = 0;
    m_nSliceRows = 0;
    if (folder.isEmpty())
        return false;
    if (!m_bLookOnly)
        vx::MakeOwnFolderPath(folder + QStringLiteral("/LoadStatus"));
    m_csStatusPath = folder + QStringLiteral("/LoadStatus/StudyStatus.bin");

    if (!ListStudyFiles() || m_paFiles->isEmpty())
        return false;

    const qsizetype scanned = m_paFiles->size();
    if (ReadStatusFile()) {
        // The cached names follow the scanned paths; the cache is valid only for exactly as many files.
        const qsizetype cached = m_paFiles->size() - scanned;
        if (cached == scanned) {
            m_paFiles->erase(m_paFiles->begin(), m_paFiles->begin() + scanned);
            return true;
        }
        m_paFiles->resize(scanned);
        return false;
    }
    m_paFiles->resize(std::min(m_paFiles->size(), scanned));
    // The cache is rebuilt once the volume is loaded. The study's work-ups (the saved states of its screens) stay
    // as they are; only the working copy's folder is made when it is missing.
    if (!m_bLookOnly) {
        QStringList workups;
        CVexaLumoraDlg::GetWorkupFolders(folder, workups);
    }
    return false;
}

bool CWorkerThreadGetStudyInfo::ListStudyFiles()
{
    const QString folder = theApp.m_szStudyFolder;
    m_paFiles->clear();
    std::vector<vx::FindEntry> entries;
    vx::FindFiles(folder + QStringLiteral("/*.dcm"), entries);
    for (const vx::FindEntry& entry : entries) {
        if (IsCancelled())
            return false;
        if (!entry.isDirectory)
            m_paFiles->append(folder + u'/' + entry.name);
    }
    return !IsCancelled();
}

bool CWorkerThreadGetStudyInfo::ReadStatusFile()
{
    CStudySummary& summary = Summary();
    summary.m_csCharacterSet = QStringLiteral("ISO_IR 100");
    // Only a regular file, never through a link, never waiting on a pipe put in the study folder under its name.
    QByteArray bytes;
    const vx::RegularFileStatus status = vx::ReadRegularFile(m_csStatusPath, kMaxStatusFileBytes, bytes);
    if (status != vx::RegularFileStatus::Ok) {
        if (status != vx::RegularFileStatus::Missing)
            LogWarning(u"CWorkerThreadGetStudyInfo::ReadStatusFile %s not read: %s", m_csStatusPath,
                       vx::RegularFileStatusText(status));
        return false;
    }

    StudyStatusContents contents;
    if (!DecodeStudyStatus(bytes, contents))
        return false;
    if (contents.nameState == StudyStatusContents::NameState::NotFinal
        || (contents.nameState == StudyStatusContents::NameState::Missing
            && contents.summary.m_csCharacterSet == QStringLiteral("ISO_IR 100"))) {
        // The name was written before it was decoded with the study's character set: take the loaded study's.
        if (!WaitForRawData(contents.summary.m_csPatientName))
            return false;
    }

    m_nReserved[0] = contents.anReserved[0];
    m_nReserved[1] = contents.anReserved[1];
    const CStudySummary& cached = contents.summary;
    CopySummaryFields(summary, cached);
    summary.m_csScanner = cached.m_csScanner;
    summary.m_csModelName = cached.m_csModelName;
    summary.m_nVolumeBytes = cached.m_nVolumeBytes;
    m_sCachedMin = cached.m_sMinValue;
    m_sCachedMax = cached.m_sMaxValue;

    const int rows = static_cast<int>(std::min<qsizetype>(contents.rowNames.size(), kStudyStatusMaxSlices));
    for (int r = 0; r < rows; ++r) {
        m_aSliceRows[static_cast<std::size_t>(r)] = {contents.rowNames[r], contents.rowPositions[static_cast<std::size_t>(r)]};
        m_paFiles->append(contents.rowNames[r]);
    }
    m_nSliceRows = rows;
    return true;
}

void CWorkerThreadGetStudyInfo::WriteStatusFile()
{
    if (m_csStatusPath.isEmpty())
        return;
    StudyStatusContents contents;
    contents.anReserved[0] = m_nReserved[0];
    contents.anReserved[1] = m_nReserved[1];
    contents.summary = Summary();
    // One row per slice file of the study: the loaded volume may hold more (or fewer) slices than the study has files
    // when its slices were brought to the pixel spacing.
    const int studySlices = theApp.m_RawDataInfo.m_nStudySlices > 0 ? theApp.m_RawDataInfo.m_nStudySlices
                                                                      : contents.summary.m_nNumSlices;
    const int rows = std::clamp(contents.summary.m_bMultiFrame ? 1 : std::min(studySlices, kStudyStatusMaxSlices), 0,
                                kStudyStatusMaxSlices);
    for (int r = 0; r < rows; ++r) {
        const SliceInfoRow& row = m_aSliceRows[static_cast<std::size_t>(r)];
        contents.rowNames.append(row.szName);
        contents.rowPositions.push_back(row.dPosition);
    }
    // A cache that cannot be written completely is not left behind (an older one neither, as it no longer describes
    // the study).
    if (!SaveStatusFile(m_csStatusPath, EncodeStudyStatus(contents)))
        vx::RemoveFile(m_csStatusPath);
}

bool CWorkerThreadGetStudyInfo::WaitForRawDataEvent(DWORD timeoutMs)
{
    HANDLE event = CreateEvent(nullptr, TRUE, TRUE, QString::fromUtf16(kRawdataLoadingStatusEventName));
    if (!event)
        return false;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool signalled = false;
    while (!IsCancelled()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            break;
        if (WaitForSingleObject(event, static_cast<DWORD>(std::min<long long>(left, kWaitSliceMs))) == WAIT_OBJECT_0) {
            signalled = true;
            break;
        }
    }
    CloseHandle(event);
    return signalled;
}

bool CWorkerThreadGetStudyInfo::WaitForRawData(QString& name)
{
    if (!WaitForRawDataEvent(kRawDataWaitMs))
        return false;
    name = theApp.m_StudyInfo.m_csPatientName;
    return true;
}

void CWorkerThreadGetStudyInfo::FillSummaryFromStudyInfo()
{
    const CStudyInfo& info = theApp.m_StudyInfo;
    CStudySummary& s = Summary();
    CopySummaryFields(s, info);
    s.m_csScanner = info.m_csManufacturer + u' ' + info.m_csModel;
    s.m_nVolumeBytes = SaturateToInt32(VolumeByteCount(info.m_nRows, info.m_nColumns, info.m_nNumSlices));
    s.m_csModelName = info.m_csModel;
    s.m_csDeviceSerial = info.m_csDeviceSerial;
    s.m_csReserved = info.m_csReserved;
}

bool CWorkerThreadGetStudyInfo::FillRowsFromSliceTable()
{
    const SliceOrderEntry* table = theApp.m_pSliceOrder;
    const int files = static_cast<int>(std::min<qsizetype>(m_paFiles->size(), kStudyStatusMaxSlices));
    m_nSliceRows = 0;
    for (int r = 0; r < files && table; ++r) {
        if (IsCancelled())
            return false;
        const SliceOrderEntry& entry = table[r];
        // The table's index names a file of the reader's list; only one inside this list is taken.
        QString name;
        if (entry.nIndex >= 0 && entry.nIndex < m_paFiles->size())
            name = QFileInfo(m_paFiles->at(entry.nIndex)).fileName();
        if (IsCancelled())
            return false;
        m_aSliceRows[static_cast<std::size_t>(r)] = {name, entry.dPosition};
        m_nSliceRows = r + 1;
    }
    return true;
}

void CWorkerThreadGetStudyInfo::WriteSummaryToStudyInfo()
{
    CStudySummary& s = Summary();
    CStudyInfo& info = theApp.m_StudyInfo;
    // The loaded volume's slices and their spacing stay as the load left them (a cache written before the volume's
    // slices were brought to the pixel spacing gives the study's files); the summary takes them too.
    const bool loaded = theApp.GetVolumeState() == VOLUME_STATE_LOADED;
    const std::int32_t slices = info.m_nNumSlices;
    const double thickness = info.m_dSliceThickness;
    if (loaded) {
        s.m_nNumSlices = slices;
        s.m_dSliceThickness = thickness;
    }
    CopySummaryFields(info, s);
    info.m_csModel = s.m_csScanner;
    info.m_csModelName = s.m_csModelName;
}

void CWorkerThreadGetStudyInfo::ReadStudyTextBlock(bool writeStudyInfo)
{
    CWorkerThreadDicomRead reader;
    reader.m_szStudyFolder = theApp.m_szStudyFolder;
    const bool read = reader.ReadQuickDir(true) || ReadStudyTextFromFiles(reader);
    // The texts are read by the folder's path after the slices were read in the folder itself: where the path led to
    // another study's folder by then (or to nothing), the patient's texts are the slices' own, so that the panel
    // never names one study's patient with another's ID.
    const CRawDataInfo& slices = theApp.m_RawDataInfo;
    const bool slicesLoaded = writeStudyInfo && theApp.GetVolumeState() == VOLUME_STATE_LOADED
                              && slices.m_szFilePath == theApp.m_szStudyFolder;
    const bool fromSlices =
        slicesLoaded
        && (!read || !vx::load::IsSameStudy({reader.m_csPatientId, reader.m_csStudyDate},
                                            {slices.m_csPatientId, slices.m_csStudyDate}));
    CStudyTextBlock text;
    if (fromSlices) {
        if (read)
            LogWarning(u"CWorkerThreadGetStudyInfo the patient texts read in %s are of another study (patient %s of "
                       u"%s) than its images: the images' own are shown",
                       theApp.m_szStudyFolder, reader.m_csPatientId, reader.m_csStudyDate);
        CStudyTextBlock::SetText(text.m_szPatientName, slices.m_csPatientName);
        CStudyTextBlock::SetText(text.m_szPatientId, slices.m_csPatientId);
        CStudyTextBlock::SetText(text.m_szBirthDate, slices.m_csBirthDate);
        CStudyTextBlock::SetText(text.m_szSex, slices.m_csSex);
    } else if (read) {
        text = reader.m_StudyText;
    }
    // Nothing read leaves no texts of the study shown before.
    if (CVexaLumoraDlg* dlg = CVexaLumoraDlg::GetMainWindow())
        dlg->m_StudyText = text;
    if (!read || fromSlices)
        return;
    CStudySummary& s = Summary();
    s.m_dPrivateValue1 = reader.m_dPrivateValue1;
    s.m_dPrivateValue2 = reader.m_dPrivateValue2;
    if (writeStudyInfo) {
        theApp.m_StudyInfo.m_dPrivateValue1 = reader.m_dPrivateValue1;
        theApp.m_StudyInfo.m_dPrivateValue2 = reader.m_dPrivateValue2;
    }
}

bool CWorkerThreadGetStudyInfo::ReadStudyTextFromFiles(CWorkerThreadDicomRead& reader)
{
    // The folder's summary file could not be written (a write-protected study folder): the patient's text comes from
    // the study's first file itself. Nothing is written and the program's slice table is left alone.
    QStringList first;
    if (reader.ListDICOMFiles(reader.m_szStudyFolder, true, first) <= 0 || first.isEmpty() || IsCancelled())
        return false;
    reader.m_bFillAppSliceTable = false;
    reader.m_bShowLoadPreview = false;
    reader.m_szCurrentFile = first.front();
    CStudyInfo info;
    reader.LoadDICOMHeaders(&info, false, true);
    return !reader.m_StudyText.m_szPatientName.isEmpty() || !reader.m_StudyText.m_szPatientId.isEmpty();
}
