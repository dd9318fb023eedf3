// DICOM Part 10 files for the study data objects: the file meta record, writing an element list to a file, reading a
// file into a new element list with the offset of its pixel data value, and the UIDs of the transfer syntaxes and
// storage classes the objects name.
#pragma once

#include "platform/dicom/DicomElementList.h"

#include <QByteArray>

#include <cstddef>
#include <memory>

namespace vx::dicom {

// Transfer syntaxes.
inline constexpr char kImplicitVRLittleEndianUid[] = "1.2.840.10008.1.2";
inline constexpr char kExplicitVRLittleEndianUid[] = "1.2.840.10008.1.2.1";
inline constexpr char kJpegBaselineProcess1Uid[] = "1.2.840.10008.1.2.4.50";
inline constexpr char kJpegExtendedProcess2And4Uid[] = "1.2.840.10008.1.2.4.51";
inline constexpr char kJpegLosslessProcess14Uid[] = "1.2.840.10008.1.2.4.57";
inline constexpr char kJpegLosslessProcess14SV1Uid[] = "1.2.840.10008.1.2.4.70";
// Storage classes.
inline constexpr char kCTImageStorageUid[] = "1.2.840.10008.5.1.4.1.1.2";
inline constexpr char kRawDataStorageUid[] = "1.2.840.10008.5.1.4.1.1.66";
inline constexpr char kDigitalXRayPresentationStorageUid[] = "1.2.840.10008.5.1.4.1.1.1.1";
inline constexpr char kXRayAngiographicImageStorageUid[] = "1.2.840.10008.5.1.4.1.1.12.1";

// Results of the file operations.
inline constexpr int DICOM_FILE_OK = 0;
inline constexpr int DICOM_FILE_READ_ERROR = 22532;          // the content could not be parsed
inline constexpr int DICOM_FILE_OPEN_ERROR = 22533;          // the file does not open (missing, a folder, no rights)
inline constexpr int DICOM_FILE_WRITE_ERROR = 22534;         // the file could not be written
inline constexpr int DICOM_FILE_SIZE_LIMIT = 22535;          // larger than a 32-bit offset can address
inline constexpr int DICOM_FILE_STATISTICS_ERROR = 22536;    // the file's size and kind could not be had
inline constexpr int DICOM_FILE_NULL_ARGUMENT = 22541;       // a null path or output
inline constexpr int DICOM_FILE_DEFLATED = 22542;            // a deflated data set (see HasDeflatedDataSet)

// The largest file the read accepts: every offset in it must fit a signed 32-bit number.
inline constexpr long long kMaxDicomFileSize = 0x7FFFFFFFLL;

// The file meta record of a file written or read (group 0002). Texts are ASCII; the write cuts each to its limit.
struct CDicomFileMeta {
    QByteArray implementationClassUid;       // (0002,0012), at most 64 characters
    QByteArray implementationVersionName;    // (0002,0013), at most 16 characters
    QByteArray mediaStorageSopInstanceUid;   // (0002,0003), at most 64 characters
    QByteArray mediaStorageSopClassUid;      // (0002,0002); the write takes SOP Class UID (0008,0016) when empty
    QByteArray transferSyntaxUid;            // (0002,0010); empty: the list's default transfer syntax

    void Clear() { *this = CDicomFileMeta(); }
};

// True for the JPEG transfer syntaxes whose frames the study data objects compress and decompress themselves.
bool IsJpegTransferSyntax(const QByteArray& uid);

// Writes the file meta record and the element list to the file as a DICOM Part 10 file (preamble, "DICM", meta
// information, data set in the meta record's transfer syntax). Encapsulated pixel data in the list must be in that
// transfer syntax. DICOM_FILE_OK or an error code; `failure`, when given, gets what failed (the file and the system's
// reason of a failed write).
int WriteDicomFile(const char* narrowPath, const CDicomFileMeta& meta, CDicomElementList& list,
                   QString* failure = nullptr);

// True when the file's meta information names the deflated transfer syntax (or any other compressed stream). The
// toolkit cannot leave the values of a deflated data set in the file: it allocates each value at the length the element
// states before it finds that the data ends sooner, so a few bytes could ask for gigabytes. The readers refuse such
// files; the maker's programs never write them.
bool HasDeflatedDataSet(const char* narrowPath);

// The bytes at the start of a file that PlainMetaDeflated is given to look at.
inline constexpr std::size_t kMetaProbeBytes = 4096;

// Whether the meta information at the start of a file (`size` bytes of it) names a deflated transfer syntax: 1 yes,
// 0 no, -1 when the bytes are not laid out plainly enough to tell, and the toolkit's own reading must decide. Plain
// is: "DICM" at offset 128, then elements of group 0002 in explicit VR little endian that lie wholly within the
// bytes, each of defined length, followed by an element of another group; a group length, where given, ending
// exactly there; the Transfer Syntax UID given once, as digits and dots (one trailing NUL as padding).
int PlainMetaDeflated(const unsigned char* bytes, std::size_t size);

// Reads a file (with or without preamble and meta information) into a new element list; values longer than 4096
// bytes stay in the file until they are asked for. `meta` receives the file's meta record (its transfer syntax is
// the one the data set is stored in); `pixelDataOffset` the file offset of the value of the top-level pixel data
// element (7FE0,0010), 0 when there is none. DICOM_FILE_OK or one of the read errors above (a deflated data set is
// DICOM_FILE_DEFLATED).
int ReadDicomFile(const char* narrowPath, CDicomFileMeta* meta, std::unique_ptr<CDicomElementList>* list,
                  int* pixelDataOffset);

// Where the elements of a file run past its end, walked from its start: the meta information, then the data set in the
// transfer syntax it names (values of undefined length through their items).
struct FileOverrun {
    quint16 group = 0;       // the element that runs past the end
    quint16 element = 0;
    quint32 declared = 0;    // its value length as declared (0xFFFFFFFF: undefined)
    long long needed = 0;    // the bytes the file would have to hold for it; 0 when the walk cannot tell
    bool inHeader = false;   // the file ends inside the element's own header (then `needed` is at least that)
};
// 1 when an element runs past the end of the file (`fd`, `size` bytes; `out` tells which), 0 when every element ends
// within it, -1 when the walk cannot tell (a transfer syntax not walked: unknown, big endian or deflated).
int FindFileOverrun(int fd, long long size, FileOverrun& out);

} // namespace vx::dicom
