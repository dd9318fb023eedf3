// Reader facilities that the program keeps but does not call: the element table with direct reading of values at
// remembered file offsets, slab averaging, and the header reader that works through a DICOMDIR.
#include "volume/WorkerThreadDicomRead.h"

#include "core/DateNumberText.h"
#include "core/DicomCharacterRepertoire.h"
#include "platform/RegularFile.h"
#include "platform/dicom/CheckedDicomFile.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcddirif.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcdicent.h>
#include <dcmtk/dcmdata/dcdict.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <algorithm>
#include <deque>
#include <limits>
#include <string>
#include <unistd.h>

namespace {

// The maker's private elements (keyword "?").
constexpr std::uint16_t kPrivateElements[][2] = {
    {0x0009, 0x0100}, {0x0009, 0x0101}, {0x0009, 0x1000}, {0x0009, 0x1004}, {0x0019, 0x1000}, {0x0019, 0x1011},
    {0x0019, 0x1012}, {0x0019, 0x1050}, {0x0019, 0x1051}, {0x0019, 0x2002}, {0x0021, 0x1000}, {0x0021, 0x1023},
    {0x0021, 0x1024}, {0x0021, 0x1025}, {0x0021, 0x1035}, {0x0021, 0x1036}, {0x0021, 0x1037}};

// Merges the fixed private rows with the DCMTK dictionary into one list sorted by tag, without
// duplicates and closed by an end row. The keywords sit in a static container, so this is meant to
// run once, from the static in TagTable; a second run would append every keyword again.
std::vector<CWorkerThreadDicomRead::TagTableRow> BuildTagTable()
{
    using Row = CWorkerThreadDicomRead::TagTableRow;
    // The keywords live as long as the table.
    static std::deque<std::u16string> keywords;
    // Rows hold bare pointers to their keywords. Appending to a deque leaves its existing elements
    // where they are, whereas a growing vector would move the strings and leave earlier rows
    // pointing at freed or moved text.
    static const std::u16string unknown = u"?";
    // The maker's rows first, so that they keep their place when the dictionary knows the same elements.
    std::vector<Row> rows;
    for (const auto& p : kPrivateElements)
        rows.push_back({p[0], p[1], static_cast<std::int32_t>(EVR_UN), unknown.c_str()});
    // The lock is held for the whole walk and released below on the only way out. Nothing in the
    // rows points into the dictionary, as each name is copied into the keyword store first.
    DcmDataDictionary& dict = dcmDataDict.wrlock();
    for (DcmHashDictIterator it = dict.normalBegin(); it != dict.normalEnd(); ++it) {
        const DcmDictEntry* e = *it;
        // Entries tied to a private creator or covering a range of tags have no single fixed
        // number to look up. Group 0xFFFF is left out because the end row uses it.
        if (!e || e->getPrivateCreator() || e->isRepeating() || e->getGroup() > 0xFFFE)
            continue;
        const char* name = e->getTagName();
        keywords.push_back(QString::fromLatin1(name ? name : "?").toStdU16String());
        rows.push_back({e->getGroup(), e->getElement(), static_cast<std::int32_t>(e->getEVR()),
                        keywords.back().c_str()});
    }
    dcmDataDict.wrunlock();
    // Group in the high half and element in the low half, so (0x0028, 0x0010) becomes 0x00280010
    // and numeric order is tag order. FindTableRow builds the same key and must stay in step.
    auto key = [](const Row& r) { return (std::uint32_t(r.nGroup) << 16) | r.nElement; };
    // The sort has to be stable: equal tags keep their insertion order, and the unique step below
    // keeps the first of each run, which is the maker's row.
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) { return key(a) < key(b); });
    rows.erase(std::unique(rows.begin(), rows.end(), [&](const Row& a, const Row& b) { return key(a) == key(b); }),
               rows.end());
    // Added after the sort. Its key 0xFFFFFFFF is above every other, so the table stays ordered
    // and is never empty.
    rows.push_back({0xFFFF, 0xFFFF, 0, unknown.c_str()});
    return rows;
}

} // namespace

const std::vector<CWorkerThreadDicomRead::TagTableRow>& CWorkerThreadDicomRead::TagTable()
{
    // Built on first use and constant afterwards, so row addresses stay valid and a row's index
    // can serve as the index into the offsets.
    static const std::vector<TagTableRow> table = BuildTagTable();
    return table;
}

