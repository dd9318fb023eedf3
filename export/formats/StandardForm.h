// The DICOM form that other systems get. The program's own files (acquisition side, study generator, image root)
// keep the maker's stored form; everything written for another system (exported studies, the DICOM export, the
// rotated export, the export medium) passes through ApplyStandardForm, which changes only what other systems
// refuse or misread in that form:
//   - Instance Creator UID "99999" (no legal UID root) is removed;
//   - a Frame of Reference UID equal to the Series Instance UID (or to the series the data set was taken from) gets
//     a UID of its own, derived from that series UID (the same in every file, frame and export of the series, and in
//     a rotated series made from it);
//   - native 16-bit pixel data stored as OB becomes OW;
//   - a multi-frame CT image (Number of Frames above 1) becomes a Legacy Converted Enhanced CT image: spacing,
//     orientation, rescale and window go into the shared functional groups, each frame's position and place in the
//     stack into its own, all from the source's values; the single-frame elements that the enhanced image has not are removed;
//   - Body Part Examined "HEAD" when absent (an empty Laterality then goes: the head is no paired part);
//   - a panoramic image (Digital X-Ray For Presentation) with signed samples gets unsigned ones: every sample and
//     the Window Center + 32768, Pixel Representation 0 (the order of the values is kept);
//   - an empty Creator-Version UID (raw panoramic data) gets a UID derived from the program's version text;
//   - pixel data changed under the old SOP Instance UID (lossy coding, a split frame, a merge) get a new SOP Instance
//     UID derived from the old one and the change; lossy data carry Lossy Image Compression "01", its ratio and
//     method.
// The maker's private elements stay; the header checksum (0009,0100), when present, is recomputed last for the
// data set's current transfer syntax, in which the caller then saves it.
// Derived UIDs are "2.25." and the decimal value of a name-based (SHA-1) UUID of a name: the same name always gives
// the same UID.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <vector>

class DcmDataset;

struct StandardFormInputs {
    // Image Position (Patient) of each frame of a multi-frame image, in frame order; empty: the data set's own
    // position for every frame, moved by the slice thickness per frame along the slice normal.
    std::vector<std::array<double, 3>> framePositions;
    // The program's version text, for an empty Creator-Version UID.
    QString versionText;
    // The series the data set's samples were taken from (the loaded study of a rotated series): a Frame of Reference
    // UID equal to it is that series' own, and gets the UID the series' exported files get.
    QByteArray sourceSeriesUid;
    // Empty: the pixel data are the ones stored under the SOP Instance UID; else a short text naming the change
    // ("lossy", "merge", "frame 12"), from which with the old UID the new one is made.
    QString pixelChange;
    // Lossy data: the compression ratio to record when the data set holds none and cannot tell it (0: none).
    double lossyRatio = 0.0;
};

// "2.25." and the decimal value of the name-based UUID of `name`.
QByteArray NameBasedUid(const QByteArray& name);

// A frame of the program's enhanced CT image (Legacy Converted Enhanced CT) as a single-frame CT image: `frame`'s
// values of the functional groups (its own over the shared ones: pixel measures, orientation, position, rescale,
// window) go to the top level of `header`, a copy of the enhanced data set without its pixel data, which loses the
// groups and the other elements only the enhanced image has and becomes a CT image. False when the image gives the
// frame no position or orientation, or an element cannot be changed.
bool IsEnhancedCt(DcmDataset& dataset);
bool MakeSingleFrameCt(DcmDataset& enhanced, int frame, DcmDataset& header);

// Turns a data set of the maker's stored form into the standard one; 0 on success, -1 when an element cannot be
// changed (the data set may be partly changed then and must not be written).
int ApplyStandardForm(DcmDataset& dataset, const StandardFormInputs& inputs);
