// The file side of CData: where a data object's files go in the image root, writing them (header through the DICOM
// toolkit, pixel data plain or as JPEG frames), marking a study folder as being written, handing a study to the NESQ
// service, and reading a file and its pixel data back into frames.
#include "core/Data.h"

#include "core/BinaryFields.h"
#include "core/DataHandOff.h"
#include "core/DataPatient.h"
#include "core/DataSystem.h"
#include "core/DataTags.h"
#include "core/DicomCharacterRepertoire.h"
#include "core/FrameCodec.h"
#include "core/HeaderChecksum.h"
#include "core/IBXFile.h"
#include "core/KORLog.h"
#include "core/StudyFolderSafety.h"
#include "platform/Format.h"
#include "platform/RegularFile.h"
#include "platform/ReplaceFile.h"
#include "platform/SharedFolders.h"
#include "platform/UiService.h"
#include "platform/dicom/DicomElementList.h"
#include "platform/dicom/DicomToolkitLog.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace tags = vx::tags;

// GetPixelData relies on the same layout when it copies bytes of the file straight into arrays of
// short, so both directions would need swapping on a big-endian machine.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "frames are written to files as they lie in memory (little-endian)");

namespace {

// Upper limit for one JPEG frame, 33,554,432 bytes. GetPixelData compares the length a file
// declares with it before asking for the frame's data.
constexpr std::uint32_t kMaxFragmentBytes = 32u * 1024u * 1024u;

QByteArray NarrowPath(const QString& path)
{
    return QFile::encodeName(path);
}

// Little-endian fields into a file.
bool PutFields(std::FILE* f, const vx::BinaryWriter& fields)
{
    // A short write counts as failure. The stream is buffered, so true only means that the bytes
    // were accepted; WriteFramesFile also checks the close.
    const QByteArray& bytes = fields.Data();
    const std::size_t size = static_cast<std::size_t>(bytes.size());
    return std::fwrite(bytes.constData(), 1, size, f) == size;
}

bool PutU32(std::FILE* f, std::uint32_t v)
{
    vx::BinaryWriter fields;
    fields.WriteUInt32(v);
    return PutFields(f, fields);
}

bool PutItemHeader(std::FILE* f, std::uint16_t element, std::uint32_t length)
{
    // An item header is eight bytes: group FFFE, the element, then a 32-bit length.
    // WriteFramesFile depends on this size: the length field lies 4 bytes into the header, and
    // each frame takes 8 bytes more than its data.
    vx::BinaryWriter fields;
    fields.WriteUInt16(0xFFFE);
    fields.WriteUInt16(element);
    fields.WriteUInt32(length);
    return PutFields(f, fields);
}

// The name of a raw file in its day folder: the study UID, after "RAWPAN_" for raw panoramic images.
QString RawFileName(int type, const QString& studyUid)
{
    const QString safe = MakeSafeFolderComponent(studyUid);
    return type == DATA_TYPE_RAW_PAN ? QStringLiteral("RAWPAN_") + safe : safe;
}

} // namespace

// ---- folders ----------------------------------------------------------------------------------------------------------

void CData::GetStudyFolder(QString& folder, bool withFile)
{
    // Builds a path relative to the image root. Patient ID P1 acquired on 5 March 2024 gives
    // "P1/20240305", if MakeSafeFolderComponent leaves the ID as it is. Reconstructed data get one
    // more level for the series; raw data lie directly in the day folder, so only their file name
    // can follow, and only when withFile is set.
    const QString patientId = MakeSafeFolderComponent(Patient().m_strPatientID);
    folder = vx::Format(u"%s/%d%02d%02d", patientId, m_dtAcquisition.GetYear(), m_dtAcquisition.GetMonth(),
                        m_dtAcquisition.GetDay());
    if (m_nType == DATA_TYPE_RECON_CT || m_nType == DATA_TYPE_RECON_PAN) {
        // A missing series UID is made up here and kept in the member, so that the next call names
        // the same folder instead of starting another one.
        if (m_strSeriesInstanceUID.isEmpty())
            m_strSeriesInstanceUID = GenerateUID(UID_SERIES);
        folder += u'/' + MakeSafeFolderComponent(m_strSeriesInstanceUID);
    } else if (withFile && (m_nType == DATA_TYPE_RAW_CT || m_nType == DATA_TYPE_RAW_PAN)) {
        folder += u'/' + RawFileName(m_nType, m_strStudyInstanceUID);
    }
}

// Turns the relative path of GetStudyFolder into folders on disk. m_strFolder is set only on
// success, so after a failure it still holds its former value.
BOOL CData::CreateStudyFolders()
{
    QString relative;
    // Without the file name: for raw data the last component would be a file, and a folder must
    // not take its place.
    GetStudyFolder(relative, false);
    if (m_strImageRoot.isEmpty())
        return FALSE;   // no root: nothing may be created
    const QString root = WithoutTrailingSeparator(m_strImageRoot);
    QString path = root;
    for (const QString& component : relative.split(u'/', Qt::SkipEmptyParts)) {
        // The loop only builds and checks the text. Each intermediate level must lie below the
        // root, and a refusal at any of them comes before anything has been created on disk.
        path += u'/' + component;
        if (!IsPathBelowRoot(path, root)) {
            LogError(u"CData::CreateStudyFolders %s lies outside the image root", path);
            return FALSE;
        }
    }
    // Each folder is made and entered from the root without following a link (a link in a folder's place is replaced
    // by a folder of the program's own).
    if (!vx::MakeFolderPath(path, root))
        return FALSE;
    m_strFolder = path;
    return TRUE;
}

// Asking for the folder also creates it. An empty string means that the folders could not be made.
QString CData::GetOutputFolder()
{
    return CreateStudyFolders() ? m_strFolder : QString();
}

