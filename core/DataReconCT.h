// The slices of a reconstructed CT volume as a study data object: one file "%04d.dcm" per slice in a folder named
// after the series UID, always JPEG-compressed by its own save; and the rotated save, which writes a resampled volume
// slice by slice through a header read from one slice of the loaded study and copies the new series into an export
// folder.
#pragma once

#include "core/Data.h"

#include <QByteArray>

// How the rotated save stores a slice, fixed before the first slice: its samples clamped below air (when the system
// clamps) and coded as one JPEG frame. Coding touches only the given samples, so slices can be coded on other threads
// while the save writes earlier ones.
struct RotatedSliceCoding {
    int width = 0;
    int height = 0;
    bool clamp = false;
    int rescaleIntercept = 0;
    int jpegMode = 0;
    // The JPEG frame of width x height `samples` (clamped in place first); empty when they cannot be coded.
    QByteArray Code(short* samples) const;
};

// Whether a rotated series may be written into `exportFolder`: a folder in the image root is refused (a study's own
// folder would be written into), with a line in the log.
bool RotatedExportFolderAllowed(const QString& exportFolder, const QString& imageRoot);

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

    // Slice n of a rotated volume, held as the one frame of m_Frames (or, coded already, in m_RotatedFrame, with
    // m_Frames giving only its size), written with the header read by LoadData. Slices go to a new series under
    // `imageRoot`; with `last` the series is copied into `exportFolder` (CopyFolderFiles, never replacing a file
    // there) and, without `keepInImageRoot`, removed from the image root again. A failure is logged with the file
    // being written and the system's reason.
    BOOL SaveRotatedVolume(int n, bool last, bool keepInImageRoot, const QString& exportFolder, const QString& imageRoot,
                           double rowSpacing, double columnSpacing, double thickness, const QString& orientation,
                           const QString& autoSendSetting);

    // The next rotated slice's Image Position (Patient), "x\\y\\z" in mm; empty keeps the position the image module
    // writes for the slice index.
    QString m_strRotatedPosition;
    // The coding of the rotated slices for frames of m_Frames' size, and the next slice's frame coded that way (taken
    // by the save; empty: the save codes m_Frames' frame itself).
    RotatedSliceCoding RotatedCoding();
    QByteArray m_RotatedFrame;

    // What goes before the slice files' own names ("%04d.dcm") in the export folder: empty, or a prefix that keeps
    // them from the names that other files there hold (the series never replaces a file).
    QString m_strRotatedExportPrefix;

    double m_dRecon1050 = -9999.9;   // -9999.9: not set
    double m_dRecon1051 = -9999.9;

private:
    // Moves m_strSeriesInstanceUID on until no folder of that series exists in the image root.
    void MakeSeriesFolderNew();
    // The file of rotated slice n with its JPEG frame coded already; on failure `why` says what failed (the file and
    // the system's reason).
    BOOL SaveRotatedSliceFile(int n, const QByteArray& frame, QString& why);

    // The Frame of Reference read by LoadData: the rotated series lies in the loaded study's patient space.
    QString m_strLoadedFrameOfReference;
};