// Binary search over the sorted table. The result points into the table itself, and callers
// subtract the table's start from it to get an index.
const CWorkerThreadDicomRead::TagTableRow* CWorkerThreadDicomRead::FindTableRow(std::uint16_t group,
                                                                                std::uint16_t element)
{
    const auto& table = TagTable();
    // The end row is kept out of the search, so asking for (0xFFFF, 0xFFFF) gives null. The
    // subtraction is valid because that row is always present.
    const auto last = table.end() - 1;   // the end row
    const std::uint32_t wanted = (std::uint32_t(group) << 16) | element;
    auto it = std::lower_bound(table.begin(), last, wanted, [](const TagTableRow& r, std::uint32_t k) {
        return ((std::uint32_t(r.nGroup) << 16) | r.nElement) < k;
    });
    // lower_bound gives the first row not below the wanted key, which may be a different tag, so
    // the match has to be confirmed.
    if (it == last || it->nGroup != group || it->nElement != element)
        return nullptr;
    return &*it;
}

void CWorkerThreadDicomRead::ResetTableOffsets()
{
    if (!m_pDirect)
        m_pDirect = std::make_unique<DirectState>();
    // One offset and length pair for each table row, in the same order. A length of 0 also stands
    // for an element that was never recorded.
    m_pDirect->offsets.assign(TagTable().size(), {0, 0});
}

void CWorkerThreadDicomRead::RememberTagOffset(std::uint16_t group, std::uint16_t element, std::int64_t offset,
                                               std::int32_t length)
{
    // Elements that are not in the table are dropped silently; they have no slot to be stored in.
    const TagTableRow* row = FindTableRow(group, element);
    if (!row)
        return;
    if (!m_pDirect || m_pDirect->offsets.empty())
        ResetTableOffsets();
    // Negative input is stored as 0. A length field of 0xFFFFFFFF held as -1, for example, becomes
    // 0, so readers never see a negative size.
    m_pDirect->offsets[static_cast<std::size_t>(row - TagTable().data())] = {std::max<std::int64_t>(offset, 0),
                                                                              std::max(length, 0)};
}