// The mark is an empty folder beside the path, not inside it: "P1/20240305" is accompanied by
// "P1/20240305_WRITING". SaveDICOMFile sets it and leaves it standing whether the save succeeds or
// not; FinishWriting takes it away.
void CData::BeginWriting(const QString& path)
{
    // Remembered before the check, because FinishWriting works from this member alone.
    m_strMarkedPath = path;
    const QString marker = path + QStringLiteral("_WRITING");
    if (!IsPathBelowRoot(marker, m_strImageRoot)) {
        LogError(u"CData::BeginWriting %s lies outside the image root", marker);
        return;
    }
    // The result is not looked at: a save goes on even when its mark could not be made.
    vx::MakeFolder(marker, WithoutTrailingSeparator(m_strImageRoot));
}

// Ends what BeginWriting started and does nothing if no path was ever marked. The marked path is
// not cleared, so a further call repeats the same steps on it.
void CData::FinishWriting()
{
    if (m_strMarkedPath.isEmpty())
        return;
    // For raw data the marked path is the file itself, so this step applies to series folders
    // only. The file is given empty contents while the mark still stands; the mark goes last.
    if (QFileInfo(m_strMarkedPath).isDir())
        vx::ReplaceFileContents(m_strMarkedPath + QStringLiteral("/QuickDir7.bin"), {});
    const QString marker = m_strMarkedPath + QStringLiteral("_WRITING");
    if (IsPathBelowRoot(marker, m_strImageRoot))
        vx::RemoveEmptyFolder(marker, WithoutTrailingSeparator(m_strImageRoot));
}

// m_strFolder may come from CreateStudyFolders, which checks it, or from SplitPath, which accepts
// any path. It is therefore compared with the image root here, before files are removed.
BOOL CData::DeleteOutputFolder()
{
    if (m_strFolder.isEmpty())
        return FALSE;
    if (!IsPathBelowRoot(m_strFolder, m_strImageRoot)) {
        LogError(u"CData::DeleteOutputFolder %s lies outside the image root; nothing deleted", m_strFolder);
        return FALSE;
    }
    // This call reports nothing back, so TRUE means that the deletion was carried out as far as
    // possible, not that the folder is gone.
    DeleteFolderAndFiles(m_strFolder);
    return TRUE;
}

// Works in two directions. An empty path returns the stored folder and name joined; any other path
// is split into the two members and returned unchanged. "/img/P1/0001.dcm" gives "/img/P1" and
// "0001.dcm", while a bare "0001.dcm" gets the folder ".".
QString CData::SplitPath(const QString& path)
{
    if (path.isEmpty())
        return m_strFolder + u'/' + m_strFileName;
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0) {
        m_strFolder = QStringLiteral(".");
        m_strFileName = path;
    } else {
        m_strFolder = path.left(slash);
        m_strFileName = path.mid(slash + 1);
    }
    return path;
}

// ---- save -------------------------------------------------------------------------------------------------------------

std::int64_t CData::ComputeHeaderChecksum()
{
    if (!m_pElementList)
        return 0;
    // The checksum routine needs a transfer syntax. A new object may not have one in its file meta
    // data yet, and then the element list's default stands in.
    const QByteArray syntax = m_FileMeta.transferSyntaxUid.isEmpty() ? m_pElementList->DefaultTransferSyntaxUid()
                                                                      : m_FileMeta.transferSyntaxUid;
    return ::ComputeHeaderChecksum(m_pElementList->Dataset(), syntax);
}

// The value is computed from the dataset as it stands at the call, before the element is added.
// SaveDICOMFile calls this first, so the checksum is taken before that save adds its own pixel
// data.
BOOL CData::WriteChecksumElement()
{
    if (!m_pElementList)
        return FALSE;
    return AddTagLiteral(tags::HeaderChecksum, FormatHeaderChecksum(ComputeHeaderChecksum()).constData());
}

void CData::LogSaveFailure()
{
    // The starting texts are those for a reconstructed panoramic image; the switch replaces them
    // for the three other types. The failure goes to both the toolkit's log and the program's own.
    const char* toolkitText = "Error saving DX image";
    const char16_t* logText = u"CData: Error saving recon panoramic DICOM";
    switch (m_nType) {
    case DATA_TYPE_RAW_CT:
        toolkitText = "Error saving raw CT image";
        logText = u"CData: Error saving raw CT DICOM";
        break;
    case DATA_TYPE_RECON_CT:
        toolkitText = "Error saving CT image";
        logText = u"CData: Error saving recon CT DICOM";
        break;
    case DATA_TYPE_RAW_PAN:
        toolkitText = "Error saving OT file";
        logText = u"CData: Error saving raw panoramic DICOM";
        break;
    default:
        break;
    }
    vx::dicom::WriteToolkitLog(3, "CData:SaveDICOMFile", QString::fromLatin1(toolkitText));
    LogError(logText);
}

