#include "app/WorkerThreadGetRawData.h"

#include "app/VexaLumoraApp.h"
#include "core/StudyFolderSafety.h"
#include "platform/Format.h"
#include "platform/Sync.h"
#include "screens/qc/model/QCFrames.h"
#include "volume/WorkerThreadDicomRead.h"

CWorkerThreadGetRawData::CWorkerThreadGetRawData() = default;

CWorkerThreadGetRawData::CWorkerThreadGetRawData(AFX_THREADPROC pfnThreadProc) : CWorkerThread(pfnThreadProc) {}

CWorkerThreadGetRawData::~CWorkerThreadGetRawData()
{
    DeleteReader();
}

void CWorkerThreadGetRawData::DeleteReader()
{
    CWorkerThreadDicomRead* reader = m_pDicomRead;
    if (!reader)
        return;
    m_pDicomRead = nullptr;
    // The reader is only ever used on this worker's thread, which has ended or is this one: its done event is set
    // unless a scan or load never began (then no event exists to wait for). Its own thread (suspended, with an empty
    // job) is let go and waited for before the object goes.
    reader->ShareStopSignal(nullptr);
    reader->SetThreadPriority(THREAD_PRIORITY_ABOVE_NORMAL);
    reader->ResumeThread();
    if (reader->m_hDoneEvent != INVALID_HANDLE_VALUE)
        WaitForSingleObject(reader->m_hDoneEvent, INFINITE);
    if (reader->m_hThread)
        WaitForSingleObject(reader->m_hThread, INFINITE);
    DeleteWorkerThread(reader);
}

bool CWorkerThreadGetRawData::IsCancelled()
{
    if (!IsStopRequested())
        return false;
    if (m_pDicomRead) {
        if (m_pDicomRead->m_hStopEvent != INVALID_HANDLE_VALUE)
            SetEvent(m_pDicomRead->m_hStopEvent);
        DeleteReader();
    }
    if (theApp.m_ppSlices.load(std::memory_order_acquire))
        theApp.FreeVolumeSlices();
    return true;
}

void CWorkerThreadGetRawData::Go()
{
    if (!m_pDicomRead) {
        auto* reader = new CWorkerThreadDicomRead(WorkerThreadProc);
        reader->CreateThread(CREATE_SUSPENDED);
        // A stop of this worker reaches the reader at its next check point, inside a long scan or load too.
        reader->ShareStopSignal(this);
        m_pDicomRead = reader;
        if (IsCancelled())
            return;
        reader->m_szStudyFolder = theApp.m_szStudyFolder;
        reader->m_bKeepStudyFolder = m_bLookOnly;
        reader->LoadDICOMHeaders(&theApp.m_StudyInfo, false, false);
        m_bStudyFolderSwapped = reader->m_bStudyFolderSwapped;
        if (IsCancelled())
            return;
        if (!reader->m_paFiles || reader->m_paFiles->isEmpty() || reader->m_nSliceCount < 1)
            return;
    }
    CWorkerThreadDicomRead& reader = *m_pDicomRead;
    bool loaded = true;
    // The volume for viewing has its slices one pixel spacing apart, as the screens take it.
    reader.m_bResampleToPixelSpacing = true;
    if (!IsCancelled())
        loaded = reader.LoadSlices(true);
    if (IsCancelled())
        return;
    theApp.m_szQCFramesFile.clear();
    if (theApp.GetVolumeState() == VOLUME_STATE_LOADED && loaded && !reader.m_bCancelled) {
        CRawDataInfo& info = theApp.m_RawDataInfo;
        info.m_csPatientName = reader.m_csPatientName;
        info.m_csCharacterSet = reader.m_csCharacterSet;
        info.m_csPatientId = reader.m_csPatientId;
        info.m_csStudyTime = reader.m_csStudyTime;
        info.m_csStudyDate = reader.m_csStudyDate;
        info.m_csBirthDate = reader.m_csBirthDate;
        info.m_csSex = reader.m_csSex;
        info.m_csModality = reader.m_csModality;
        info.m_csEthnicGroup = reader.m_csEthnicGroup;
        info.m_dFieldOfView = reader.m_dFieldOfView;
        info.m_dKvp = reader.m_dKvp;
        info.m_dTubeCurrent = reader.m_dTubeCurrent;
        info.m_csExposureTime = reader.m_csExposureTime;
        info.m_csScanOptions = reader.m_csScanOptions;
        info.m_csReserved = reader.m_csReserved;
        info.m_dPixelSpacing = reader.m_dVoxelSize;
        info.m_nDataType = vx::AtoiC(reader.m_csDataType.toStdString());
        info.m_szFilePath = reader.m_szStudyFolder;
        info.m_dGantryTiltDeg = reader.m_SliceShear.sheared ? reader.m_SliceShear.angleDeg : 0.0;
        info.m_dUnplacedTiltDeg = reader.m_dUnplacedTiltDeg;
        info.m_nStudySlices = reader.m_nReadSlices;
        info.m_dStudySliceThickness = reader.StudySliceThickness();
        // The raw frames of a study are the file named after its study UID beside the study folder.
        theApp.m_szRawFrameFolder = reader.m_csStudyUid;
        // The QC frames button and view use the file's name as it was written: one path component, made safe as
        // the writer makes it; a name that is not one component counts as none.
        const QString rawFrames = MakeSafeFolderComponent(reader.m_csStudyUid);
        if (vx::qc::IsSinglePathComponent(rawFrames))
            theApp.m_szQCFramesFile = rawFrames;
    } else if (theApp.m_ppSlices.load(std::memory_order_acquire)) {
        theApp.FreeVolumeSlices();
    }
}
