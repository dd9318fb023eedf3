// The merge of a study's single-frame DICOM files, given in slice order, into one multi-frame file.
//
// Layout of the written file after its data set (the first file's elements, Number of Frames = N, and everything
// from Pixel Data on left out):
//   native:  (7FE0,0010) with the frame length x N as its 32-bit value length, then the N files' Pixel Data values
//            in slice order;
//   JPEG (1.2.840.10008.1.2.4.51 and .70): (7FE0,0010) of undefined length, a Basic Offset Table item of N 32-bit
//            offsets (frame 1 at 0, each the distance from frame 1's first fragment item to the frame's first item),
//            every file's fragment items in slice order without the file's own offset table, and the Sequence
//            Delimitation Item (FFFE,E0DD) of length 0.
// The caller asks for the delimiter when it chose a JPEG form; the files' syntax decides, since an encapsulated value
// is unreadable without it and native samples are followed by nothing.
// Every file must have the first file's rows, columns, bits, transfer syntax and pixel data length (native); the
// output is created anew (never over an existing file) and read back before the merge counts as written, so that a
// caller may delete the sources after a 0. Nothing is left at the output path after a -1.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

struct StandardFormInputs;

// 0 when the file was written and read back, -1 on any failure (no output file then). With `standardForm`, the
// merged data set is given the standard form for other systems (export/formats/StandardForm.h) before it is written,
// with the frames' positions taken from the source files.
int WriteMultiFrameFile(const QStringList& files, const QString& outputPath, bool appendSequenceDelimiter,
                        const StandardFormInputs* standardForm = nullptr);

// The value length of N frames of `frameLength` bytes, or -1 when it does not fit a 32-bit length (at most
// 4 GiB - 2, even).
std::int64_t MultiFramePixelLength(std::uint64_t frameLength, std::uint64_t frames);

// Tests: replaces the frame length (native) or the fragment bytes of a file (JPEG) that the size checks see, to
// reach sizes that no small fixture has. Null in the program.
inline std::uint64_t (*g_pfnMultiFrameSizeForTest)(std::uint64_t measured) = nullptr;