// The order matters: the checksum must be in the element list before the header is written, the
// folder must exist before the mark is set beside it, and the mark must stand before the first
// byte of the file. frameIndex has no effect for raw data, whose frames all go into one file.
BOOL CData::SaveDICOMFile(int frameIndex, bool singleFrameHeld)
{
    if (!WriteChecksumElement())
        return FALSE;
    if (!CreateStudyFolders()) {
        LogError(u"CData::SaveDICOMFile cannot create output folder");
        return FALSE;
    }
    // A reconstruction has a series folder of its own, which is marked as a whole. Raw files share
    // their day folder with other studies, so there the mark belongs to the single file.
    QString marked = m_strFolder;
    switch (m_nType) {
    case DATA_TYPE_RAW_CT:
    case DATA_TYPE_RAW_PAN:
        // Names set in this method carry their leading slash, and the writers append them to
        // m_strFolder directly. SplitPath stores names without one.
        m_strFileName = u'/' + RawFileName(m_nType, m_strStudyInstanceUID);
        marked = m_strFolder + m_strFileName;
        break;
    case DATA_TYPE_RECON_CT:
        // Index 7 becomes "/0007.dcm". The padding makes the order of names match the order of
        // slices up to 9999.
        m_strFileName = vx::Format(u"/%04d.dcm", frameIndex);
        break;
    case DATA_TYPE_RECON_PAN:
        m_strFileName = QStringLiteral("/PAN.dcm");
        break;
    // An unknown type leaves before BeginWriting, so no mark is set for a file that will not be
    // written.
    default:
        return FALSE;
    }
    BeginWriting(marked);
    BOOL ok = FALSE;
    switch (m_nType) {
    case DATA_TYPE_RAW_CT:
        ok = WriteFramesFile(false);
        break;
    case DATA_TYPE_RAW_PAN:
        ok = WriteFramesFile(true);
        break;
    case DATA_TYPE_RECON_CT:
        ok = WriteSingleFrameFile(frameIndex, singleFrameHeld);
        break;
    // Only the reconstructed panoramic type arrives here, since the first switch has already
    // turned unknown types away.
    default:
        ok = WriteSingleFrameFile(frameIndex, false);
        break;
    }
    if (!ok) {
        LogSaveFailure();
        return FALSE;
    }
    return TRUE;
}

// The toolkit writes the header first, then the pixel element is appended by hand: tag, value
// representation, length and frames. The frames thus go from their arrays to the disk without
// first being gathered in the element list. privatePixelData selects the tag, and GetPixelData
// looks for raw panoramic frames under that private one.
BOOL CData::WriteFramesFile(bool privatePixelData)
{
    if (!m_pElementList)
        return FALSE;
    const QString path = m_strFolder + m_strFileName;
    const QByteArray narrow = NarrowPath(path);
    if (vx::dicom::WriteDicomFile(narrow.constData(), m_FileMeta, *m_pElementList) != vx::dicom::DICOM_FILE_OK)
        return FALSE;

    // The file just written is opened again to add the frames: never through a link at any step of its path, never
    // waiting on a pipe, and only when it is still a file of its own (a hard link planted under its name would carry
    // the frames into another file).
    int fd = vx::OpenFileIn(path, O_RDWR | O_NONBLOCK);
    struct stat written {};
    if (fd >= 0 && (::fstat(fd, &written) != 0 || !S_ISREG(written.st_mode) || written.st_nlink != 1)) {
        ::close(fd);
        fd = -1;
    }
    // The flag was needed only for the opening; the stream is to read and write in the ordinary
    // way.
    if (fd >= 0)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // On success the stream owns the descriptor and closes it; if fdopen fails, the descriptor
    // must be closed separately. "r+b" keeps the header already in the file and allows seeking
    // back to fill in lengths.
    std::FILE* file = fd >= 0 ? ::fdopen(fd, "r+b") : nullptr;
    if (!file && fd >= 0)
        ::close(fd);
    // Each failure from here on also removes the file, so that no header with missing or partial
    // frames is left under the study's name.
    auto fail = [&]() -> BOOL {
        if (file)
            std::fclose(file);
        std::remove(narrow.constData());
        return FALSE;
    };
    if (!file)
        return fail();

    const int N = m_Frames.GetSize();
    const int P = m_PreviewFrames.GetSize();
    // 64-bit values keep the byte count below from overflowing when sizes and frame counts are
    // multiplied.
    const std::int64_t W = m_Frames.m_nFrameWidth, H = m_Frames.m_nFrameHeight;
    const std::int64_t Wp = m_PreviewFrames.m_nFrameWidth, Hp = m_PreviewFrames.m_nFrameHeight;
    struct Frame {
        const short* samples;
        int width;
        int height;
    };
    // Full frames come first and previews after them. GetPixelData tells the two apart by position
    // alone, so this order must be kept in both places.
    std::vector<Frame> frames;
    for (int i = 0; i < N; ++i)
        frames.push_back({m_Frames.GetAt(i), static_cast<int>(W), static_cast<int>(H)});
    for (int i = 0; i < P; ++i)
        frames.push_back({m_PreviewFrames.GetAt(i), static_cast<int>(Wp), static_cast<int>(Hp)});
    // The pointers are checked before the pixel element is begun, so neither branch below has to
    // deal with a missing frame.
    for (const Frame& f : frames)
        if (f.samples == nullptr)
            return fail();

    const vx::dicom::DicomTag pixelTag = privatePixelData ? tags::RawPanPixelData : tags::PixelData;
    vx::BinaryWriter pixelHeader;
    pixelHeader.WriteUInt16(pixelTag.group);
    pixelHeader.WriteUInt16(pixelTag.element);
    // The two zero bytes are the reserved field that follows OB in an explicit header. The length
    // is given because a plain string would end at the first zero.
    pixelHeader.WriteBytes(QByteArrayView("OB\0\0", 4));
    if (std::fseek(file, 0, SEEK_END) != 0 || !PutFields(file, pixelHeader))
        return fail();
    // Position of the 32-bit length field. In the compressed branch the place of the offset table
    // is counted from here.
    const long q = std::ftell(file);
    if (q < 0)
        return fail();

    if (!m_bCompressed) {
        // Two bytes per sample: two frames of 1000 x 500 and one preview of 100 x 50 give
        // 2,000,000 + 10,000 = 2,010,000 bytes. The limit is 0xFFFFFFFE because 0xFFFFFFFF means
        // an undefined length.
        const std::int64_t length = N * W * H * 2 + P * Wp * Hp * 2;
        if (length > 0xFFFFFFFELL || !PutU32(file, static_cast<std::uint32_t>(length)))
            return fail();
        for (const Frame& f : frames) {
            const std::size_t count = static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height);
            if (std::fwrite(f.samples, sizeof(short), count, file) != count)
                return fail();
        }
    } else {
        // One buffer serves all frames, so it is sized for the larger width and the larger height.
        // The two extra bytes leave room for the padding byte.
        const std::size_t bufferBytes = Jpeg16OutputBytes(std::max(W, Wp), std::max(H, Hp));
        std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[bufferBytes + 2]);
        if (!buffer)
            return fail();
        const std::uint32_t count = static_cast<std::uint32_t>(frames.size());
        vx::BinaryWriter table;   // the offsets are filled in as the frames are written
        for (std::uint32_t i = 0; i < count; ++i)
            table.WriteUInt32(0);
        // The element has an undefined length, and its first item is the offset table with four
        // bytes per frame. The zeros reserve the space, since a frame's offset depends on the
        // compressed sizes of those before it.
        if (!PutU32(file, 0xFFFFFFFFu) || !PutItemHeader(file, 0xE000, 4 * count) || !PutFields(file, table))
            return fail();
        // First entry of the table: 4 bytes of element length and 8 of item header lie before it.
        // With q at 1000, the header starts at 1004 and the first entry at 1012.
        long slot = q + 12;
        // Offsets count from the first frame's item header, not from the start of the file, so the
        // first one is 0.
        std::uint32_t running = 0;
        for (const Frame& f : frames) {
            // The previous round ended inside the file, where it patched a length. Without this
            // seek the next item would overwrite the frame just written.
            if (std::fseek(file, 0, SEEK_END) != 0)
                return fail();
            const long item = std::ftell(file);
            // The length is written as zero for now and replaced once the encoder has told the
            // size.
            if (item < 0 || !PutItemHeader(file, 0xE000, 0))
                return fail();
            int size = EncodeJpeg16(f.samples, buffer.get(), f.width, f.height, JPEG16_MODE_LOSSLESS);
            if (size <= 0)
                return fail();
            // DICOM requires items of even length. A stream of 5001 bytes is written as 5002, and
            // the next frame's offset grows by 5002 + 8 = 5010.
            if (size & 1)
                buffer[size++] = 0;
            // Three writes complete a frame: its data at the end, its offset in the table, and its
            // size in the item header, 4 bytes after the item's start.
            if (std::fwrite(buffer.get(), 1, static_cast<std::size_t>(size), file) != static_cast<std::size_t>(size)
                || std::fseek(file, slot, SEEK_SET) != 0 || !PutU32(file, running)
                || std::fseek(file, item + 4, SEEK_SET) != 0 || !PutU32(file, static_cast<std::uint32_t>(size)))
                return fail();
            slot += 4;
            running += static_cast<std::uint32_t>(size) + 8;
        }
        // An element of undefined length ends with a sequence delimiter, which again has to be put
        // at the end of the file.
        if (std::fseek(file, 0, SEEK_END) != 0 || !PutItemHeader(file, 0xE0DD, 0))
            return fail();
    }
    // Buffered bytes may reach the disk only now, so a full disk can show here for the first time.
    // The pointer is cleared before the result is tested, because fail() would otherwise close the
    // stream twice.
    const int closed = std::fclose(file);
    file = nullptr;
    if (closed != 0)
        return fail();
    return TRUE;
}