bool CWorkerThreadDicomRead::OpenDirectFile(const QString& path)
{
    // The previous file must be closed first, since QFile refuses to open while it is already
    // open.
    CloseDirectFile();
    if (!m_pDirect)
        m_pDirect = std::make_unique<DirectState>();
    // Existing places are kept, so offsets recorded before opening remain usable. They also
    // outlive a change of file: call ResetTableOffsets before recording another one.
    if (m_pDirect->offsets.empty())
        ResetTableOffsets();
    // Only a regular file, never through a link, opened without waiting on a pipe.
    vx::RegularFileStatus status = vx::RegularFileStatus::Failed;
    const int fd = vx::OpenRegularFile(path, status);
    if (fd < 0)
        return false;
    // With AutoCloseHandle the QFile owns the descriptor once open succeeds. If it fails,
    // ownership stays here and the descriptor must be closed by hand.
    if (!m_pDirect->file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

void CWorkerThreadDicomRead::CloseDirectFile()
{
    if (m_pDirect)
        m_pDirect->file.close();
}

namespace {

// The remembered place of a value; false when the row is missing or no file is open.
bool ValuePlace(CWorkerThreadDicomRead::DirectState* state, const CWorkerThreadDicomRead::TagTableRow* row,
                std::int64_t& offset, std::int32_t& length)
{
    if (!state || !row || !state->file.isOpen() || state->offsets.empty())
        return false;
    // The row must come from TagTable, because its distance from the start of the table selects
    // the slot.
    const auto& place = state->offsets[static_cast<std::size_t>(row - CWorkerThreadDicomRead::TagTable().data())];
    offset = place.first;
    length = place.second;
    return true;
}

} // namespace

// Reads a binary integer of 2 or 4 bytes; an unrecorded element has length 0 and is refused. The
// row's value representation is not consulted, so the caller must know that the element is binary.
bool CWorkerThreadDicomRead::ReadTagValue(std::uint16_t group, std::uint16_t element, std::int32_t& value)
{
    std::int64_t offset = 0;
    std::int32_t length = 0;
    if (!ValuePlace(m_pDirect.get(), FindTableRow(group, element), offset, length) || (length != 2 && length != 4))
        return false;
    char bytes[4] = {};
    if (!m_pDirect->file.seek(offset) || m_pDirect->file.read(bytes, length) != length)
        return false;
    // Bytes are taken as little endian and as signed: FE FF with length 2 gives -2, and an
    // unsigned 16-bit value above 32767 comes out negative.
    value = length == 2 ? qFromLittleEndian<std::int16_t>(bytes) : qFromLittleEndian<std::int32_t>(bytes);
    return true;
}

// Returns the raw bytes, with any padding and without character set decoding. The text is cleared
// first, so it is empty after a failure. The longest value accepted is 1023 bytes.
bool CWorkerThreadDicomRead::ReadTagText(std::uint16_t group, std::uint16_t element, QByteArray& text)
{
    constexpr std::int32_t kTextBuffer = 1024;
    text.clear();
    std::int64_t offset = 0;
    std::int32_t length = 0;
    // The text buffer holds 1024 bytes with its terminator: a longer value is not read.
    if (!ValuePlace(m_pDirect.get(), FindTableRow(group, element), offset, length) || length >= kTextBuffer)
        return false;
    QByteArray bytes(length, '\0');
    if (!m_pDirect->file.seek(offset) || m_pDirect->file.read(bytes.data(), length) != length)
        return false;
    text = bytes;
    return true;
}

// Reads the pixel value straight into the caller's buffer at the given slice, then converts it in
// place. It relies on the row, column and frame counts being set beforehand. A failed read may
// leave part of the target overwritten.
bool CWorkerThreadDicomRead::ReadPixelsDirect(short* buffer, int bufferSlices, int slice)
{
    std::int64_t offset = 0;
    std::int32_t length = 0;
    if (!buffer || !ValuePlace(m_pDirect.get(), FindTableRow(0x7FE0, 0x0010), offset, length))
        return false;
    const int frames = m_nFrames > 1 ? m_nFrames : 1;
    const std::int64_t samples = std::int64_t(m_nRows) * m_nColumns;
    const std::int64_t bytes = VolumeByteCount(m_nRows, m_nColumns, frames);
    // Never more than the value holds, and never beyond the caller's buffer.
    if (samples <= 0 || slice < 0 || std::int64_t(slice) + frames > bufferSlices || length < bytes)
        return false;
    // The buffer is counted in samples, not bytes: with 512 by 512 images, slice 3 starts at
    // sample 786432.
    short* target = buffer + std::int64_t(slice) * samples;
    if (!m_pDirect->file.seek(offset) || m_pDirect->file.read(reinterpret_cast<char*>(target), bytes) != bytes)
        return false;
    for (std::int64_t i = 0; i < samples * frames; ++i) {
        const auto value = static_cast<short>(qFromLittleEndian<std::int16_t>(&target[i]) + m_nDirectIntercept);
        target[i] = value;
        // The range is widened and not reset here, so successive calls gather the minimum and
        // maximum over all slices read, with the intercept already added.
        m_nMinValue = std::min<std::int32_t>(m_nMinValue, value);
        m_nMaxValue = std::max<std::int32_t>(m_nMaxValue, value);
    }
    return true;
}

// Averages the rows firstRow to lastRow, both included, column by column into one output row. A
// column with any sample at or above the threshold takes the fallback row's sample instead.
bool CWorkerThreadDicomRead::AverageSlab(short* output, const short* source, int width, int sourceRows, int firstRow,
                                         int lastRow, int fallbackRow)
{
    auto inside = [&](int row) { return row >= 0 && row < sourceRows; };
    if (!output || !source || width <= 0 || !inside(fallbackRow))
        return false;
    const short* fallback = source + std::int64_t(fallbackRow) * width;
    // An empty range is not an error: the fallback row is copied unchanged. This comes before the
    // range check, so the two bounds may then lie outside the source.
    if (firstRow > lastRow) {
        std::copy(fallback, fallback + width, output);
        return true;
    }
    if (!inside(firstRow) || !inside(lastRow))
        return false;
    const int count = lastRow - firstRow + 1;
    for (int x = 0; x < width; ++x) {
        std::int64_t sum = 0;
        bool useFallback = false;
        for (int row = firstRow; row <= lastRow && !useFallback; ++row) {
            const short v = source[std::int64_t(row) * width + x];
            useFallback = v >= m_sDirectThreshold;
            sum += v;
        }
        // Integer division drops the fraction toward zero: 10, 20 and 31 sum to 61 and give 20.
        // When the loop stopped early the sum is incomplete, but then it is not used.
        output[x] = useFallback ? fallback[x] : static_cast<short>(sum / count);
    }
    return true;
}

// Fills the study fields from the folder's DICOMDIR, writing one into the study folder first if
// none exists. Elements that are not found leave their fields as they were, and the result is
// still true.
bool CWorkerThreadDicomRead::LoadDICOMDIRStructures()
{
    const QString dicomDir = m_szStudyFolder + QStringLiteral("/DICOMDIR");
    if (!QFileInfo::exists(dicomDir)) {
        QStringList files;
        ListDICOMFiles(m_szStudyFolder, false, files);
        DicomDirInterface maker;
        if (maker.createNewDicomDir(DicomDirInterface::AP_GeneralPurpose, OFFilename(QFile::encodeName(dicomDir).constData()),
                                    "DCMTK_MEDIA_DEMO")
                .bad())
            return false;
        const QByteArray folder = QFile::encodeName(m_szStudyFolder);
        // Files are added by bare name relative to the study folder. The result of each addition
        // is not checked, so a rejected file does not stop the others.
        for (const QString& path : files)
            maker.addDicomFile(OFFilename(QFile::encodeName(QFileInfo(path).fileName()).constData()),
                               OFFilename(folder.constData()));
        if (maker.writeDicomDir().bad())
            return false;
    }

    vx::dicom::CheckedDicomFile file;
    if (!LoadDicomFile(dicomDir, file))
        return false;
    DcmDataset* ds = file.getDataset();
    if (!ds)
        return false;
    // The first value of each element anywhere in the directory's records.
    auto find = [&](const DcmTagKey& key, QByteArray& out) {
        OFString value;
        // The last argument makes the search descend into sequences, which is where a DICOMDIR
        // keeps its records. Position 0 takes only the first component of a multiple value.
        if (ds->findAndGetOFString(key, value, 0, OFTrue).bad() || value.empty())
            return false;
        out = QByteArray(value.data(), static_cast<qsizetype>(value.size())).trimmed();
        return !out.isEmpty();
    };
    QByteArray bytes;
    // The patient name may use the study's own character set; dates, sex and modality are decoded
    // with the default repertoire.
    const CDicomCharacterRepertoire* repertoire =
        m_pCharacterSet ? m_pCharacterSet : CDicomCharacterRepertoire::GetDefault();
    const CDicomCharacterRepertoire* ascii = CDicomCharacterRepertoire::GetDefault();
    if (find(DCM_PatientName, bytes)) {
        m_csPatientName = repertoire->Decode(bytes);
        CStudyTextBlock::SetText(m_StudyText.m_szPatientName, m_csPatientName);
    }
    if (find(DCM_PixelSpacing, bytes)) {
        // Only the first component arrives here, so 0.5\0.6 gives 0.5, and that one number goes
        // into all three fields.
        const double spacing = ParseDoubleA(bytes.constData(), TRUE);
        m_dVoxelSize = m_dColumnSpacing = m_dSliceThickness = spacing;
    }
    if (find(DCM_Modality, bytes))
        m_csModality = ascii->Decode(bytes);
    if (find(DCM_StudyDate, bytes))
        m_csStudyDate = ascii->Decode(bytes);
    if (find(DCM_StudyTime, bytes))
        m_csStudyTime = ConvertDicomTimeText(ascii->Decode(bytes));
    if (find(DCM_PatientBirthDate, bytes)) {
        m_csBirthDate = ascii->Decode(bytes);
        CStudyTextBlock::SetText(m_StudyText.m_szBirthDate, m_csBirthDate);
    }
    if (find(DCM_PatientSex, bytes)) {
        m_csSex = ascii->Decode(bytes);
        CStudyTextBlock::SetText(m_StudyText.m_szSex, m_csSex);
    }
    return true;
}
