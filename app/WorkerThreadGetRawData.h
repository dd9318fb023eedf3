// The raw-data worker: loads the current study's volume when the user opens a study. It runs a study reader (its
// child, with a suspended thread whose stop signal it shares) over theApp's m_szStudyFolder, lets it fill
// theApp.m_StudyInfo and theApp's volume, and on success copies the reader's description of the study into
// theApp.m_RawDataInfo and theApp.m_szRawFrameFolder. A failed or cancelled load leaves no volume.
//
// The main window resets "RawdataLoadingStatusEvent", stops and deletes a previous raw-data worker, frees the volume,
// creates this worker running and polls it (timer 1004, 50 ms); when its thread has ended, the load succeeded when
// theApp's m_nVolumeState is 0. The worker shows no message of its own.
#pragma once

#include "volume/WorkerThread.h"

class CWorkerThreadDicomRead;

class CWorkerThreadGetRawData : public CWorkerThread {
public:
    CWorkerThreadGetRawData();
    explicit CWorkerThreadGetRawData(AFX_THREADPROC pfnThreadProc);
    // Stops and deletes the child reader (after its thread has ended).
    ~CWorkerThreadGetRawData() override;

    void Go() override;

    // The child reader; null until Go creates it. Owned.
    CWorkerThreadDicomRead* m_pDicomRead = nullptr;
    // The study is open here to look only: its reader writes nothing into the study's folder. Set before the thread
    // runs.
    bool m_bLookOnly = false;
    // Read when the thread has ended: the study folder's path led to another folder than the one whose work-up lock
    // this workstation holds (renamed, and another put in its place), so nothing was read.
    bool m_bStudyFolderSwapped = false;

protected:
    // TRUE when the owner asked the worker to stop; then the child reader is stopped and deleted and a volume is
    // freed.
    bool IsCancelled();

private:
    void DeleteReader();
};