// Unlike WriteFramesFile, this puts the pixel data into the element list and lets the toolkit
// write the whole file in one go. It serves reconstructed CT slices and the reconstructed
// panoramic image.
BOOL CData::WriteSingleFrameFile(int frameIndex, bool singleFrameHeld)
{
    if (!m_pElementList)
        return FALSE;
    const int W = m_Frames.m_nFrameWidth;
    const int H = m_Frames.m_nFrameHeight;
    const std::size_t count = static_cast<std::size_t>(W) * static_cast<std::size_t>(H);
    if (!m_bCompressed) {
        const short* frame = m_Frames.GetAt(frameIndex);
        if (frame == nullptr || !m_pElementList->AddPixelData(frame, count))
            return FALSE;
    } else {
        // With singleFrameHeld the array has just the current slice, at position 0, while
        // frameIndex still numbers the file. Slice 57 is then taken from position 0 and saved as
        // 0057.dcm.
        const short* frame = m_Frames.GetAt(singleFrameHeld ? 0 : frameIndex);
        std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[Jpeg16OutputBytes(W, H)]);
        if (frame == nullptr || !buffer)
            return FALSE;
        // The setting is named after CT, but a compressed panoramic reconstruction passes through
        // here too and follows it as well.
        const int mode = System().m_nReconCTJpegMode == 1 ? JPEG16_MODE_LOSSLESS_PT5 : JPEG16_MODE_LOSSLESS;
        const int size = EncodeJpeg16(frame, buffer.get(), W, H, mode);
        if (size <= 0)
            return FALSE;
        // The byte array makes its own copy of the stream, cut to the size the encoder returned
        // rather than the size of the buffer.
        const std::vector<QByteArray> fragments{QByteArray(reinterpret_cast<const char*>(buffer.get()), size)};
        if (!m_pElementList->AddEncapsulatedPixelData(m_FileMeta.transferSyntaxUid, fragments))
            return FALSE;
    }
    const QByteArray narrow = NarrowPath(m_strFolder + m_strFileName);
    return vx::dicom::WriteDicomFile(narrow.constData(), m_FileMeta, *m_pElementList) == vx::dicom::DICOM_FILE_OK;
}

