// The study-info worker, the second worker of a study load. While the raw-data worker reads the volume, it builds what
// the Preview's information panel shows: the study summary (the main window's CStudySummary, m_pSummary) and one row
// per slice (file name and position). It keeps both in the study's cache "LoadStatus/StudyStatus.bin", so that a
// study opened again takes them from there instead of from the loaded volume; a valid cache also restores the
// description fields of theApp.m_StudyInfo.
//
// Every write to theApp (m_StudyInfo, the value range) waits for "RawdataLoadingStatusEvent", which the main window
// sets when the raw data has been loaded: the raw-data worker writes the same fields until then. A cache that is
// missing, unreadable, names another number of files than the study folder holds or another patient than the study's
// files (logged) is rebuilt from the loaded study; the study's saved work-ups are always kept. A study open to look
// only has nothing made or written in its folder.
//
// The main window stops and deletes a previous study-info worker, creates this one suspended, sets m_pSummary, resumes
// it and polls it (timer 1003); after its thread has ended it shows the summary and the rows.
#pragma once

#include "volume/StudyStatusFile.h"
#include "volume/WorkerThread.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

struct CStudySummary;

// One row of the information panel's slice table.
struct SliceInfoRow {
    QString szName;       // the slice's file name with extension, without folder
    double dPosition = 0.0;
};

class CWorkerThreadDicomRead;

class CWorkerThreadGetStudyInfo : public CWorkerThread {
public:
    CWorkerThreadGetStudyInfo();
    explicit CWorkerThreadGetStudyInfo(AFX_THREADPROC pfnThreadProc);
    ~CWorkerThreadGetStudyInfo() override;

    void Go() override;

    // --- Steps of the job ---------------------------------------------------------------------------------------
    // Lists the study folder's "*.dcm" files and reads the cache; TRUE when the cache is valid for them (then
    // m_paFiles holds the cached names and the summary and rows the cached values).
    bool PrepareStudyInfo();
    // Reads the cache into the summary, the rows and the file list; FALSE when it is missing or unreadable.
    bool ReadStatusFile();
    // Writes the cache from the summary and the rows; a cache that cannot be written completely is removed.
    void WriteStatusFile();
    // Waits (at most 210 s, or until the job is stopped) for the raw data; TRUE with the loaded study's patient name.
    bool WaitForRawData(QString& name);

    // --- Members ------------------------------------------------------------------------------------------------
    std::int32_t m_nReserved[2] = {0, 0};
    QString m_csStatusPath;
    QStringList* m_paFiles = nullptr;
    std::array<SliceInfoRow, kStudyStatusMaxSlices> m_aSliceRows;
    // Rows of m_aSliceRows that hold a slice.
    int m_nSliceRows = 0;
    // The main window's summary; set before the thread runs, not owned. Null: the worker keeps its own.
    CStudySummary* m_pSummary = nullptr;
    // The study is open here to look only: nothing is made or written in its folder (the cache is read, never
    // written). Set before the thread runs.
    bool m_bLookOnly = false;

    // How long the job waits for the raw data.
    static constexpr DWORD kRawDataWaitMs = 210000;

protected:
    CStudySummary& Summary() { return m_pSummary ? *m_pSummary : m_OwnSummary; }
    bool IsCancelled() { return IsStopRequested() != FALSE; }
    // Waits for "RawdataLoadingStatusEvent" at most `timeoutMs`; FALSE on time-out or when the job is stopped.
    bool WaitForRawDataEvent(DWORD timeoutMs);

private:
    // The study folder's "*.dcm" files into m_paFiles (emptied first), full paths; false when the job was stopped.
    bool ListStudyFiles();
    void FillSummaryFromStudyInfo();
    bool FillRowsFromSliceTable();
    void WriteSummaryToStudyInfo();
    // The patient texts of "QuickDir7.bin" into the main window's text block, its private values into the summary
    // (and theApp's study description when `writeStudyInfo`). Once the slices are loaded (`writeStudyInfo`), a file
    // that names another study than they do, or none read, gives the slices' own patient texts instead.
    void ReadStudyTextBlock(bool writeStudyInfo);
    // Without a usable "QuickDir7.bin": the same texts read from the study's first file; false when none was read.
    bool ReadStudyTextFromFiles(CWorkerThreadDicomRead& reader);

    CStudySummary m_OwnSummary;
    // The cached minimum and maximum of a valid cache, for theApp's value range.
    std::int16_t m_sCachedMin = 0;
    std::int16_t m_sCachedMax = 0;
};
