// The slices of a reconstructed CT volume as a study data object: one file "%04d.dcm" per slice in a folder named
// after the series UID, always JPEG-compressed by its own save; and the rotated save, which writes a resampled volume
// slice by slice through a header read from one slice of the loaded study and copies the new series into an export
// folder.
#pragma once

#include "core/Data.h"

class CDataReconCT : public CData {
public:
    CDataReconCT();
    ~CDataReconCT() override;

    // The acquisition side's save: every slice mirrored left to right, then DICOM and/or XSTD by the system record's
    // output format. Throws CExceptionEx on failure.
    BOOL SaveData() override { return SaveDICOMAndXSTD(); }
    BOOL SaveDICOMAndXSTD();
    // Every frame of m_Frames as one slice file; TRUE when all were written (and, with auto-send on, handed over).
    BOOL SaveDICOM();
    BOOL WritePrivateModule();
    // Header only, no pixel data.
    BOOL LoadData(const QString& path);
    // Appends a frame read from a raw slice file (its first width x height samples) and deletes the file.
    BOOL LoadFrame(int index, const QString& path);

    // Slice n of a rotated volume, held as the one frame of m_Frames, written with the header read by LoadData.
    // Slices go to a new series under `imageRoot`; with `last` the series is copied into `exportFolder` and, without
    // `keepInImageRoot`, removed from the image root again.
    BOOL SaveRotatedVolume(int n, bool last, bool keepInImageRoot, const QString& exportFolder, const QString& imageRoot,
                           double rowSpacing, double columnSpacing, double thickness, const QString& orientation,
                           const QString& autoSendSetting);

    // The next rotated slice's Image Position (Patient), "x\\y\\z" in mm; empty keeps the position the image module
    // writes for the slice index.
    QString m_strRotatedPosition;

    double m_dRecon1050 = -9999.9;   // -9999.9: not set
    double m_dRecon1051 = -9999.9;

private:
    // Moves m_strSeriesInstanceUID on until no folder of that series exists in the image root.
    void MakeSeriesFolderNew();

    // The Frame of Reference read by LoadData: the rotated series lies in the loaded study's patient space.
    QString m_strLoadedFrameOfReference;
};