// FALSE is returned only after a message has been shown, so a caller need not show another. TRUE
// does not prove that the study was sent: it is also the answer when the user chooses to leave a
// pending export alone.
BOOL CData::AutoSend()
{
    std::unique_ptr<INESQExport> nesq = CreateNESQExport();
    const UINT modal = MB_SYSTEMMODAL;
    if (!nesq) {
        // The NESQ hand-off belongs to the export subsystem; without it nothing can be sent.
        LogError(u"CData::AutoSend NESQ hand-off not available");
        vx::ui::ShowMessageBox(nullptr, vx::res::LoadString(IDS_SELECT_WATCH_FOLDER), vx::res::LoadString(IDS_CORE_ERROR_CAPTION), MB_OK | modal);
        return FALSE;
    }
    if (!nesq->IsPreviousSessionSent()) {
        // No is the default button, so confirming by habit does not start a new export over one
        // that is still pending.
        const int answer = vx::ui::ShowMessageBox(nullptr, vx::res::LoadString(IDS_PREVIOUS_EXPORT_PENDING), vx::res::LoadString(IDS_CORE_WARNING_CAPTION),
                                                  MB_YESNO | MB_DEFBUTTON2 | modal);
        if (answer != IDYES)
            return TRUE;
    }
    const int result = nesq->ExportStudy(m_strFolder);
    if (result == 0)
        return TRUE;
    // Results 2 and 3 have texts of their own; any other nonzero result asks the user to select
    // the watch folder.
    const UINT text = result == 2 ? IDS_CANNOT_DELETE_SESSION : result == 3 ? IDS_CANNOT_CREATE_SESSION : IDS_SELECT_WATCH_FOLDER;
    vx::ui::ShowMessageBox(nullptr, vx::res::LoadString(text), vx::res::LoadString(IDS_CORE_ERROR_CAPTION), MB_OK | modal);
    return FALSE;
}

// ---- read -------------------------------------------------------------------------------------------------------------

BOOL CData::ReadDICOMFile(const QString& path)
{
    // Reads the header only. The type must be set on the object beforehand, and the frames follow
    // with GetPixelData, which needs the meta data, pixel offset and compression flag stored here.
    // The path is not stored: for plain pixel data SplitPath has to be given the same file.
    InitDicomToolkit();
    CreateElementList();
    std::unique_ptr<vx::dicom::CDicomElementList> list;
    const QByteArray narrow = NarrowPath(path);
    const int result = vx::dicom::ReadDicomFile(narrow.constData(), &m_FileMeta, &list, &m_nPixelDataOffset);
    if (result != vx::dicom::DICOM_FILE_OK) {
        const char16_t* text = u"CData::Unknown error in DICOM read of file %s";
        switch (result) {
        case vx::dicom::DICOM_FILE_OPEN_ERROR:
            text = u"CData::Error opening DICOM file %s";
            break;
        case vx::dicom::DICOM_FILE_READ_ERROR:
            text = u"CData::Error reading DICOM file %s";
            break;
        case vx::dicom::DICOM_FILE_SIZE_LIMIT:
            text = u"CData::DICOM file size exceeds limit for file %s";
            break;
        case vx::dicom::DICOM_FILE_STATISTICS_ERROR:
            text = u"CData::Error finding DICOM File statistics for file %s";
            break;
        case vx::dicom::DICOM_FILE_NULL_ARGUMENT:
            text = u"CData::Error a NULL passed as argument to DICOM file read routine";
            break;
        default:
            break;
        }
        // This text has no place for a path, so it is logged without one.
        if (result == vx::dicom::DICOM_FILE_NULL_ARGUMENT)
            LogInfo(text);
        else
            LogInfo(text, path);
        return FALSE;
    }
    // The object owns its element list through a plain pointer. The old list is deleted only once
    // the new one has been read; until then the local pointer owns the new one.
    delete m_pElementList;
    m_pElementList = list.release();

    QByteArray text;
    // A file without the type code counts as type 0. When the type does not match, FALSE is
    // returned although the element list has already been replaced by that of the file read.
    const int type = m_pElementList->GetString(tags::DataTypeCode, -1, text, 12) ? vx::AtoiC(text.toStdString()) : 0;
    if (type != m_nType)
        return FALSE;
    // Cleared so that the type code cannot be taken for a character set when the file names none.
    // An unknown name falls back to the default repertoire.
    text.clear();
    m_pElementList->GetString(tags::SpecificCharacterSet, -1, text, 16);
    m_pRepertoire = CDicomCharacterRepertoire::FindByNameA(std::string_view(text.constData(), text.size()));
    if (m_pRepertoire == nullptr)
        m_pRepertoire = CDicomCharacterRepertoire::GetDefault();
    // Whether the frames are JPEG streams is a property of this file: its transfer syntax decides, on every read.
    m_bCompressed = vx::dicom::IsJpegTransferSyntax(m_FileMeta.transferSyntaxUid);
    return TRUE;
}

// Decodes one JPEG stream into a new frame and hands it to the array. The array's width and height
// must be set first, as they determine the allocation; a size of zero is refused.
BOOL CData::AllocateFrame(CFrameArray& array, const unsigned char* bytes, std::size_t length)
{
    const int width = array.m_nFrameWidth;
    const int height = array.m_nFrameHeight;
    const std::size_t room = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    short* frame = room > 0 ? new (std::nothrow) short[room] : nullptr;
    if (frame == nullptr) {
        LogError(u"CData::Failed allocating frame buffer of size %d x %d", width, height);
        return FALSE;
    }
    int decodedWidth = 0, decodedHeight = 0;
    // The decoder is told how many samples fit, but that alone does not prove the shape: a 256 x
    // 512 stream fits the room of a 512 x 256 frame. The dimensions are therefore compared
    // afterwards.
    if (DecodeJpeg16(bytes, length, frame, room, &decodedWidth, &decodedHeight) < 0) {
        delete[] frame;
        return FALSE;
    }
    if (decodedWidth != width || decodedHeight != height) {
        LogError(u"CData::Detected mismatch frame size");
        delete[] frame;
        return FALSE;
    }
    // From here the array holds the pointer, and it must no longer be deleted in this method.
    array.Add(frame);
    return TRUE;
}

