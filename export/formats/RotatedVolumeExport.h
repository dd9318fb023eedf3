// The rotated-volume export: the loaded volume resampled through the user's volume rotation and written as a new
// DICOM series through the reconstructed-CT data object, which copies the series into the DICOM export folder with its
// last slice (and keeps it in the image root as a new study when asked). The slices are sampled and coded on the
// worker pool's threads, a batch ahead of the save, which writes them in slice order.
//
// Output slice k (k from -below to slices + above - 1) samples, for each pixel (x, y), the volume at the forward
// rotation about the volume's centre of (x * voxel x, y * voxel y, k * voxel z) mm. The slices carry the orientation
// and positions of that walk in the loaded study's patient space, so that other systems place them where the loaded
// study's voxels lie.
//
// The files in the export folder get the standard form for other systems (their copies kept in the image root stay
// in the maker's form): they share the Frame of Reference UID that the loaded study's own exports carry.
//
// Before anything is sampled, the export folder is looked at: an earlier export of the loaded study there (its
// original export, or an earlier rotated one: export/formats/DicomExport.h) is replaced, the files of other studies
// stay as they are, and the series takes names that none of them holds ("%04d.dcm", else "Rotated_%04d.dcm", ...).
// When the folder holds DICOM files the user is asked first, with what will happen; No writes nothing.
//
// The owner fills the inputs, resumes the worker and may follow m_nSlicesDone / m_nSlicesTotal; it stops the export
// with the worker's stop signal, checked before every slice is saved. A failed or stopped export leaves no new files in the
// export folder, the earlier export there as it was, and no new series in the image root.
#pragma once

#include "volume/VolumeRotation.h"
#include "volume/WorkerThread.h"

#include <QString>

#include <atomic>
#include <cstdint>

class CDataReconCT;

class CWorkerThreadExportRotatedVolume : public CWorkerThread {
public:
    // Plain object (for the sampling on the calling thread).
    CWorkerThreadExportRotatedVolume();
    explicit CWorkerThreadExportRotatedVolume(AFX_THREADPROC pfnThreadProc);

    void Go() override;

    // The whole export; sets m_bFailed on failure and on a stop.
    void UpdateAndSaveRotation();
    // The volume at (x, y, z) in 1/1024 voxel, trilinear in fixed point; -32500 outside the volume. A position on
    // the last sample of an axis reads that sample; an axis of one sample reads its one sample.
    short SampleVolume(int x, int y, int z) const;
    // The slices to add below and above the volume so that the turned volume's corners stay inside the output,
    // for the volume's extents in mm (about the rotation's centre as set).
    void ComputeExtraSlices(int* above, int* below, double extentX, double extentY, double extentZ) const;
    // Output slice k (in voxel z steps from the volume's first slice) into `out` (columns x rows); its rows are
    // shared among m_nSampleThreads threads of the worker pool.
    void SampleSlice(int k, short* out) const;
    // The orientation text of the sampling walk in patient space: row and column directions.
    QString OrientationText() const;
    // The Image Position (Patient) of output slice k, "x\y\z" in mm.
    QString PositionText(int k) const;
    // TRUE when stops are enabled and the owner has raised the stop signal.
    BOOL IsCancelled() { return m_bCancelEnabled && IsStopRequested(); }

    // ---- inputs ----
    int m_bCancelEnabled = 1;
    double m_adVoxelSize[3] = {0.0, 0.0, 0.0};
    int m_anVolumeSize[3] = {0, 0, 0};
    std::int16_t m_sFillValue = 0;
    CVolumeRotation m_Rotation;
    int m_bAddAsNewStudy = 0;
    // Threads that share the rows of each output slice (the calling thread included); 0: the worker pool's.
    int m_nSampleThreads = 0;
    QString m_strImageRoot;
    QString m_strExportFolder;
    QString m_strStudyFolder;
    // The program's version text, for the standard form of the exported files.
    QString m_strVersionText;
    // ---- result ----
    unsigned char m_bFailed = 0;
    // The user declined to write into an export folder that holds DICOM files (m_bFailed is set as well).
    unsigned char m_bDeclined = 0;
    QString m_strAutoSend = QStringLiteral("0");
    // The loaded volume: slice z holds columns x rows samples, sample (x, y) at y * columns + x.
    short* const* m_ppSlices = nullptr;
    // Progress: output slices written, of the total (0 until the total is known).
    std::atomic<int> m_nSlicesDone{0};
    std::atomic<int> m_nSlicesTotal{0};

private:
    void Fail(CDataReconCT* ct);
    // Row y of output slice k; `scratch` holds 3 x columns integers.
    void SampleRow(const CQuaternion& q, int k, int y, short* row, int* scratch) const;
};