BOOL CData::GetPixelData(bool previewOnly)
{
    // Frames come from one of three places: the private element for raw panoramic data, the
    // toolkit's pixel sequence for JPEG, or the file itself at the stored offset. m_nFrameCount
    // and the size in m_Frames must be set before the call. After a failure, frames already added
    // stay in their arrays.
    const int W = m_Frames.m_nFrameWidth;
    const int H = m_Frames.m_nFrameHeight;
    int Wp = W, Hp = H, previews = 0;
    if (m_nType == DATA_TYPE_RAW_PAN) {
        ReadInteger(tags::Pan(0x1035), 0, Wp);
        ReadInteger(tags::Pan(0x1036), 0, Hp);
        ReadInteger(tags::Pan(0x1037), 0, previews);
    }
    // With previewOnly the previews go into m_Frames, and its size is overwritten with theirs. W
    // and H were copied before that because the full frames' size is still needed to skip past
    // them.
    CFrameArray& previewTarget = previewOnly ? m_Frames : m_PreviewFrames;
    previewTarget.m_nFrameWidth = Wp;
    previewTarget.m_nFrameHeight = Hp;

    auto failure = [](const char16_t* text) -> BOOL {
        LogError(text);
        return FALSE;
    };
    const std::size_t frameBytes = static_cast<std::size_t>(W) * static_cast<std::size_t>(H) * 2;
    // Preview sizes come from the file, so a negative one counts as zero instead of turning into a
    // huge unsigned number.
    const std::size_t previewBytes = static_cast<std::size_t>(std::max(Wp, 0)) * static_cast<std::size_t>(std::max(Hp, 0)) * 2;

    if (m_nType == DATA_TYPE_RAW_PAN) {
        const std::uint8_t* data = nullptr;
        std::size_t length = 0;
        if (!m_pElementList || !m_pElementList->GetBytes(tags::RawPanPixelData, data, length) || data == nullptr)
            return failure(u"CData::GetPixelData - Failed getting frame buffer.");
        std::size_t pos = 0;
        // Takes the next `bytes` of the element: into a new frame of `target`, or past them without one.
        auto takeFrame = [&](CFrameArray* target, std::size_t bytes) -> bool {
            // Checked before each copy or skip. In an element of 2,010,000 bytes, two frames of
            // 1,000,000 and a preview of 10,000 fit exactly; a second preview would end the read.
            if (pos + bytes > length)
                return failure(u"CData::GetPixelData - Failed reading DICOM file.");
            if (target) {
                // One sample more than needed, so that the allocation is never of zero length.
                short* frame = new (std::nothrow) short[bytes / 2 + 1];
                if (frame == nullptr)
                    return failure(u"CData::GetPixelData - Failed allocating frame buffer.");
                std::memcpy(frame, data + pos, bytes);
                target->Add(frame);
            }
            pos += bytes;
            return true;
        };
        for (int i = 0; i < m_nFrameCount; ++i)
            if (!takeFrame(previewOnly ? nullptr : &m_Frames, frameBytes))
                return FALSE;
        // Previews without a size hold no bytes: the count alone would make that many empty frames.
        if (previews > 0 && previewBytes == 0)
            return failure(u"CData::GetPixelData - Found bad DICOM file.");
        for (int i = 0; i < previews; ++i)
            if (!takeFrame(&previewTarget, previewBytes))
                return FALSE;
        return TRUE;
    }

    if (m_bCompressed) {
        // The fragments come from the toolkit's pixel sequence: the offset table's length tells how many frames
        // the file holds.
        unsigned long items = 0;
        std::uint32_t tableBytes = 0;
        if (!m_pElementList || !m_pElementList->GetPixelItemCount(items) || items == 0
            || !m_pElementList->GetPixelItemLength(0, tableBytes))
            return failure(u"CData::GetPixelData - Failed reading DICOM file.");
        // Each table entry has four bytes, so a table of 12 bytes means three frames. Item 0 is
        // the table itself and frame j is item j + 1; this relies on one item per frame, the way
        // WriteFramesFile lays them out.
        const unsigned long fragments = tableBytes / 4;
        for (unsigned long j = 0; j < fragments; ++j) {
            std::uint32_t length = 0;
            if (j + 1 >= items || !m_pElementList->GetPixelItemLength(j + 1, length))
                return failure(u"CData::GetPixelData - Failed reading DICOM file.");
            if (length > kMaxFragmentBytes)
                return failure(u"CData::GetPixelData - Found bad DICOM file.");
            // With m_nFrameCount at 2, items 1 and 2 are full frames and item 3 is the first
            // preview. When only previews are wanted, the others are passed over before their data
            // is fetched.
            const bool isPreview = j >= static_cast<unsigned long>(std::max(m_nFrameCount, 0));
            if (previewOnly && !isPreview)
                continue;
            const std::uint8_t* data = nullptr;
            if (!m_pElementList->GetPixelItemData(j + 1, data, length) || data == nullptr)
                return failure(u"CData::GetPixelData - Failed reading DICOM file.");
            CFrameArray& target = (isPreview && !previewOnly) ? m_PreviewFrames : m_Frames;
            if (!AllocateFrame(target, data, length))
                return failure(u"CData::GetPixelData - Failed decompressing JPEG frame.");
        }
        return TRUE;
    }

    const QByteArray narrow = NarrowPath(m_strFolder + u'/' + m_strFileName);
    // Only a regular file, never through a link, opened without waiting on a pipe.
    vx::RegularFileStatus opened = vx::RegularFileStatus::Failed;
    const int fd = vx::OpenRegularFile(QFile::decodeName(narrow), opened);
    std::FILE* file = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
    if (!file && fd >= 0)
        ::close(fd);
    if (!file)
        return failure(u"CData::GetPixelData - Failed opening DICOM file.");
    // Closes the stream on every way out below, including the early returns in the loop.
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{file};
    // The offset was stored by ReadDICOMFile; zero or less means there is no position to read
    // from.
    if (m_nPixelDataOffset <= 0 || std::fseek(file, m_nPixelDataOffset, SEEK_SET) != 0)
        return failure(u"CData::GetPixelData - Failed seeking DICOM file.");
    for (int i = 0; i < m_nFrameCount; ++i) {
        short* frame = new (std::nothrow) short[frameBytes / 2 + 1];
        if (frame == nullptr)
            return failure(u"CData::GetPixelData - Failed allocating frame buffer.");
        if (std::fread(frame, 1, frameBytes, file) != frameBytes) {
            delete[] frame;
            return failure(u"CData::GetPixelData - Failed reading DICOM file.");
        }
        m_Frames.Add(frame);
    }
    return TRUE;
}

// ---- files of the rotated save ----------------------------------------------------------------------------------------

BOOL CreateFolderIfMissing(const QString& path)
{
    return CreateFolderPath(path) == 0 ? TRUE : FALSE;   // an existing folder is no failure
}

void DeleteFolderAndFiles(const QString& folder)
{
    // Never through a link: a link in the folder's place (below the image root) is replaced, not emptied, and what
    // it names stays.
    vx::RemoveFolderFiles(folder);
    vx::RemoveEmptyFolder(folder);
}

namespace {

// An open folder, for syncing its file system and its entries.
struct OpenFolder {
    // With O_DIRECTORY the opening fails for anything that is not a folder. A failure leaves fd
    // negative, and users test it before syncing.
    explicit OpenFolder(const QString& path)
        : fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
    }
    ~OpenFolder()
    {
        if (fd >= 0)
            ::close(fd);
    }
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    int fd;
};

// The system's text of an error number.
QString ErrnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The system's reason of a file's failed call (errno, cleared before the call), else what the file says.
QString FileFailure(const QFileDevice& file)
{
    // Not every failure of the file class comes from a system call. A stale errno would then name
    // an unrelated cause, which is why callers set it to zero first.
    return errno != 0 ? ErrnoText(errno) : file.errorString();
}

// Copies `from` to a new file beside `to` under a passing name, which it returns (empty on failure, with nothing left
// and `why` saying what failed: the file and the system's reason).
QString CopyToPassingName(const QString& from, const QString& to, std::vector<char>& block, QString& why)
{
    vx::RegularFileStatus opened = vx::RegularFileStatus::Failed;
    const int fd = vx::OpenRegularFile(from, opened);
    QFile source;
    // The file object closes the descriptor only if open() succeeded; after a failure it is closed
    // by hand.
    if (fd < 0 || !source.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        why = vx::Format(u"cannot read %s: %s", from, fd < 0 ? ErrnoText(errno) : source.errorString());
        if (fd >= 0)
            ::close(fd);
        return {};
    }
    // The temporary file lies in the target's own folder, so the later rename stays within one
    // file system. For "0001.dcm" the name starts with ".0001.dcm." and ends in random characters.
    QTemporaryFile passing(to.left(to.lastIndexOf(u'/') + 1) + u'.' + QFileInfo(to).fileName() + QStringLiteral(".XXXXXX"));
    if (!passing.open()) {
        why = vx::Format(u"cannot create a file beside %s: %s", to, passing.errorString());
        return {};
    }
    for (;;) {
        errno = 0;
        const qint64 got = source.read(block.data(), static_cast<qint64>(block.size()));
        if (got < 0) {
            why = vx::Format(u"cannot read %s: %s", from, FileFailure(source));
            return {};   // the passing file is removed with `passing`
        }
        if (got > 0 && passing.write(block.data(), got) != got) {
            why = vx::Format(u"cannot write %s: %s", to, FileFailure(passing));
            return {};
        }
        if (got == 0)
            break;
    }
    // A full disk shows when the buffered bytes reach the file.
    errno = 0;
    passing.close();
    // A temporary file is created readable by its owner only, so the permissions of the original
    // are put on the copy.
    if (passing.error() != QFileDevice::NoError || !passing.setPermissions(QFile::permissions(from))) {
        why = vx::Format(u"cannot write %s: %s", to, FileFailure(passing));
        return {};
    }
    // Up to here any return removes the temporary file by itself. From now on the caller has to
    // rename or remove it.
    passing.setAutoRemove(false);
    return passing.fileName();
}

BOOL TransferFolderFiles(const QString& source, const QString& destination, bool move, const QString& namePrefix,
                         QString& why)
{
    // What failed, with the system's reason of the call that just failed.
    const auto failed = [&why](QStringView what, const QString& path) {
        // errno is read here, so this must be called before anything else can change it.
        why = vx::Format(u"%s %s: %s", what.toString(), path, ErrnoText(errno));
        return FALSE;
    };
    if (!CreateFolderIfMissing(destination))
        return failed(u"cannot make the folder", destination);
    // The destination is a folder the user chose: nothing there is removed or replaced.
    const QDir from(source);
    // Hidden and System are included so that dot files, broken links and special files are seen
    // too and not silently left behind.
    const QFileInfoList entries = from.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // A name that something else holds stops the transfer before anything is written.
    QStringList targets;
    for (const QFileInfo& entry : entries) {
        if (entry.isDir()) {
            why = vx::Format(u"%s is a folder, which is not copied", entry.filePath());
            return FALSE;
        }
        // targets runs parallel to entries: the same index means the same file. Prefix "A_" and
        // file "0001.dcm" give "A_0001.dcm" in the destination.
        targets << vx::Format(u"%s/%s%s", destination, namePrefix, entry.fileName());
        struct stat st {};
        // lstat does not follow links, so a name held by a broken link counts as taken as well.
        if (::lstat(QFile::encodeName(targets.last()).constData(), &st) == 0) {
            LogError(u"CopyFolderFiles %s already holds %s; it is left as it is", destination,
                     namePrefix + entry.fileName());
            why = vx::Format(u"%s already holds %s", destination, namePrefix + entry.fileName());
            return FALSE;
        }
    }
    const OpenFolder folder(destination);
    if (folder.fd < 0)
        return failed(u"cannot open the folder", destination);
    // The files that took their names here: a failure part way removes them again.
    qsizetype named = 0;
    auto unname = [&]() -> BOOL {
        for (qsizetype i = 0; i < named; ++i)
            QFile::remove(targets[i]);
        return FALSE;
    };
    // A move renames the whole files once their folder's file system is synced; where the folders lie on two file
    // systems (the first rename says so), the files are copied.
    if (move && !entries.isEmpty()) {
        // Syncing first puts the contents on disk before their new names can be, so a crash does
        // not leave a moved name with incomplete data behind it.
        const OpenFolder sourceFolder(source);
        if (sourceFolder.fd < 0 || ::syncfs(sourceFolder.fd) != 0)
            return failed(u"cannot sync the folder", source);
        int renameError = 0;
        for (; named < entries.size(); ++named)
            if (!RenameWithoutReplacing(entries[named].filePath(), targets[named])) {
                // Kept at once, because later calls may change errno before it is compared and
                // reported.
                renameError = errno;
                break;
            }
        if (named == entries.size())
            return ::fsync(folder.fd) == 0 ? TRUE : (failed(u"cannot sync the folder", destination), unname());
        // Copying is the way on only if the very first rename reports two file systems. Any other
        // error, or one after some files have moved, ends the transfer.
        if (named > 0 || renameError != EXDEV) {
            why = vx::Format(u"cannot move %s to %s: %s", entries[named].filePath(), targets[named],
                             ErrnoText(renameError));
            // The files moved already go back to the source, which the caller removes.
            for (qsizetype i = 0; i < named; ++i)
                RenameWithoutReplacing(targets[i], entries[i].filePath());
            return FALSE;
        }
    }
    // Each file is copied under a passing name, all copies are made durable by one sync of the destination's file
    // system, and only then take their own names.
    QStringList passing;
    auto fail = [&passing, &unname]() -> BOOL {
        for (const QString& name : passing)
            QFile::remove(name);
        return unname();
    };
    std::vector<char> block(1 << 20);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString name = CopyToPassingName(entries[i].filePath(), targets[i], block, why);
        if (name.isEmpty())
            return fail();
        passing << name;
    }
    if (::syncfs(folder.fd) != 0) {
        failed(u"cannot sync the folder", destination);
        return fail();
    }
    // The front of passing always belongs to targets[named], since one shrinks as the other
    // advances. If the third of five renames fails, three temporary files and two named ones
    // remain, and fail() removes all five.
    while (!passing.isEmpty()) {
        if (!RenameWithoutReplacing(passing.first(), targets[named])) {
            failed(u"cannot name", targets[named]);
            LogError(u"CopyFolderFiles %s", why);
            return fail();
        }
        passing.removeFirst();
        ++named;
    }
    // Reached by a move only between two file systems. The originals are removed only after every
    // copy has taken its own name.
    if (move)
        for (const QFileInfo& entry : entries)
            QFile::remove(entry.filePath());
    // The names too are made durable.
    return ::fsync(folder.fd) == 0 ? TRUE : (failed(u"cannot sync the folder", destination), unname());
}

} // namespace

// On failure errno holds the reason, and TransferFolderFiles acts on it: EXDEV there leads to
// copying. The kernel refuses an existing target within the rename itself, leaving no gap between
// looking and renaming.
bool RenameWithoutReplacing(const QString& from, const QString& to)
{
    const QByteArray a = QFile::encodeName(from);
    const QByteArray b = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // These two codes mean that the flag or the call is not supported. Any other code, such as
    // EEXIST or EXDEV, is a real answer and goes to the caller.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system that cannot refuse in the rename itself: the name is looked up first.
    struct stat st {};
    if (::lstat(b.constData(), &st) == 0) {
        // Set by hand so that callers see the same reason as from the kernel's own refusal.
        errno = EEXIST;
        return false;
    }
    return ::rename(a.constData(), b.constData()) == 0;
}

BOOL CopyFolderFiles(const QString& source, const QString& destination, const QString& namePrefix, QString* failure)
{
    QString why;
    const BOOL done = TransferFolderFiles(source, destination, false, namePrefix, why);
    // The reason is passed on only after a failure and only if the caller asked for it; on success
    // the caller's string stays as it was.
    if (!done && failure)
        *failure = why;
    return done;
}

// Takes the same path as CopyFolderFiles with the move flag set, so renaming is tried before
// copying.
BOOL MoveFolderFiles(const QString& source, const QString& destination, const QString& namePrefix, QString* failure)
{
    QString why;
    const BOOL done = TransferFolderFiles(source, destination, true, namePrefix, why);
    if (!done && failure)
        *failure = why;
    return done;
}

// Keeps the last three components: "/img/P1/20240305/1.2.3" becomes "P1/20240305/1.2.3". A slash
// must stand before the third one, so "P1/20240305/1.2.3" by itself returns FALSE. The path is
// changed only on success.
BOOL GetRelativeStudyPath(QString& path)
{
    int found = 0;
    qsizetype pos = path.size();
    while (found < 3) {
        pos = path.lastIndexOf(u'/', pos - 1);
        if (pos < 0)
            return FALSE;
        ++found;
        // A slash at position 0 with fewer than three found must end the search: the next start
        // would be -1, which lastIndexOf takes as the last character, and the same slashes would
        // be counted again.
        if (pos == 0 && found < 3)
            return FALSE;
    }
    path = path.mid(pos + 1);
    return TRUE;
}
